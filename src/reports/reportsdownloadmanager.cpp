#include "reports/reportsdownloadmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QtDebug>

#include <memory>

#include "general/commondata.h"
#include "general/safepath.h"
#include "general/sharednames.h"
#include "general/connectionwriter.h"
#include "general/safeunzip.h"
#include "packet.pb.h"
#include "reports.pb.h"
#include "stores/reporttemplatestore.h"
#include "reports/reportslib.h"
#include "websocketclient/websocketclient.h"

namespace {

const QString Tag = QStringLiteral("[ReportsDownloadManager]");
// Template packages are descriptions and layouts: a few megabytes at most.
constexpr qint64 DefaultMaxPackageBytes = qint64(64) << 20;

ReportTemplateStore cacheStore()
{
    return ReportTemplateStore(SharedNames::MainDatabase);
}

// content/<path> or downloads/<path>; empty for a path from the server that
// is not an ordinary relative path.
QString placeOf(const QString &folder, const QString &path)
{
    return SafePath::resolveInside(folder, path);
}

// Replaces the folder target by the folder unpacked: the old one is moved
// aside first and put back when the new one cannot take its place.
bool replaceFolder(const QString &unpacked, const QString &target, QString *error)
{
    QString aside;
    if (QFileInfo::exists(target)) {
        aside = ReportsLib::downloadsFolder() + QStringLiteral("/replaced-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!QDir().rename(target, aside)) {
            *error = QStringLiteral("cannot move %1 aside").arg(target);
            return false;
        }
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QDir().rename(unpacked, target)) {
        if (!aside.isEmpty())
            QDir().rename(aside, target);
        *error = QStringLiteral("cannot move the package into %1").arg(target);
        return false;
    }
    if (!aside.isEmpty())
        QDir(aside).removeRecursively();
    return true;
}

// Local templates whose stem a description of the package has are replaced
// by it. Stems are compared as exact names; unusable ones replace nothing.
void removeLocalDuplicates(const QStringList &files)
{
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        if (!name.endsWith(QLatin1String(".conf")))
            continue;
        const QString stem = ReportsLib::templateStem(name);
        if (stem.isEmpty()) {
            qWarning().noquote() << Tag << "Template name not usable to find duplicates:" << name;
            continue;
        }
        for (const QString &duplicate : ReportsLib::filesOfStem(ReportsLib::localTemplatesFolder(), stem)) {
            qDebug().noquote() << "Found duplicated template, removing.." << duplicate;
            QFile::remove(duplicate);
        }
    }
}

bool sameOrInside(const QString &folder, const QString &other)
{
    return folder == other || folder.startsWith(other + QLatin1Char('/'));
}

// A new version under another path leaves the folder of the old one behind
// unless it goes with the old row. A folder that holds, or is held by, the
// new one or another template's stays.
void removeMovedFolder(const ReportTemplateStore &store, int id, const QString &path)
{
    const std::optional<ReportTemplateRow> stored = store.find(id);
    if (!stored)
        return;
    const QString content = ReportsLib::contentFolder();
    const QString folder = placeOf(content, stored->path);
    const QString target = placeOf(content, path);
    if (folder.isEmpty() || target.isEmpty() || sameOrInside(folder, target) || sameOrInside(target, folder))
        return;
    for (const QString &otherPath : store.otherPaths(id)) {
        const QString other = placeOf(content, otherPath);
        if (!other.isEmpty() && (sameOrInside(folder, other) || sameOrInside(other, folder)))
            return;
    }
    QDir(folder).removeRecursively();
}

} // namespace

class ReportsDownloadManagerPrivate
{
public:
    WebSocketClient *client = nullptr;
    CommonData *commonData = nullptr;
    QSettings *settings = nullptr;
    QNetworkAccessManager network;
    QHash<QNetworkReply *, int> downloads;
    // The file each download streams into, and why it was stopped (empty
    // while it is welcome).
    struct PackageFile
    {
        std::shared_ptr<QFile> file;
        qint64 received = 0;
        QString refusal;
    };
    QHash<QNetworkReply *, PackageFile> files;
    // Packages of the running cycle being unpacked, and template rows being
    // written, on worker threads.
    QSet<QObject *> unpacking;
    // Template id -> the version refused (too large or not unpackable); that
    // version is not fetched again, a different one is.
    QHash<int, quint32> refused;
    qint64 maxPackageBytes = DefaultMaxPackageBytes;
    PBReportTemplateList list;
    bool busy = false;
    // Any template of the running cycle failed.
    bool failed = false;
    // Numbers the cycles, so that a reply of a cycle that a reset ended is
    // recognised and dropped.
    int run = 0;
    // The rows are written in the order asked, off the window thread.
    std::unique_ptr<ConnectionWriter> writer;
};

