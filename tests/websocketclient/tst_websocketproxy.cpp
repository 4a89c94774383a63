#include <QNetworkProxy>

#include <memory>

#include "logrecorder.h"
#include "testclient.h"
#include "testproxy.h"

namespace {

// Qt offers Basic credentials in Latin-1 unless the proxy asks for UTF-8.
const QString ProxyPassword = QStringLiteral("s3cret-pw");

// Builds the value a test expects, to be compared as a whole with client->proxyFailure(): error,
// host and port must all agree.
ProxyFailure failure(QAbstractSocket::SocketError error, const QString &host, quint16 port)
{
    ProxyFailure f;
    f.error = error;
    f.host = host;
    f.port = port;
    return f;
}

// The proxy a row fails with: a port that refuses, or a stand-in that misbehaves.
struct FailingProxy
{
    // Exactly one of the two pointers is to be set before port() is called: with both empty,
    // port() would dereference a null proxy.
    std::unique_ptr<RefusingPort> refusing;
    std::unique_ptr<TestProxy> proxy;

    quint16 port() const { return refusing ? refusing->port() : proxy->port(); }
};

} // namespace

namespace QTest {
// QCOMPARE calls this to print both values when they differ. Qt Test frees the result with
// delete[], which is why it comes from qstrdup. The address goes in with the last arg(), so a host
// such as "%1%2" is not taken for a placeholder and filled in again.
template <>
char *toString(const ProxyFailure &f)
{
    return qstrdup(QStringLiteral("%1 %2").arg(int(f.error)).arg(f.address()).toUtf8().constData());
}
}

// Lets the mode travel through a QVariant, which addColumn and QFETCH need for a type of our own.
Q_DECLARE_METATYPE(TestProxy::Mode)

// The connection through an HTTP proxy: a failure at the proxy is told apart
// from one at the server, told once however often the reconnect repeats it,
// and ends once the connection is made or the proxy is turned off.
class TestWebSocketProxy : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void texts_data();
    void texts();
    void failureAtTheProxyIsToldOnce_data();
    void failureAtTheProxyIsToldOnce();
    void proxyThatStartsWorkingCarriesTheConnection();
    void turningTheProxyOffEndsTheFailureAndConnectsDirectly();
    void attemptThroughAFormerProxySaysNothing_data();
    void attemptThroughAFormerProxySaysNothing();
    void serverFailureBehindAWorkingProxyIsNoProxyFailure();

private:
    static std::unique_ptr<TestClient> clientThrough(const ScriptedServer &server, quint16 proxyPort);
};

// The application proxy is global to the process, so it is set back after each test and each data
// row; otherwise one row could steer the connections of the next.
void TestWebSocketProxy::cleanup()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// The client comes back with its proxy set but not yet activated here. Callers attach their spies
// first and then call setIsActive(true). User and password are given in each case, though only a
// proxy that asks for them gets to see them checked.
std::unique_ptr<TestClient> TestWebSocketProxy::clientThrough(const ScriptedServer &server, quint16 proxyPort)
{
    auto client = makeClient(server.url());
    client->setProxySettings(true, QStringLiteral("127.0.0.1"), proxyPort, QStringLiteral("agent"), ProxyPassword);
    return client;
}

