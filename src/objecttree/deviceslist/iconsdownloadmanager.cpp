/*
 * Brings one set of icons into the local cache: it asks the server for a catalogue, stores the
 * accepted entries in the database and downloads the pictures that need fetching. Control runs
 * from doWork through onCatalogue and execute to startDownload, then for each reply through
 * downloadFinished and storePicture to endRun. Database and file writes run on pool threads with
 * copied arguments and report back through future watchers, so the members need no lock. The
 * replies still open and the pictures still being stored together decide when a run that downloads
 * is over.
 */
#include "deviceslist/iconsdownloadmanager.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtConcurrent>

#include "appsettings/appsettings.h"
#include "general/checkedimage.h"
#include "general/iconsource.h"
#include "general/threadconnection.h"
#include "packet.pb.h"
#include "stores/typeliststore.h"
#include "websocketclient/websocketclient.h"
#include "general/sharednames.h"

namespace {
const char kTag[] = "[IconsDownloadManager]";
}

IconsDownloadManager::IconsDownloadManager(WebSocketClient *client, const QString &source, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_source(source)
    , m_dataFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
    , m_http(new QNetworkAccessManager(this))
{
    m_http->setObjectName(QStringLiteral("icons"));
    connect(m_http, &QNetworkAccessManager::finished, this, &IconsDownloadManager::downloadFinished);
}

IconsDownloadManager::~IconsDownloadManager()
{
    // The HTTP manager is a child object and outlives this body, so the signal is cut first;
    // otherwise a late reply could reach downloadFinished during teardown.
    disconnect(m_http, nullptr, this, nullptr);
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
        it.key()->deleteLater();
    qDebug() << "~IconsDownloadManager" << m_source;
}

QString IconsDownloadManager::defaultMapUrl()
{
    return QStringLiteral("https://maps.quillmar.ru/index.html");
}

QUrl IconsDownloadManager::localFileUrl(const QString &source)
{
    const QString path =
        IconSource::filePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), source);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

bool IconsDownloadManager::doWork()
{
    if (!m_client || m_busy)
        return false;
    // The flags are set before the request because a refused request can reach endRun before
    // request returns; set afterwards, m_busy would stay true with no run left to clear it.
    m_busy = true;
    m_failed = false;
    PBReqParams params;
    params.set_data(m_source.toStdString());
    m_client->request(PTGetDevIcons, params, this, [this](const PBPacket &reply) { onCatalogue(reply); });
    return true;
}

bool IconsDownloadManager::isBusy() const
{
    return m_busy;
}

void IconsDownloadManager::onCatalogue(const PBPacket &reply)
{
    m_icons.Clear();
    // An error reply is not parsed at all, and a failed parse may leave a partly filled message,
    // hence the second Clear. Both cases then end like an empty catalogue, with the stored rows
    // left as they were.
    if (reply.errorcode() != PENoError || !m_icons.ParseFromString(reply.data())) {
        qDebug().noquote() << kTag << m_source << "no catalogue:" << QString::fromStdString(reply.errorstring());
        m_icons.Clear();
    }
    if (m_icons.icons_size() == 0) {
        endRun(false);
        return;
    }
    execute();
}