ReportsDownloadManager::ReportsDownloadManager(CommonData *commonData, WebSocketClient *client, QSettings *settings,
                                               QObject *parent)
    : QObject(parent)
    , d(std::make_unique<ReportsDownloadManagerPrivate>())
{
    d->commonData = commonData;
    d->client = client;
    d->settings = settings;
    d->writer = std::make_unique<ConnectionWriter>(this, SharedNames::MainDatabase,
                                                   QStringLiteral("ReportTemplates"));
    d->network.setObjectName(QStringLiteral("reportTemplates"));
    d->network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(&d->network, &QNetworkAccessManager::finished, this, &ReportsDownloadManager::downloadFinished);
}

ReportsDownloadManager::~ReportsDownloadManager()
{
    qDebug().noquote() << Q_FUNC_INFO;
    disconnect(&d->network, nullptr, this, nullptr);
    reset();
}

bool ReportsDownloadManager::isBusy() const
{
    return d->busy;
}

void ReportsDownloadManager::setMaxPackageBytes(qint64 bytes)
{
    d->maxPackageBytes = bytes;
}

qint64 ReportsDownloadManager::defaultMaxPackageBytes()
{
    return DefaultMaxPackageBytes;
}

void ReportsDownloadManager::start()
{
    qDebug().noquote() << Tag << "Start";
    if (!d->client || d->busy)
        return;
    d->busy = true;
    d->failed = false;
    d->list.Clear();
    getReportTemplateList();
}

