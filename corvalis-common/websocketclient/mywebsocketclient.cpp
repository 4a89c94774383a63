/*
 * Picks application update notices out of the packets handed to onReceivedPacket() and emits them
 * as a signal. Other types are ignored, and a notice that does not parse is logged and dropped.
 */
#include "websocketclient/mywebsocketclient.h"

#include <QDebug>

MyWebSocketClient::MyWebSocketClient(const QString &url, const QString &login,
                                     const QString &password, const QString &database,
                                     const QString &clientKey)
    : WebSocketClient(QUrl(url), login, password, database, clientKey)
{
    // A queued connection can carry the signal's argument only if its type is registered at run
    // time.
    qRegisterMetaType<PBAppUpdates>();
}

MyWebSocketClient::~MyWebSocketClient()
{
    qDebug().noquote() << "[WebSocketClient]" << Q_FUNC_INFO;
}

void MyWebSocketClient::onReceivedPacket(const PBPacket &packet)
{
    if (!packet.has_type() || packet.type() != PTRunAppUpdate)
        return;
    PBAppUpdates updates;
    if (!updates.ParseFromString(packet.data())) {
        qDebug().noquote() << "[WebSocketClient] Application update notice does not parse, ignored";
        return;
    }
    emit newAppUpdatesAvaible(updates);
}
