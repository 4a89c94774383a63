/*
 * Keeps one server connection going by passing control between this object's thread and the
 * socket's. setIsActive(true) calls open(), which starts connectTimer and posts the address to the
 * socket; onSocketConnected() stops that timer and starts a stored login. Errors and timeouts ask
 * the socket to close or abort, and onSocketDisconnected() fails what is pending and starts
 * reconnectTimer, whose timeout calls open() again. The flags socketConnected, networkError and
 * authorized decide what sendPacket() lets through, so their order against signals and callbacks
 * matters.
 */
#include "websocketclient/websocketclient.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkProxy>
#include <QSslError>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>
#include <QWebSocket>

#include "websocketclient/websocketclient_p.h"

// The connection itself: the socket's thread, opening and closing, the
// timers and the socket's notifications. The server's address, the request
// dispatch and the login live in files of their own.

namespace WebSocketClientInternal {

// A wait of 5000 ms gets the very coarse kind, which keeps whole seconds; 300 ms gets the coarse
// kind, which stays within 5%.
void setTimerInterval(QTimer &timer, int msec)
{
    // The type comes first because setInterval() restarts a running timer, which then picks up the
    // new type too.
    timer.setTimerType(msec >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    timer.setInterval(msec);
}

} // namespace WebSocketClientInternal

using namespace WebSocketClientInternal;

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
    // Seconds east of UTC with daylight saving as of now, 10800 for UTC+3; taken once here, it
    // does not follow a later change.
    d->timezone = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime());
    d->lastAuth.set_iduser(-1);

    d->socketThread = new QThread(this);
    d->socketThread->setObjectName(QStringLiteral("WebSocketClient socket"));
    // Queued connections store copies of their arguments, which Qt can do only for types
    // registered at run time.
    qRegisterMetaType<QAbstractSocket::SocketState>();
    qRegisterMetaType<QAbstractSocket::SocketError>();
    qRegisterMetaType<QWebSocketProtocol::CloseCode>();
    qRegisterMetaType<QList<QSslError>>();

    // No parent is given, because Qt refuses to move an object with a parent to another thread.
    d->socket = new QWebSocket(QString(), QWebSocketProtocol::Version13);
    d->socket->moveToThread(d->socketThread);
    // The socket is destroyed in its own thread once that thread's loop has ended.
    connect(d->socketThread, &QThread::finished, d->socket, &QObject::deleteLater);
    d->socketThread->start(QThread::InheritPriority);

    QWebSocket *socket = d->socket;
    // Automatic connections compare threads at each emit, so a signal emitted on this object's
    // thread returns before the socket has acted on it.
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
        // An oversized or malformed message gives null and ends here, so it never reaches
        // onSocketPacket() and does not restart the keep-alive.
        std::shared_ptr<const PBPacket> packet = parsePacket(ba, d->maxPacketSize);
        if (packet)
            QMetaObject::invokeMethod(this, [this, packet] { onSocketPacket(packet); }, Qt::QueuedConnection);
    });
    // Counted by frame, so a large reply sent in several frames shows progress before it is
    // complete.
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
    // It gets no interval here; onSocketDisconnected() sets one from reconnectPause before it
    // starts the timer.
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
    // The parsing lambda has the socket itself as its context, so the line above, which cuts only
    // connections to this object, leaves it in place.
    disconnect(d->socket, &QWebSocket::binaryMessageReceived, nullptr, nullptr);
    // This cuts the other direction: the signals of this object that drive the socket.
    disconnect(d->socket);
    // Callbacks run by the failing below must not send on a socket being torn down.
    d->socketConnected = false;
    failPendingRequests(QStringLiteral("Terminating"));
    d->socketThread->exit(0);
    // Waiting lets a parse already running finish before d is deleted, since it reads
    // maxPacketSize; a QThread must not be deleted while running either.
    d->socketThread->wait();
    delete d->socketThread;
    delete d;
}

