/*
 * Builds signed update packages, keeps the feed that lists them, serves both over HTTP and tells
 * sessions the feed's address. publish() and publishRawFeed() write into folder() and start the
 * HTTP server on first use. serveFolder() points folder() at an existing directory instead and is
 * refused once the server runs, so it has to come first. offer() and offerOnLogin() send what
 * feedUrl() gives at that moment, which is empty until the server runs.
 */
#include "demoupdates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>


#include "demohttpserver.h"
#include "demoserver.h"
#include "demosession.h"
#include "general/updatefeed.h"

namespace {

// QSaveFile replaces the target at commit(), so a reader does not meet a half-written feed and a
// failed write leaves the old file. The directories are created first because a release's paths
// may have subfolders.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

DemoUpdates::DemoUpdates(DemoServer &server)
    : m_server(server)
    , m_seed(testSigningKey())
{
}

DemoUpdates::~DemoUpdates()
{
    // The connection's context is the server, not this object, so it would outlive this object and
    // call into it.
    QObject::disconnect(m_onLogin);
}

// An unreadable key file gives an empty seed.
QByteArray DemoUpdates::testSigningKey()
{
    QFile file(QStringLiteral(DEMOSERVER_UPDATE_TEST_KEY));
    return file.open(QIODevice::ReadOnly) ? UpdateFeed::keyFromHex(file.readAll(), UpdateFeed::kSeedBytes)
                                          : QByteArray();
}

void DemoUpdates::setSigningKey(const QByteArray &seed)
{
    m_seed = seed;
}

// Does nothing when already serving. Unlike in publish(), error must not be null here.
bool DemoUpdates::startServing(QString *error)
{
    if (m_http)
        return true;
    if (m_servedFolder.isEmpty() && !m_folder.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    m_http = std::make_unique<DemoHttpServer>();
    if (!m_http->start(folder())) {
        // A set m_http means a running server to feedUrl() and serveFolder(), so a failed start
        // must clear it.
        m_http.reset();
        *error = QStringLiteral("cannot serve the update folder");
        return false;
    }
    return true;
}

bool DemoUpdates::publish(const Release &release, Fault fault, QString *error)
{
    QString reason;
    QTemporaryDir content;
    FeedPackage package;
    package.name = release.name;
    package.version = release.version;
    package.releaseDate = release.releaseDate;
    package.description = release.description.isEmpty() ? QStringLiteral("Обновление %1").arg(release.version)
                                                         : release.description;
    package.url = QStringLiteral("%1-%2.kvz").arg(release.name, release.version);
    const QString packagePath = folder() + QLatin1Char('/') + package.url;
    // From here ok carries the first failure through: later steps are skipped and the feed stays
    // as it was.
    bool ok = startServing(&reason) && content.isValid();
    for (auto it = release.files.constBegin(); ok && it != release.files.constEnd(); ++it)
        ok = writeFile(content.path() + QLatin1Char('/') + it.key(), it.value());
    ok = ok && UpdateFeed::buildSignedPackage(content.path(), packagePath, m_seed, &package, &reason);
    // Damage is done after signing, so the package itself stays intact. Flipping the lowest bit
    // turns a first byte of 0x4A into 0x4B.
    if (ok && fault == Fault::BadSignature)
        package.signature[0] = char(package.signature.at(0) ^ 0x01);
    if (ok && fault == Fault::TamperedPackage) {
        QFile file(packagePath);
        ok = file.open(QIODevice::Append) && file.write("tampered") == 8;
    }

    QList<FeedPackage> packages;
    QFile feed(folder() + QLatin1Char('/') + UpdateFeed::feedFileName());
    // Earlier releases are read back so that they stay in the new feed; without a feed file the
    // list starts empty.
    if (ok && feed.open(QIODevice::ReadOnly)) {
        QString ignored;
        packages = UpdateFeed::parseFeed(feed.readAll(), &ignored);
        feed.close();
    }
    UpdateFeed::replaceOrAppend(&packages, package);
    // Written after the package, so the feed does not name a file that is still being built.
    ok = ok && writeFile(feed.fileName(), UpdateFeed::feedDocument(packages));
    if (!ok) {
        qWarning().noquote() << "[DemoUpdates] Cannot publish" << release.version << reason;
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("cannot write the package or the feed") : reason;
        return false;
    }
    qInfo().noquote() << "[DemoUpdates] Published" << package.name << package.version << "at" << feedUrl();
    return true;
}

bool DemoUpdates::publishRawFeed(const QByteArray &text)
{
    QString reason;
    return startServing(&reason) && writeFile(folder() + QLatin1Char('/') + UpdateFeed::feedFileName(), text);
}

bool DemoUpdates::serveFolder(const QString &folder, QString *error)
{
    QString reason;
    const QFileInfo feed(QDir(folder).filePath(UpdateFeed::feedFileName()));
    if (m_http)
        reason = QStringLiteral("an update folder is served already");
    else if (!feed.isFile())
        reason = QStringLiteral("%1 holds no feed.json").arg(folder);
    if (reason.isEmpty()) {
        // Set before startServing(), which serves folder(). On failure it is cleared again and
        // folder() falls back to the temporary directory.
        m_servedFolder = QFileInfo(folder).absoluteFilePath();
        if (startServing(&reason)) {
            qInfo().noquote() << "[DemoUpdates] Serving" << m_servedFolder << "at" << feedUrl();
            return true;
        }
        m_servedFolder.clear();
    }
    qWarning().noquote() << "[DemoUpdates]" << reason;
    if (error)
        *error = reason;
    return false;
}

void DemoUpdates::offerOnLogin()
{
    // Dropping the previous connection keeps a second call from sending the offer twice per login.
    // The address is read at each login, so a server started after this call is still named.
    QObject::disconnect(m_onLogin);
    // Only the session that logged in is told: the others heard of the feed at their own login.
    m_onLogin = QObject::connect(
        &m_server, &DemoServer::sessionLoggedIn, &m_server,
        [this](DemoSession *session) { m_server.sendAppUpdate(session, feedUrl()); }, Qt::QueuedConnection);
}

QString DemoUpdates::feedUrl() const
{
    return m_http ? QStringLiteral("http://127.0.0.1:%1/%2").arg(m_http->port()).arg(UpdateFeed::feedFileName()) : QString();
}

void DemoUpdates::offer()
{
    m_server.sendAppUpdate(feedUrl());
}
