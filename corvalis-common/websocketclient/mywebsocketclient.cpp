#include "websocketclient/mywebsocketclient.h"

#include <QDebug>

MyWebSocketClient::MyWebSocketClient(const QString &url, const QString &login,
                                     const QString &password, const QString &database,
                                     const QString &clientKey)
    : WebSocketClient(QUrl(url), login, password, database, clientKey)
{
}

MyWebSocketClient::~MyWebSocketClient()
{
    qDebug().noquote() << "[WebSocketClient]" << Q_FUNC_INFO;
}

void MyWebSocketClient::onReceivedPacket(const PBPacket &packet)
{
    if (packet.has_type() && packet.type() == PTRunAppUpdate)
        handleAppUpdate(packet);
}

void MyWebSocketClient::handleAppUpdate(const PBPacket &packet)
{
    emit newAppUpdatesAvaible(QByteArray::fromStdString(packet.data()));
}
