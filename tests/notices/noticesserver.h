#pragma once

#include <QList>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "democlient.h"
#include "demoserver.h"
#include "demosession.h"
#include "noticehandlers.h"
#include "packet.pb.h"
#include "websocketclient/mywebsocketclient.h"

// The client of the notices tests: the program's connection, which a test
// can also make refuse requests as while a login is pending.
class NoticesClient : public MyWebSocketClient
{
public:
    using MyWebSocketClient::MyWebSocketClient;
    void setRefusing(bool refusing) { setAuthorized(!refusing); }
};

// The demo server with an empty notice store and the client logged in to it
// as its demonstration user; every packet the client sends is recorded.
class NoticesServer
{
public:
    bool start()
    {
        server = std::make_unique<DemoServer>();
        QString error;
        if (!server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error) || !server->listen())
            return false;
        store()->clear();
        store()->setAlarmChance(0);
        client = std::make_unique<NoticesClient>(server->url().toString(), QStringLiteral("tovik"),
                                                 QStringLiteral("tovik"), QStringLiteral("s0"));
        QObject::connect(client.get(), &WebSocketClient::socketSendBinaryMessage, client.get(),
                         [this](const QByteArray &bytes) {
                             PBPacket packet;
                             if (packet.ParseFromArray(bytes.constData(), bytes.size()) && packet.type() != PTPing)
                                 sent.append(packet);
                         });
        QSignalSpy auth(client.get(), &WebSocketClient::authChanged);
        client->setIsActive(true);
        return auth.wait(5000) && client->isAuth();
    }

    DemoNotices *store() const { return DemoNotices::of(*server); }

    QList<PBPacket> sentOf(int type) const
    {
        QList<PBPacket> found;
        for (const PBPacket &packet : sent) {
            if (packet.type() == type)
                found.append(packet);
        }
        return found;
    }

    // Sends data under uid on every session, as a push would.
    void pushRaw(int uid, const std::string &data)
    {
        PBPacket packet;
        packet.set_uid(uid);
        packet.set_type(PTNoticeList);
        packet.set_data(data);
        for (DemoSession *session : server->sessions())
            session->sendPacket(packet);
    }

    std::unique_ptr<DemoServer> server;
    std::unique_ptr<NoticesClient> client;
    QList<PBPacket> sent;
};