void ReportsDownloadManager::reset()
{
    qDebug().noquote() << Tag << "Reset";
    ++d->run;
    const QList<QNetworkReply *> replies = d->downloads.keys();
    d->downloads.clear();
    for (QNetworkReply *reply : replies) {
        // A package cut short is no package: its file goes.
        const ReportsDownloadManagerPrivate::PackageFile package = d->files.take(reply);
        if (package.file) {
            package.file->close();
            package.file->remove();
        }
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // Unpacking goes on to its end; the run check drops its result.
    d->unpacking.clear();
    d->busy = false;
    d->failed = false;
}

void ReportsDownloadManager::getReportTemplateList()
{
    const int run = d->run;
    d->client->requestWithoutPayload(PTGetReportTemplateListDesktop, this, [this, run](const PBPacket &packet) {
        if (run == d->run)
            onTemplateList(packet);
    });
}

void ReportsDownloadManager::onTemplateList(const PBPacket &packet)
{
    if (packet.errorcode() != 0 || !d->list.ParseFromString(packet.data())) {
        qDebug().noquote() << Tag << "ERROR" << packet.type() << QString::fromStdString(packet.errorstring());
        d->list.Clear();
        d->busy = false;
        emit templatesUpdated(true);
        return;
    }

    const ReportTemplateStore store = cacheStore();
    QSet<int> known;
    const QString content = ReportsLib::contentFolder();
    for (const PBReportTemplate &entry : d->list.templates()) {
        const int id = entry.id();
        const QString path = QString::fromStdString(entry.path());
        if (const std::optional<ReportTemplateRow> row = store.find(id)) {
            const quint32 stored = row->version;
            const QString storedPath = row->path;
            if (placeOf(content, storedPath).isEmpty()) {
                // No folder is ever made of such a path: only the row goes,
                // with those of the templates the server no longer lists.
                qWarning().noquote() << Tag << "Stored template" << id << "dropped, its path is unusable:"
                                     << storedPath;
            } else {
                known.insert(id);
                if (stored >= entry.version())
                    continue;
            }
        }
        if (d->refused.contains(id) && d->refused.value(id) == entry.version()) {
            qDebug().noquote() << Tag << "Template" << id << "version" << entry.version()
                               << "was refused before, not fetched again";
            continue;
        }
        if (placeOf(content, path).isEmpty()) {
            qWarning().noquote() << Tag << "Template" << id << "refused, its path is not a plain relative path:"
                                 << path;
            d->failed = true;
            continue;
        }
        const QString fixedUrl = d->settings ? d->settings->value(QStringLiteral("Reports/Url")).toString() : QString();
        const QString base = d->commonData ? d->commonData->url(QStringLiteral("data")) : QString();
        const QUrl url(fixedUrl.isEmpty() ? base + QLatin1Char('/') + path : fixedUrl);
        download(url, id);
    }

    // Templates the server no longer lists go with their folders (so do
    // the rows dropped above, which are not known either).
    QList<int> vanished;
    QStringList vanishedPaths;
    for (const ReportTemplateRow &row : store.templates()) {
        if (known.contains(row.id))
            continue;
        vanished.append(row.id);
        vanishedPaths.append(row.path);
    }
    for (const QString &path : qAsConst(vanishedPaths)) {
        const QString folder = placeOf(content, path);
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    if (!vanished.isEmpty()) {
        writeTemplates([vanished](const ReportTemplateStore &cache) {
            bool ok = true;
            for (int id : vanished)
                ok = cache.remove(id) && ok;
            return ok;
        });
    }

    if (d->downloads.isEmpty() && d->unpacking.isEmpty())
        finishCycle();
}

void ReportsDownloadManager::download(const QUrl &url, const int &id)
{
    qDebug().noquote() << Tag << "Downloading:" << url.toString();
    QNetworkReply *reply = d->network.get(QNetworkRequest(url));
    // The body goes to its file as it comes, never whole into memory.
    reply->setReadBufferSize(qint64(1) << 20);
    d->downloads.insert(reply, id);
    ReportsDownloadManagerPrivate::PackageFile package;
    for (const PBReportTemplate &entry : d->list.templates()) {
        if (entry.id() != id)
            continue;
        const QString zipFile = placeOf(ReportsLib::downloadsFolder(), QString::fromStdString(entry.path()));
        if (!zipFile.isEmpty() && QDir().mkpath(QFileInfo(zipFile).absolutePath())) {
            package.file = std::make_shared<QFile>(zipFile);
            if (!package.file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                package.file.reset();
        }
        if (!package.file)
            qWarning().noquote() << "Download template error: file for save not opening" << zipFile;
        break;
    }
    d->files.insert(reply, package);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > d->maxPackageBytes)
            refusePackage(reply, QStringLiteral("the server declares %1 bytes").arg(length.toLongLong()));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onPackageData(reply); });
}

void ReportsDownloadManager::onPackageData(QNetworkReply *reply)
{
    if (!d->files.contains(reply))
        return;
    ReportsDownloadManagerPrivate::PackageFile &package = d->files[reply];
    if (!package.refusal.isEmpty() || !package.file) {
        reply->readAll();
        return;
    }
    const QByteArray chunk = reply->readAll();
    package.received += chunk.size();
    if (package.received > d->maxPackageBytes) {
        refusePackage(reply, QStringLiteral("more than %1 bytes arrived").arg(d->maxPackageBytes));
        return;
    }
    if (package.file->write(chunk) != chunk.size()) {
        qWarning().noquote() << "Download template error: file for save not opening" << package.file->fileName()
                             << package.file->errorString();
        package.file->close();
        package.file->remove();
        package.file.reset();
        reply->abort();
    }
}

void ReportsDownloadManager::refusePackage(QNetworkReply *reply, const QString &reason)
{
    ReportsDownloadManagerPrivate::PackageFile &package = d->files[reply];
    if (!package.refusal.isEmpty())
        return;
    package.refusal = QStringLiteral("package larger than the %1 bytes allowed for a template (%2)")
                          .arg(d->maxPackageBytes)
                          .arg(reason);
    if (package.file) {
        package.file->close();
        package.file->remove();
    }
    // finished follows the abort and ends this download.
    reply->abort();
}

