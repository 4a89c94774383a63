/*
 * Ties one WebSocket to the server: binary messages go to DemoServer::dispatch(), and replies,
 * errors and unsolicited packets come back through sendPacket() and sendRaw(). When the socket
 * disconnects, the session emits closed and leaves its removal to the server.
 */
#include "demosession.h"

#include <QWebSocket>

#include "demoserver.h"
#include "packet.pb.h"

DemoSession::DemoSession(QWebSocket *socket, DemoServer *server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server)
{
    // The socket is deleted together with the session.
    m_socket->setParent(this);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &DemoSession::onBinaryMessage);
    connect(m_socket, &QWebSocket::textMessageReceived, this,
            [](const QString &) { qDebug("[DemoServer] Text message ignored"); });
    connect(m_socket, &QWebSocket::disconnected, this, [this] { emit closed(this); });
}

DemoSession::~DemoSession() = default;

void DemoSession::setUser(const DemoUser &user)
{
    // Keeps a copy, so later changes to the account's user do not show here.
    m_user = user;
    m_authorized = true;
}

void DemoSession::onBinaryMessage(const QByteArray &bytes)
{
    m_server->dispatch(*this, bytes);
}

void DemoSession::sendPacket(const PBPacket &packet)
{
    sendRaw(QByteArray::fromStdString(packet.SerializeAsString()));
}

void DemoSession::sendRaw(const QByteArray &bytes)
{
    // Everything sent passes this check; what it stops is dropped, not queued.
    if (m_server->isSilent() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->sendBinaryMessage(bytes);
}

void DemoSession::reply(const PBPacket &request, int type, const google::protobuf::MessageLite *payload)
{
    PBPacket packet;
    packet.set_uid(request.uid());
    packet.set_type(PacketTypes(type));
    if (payload)
        packet.set_data(payload->SerializeAsString());
    sendPacket(packet);
}

void DemoSession::replyError(const PBPacket &request, int errorCode, const QString &text)
{
    PBPacket packet;
    packet.set_uid(request.uid());
    // The type can be missing when dispatch() answers a frame it parsed only in part.
    packet.set_type(request.has_type() ? request.type() : PTEmpty);
    packet.set_errorcode(errorCode);
    packet.set_errorstring(text.toStdString());
    sendPacket(packet);
}

void DemoSession::sendUnsolicited(int type, const QByteArray &data, bool withData)
{
    PBPacket packet;
    packet.set_uid(0);
    packet.set_type(PacketTypes(type));
    // The flag tells absent data from empty data: a ping has none, an update offer always carries
    // the field.
    if (withData)
        packet.set_data(data.toStdString());
    sendPacket(packet);
}

void DemoSession::abort()
{
    m_socket->abort();
}

// On false the error has already been sent, so the caller must not reply again.
bool parseRequest(DemoSession &session, const PBPacket &request, google::protobuf::MessageLite *message)
{
    if (message->ParseFromString(request.data()))
        return true;
    qWarning("[DemoServer] Malformed payload of packet type %d", request.type());
    session.replyError(request, PEOther, QStringLiteral("Неверный формат запроса"));
    return false;
}