void TestWebSocketProxy::texts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << int(QAbstractSocket::ProxyConnectionRefusedError) << "localhost" << 3128
                             << "Прокси-сервер localhost:3128 не отвечает";
    QTest::newRow("closed") << int(QAbstractSocket::ProxyConnectionClosedError) << "proxy.local" << 8080
                            << "Прокси-сервер proxy.local:8080 закрыл соединение";
    QTest::newRow("timed-out") << int(QAbstractSocket::ProxyConnectionTimeoutError) << "10.0.0.1" << 3128
                               << "Прокси-сервер 10.0.0.1:3128 не ответил вовремя";
    QTest::newRow("not-found") << int(QAbstractSocket::ProxyNotFoundError) << "прокси.рф" << 3128
                               << "Прокси-сервер прокси.рф:3128 не найден";
    QTest::newRow("not-http") << int(QAbstractSocket::ProxyProtocolError) << "localhost" << 1
                              << "Прокси-сервер localhost:1 ответил не по протоколу HTTP";
    QTest::newRow("credentials-refused") << int(QAbstractSocket::ProxyAuthenticationRequiredError) << "localhost"
                                         << 3128 << "Прокси-сервер localhost:3128 не принял логин и пароль";
    // Without brackets the address would read "::1:3128", which is itself a valid IPv6 address,
    // and the port could not be told from it.
    QTest::newRow("ipv6-address-in-brackets") << int(QAbstractSocket::ProxyConnectionRefusedError) << "::1" << 3128
                                              << "Прокси-сервер [::1]:3128 не отвечает";
    // A host typed as a placeholder stays as typed.
    QTest::newRow("placeholder-in-host") << int(QAbstractSocket::ProxyConnectionRefusedError) << "%1%2" << 3128
                                         << "Прокси-сервер %1%2:3128 не отвечает";
    // Host and port are filled in here and in the next row as well, so the empty text must follow
    // from the error code alone.
    QTest::newRow("server-refused-is-no-proxy-failure")
        << int(QAbstractSocket::ConnectionRefusedError) << "localhost" << 3128 << "";
    QTest::newRow("remote-closed-is-no-proxy-failure")
        << int(QAbstractSocket::RemoteHostClosedError) << "localhost" << 3128 << "";
}

void TestWebSocketProxy::texts()
{
    QFETCH(int, error);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, text);
    const ProxyFailure f = failure(QAbstractSocket::SocketError(error), host, quint16(port));
    QCOMPARE(f.text(), text);
    // The two answers have to agree: a failure without a text counts as null, and one with a text
    // does not.
    QCOMPARE(f.isNull(), text.isEmpty());
}

void TestWebSocketProxy::failureAtTheProxyIsToldOnce_data()
{
    QTest::addColumn<bool>("refusing");
    QTest::addColumn<TestProxy::Mode>("mode");
    QTest::addColumn<int>("error");
    // The mode in this row is only a filler: with refusing set, no TestProxy is created.
    QTest::newRow("closed-port") << true << TestProxy::Mode::Garbage
                                 << int(QAbstractSocket::ProxyConnectionRefusedError);
    QTest::newRow("garbage-reply") << false << TestProxy::Mode::Garbage << int(QAbstractSocket::ProxyProtocolError);
    QTest::newRow("closed-without-reply")
        << false << TestProxy::Mode::CloseAtOnce << int(QAbstractSocket::ProxyConnectionClosedError);
    QTest::newRow("credentials-refused")
        << false << TestProxy::Mode::RefuseCredentials << int(QAbstractSocket::ProxyAuthenticationRequiredError);
}

