/*
 * Logs the program's own client in to the demo server and records the packets it sends.
 */
#include "democlient.h"

bool DemoClient::login(std::unique_ptr<MyWebSocketClient> &client, const QUrl &url)
{
    client = std::make_unique<MyWebSocketClient>(url.toString(), QStringLiteral("tovik"), QStringLiteral("tovik"),
                                                 QStringLiteral("s0"));
    // Watches before the client is activated, so that an early signal still counts.
    QSignalSpy auth(client.get(), &WebSocketClient::authChanged);
    client->setIsActive(true);
    return auth.wait(5000) && client->isAuth();
}

void DemoClient::recordSent(WebSocketClient *client, QObject *context, QList<PBPacket> *sent)
{
    // The connection ends with context or client, so sent must outlive one of them.
    QObject::connect(client, &WebSocketClient::socketSendBinaryMessage, context, [sent](const QByteArray &bytes) {
        PBPacket packet;
        if (packet.ParseFromArray(bytes.constData(), bytes.size()) && packet.type() != PTPing)
            sent->append(packet);
    });
}
