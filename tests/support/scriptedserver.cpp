/*
 * Runs a local WebSocket endpoint whose answers are given by the test. An incoming binary message
 * is parsed into a PBPacket, stored, announced by packetReceived and then passed to onPacket,
 * which may answer through reply or send. Outgoing traffic goes to m_client, the one current
 * connection, and is dropped when there is none. makeCertificate stands apart and supplies what a
 * TLS configuration for the constructor needs.
 */
#include "scriptedserver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

ScriptedServer::ScriptedServer(const QSslConfiguration &tls, QObject *parent)
    : QObject(parent)
{
    // The local certificate alone decides the mode, so the default configuration gives a plain ws
    // server.
    const bool secure = !tls.localCertificate().isNull();
    m_server = new QWebSocketServer(QStringLiteral("scripted"),
                                    secure ? QWebSocketServer::SecureMode
                                           : QWebSocketServer::NonSecureMode,
                                    this);
    if (secure)
        m_server->setSslConfiguration(tls);
    connect(m_server, &QWebSocketServer::newConnection, this, &ScriptedServer::onNewConnection);
    // Port 0 lets the system pick a free port, which url() reads back. A failed listen shows only
    // in isListening().
    m_server->listen(QHostAddress::LocalHost, 0);
}

ScriptedServer::~ScriptedServer()
{
    // Done while the members still exist, because the disconnected handler writes to them.
    if (m_client)
        m_client->abort();
}

bool ScriptedServer::isListening() const
{
    return m_server->isListening();
}

QUrl ScriptedServer::url() const
{
    const bool secure = m_server->secureMode() == QWebSocketServer::SecureMode;
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/%3")
                    .arg(secure ? "wss" : "ws")
                    .arg(m_server->serverPort())
                    .arg(secure ? "wss" : "ws"));
}

QList<int> ScriptedServer::receivedTypes() const
{
    QList<int> types;
    for (const PBPacket &packet : m_received)
        types << int(packet.type());
    return types;
}

void ScriptedServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied; each newcomer
    // drops the one before it.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        if (m_client)
            m_client->abort();
        m_client = socket;
        ++m_connections;
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &ba) {
            PBPacket packet;
            packet.ParseFromArray(ba.constData(), ba.size());
            // Stored before the signal and the callback, so both already find the packet in
            // received().
            m_received << packet;
            emit packetReceived(packet.uid(), int(packet.type()));
            if (onPacket)
                onPacket(packet);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // The close code is taken while the socket still exists. A replaced socket may report
            // its end after the newcomer was stored, so m_client is cleared only if it is still
            // this socket; deletion is deferred because the socket is emitting this very signal.
            m_lastCloseCode = socket->closeCode();
            if (m_client == socket)
                m_client = nullptr;
            socket->deleteLater();
            emit clientDisconnected();
        });
        emit clientConnected();
    }
}

void ScriptedServer::send(const PBPacket &packet)
{
    // The partial form skips the check for required fields, so a test can send an incomplete
    // packet too.
    sendRaw(QByteArray::fromStdString(packet.SerializePartialAsString()));
}

void ScriptedServer::reply(int uid, int type, const QByteArray &data)
{
    PBPacket packet;
    packet.set_uid(uid);
    packet.set_type(PacketTypes(type));
    // Null and empty differ here: QByteArray() leaves the data field unset, while QByteArray("")
    // sets it to an empty value.
    if (!data.isNull())
        packet.set_data(data.toStdString());
    send(packet);
}

void ScriptedServer::sendRaw(const QByteArray &bytes)
{
    if (m_client)
        m_client->sendBinaryMessage(bytes);
}

void ScriptedServer::sendText(const QString &text)
{
    if (m_client)
        m_client->sendTextMessage(text);
}

void ScriptedServer::closeClient()
{
    // Starts the closing handshake, unlike abort; m_client stays set until disconnected arrives.
    if (m_client)
        m_client->close(QWebSocketProtocol::CloseCodeNormal);
}

bool ScriptedServer::makeCertificate(QSslCertificate *certificate, QSslKey *key, QString *error)
{
    // The folder and both files vanish on return, so their contents are read into the output
    // objects before that.
    QTemporaryDir dir;
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // Puts the command's error output into the same stream, so readAll() below picks it up for
    // *error.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   keyPath, QStringLiteral("-out"), certPath});
    // False from the wait covers a command that could not start as well as one still running after
    // 30 s; errorString() then tells the cause where there is no output.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        *error = QString::fromLocal8Bit(openssl.readAll()) + openssl.errorString();
        return false;
    }
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("openssl wrote no certificate");
        return false;
    }
    *certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    *key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    // The key is read as an elliptic curve key, matching the "ec" asked of the command; another
    // kind would load as null and end here.
    if (certificate->isNull() || key->isNull()) {
        *error = QStringLiteral("openssl output does not load");
        return false;
    }
    return true;
}
