/*
 * Checks how the client turns configuration text into a server address and which address it moves
 * to when a connection drops. The data rows cover makeServerUrl() on its own, then the choice
 * setServerConfig() makes between an explicit server and the list, then rootUrl() on the result.
 * These read the address without activating the client. The rotation test alone connects, to two
 * scripted servers.
 */
#include <QSslSocket>

#include "testclient.h"
#include "quiet.h"

// The server's address: explicit servers, the rotation through the server
// list and the registrable domain of the server in use.
class TestWebSocketAddress : public QObject
{
    Q_OBJECT

private slots:
    void serverUrl_data();
    void serverUrl();
    void serverConfig_data();
    void serverConfig();
    void rootUrl_data();
    void rootUrl();
    void rotationSkipsEntriesWithoutHost();
};

void TestWebSocketAddress::serverUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("expected");

    // The secure flag matters only for a bare host; the unsecure mark overrides it, and another
    // mark such as plain is ignored. A full address keeps its own scheme, port and path, as the
    // wss row with secure set to false shows. Text without a usable host gives an empty URL.
    QTest::newRow("bare-host") << "srv.example.ru" << true << "wss://srv.example.ru/wss";
    QTest::newRow("host-unsecure") << "srv.example.ru|unsecure" << true << "ws://srv.example.ru/ws";
    QTest::newRow("host-without-tls") << "srv.example.ru" << false << "ws://srv.example.ru/ws";
    QTest::newRow("host-unknown-mark") << "srv.example.ru|plain" << true << "wss://srv.example.ru/wss";
    QTest::newRow("full-wss-with-port-path") << "wss://srv.example.ru:8443/api/x" << false
                                             << "wss://srv.example.ru:8443/api/x";
    QTest::newRow("full-ws") << "ws://10.1.2.3:81/ws" << true << "ws://10.1.2.3:81/ws";
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("only-mark") << "|unsecure" << true << "";
    QTest::newRow("scheme-without-host") << "wss://" << true << "";
    QTest::newRow("host-with-space") << "bad host" << true << "";
}

void TestWebSocketAddress::serverUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, secure);
    QFETCH(QString, expected);
    QCOMPARE(WebSocketClient::makeServerUrl(text, secure).toString(), expected);
}

void TestWebSocketAddress::serverConfig_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("expected");

    // A bare host from the list is expected as wss or ws by whether Qt has TLS at run time; the
    // explicit servers expect the same result either way.
    const QString tls = QSslSocket::supportsSsl() ? "wss://%1/wss" : "ws://%1/ws";
    const QString list = "A=one.example.ru;B=two.example.ru|unsecure;C=wss://three.example.ru:9/x";
    QTest::newRow("explicit-host") << list << "host.example.ru" << "wss://host.example.ru/wss";
    QTest::newRow("explicit-unsecure") << list << "host.example.ru|unsecure;x" << "ws://host.example.ru/ws";
    QTest::newRow("explicit-full-ws") << list << "ws://127.0.0.1:5/p" << "ws://127.0.0.1:5/p";
    QTest::newRow("explicit-without-host-keeps") << list << "|unsecure" << "ws://kept/ws";
    QTest::newRow("empty-is-auto") << list << "" << tls.arg("one.example.ru");
    QTest::newRow("auto-first") << list << "auto" << tls.arg("one.example.ru");
    // The text after the semicolon selects an entry by part of its address: two.example finds B,
    // three finds C, and nowhere falls back to the first usable entry.
    QTest::newRow("auto-preferred-second") << list << "auto;two.example" << "ws://two.example.ru/ws";
    QTest::newRow("auto-preferred-full-address") << list << "auto;three" << "wss://three.example.ru:9/x";
    QTest::newRow("auto-preferred-unknown") << list << "auto;nowhere" << tls.arg("one.example.ru");
    QTest::newRow("auto-skips-empty-entries") << ";A=;junk;B=two.example.ru;" << "auto"
                                              << tls.arg("two.example.ru");
    // The only host here contains a space, and the other entries are empty or a lone label, so the
    // constructor's address must stay.
    QTest::newRow("auto-no-usable-entry-keeps") << "A=host1 x;;B;" << "auto" << "ws://kept/ws";
    QTest::newRow("auto-empty-list-keeps") << "" << "auto;one" << "ws://kept/ws";
}

void TestWebSocketAddress::serverConfig()
{
    QFETCH(QString, list);
    QFETCH(QString, config);
    QFETCH(QString, expected);

    MyWebSocketClient client(QStringLiteral("ws://kept/ws"));
    // The list goes in before the config, which picks from it. Splitting an empty string gives one
    // empty entry, not an empty list.
    client.setServerList(list.split(';'));
    client.setServerConfig(config);
    QCOMPARE(client.url().toString(), expected);
}

void TestWebSocketAddress::rootUrl_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("expected");

    QTest::newRow("www-name-zone") << "www.name.ru" << "name.ru";
    QTest::newRow("two-label-zone") << "srv.name.com.ru" << "name.com.ru";
    QTest::newRow("no-match-default") << "localhost" << "default.example";
    QTest::newRow("automatic-entry-host") << "auto;gps" << "gpstrace.net";
}

void TestWebSocketAddress::rootUrl()
{
    QFETCH(QString, config);
    QFETCH(QString, expected);

    MyWebSocketClient client;
    client.setDefaultDomain(QStringLiteral("default.example"));
    client.setServerList({QStringLiteral("One=a.other.org"), QStringLiteral("Two=m.gpstrace.net")});
    client.setServerConfig(config);
    QCOMPARE(client.rootUrl(), expected);
}

void TestWebSocketAddress::rotationSkipsEntriesWithoutHost()
{
    ScriptedServer first;
    ScriptedServer second;
    QVERIFY(first.isListening());
    QVERIFY(second.isListening());
    auto client = makeClient(QUrl());
    // Of these six entries only First and Second have a host. The client was made with an empty
    // address, so its starting URL must come from the list.
    client->setServerList({"First=" + first.url().toString(), QString(), QStringLiteral("Label"),
                           QStringLiteral("Empty="), "Second=" + second.url().toString(), QString()});
    client->setServerConfig(QString());
    QCOMPARE(client->url(), first.url());

    client->setIsActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(first.connectionCount(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 5000);
    first.closeClient();
    QTRY_COMPARE_WITH_TIMEOUT(second.connectionCount(), 1, 5000);
    QCOMPARE(client->url(), second.url());
    QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 5000);
    second.closeClient();
    // The count is cumulative: 2 means the rotation wrapped from Second back to First, past the
    // empty entry at the end.
    QTRY_COMPARE_WITH_TIMEOUT(first.connectionCount(), 2, 5000);
}

QTEST_GUILESS_MAIN(TestWebSocketAddress)
#include "tst_websocketaddress.moc"
