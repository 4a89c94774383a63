/*
 * Names, reads and writes the files that carry updates between the client and the updater. The
 * functions keep no state and work from the folder or path they are given. The XML, JSON and time
 * stamp writers build their content in memory and pass it to saveFile, while the installed records
 * go through QSettings. Package file names go through isSafePackageFileName both when taken from
 * an address and when read from the package list.
 */
#include "updater/updatefiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtDebug>

namespace UpdateFiles {
namespace {

QString inFolder(const QString &folder, const char *name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

bool saveFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false and leaves the old file as it was. Until commit() the content sits in a
    // temporary file, so a reader does not meet a half-written one.
    file.write(content);
    return file.commit();
}

} // namespace

QString sourcesFile(const QString &folder) { return inFolder(folder, "UpdateSources.xml"); }
QString packagesFile(const QString &folder) { return inFolder(folder, "Packages.xml"); }
QString packagesCopyFile(const QString &folder) { return inFolder(folder, "Packages.xml.tmp"); }
QString updatesFolder(const QString &folder) { return inFolder(folder, "updates"); }
QString packageListFile(const QString &folder) { return inFolder(folder, "updates.json"); }
QString installedMarker(const QString &folder) { return inFolder(folder, "updates/.installed"); }
QString lastUpdateFile(const QString &folder) { return inFolder(folder, ".lastupdate"); }
QString updaterProgram(const QString &folder) { return inFolder(folder, "Updater"); }
// A bare name without a folder, unlike the paths around it.
QString updaterCopyName() { return QStringLiteral("Updater.tmp"); }
QString updaterLogFile(const QString &folder) { return inFolder(folder, "updater.log"); }
QString refusedUpdatesFile(const QString &folder) { return inFolder(folder, "RefusedUpdates.ini"); }

Sources readSources(const QString &folder)
{
    Sources sources;
    QFile file(sourcesFile(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        // Tells a file that is there but cannot be opened (exists true, valid false) from one that
        // is missing (both false).
        sources.exists = file.exists();
        return sources;
    }
    sources.exists = true;
    QXmlStreamReader xml(&file);
    bool rootSeen = false;
    while (!xml.atEnd()) {
        // Looks at start elements of any depth, so "Url" is found inside "UpdateSource" without
        // tracking the nesting.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!rootSeen) {
            rootSeen = true;
            // A foreign root element ends the reading with exists true, valid false and no
            // addresses.
            if (xml.name() != QLatin1String("UpdateSources"))
                return sources;
        }
        if (xml.name() == QLatin1String("Url")) {
            // Trimming makes an element of blanks count as empty, so it is not listed.
            const QString url = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            if (!url.isEmpty())
                sources.urls.append(url);
        }
    }
    // After a syntax error the addresses read before it stay in urls while valid is false.
    sources.valid = rootSeen && !xml.hasError();
    return sources;
}

QString readUpdatesPath(const QString &folder, const QString &fallback)
{
    // Opened here only so that an unreadable file is logged; readSources opens it again for
    // itself. A readable file without addresses gives the fallback with no message.
    QFile file(sourcesFile(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "cannot open file" << file.fileName();
        return fallback;
    }
    const Sources sources = readSources(folder);
    return sources.urls.isEmpty() ? fallback : sources.urls.constLast();
}

bool setUpdatesPath(const QString &address, const QString &folder)
{
    QByteArray content;
    QXmlStreamWriter xml(&content);
    xml.setAutoFormatting(false);
    xml.writeStartElement(QStringLiteral("UpdateSources"));
    xml.writeStartElement(QStringLiteral("UpdateSource"));
    // writeTextElement escapes characters such as "&", so an address with a query string reads
    // back unchanged.
    xml.writeTextElement(QStringLiteral("Url"), address);
    xml.writeEndElement();
    xml.writeEndElement();
    if (!saveFile(sourcesFile(folder), content)) {
        qWarning().noquote() << "file open error" << sourcesFile(folder);
        return false;
    }
    return true;
}

bool clearUpdatesPath(const QString &folder)
{
    QByteArray content;
    QXmlStreamWriter xml(&content);
    xml.setAutoFormatting(false);
    xml.writeStartElement(QStringLiteral("UpdateSources"));
    // The root closes at once. Such a file reads back as valid with no addresses, and
    // readUpdatesPath then returns its fallback.
    xml.writeEndElement();
    if (!saveFile(sourcesFile(folder), content)) {
        qWarning().noquote() << "file open error" << sourcesFile(folder);
        return false;
    }
    return true;
}

// ok must not be null. It becomes true only when the whole list was read without an XML error;
// after an error the packages read so far are still returned, so the caller has to look at ok.
QList<InstalledPackage> readPackages(const QString &path, bool *ok)
{
    QList<InstalledPackage> packages;
    *ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return packages;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Packages"))
        return packages;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Package")) {
            // Skips the unknown element with all its content, so that the next one read is again a
            // child of "Packages".
            xml.skipCurrentElement();
            continue;
        }
        InstalledPackage package;
        while (xml.readNextStartElement()) {
            // The text is taken before the name is compared. This works because the reader then
            // stands on the end tag, which has the same name, and it also consumes elements that
            // are not known.
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            if (xml.name() == QLatin1String("Name"))
                package.name = text;
            else if (xml.name() == QLatin1String("Version"))
                package.version = text;
            else if (xml.name() == QLatin1String("ReleaseDate"))
                package.releaseDate = QDate::fromString(text, Qt::ISODate);
        }
        // A package without a name is dropped, but one with a missing or malformed date stays with
        // an invalid releaseDate.
        if (!package.name.isEmpty())
            packages.append(package);
    }
    *ok = !xml.hasError();
    return packages;
}

