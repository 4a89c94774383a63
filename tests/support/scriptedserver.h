#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrl>
#include <QWebSocketProtocol>

#include <functional>

#include "packet.pb.h"

class QWebSocket;
class QWebSocketServer;

// A WebSocket server on 127.0.0.1 that tests drive by hand: it records every
// packet the client sends and replies, pushes or drops the connection on cue.
// It serves one client at a time (the newest connection).
class ScriptedServer : public QObject
{
    Q_OBJECT

public:
    // Pass a configuration with certificate and key for wss://.
    explicit ScriptedServer(const QSslConfiguration &tls = QSslConfiguration(),
                            QObject *parent = nullptr);
    ~ScriptedServer() override;

    bool isListening() const;
    // ws://127.0.0.1:<port>/ws, or wss://127.0.0.1:<port>/wss for a TLS server.
    QUrl url() const;

    QList<PBPacket> received() const { return m_received; }
    QList<int> receivedTypes() const;
    int connectionCount() const { return m_connections; }
    bool hasClient() const { return m_client != nullptr; }
    QWebSocketProtocol::CloseCode lastCloseCode() const { return m_lastCloseCode; }

    // Called for every packet the client sends, after it is recorded.
    std::function<void(const PBPacket &)> onPacket;

    void send(const PBPacket &packet);
    // A packet with the request's uid and the given type and payload.
    void reply(int uid, int type, const QByteArray &data = QByteArray());
    void sendRaw(const QByteArray &bytes);
    void sendText(const QString &text);
    void closeClient();

    // A self-signed certificate for 127.0.0.1 made with the openssl command;
    // false (with the command's output in *error) when it cannot be made.
    static bool makeCertificate(QSslCertificate *certificate, QSslKey *key, QString *error);

signals:
    void packetReceived(int uid, int type);
    void clientConnected();
    void clientDisconnected();

private:
    void onNewConnection();

    QWebSocketServer *m_server = nullptr;
    QWebSocket *m_client = nullptr;
    QList<PBPacket> m_received;
    int m_connections = 0;
    QWebSocketProtocol::CloseCode m_lastCloseCode = QWebSocketProtocol::CloseCodeNormal;
};
