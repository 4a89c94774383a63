/*
 * Finds report template descriptions on disk, reads them into JSON objects and works out the
 * folders and names that go with them. A movable path starts at the root folder's own name, and
 * storedTemplateIndex compares saved paths with such paths to find a template again after its
 * folder moved. The stem taken from a description's file name in turn selects the files that
 * belong to it. No state is kept between calls: results depend on the arguments, the file system
 * and the platform's standard folders.
 */
#include "reports/reportslib.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>
#include <QtDebug>

namespace ReportsLib {

namespace {

// Qt builds this path from the organization and application names, so both must be set before the
// first call.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

const QLatin1String ConfSuffix(".conf");

} // namespace

void readTemplatesDir(const QString &dir, QList<QJsonObject> &templates)
{
    QDirIterator it(dir, {QStringLiteral("*.conf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "Template conf file open error: " + path;
            continue;
        }
        const QByteArray content = file.readAll();
        file.close();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(content, &error);
        if (error.error != QJsonParseError::NoError) {
            qWarning().noquote() << "Report template conf file parse error:" << error.errorString()
                                 << QString::fromUtf8(content);
            continue;
        }
        // JSON whose top level is not an object gives an empty object here and is skipped below
        // for want of a name.
        QJsonObject description = document.object();
        const QString name = description.value(QStringLiteral("name")).toString();
        if (name.isEmpty()) {
            qWarning().noquote() << "Bad template conf file, name not defined, file:" << path;
            continue;
        }
        QString candidate = name;
        for (const QJsonObject &known : qAsConst(templates)) {
            if (known.value(QStringLiteral("name")).toString() == candidate)
                candidate = name + QStringLiteral(" (%1)").arg(1);
        }
        description.insert(QStringLiteral("name"), candidate);
        // Replaces a "fileName" that the description may carry itself, so the value is the path
        // really read.
        description.insert(QStringLiteral("fileName"), path);
        templates.append(description);
    }
}

QString reporterProgram(const QString &programFolder)
{
#ifdef Q_OS_WIN
    return programFolder + QStringLiteral("/reporter.exe");
#else
    return programFolder + QStringLiteral("/reporter");
#endif
}

bool reporterExists(const QString &programFolder)
{
    // A folder of that name, or a file without execute permission, does not count.
    const QFileInfo program(reporterProgram(programFolder));
    return program.isFile() && program.isExecutable();
}

QString standardTemplatesFolder(const QString &programFolder)
{
    return programFolder + QStringLiteral("/templates");
}

QString localTemplatesFolder()
{
    return dataFolder() + QStringLiteral("/templates");
}

QString contentFolder()
{
    return dataFolder() + QStringLiteral("/content");
}

QString downloadsFolder()
{
    return dataFolder() + QStringLiteral("/downloads");
}

QString exportStartFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath is tried only when the folder is missing; it fails, for example, when a plain file
    // has that name, and the home folder is used instead.
    if (!documents.isEmpty() && (QFileInfo(documents).isDir() || QDir().mkpath(documents)))
        return documents;
    qWarning().noquote() << "[ReportsTab] No documents folder, the export starts in the home folder:" << documents;
    return QDir::homePath();
}

QString movableTemplatePath(const QString &root, const QString &fileName)
{
    if (root.isEmpty() || fileName.isEmpty())
        return QString();
    const QString base = QDir::cleanPath(root);
    // For root "/opt/app/templates", "/opt/app/templates/sub/rep.conf" gives "sub/rep.conf" and in
    // the end "templates/sub/rep.conf", while "/opt/app/other/rep.conf" gives "../other/rep.conf"
    // and is refused. On Windows a file on another drive has no relative path and comes back
    // absolute, hence the last test.
    const QString below = QDir(base).relativeFilePath(QDir::cleanPath(fileName));
    if (below.isEmpty() || below == QLatin1String("..") || below.startsWith(QLatin1String("../"))
        || QDir::isAbsolutePath(below))
        return QString();
    // A file system root has no name of its own to start the movable path with.
    const QString name = QFileInfo(base).fileName();
    if (name.isEmpty())
        return QString();
    return name + QLatin1Char('/') + below;
}

int storedTemplateIndex(const QString &stored, const QStringList &fileNames, const QStringList &movablePaths)
{
    if (stored.isEmpty())
        return -1;
    // An exact match wins before any guess by trailing folders.
    const int exact = fileNames.indexOf(stored);
    if (exact >= 0)
        return exact;
    const QString path = QDir::cleanPath(stored);
    const QStringList storedParts = path.split(QLatin1Char('/'));
    int best = -1;
    int bestShared = 0;
    // Stored "/old/app/templates/rep.conf" fits both "/data/templates/rep.conf" and
    // "/new/app/templates/rep.conf" by the movable path "templates/rep.conf". The first shares 2
    // trailing parts, the second 3 ("app" too), so the second is chosen. The slash put before the
    // movable path keeps "/x/mytemplates/rep.conf" from matching.
    for (int i = 0; i < fileNames.size() && i < movablePaths.size(); ++i) {
        const QString &movable = movablePaths.at(i);
        if (movable.isEmpty() || !(path == movable || path.endsWith(QLatin1Char('/') + movable)))
            continue;
        const QStringList parts = QDir::cleanPath(fileNames.at(i)).split(QLatin1Char('/'));
        int shared = 0;
        while (shared < parts.size() && shared < storedParts.size()
               && parts.at(parts.size() - 1 - shared) == storedParts.at(storedParts.size() - 1 - shared))
            ++shared;
        // Of equals the later: the shipped templates come last, and the
        // program's folder is what moves between releases.
        if (shared >= bestShared) {
            best = i;
            bestShared = shared;
        }
    }
    return best;
}

QString templateStem(const QString &fileName)
{
    // The comparison is case-sensitive, and only the last suffix goes: "rep.x.conf" gives "rep.x".
    if (!fileName.endsWith(ConfSuffix))
        return QString();
    const QString stem = fileName.chopped(ConfSuffix.size());
    if (stem.isEmpty())
        return QString();
    // Slashes are refused as well, so a path instead of a bare file name gives an empty stem.
    for (const QChar c : stem) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char(']')
            || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QString();
    }
    return stem;
}

QStringList filesOfStem(const QString &folder, const QString &stem)
{
    QStringList found;
    // An empty stem would make the prefix a lone dot and match every hidden dot file.
    if (stem.isEmpty())
        return found;
    // The dot belongs to the prefix, so "rep" finds "rep.js" but not "report.js".
    const QString prefix = stem + QLatin1Char('.');
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(prefix))
            found.append(path);
    }
    return found;
}

} // namespace ReportsLib

// A strict order fit for std::sort; a description without a name compares as an empty string and
// comes first.
bool templateNameLessThan(const QJsonObject &a, const QJsonObject &b)
{
    return a.value(QStringLiteral("name")).toString() < b.value(QStringLiteral("name")).toString();
}