bool writePackages(const QString &path, const QList<InstalledPackage> &packages)
{
    QByteArray content;
    QXmlStreamWriter xml(&content);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Packages"));
    for (const InstalledPackage &package : packages) {
        xml.writeStartElement(QStringLiteral("Package"));
        xml.writeTextElement(QStringLiteral("Name"), package.name);
        xml.writeTextElement(QStringLiteral("Version"), package.version);
        // An invalid date is written as empty text and reads back as invalid.
        xml.writeTextElement(QStringLiteral("ReleaseDate"), package.releaseDate.toString(Qt::ISODate));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return saveFile(path, content);
}

bool updatePackage(const QString &path, const InstalledPackage &package)
{
    bool ok = false;
    QList<InstalledPackage> packages = readPackages(path, &ok);
    // A missing file counts as an empty list, so the first package creates it. A file that exists
    // but does not parse is left alone, because writing it anew would lose the packages it lists.
    if (!ok && QFile::exists(path)) {
        qWarning().noquote() << "[Updater] Unreadable package list" << path;
        return false;
    }
    bool found = false;
    for (InstalledPackage &listed : packages) {
        // Names are compared exactly, and the loop goes on after a match, so every entry of that
        // name is replaced.
        if (listed.name == package.name) {
            listed = package;
            found = true;
        }
    }
    if (!found)
        packages.append(package);
    return writePackages(path, packages);
}

QByteArray packageListDocument(const QList<PackageListEntry> &entries)
{
    QJsonArray packages;
    for (const PackageListEntry &entry : entries) {
        // QJsonObject keeps its keys sorted, which is the order the list needs.
        packages.append(QJsonObject{{QStringLiteral("description"), entry.description},
                                    {QStringLiteral("filename"), entry.filename},
                                    {QStringLiteral("name"), entry.name},
                                    {QStringLiteral("version"), entry.version}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("packages"), packages}}).toJson(QJsonDocument::Compact);
}

// All or nothing: one bad entry gives an empty list and sets error. An empty list is also a good
// result, so error tells the two apart; it must not be null.
QList<PackageListEntry> parsePackageList(const QByteArray &json, QString *error)
{
    QList<PackageListEntry> entries;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // After a parse error the document is null and its object empty, so this lookup yields an
    // undefined value and the check below handles both cases.
    const QJsonValue packages = document.object().value(QStringLiteral("packages"));
    if (parseError.error != QJsonParseError::NoError || !packages.isArray()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("no \"packages\" array");
        return {};
    }
    for (const QJsonValue &value : packages.toArray()) {
        const QJsonObject object = value.toObject();
        PackageListEntry entry;
        entry.description = object.value(QStringLiteral("description")).toString();
        entry.filename = object.value(QStringLiteral("filename")).toString();
        entry.name = object.value(QStringLiteral("name")).toString();
        entry.version = object.value(QStringLiteral("version")).toString();
        // An entry that is not an object has empty fields and is refused here. The description may
        // be empty.
        if (entry.name.isEmpty() || entry.version.isEmpty() || !isSafePackageFileName(entry.filename)) {
            *error = QStringLiteral("bad package entry \"%1\"").arg(entry.filename);
            return {};
        }
        entries.append(entry);
    }
    error->clear();
    return entries;
}

bool writePackageList(const QString &folder, const QList<PackageListEntry> &entries)
{
    return saveFile(packageListFile(folder), packageListDocument(entries));
}

QString packageFileName(const QUrl &url)
{
    // The segment is cut from the encoded path so that an encoded "/" stays
    // inside the name, where the check below refuses it.
    const QString encoded = url.path(QUrl::FullyEncoded);
    // "/a/tool%201.kvz" gives "tool 1.kvz" and, below, "tool 1.exe". "/a/x%2Fy.exe" gives
    // "x/y.exe", which is refused. A path ending in "/" leaves an empty name, refused too.
    QString name = QUrl::fromPercentEncoding(encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    if (name.endsWith(QLatin1String(".kvz")))
        name = name.left(name.size() - 4) + QStringLiteral(".exe");
    // The check comes after the ending is changed, so it judges the name that is returned: ".kvz"
    // has become ".exe" and is refused for its leading dot.
    return isSafePackageFileName(name) ? name : QString();
}

bool isSafePackageFileName(const QString &name)
{
    // The name must stay one plain file name inside its folder, so separators, drive colons and
    // parent steps are refused. ".." is refused anywhere, even in "a..b.exe".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) || name.contains(QLatin1String(".."))
        || name.contains(QChar(0)))
        return false;
    // Only the end of the name counts: "a.exe.sig" is refused, "a.sig.exe" is not.
    for (const char *own : {".installed", ".sig", ".part"}) {
        if (name.endsWith(QLatin1String(own)))
            return false;
    }
    return true;
}

QString installedRecordName(const QString &packageName)
{
    QString stem;
    for (const QChar c : packageName) {
        // Explicit ASCII ranges, so letters of other alphabets become "_" as well. "Map Tools 2.1"
        // gives "Map_Tools_2_1.installed", and an empty name gives "package.installed".
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                           || c == QLatin1Char('_');
        stem += plain ? c : QLatin1Char('_');
    }
    return (stem.isEmpty() ? QStringLiteral("package") : stem) + QStringLiteral(".installed");
}

bool writeInstalledRecord(const QString &path, const InstalledPackage &package)
{
    // QSettings merges new values into a file that exists, so the old record goes first and none
    // of its keys remain.
    QFile::remove(path);
    QSettings record(path, QSettings::IniFormat);
    // Reader and writer have to set the same codec, or names outside ASCII may not read back as
    // written.
    record.setIniCodec("UTF-8");
    record.beginGroup(QStringLiteral("Package"));
    record.setValue(QStringLiteral("Name"), package.name);
    record.setValue(QStringLiteral("Version"), package.version);
    record.setValue(QStringLiteral("ReleaseDate"), package.releaseDate.toString(Qt::ISODate));
    record.endGroup();
    // Writes the file now, so that status() below covers the writing too and not just the setting
    // of values.
    record.sync();
    return record.status() == QSettings::NoError;
}

// Fills package even when it returns false, so the caller must not use the fields without checking
// the result. A missing file gives empty values and therefore false.
bool readInstalledRecord(const QString &path, InstalledPackage *package)
{
    QSettings record(path, QSettings::IniFormat);
    record.setIniCodec("UTF-8");
    record.beginGroup(QStringLiteral("Package"));
    package->name = record.value(QStringLiteral("Name")).toString();
    package->version = record.value(QStringLiteral("Version")).toString();
    package->releaseDate = QDate::fromString(record.value(QStringLiteral("ReleaseDate")).toString(), Qt::ISODate);
    return !package->name.isEmpty() && !package->version.isEmpty() && package->releaseDate.isValid();
}

bool writeLastUpdate(const QString &folder, const QDateTime &time)
{
    return saveFile(lastUpdateFile(folder), time.toString(Qt::ISODate).toLatin1());
}

QStringList updaterArguments(const QString &folder, qint64 clientPid, const QString &clientProgram)
{
    // Each flag and its value are separate list elements, so a folder with spaces stays one
    // argument without quoting.
    return {QStringLiteral("-del"), QStringLiteral("1"), QStringLiteral("-dir"), folder,
            QStringLiteral("-pid"), QString::number(clientPid), QStringLiteral("-restart"), clientProgram};
}

} // namespace UpdateFiles
