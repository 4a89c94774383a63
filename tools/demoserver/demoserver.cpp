/*
 * Accepts WebSocket clients on the local host, wraps each in a session and answers its packets
 * from an in-memory account. A frame travels from the session to dispatch(), which checks it,
 * finds the handler registered for its packet type and calls it; the handler answers through the
 * same session. Pushes go the other way, from the server to the uids that sessions have
 * subscribed. The simulation works on the same account object, while the tiles are handed the
 * account again each time it is replaced. TLS settings and HTTP overlays only take effect when
 * given before listen() and startHttp().
 */
#include "demoserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <utility>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "addresshandlers.h"
#include "alarmhandlers.h"
#include "auth.pb.h"
#include "configs.pb.h"
#include "democalltable.h"
#include "demofilestore.h"
#include "demohttpserver.h"
#include "demopushlog.h"
#include "demosession.h"
#include "demosimulation.h"
#include "demotiles.h"
#include "deviceedithandlers.h"
#include "devicehandlers.h"
#include "eventhandlers.h"
#include "geozonehandlers.h"
#include "wizardhandlers.h"
#include "mediahandlers.h"
#include "noticechannelhandlers.h"
#include "noticehandlers.h"
#include "packet.pb.h"
#include "reporttemplatehandlers.h"
#include "smshandlers.h"
#include "reporthandlers.h"

// The simulation's constructor already walks the account's objects, so m_account has to be
// constructed before it; it is, being the first member declared.
DemoServer::DemoServer(QObject *parent)
    : QObject(parent)
    , m_tiles(std::make_unique<DemoTiles>())
    , m_simulation(new DemoSimulation(&m_account, this))
    , m_pushLog(std::make_unique<DemoPushLog>())
{
    // Registration inserts by packet type, so of two registrations for one type the later wins.
    // The order of these calls therefore matters if an installer takes over a type.
    registerCoreHandlers();
    m_calls = std::make_unique<DemoCallTable>(*this);
    DeviceHandlers::install(*this);
    DeviceEditHandlers::install(*this);
    WizardHandlers::install(*this);
    GeozoneHandlers::install(*this);
    EventHandlers::install(*this);
    AddressHandlers::install(*this);
    ReportTemplateHandlers::install(*this);
    ReportHandlers::install(*this);
    m_files = new DemoFileStore(this);
    m_files->install(*this);
    MediaHandlers::install(*this);
    AlarmHandlers::install(*this);
    NoticeChannelHandlers::install(*this);
    SmsHandlers::install(*this);
    NoticeHandlers::install(*this);
}

// Closes here, while the members are still alive. The sessions are child objects, which ~QObject
// would otherwise delete only after m_sessions and the handler table are gone.
DemoServer::~DemoServer()
{
    close();
}

// The steps after the load run whether or not it succeeded, and only the result tells the caller.
// The signal comes last, so its receivers find the objects placed and the icon digests computed.
bool DemoServer::loadFixture(const QString &path, QString *error)
{
    const bool ok = m_account.loadFile(path, error);
    m_simulation->reset();
    m_tiles->setAccount(m_account);
    // Loaded again on a running server: its icons are those it serves.
    if (m_http)
        computeIconDigests(m_httpRoot);
    emit accountReplaced();
    return ok;
}

// Assigns into m_account rather than swapping the object, because the simulation keeps a pointer
// to it. Unlike loadFixture() this does not reset the simulation, which would move the objects
// away from the copied positions.
void DemoServer::restoreAccount(const DemoAccount &copy)
{
    m_account = copy;
    m_tiles->setAccount(m_account);
    emit accountReplaced();
}

