#include "websocketclient/websocketclient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSslError>
#include <QSslSocket>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>
#include <QWebSocket>

#include <utility>

#include "general/namedcall.h"
#include "websocketclient/replyerror.h"
#include "websocketclient/websocketclient_p.h"

namespace {

const char *const kTag = "[WebSocketClient]";

// Whole-second timers suit the production intervals; the shortened intervals
// of tests need a finer kind or they would round to zero or one second.
void setTimerInterval(QTimer &timer, int msec)
{
    timer.setTimerType(msec >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    timer.setInterval(msec);
}

PBPacket errorPacket(const QString &reason)
{
    PBPacket packet;
    packet.set_errorcode(PEConnection);
    packet.set_errorstring(reason.toStdString());
    return packet;
}

// The host of a server list entry "label=host"; empty when the entry has none.
QString entryHost(const QString &entry)
{
    const QStringList parts = entry.split(QLatin1Char('='));
    return parts.size() >= 2 ? parts.at(1).trimmed() : QString();
}

// A message of the socket as a packet; nullptr, with a log line, for one over
// the size limit or one that does not parse.
std::shared_ptr<const PBPacket> parsePacket(const QByteArray &ba, int maxPacketSize)
{
    if (ba.size() > maxPacketSize) {
        qWarning().noquote() << kTag << "Packet of" << ba.size() << "bytes dropped, limit" << maxPacketSize;
        return nullptr;
    }
    auto packet = std::make_shared<PBPacket>();
    if (!packet->ParsePartialFromArray(ba.constData(), ba.size())) {
        qWarning().noquote() << kTag << "Error parsing protobuf: malformed packet of" << ba.size()
                             << "bytes dropped";
        return nullptr;
    }
    // A type this client does not know leaves the required field unset; the
    // packet is still dispatched by its uid.
    if (!packet->IsInitialized())
        qDebug().noquote() << kTag << "Error parsing protobuf";
    return packet;
}

} // namespace

WebSocketClient::WebSocketClient(const QUrl &url, const QString &login, const QString &password,
                                 const QString &database, const QString &clientKey)
    : QObject(nullptr)
    , d(new WebSocketClientPrivate)
{
    d->url = url;
    d->login = login;
    d->password = password;
    d->database = database;
    d->clientKey = clientKey;
    d->clientType = QSysInfo::productType() + QLatin1Char('-') + QSysInfo::productVersion();
    d->timezone = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime());
    d->lastAuth.set_iduser(-1);

    d->socketThread = new QThread(this);
    d->socketThread->setObjectName(QStringLiteral("WebSocketClient socket"));
    qRegisterMetaType<QAbstractSocket::SocketState>();
    qRegisterMetaType<QAbstractSocket::SocketError>();
    qRegisterMetaType<QWebSocketProtocol::CloseCode>();
    qRegisterMetaType<QList<QSslError>>();

    d->socket = new QWebSocket(QString(), QWebSocketProtocol::Version13);
    d->socket->moveToThread(d->socketThread);
    // The socket is destroyed in its own thread once that thread's loop has ended.
    connect(d->socketThread, &QThread::finished, d->socket, &QObject::deleteLater);
    d->socketThread->start(QThread::InheritPriority);

