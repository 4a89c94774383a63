#pragma once

#include <QList>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

#include "packet.pb.h"
#include "websocketclient/mywebsocketclient.h"

// The client logged in to the demo server as its demonstration user
// ("tovik" on database s0), the way the end-to-end tests start.
namespace DemoClient {

// Creates the client, connects and waits for the login; false when the login
// does not succeed within five seconds.
inline bool login(std::unique_ptr<MyWebSocketClient> &client, const QUrl &url)
{
    client = std::make_unique<MyWebSocketClient>(url.toString(), QStringLiteral("tovik"),
                                                 QStringLiteral("tovik"), QStringLiteral("s0"));
    QSignalSpy auth(client.get(), &WebSocketClient::authChanged);
    client->setIsActive(true);
    return auth.wait(5000) && client->isAuth();
}

// Appends every packet the client sends from now on, pings aside, to sent.
inline void recordSent(WebSocketClient *client, QObject *context, QList<PBPacket> *sent)
{
    QObject::connect(client, &WebSocketClient::socketSendBinaryMessage, context, [sent](const QByteArray &bytes) {
        PBPacket packet;
        if (packet.ParseFromArray(bytes.constData(), bytes.size()) && packet.type() != PTPing)
            sent->append(packet);
    });
}

}