void WebSocketClient::open()
{
    qDebug().noquote() << kTag << "WebSocket client open, url:" << d->url.toString();
    // Reset so that an error seen in the previous attempt is handled again in this one.
    d->lastSocketError = -1;
    d->lastError.clear();
    // onSocketError() compares this copy with d->proxy, which setProxySettings() may replace while
    // the attempt is still running.
    d->attemptProxy = d->proxy;
    d->connectTimer.start();
    emit aboutOpen(d->url);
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

// Neither closes nor reopens the connection; a caller that wants the new proxy in use at once has
// to bring about a new attempt.
void WebSocketClient::setProxySettings(bool enabled, const QString &host, ushort port,
                                       const QString &user, const QString &password)
{
    const QNetworkProxy proxy = enabled
        ? QNetworkProxy(QNetworkProxy::HttpProxy, host, port, user, password)
        : QNetworkProxy(QNetworkProxy::DefaultProxy);
    QNetworkProxy::setApplicationProxy(proxy);
    d->proxy = proxy;
    // Posted to the socket's thread like the open that follows, so it lands
    // first. Given to the socket itself because Qt takes a loopback address
    // past the application proxy: the operator's proxy would silently not
    // be used for a server on this machine.
    QWebSocket *socket = d->socket;
    QMetaObject::invokeMethod(
        socket, [socket, proxy] { socket->setProxy(proxy); }, Qt::QueuedConnection);
    qInfo().noquote() << kTag << "Using proxy type" << int(proxy.type());
    setProxyFailure(ProxyFailure());
}

ProxyFailure WebSocketClient::proxyFailure() const
{
    return d->proxyFailure;
}

void WebSocketClient::setProxyFailure(const ProxyFailure &failure)
{
    // Two attempts in a row refused by the same proxy host and port therefore emit the signal
    // once.
    if (failure == d->proxyFailure)
        return;
    d->proxyFailure = failure;
    emit proxyFailureChanged();
}

// The wanted state, not the link's: it stays true between a disconnect and the next attempt.
bool WebSocketClient::isActive() const
{
    return d->active;
}

void WebSocketClient::setIsActive(bool isActive)
{
    if (d->active == isActive)
        return;
    qDebug().noquote() << kTag << "WebSocket client is active:" << isActive;
    // Set before the close is requested, because onSocketDisconnected() reads it to decide whether
    // to reconnect.
    d->active = isActive;
    if (isActive) {
        open();
    } else {
        d->reconnectTimer.stop();
        emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
    }
    // Emitted once the open or close has been requested, not once it has happened.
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

// Milliseconds, with 0 for no automatic reconnect. A pause already running keeps its old length.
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

// Applies from the next message parsed; one of exactly this size still passes.
void WebSocketClient::setMaxPacketSize(int bytes)
{
    d->maxPacketSize = bytes;
}

void WebSocketClient::setAuthorized(bool authorized)
{
    d->authorized = authorized;
}

void WebSocketClient::onConnectTimeout()
{
    qWarning().noquote() << kTag << "Connect timeout";
    emit socketAbort();
    // Makes sendPacket() refuse requests, and makes the next onSocketConnected() emit
    // netSuccess().
    d->networkError = true;
    emit netError();
}

void WebSocketClient::onSocketConnected()
{
    d->connectTimer.stop();
    d->socketConnected = true;
    d->authorized = false;
    setProxyFailure(ProxyFailure());
    // Cleared before connected() is emitted, since sendPacket() refuses everything while it is
    // set, even the login.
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
    // Only an attempt through our proxy can fail at it, and an attempt opened
    // before the proxy was changed or turned off says nothing about the one
    // in use. The proxy's address is logged, never its credentials.
    if (ProxyFailure::isProxyError(error) && d->proxy.type() == QNetworkProxy::HttpProxy
        && d->attemptProxy == d->proxy) {
        const ProxyFailure failure{error, d->proxy.hostName(), d->proxy.port()};
        qWarning().noquote() << kTag << "Proxy failed:" << failure.address();
        setProxyFailure(failure);
    }
    // Entered once per outage: if five attempts in a row are refused, only the first emits
    // netError(), as the flag lasts until a connect succeeds.
    if (!d->networkError) {
        // Set before the callbacks run, so a request they send again is refused at once instead of
        // being registered on a broken socket.
        d->networkError = true;
        failPendingRequests(QStringLiteral("Web socket error: %1").arg(int(error)));
        emit netError();
    }
    // No retry is scheduled here; that is left to onSocketDisconnected().
    emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketClient::onSocketDisconnected()
{
    qDebug().noquote() << kTag << "Socket is disconnected, active:" << d->active
                       << "Timeout:" << d->reconnectPause;
    // Cleared before the pending requests fail, so that callbacks which send again get an
    // immediate error packet.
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
        // Each disconnect moves on to the next list entry, so a server that is down is not tried
        // again until the others have had their turn.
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
    // Checked again because the state may have changed during the pause. Without a stored login
    // there is no automatic reconnect.
    if (d->socketConnected || d->login.isEmpty() || !d->active)
        return;
    qDebug().noquote() << kTag << "Trying to reconnect to server...";
    open();
}

void WebSocketClient::onKeepAliveTimeout()
{
    // sendPacket() lets a ping through even before the login. Whatever packet arrives next stops
    // pongTimer, not just a pong; with the default limits a silent server is given up after 55 +
    // 15 = 70 seconds.
    requestWithoutPayload(PTPing);
    d->pongTimer.start();
}

void WebSocketClient::onPongTimeout()
{
    qWarning().noquote() << kTag << "Error: Server connection timeouted";
    emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
}