    QWebSocket *socket = d->socket;
    connect(this, &WebSocketClient::aboutOpen, socket, QOverload<const QUrl &>::of(&QWebSocket::open));
    connect(this, &WebSocketClient::aboutClose, socket, &QWebSocket::close);
    connect(this, &WebSocketClient::socketSendBinaryMessage, socket, &QWebSocket::sendBinaryMessage);
    connect(this, &WebSocketClient::socketAbort, socket, &QWebSocket::abort);
    connect(socket, &QWebSocket::connected, this, &WebSocketClient::onSocketConnected);
    connect(socket, &QWebSocket::disconnected, this, &WebSocketClient::onSocketDisconnected);
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &WebSocketClient::onSocketError);
    // Parsed on the socket thread: a reply of tens of megabytes is copied
    // into the packet there, and the window thread only dispatches it.
    connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray &ba) {
        std::shared_ptr<const PBPacket> packet = parsePacket(ba, d->maxPacketSize);
        if (packet)
            QMetaObject::invokeMethod(this, [this, packet] { onSocketPacket(packet); }, Qt::QueuedConnection);
    });
    connect(socket, &QWebSocket::binaryFrameReceived, this,
            [this](const QByteArray &frame, bool) { emit bytesDownloaded(frame.size()); });
    connect(socket, &QWebSocket::bytesWritten, this, &WebSocketClient::onSocketBytesUploaded);
    connect(socket, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
        for (const QSslError &error : errors) {
            qWarning().noquote() << kTag << "SSL error code:" << int(error.error());
            qWarning().noquote() << kTag << "SSL error string:" << error.errorString();
        }
    });

    // Named for the event loop's lag log: these timers have no parent.
    d->connectTimer.setObjectName(QStringLiteral("connect"));
    d->keepAliveTimer.setObjectName(QStringLiteral("keepAlive"));
    d->pongTimer.setObjectName(QStringLiteral("pong"));
    d->reconnectTimer.setObjectName(QStringLiteral("reconnect"));
    d->loginTimer.setObjectName(QStringLiteral("login"));
    d->connectTimer.setSingleShot(true);
    setTimerInterval(d->connectTimer, 5000);
    d->keepAliveTimer.setSingleShot(true);
    setTimerInterval(d->keepAliveTimer, 55000);
    d->pongTimer.setSingleShot(true);
    setTimerInterval(d->pongTimer, 15000);
    d->reconnectTimer.setSingleShot(true);
    d->loginTimer.setSingleShot(true);
    setTimerInterval(d->loginTimer, 30000);
    connect(&d->loginTimer, &QTimer::timeout, this, &WebSocketClient::onLoginTimeout);
    connect(&d->connectTimer, &QTimer::timeout, this, &WebSocketClient::onConnectTimeout);
    connect(&d->keepAliveTimer, &QTimer::timeout, this, &WebSocketClient::onKeepAliveTimeout);
    connect(&d->pongTimer, &QTimer::timeout, this, &WebSocketClient::onPongTimeout);
    connect(&d->reconnectTimer, &QTimer::timeout, this, &WebSocketClient::onReconnectTimeout);
}

WebSocketClient::~WebSocketClient()
{
    qDebug().noquote() << kTag << Q_FUNC_INFO;
    d->socket->disconnect(this);
    disconnect(d->socket, &QWebSocket::binaryMessageReceived, nullptr, nullptr);
    disconnect(d->socket);
    // Callbacks run by the failing below must not send on a socket being torn down.
    d->socketConnected = false;
    failPendingRequests(QStringLiteral("Terminating"));
    d->socketThread->exit(0);
    d->socketThread->wait();
    delete d->socketThread;
    delete d;
}

void WebSocketClient::setServerList(const QStringList &serverList)
{
    d->serverList = serverList;
}

QStringList WebSocketClient::serverList() const
{
    return d->serverList;
}

void WebSocketClient::setServerConfig(const QString &config)
{
    d->serverIndex = -1;
    d->serverConfig = config.split(QLatin1Char(';'));
    if (d->serverConfig.first().isEmpty())
        d->serverConfig.first() = QStringLiteral("auto");
    qDebug().noquote() << kTag << "Server config:" << d->serverConfig;

    d->automaticMode = d->serverConfig.first() == QLatin1String("auto");
    if (!d->automaticMode) {
        const QUrl url = makeServerUrl(d->serverConfig.first(), true);
        if (url.isEmpty())
            qWarning().noquote() << kTag << "Server config names no host, address kept:" << d->url;
        else
            setUrl(url);
        return;
    }

    if (d->serverConfig.size() > 1 && !d->serverList.isEmpty()) {
        const QString preferred = d->serverConfig.at(1);
        for (int i = 0; i < d->serverList.size(); ++i) {
            if (d->serverList.at(i).contains(preferred)) {
                d->serverIndex = i - 1;
                break;
            }
        }
    }
    if (d->socketConnected) {
        emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
    } else {
        const QUrl url = nextServerUrl();
        if (!url.isEmpty())
            d->url = url;
    }
}

QUrl WebSocketClient::nextServerUrl()
{
    // Entries without a host are skipped; the walk covers the list once so that
    // a list without any usable entry leaves the current address in place.
    const int count = d->serverList.size();
    for (int step = 0; step < count; ++step) {
        const int index = (d->serverIndex + 1 + step) % count;
        const QString host = entryHost(d->serverList.at(index));
        if (host.isEmpty())
            continue;
        d->useTls = QSslSocket::supportsSsl();
        const QUrl url = makeServerUrl(host, d->useTls);
        if (url.isEmpty())
            continue;
        d->serverIndex = index;
        return url;
    }
    qWarning().noquote() << kTag << "No usable server in the list, address kept:" << d->url;
    return QUrl();
}