// Nothing is stored until both files have been read and parsed, so a failed call leaves the
// earlier TLS settings in force.
bool DemoServer::setTls(const QString &certificateFile, const QString &keyFile, QString *error)
{
    QFile certFile(certificateFile);
    QFile keyData(keyFile);
    if (!certFile.open(QIODevice::ReadOnly) || !keyData.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read the certificate or the key");
        return false;
    }
    const QSslCertificate cert(&certFile, QSsl::Pem);
    const QByteArray keyBytes = keyData.readAll();
    // The key's algorithm has to be named to parse it, so RSA is tried first and EC when that
    // gives a null key.
    QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
    if (cert.isNull() || key.isNull()) {
        if (error)
            *error = QStringLiteral("the certificate or the key is not valid PEM");
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(cert);
    configuration.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    setTlsConfiguration(configuration);
    return true;
}

void DemoServer::setTlsConfiguration(const QSslConfiguration &configuration)
{
    m_tls = configuration;
    m_secure = true;
}

namespace {

// Replies go out without waiting: QWebSocket writes a frame's header and its
// payload separately, and with Nagle's algorithm a payload shorter than a
// segment would wait for the client's delayed acknowledgement of the header
// (some 40 ms for every such reply). Accepted connections inherit the option
// from the listening socket.
void setLowDelay(qintptr descriptor)
{
#ifdef Q_OS_UNIX
    const int on = 1;
    if (descriptor < 0 || setsockopt(int(descriptor), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        qWarning("[DemoServer] Cannot turn off Nagle's algorithm; short replies may wait");
#else
    Q_UNUSED(descriptor)
#endif
}

} // namespace

bool DemoServer::listen(quint16 port)
{
    // Listening again replaces the old listener but leaves open sessions alone: their sockets
    // belong to the sessions, not to the listener. The secure or plain mode is fixed when the new
    // one is constructed.
    delete m_server;
    m_server = new QWebSocketServer(QStringLiteral("DemoServer"),
                                    m_secure ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this);
    if (m_secure)
        m_server->setSslConfiguration(m_tls);
    connect(m_server, &QWebSocketServer::newConnection, this, &DemoServer::onNewConnection);
    connect(m_server, &QWebSocketServer::sslErrors, this, [](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            qWarning("[DemoServer] TLS error: %s", qPrintable(e.errorString()));
    });
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qWarning("[DemoServer] Cannot listen on 127.0.0.1:%u: %s", port, qPrintable(m_server->errorString()));
        // With the pointer back at null, port() returns 0 and closeSockets() skips the listener.
        // The error text is logged first because it lives in the object deleted here.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    setLowDelay(m_server->nativeDescriptor());
    qInfo("[DemoServer] Listening on %s", qPrintable(url().toString()));
    return true;
}

void DemoServer::close()
{
    closeSockets();
    m_http.reset();
}

void DemoServer::closeSockets()
{
    // Nothing in this class starts the simulation again, so a caller that listens anew has to do
    // that too.
    m_simulation->stop();
    for (DemoSession *s : qAsConst(m_sessions)) {
        // abort() can report the disconnect at once, and the handler for it removes the session
        // from m_sessions, the very list being looped over. Cutting the connection first prevents
        // that; it also means sessionClosed is not emitted for these sessions.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    m_sessions.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

quint16 DemoServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

bool DemoServer::isSecure() const
{
    return m_secure;
}

// Before listen() and after closeSockets() the port in the address is 0.
QUrl DemoServer::url() const
{
    return QUrl(m_secure ? QStringLiteral("wss://127.0.0.1:%1/wss").arg(port())
                         : QStringLiteral("ws://127.0.0.1:%1/ws").arg(port()));
}

// Overlays and tiles are added before start(), so they are in place for the first request. On
// failure the server object is dropped, which makes httpPort() return 0 and leaves the default
// addresses out of urls().
bool DemoServer::startHttp(const QString &rootFolder, quint16 port)
{
    m_http = std::make_unique<DemoHttpServer>();
    m_http->addOverlay(QStringLiteral(DEMOSERVER_MAP_DIR));
    for (const QString &folder : qAsConst(m_httpOverlays))
        m_http->addOverlay(folder);
    DemoTiles::install(*m_http, *m_tiles);
    if (!m_http->start(rootFolder, port)) {
        m_http.reset();
        return false;
    }
    // Remembered so that loadFixture() can compute the digests of a new account's icons from the
    // same folder.
    m_httpRoot = rootFolder;
    computeIconDigests(rootFolder);
    return true;
}

quint16 DemoServer::httpPort() const
{
    return m_http ? m_http->port() : 0;
}

QString DemoServer::httpBaseUrl() const
{
    return m_http ? QStringLiteral("http://127.0.0.1:%1").arg(m_http->port()) : QString();
}

void DemoServer::computeIconDigests(const QString &rootFolder)
{
    const QDir root(rootFolder);
    for (DemoIcon &icon : m_account.icons) {
        // Drops the first character, taken to be a slash: "/icons/car.png" becomes
        // "icons/car.png". With the slash kept, QDir would treat the path as absolute and ignore
        // the root. An icon whose file cannot be opened gets an empty digest.
        QFile file(root.filePath(icon.source.mid(1)));
        icon.hashMD5 = file.open(QIODevice::ReadOnly)
            ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex())
            : QString();
    }
}

QHash<QString, QString> DemoServer::urls() const
{
    QHash<QString, QString> result;
    const QString base = httpBaseUrl();
    if (!base.isEmpty()) {
        result.insert(QStringLiteral("maps"), base + QStringLiteral("/index.html"));
        result.insert(QStringLiteral("charts"), base + QStringLiteral("/charts/index.html"));
        result.insert(QStringLiteral("geocoder"), base + QStringLiteral("/geocoder"));
        result.insert(QStringLiteral("data"), base + QStringLiteral("/data"));
    }
    // Addresses set by hand go in last and so replace a default of the same key; they are also
    // handed out when no HTTP server runs.
    for (auto it = m_urls.begin(); it != m_urls.end(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

void DemoServer::registerHandler(int type, Handler handler, Access access)
{
    m_handlers.insert(type, {std::move(handler), access});
}

// The topic picks the subscriptions and the type is what the client sees, so the two may differ.
// One packet is reused for all sends, with only its uid changing.
void DemoServer::push(int topic, int type, const QByteArray &data)
{
    PBPacket packet;
    packet.set_type(PacketTypes(type));
    packet.set_data(data.constData(), size_t(data.size()));
    for (DemoSession *s : sessions()) {
        if (!s->isAuthorized())
            continue;
        for (int uid : s->subscriptionUids(topic)) {
            packet.set_uid(uid);
            s->sendPacket(packet);
        }
    }
}

// Counts subscriptions, not sessions: one client with two uids on the topic adds 2. Unlike push(),
// it does not check the login.
int DemoServer::subscriberCount(int topic) const
{
    int n = 0;
    for (DemoSession *s : m_sessions)
        n += s->subscriptionUids(topic).size();
    return n;
}

// One fault is kept per type, and it answers each such request until cleared or replaced.
// dispatch() consults it after the handler lookup and login check, so it has no effect on a type
// without a handler.
void DemoServer::setErrorReply(int type, int errorCode, const QString &text)
{
    m_errorReplies.insert(type, {errorCode, text});
}

void DemoServer::pushErrors(int topic, const QList<ErrorReply> &errors)
{
    for (DemoSession *s : sessions()) {
        if (!s->isAuthorized())
            continue;
        for (int uid : s->subscriptionUids(topic)) {
            for (const ErrorReply &error : errors) {
                PBPacket packet;
                packet.set_uid(uid);
                // The topic doubles as the packet type here, following the convention that a topic
                // is the type of the request that subscribed.
                packet.set_type(PacketTypes(topic));
                packet.set_errorcode(error.code);
                packet.set_errorstring(error.text.toStdString());
                s->sendPacket(packet);
            }
        }
    }
}

void DemoServer::clearErrorReplies()
{
    m_errorReplies.clear();
}

// Only outgoing packets are suppressed, in DemoSession::sendRaw(). Requests are still handled and
// change state, and the replies dropped meanwhile are not sent later.
void DemoServer::setSilent(bool silent)
{
    m_silent = silent;
}

void DemoServer::setHolding(bool holding)
{
    m_holding = holding;
    if (holding)
        return;
    // The flag is already down, or dispatch() would just queue the frames again. Taking the list
    // out first lets a handler turn holding back on: the remaining frames then collect in the
    // emptied m_held, still in order.
    const QList<HeldFrame> held = std::exchange(m_held, {});
    for (const HeldFrame &frame : held) {
        if (frame.session)
            dispatch(*frame.session, frame.frame);
    }
}

// Loops over a copy because an abort can remove its session from m_sessions at once. The listener
// stays open, so clients may reconnect.
void DemoServer::dropConnections()
{
    for (DemoSession *s : sessions())
        s->abort();
}

void DemoServer::sendMalformedFrames()
{
    // Garbage that is no protobuf at all, then an envelope whose type is not a
    // known packet type (uid 0, type 74).
    static const char garbage[] = {'\xff', '\xff', '\xff', '\x0f', 'x'};
    static const char unknownType[] = {'\x08', '\x00', '\x18', '\x4a'};
    for (DemoSession *s : sessions()) {
        s->sendRaw(QByteArray(garbage, sizeof garbage));
        s->sendRaw(QByteArray(unknownType, sizeof unknownType));
    }
}

// Reaches clients that have not logged in as well. Their answers come back through dispatch(),
// which emits pongReceived.
void DemoServer::pingClients()
{
    for (DemoSession *s : sessions())
        s->sendUnsolicited(PTPing);
}

namespace {

QByteArray appUpdateData(const QString &source, bool forced)
{
    PBAppUpdates updates;
    // An empty source leaves the field unset instead of sending an empty string.
    if (!source.isEmpty())
        updates.set_source(source.toStdString());
    updates.set_isforced(forced);
    return QByteArray::fromStdString(updates.SerializeAsString());
}

} // namespace

void DemoServer::sendAppUpdate(const QString &source, bool forced)
{
    const QByteArray data = appUpdateData(source, forced);
    for (DemoSession *s : sessions()) {
        if (s->isAuthorized())
            s->sendUnsolicited(PTRunAppUpdate, data, true);
    }
}

void DemoServer::sendAppUpdate(DemoSession *session, const QString &source, bool forced)
{
    // The membership test compares addresses only, so it must come before the first use of the
    // pointer, which may belong to a session already deleted.
    if (m_sessions.contains(session) && session->isAuthorized())
        session->sendUnsolicited(PTRunAppUpdate, appUpdateData(source, forced), true);
}

void DemoServer::onNewConnection()
{
    // One signal may stand for several waiting connections, hence the loop until none is left.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        const QString path = socket->requestUrl().path();
        if (path != QLatin1String("/ws") && path != QLatin1String("/wss")) {
            qWarning("[DemoServer] Connection to unknown path %s refused", qPrintable(path.left(100)));
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Unknown path"));
            socket->deleteLater();
            continue;
        }
        auto *session = new DemoSession(socket, this);
        m_sessions.append(session);
        connect(session, &DemoSession::closed, this, [this](DemoSession *s) {
            // Leaves the list before deletion, so sessions() does not offer a session about to go.
            // Deletion is deferred because the signal is emitted from inside the session's own
            // socket callback.
            m_sessions.removeOne(s);
            s->deleteLater();
            emit sessionClosed();
        });
        qDebug("[DemoServer] Client connected from %s", qPrintable(socket->peerAddress().toString()));
        emit sessionOpened();
    }
}

void DemoServer::dispatch(DemoSession &session, const QByteArray &frame)
{
    // Held before parsing, so even pongs wait and packetReceived is emitted only on release.
    if (m_holding) {
        m_held.append({&session, frame});
        return;
    }
    PBPacket packet;
    if (!packet.ParseFromArray(frame.constData(), frame.size())) {
        qWarning("[DemoServer] Dropped a frame that is not a packet (%d bytes)", int(frame.size()));
        // Fields read before the parse failed stay in the packet; if the uid was among them, the
        // client can still match the error to its request.
        if (packet.has_uid())
            session.replyError(packet, PEOther, QStringLiteral("Неверный формат пакета"));
        return;
    }
    // Emitted ahead of the checks below, so requests that end up refused are reported too.
    emit packetReceived(packet.type(), packet.uid());
    if (packet.type() == PTPong) {
        emit pongReceived();
        return;
    }
    const auto it = m_handlers.constFind(packet.type());
    if (it == m_handlers.constEnd()) {
        qWarning("[DemoServer] No handler for packet type %d", packet.type());
        session.replyError(packet, PEOther, QStringLiteral("Запрос не поддерживается сервером"));
        return;
    }
    if (it->access == Access::LoggedIn && !session.isAuthorized()) {
        session.replyError(packet, PEOther, QStringLiteral("Требуется вход в систему"));
        return;
    }
    // For example, after setErrorReply(PTGetAuth, 5, text) a login is answered with code 5 and its
    // handler does not run, leaving the session's login state as it was.
    const auto fault = m_errorReplies.constFind(packet.type());
    if (fault != m_errorReplies.constEnd()) {
        session.replyError(packet, fault->code, fault->text);
        return;
    }
    // Registering inserts into m_handlers, which can move or replace the entry; the copy keeps the
    // running function alive.
    const Handler handler = it->handler; // a handler may register others
    handler(session, packet);
}

void DemoServer::registerCoreHandlers()
{
    registerHandler(PTPing, [](DemoSession &session, const PBPacket &request) {
        session.reply(request, PTPong);
    }, Access::Public);

    registerHandler(PTGetAuth, [this](DemoSession &session, const PBPacket &request) {
        PBGetAuth login;
        if (!login.ParseFromString(request.data())) {
            session.replyError(request, PEOther, QStringLiteral("Неверный формат запроса входа"));
            return;
        }
        // A well-formed login request ends the old subscriptions even if it is then refused, so
        // pushes do not continue under uids of the previous login.
        session.clearSubscriptions();
        m_lastLoginData = QByteArray::fromStdString(login.data());
        const QString database = QString::fromStdString(login.database()).toUpper();
        const DemoUser *user = m_account.userByDigest(QByteArray::fromStdString(login.hash()));
        // Only the requested name is put in upper case, so the account must store its names that
        // way: "demo" matches "DEMO". A user without a database may log in to any. A mismatch gets
        // the same answer as an unknown digest.
        if (user && !user->database.isEmpty() && user->database != database)
            user = nullptr;
        PBAuth auth;
        PBPacket reply;
        reply.set_uid(request.uid());
        reply.set_type(PTAuth);
        if (!user) {
            qInfo("[DemoServer] Login refused");
            session.setUnauthorized();
            // A refusal is an ordinary PTAuth reply with user id -1 and a text, without an error
            // code, unlike what replyError() sends.
            auth.set_iduser(-1);
            reply.set_data(auth.SerializeAsString());
            reply.set_errorstring(QStringLiteral("Неверный логин или пароль").toStdString());
            session.sendPacket(reply);
            return;
        }
        session.setUser(*user);
        auth.set_iduser(user->idUser);
        auth.set_idgroup(user->idGroup);
        auth.set_idorg(user->idOrg);
        const QString key = QString::fromStdString(login.clientkey()).trimmed();
        // A client that brings a key gets it back trimmed; one without is given a fresh UUID.
        auth.set_clientkey((key.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : key).toStdString());
        QJsonObject urlObject;
        const QHash<QString, QString> addresses = urls();
        for (auto it = addresses.begin(); it != addresses.end(); ++it)
            urlObject.insert(it.key(), it.value());
        const QJsonObject data{
            {QStringLiteral("isAdmin"), user->isAdmin},
            {QStringLiteral("serverTime"), QDateTime::currentSecsSinceEpoch() + m_clockOffset},
            {QStringLiteral("urls"), urlObject},
        };
        auth.set_data(QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString());
        reply.set_data(auth.SerializeAsString());
        qInfo("[DemoServer] User %s logged in to %s", qPrintable(user->login), qPrintable(database));
        session.sendPacket(reply);
        // Signalled after the reply is sent, so whatever a receiver sends in response follows the
        // login answer.
        emit loggedIn(user->idUser);
        emit sessionLoggedIn(&session);
    }, Access::Public);
}
