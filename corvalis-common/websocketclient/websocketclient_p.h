#pragma once

#include <QHash>
#include <QNetworkProxy>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

#include "auth.pb.h"
#include "websocketclient/websocketclient.h"

class QThread;
class QWebSocket;

// What the parts of WebSocketClient (connection, address, dispatch, login)
// share beside the private data.
namespace WebSocketClientInternal {

inline constexpr char kTag[] = "[WebSocketClient]";

// Whole-second timers suit the production intervals; the shortened intervals
// of tests need a finer kind or they would round to zero or one second.
void setTimerInterval(QTimer &timer, int msec);
// The packet a callback gets when its request cannot be sent or is failed.
PBPacket errorPacket(const QString &reason);
// A message of the socket as a packet; nullptr, with a log line, for one over
// the size limit or one that does not parse.
std::shared_ptr<const PBPacket> parsePacket(const QByteArray &ba, int maxPacketSize);

} // namespace WebSocketClientInternal

// State of WebSocketClient; touched by the GUI thread only. The socket is the
// one exception: it lives in the socket thread and is reached through queued
// signals.
class WebSocketClientPrivate
{
public:
    struct Registration
    {
        QObject *receiver = nullptr;
        WebSocketClient::ReplyCallback callback;
        bool subscription = false;
    };

    struct ContextLink
    {
        QMetaObject::Connection destroyedConnection;
        int registrations = 0;
    };

    int lastSocketError = -1;
    bool networkError = false;
    bool authorized = false;
    bool loginRunning = false;
    bool active = false;
    uint reconnectPause = 10000;
    bool failing = false;
    // Mirrors the socket's connected/disconnected notifications so that the GUI
    // thread never asks the socket object across threads.
    bool socketConnected = false;
    QTimer connectTimer;
    QWebSocket *socket = nullptr;
    QUrl url;
    QString login;
    QString password;
    QString database;
    QString clientVersion = QStringLiteral("N/A");
    QString clientType;
    QString clientName = QStringLiteral("N/A");
    QString clientKey;
    QByteArray clientData;
    int timezone = 0;
    QString lastError;
    QHash<int, Registration> registrations;
    QHash<QObject *, ContextLink> contexts;
    PBAuth lastAuth;
    QTimer keepAliveTimer;
    QTimer pongTimer;
    QTimer reconnectTimer;
    // Bounds the wait for the login reply: the keep-alive starts only with a
    // first message, so a server that stays silent would hold the login forever.
    QTimer loginTimer;
    int loginUid = 0;
    QThread *socketThread = nullptr;
    int nextUid = 1;
    int serverIndex = -1;
    bool automaticMode = false;
    QStringList serverConfig;
    QStringList serverList;
    bool useTls = true;
    QString defaultDomain;
    // The proxy given last (DefaultProxy: none of our own), the one the
    // running attempt was opened with, and how the last attempt failed at it.
    QNetworkProxy proxy{QNetworkProxy::DefaultProxy};
    QNetworkProxy attemptProxy{QNetworkProxy::DefaultProxy};
    ProxyFailure proxyFailure;
    // Read by the socket thread, which parses the packets.
    std::atomic<int> maxPacketSize{64 * 1024 * 1024};
};