// The proxy objects are declared before the client, so they are destroyed after it and the client
// never outlives the port it is trying to reach.
void TestWebSocketProxy::failureAtTheProxyIsToldOnce()
{
    QFETCH(bool, refusing);
    QFETCH(TestProxy::Mode, mode);
    QFETCH(int, error);
    FailingProxy failing;
    if (refusing)
        failing.refusing = std::make_unique<RefusingPort>();
    else
        failing.proxy = std::make_unique<TestProxy>(mode);
    QVERIFY(failing.port() != 0);
    // Recording starts before the client exists, so the log lines of the very first attempt are
    // included.
    const LogRecorder log;

    ScriptedServer server;
    auto client = clientThrough(server, failing.port());
    QSignalSpy changed(client.get(), &WebSocketClient::proxyFailureChanged);
    QSignalSpy netError(client.get(), &WebSocketClient::netError);
    QSignalSpy attempts(client.get(), &WebSocketClient::disconnected);
    client->setIsActive(true);
    // wait() counts only signals that arrive after it starts, so this relies on the failure being
    // reported from the event loop and not from within setIsActive().
    QVERIFY(changed.wait(5000));
    const ProxyFailure expected = failure(QAbstractSocket::SocketError(error), QStringLiteral("127.0.0.1"),
                                          failing.port());
    QCOMPARE(client->proxyFailure(), expected);
    QCOMPARE(netError.size(), 1);

    // The reconnect meets the same failure again and again: it is not told again.
    QTRY_VERIFY_WITH_TIMEOUT(attempts.size() >= 4, 10000);
    // A refusing port has no connection count to ask, so the number of attempts is checked at the
    // proxy only where there is one.
    if (failing.proxy)
        QVERIFY(failing.proxy->connections() >= 4);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(client->proxyFailure(), expected);
    // The server is up and reachable directly, so a count of zero shows that the client did not go
    // round the failing proxy.
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(client->isConnected(), false);

    const QStringList lines = log.lines();
    // One matching line is enough, since the log is not bound to the rule of telling a failure
    // once.
    QVERIFY(lines.filter(QStringLiteral("Proxy failed: 127.0.0.1:%1").arg(failing.port())).size() >= 1);
    // A part of the password is searched for, so that a line quoting it even in part from the
    // start is caught.
    QCOMPARE(lines.filter(QStringLiteral("s3cret")), QStringList());
    // The second condition guards the pointer used below: failing.proxy is set only when refusing
    // is false.
    if (mode == TestProxy::Mode::RefuseCredentials && !refusing) {
        // The credentials were offered to the proxy, and only to it.
        const QByteArray offered = "Proxy-Authorization: Basic "
                                   + (QStringLiteral("agent:") + ProxyPassword).toLatin1().toBase64();
        // The credentials are looked for in the second request, index 1, which repeats the first
        // after the proxy has asked for them. The size is checked first because at(1) needs two
        // entries.
        QVERIFY(failing.proxy->requests().size() >= 2);
        QVERIFY(failing.proxy->requests().at(1).contains(offered));
    }
}

void TestWebSocketProxy::proxyThatStartsWorkingCarriesTheConnection()
{
    TestProxy proxy(TestProxy::Mode::Garbage);
    QVERIFY(proxy.isListening());
    ScriptedServer server;
    auto client = clientThrough(server, proxy.port());
    QSignalSpy changed(client.get(), &WebSocketClient::proxyFailureChanged);
    QSignalSpy connected(client.get(), &WebSocketClient::connected);
    client->setIsActive(true);
    QVERIFY(changed.wait(5000));
    QCOMPARE(client->proxyFailure().error, QAbstractSocket::ProxyProtocolError);

    // The next reconnect goes through the proxy to the server on this
    // machine, which Qt would have reached past an application proxy.
    proxy.setMode(TestProxy::Mode::Tunnel);
    QVERIFY(connected.wait(5000));
    QCOMPARE(proxy.tunnels(), 1);
    QCOMPARE(server.connectionCount(), 1);
    // Two changes in all: the failure appearing and the failure being cleared by the successful
    // connection.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(client->proxyFailure().isNull(), true);

    // A request and its reply flow through the tunnel.
    Calls calls;
    client->request(PTGetTable, someMessage(), &calls, calls.callback());
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 5000);
    // The reply carries the uid read from the received request, so it answers exactly that
    // request.
    server.reply(server.received().at(0).uid(), PTTable, "through the proxy");
    QTRY_COMPARE_WITH_TIMEOUT(calls.packets.size(), 1, 5000);
    QCOMPARE(calls.packets.at(0).data(), std::string("through the proxy"));
}

void TestWebSocketProxy::turningTheProxyOffEndsTheFailureAndConnectsDirectly()
{
    RefusingPort refusing;
    QVERIFY(refusing.port() != 0);
    ScriptedServer server;
    auto client = clientThrough(server, refusing.port());
    QSignalSpy changed(client.get(), &WebSocketClient::proxyFailureChanged);
    QSignalSpy connected(client.get(), &WebSocketClient::connected);
    QSignalSpy attempts(client.get(), &WebSocketClient::disconnected);
    client->setIsActive(true);
    QVERIFY(changed.wait(5000));
    // Waits until the first attempt has ended, so the settings change between attempts and not in
    // the middle of one. The test with the held proxy covers the other case.
    QTRY_VERIFY_WITH_TIMEOUT(attempts.size() >= 1, 5000);

    client->setProxySettings(false, QString(), 0, QString(), QString());
    // No event loop runs between the call and this check, so the failure must be cleared within
    // setProxySettings() itself.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(client->proxyFailure().isNull(), true);
    QVERIFY(connected.wait(5000));
    QCOMPARE(server.connectionCount(), 1);
    // Still two: connecting clears nothing more, as the failure was already null, and so tells
    // nothing.
    QCOMPARE(changed.size(), 2);
}

