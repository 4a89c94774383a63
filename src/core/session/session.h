#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "general/useraccount.h"
#include "localdatabase/localdatabase.h"
#include "session/connectionsettings.h"
#include "session/loginresult.h"

class CommonData;
class MyWebSocketClient;
class QSettings;

// The life of a login on the one server connection: creates and configures
// the connection, takes every login result once (account, server clock,
// addresses, the "CleanData" clean-up) and opens the account's cache
// database for a granted one; notices a lost and a restored connection and
// counts the traffic. Whoever owns it shows what it says and stops and
// starts the parts of the program that work for the account:
// resetRequested() asks to stop them, finishReset() tells that they have;
// cacheOpened() lets them start. All of it runs on the GUI thread.
class Session : public QObject
{
    Q_OBJECT

public:
    // settings and commonData belong to the caller and outlive the session;
    // the account is read from settings now.
    Session(QSettings *settings, CommonData *commonData, QObject *parent = nullptr);
    ~Session() override;

    // Creates the connection (stored login, installation key, time zone,
    // server list and choice) without opening it; defaultServersList serves
    // when "ServersList" is not set.
    void createConnection(const QString &defaultServersList);
    // Opens the connection; the stored login goes out once it is up. False,
    // with nothing opened, when the stored login is the demonstration one:
    // the operator is asked to log in then.
    bool openStoredLogin();
    // Null before createConnection and after releaseConnection.
    MyWebSocketClient *client() const;
    // The one account record; its address stays the same for the session's life.
    UserAccount *account();
    // The last login result taken; not granted before the first one.
    const LoginResult &lastLogin() const;

    // Hands the connection the server choice and the proxy of the settings;
    // the live connection is replaced only when they changed.
    void applyConnectionSettings();

    // The owner has stopped everything resetRequested() asked it to stop:
    // the cache database closes and a login result that waited is taken.
    void finishReset();
    bool isResetting() const;

    // Closing: the connection says goodbye (at most kCloseGraceMs), then
    // connectionClosed() follows; at once when no socket is open.
    void closeConnection();
    // Teardown, first step: nothing reacts to the connection any more.
    void silence();
    // Teardown: no database preparation runs any more and every database
    // connection is closed.
    void closeCache();
    // Teardown, last step: the connection is deleted later.
    void releaseConnection();

    static constexpr int kCloseGraceMs = 3000;

signals:
    // A new login starts or the connection was lost: stop what works for
    // the account, then call finishReset().
    void resetRequested();
    // A login result was taken (granted or not); a granted one goes on to
    // the cache database.
    void loginFinished(const LoginResult &login);
    // The granted login's cache database is open as SharedNames::MainDatabase.
    void cacheOpened(const LoginResult &login);
    // Follows cacheOpened once when preparing a cache replaced its file
    // (for this login or one that ended before its cache opened).
    void cacheReplaced(const ReplacedDatabase &replaced);
    // The cache database cannot be used; the program must end.
    void cacheFailed();
    void connectionLost();
    void connectionRestored();
    // Bytes sent and received so far, after each packet.
    void trafficChanged(qint64 total);
    void connectionClosed();

private:
    void onAuthChanged();
    void takeLogin();
    void grant(LoginResult &login);
    void cleanDataIfAsked();
    void onCacheOpened();
    void beginReset();
    void onConnected();
    void onDisconnected();
    void onNetworkError();
    void onNetworkSuccess();
    void countTraffic(qlonglong bytes);

    QSettings *m_settings = nullptr;
    CommonData *m_commonData = nullptr;
    MyWebSocketClient *m_client = nullptr;
    LocalDatabase m_database;
    UserAccount m_account;
    LoginResult m_lastLogin;
    // The server and proxy the connection was last given; unset before the first time.
    std::optional<ConnectionSettings> m_appliedConnection;
    bool m_resetting = false;
    // A login result that arrived while a reset was still running.
    bool m_loginPending = false;
    // The connection is down and the loss has been handled once.
    bool m_connectionLost = false;
    bool m_closing = false;
};
