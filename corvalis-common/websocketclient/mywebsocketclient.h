#pragma once

#include <QMetaType>

#include "configs.pb.h"
#include "websocketclient/websocketclient.h"

Q_DECLARE_METATYPE(PBAppUpdates)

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
    void newAppUpdatesAvaible(const PBAppUpdates &updates);

private:
    void onReceivedPacket(const PBPacket &packet) override;
};
