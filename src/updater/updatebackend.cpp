/*
 * Runs one search or one download at a time as a chain of network callbacks guarded by m_state.
 * startSearch fetches the feed, and onFeedReceived compares it with the installed list and fills
 * m_updates. startDownload then walks that list through m_current, one package after another:
 * downloadNext checks the description and opens the part file, onPackageData hashes and writes
 * chunks, onPackageReceived checks the digest and moves on. m_reply, m_partFile, m_hash and
 * m_received belong to the package in hand. A failure ends the whole run through failSearch or
 * failDownload.
 */
#include "updater/updatebackend.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtDebug>

#include <algorithm>

#include "general/utils.h"
#include "updater/updatefiles.h"

namespace {

// Static state shared by all backends of the process; while it is empty, trustedKey() answers with
// the built-in key.
QByteArray g_testKey;
qint64 g_maxFeedBytes = 4 * 1024 * 1024;
// The qint64 factor makes the product 64-bit: 512 MiB would fit an int, but a limit raised to 2048
// MiB would overflow one.
qint64 g_maxPackageBytes = qint64(512) * 1024 * 1024;
// Counts time without any transfer, not the whole request, so a large package that keeps arriving
// for longer than a minute is not cut off.
constexpr int kTransferTimeoutMs = 60000;

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"));
}

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed from http to https or within one scheme, but not from https down to
    // http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

QString replyError(QNetworkReply *reply)
{
    return reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
}

} // namespace

QString packageIdentity(const FeedPackage &package)
{
    // Eight digest bytes give sixteen hex digits after the name and version. Refusals are
    // remembered under this text, so changing its form would make packages refused earlier count
    // as new.
    const QByteArray digest =
        QCryptographicHash::hash(UpdateFeed::signedMessage(package) + package.signature, QCryptographicHash::Sha256);
    return QStringLiteral("%1 %2 %3").arg(package.name, package.version, QString::fromLatin1(digest.left(8).toHex()));
}

QVariant FoundUpdate::data(const QString &key) const
{
    if (key == QLatin1String("Name"))
        return package.name;
    if (key == QLatin1String("Version"))
        return package.version;
    if (key == QLatin1String("Description"))
        return package.description;
    if (key == QLatin1String("ReleaseDate"))
        return package.releaseDate.toString(Qt::ISODate);
    // An unknown key gives an invalid QVariant, which differs from a known field that is empty.
    return QVariant();
}

