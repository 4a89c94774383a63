/*
 * Checks how a WebSocket connection opens, idles, breaks and comes back. A client is pointed at a
 * local test server, switched on with setIsActive(true), and watched through signal spies on its
 * side and through the received packets, close code and connection count on the server's side.
 * Spies are created before the step that triggers their signal, so an early signal is still
 * counted. Conditions that must come true are polled for up to five seconds, while Quiet::wait
 * lets time pass to show that something does not happen.
 */
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpServer>

#include "testclient.h"
#include "quiet.h"

// The connection itself: activity, keep-alive, connect time-out, proxy and TLS.
class TestWebSocketClient : public QObject
{
    Q_OBJECT

private slots:
    void keepAlivePingsClosesAndReconnects();
    void activityToggles();
    void connectTimeoutIsNetworkError();
    void proxySettings();
    void tls_data();
    void tls();
};

void TestWebSocketClient::keepAlivePingsClosesAndReconnects()
{
    ScriptedServer server;
    auto client = makeClient(server.url());
    const int keepAlive = 200, pongTimeout = 300;
    client->setKeepAliveInterval(keepAlive);
    client->setPongTimeout(pongTimeout);
    QSignalSpy connectedSpy(client.get(), &WebSocketClient::connected);
    QSignalSpy disconnectedSpy(client.get(), &WebSocketClient::disconnected);
    client->setIsActive(true);
    QVERIFY(connectedSpy.wait(5000));

    // Silence from the start does not count: the watch starts with a first message.
    Quiet::wait(keepAlive + pongTimeout);
    // The pause was 200 + 300 = 500, enough for a ping to fall due and its answer to time out, so
    // an empty list shows that no ping was sent.
    QCOMPARE(server.received().size(), 0);

    // No request was made, so this packet answers nothing; its arrival alone arms the keep-alive.
    server.reply(0, PTEmpty);
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 5000);
    QCOMPARE(int(server.received().at(0).type()), int(PTPing));
    QCOMPARE(server.received().at(0).has_data(), false);
    QCOMPARE(disconnectedSpy.size(), 0);

    // The test sends no pong, so the client itself closes with the normal code. It is still active
    // and therefore opens a second connection.
    QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy.size(), 1, 5000);
    QCOMPARE(server.lastCloseCode(), QWebSocketProtocol::CloseCodeNormal);
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.size(), 2, 5000);
}

void TestWebSocketClient::activityToggles()
{
    ScriptedServer server;
    auto client = makeClient(server.url());
    QSignalSpy activeSpy(client.get(), &WebSocketClient::isActiveChanged);
    QSignalSpy connectedSpy(client.get(), &WebSocketClient::connected);
    QSignalSpy disconnectedSpy(client.get(), &WebSocketClient::disconnected);
    client->setIsActive(true);
    client->setIsActive(true);
    // Two identical calls give one signal: setting the value it already has is not reported as a
    // change.
    QCOMPARE(activeSpy.size(), 1);
    // wait() notices only signals emitted while it runs, so nothing that spins the event loop may
    // stand between the activation and this line.
    QVERIFY(connectedSpy.wait(5000));

    client->setIsActive(false);
    QCOMPARE(activeSpy.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy.size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.hasClient(), false, 5000);
    QCOMPARE(server.lastCloseCode(), QWebSocketProtocol::CloseCodeNormal);

    // A pause of 0 switches reconnecting off.
    client->setReconnectTimeout(0);
    client->setIsActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.size(), 2, 5000);
    // A close by the server leaves the client active, unlike setIsActive(false) above, so only the
    // pause of 0 keeps it from reconnecting.
    server.closeClient();
    QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy.size(), 2, 5000);
    // Several reconnect pauses pass without a new connection.
    Quiet::wait(4 * ReconnectPause);
    // Two connections are one per activation; a third would be a reconnect.
    QCOMPARE(server.connectionCount(), 2);
    QCOMPARE(client->isConnected(), false);
}

