/*
 * Checks signed packages and unpacks them over the program folder, logging as it goes. begin has
 * to run before install and finish, because it stores the cleaned folder that their paths are
 * built from and opens the log. install works in two passes: checkPackages goes through the whole
 * list first, so a single refused package means that nothing is unpacked. Both outcomes end in
 * endInstall, and finish then acts on the restart and removal options.
 */
#include "updatertool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cerrno>
#include <signal.h>
#include <sys/types.h>
#include <cstdio>
#include <limits>

#include "general/safeunzip.h"
#include "general/updatefeed.h"
#include "updater/updatefiles.h"

UpdaterTool::UpdaterTool(const QByteArray &publicKey)
    : m_publicKey(publicKey)
{
}

bool UpdaterTool::parseArguments(const QStringList &arguments, Options *options, QString *error)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 needs a value").arg(name);
            return false;
        }
        // This step takes the value and the loop's own increment moves to the next name: in "-dir
        // /opt/app -pid 42" names are read at 0 and 2, values at 1 and 3. A repeated option
        // overwrites the earlier value.
        const QString value = arguments.at(++i);
        bool ok = true;
        if (name == QLatin1String("-dir"))
            options->folder = value;
        else if (name == QLatin1String("-pid"))
            options->clientPid = value.toLongLong(&ok);
        else if (name == QLatin1String("-restart"))
            options->restartProgram = value;
        else if (name == QLatin1String("-del"))
            options->deleteSelf = value == QLatin1String("1");
        else
            ok = false;
        // Reached for an unknown name or a -pid that is not a number. A -del value other than 1 is
        // no error and just leaves the copy in place.
        if (!ok) {
            *error = QStringLiteral("unknown argument or value: %1 %2").arg(name, value);
            return false;
        }
    }
    // A missing -dir is caught here too, as the folder is then still empty. A relative path would
    // depend on the working directory.
    if (options->folder.isEmpty() || !QDir::isAbsolutePath(options->folder) || !QFileInfo(options->folder).isDir()) {
        *error = QStringLiteral("-dir must name an existing folder by its absolute path");
        return false;
    }
    return true;
}

bool UpdaterTool::processRunning(qint64 pid)
{
    // kill treats zero and negative numbers as process groups, so they must not reach it. Without
    // -pid the default 0 counts as ended and there is no wait.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
    // exists but may not be signalled by this user, so it still counts as running.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool UpdaterTool::begin(const Options &options)
{
    m_options = options;
    m_options.folder = QDir::cleanPath(options.folder);
    m_log.setFileName(UpdateFiles::updaterLogFile(m_options.folder));
    // Append keeps the lines of earlier runs. A log that cannot be opened does not stop the
    // update, since log() still writes to standard error.
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        log(QStringLiteral("Cannot write the log %1: %2").arg(m_log.fileName(), m_log.errorString()));
    log(QStringLiteral("Started: %1").arg(QCoreApplication::arguments().join(QLatin1Char(' '))));
    return true;
}

// Usable before begin, when the file is not open yet and the line goes to standard error only. The
// flush keeps each line on disk even if the program ends abruptly.
void UpdaterTool::log(const QString &text)
{
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss")) + QStringLiteral(" [Updater] ")
         + text + QLatin1Char('\n'))
            .toUtf8();
    std::fputs(line.constData(), stderr);
    if (m_log.isOpen()) {
        m_log.write(line);
        m_log.flush();
    }
}

// Fills the list in the order of the package list and stops at the first failure. On false it may
// hold the entries checked so far, which the caller must not install.
bool UpdaterTool::checkPackages(QList<Checked> *checked)
{
    const QString folder = m_options.folder;
    QFile listFile(UpdateFiles::packageListFile(folder));
    if (!listFile.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("No package list %1").arg(listFile.fileName()));
        return false;
    }
    QString error;
    const QList<UpdateFiles::PackageListEntry> entries = UpdateFiles::parsePackageList(listFile.readAll(), &error);
    if (!error.isEmpty()) {
        log(QStringLiteral("Unusable package list: %1").arg(error));
        return false;
    }
    const QString updates = UpdateFiles::updatesFolder(folder);
    for (const UpdateFiles::PackageListEntry &entry : entries) {
        const QString path = updates + QLatin1Char('/') + entry.filename;
        QFile signatureFile(path + QStringLiteral(".sig"));
        FeedPackage signedPackage;
        QString reason;
        if (!signatureFile.open(QIODevice::ReadOnly)) {
            log(QStringLiteral("Refused %1: no signed description").arg(entry.filename));
            return false;
        }
        if (!UpdateFeed::fromJson(QJsonDocument::fromJson(signatureFile.readAll()).object(), &signedPackage, &reason)) {
            log(QStringLiteral("Refused %1: signed description unreadable (%2)").arg(entry.filename, reason));
            return false;
        }
        // Comes before the name, version and digest are used, because those fields prove nothing
        // until the signature over them holds.
        if (!UpdateFeed::verify(signedPackage, m_publicKey)) {
            log(QStringLiteral("Refused %1: the signature does not verify").arg(entry.filename));
            return false;
        }
        // A valid signature only shows that the description is genuine, not that it belongs to
        // this entry: a package signed as 1.2 but listed as 1.3 is refused.
        if (signedPackage.name != entry.name || signedPackage.version != entry.version) {
            log(QStringLiteral("Refused %1: signed for %2 %3, listed as %4 %5")
                    .arg(entry.filename, signedPackage.name, signedPackage.version, entry.name, entry.version));
            return false;
        }
        const QByteArray digest = UpdateFeed::fileSha256(path, &reason);
        if (digest.isEmpty()) {
            log(QStringLiteral("Refused %1: %2").arg(entry.filename, reason));
            return false;
        }
        // verify sees only the description, so this comparison is what ties the actual file to it.
        if (digest != signedPackage.sha256) {
            log(QStringLiteral("Refused %1: the content does not match its signed digest").arg(entry.filename));
            return false;
        }
        log(QStringLiteral("Checked %1 (%2 %3)").arg(entry.filename, entry.name, entry.version));
        checked->append({path, entry.name, entry.version, signedPackage.releaseDate.toString(Qt::ISODate)});
    }
    return true;
}

