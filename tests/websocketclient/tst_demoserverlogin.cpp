/*
 * Logs the client in against a DemoServer and checks the state it ends up in. init() gives each
 * test and data row a new server with the default fixture, so no server state carries over. The
 * tests create a spy on authChanged before they start the client, so that the signal cannot be
 * missed, and its wait() then runs the event loop until the login is decided.
 */
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "demoserver.h"
#include "websocketclient/mywebsocketclient.h"

// The client's login against the stand-in monitoring server in-process.
class TestDemoServerLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void login_data();
    void login();
    void keyIssuedIsSentAgain();

private:
    std::unique_ptr<DemoServer> m_server;
};

void TestDemoServerLogin::init()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error),
             qPrintable(error));
    QVERIFY(m_server->listen());
}

void TestDemoServerLogin::cleanup()
{
    m_server.reset();
}

void TestDemoServerLogin::login_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("idUser");
    QTest::addColumn<QString>("lastError");

    QTest::newRow("demo-account") << "tovik@s0" << "tovik" << 1 << "";
    QTest::newRow("wrong-password") << "tovik@s0" << "wrong" << -1 << "Неверный логин или пароль";
    QTest::newRow("unknown-user") << "nobody" << "tovik" << -1 << "Неверный логин или пароль";
}

void TestDemoServerLogin::login()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(int, idUser);
    QFETCH(QString, lastError);

    MyWebSocketClient client(m_server->url().toString());
    client.setReconnectTimeout(100);
    QSignalSpy authSpy(&client, &WebSocketClient::authChanged);
    client.getAuth(login, password);
    QVERIFY(authSpy.wait(5000));

    // idUser decides four of the checks: 1 means authorized, active and holding a key, while -1
    // means none of these, so a refused client must also have stopped being active.
    QCOMPARE(client.lastAuth().iduser(), idUser);
    QCOMPARE(client.isAuth(), idUser != -1);
    QCOMPARE(client.lastError(), lastError);
    QCOMPARE(client.isActive(), idUser != -1);
    QCOMPARE(client.clientKey().isEmpty(), idUser == -1);
}

void TestDemoServerLogin::keyIssuedIsSentAgain()
{
    MyWebSocketClient client(m_server->url().toString(), QStringLiteral("tovik"),
                             QStringLiteral("tovik"), QStringLiteral("s0"));
    client.setReconnectTimeout(100);
    QSignalSpy authSpy(&client, &WebSocketClient::authChanged);
    client.setIsActive(true);
    QVERIFY(authSpy.wait(5000));
    QCOMPARE(client.isAuth(), true);
    const QString issued = client.clientKey();
    QCOMPARE(issued.isEmpty(), false);

    // The server keeps a key it is given and issues a fresh one otherwise.
    m_server->dropConnections();
    // The client reconnects by itself after its 100 ms pause; an equal key afterwards shows that
    // it presented the issued one instead of logging in without a key.
    QVERIFY(authSpy.wait(5000));
    QCOMPARE(client.isAuth(), true);
    QCOMPARE(client.clientKey(), issued);
}

QTEST_MAIN(TestDemoServerLogin)
#include "tst_demoserverlogin.moc"
