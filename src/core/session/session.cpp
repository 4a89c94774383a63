#include "session/session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QTimer>
#include <QtDebug>

#include "general/accountsettings.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/sharednames.h"
#include "general/utils.h"
#include "websocketclient/mywebsocketclient.h"

Session::Session(QSettings *settings, CommonData *commonData, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_commonData(commonData)
    , m_account(AccountSettings::readAccount(*settings))
{
    qRegisterMetaType<LoginResult>();
    m_lastLogin.account = m_account;
    connect(&m_database, &LocalDatabase::databaseOpened, this, &Session::onCacheOpened);
    connect(&m_database, &LocalDatabase::databaseFailed, this, &Session::cacheFailed);
}

Session::~Session()
{
    releaseConnection();
}

void Session::createConnection(const QString &defaultServersList)
{
    const QSettings &s = *m_settings;
    m_client = new MyWebSocketClient(QString(), m_account.login, m_account.userPassword, m_account.database,
                                     AccountSettings::clientKey(s));
    const int customTimeZone = m_commonData->customTimeZone;
    m_client->setTimezone(customTimeZone != -1 ? customTimeZone : localUtcOffset());
    m_client->setServerList(
        s.value(QStringLiteral("ServersList"), defaultServersList).toString().split(QLatin1Char(';')));
    m_client->setServerConfig(s.value(QStringLiteral("Server"), QString()).toString());
    m_client->setClientVersion(QCoreApplication::applicationVersion());
    m_client->setClientName(QCoreApplication::applicationName());
    connect(m_client, &WebSocketClient::connected, this, &Session::onConnected);
    connect(m_client, &WebSocketClient::bytesDownloaded, this, &Session::countTraffic);
    connect(m_client, &WebSocketClient::onSocketBytesUploaded, this, &Session::countTraffic);
    connect(m_client, &WebSocketClient::netError, this, &Session::onNetworkError);
    connect(m_client, &WebSocketClient::netSuccess, this, &Session::onNetworkSuccess);
    connect(m_client, &WebSocketClient::disconnected, this, &Session::onDisconnected);
    connect(m_client, &WebSocketClient::newAuthRequested, this, &Session::beginReset);
    connect(m_client, &WebSocketClient::authChanged, this, &Session::onAuthChanged);
}

bool Session::openStoredLogin()
{
    const QString demo = AccountSettings::demoLogin(*m_settings);
    if (!m_client || m_settings->value(QLatin1String(AccountSettings::kUser), demo).toString() == demo)
        return false;
    m_client->setIsActive(true);
    return true;
}

MyWebSocketClient *Session::client() const { return m_client; }
UserAccount *Session::account() { return &m_account; }
const LoginResult &Session::lastLogin() const { return m_lastLogin; }
bool Session::isResetting() const { return m_resetting; }

void Session::applyConnectionSettings()
{
    if (!m_client)
        return;
    const ConnectionSettings wanted = ConnectionSettings::read(*m_settings);
    // Handing the client its server closes a live connection, and a reconnect
    // empties every view until the next login: only a new server or proxy
    // is worth that.
    if (m_appliedConnection && !wanted.differsFrom(*m_appliedConnection)) {
        qInfo() << "[Session] Server and proxy unchanged; the connection stays";
        return;
    }
    m_appliedConnection = wanted;
    m_client->setProxySettings(wanted.proxyEnabled, wanted.proxyHost, wanted.proxyPort, wanted.proxyUser,
                               wanted.proxyPassword);
    m_client->setServerConfig(wanted.server);
}

// ---------------------------------------------------------------------------
// The login result

void Session::onAuthChanged()
{
    if (m_resetting) {
        // The reset after a new login request is still running; the result is
        // taken once it has finished.
        m_loginPending = true;
        return;
    }
    takeLogin();
}

void Session::takeLogin()
{
    m_loginPending = false;
    qDebug().noquote() << "[Session] Login result, idUser:" << m_client->lastAuth().iduser();
    LoginResult login;
    login.granted = m_client->isAuth();
    if (login.granted) {
        grant(login);
    } else {
        qInfo() << "Auth failed";
        login.error = m_client->lastError();
    }
    login.account = m_account;
    m_lastLogin = login;
    emit loginFinished(login);
    if (!login.granted)
        return;

    const QString localFile =
        LocalDatabase::accountDatabasePath(SharedNames::dataFolder(), m_account.database, m_account.idUser);
    // The account's row is written with the preparation, on its thread: the
    // window thread only reads the cache.
    const UserAccount account = m_account;
    if (!m_database.openDatabase(localFile, AppInfo::programFile(QStringLiteral("data/mon.db2.ref")),
                                 SharedNames::MainDatabase, [account](const QString &connectionName) {
                                     return LocalDatabase::recordLogin(connectionName, account);
                                 }))
        emit cacheFailed();
}

void Session::grant(LoginResult &login)
{
    const PBAuth auth = m_client->lastAuth();
    if (m_client->database() != m_account.database)
        qInfo() << "Server changed";
    m_account.idGroup = auth.idgroup();
    m_account.idOrg = auth.idorg();
    m_account.idUser = auth.iduser();
    m_account.database = m_client->database();
    m_account.login = m_client->login();
    m_account.userPassword = m_client->password();

    login.reply = LoginReply::parse(auth.data());
    m_account.isAdmin = login.reply.isAdmin;
    login.demo = m_account.login == AccountSettings::demoLogin(*m_settings);
    // Written under the key that the start reads: INI keys differ by case on Linux.
    AccountSettings::setClientKey(*m_settings, m_client->clientKey());

    const qint64 serverTime = login.reply.serverTime;
    if (serverTime != 0) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        login.clockDiffers = LoginReply::clockDiffers(serverTime, now);
        qInfo() << "Time checks" << serverTime << now << (now + 120 < serverTime) << (now - serverTime > 180);
    }

    m_commonData->urls = login.reply.urls;
    // The installation key is a credential: the log only tells whether there is one.
    qInfo().noquote() << "Auth success, login, clientKey:" << m_account.login << "id_user:" << m_account.idUser
                      << (m_client->clientKey().isEmpty() ? "none" : "given");
    qInfo() << "Is admin:" << m_account.isAdmin;
    qInfo() << "Server urls" << m_commonData->urls;
    cleanDataIfAsked();
}