bool UpdaterTool::install()
{
    QList<Checked> packages;
    if (!checkPackages(&packages)) {
        log(QStringLiteral("Nothing installed"));
        // Needed on refusal as well, so that the time stamp goes and the marker is written.
        endInstall(0);
        return false;
    }
    const QString updates = UpdateFiles::updatesFolder(m_options.folder);
    int installed = 0;
    for (const Checked &package : qAsConst(packages)) {
        // Signed program packages may hold the whole program: no entry-count
        // limit beyond the size budget, as before that limit existed.
        SafeUnzip::Options unzip;
        unzip.maxEntries = std::numeric_limits<int>::max();
        const SafeUnzip::Result result = SafeUnzip::extract(package.path, m_options.folder, unzip);
        // Listed before the result is tested, so the log also names files written by an extraction
        // that stopped halfway.
        for (const QString &file : result.files)
            log(QStringLiteral("  wrote %1").arg(file));
        if (!result.ok) {
            log(QStringLiteral("Unpacking %1 stopped: %2").arg(package.path, result.error));
            // Later packages are skipped, while files already written and packages installed
            // before this one stay.
            break;
        }
        UpdateFiles::InstalledPackage record{package.name, package.version,
                                             QDate::fromString(package.releaseDate, Qt::ISODate)};
        const QString recordPath = updates + QLatin1Char('/') + UpdateFiles::installedRecordName(package.name);
        // A failed record is only logged: the files are in place, so the package still counts as
        // installed.
        if (!UpdateFiles::writeInstalledRecord(recordPath, record))
            log(QStringLiteral("Cannot write %1").arg(recordPath));
        log(QStringLiteral("Installed %1 %2").arg(package.name, package.version));
        ++installed;
    }
    endInstall(installed);
    // With three packages and a failure in the second, installed is 1 and the result is false. An
    // empty list gives 0 == 0 and so true, although endInstall has treated it as nothing
    // installed.
    return installed == packages.size();
}

void UpdaterTool::endInstall(int installed)
{
    const QString folder = m_options.folder;
    // Without anything installed the client must not announce an update.
    if (installed == 0 && QFile::remove(UpdateFiles::lastUpdateFile(folder)))
        log(QStringLiteral("Removed the hand-over time stamp"));
    QDir().mkpath(UpdateFiles::updatesFolder(folder));
    // The marker stays empty; it is written whatever the count, even after a refusal.
    QFile marker(UpdateFiles::installedMarker(folder));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log(QStringLiteral("Cannot write the marker %1").arg(marker.fileName()));
    log(QStringLiteral("Packages installed: %1").arg(installed));
}

void UpdaterTool::finish()
{
    if (!m_options.restartProgram.isEmpty()) {
        // A relative program is resolved against the program folder, so bin/app under /opt/prog
        // becomes /opt/prog/bin/app; an absolute path is kept.
        const QString program = QFileInfo(QDir(m_options.folder), m_options.restartProgram).absoluteFilePath();
        // Detached, so that the client lives on after this program exits.
        const bool started = QProcess::startDetached(program, {}, m_options.folder);
        log(QStringLiteral("Start %1: %2").arg(program, started ? QStringLiteral("true") : QStringLiteral("false")));
    }
    if (m_options.deleteSelf) {
        const QFileInfo self(QCoreApplication::applicationFilePath());
        log(QStringLiteral("Removing %1").arg(self.absoluteFilePath()));
        // On Unix a running program's file can be removed while the process goes on. It has to go
        // first, because rmdir below removes only an empty folder.
        QFile::remove(self.absoluteFilePath());
        // Only the private folder the client made for the copy goes with it.
        if (self.dir().dirName().startsWith(QLatin1String("quillmar-updater-")))
            QDir().rmdir(self.absolutePath());
    }
}
