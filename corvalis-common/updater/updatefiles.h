#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The files through which the client, its update search and the updater
// program hand updates over, all in the program's folder ("folder" below):
// the update source list, the installed-package list and its copy, the
// downloads folder, the list of downloaded packages, the updater's records
// and marker, and the hand-over time stamp. The client uses the program's
// folder (AppInfo::programFolder), never the working folder; tests pass
// their own.
namespace UpdateFiles {

QString sourcesFile(const QString &folder);        // "UpdateSources.xml"
QString packagesFile(const QString &folder);       // "Packages.xml"
QString packagesCopyFile(const QString &folder);   // "Packages.xml.tmp"
QString updatesFolder(const QString &folder);      // "updates"
QString packageListFile(const QString &folder);    // "updates.json"
QString installedMarker(const QString &folder);    // "updates/.installed"
QString lastUpdateFile(const QString &folder);     // ".lastupdate"
// The updater program delivered beside the client, and the name of the copy
// that is started (it may replace the program itself).
QString updaterProgram(const QString &folder);     // "Updater"
QString updaterCopyName();                         // "Updater.tmp"
// The updater's own log, kept beside the program (the downloads folder is
// emptied by the next search).
QString updaterLogFile(const QString &folder);     // "updater.log"
// The packages refused for this installation (an INI file), whichever
// profile's check refused them.
QString refusedUpdatesFile(const QString &folder); // "RefusedUpdates.ini"

// The source list: valid when the document parses with its root element;
// urls holds the non-empty "Url" texts in document order.
struct Sources
{
    bool exists = false;
    bool valid = false;
    QStringList urls;
};
Sources readSources(const QString &folder);
// The address of the last non-empty "Url", else fallback; a file that cannot
// be opened logs "cannot open file".
QString readUpdatesPath(const QString &folder, const QString &fallback);
// Replaces the source list by one naming address, on one line without a
// declaration; "file open error" when it cannot be written.
bool setUpdatesPath(const QString &address, const QString &folder);
// Replaces the source list by one naming no source (an empty field in the
// settings): a search then has nowhere to look and says so.
bool clearUpdatesPath(const QString &folder);

// One package of the installed-package list.
struct InstalledPackage
{
    QString name;
    QString version;
    QDate releaseDate;
};
QList<InstalledPackage> readPackages(const QString &path, bool *ok);
bool writePackages(const QString &path, const QList<InstalledPackage> &packages);
// Records the package in that version, adding it when it is not listed.
bool updatePackage(const QString &path, const InstalledPackage &package);

// One downloaded package as the updater reads it from "updates.json".
struct PackageListEntry
{
    QString description;
    QString filename;
    QString name;
    QString version;
};
// {"packages":[...]} compact, each entry's keys in alphabetical order.
QByteArray packageListDocument(const QList<PackageListEntry> &entries);
QList<PackageListEntry> parsePackageList(const QByteArray &json, QString *error);
bool writePackageList(const QString &folder, const QList<PackageListEntry> &entries);

// The local name of a package: the last segment of the address's path,
// decoded, with a final ".kvz" made ".exe"; empty when the decoded name holds
// "/", "\", ":" or "..", is empty, hidden, or ends like a file of our own
// (".installed", ".sig", ".part").
QString packageFileName(const QUrl &url);
bool isSafePackageFileName(const QString &name);

// The updater's record of one installed package ("*.installed", an INI file
// with the group "Package"). read gives false unless Name and Version are
// not empty and ReleaseDate is a valid ISO date.
QString installedRecordName(const QString &packageName);
bool writeInstalledRecord(const QString &path, const InstalledPackage &package);
bool readInstalledRecord(const QString &path, InstalledPackage *package);

// The hand-over time: ISO date and time to the second, Latin-1, no line end.
bool writeLastUpdate(const QString &folder, const QDateTime &time);

// The arguments the client starts the updater copy with: delete the copy at
// the end, the program folder, the client process to wait for and the
// program to start again.
QStringList updaterArguments(const QString &folder, qint64 clientPid, const QString &clientProgram);

} // namespace UpdateFiles