UpdateBackend::UpdateBackend(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_network(new QNetworkAccessManager(this))
{
}

UpdateBackend::~UpdateBackend()
{
    if (m_reply)
        m_reply->abort();
    // A part file still open belongs to an unfinished download. A closed one has already been
    // renamed to its final name or removed.
    if (m_partFile.isOpen()) {
        m_partFile.close();
        m_partFile.remove();
    }
}

QByteArray UpdateBackend::trustedKey()
{
    return g_testKey.isEmpty() ? UpdateFeed::builtInPublicKey() : g_testKey;
}

void UpdateBackend::setTrustedKeyForTest(const QByteArray &publicKey)
{
    g_testKey = publicKey;
}

void UpdateBackend::setSizeLimitsForTest(qint64 feedBytes, qint64 packageBytes)
{
    g_maxFeedBytes = feedBytes;
    g_maxPackageBytes = packageBytes;
}

// An address such as feed/new has an empty scheme (size 0) and is joined to m_folder, while an
// absolute path stays as it is. The folder test comes second because it needs the resolved path;
// http and https addresses pass both steps unchanged.
QUrl UpdateBackend::feedUrl(const QString &address) const
{
    QUrl url(address);
    // A path, absolute or relative to the program's folder (a one-letter
    // "scheme" is a drive).
    if (url.scheme().size() <= 1)
        url = QUrl::fromLocalFile(QFileInfo(QDir(m_folder), address).absoluteFilePath());
    // A folder is one the feed maker wrote: its feed lies in it.
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
        url = QUrl::fromLocalFile(QDir(url.toLocalFile()).filePath(UpdateFeed::feedFileName()));
    return url;
}

void UpdateBackend::startSearch()
{
    // A call during a search or download is dropped without any signal, so a caller must not wait
    // for one.
    if (isRunning())
        return;
    // Cleared before the first possible failure, so a failed search leaves no results of an
    // earlier one. m_refused is kept, as it is the caller's input.
    m_updates.clear();
    m_offered.clear();
    m_passedOver.clear();
    m_state = State::Searching;
    emit progressValue(0);

    const UpdateFiles::Sources sources = UpdateFiles::readSources(m_folder);
    if (!sources.valid) {
        failSearch(SourcesUnreadable, QStringLiteral("The update source list cannot be read"));
        return;
    }
    if (sources.urls.isEmpty()) {
        failSearch(NoSource, QStringLiteral("The update source list names no source"));
        return;
    }
    // Of several sources only the last is used; the check above guarantees there is one.
    m_feedUrl = feedUrl(sources.urls.constLast());
    if (!isFetchable(m_feedUrl)) {
        failSearch(FeedUnreachable, QStringLiteral("Unsupported update source address %1").arg(sources.urls.constLast()));
        return;
    }
    emit progressText(QStringLiteral("Получение списка обновлений"));
    qInfo().noquote() << "[Updater] Fetching the feed" << m_feedUrl.toString();
    m_reply = m_network->get(requestFor(m_feedUrl));
    // The lambda holds this reply itself, so it can't abort a later one that m_reply has come to
    // point to.
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // Stops an oversized feed while it is still arriving. The abort ends in onFeedReceived as
        // a reply error and is reported as FeedUnreachable. A feed of exactly the limit passes,
        // here and in the check there.
        if (received > g_maxFeedBytes) {
            qWarning() << "[Updater] The feed is larger than" << g_maxFeedBytes << "bytes";
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateBackend::onFeedReceived);
}

void UpdateBackend::onFeedReceived()
{
    QNetworkReply *reply = m_reply;
    // The reply is given up first, so that a slot called by the signals below may start new work
    // without finding the old reply.
    m_reply = nullptr;
    if (!reply || m_state != State::Searching)
        return;
    reply->deleteLater();
    const QByteArray body = reply->bytesAvailable() <= g_maxFeedBytes ? reply->readAll() : QByteArray();
    if (reply->error() != QNetworkReply::NoError || body.isEmpty()) {
        const QString reason = replyError(reply);
        failSearch(FeedUnreachable, reason.isEmpty() ? QStringLiteral("Empty or oversized feed") : reason);
        return;
    }
    QString error;
    const QList<FeedPackage> offered = UpdateFeed::parseFeed(body, &error);
    if (!error.isEmpty()) {
        failSearch(FeedMalformed, QStringLiteral("Malformed feed: %1").arg(error));
        return;
    }
    bool ok = false;
    const QList<UpdateFiles::InstalledPackage> installed =
        UpdateFiles::readPackages(UpdateFiles::packagesFile(m_folder), &ok);
    if (!ok) {
        failSearch(PackagesUnreadable, QStringLiteral("The installed package list cannot be read"));
        return;
    }

    // Kept parallel to offered: m_offered.at(i) is the identity of offered.at(i), which the
    // refusal test below relies on.
    m_offered.clear();
    for (const FeedPackage &package : offered)
        m_offered.append(packageIdentity(package));
    // Per installed package the newest offered version above the installed
    // one, in the feed's order; a package refused before is passed over.
    QList<int> chosen;
    // With 1.2 installed and 1.3, 1.5 and 1.4 offered, best moves from 1.3 to 1.5 and stays there.
    // If 1.5 was refused before, it goes to m_passedOver and 1.4 is chosen instead.
    for (const UpdateFiles::InstalledPackage &package : installed) {
        int best = -1;
        for (int i = 0; i < offered.size(); ++i) {
            const FeedPackage &candidate = offered.at(i);
            if (candidate.name != package.name || !isVersionLess(package.version, candidate.version))
                continue;
            if (m_refused.contains(m_offered.at(i))) {
                qInfo().noquote() << "[Updater] Passing over" << candidate.name << candidate.version
                                  << "refused before";
                m_passedOver.append(candidate);
                continue;
            }
            if (best < 0 || isVersionLess(offered.at(best).version, candidate.version))
                best = i;
        }
        if (best >= 0)
            chosen.append(best);
    }
    // The indexes were collected in the order of the installed list. If that names A then B while
    // the feed has B at 0 and A at 1, chosen is {1, 0}, and sorting restores the feed's order.
    std::sort(chosen.begin(), chosen.end());
    for (int index : qAsConst(chosen)) {
        FoundUpdate update;
        update.package = offered.at(index);
        // A relative package address is taken from the feed's place; an absolute one replaces it
        // entirely.
        update.url = m_feedUrl.resolved(QUrl(update.package.url));
        update.fileName = UpdateFiles::packageFileName(update.url);
        m_updates.append(update);
    }
    // Idle is set before the signals, because a slot on searchFinished may call startDownload,
    // which returns at once while isRunning() is true.
    m_state = State::Idle;
    emit progressValue(100);
    emit searchFinished();
}

void UpdateBackend::failSearch(int code, const QString &text)
{
    // May run inside startSearch itself, so listeners must be connected before the search is
    // started.
    m_state = State::Idle;
    emit searchError(code, text);
    emit searchFinished();
}

void UpdateBackend::startDownload()
{
    if (isRunning())
        return;
    m_downloadError.clear();
    m_refusedPackage.clear();
    m_state = State::Downloading;
    // downloadNext increments first, so -1 makes it begin with index 0. With no updates it goes
    // straight to endDownload, and downloadFinished comes before this call returns.
    m_current = -1;
    emit progressValue(0);
    downloadNext();
}

void UpdateBackend::downloadNext()
{
    ++m_current;
    if (m_current >= m_updates.size()) {
        endDownload();
        return;
    }
    const FoundUpdate &update = m_updates.at(m_current);
    const FeedPackage &package = update.package;
    if (update.fileName.isEmpty()) {
        refuseDownload(QStringLiteral("Недопустимое имя файла пакета: %1").arg(update.url.toString()));
        return;
    }
    // The signed description is checked before anything is fetched; the
    // address itself carries no trust.
    if (!UpdateFeed::verify(package, trustedKey())) {
        refuseDownload(QStringLiteral("Подпись пакета %1 %2 не подтверждена").arg(package.name, package.version));
        return;
    }
    // Only a feed that is itself a local file may name local packages; a feed fetched over the
    // network must name http or https addresses.
    const bool fromFile = update.url.scheme() == QLatin1String("file");
    if (!isFetchable(update.url) || (fromFile && m_feedUrl.scheme() != QLatin1String("file"))) {
        refuseDownload(QStringLiteral("Недопустимый адрес пакета: %1").arg(update.url.toString()));
        return;
    }
    const QString updates = UpdateFiles::updatesFolder(m_folder);
    QDir().mkpath(updates);
    // The data gathers under a .part name, so the final name appears only once the digest has
    // matched.
    m_partFile.setFileName(updates + QLatin1Char('/') + update.fileName + QStringLiteral(".part"));
    if (!m_partFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failDownload(QStringLiteral("Невозможно записать %1: %2").arg(m_partFile.fileName(), m_partFile.errorString()));
        return;
    }
    // Both are shared by all packages of a run; without the reset the second package's digest
    // would also cover the first one's bytes.
    m_hash.reset();
    m_received = 0;
    emit progressText(QStringLiteral("Загрузка %1 %2").arg(package.name, package.version));
    qInfo().noquote() << "[Updater] Downloading" << update.url.toString();
    m_reply = m_network->get(requestFor(update.url));
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateBackend::onPackageData);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // Each package has an equal share of the bar whatever its size: halfway through the second
        // of four gives 100 * (1 + 0.5) / 4 = 37.5, shown as 37. An unknown total is not positive
        // and counts as 0 until the package is done.
        const double part = total > 0 ? double(received) / double(total) : 0.0;
        emit progressValue(int(100.0 * (m_current + part) / m_updates.size()));
    });
    connect(m_reply, &QNetworkReply::finished, this, &UpdateBackend::onPackageReceived);
}

