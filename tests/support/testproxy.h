#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

// An HTTP proxy stand-in on 127.0.0.1 that behaves as a test tells it: it
// answers garbage, closes at once, asks for credentials it never accepts, or
// tunnels a CONNECT to a server on this machine as a real proxy does. The
// behaviour may change between two connections.
class TestProxy : public QObject
{
    Q_OBJECT

public:
    // Hold keeps each request unanswered until releaseHeld() answers it.
    enum class Mode { Garbage, CloseAtOnce, RefuseCredentials, Tunnel, Hold };

    explicit TestProxy(Mode mode, QObject *parent = nullptr);

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    void setMode(Mode mode) { m_mode = mode; }
    // Answers the requests held so far as mode does (not Tunnel).
    void releaseHeld(Mode mode);
    // Connections taken so far, and of them those tunnelled to the server.
    int connections() const { return m_connections; }
    int tunnels() const { return m_tunnels; }
    // The header of each request received, as sent.
    QList<QByteArray> requests() const { return m_requests; }

signals:
    void connectionTaken();

private:
    void onNewConnection();
    void answer(QTcpSocket *client, Mode mode);
    void tunnel(QTcpSocket *client, const QByteArray &header, const QByteArray &rest);

    QTcpServer m_server;
    Mode m_mode;
    int m_connections = 0;
    int m_tunnels = 0;
    QList<QByteArray> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};

// A port on 127.0.0.1 that refuses every connection: bound, never listening,
// and held for the fixture's life so that nothing else takes it meanwhile.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    // 0 when no port could be bound.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