void ReportsDownloadManager::downloadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!d->downloads.contains(reply)) {
        // A download of a cycle that a reset ended.
        return;
    }
    // The rest of the body, which may have come with the end.
    onPackageData(reply);
    const int id = d->downloads.take(reply);
    const ReportsDownloadManagerPrivate::PackageFile package = d->files.take(reply);
    const PBReportTemplate *entry = nullptr;
    for (const PBReportTemplate &t : d->list.templates()) {
        if (t.id() == id) {
            entry = &t;
            break;
        }
    }
    bool error = false;
    if (!package.refusal.isEmpty()) {
        qWarning().noquote() << "Download template error: template" << id << "refused," << package.refusal;
        if (entry)
            d->refused.insert(id, entry->version());
        error = true;
    } else if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "Download template error" << reply->errorString();
        error = true;
    }
    if (!error && !entry) {
        qWarning().noquote() << "Download template error: template not found";
        error = true;
    }
    if (!error && (!package.file || !package.file->flush() || package.file->error() != QFileDevice::NoError)) {
        qWarning().noquote() << "Download template error: file for save not opening"
                             << (package.file ? package.file->fileName() : QString());
        error = true;
    }
    if (package.file)
        package.file->close();

    if (error) {
        // Nothing of a failed or refused package stays on disk.
        if (package.file)
            package.file->remove();
        d->failed = true;
        if (d->downloads.isEmpty() && d->unpacking.isEmpty())
            finishCycle();
        return;
    }

    // Unpacking runs on a worker thread into a folder of its own; the
    // template's folder is replaced only once the package is whole.
    const QString zipFile = package.file->fileName();
    auto unpacked = std::make_shared<QTemporaryDir>(ReportsLib::downloadsFolder() + QStringLiteral("/unpack-XXXXXX"));
    if (!unpacked->isValid()) {
        qWarning().noquote() << "Download template error: Extract file error" << unpacked->errorString();
        QFile::remove(zipFile);
        d->failed = true;
        if (d->downloads.isEmpty() && d->unpacking.isEmpty())
            finishCycle();
        return;
    }
    SafeUnzip::Options options;
    options.fileNameCodec = "IBM866";
    auto *watcher = new QFutureWatcher<SafeUnzip::Result>(this);
    d->unpacking.insert(watcher);
    const int run = d->run;
    const PBReportTemplate installed = *entry;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, unpacked, zipFile, installed, run] {
        watcher->deleteLater();
        const SafeUnzip::Result result = watcher->result();
        if (run != d->run) {
            QFile::remove(zipFile);
            return;
        }
        d->unpacking.remove(watcher);
        bool error = false;
        if (!result.ok || result.files.isEmpty()) {
            qWarning().noquote() << "Download template error: Extract file error" << result.error;
            d->refused.insert(installed.id(), installed.version());
            QFile::remove(zipFile);
            error = true;
        } else {
            QString reason;
            if (!replaceFolder(unpacked->path(),
                               placeOf(ReportsLib::contentFolder(), QString::fromStdString(installed.path())),
                               &reason)) {
                qWarning().noquote() << "Download template error:" << reason;
                error = true;
            } else {
                unpacked->setAutoRemove(false);
                removeLocalDuplicates(result.files);
            }
            QFile::remove(zipFile);
            if (!error) {
                writeTemplates([installed](const ReportTemplateStore &cache) {
                    removeMovedFolder(cache, installed.id(), QString::fromStdString(installed.path()));
                    return cache.record(installed);
                });
                return;
            }
        }
        d->failed = true;
        if (d->downloads.isEmpty() && d->unpacking.isEmpty())
            finishCycle();
    });
    watcher->setFuture(SafeUnzip::extractAsync(zipFile, unpacked->path(), options));
}

void ReportsDownloadManager::writeTemplates(std::function<bool(const ReportTemplateStore &)> write)
{
    // The object list's writer may hold the cache's write lock for a while,
    // and the window must not stand still waiting for it.
    QFutureWatcher<bool> *watcher = d->writer->write(
        [write](const QString &connectionName) { return write(ReportTemplateStore(connectionName)); });
    d->unpacking.insert(watcher);
    const int run = d->run;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        if (run != d->run)
            return;
        d->unpacking.remove(watcher);
        if (!watcher->result())
            d->failed = true;
        if (d->downloads.isEmpty() && d->unpacking.isEmpty())
            finishCycle();
    });
}

void ReportsDownloadManager::finishCycle()
{
    const bool failed = d->failed;
    d->busy = false;
    d->failed = false;
    emit templatesUpdated(failed);
}