void IconsDownloadManager::execute()
{
    const QString imagesFolder = IconSource::iconsFolder(m_dataFolder) + QLatin1Char('/') + m_source + QLatin1Char('/');
    if (!QFileInfo::exists(imagesFolder)) {
        qDebug().noquote() << kTag << "Making images user dir";
        QDir().mkpath(imagesFolder);
    }

    const QString mapUrl = AppSettings::shared()->value(QStringLiteral("Map/Url"), defaultMapUrl()).toString();

    // With ten icons, one of them refused and three needing a download, listed gets nine entries
    // and downloads three.
    QVector<PBDevIcon> listed;
    QVector<QPair<QUrl, QString>> downloads;
    for (const PBDevIcon &icon : m_icons.icons()) {
        const QString path = IconSource::filePath(m_dataFolder, icon);
        if (path.isEmpty()) {
            qWarning().noquote() << kTag << "icon" << icon.id()
                                 << "refused, its source names no picture file in the icon area:"
                                 << QString::fromStdString(icon.source());
            continue;
        }
        listed.append(icon);
        if (IconSource::needsDownload(icon, path))
            downloads.append({IconSource::downloadUrl(mapUrl, icon), path});
    }

    // The catalogue is written on a pool thread with a connection of its
    // own, in one transaction: the object list's writer may hold the cache's
    // write lock for a while, and the window must not wait for it. The
    // downloads follow, so the rows are there when iconsUpdated() is told.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, downloads] {
        watcher->deleteLater();
        if (!watcher->result())
            qWarning().noquote() << kTag << m_source << "icon catalogue not stored";
        for (const auto &download : downloads)
            startDownload(download.first, download.second);
        // When nothing was started here, no reply will come to end the run, so it ends now. The
        // two counters are checked because a call to download may have joined in the meantime, and
        // its pictures then end the run.
        if (m_pending.isEmpty() && m_saving == 0)
            endRun(false);
    });
    watcher->setFuture(runOnOwnConnection(nullptr, DatabaseSource::of(SharedNames::MainDatabase),
                                          QStringLiteral("IconCatalogue"),
                                          [listed, set = m_source](const QString &connectionName) {
                                              return TypeListStore(connectionName).replaceIcons(set, listed);
                                          }));
}

bool IconsDownloadManager::download(const QUrl &url, const QString &source)
{
    const QString path = IconSource::filePath(m_dataFolder, source);
    const QString scheme = url.scheme();
    // Tested before m_busy is touched, so a refused call starts no run and emits no finished().
    if (path.isEmpty() || !url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << kTag << "download refused:" << url.toString() << "to" << source;
        return false;
    }
    // A joined run keeps its m_failed, so an earlier failure in it is not forgotten.
    if (!m_busy) {
        m_busy = true;
        m_failed = false;
    }
    startDownload(url, path);
    return true;
}

void IconsDownloadManager::startDownload(const QUrl &url, const QString &filePath)
{
    QNetworkReply *reply = m_http->get(QNetworkRequest(url));
    // The reply must be recorded before control returns to the event loop, since downloadFinished
    // ignores a reply it does not find here.
    m_pending.insert(reply, filePath);
}

void IconsDownloadManager::downloadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    const QString path = it.value();
    m_pending.erase(it);

    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << kTag << Q_FUNC_INFO << reply->url().toString() << reply->errorString();
        m_failed = true;
    } else {
        // Checked and stored on a pool thread: the file is synced to disk,
        // which takes long while the cache writer fills the same disk.
        const QByteArray picture = reply->readAll();
        const QString url = reply->url().toString();
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
            watcher->deleteLater();
            --m_saving;
            if (!watcher->result())
                m_failed = true;
            if (m_pending.isEmpty() && m_saving == 0)
                endRun(true);
        });
        // Raised before the check below, so the last reply does not end the run while its picture
        // is being stored. With two good pictures, m_pending falls to 0 while m_saving is still
        // above 0, and the watcher that brings m_saving to 0 calls endRun.
        ++m_saving;
        watcher->setFuture(QtConcurrent::run([picture, path, url] { return storePicture(picture, path, url); }));
    }

    // True only when the last open reply failed and no picture is being stored.
    if (m_pending.isEmpty() && m_saving == 0)
        endRun(true);
}

bool IconsDownloadManager::storePicture(const QByteArray &picture, const QString &path, const QString &url)
{
    // Every view decodes the stored icon whole: a picture declaring a
    // huge size is refused here, before anything can decode it.
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    const QString refusal = CheckedImage::check(&buffer);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << kTag << "Icon refused:" << url << refusal;
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier copy of
    // the icon intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) < 0 || !file.commit()) {
        qWarning() << "Error opening file for save" << path;
        return false;
    }
    return true;
}

void IconsDownloadManager::endRun(bool downloaded)
{
    // Cleared before the signals, so that a slot called by finished() can start the next run.
    m_busy = false;
    m_icons.Clear();
    // One failed picture is enough to hold back iconsUpdated(), even if the others were stored;
    // finished() follows either way.
    if (m_failed)
        qWarning() << "IconsDownloadManager: Empty download or error";
    else if (downloaded)
        emit iconsUpdated();
    emit finished();
}
