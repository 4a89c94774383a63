#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <QWebSocketProtocol>

#include <functional>
#include <memory>

#include "auth.pb.h"
#include "packet.pb.h"
#include "websocketclient/proxyfailure.h"

namespace google {
namespace protobuf {
class Message;
}
}

// Carried by the queued close signal into the socket thread.
Q_DECLARE_METATYPE(QWebSocketProtocol::CloseCode)

class WebSocketClientPrivate;

// The program's one connection to the monitoring server. The QWebSocket lives
// in a thread of its own; every socket operation is carried there by a queued
// signal and every socket notification comes back queued to the GUI thread,
// which runs all public operations, timers and reply callbacks.
class WebSocketClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY isActiveChanged)

public:
    using ReplyCallback = std::function<void(const PBPacket &)>;

    explicit WebSocketClient(const QUrl &url = QUrl(), const QString &login = QString(),
                             const QString &password = QString(),
                             const QString &database = QString(),
                             const QString &clientKey = QString());
    ~WebSocketClient() override;

    void setServerList(const QStringList &serverList);
    QStringList serverList() const;
    void setServerConfig(const QString &config);
    QString rootUrl() const;
    // Domain that rootUrl() answers when the server in use matches no pattern.
    void setDefaultDomain(const QString &domain);
    void open();

    void setClientName(const QString &name);
    void setClientVersion(const QString &version);
    void setTimezone(int secondsEastOfUtc);
    void setData(const QByteArray &data);

    // Certificates trusted for wss:// beside the system's; TLS errors still fail the attempt.
    void setSslConfiguration(const QSslConfiguration &configuration);

    QString login() const;
    QString password() const;
    QString database() const;
    QString clientKey() const;
    PBAuth lastAuth() const;

    // "wss://host/wss", "ws://host/ws" for "host|unsecure", a full ws:// or
    // wss:// address unchanged; an empty URL when the text names no host.
    static QUrl makeServerUrl(const QString &text, bool secure);

    // The packet a reply callback is running for, shared, so that the
    // callback may keep its data without copying it (an aliasing pointer to
    // data()); nullptr when packet is not the one being delivered.
    static std::shared_ptr<const PBPacket> deliveredPacket(const PBPacket &packet);

    // Request interface. A refused packet calls the callback at once with an
    // error packet (errorCode 1, reason in errorString). A callback is kept
    // only when a receiver is given; it is dropped when the receiver dies.
    void request(int type, const google::protobuf::Message &message,
                 QObject *receiver = nullptr, ReplyCallback callback = ReplyCallback());
    int subscribe(int type, const google::protobuf::Message &message, QObject *receiver,
                  ReplyCallback callback);
    void unsubscribe(QObject *receiver, const int &uid);
    void requestWithoutPayload(int type, QObject *receiver = nullptr,
                               ReplyCallback callback = ReplyCallback());
    int sendPacket(PBPacket &packet, QObject *receiver, ReplyCallback callback, bool once);
    void failPendingRequests(const QString &reason);

    // Test-only: shorten the 55 s keep-alive, 15 s pong and 5 s connect limits
    // and the largest accepted incoming packet.
    void setKeepAliveInterval(int msec);
    void setPongTimeout(int msec);
    void setConnectTimeout(int msec);
    void setMaxPacketSize(int bytes);
    // Test-only: shorten the 30 s wait for the login reply.
    void setLoginTimeout(int msec);

    Q_INVOKABLE void setUrl(const QUrl &url);
    Q_INVOKABLE QUrl url() const;
    Q_INVOKABLE void prepareAuth(const QString &login, const QString &password,
                                 const QString &database, const QString &key);
    Q_INVOKABLE void prepareAuth(const QString &login, const QString &password,
                                 const QString &database);
    Q_INVOKABLE void prepareAuth(const QString &login, const QString &password);
    // The proxy carries every later connection of the process; the server
    // connection goes through it even to a server on this machine (which Qt
    // would otherwise reach past the application proxy). It also ends a
    // proxy failure: the new proxy has not failed yet.
    Q_INVOKABLE void setProxySettings(bool enabled, const QString &host, ushort port,
                                      const QString &user, const QString &password);
    // How the last connection attempt failed at the proxy; null while no
    // attempt has, once connected and once the proxy is changed or off.
    ProxyFailure proxyFailure() const;
    Q_INVOKABLE bool isActive() const;
    Q_INVOKABLE void setIsActive(bool isActive);
    Q_INVOKABLE bool isConnected() const;
    Q_INVOKABLE bool isAuth() const;
    Q_INVOKABLE uint reconnectTimeout() const;
    Q_INVOKABLE void setReconnectTimeout(uint reconnectTimeout);
    Q_INVOKABLE QString lastError() const;
    // A named call for plug-ins, which reach the connection only through its
    // meta-object: the user argument first, then the arguments (int, double,
    // text; anything else goes as an empty argument). The reply's rows, each
    // a list of cell values, go to receiver's invokable
    // member(int errorCode, QVariantList rows), or to
    // member(int errorCode, QVariantList rows, QString errorText) when the
    // receiver has that one (the text is the operator's: the server's own,
    // or Russian words for a connection failure); nothing goes once the
    // receiver is gone.
    Q_INVOKABLE void callNamed(const QString &name, const QVariantList &arguments, QObject *receiver,
                               const QByteArray &member);

public slots:
    // Starts a login: while connected at once (the login may carry "@database"),
    // otherwise the values are stored and the login runs when the socket
    // connects. The key argument is not sent: the stored installation key is.
    void getAuth(const QString &login, const QString &password, const QString &database,
                 const QString &key);
    void getAuth(const QString &login, const QString &password, const QString &database);
    // Logs in to the database "s0".
    void getAuth(const QString &login, const QString &password);

signals:
    void bytesDownloaded(qlonglong size);
    void onSocketBytesUploaded(qlonglong size);
    void netError();
    void netSuccess();
    void newAuthRequested();
    void authChanged();
    void connected();
    void disconnected();
    void aboutOpen(const QUrl &url);
    void aboutClose(QWebSocketProtocol::CloseCode closeCode = QWebSocketProtocol::CloseCodeNormal,
                    const QString &reason = QString());
    void socketSendBinaryMessage(const QByteArray &ba);
    // A received packet carried an error code or text; the reply to a login
    // is not one of them (its error is the login's result).
    void packetError(int code, const QString &text);
    void isActiveChanged(bool isActive);
    void socketAbort();
    // proxyFailure() became another failure or none; an attempt that fails
    // at the proxy as the one before it did is not told again.
    void proxyFailureChanged();

protected:
    // The login's verdict on the current connection; requests other than the
    // login and pings flow only while it is true.
    void setAuthorized(bool authorized);
    // Called when the socket connects while a login is stored.
    virtual void startStoredLogin();

private slots:
    virtual void onReceivedPacket(const PBPacket &packet);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    // A packet parsed by the socket thread, dispatched on this object's thread.
    void onSocketPacket(const std::shared_ptr<const PBPacket> &packet);
    // A socket message parsed and dispatched here at once (what the socket
    // thread and onSocketPacket() do in two steps).
    void onSocketBinaryData(const QByteArray &ba);
    void onCallbackParentDestroyed(QObject *receiver);

private:
    QUrl nextServerUrl();
    void onConnectTimeout();
    void onKeepAliveTimeout();
    void onPongTimeout();
    void onReconnectTimeout();
    void onLoginReply(const PBPacket &reply);
    void onLoginTimeout();
    void dropRegistration(int uid);
    void setProxyFailure(const ProxyFailure &failure);

    WebSocketClientPrivate *d;
};