void UpdateBackend::onPackageData()
{
    if (!m_reply || !m_partFile.isOpen())
        return;
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    // Checked before hashing and writing, so the chunk that crosses the limit never reaches the
    // disk. The refusal is only noted here; the abort leads to onPackageReceived, which reports
    // it.
    if (m_received > g_maxPackageBytes) {
        m_downloadError = QStringLiteral("Пакет %1 больше допустимого размера").arg(m_updates.at(m_current).fileName);
        m_refusedPackage = packageIdentity(m_updates.at(m_current).package);
        m_reply->abort();
        return;
    }
    m_hash.addData(chunk);
    if (m_partFile.write(chunk) != chunk.size()) {
        // A failed write is the disk's fault, so no refused package is set and the same release
        // can be tried again later.
        m_downloadError = QStringLiteral("Невозможно записать %1: %2").arg(m_partFile.fileName(), m_partFile.errorString());
        m_reply->abort();
    }
}

void UpdateBackend::onPackageReceived()
{
    if (!m_reply || m_state != State::Downloading)
        return;
    // The rest of the body, which may have come with the end.
    onPackageData();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // An abort inside onPackageData can run this handler a second time, nested; that run has then
    // taken the reply and reported the failure.
    if (!reply)
        return;
    reply->deleteLater();
    FoundUpdate &update = m_updates[m_current];
    // Looked at before the reply's own error, since an abort of ours also shows there and would
    // hide the real reason behind a cancelled request.
    if (!m_downloadError.isEmpty()) {
        failDownload(m_downloadError);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failDownload(QStringLiteral("Не удалось загрузить %1: %2").arg(update.url.toString(), reply->errorString()));
        return;
    }
    m_partFile.close();
    // The digest was built from the chunks as they were written, so the file needn't be read
    // again.
    if (m_hash.result() != update.package.sha256) {
        refuseDownload(QStringLiteral("Пакет %1 повреждён: контрольная сумма не совпадает").arg(update.fileName));
        return;
    }
    const QString updates = UpdateFiles::updatesFolder(m_folder);
    const QString target = updates + QLatin1Char('/') + update.fileName;
    // QFile::rename does not overwrite, so a package left by an earlier download would make it
    // fail.
    QFile::remove(target);
    QFile signature(target + QStringLiteral(".sig"));
    if (!m_partFile.rename(target) || !signature.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || signature.write(QJsonDocument(UpdateFeed::toJson(update.package)).toJson(QJsonDocument::Compact)) < 0) {
        failDownload(QStringLiteral("Невозможно записать %1").arg(target));
        return;
    }
    update.downloaded = true;
    qInfo().noquote() << "[Updater] Downloaded and checked" << target;
    downloadNext();
}

void UpdateBackend::failDownload(const QString &text)
{
    m_downloadError = text;
    qWarning().noquote() << "[Updater] Download failed:" << text;
    if (m_partFile.isOpen())
        m_partFile.close();
    if (!m_partFile.fileName().isEmpty())
        m_partFile.remove();
    endDownload();
}

void UpdateBackend::refuseDownload(const QString &text)
{
    // Set before failDownload, which emits downloadFinished before it returns; a listener reads
    // refusedPackage() in that slot.
    m_refusedPackage = packageIdentity(m_updates.at(m_current).package);
    failDownload(text);
}

void UpdateBackend::endDownload()
{
    // Success and failure both end here, and only downloadErrorString() tells them apart.
    m_state = State::Idle;
    emit progressValue(100);
    emit downloadFinished();
}

void UpdateBackend::stop()
{
    if (!isRunning())
        return;
    // The state and m_reply are cleared before abort(), which makes the reply emit finished. The
    // handlers then find no reply and return, so no error or finished signal goes out besides
    // stopped().
    m_state = State::Idle;
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
    if (m_partFile.isOpen()) {
        m_partFile.close();
        m_partFile.remove();
    }
    emit stopped();
}
