#pragma once

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

#include "auth.pb.h"
#include "scriptedserver.h"
#include "websocketclient/mywebsocketclient.h"

// What the tests of the connection's parts share: a client that stands in
// for the login, a recorder of callbacks, and clients made for a server.
namespace {

// Stands in for the login exchange: a stored login authorizes the connection
// as soon as it is up, unless a test wants to see the state before the login.
class TestClient : public MyWebSocketClient
{
public:
    using MyWebSocketClient::MyWebSocketClient;
    using WebSocketClient::setAuthorized;
    bool authorizeOnConnect = true;

private:
    void startStoredLogin() override
    {
        if (authorizeOnConnect)
            setAuthorized(true);
    }
};

// Records the packets its callbacks receive; also serves as their receiver so
// that its registrations end with it.
struct Calls : QObject
{
    QList<PBPacket> packets;
    WebSocketClient::ReplyCallback callback()
    {
        return [this](const PBPacket &packet) { packets << packet; };
    }
};

inline PBGetAuth someMessage()
{
    PBGetAuth message;
    message.set_api(1);
    return message;
}

inline QString errorText(const PBPacket &packet)
{
    return QString::fromStdString(packet.errorstring());
}

// The pause before a reconnect, short for the tests.
constexpr int ReconnectPause = 100;

inline std::unique_ptr<TestClient> makeClient(const QUrl &url, bool authorize = true)
{
    auto client = std::make_unique<TestClient>(url.toString(), QStringLiteral("user"),
                                               QStringLiteral("secret"), QStringLiteral("S0"));
    client->authorizeOnConnect = authorize;
    client->setReconnectTimeout(ReconnectPause);
    return client;
}

// A client connected to the server; the test checks isConnected().
inline std::unique_ptr<TestClient> connectedClient(const ScriptedServer &server, bool authorize = true)
{
    auto client = makeClient(server.url(), authorize);
    QSignalSpy connectedSpy(client.get(), &WebSocketClient::connected);
    client->setIsActive(true);
    connectedSpy.wait(5000);
    return client;
}

} // namespace
