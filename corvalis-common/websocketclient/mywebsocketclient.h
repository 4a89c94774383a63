#pragma once

#include <QMetaType>

#include "websocketclient/websocketclient.h"

// The application's connection: the base client plus the packets that the
// server starts on its own and that answer no request.
class MyWebSocketClient : public WebSocketClient
{
    Q_OBJECT

public:
    explicit MyWebSocketClient(const QString &url = QString(), const QString &login = QString(),
                               const QString &password = QString(),
                               const QString &database = QString(),
                               const QString &clientKey = QString());
    ~MyWebSocketClient() override;

signals:
    // Carries the serialized notice until its message class is available.
    void newAppUpdatesAvaible(const QByteArray &updates);

private:
    void onReceivedPacket(const PBPacket &packet) override;
    void handleAppUpdate(const PBPacket &packet);
};
