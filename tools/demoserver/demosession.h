#pragma once

#include <QHash>
#include <QObject>

#include "demoaccount.h"

class DemoServer;
class PBPacket;
class QWebSocket;

namespace google {
namespace protobuf {
class MessageLite;
}
}

// One client connection of the demo server: its login, its subscriptions and
// the sending of packets. Owned by the server; gone when the socket closes.
class DemoSession : public QObject
{
    Q_OBJECT
public:
    DemoSession(QWebSocket *socket, DemoServer *server);
    ~DemoSession() override;

    bool isAuthorized() const { return m_authorized; }
    const DemoUser &user() const { return m_user; }
    void setUser(const DemoUser &user);
    void setUnauthorized() { m_authorized = false; }

    // Replies under the request's uid.
    void reply(const PBPacket &request, int type, const google::protobuf::MessageLite *payload = nullptr);
    void replyError(const PBPacket &request, int errorCode, const QString &text);
    // A packet with uid 0, which answers no request of the client.
    void sendUnsolicited(int type, const QByteArray &data = QByteArray(), bool withData = false);
    void sendPacket(const PBPacket &packet);
    void sendRaw(const QByteArray &bytes);

    // The request's uid now also receives pushes of the topic (by convention
    // the request's packet type).
    void subscribe(int uid, int topic) { m_subscriptions.insert(uid, topic); }
    QList<int> subscriptionUids(int topic) const { return m_subscriptions.keys(topic); }
    int subscriptionCount() const { return m_subscriptions.size(); }
    void clearSubscriptions() { m_subscriptions.clear(); }
    // Ends every subscription of this session to topic.
    void unsubscribeTopic(int topic)
    {
        for (int uid : m_subscriptions.keys(topic))
            m_subscriptions.remove(uid);
    }

    void abort();

signals:
    void closed(DemoSession *session);

private:
    void onBinaryMessage(const QByteArray &bytes);

    QWebSocket *m_socket;
    DemoServer *m_server;
    bool m_authorized = false;
    DemoUser m_user;
    QHash<int, int> m_subscriptions; // uid -> topic
};

// Parses the request's payload or answers with an error; handlers return on false.
bool parseRequest(DemoSession &session, const PBPacket &request, google::protobuf::MessageLite *message);
