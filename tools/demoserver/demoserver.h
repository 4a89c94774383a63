#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>

#include "demoaccount.h"

class DemoCallTable;
class DemoFileStore;
class DemoHttpServer;
class DemoPushLog;
class DemoSession;
class DemoSimulation;
class DemoTiles;
class PBPacket;
class QWebSocketServer;

// The stand-in monitoring server: a WebSocket server on 127.0.0.1 speaking one
// serialized PBPacket per binary frame, an account in memory, a table of
// handlers (one per request type or named call), subscriptions with pushes
// under the request's uid, a movement simulation, faults on demand for tests,
// and a static HTTP server for icons and pages.
class DemoServer : public QObject
{
    Q_OBJECT
public:
    // A handler answers one request type; it is called only for valid
    // envelopes and, unless registered as public, only after the login.
    using Handler = std::function<void(DemoSession &session, const PBPacket &request)>;
    enum class Access { LoggedIn, Public };

    explicit DemoServer(QObject *parent = nullptr);
    ~DemoServer() override;

    // Replaces the whole account with the fixture, its counters from 1 and
    // every object placed on its course at the present: loaded again on a
    // running server (tests do it between close() or closeSockets() and
    // listen() on the same port), the server restarted from scratch, as
    // every start of the program is.
    bool loadFixture(const QString &path, QString *error = nullptr);
    // Replaces the account with a copy of account() taken earlier: the
    // server restored from that copy, its objects, states and counters the
    // copy's until the objects report again (called as loadFixture is).
    void restoreAccount(const DemoAccount &copy);
    DemoAccount &account() { return m_account; }

    // TLS must be set before listen(); without it the server speaks ws://.
    bool setTls(const QString &certificateFile, const QString &keyFile, QString *error = nullptr);
    void setTlsConfiguration(const QSslConfiguration &configuration);
    // Port 0 takes a free port. Binds to 127.0.0.1 only.
    bool listen(quint16 port = 0);
    void close();
    // The monitoring side stops (its sessions and the listening socket) while
    // the HTTP side goes on serving, as when only the monitoring server
    // restarts: a live client's page connections need not wind down first.
    void closeSockets();
    quint16 port() const;
    bool isSecure() const;
    // ws://127.0.0.1:port/ws or wss://127.0.0.1:port/wss
    QUrl url() const;

    // Serves the folder over HTTP on 127.0.0.1 (port 0: a free one). Icon
    // digests are computed from the files found there.
    // The map page (index.html at the site root) and the map tiles
    // (/tiles/{z}/{x}/{y}.png) are served over it as well.
    bool startHttp(const QString &rootFolder, quint16 port = 0);
    // Serves the files of folder too, searched before the root folder, from
    // the next startHttp on (a feature's generated files).
    void addHttpOverlay(const QString &folder) { m_httpOverlays.append(folder); }
    quint16 httpPort() const;
    QString httpBaseUrl() const;

    void registerHandler(int type, Handler handler, Access access = Access::LoggedIn);
    bool hasHandler(int type) const { return m_handlers.contains(type); }
    // The handler table of named calls (PTGetTable), with their own faults.
    DemoCallTable &calls() { return *m_calls; }
    // Every user's files: uploads, downloads and deletes, with their faults.
    DemoFileStore &files() { return *m_files; }

    // Sends data as a packet of the given type to every logged-in session
    // under the uid of each of its subscriptions to topic.
    void push(int topic, int type, const QByteArray &data);
    int subscriberCount(int topic) const;

    DemoSimulation *simulation() const { return m_simulation; }
    // The state pushes sent, when a log file was opened on it.
    DemoPushLog &pushLog() { return *m_pushLog; }
    // The map tiles drawn from the account's roads.
    DemoTiles &tiles() { return *m_tiles; }

    struct ErrorReply
    {
        int code = 0;
        QString text;
    };

    // Faults on demand.
    void setErrorReply(int type, int errorCode, const QString &text);
    // Sends each error (code and text) to every logged-in session under the
    // uid of each of its subscriptions to topic, in order: a server that
    // fails the updates of a subscription.
    void pushErrors(int topic, const QList<ErrorReply> &errors);
    void clearErrorReplies();
    void setSilent(bool silent);
    bool isSilent() const { return m_silent; }
    // While holding, what the clients send waits unanswered; released, it is
    // handled in the order it came (a session closed meanwhile is skipped).
    void setHolding(bool holding);
    int heldCount() const { return m_held.size(); }
    void dropConnections();
    void sendMalformedFrames();

    // Server-initiated traffic.
    void pingClients();
    // The application update offer (PTRunAppUpdate) to every logged-in session.
    void sendAppUpdate(const QString &source, bool forced = false);
    // The same offer to one session, when it is still open and logged in.
    void sendAppUpdate(DemoSession *session, const QString &source, bool forced = false);

    int sessionCount() const { return m_sessions.size(); }
    // A copy, so that loops over it survive a session closing meanwhile.
    QList<DemoSession *> sessions() const { return m_sessions; }
    // The addresses handed out at login ("maps", "charts", "geocoder",
    // "data"); by default pages of the HTTP server.
    void setUrl(const QString &key, const QString &url) { m_urls.insert(key, url); }
    QHash<QString, QString> urls() const;
    // Seconds the clock the login reply reports is off by (a server, or a
    // client, whose clock is wrong); 0 by default.
    void setClockOffset(qint64 seconds) { m_clockOffset = seconds; }
    // The client data ("data") of the last login request, as sent.
    QByteArray lastLoginData() const { return m_lastLoginData; }

    // Called by sessions for every frame.
    void dispatch(DemoSession &session, const QByteArray &frame);

signals:
    // The account was replaced (loadFixture, restoreAccount): what the
    // handlers keep beside it (alarms, crews' tasks) follows it.
    void accountReplaced();
    void sessionOpened();
    void sessionClosed();
    void loggedIn(int idUser);
    // The same login, naming its session (queued receivers find it in sessions() while it is open).
    void sessionLoggedIn(DemoSession *session);
    void packetReceived(int type, int uid);
    void pongReceived();

private:
    struct Entry
    {
        Handler handler;
        Access access = Access::LoggedIn;
    };

    void onNewConnection();
    void registerCoreHandlers();
    void computeIconDigests(const QString &rootFolder);

    DemoAccount m_account;
    QWebSocketServer *m_server = nullptr;
    QSslConfiguration m_tls;
    bool m_secure = false;
    std::unique_ptr<DemoTiles> m_tiles;
    std::unique_ptr<DemoHttpServer> m_http;
    DemoSimulation *m_simulation = nullptr;
    std::unique_ptr<DemoPushLog> m_pushLog;
    std::unique_ptr<DemoCallTable> m_calls;
    DemoFileStore *m_files = nullptr;
    QList<DemoSession *> m_sessions;
    QHash<int, Entry> m_handlers;
    QHash<int, ErrorReply> m_errorReplies;
    QHash<QString, QString> m_urls;
    QByteArray m_lastLoginData;
    qint64 m_clockOffset = 0;
    QStringList m_httpOverlays;
    QString m_httpRoot;
    bool m_silent = false;
    bool m_holding = false;
    struct HeldFrame
    {
        QPointer<DemoSession> session;
        QByteArray frame;
    };
    QList<HeldFrame> m_held;
};
