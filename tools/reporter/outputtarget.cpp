/*
 * Works out the full path of the file a run will write. The folder is settled first, then the
 * name, and the two are joined and checked again before the path is handed out. Explicit options
 * win over defaults, and names made from a report go through the same checks as names given by the
 * user. Nothing is created here; the file system is only queried.
 */
#include "outputtarget.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "reportdocument.h"

namespace {

// Counted in UTF-8 bytes and without the extension: 240 plus the five of ".html" stays below the
// 255 bytes common file systems allow for a name.
constexpr int MaxNameBytes = 240;
// Counted in characters: 120 Cyrillic letters take two bytes each and just reach the 240 byte
// limit.
constexpr int MaxDefaultNameChars = 120;

QString defaultFolder(const ReporterOptions &options)
{
    if (options.format == ReporterOptions::Format::Preview)
        return QFileInfo(options.databasePath).absolutePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location may be empty or not exist yet; the home folder is used then.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

QString OutputTarget::extension(ReporterOptions::Format format)
{
    switch (format) {
    case ReporterOptions::Format::Preview: return QStringLiteral(".html");
    case ReporterOptions::Format::Spreadsheet: return QStringLiteral(".xlsx");
    case ReporterOptions::Format::Pdf: return QStringLiteral(".pdf");
    }
    return QString();
}

bool OutputTarget::isPlainFileName(const QString &name)
{
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Both slashes are refused on every platform, as are control characters.
    for (const QChar ch : name) {
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() < 0x20)
            return false;
    }
    return name.toUtf8().size() <= MaxNameBytes;
}

bool OutputTarget::resolve(const ReporterOptions &options, const ReportDocument &document, QString *path,
                           QString *error)
{
    const QString folder = options.outputFolder.isEmpty() ? defaultFolder(options) : options.outputFolder;
    const QFileInfo folderInfo(folder);
    // Must precede the next step: canonicalFilePath() returns an empty string for a missing
    // folder.
    if (!folderInfo.isDir()) {
        *error = QStringLiteral("the output folder does not exist: %1").arg(folder);
        return false;
    }
    const QString canonical = folderInfo.canonicalFilePath();

    QString name = options.outputFile;
    if (name.isEmpty()) {
        // A preview in its default folder takes the database's name: "run.2.db" gives "run.2.html"
        // beside it.
        if (options.format == ReporterOptions::Format::Preview && options.outputFolder.isEmpty())
            name = QFileInfo(options.databasePath).completeBaseName();
        else if (!document.reports.isEmpty())
            name = ReportDocument::defaultFileName(document.reports.first()).left(MaxDefaultNameChars).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("report");
    }
    if (!isPlainFileName(name)) {
        *error = QStringLiteral("the output file name must be a plain file name: \"%1\"").arg(name);
        return false;
    }
    const QString ext = extension(options.format);
    // "A.PDF" is kept for a PDF, while "a.html" becomes "a.html.pdf".
    if (!name.endsWith(ext, Qt::CaseInsensitive))
        name += ext;

    const QString target = canonical + QLatin1Char('/') + name;
    const QFileInfo targetInfo(target);
    if (QDir::cleanPath(targetInfo.absolutePath()) != canonical) {
        *error = QStringLiteral("the output file would leave its folder: %1").arg(target);
        return false;
    }
    // Writing through a link could end up outside the folder. An existing ordinary file is
    // accepted and will be replaced.
    if (targetInfo.isSymLink() || targetInfo.isDir()) {
        *error = QStringLiteral("the output path is a link or a folder: %1").arg(target);
        return false;
    }
    *path = target;
    return true;
}