// The settings dialog asks for it; the folders go before the next cache is prepared.
void Session::cleanDataIfAsked()
{
    if (!m_settings->value(QStringLiteral("CleanData"), false).toBool())
        return;
    qWarning() << "Cleanup user data";
    const QString folder = SharedNames::dataFolder();
    for (const QString &sub : {QStringLiteral("/content"), QStringLiteral("/data"), QStringLiteral("/images"),
                               QStringLiteral("/tmp"), QStringLiteral("/downloads")})
        QDir(folder + sub).removeRecursively();
    m_settings->setValue(QStringLiteral("CleanData"), false);
}

void Session::onCacheOpened()
{
    // A preparation that ends after the login was lost must not start
    // anything: the reset has run already and the next login prepares anew.
    if (m_resetting || m_connectionLost || !m_client || !m_client->isAuth()) {
        qInfo() << "[Session] The login ended while its database was prepared";
        if (!m_resetting)
            LocalDatabase::closeDatabase(SharedNames::MainDatabase);
        return;
    }
    m_commonData->demoMode = m_lastLogin.demo;
    emit cacheOpened(m_lastLogin);
    // Taken only here: a replacement found for a login that ended is told
    // after the next one.
    const ReplacedDatabase replaced = m_database.takeReplaced();
    if (!replaced.reason.isEmpty())
        emit cacheReplaced(replaced);
}

// ---------------------------------------------------------------------------
// Reset, connection state and traffic

void Session::beginReset()
{
    m_resetting = true;
    emit resetRequested();
}

void Session::finishReset()
{
    LocalDatabase::closeDatabase(SharedNames::MainDatabase);
    m_resetting = false;
    qInfo() << "[Session] Reset completed";
    if (m_loginPending && !m_closing && m_client)
        takeLogin();
}

void Session::onConnected()
{
    const QStringList server =
        m_settings->value(QStringLiteral("Server"), QStringLiteral("auto")).toString().split(QLatin1Char(';'));
    if (server.first() == QLatin1String("auto"))
        m_settings->setValue(QStringLiteral("Server"), QStringLiteral("auto;") + m_client->rootUrl());
    // A clean close reported no network error, so no netSuccess follows: the
    // connection is back all the same.
    if (m_connectionLost)
        onNetworkSuccess();
}

void Session::onDisconnected()
{
    // A clean close by the server or our own keep-alive close is as much a
    // loss as a socket error; a connection switched off (a refused login)
    // was not lost and will not come back by itself.
    if (m_client && m_client->isActive())
        onNetworkError();
}

void Session::onNetworkError()
{
    if (m_closing || m_connectionLost)
        return;
    m_connectionLost = true;
    beginReset();
    emit connectionLost();
}

void Session::onNetworkSuccess()
{
    if (!m_connectionLost)
        return;
    m_connectionLost = false;
    emit connectionRestored();
}

void Session::countTraffic(qlonglong bytes)
{
    if (bytes < 0)
        return;
    m_commonData->traffic += bytes;
    emit trafficChanged(m_commonData->traffic);
}

// ---------------------------------------------------------------------------
// Closing

void Session::closeConnection()
{
    m_closing = true;
    // Without an open socket there is no goodbye to wait for.
    if (!m_client || !m_client->isActive() || !m_client->isConnected()) {
        emit connectionClosed();
        return;
    }
    connect(m_client, &WebSocketClient::disconnected, this, &Session::connectionClosed);
    m_client->setIsActive(false);
    // A server that never answers the close must not keep the program alive.
    QTimer::singleShot(kCloseGraceMs, this, &Session::connectionClosed);
}

void Session::silence()
{
    m_closing = true;
    if (m_client)
        disconnect(m_client, nullptr, nullptr, nullptr);
}

void Session::closeCache()
{
    // A preparation still running on the pool uses connections of its own.
    disconnect(&m_database, nullptr, this, nullptr);
    m_database.abandon();
    LocalDatabase::closeAllConnections();
}

void Session::releaseConnection()
{
    if (!m_client)
        return;
    m_client->deleteLater();
    m_client = nullptr;
}