QUrl WebSocketClient::makeServerUrl(const QString &text, bool secure)
{
    static const QRegularExpression fullAddress(QStringLiteral("^(ws|wss)://"));
    if (fullAddress.match(text).hasMatch()) {
        const QUrl url(text, QUrl::StrictMode);
        return url.isValid() && !url.host().isEmpty() ? url : QUrl();
    }
    const QStringList parts = text.split(QLatin1Char('|'));
    const QString host = parts.first().trimmed();
    if (parts.size() > 1 && parts.at(1) == QLatin1String("unsecure"))
        secure = false;
    if (host.isEmpty())
        return QUrl();
    const QUrl url(secure ? QStringLiteral("wss://%1/wss").arg(host) : QStringLiteral("ws://%1/ws").arg(host),
                   QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

QString WebSocketClient::rootUrl() const
{
    static const QRegularExpression pattern(QStringLiteral(
        "([0-9A-Za-z]{2,}\\.[0-9A-Za-z]{2,3}\\.[0-9A-Za-z]{2,3}|[0-9A-Za-z]{2,}\\.[0-9A-Za-z]{2,3})$"));
    QString result = d->defaultDomain;
    QString subject;
    if (d->serverIndex == -1) {
        subject = d->serverConfig.value(0);
    } else if (d->serverIndex < d->serverList.size()) {
        const QString entry = d->serverList.at(d->serverIndex);
        if (entry.contains(QLatin1Char('=')))
            subject = entryHost(entry);
    }
    const QRegularExpressionMatch match = pattern.match(subject);
    if (match.hasMatch())
        result = match.captured(1);
    qDebug().noquote() << kTag << "RootUrl" << result;
    return result;
}

void WebSocketClient::setDefaultDomain(const QString &domain)
{
    d->defaultDomain = domain;
}

void WebSocketClient::open()
{
    qDebug().noquote() << kTag << "WebSocket client open, url:" << d->url.toString();
    d->lastSocketError = -1;
    d->lastError.clear();
    d->connectTimer.start();
    emit aboutOpen(d->url);
}

void WebSocketClient::setClientName(const QString &name)
{
    d->clientName = name;
}

void WebSocketClient::setClientVersion(const QString &version)
{
    d->clientVersion = version;
}

void WebSocketClient::setTimezone(int secondsEastOfUtc)
{
    d->timezone = secondsEastOfUtc;
}

void WebSocketClient::setData(const QByteArray &data)
{
    QJsonParseError error;
    QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        qDebug().noquote() << kTag << "Set data parse error:" << error.errorString();
    d->clientData = data;
}

void WebSocketClient::setSslConfiguration(const QSslConfiguration &configuration)
{
    QWebSocket *socket = d->socket;
    // Posted to the socket's thread like the open that follows, so it lands first.
    QMetaObject::invokeMethod(
        socket, [socket, configuration] { socket->setSslConfiguration(configuration); },
        Qt::QueuedConnection);
}

QString WebSocketClient::login() const
{
    return d->login;
}

QString WebSocketClient::password() const
{
    return d->password;
}

QString WebSocketClient::database() const
{
    return d->database;
}

QString WebSocketClient::clientKey() const
{
    return d->clientKey;
}

PBAuth WebSocketClient::lastAuth() const
{
    return d->lastAuth;
}

void WebSocketClient::setUrl(const QUrl &url)
{
    d->url = url;
    if (d->socketConnected)
        emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
}

QUrl WebSocketClient::url() const
{
    return d->url;
}

void WebSocketClient::prepareAuth(const QString &login, const QString &password,
                                  const QString &database, const QString &key)
{
    d->login = login;
    d->password = password;
    d->database = database;
    d->clientKey = key;
}

void WebSocketClient::prepareAuth(const QString &login, const QString &password,
                                  const QString &database)
{
    prepareAuth(login, password, database, QString());
}

void WebSocketClient::prepareAuth(const QString &login, const QString &password)
{
    prepareAuth(login, password, QString(), QString());
}

void WebSocketClient::setProxySettings(bool enabled, const QString &host, ushort port,
                                       const QString &user, const QString &password)
{
    const QNetworkProxy proxy = enabled
        ? QNetworkProxy(QNetworkProxy::HttpProxy, host, port, user, password)
        : QNetworkProxy(QNetworkProxy::DefaultProxy);
    QNetworkProxy::setApplicationProxy(proxy);
    qInfo().noquote() << kTag << "Using proxy type" << int(proxy.type());
}

bool WebSocketClient::isActive() const
{
    return d->active;
}

void WebSocketClient::setIsActive(bool isActive)
{
    if (d->active == isActive)
        return;
    qDebug().noquote() << kTag << "WebSocket client is active:" << isActive;
    d->active = isActive;
    if (isActive) {
        open();
    } else {
        d->reconnectTimer.stop();
        emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
    }
    emit isActiveChanged(isActive);
}

bool WebSocketClient::isConnected() const
{
    return d->socketConnected;
}

bool WebSocketClient::isAuth() const
{
    return d->authorized;
}

uint WebSocketClient::reconnectTimeout() const
{
    return d->reconnectPause;
}

void WebSocketClient::setReconnectTimeout(uint reconnectTimeout)
{
    d->reconnectPause = reconnectTimeout;
}

QString WebSocketClient::lastError() const
{
    return d->lastError;
}

void WebSocketClient::setKeepAliveInterval(int msec)
{
    setTimerInterval(d->keepAliveTimer, msec);
}

void WebSocketClient::setPongTimeout(int msec)
{
    setTimerInterval(d->pongTimer, msec);
}

void WebSocketClient::setConnectTimeout(int msec)
{
    setTimerInterval(d->connectTimer, msec);
}

void WebSocketClient::setMaxPacketSize(int bytes)
{
    d->maxPacketSize = bytes;
}

void WebSocketClient::setAuthorized(bool authorized)
{
    d->authorized = authorized;
}

void WebSocketClient::setLoginTimeout(int msec)
{
    setTimerInterval(d->loginTimer, msec);
}

void WebSocketClient::startStoredLogin()
{
    getAuth(d->login, d->password, d->database, QString());
}

void WebSocketClient::getAuth(const QString &login, const QString &password,
                              const QString &database, const QString &key)
{
    Q_UNUSED(key)
    if (!d->socketConnected) {
        qDebug().noquote() << kTag << "Web socket is not connected";
        d->login = login;
        d->password = password;
        d->database = database;
        d->clientKey.clear();
        setIsActive(true);
        return;
    }
    if (d->loginRunning)
        return;

    d->loginRunning = true;
    d->lastError.clear();
    d->lastAuth = PBAuth();
    d->lastAuth.set_iduser(-1);
    d->authorized = false;
    // Receivers reset their components before the old requests are failed.
    emit newAuthRequested();
    failPendingRequests(QStringLiteral("New auth requested"));

    const QStringList parts = login.split(QLatin1Char('@'));
    d->login = parts.first();
    d->database = (parts.size() >= 2 ? parts.at(1) : database).toUpper();
    d->password = password;
    qDebug().noquote() << kTag << "WebSocket auth attempt:" << d->login << d->database;

    PBGetAuth message;
    message.set_api(1);
    message.set_hash(QCryptographicHash::hash((d->login + d->password).toLocal8Bit(),
                                              QCryptographicHash::Md5)
                         .toHex()
                         .toStdString());
    message.set_clientversion(d->clientVersion.toStdString());
    message.set_clienttype(d->clientType.toStdString());
    message.set_database(d->database.toStdString());
    message.set_clientname(d->clientName.toStdString());
    message.set_data(d->clientData.toStdString());
    if (!d->clientKey.trimmed().isEmpty())
        message.set_clientkey(d->clientKey.toStdString());
    message.set_timezone(d->timezone);

    PBPacket packet;
    packet.set_type(PTGetAuth);
    packet.set_data(message.SerializePartialAsString());
    // A refused packet runs the reply handling before sendPacket returns.
    const int uid = sendPacket(packet, this, [this](const PBPacket &reply) { onLoginReply(reply); },
                               true);
    if (uid != 0 && d->loginRunning) {
        d->loginUid = uid;
        d->loginTimer.start();
    }
}

void WebSocketClient::getAuth(const QString &login, const QString &password,
                              const QString &database)
{
    getAuth(login, password, database, QString());
}

void WebSocketClient::getAuth(const QString &login, const QString &password)
{
    getAuth(login, password, QStringLiteral("s0"), QString());
}

void WebSocketClient::onLoginReply(const PBPacket &reply)
{
    d->loginTimer.stop();
    d->loginUid = 0;
    d->authorized = false;
    if (d->failing) {
        d->loginRunning = false;
        return;
    }

    if (!reply.has_errorcode()) {
        PBAuth auth;
        if (auth.ParseFromString(reply.data())) {
            // The installation key is a credential and stays out of the log.
            qDebug().noquote() << kTag << "Auth idUser" << auth.iduser() << auth.idgroup()
                               << auth.idorg() << "key given:" << !auth.clientkey().empty();
            d->authorized = auth.iduser() != -1;
            qDebug().noquote() << kTag << "Auth result" << d->authorized
                               << QString::fromStdString(reply.errorstring());
            d->lastAuth = auth;
            if (d->authorized) {
                d->clientKey = QString::fromStdString(auth.clientkey());
            } else {
                d->login.clear();
                d->password.clear();
                d->database.clear();
                d->clientKey.clear();
                setIsActive(false);
            }
        } else {
            qWarning().noquote() << kTag << "Login reply is not a login result; ignored";
        }
    }
    if (reply.has_errorstring())
        d->lastError = QString::fromStdString(reply.errorstring());
    d->loginRunning = false;
    emit authChanged();
}

void WebSocketClient::onLoginTimeout()
{
    if (!d->loginRunning)
        return;
    qWarning().noquote() << kTag << "No login reply within" << d->loginTimer.interval()
                         << "ms, closing the connection";
    // A reply that still comes later must find no callback.
    dropRegistration(d->loginUid);
    onLoginReply(errorPacket(QStringLiteral("Connection error: no reply to the login")));
    emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketClient::onConnectTimeout()
{
    qWarning().noquote() << kTag << "Connect timeout";
    emit socketAbort();
    d->networkError = true;
    emit netError();
}

void WebSocketClient::onSocketConnected()
{
    d->connectTimer.stop();
    d->socketConnected = true;
    d->authorized = false;
    if (d->networkError) {
        d->networkError = false;
        emit netSuccess();
    }
    emit connected();
    if (!d->login.isEmpty())
        startStoredLogin();
}

void WebSocketClient::onSocketError(QAbstractSocket::SocketError error)
{
    if (int(error) == d->lastSocketError)
        return;
    d->lastSocketError = int(error);
    qWarning().noquote() << kTag << "WebSocket error:" << error;
    if (!d->networkError) {
        d->networkError = true;
        failPendingRequests(QStringLiteral("Web socket error: %1").arg(int(error)));
        emit netError();
    }
    emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketClient::onSocketDisconnected()
{
    qDebug().noquote() << kTag << "Socket is disconnected, active:" << d->active
                       << "Timeout:" << d->reconnectPause;
    d->socketConnected = false;
    d->connectTimer.stop();
    d->keepAliveTimer.stop();
    d->pongTimer.stop();
    failPendingRequests(QStringLiteral("Socket disconnected"));
    d->authorized = false;
    d->lastAuth = PBAuth();
    d->lastAuth.set_iduser(-1);
    emit disconnected();
    if (!d->active)
        return;
    if (d->automaticMode) {
        const QUrl url = nextServerUrl();
        if (!url.isEmpty())
            d->url = url;
    }
    if (d->reconnectPause != 0) {
        setTimerInterval(d->reconnectTimer, int(d->reconnectPause));
        d->reconnectTimer.start();
    }
}

void WebSocketClient::onReconnectTimeout()
{
    if (d->socketConnected || d->login.isEmpty() || !d->active)
        return;
    qDebug().noquote() << kTag << "Trying to reconnect to server...";
    open();
}

void WebSocketClient::onKeepAliveTimeout()
{
    requestWithoutPayload(PTPing);
    d->pongTimer.start();
}

void WebSocketClient::onPongTimeout()
{
    qWarning().noquote() << kTag << "Error: Server connection timeouted";
    emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketClient::request(int type, const google::protobuf::Message &message,
                              QObject *receiver, ReplyCallback callback)
{
    PBPacket packet;
    packet.set_type(PacketTypes(type));
    packet.set_data(message.SerializePartialAsString());
    sendPacket(packet, receiver, std::move(callback), true);
}

int WebSocketClient::subscribe(int type, const google::protobuf::Message &message,
                               QObject *receiver, ReplyCallback callback)
{
    PBPacket packet;
    packet.set_type(PacketTypes(type));
    packet.set_data(message.SerializePartialAsString());
    return sendPacket(packet, receiver, std::move(callback), false);
}

void WebSocketClient::callNamed(const QString &name, const QVariantList &arguments, QObject *receiver,
                                const QByteArray &member)
{
    NamedCall call(name);
    call.addUser();
    for (const QVariant &argument : arguments) {
        switch (argument.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            call.addInt(argument.toInt());
            break;
        case QMetaType::Double:
            call.addDouble(argument.toDouble());
            break;
        case QMetaType::QString:
            call.addString(argument.toString());
            break;
        default:
            call.addNull();
        }
    }
    QPointer<QObject> target(receiver);
    request(PTGetTable, call.message(), receiver, [target, member](const PBPacket &reply) {
        PBTable table;
        QVariantList rows;
        if (reply.errorcode() == 0 && table.ParseFromString(reply.data())) {
            for (const PBTableRow &row : table.rows()) {
                QVariantList cells;
                for (const PBTableCell &cell : row.values()) {
                    switch (cell.Value_case()) {
                    case PBTableCell::kVBool: cells.append(cell.vbool()); break;
                    case PBTableCell::kVInt: cells.append(cell.vint()); break;
                    case PBTableCell::kVDouble: cells.append(cell.vdouble()); break;
                    case PBTableCell::kVString: cells.append(QString::fromStdString(cell.vstring())); break;
                    case PBTableCell::kVUnixTime: cells.append(cell.vunixtime()); break;
                    case PBTableCell::kVInt64: cells.append(qlonglong(cell.vint64())); break;
                    case PBTableCell::kVInterval: cells.append(cell.vinterval()); break;
                    default: cells.append(QVariant());
                    }
                }
                rows.append(QVariant(cells));
            }
        }
        if (!target)
            return;
        // A receiver that takes a third argument is told why, in words for
        // the operator.
        const QByteArray withText = QMetaObject::normalizedSignature(member + "(int,QVariantList,QString)");
        if (target->metaObject()->indexOfMethod(withText.constData()) >= 0) {
            const QString text = reply.errorcode() != 0 ? ReplyError::text(reply) : QString();
            QMetaObject::invokeMethod(target, member.constData(), Q_ARG(int, int(reply.errorcode())),
                                      Q_ARG(QVariantList, rows), Q_ARG(QString, text));
            return;
        }
        QMetaObject::invokeMethod(target, member.constData(), Q_ARG(int, int(reply.errorcode())),
                                  Q_ARG(QVariantList, rows));
    });
}

void WebSocketClient::requestWithoutPayload(int type, QObject *receiver, ReplyCallback callback)
{
    PBPacket packet;
    packet.set_type(PacketTypes(type));
    sendPacket(packet, receiver, std::move(callback), true);
}

int WebSocketClient::sendPacket(PBPacket &packet, QObject *receiver, ReplyCallback callback,
                                bool once)
{
    if (!d->socketConnected || d->networkError) {
        const QString text = QStringLiteral("Connection error: socket is not valid");
        qDebug().noquote() << kTag << Q_FUNC_INFO << text;
        if (callback)
            callback(errorPacket(text));
        return 0;
    }
    if (!d->authorized && packet.type() != PTGetAuth && packet.type() != PTPing) {
        const QString text = QStringLiteral("Connection error: socket is not authorized");
        qDebug().noquote() << kTag << Q_FUNC_INFO << text << "type" << int(packet.type());
        if (callback)
            callback(errorPacket(text));
        return 0;
    }

    const int uid = d->nextUid++;
    packet.set_uid(uid);
    if (receiver && callback) {
        WebSocketClientPrivate::ContextLink &link = d->contexts[receiver];
        if (link.registrations == 0) {
            link.destroyedConnection = connect(receiver, &QObject::destroyed, this,
                                               &WebSocketClient::onCallbackParentDestroyed);
        }
        ++link.registrations;
        d->registrations.insert(uid, {receiver, std::move(callback), !once});
    }
    // Serialized straight into the bytes that travel, not through a string
    // and a copy of it: packets carrying file chunks are large.
    QByteArray bytes(int(packet.ByteSizeLong()), Qt::Uninitialized);
    packet.SerializePartialToArray(bytes.data(), bytes.size());
    emit socketSendBinaryMessage(bytes);
    return uid;
}

void WebSocketClient::dropRegistration(int uid)
{
    const auto it = d->registrations.constFind(uid);
    if (it == d->registrations.constEnd())
        return;
    QObject *receiver = it->receiver;
    d->registrations.erase(it);
    const auto link = d->contexts.find(receiver);
    if (link != d->contexts.end() && --link->registrations == 0) {
        disconnect(link->destroyedConnection);
        d->contexts.erase(link);
    }
}

void WebSocketClient::unsubscribe(QObject *receiver, const int &uid)
{
    Q_UNUSED(receiver)
    const auto it = d->registrations.constFind(uid);
    if (it != d->registrations.constEnd() && it->subscription)
        dropRegistration(uid);
}

void WebSocketClient::onCallbackParentDestroyed(QObject *receiver)
{
    const auto link = d->contexts.find(receiver);
    if (link == d->contexts.end())
        return;
    disconnect(link->destroyedConnection);
    d->contexts.erase(link);
    for (auto it = d->registrations.begin(); it != d->registrations.end();) {
        if (it->receiver == receiver)
            it = d->registrations.erase(it);
        else
            ++it;
    }
}

void WebSocketClient::failPendingRequests(const QString &reason)
{
    if (d->failing)
        return;
    d->failing = true;

    // Callbacks may send, subscribe or destroy context objects while they run,
    // so the work list is a snapshot of the uids and each is looked up again
    // before its callback is called: every one-shot pending at the start runs
    // exactly once, a registration dropped meanwhile does not run, and one made
    // meanwhile survives.
    QList<int> oneShots;
    QList<int> subscriptions;
    for (auto it = d->registrations.cbegin(); it != d->registrations.cend(); ++it)
        (it->subscription ? subscriptions : oneShots).append(it.key());
    for (int uid : qAsConst(subscriptions))
        dropRegistration(uid);

    if (!oneShots.isEmpty()) {
        const PBPacket packet = errorPacket(reason);
        for (int uid : qAsConst(oneShots)) {
            const auto it = d->registrations.constFind(uid);
            if (it == d->registrations.constEnd())
                continue;
            const ReplyCallback callback = it->callback;
            dropRegistration(uid);
            callback(packet);
        }
    }
    d->failing = false;
}

namespace {
// The packet whose callback runs on the client's thread (see deliveredPacket()).
thread_local const std::shared_ptr<const PBPacket> *s_delivered = nullptr;
} // namespace

std::shared_ptr<const PBPacket> WebSocketClient::deliveredPacket(const PBPacket &packet)
{
    if (!s_delivered || s_delivered->get() != &packet)
        return nullptr;
    return *s_delivered;
}

void WebSocketClient::onSocketBinaryData(const QByteArray &ba)
{
    if (const std::shared_ptr<const PBPacket> packet = parsePacket(ba, d->maxPacketSize))
        onSocketPacket(packet);
}

void WebSocketClient::onSocketPacket(const std::shared_ptr<const PBPacket> &shared)
{
    if (!d->active)
        return;
    d->pongTimer.stop();
    d->keepAliveTimer.start();
    const PBPacket &packet = *shared;

    if (packet.has_errorcode() || packet.has_errorstring()) {
        const QString text = QString::fromStdString(packet.errorstring());
        qDebug().noquote() << kTag << "Error packet: Code -" << packet.errorcode() << "Text -" << text;
        // Unlike every other error packet, the login reply's error is kept
        // from packetError on purpose: it is the login's own result (lastError
        // after authChanged), and the operator would otherwise read it twice.
        const bool loginReply = d->loginUid != 0 && packet.uid() == d->loginUid;
        if (!loginReply)
            emit packetError(packet.errorcode(), text);
    }

    const int uid = packet.uid();
    const auto it = d->registrations.constFind(uid);
    if (it != d->registrations.constEnd()) {
        // The copy keeps the callback alive while it may unsubscribe itself.
        const ReplyCallback callback = it->callback;
        if (!it->subscription)
            dropRegistration(uid);
        // A callback that runs an event loop may see another delivery: the
        // one before is told again once it returns.
        const std::shared_ptr<const PBPacket> held = shared;
        const std::shared_ptr<const PBPacket> *outer = std::exchange(s_delivered, &held);
        callback(packet);
        s_delivered = outer;
        return;
    }

    if (packet.has_type() && packet.type() == PTPing)
        requestWithoutPayload(PTPong);
    else
        onReceivedPacket(packet);
}

void WebSocketClient::onReceivedPacket(const PBPacket &packet)
{
    Q_UNUSED(packet)
}
