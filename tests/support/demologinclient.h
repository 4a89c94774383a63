#pragma once

#include <QCryptographicHash>

#include "auth.pb.h"
#include "packet.pb.h"
#include "websocketclient/websocketclient.h"

// A client that logs in to the demo server with its stored login as soon as
// the socket is up and counts as authorized once the reply carries no error.
class DemoLoginClient : public WebSocketClient
{
public:
    using WebSocketClient::WebSocketClient;

private:
    void startStoredLogin() override
    {
        PBGetAuth auth;
        auth.set_api(1);
        auth.set_hash(QCryptographicHash::hash((login() + password()).toLocal8Bit(), QCryptographicHash::Md5)
                          .toHex()
                          .toStdString());
        auth.set_database(database().toStdString());
        request(PTGetAuth, auth, this, [this](const PBPacket &reply) {
            setAuthorized(!reply.has_errorcode() && !reply.has_errorstring());
        });
    }
};