// False turns the proxy off, true replaces it with another one that refuses.
void TestWebSocketProxy::attemptThroughAFormerProxySaysNothing_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("proxy-turned-off") << false;
    QTest::newRow("proxy-changed") << true;
}

void TestWebSocketProxy::attemptThroughAFormerProxySaysNothing()
{
    QFETCH(bool, changed);
    TestProxy former(TestProxy::Mode::Hold);
    RefusingPort next;
    QVERIFY(former.isListening() && next.port() != 0);
    ScriptedServer server;
    auto client = clientThrough(server, former.port());
    QSignalSpy told(client.get(), &WebSocketClient::proxyFailureChanged);
    QSignalSpy netError(client.get(), &WebSocketClient::netError);
    QSignalSpy connected(client.get(), &WebSocketClient::connected);
    client->setIsActive(true);
    // One request held by the proxy means that the attempt is under way and waiting for an answer.
    // Changing the settings earlier might come before the attempt had reached the former proxy.
    QTRY_COMPARE_WITH_TIMEOUT(former.requests().size(), 1, 5000);

    // The operator turns the proxy off or names another while an attempt
    // waits on the former one; that attempt then fails at it after all.
    if (changed)
        client->setProxySettings(true, QStringLiteral("127.0.0.1"), next.port(), QString(), QString());
    else
        client->setProxySettings(false, QString(), 0, QString(), QString());
    former.releaseHeld(TestProxy::Mode::Garbage);
    // The stale attempt does end in a network error, and this proves that it has failed; only the
    // proxy failure must stay untold.
    QVERIFY(netError.wait(5000));
    QCOMPARE(told.size(), 0);
    QCOMPARE(client->proxyFailure().isNull(), true);

    if (changed) {
        // The next attempt fails at the proxy now in use, and that one is told.
        QVERIFY(told.wait(5000));
        QCOMPARE(client->proxyFailure(), failure(QAbstractSocket::ProxyConnectionRefusedError,
                                                 QStringLiteral("127.0.0.1"), next.port()));
    } else {
        QVERIFY(connected.wait(5000));
        QCOMPARE(server.connectionCount(), 1);
    }
    // One connection in total: no later attempt went back to the former proxy.
    QCOMPARE(former.connections(), 1);
}

void TestWebSocketProxy::serverFailureBehindAWorkingProxyIsNoProxyFailure()
{
    // The proxy tunnels, but nothing listens where it tunnels to.
    TestProxy proxy(TestProxy::Mode::Tunnel);
    RefusingPort noServer;
    QVERIFY(proxy.isListening() && noServer.port() != 0);
    auto client = makeClient(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(noServer.port())));
    client->setProxySettings(true, QStringLiteral("127.0.0.1"), proxy.port(), QString(), QString());
    QSignalSpy changed(client.get(), &WebSocketClient::proxyFailureChanged);
    QSignalSpy netError(client.get(), &WebSocketClient::netError);
    QSignalSpy attempts(client.get(), &WebSocketClient::disconnected);
    client->setIsActive(true);
    QVERIFY(netError.wait(5000));
    // Both conditions are needed: at least two attempts have ended, and at least two connections
    // reached the proxy. So the silence checked below holds for a repeated failure too, not just
    // the first.
    QTRY_VERIFY_WITH_TIMEOUT(attempts.size() >= 2 && proxy.connections() >= 2, 10000);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(client->proxyFailure().isNull(), true);
}

// The tests need an event loop for sockets and timers but no GUI. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWebSocketProxy)
#include "tst_websocketproxy.moc"
