#pragma once

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

#include <memory>

#include "auth.pb.h"
#include "packet.pb.h"
#include "websocketclient/mywebsocketclient.h"

// A bare WebSocket client for the demo server tests: sends packets, keeps
// every packet received.
class DemoClient : public QObject
{
public:
    DemoClient()
    {
        connect(&socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
            frames.append(bytes);
            PBPacket packet;
            packet.ParseFromArray(bytes.constData(), bytes.size());
            received.append(packet);
        });
    }

    bool open(const QUrl &url)
    {
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(url);
        return connected.wait(5000);
    }

    int send(int type, const std::string &data = std::string(), bool withData = true)
    {
        PBPacket packet;
        packet.set_uid(++lastUid);
        packet.set_type(PacketTypes(type));
        if (withData)
            packet.set_data(data);
        socket.sendBinaryMessage(QByteArray::fromStdString(packet.SerializeAsString()));
        return lastUid;
    }

    int login(const QString &login, const QString &password, const QString &database = QStringLiteral("S0"))
    {
        PBGetAuth auth;
        auth.set_api(1);
        auth.set_hash(QCryptographicHash::hash((login + password).toLocal8Bit(), QCryptographicHash::Md5).toHex().toStdString());
        auth.set_database(database.toStdString());
        return send(PTGetAuth, auth.SerializeAsString());
    }

    // The first packet received under uid, waiting for it up to timeoutMs.
    bool waitFor(int uid, PBPacket *out = nullptr, int timeoutMs = 3000, int skip = 0)
    {
        const auto found = [&] {
            int seen = 0;
            for (const PBPacket &p : qAsConst(received)) {
                if (p.uid() == uid && seen++ == skip) {
                    if (out)
                        *out = p;
                    return true;
                }
            }
            return false;
        };
        return QTest::qWaitFor(found, timeoutMs);
    }

    int countFor(int uid) const
    {
        int n = 0;
        for (const PBPacket &p : received)
            n += p.uid() == uid ? 1 : 0;
        return n;
    }

    bool loginAndWait(const QString &name, const QString &password)
    {
        PBPacket reply;
        PBAuth auth;
        return waitFor(login(name, password), &reply) && auth.ParseFromString(reply.data()) && auth.iduser() > 0;
    }

    // The program's own client logged in to the demo server as its
    // demonstration user ("tovik" on database s0), the way the end-to-end
    // tests start; false when the login does not succeed within five seconds.
    static bool login(std::unique_ptr<MyWebSocketClient> &client, const QUrl &url);
    // Appends every packet the client sends from now on, pings aside, to sent.
    static void recordSent(WebSocketClient *client, QObject *context, QList<PBPacket> *sent);

    QWebSocket socket;
    QList<PBPacket> received;
    QList<QByteArray> frames;
    int lastUid = 0;
};
