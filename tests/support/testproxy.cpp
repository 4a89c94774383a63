/*
 * Accepts local connections, cuts the incoming bytes into request headers and treats each by the
 * mode its connection began with. In Tunnel mode the first header hands the socket over to
 * tunnel(), which joins it to a second socket and relays both ways; in the other modes answer()
 * writes, closes or puts the client on hold. Held clients wait in m_held until releaseHeld().
 * RefusingPort works apart from this, with plain system sockets, and gives an address where
 * connecting fails.
 */
#include "testproxy.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TestProxy::TestProxy(Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestProxy::onNewConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

void TestProxy::onNewConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_connections;
        // Clients are freed when they disconnect, which is why m_held keeps them as QPointer.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // The behaviour of the moment the connection came; each request is
        // read whole before it is answered, as a proxy reads it, and a client
        // that offers credentials after a 407 asks again on the same connection.
        const Mode mode = m_mode;
        // Both are shared with the handler, so they outlive this function: the buffer keeps a
        // header that arrives in pieces, and the connection handle lets the handler detach itself.
        auto buffer = std::make_shared<QByteArray>();
        auto reading = std::make_shared<QMetaObject::Connection>();
        *reading = connect(client, &QTcpSocket::readyRead, this, [this, client, mode, buffer, reading] {
            buffer->append(client->readAll());
            // A header ends with an empty line, 4 bytes that are kept with it: for "CONNECT a:1
            // HTTP/1.1" end is 20 and the header 24 bytes. The loop goes on because one read may
            // bring several requests.
            for (int end = buffer->indexOf("\r\n\r\n"); end >= 0; end = buffer->indexOf("\r\n\r\n")) {
                const QByteArray header = buffer->left(end + 4);
                buffer->remove(0, end + 4);
                m_requests.append(header);
                if (mode == Mode::Tunnel) {
                    // The rest of the connection belongs to the tunnel.
                    disconnect(*reading);
                    // The handler is detached first, or it would swallow the tunnel's bytes. What
                    // followed the header in the buffer goes along as the tunnel's first data.
                    tunnel(client, header, *buffer);
                    return;
                }
                answer(client, mode);
            }
        });
        emit connectionTaken();
    }
}

void TestProxy::answer(QTcpSocket *client, Mode mode)
{
    switch (mode) {
    case Mode::Garbage:
        client->write("SSH-2.0-NotAProxy\r\n\r\n");
        break;
    case Mode::CloseAtOnce:
        client->close();
        break;
    case Mode::RefuseCredentials:
        // The zero length marks the answer as complete, so the client can ask again on the open
        // connection.
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
        break;
    case Mode::Hold:
        m_held.append(client);
        break;
    // Tunnel requests go to tunnel() before this point and get no answer here.
    case Mode::Tunnel:
        break;
    }
}

void TestProxy::releaseHeld(Mode mode)
{
    // The list is emptied before the answers: releasing with Hold appends to m_held again, which
    // must not be the list being walked.
    const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
    for (const QPointer<QTcpSocket> &client : held) {
        if (client)
            answer(client, mode);
    }
}

void TestProxy::tunnel(QTcpSocket *client, const QByteArray &header, const QByteArray &rest)
{
    // "CONNECT host:port HTTP/1.1"; only a server on this machine is reached.
    const QList<QByteArray> words = header.left(header.indexOf("\r\n")).split(' ');
    const QByteArray target = words.size() == 3 && words.at(0) == "CONNECT" ? words.at(1) : QByteArray();
    const int colon = target.lastIndexOf(':');
    // Only a numeric address is understood, with no name lookup: "localhost" gives a null address
    // and so a 403.
    const QHostAddress host(QString::fromLatin1(target.left(colon)));
    const quint16 port = quint16(target.mid(colon + 1).toUInt());
    if (colon < 0 || !host.isLoopback() || port == 0) {
        client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    // A child of the client, so it is destroyed with it.
    auto *server = new QTcpSocket(client);
    connect(server, &QTcpSocket::connected, client, [this, client, server, rest] {
        ++m_tunnels;
        // Marks that the 200 has gone out; from then on an error must not write an HTTP answer
        // into the relayed stream.
        client->setProperty("tunnelled", true);
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // Order matters: the bytes that came with the header go first, then, below, those that
        // arrived while connecting. No handler was attached for the latter and readyRead does not
        // repeat for them, so they are read by hand.
        server->write(rest);
        connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
        connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        server->write(client->readAll());
    });
    // Either side's end closes the other; disconnectFromHost still sends what is waiting to be
    // written.
    connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
    // A server that cannot be reached is answered as a real proxy answers it.
    connect(server, &QAbstractSocket::errorOccurred, client, [client](QAbstractSocket::SocketError) {
        if (client->property("tunnelled").isNull())
            client->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
    });
    server->connectToHost(host, port);
}

RefusingPort::RefusingPort()
{
    // A bound TCP socket that never listens makes the system refuse connections to its port.
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 has the system choose; getsockname then tells which, in network byte order, so bytes
    // 0x1F 0x90 become 8080. If either call fails m_port stays 0.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    // The descriptor is held until here even when binding failed; -1 means there was none.
    if (m_fd >= 0)
        ::close(m_fd);
}