void TestWebSocketClient::connectTimeoutIsNetworkError()
{
    // A TCP listener that never answers the handshake.
    QTcpServer silent;
    // Port 0 lets the system pick a free port. The TCP connection itself succeeds, so what runs
    // out is the time for the WebSocket handshake.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    auto client = makeClient(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(silent.serverPort())));
    client->setConnectTimeout(200);
    QSignalSpy netErrorSpy(client.get(), &WebSocketClient::netError);
    client->setIsActive(true);
    QVERIFY(netErrorSpy.wait(5000));

    Calls refused;
    client->request(PTGetDeviceList, someMessage(), &refused, refused.callback());
    // The refusal is delivered inside request(), so no wait is needed before counting it.
    QCOMPARE(refused.packets.size(), 1);
    QCOMPARE(errorText(refused.packets.at(0)), QStringLiteral("Connection error: socket is not valid"));

    // The next attempt that connects ends the network error.
    ScriptedServer server;
    QSignalSpy netSuccessSpy(client.get(), &WebSocketClient::netSuccess);
    // The client is still active after the failure, so the new address is taken up without another
    // setIsActive call.
    client->setUrl(server.url());
    QVERIFY(netSuccessSpy.wait(5000));
    QCOMPARE(client->isConnected(), true);
}

void TestWebSocketClient::proxySettings()
{
    MyWebSocketClient client;
    client.setProxySettings(true, QStringLiteral("127.0.0.1"), 3128, QStringLiteral("user"),
                            QStringLiteral("пароль"));
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    // The application proxy is global to the process. It is reset before the comparisons because a
    // failing QCOMPARE returns at once and would leave the proxy set for the later tests.
    client.setProxySettings(false, QString(), 0, QString(), QString());
    QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(proxy.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(proxy.port(), quint16(3128));
    QCOMPARE(proxy.user(), QStringLiteral("user"));
    QCOMPARE(proxy.password(), QStringLiteral("пароль"));
    // Qt stores "no explicit proxy" as NoProxy.
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

void TestWebSocketClient::tls_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("certificate-trusted-by-test") << true;
    QTest::newRow("certificate-not-trusted") << false;
}

void TestWebSocketClient::tls()
{
    QFETCH(bool, trusted);
    if (!QSslSocket::supportsSsl())
        QSKIP("This Qt build has no TLS support");
    QSslCertificate certificate;
    QSslKey key;
    QString error;
    QVERIFY2(ScriptedServer::makeCertificate(&certificate, &key, &error), qPrintable(error));

    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    serverTls.setLocalCertificate(certificate);
    serverTls.setPrivateKey(key);
    ScriptedServer server(serverTls);
    QVERIFY(server.isListening());
    QCOMPARE(server.url().scheme(), QStringLiteral("wss"));

    auto client = makeClient(server.url());
    if (trusted) {
        QSslConfiguration clientTls = QSslConfiguration::defaultConfiguration();
        // The server's own certificate is added as a CA for this client. The other row keeps the
        // default configuration, so verification fails and the client reports a network error
        // without ever being connected.
        clientTls.addCaCertificate(certificate);
        client->setSslConfiguration(clientTls);
    }
    QSignalSpy connectedSpy(client.get(), &WebSocketClient::connected);
    QSignalSpy netErrorSpy(client.get(), &WebSocketClient::netError);
    client->setIsActive(true);
    if (trusted) {
        QVERIFY(connectedSpy.wait(5000));
        Calls calls;
        client->request(PTGetTable, someMessage(), &calls, calls.callback());
        QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 5000);
        server.reply(1, PTTable, "over tls");
        QTRY_COMPARE_WITH_TIMEOUT(calls.packets.size(), 1, 5000);
        QCOMPARE(netErrorSpy.size(), 0);
    } else {
        QVERIFY(netErrorSpy.wait(5000));
        QCOMPARE(connectedSpy.size(), 0);
        QCOMPARE(client->isConnected(), false);
    }
}

QTEST_GUILESS_MAIN(TestWebSocketClient)
#include "tst_websocketclient.moc"
