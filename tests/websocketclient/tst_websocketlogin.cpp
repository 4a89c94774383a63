/*
 * Plays the login exchange from both ends: the client sends PTGetAuth, either by itself on
 * connecting with a stored login or through getAuth, and the test unpacks that request and answers
 * it with a reply of its choice. authChanged then marks the outcome, and the tests compare what
 * the client keeps afterwards: authorization, last error, credentials, installation key and
 * whether it stays active. The replies fall into three groups with different results: accepted,
 * refused, and unusable. Further tests cover a login that gets no reply and one cut off by a
 * disconnect.
 */
#include <QSignalSpy>
#include <QTest>
#include <QTextCodec>

#include <memory>

#include "auth.pb.h"
#include "scriptedserver.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

namespace {

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

PBGetAuth loginRequest(const PBPacket &packet)
{
    PBGetAuth request;
    request.ParseFromString(packet.data());
    return request;
}

// With an empty clientKey the field is left out of the message, not sent as an empty text. An
// idUser of -1 makes the reply a refusal, while the group and organisation numbers are only
// filler.
QByteArray authReply(int idUser, const std::string &clientKey = std::string())
{
    PBAuth auth;
    auth.set_iduser(idUser);
    auth.set_idgroup(3);
    auth.set_idorg(4);
    if (!clientKey.empty())
        auth.set_clientkey(clientKey);
    return QByteArray::fromStdString(auth.SerializeAsString());
}

// A reply to the uid with the given envelope error fields.
PBPacket replyPacket(int uid, const QByteArray &data, int errorCode = -1,
                     const QString &errorString = QString())
{
    PBPacket packet;
    packet.set_uid(uid);
    packet.set_type(PTAuth);
    packet.set_data(data.toStdString());
    // The defaults, -1 and a null string, leave the fields out of the packet. A code of 0 is
    // written, so a test can send an error code that is present but zero.
    if (errorCode >= 0)
        packet.set_errorcode(errorCode);
    if (!errorString.isNull())
        packet.set_errorstring(errorString.toStdString());
    return packet;
}

// The pause before a reconnect, short for the tests.
constexpr int ReconnectPause = 100;

// The fixed name, version and timezone are the values requestComposition looks for in the login
// request, and installationKey searches the log for the fixed password. An empty login gives a
// client that connects without logging in.
std::unique_ptr<MyWebSocketClient> makeClient(const ScriptedServer &server, const QString &login,
                                              const QString &key = QString())
{
    auto client = std::make_unique<MyWebSocketClient>(server.url().toString(), login,
                                                      QStringLiteral("pw-secret"),
                                                      QStringLiteral("s1"), key);
    client->setReconnectTimeout(ReconnectPause);
    client->setClientName(QStringLiteral("Quillmar"));
    client->setClientVersion(QStringLiteral("2.4.0"));
    client->setTimezone(10800);
    return client;
}

// Waits for the n-th packet of the server and returns it.
PBPacket waitForPacket(const ScriptedServer &server, int n)
{
    // The count starts at 1 and runs on across reconnects, so the login after a reconnect can be
    // awaited as packet 2.
    if (server.received().size() < n) {
        QSignalSpy spy(&server, &ScriptedServer::packetReceived);
        // The size is checked before each wait because wait() misses packets that came earlier.
        // Any packet ends a wait early, so the loop checks again; with no packets it gives up
        // after 50 x 100 ms, which is 5 seconds.
        for (int i = 0; i < 50 && server.received().size() < n; ++i)
            spy.wait(100);
    }
    // After a time-out the result is a default packet, which callers notice through its type or
    // its missing contents.
    return server.received().size() >= n ? server.received().at(n - 1) : PBPacket();
}

// Kept outside the test class because a Qt message handler is a plain function and has no object
// to store the messages in.
QStringList capturedLog;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog << message;
}

} // namespace

class TestWebSocketLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestComposition_data();
    void requestComposition();
    void loginGivenWhileDisconnectedSplitsOnConnect();
    void newLoginResetsBeforeFailingPending();
    void refusalForgetsCredentialsAndStaysClosed();
    void installationKey_data();
    void installationKey();
    void unusableReplies_data();
    void unusableReplies();
    void silentServerFailsLoginAsConnectionError();
    void disconnectDuringLoginEmitsNothing();
};

void TestWebSocketLogin::initTestCase()
{
    // The password hash is taken over text in the local encoding. Fixing that to UTF-8 makes the
    // expected hash of the non-ASCII row the same on every machine.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

void TestWebSocketLogin::requestComposition_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("expectedLogin");
    QTest::addColumn<QString>("expectedDatabase");
    QTest::addColumn<QString>("expectedHash");

    // The database in the name wins over the argument: "user@s2" with "s9" gives login "user" and
    // database "S2", in upper case. The hash equals that of plain "user", so it does not cover the
    // database part.
    QTest::newRow("name-at-database") << "user@s2" << "pw" << "s9" << "user" << "S2"
                                      << "d8118f1bb6bd9998031053176a2c4bee";
    // Only the text between the first and the second at sign is the database; "@x" is dropped.
    QTest::newRow("two-at-signs") << "user@s2@x" << "pw" << "s9" << "user" << "S2"
                                  << "d8118f1bb6bd9998031053176a2c4bee";
    // An at sign with nothing after it still counts as naming a database, so the result is empty
    // and the argument "s9" is not used.
    QTest::newRow("trailing-at-empty-database") << "user@" << "pw" << "s9" << "user" << ""
                                                << "d8118f1bb6bd9998031053176a2c4bee";
    QTest::newRow("no-at-uses-argument") << "user" << "pw" << "s7" << "user" << "S7"
                                         << "d8118f1bb6bd9998031053176a2c4bee";
    // The null string makes the test call getAuth without a database, which then falls back to
    // "S0".
    QTest::newRow("two-argument-form") << "user" << "pw" << QString() << "user" << "S0"
                                       << "d8118f1bb6bd9998031053176a2c4bee";
    QTest::newRow("non-ascii-local-encoding") << "оператор@s5" << "пароль" << "" << "оператор"
                                              << "S5" << "cd1ee7dc3294270b0fbf7017ec4401cb";
}

void TestWebSocketLogin::requestComposition()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, expectedLogin);
    QFETCH(QString, expectedDatabase);
    QFETCH(QString, expectedHash);

    ScriptedServer server;
    // No stored login: the connection comes up without logging in.
    auto client = makeClient(server, QString());
    client->setData(QByteArray());
    QSignalSpy connectedSpy(client.get(), &WebSocketClient::connected);
    client->setIsActive(true);
    QVERIFY(connectedSpy.wait(5000));

    // A null database selects the two-argument form. The non-ASCII row has an empty but not null
    // one and so takes the other branch.
    if (database.isNull())
        client->getAuth(login, password);
    else
        client->getAuth(login, password, database);
    const PBPacket packet = waitForPacket(server, 1);
    QCOMPARE(int(packet.type()), int(PTGetAuth));
    const PBGetAuth request = loginRequest(packet);
    QCOMPARE(request.api(), 1u);
    QCOMPARE(text(request.hash()), expectedHash);
    QCOMPARE(request.has_database(), true);
    QCOMPARE(text(request.database()), expectedDatabase);
    QCOMPARE(text(request.clientversion()), QStringLiteral("2.4.0"));
    QCOMPARE(text(request.clientname()), QStringLiteral("Quillmar"));
    QCOMPARE(text(request.clienttype()).contains(QLatin1Char('-')), true);
    QCOMPARE(request.timezone(), 10800);
    // The data was set to an empty array, yet the field has to be present in the request.
    QCOMPARE(request.has_data(), true);
    QCOMPARE(request.has_clientkey(), false);
    // On an open connection getAuth splits the name at once, so login() already returns the part
    // before the at sign.
    QCOMPARE(client->login(), expectedLogin);
    QCOMPARE(client->database(), expectedDatabase);
    QCOMPARE(client->isAuth(), false);
}

void TestWebSocketLogin::loginGivenWhileDisconnectedSplitsOnConnect()
{
    ScriptedServer server;
    auto client = makeClient(server, QString(), QStringLiteral("K-old"));
    QCOMPARE(client->isActive(), false);

    // The client is inactive here, so getAuth stores its arguments and activates the connection
    // instead of sending anything itself.
    client->getAuth(QStringLiteral("user@s2"), QStringLiteral("pw"), QStringLiteral("s9"));
    // Stored as given; the installation key is forgotten; the connection opens.
    QCOMPARE(client->login(), QStringLiteral("user@s2"));
    QCOMPARE(client->database(), QStringLiteral("s9"));
    QCOMPARE(client->clientKey(), QString());
    QCOMPARE(client->isActive(), true);

    const PBGetAuth request = loginRequest(waitForPacket(server, 1));
    QCOMPARE(text(request.hash()), QStringLiteral("d8118f1bb6bd9998031053176a2c4bee"));
    QCOMPARE(text(request.database()), QStringLiteral("S2"));
    QCOMPARE(request.has_clientkey(), false);
    // The split was made when the request was built on connecting; until then login() still
    // returned "user@s2".
    QCOMPARE(client->login(), QStringLiteral("user"));
}

void TestWebSocketLogin::newLoginResetsBeforeFailingPending()
{
    ScriptedServer server;
    auto client = makeClient(server, QStringLiteral("first"));
    QSignalSpy authSpy(client.get(), &WebSocketClient::authChanged);
    client->setIsActive(true);
    // The uid is read from the request, since a reply is matched to the login by it.
    server.reply(waitForPacket(server, 1).uid(), PTAuth, authReply(5));
    QVERIFY(authSpy.wait(5000));
    QCOMPARE(client->isAuth(), true);

    QStringList events;
    QObject context;
    const auto record = [&events](const QString &what) {
        // The inner lambda holds its own copy of what, because the parameter is gone once record
        // returns, while events is shared so that the order across all callbacks can be compared.
        return [&events, what](const PBPacket &packet) {
            events << what + QLatin1Char(':') + text(packet.errorstring());
        };
    };
    PBGetAuth any;
    client->subscribe(PTGetDevStates, any, &context, record(QStringLiteral("subscription1")));
    client->subscribe(PTGetDevGroups, any, &context, record(QStringLiteral("subscription2")));
    client->request(PTGetDeviceList, any, &context, record(QStringLiteral("one-shot")));
    connect(client.get(), &WebSocketClient::newAuthRequested, &context, [&events, &client] {
        events << QStringLiteral("newAuthRequested");
        // Authorization has to be off already when the signal is emitted, so a slot that reacts to
        // it does not see the old login as valid.
        QCOMPARE(client->isAuth(), false);
    });
    waitForPacket(server, 4);

    client->getAuth(QStringLiteral("user@s2"), QStringLiteral("pw"));
    // The signal comes first and the one-shot's failure second, both before getAuth returns. The
    // two subscriptions have no entry: they are dropped without a call.
    QCOMPARE(events, (QStringList{QStringLiteral("newAuthRequested"),
                                  QStringLiteral("one-shot:New auth requested")}));
    // A second login before the reply is ignored; the ping shows nothing else went out.
    client->getAuth(QStringLiteral("other"), QStringLiteral("pw2"));
    client->requestWithoutPayload(PTPing);
    // One login, three requests, the second login and the ping make six packets. A request for
    // "other" would have taken the sixth place ahead of the ping.
    waitForPacket(server, 6);
    QCOMPARE(server.receivedTypes(), (QList<int>{PTGetAuth, PTGetDevStates, PTGetDevGroups,
                                                 PTGetDeviceList, PTGetAuth, PTPing}));
    const PBGetAuth request = loginRequest(server.received().at(4));
    QCOMPARE(text(request.hash()), QStringLiteral("d8118f1bb6bd9998031053176a2c4bee"));
    QCOMPARE(text(request.database()), QStringLiteral("S2"));
    QCOMPARE(client->login(), QStringLiteral("user"));
}

void TestWebSocketLogin::refusalForgetsCredentialsAndStaysClosed()
{
    ScriptedServer server;
    auto client = makeClient(server, QStringLiteral("user"), QStringLiteral("K1"));
    QSignalSpy authSpy(client.get(), &WebSocketClient::authChanged);
    QSignalSpy goneSpy(&server, &ScriptedServer::clientDisconnected);
    QSignalSpy errorSpy(client.get(), &WebSocketClient::packetError);
    client->setIsActive(true);

    const QString reason = QStringLiteral("Неверный логин или пароль");
    // A refusal is an idUser of -1 with a reason and without an error code. With an error code the
    // reply is treated as unusable, which unusableReplies covers.
    server.send(replyPacket(waitForPacket(server, 1).uid(), authReply(-1), -1, reason));
    QVERIFY(authSpy.wait(5000));
    QCOMPARE(authSpy.size(), 1);
    QCOMPARE(client->isAuth(), false);
    QCOMPARE(client->lastError(), reason);
    // The reason is the login's result, not also a stray error packet.
    QCOMPARE(errorSpy.size(), 0);
    QCOMPARE(client->lastAuth().iduser(), -1);
    // Name, password, database and key are all cleared, so the refused credentials cannot be sent
    // again by a later connection.
    QCOMPARE(client->login(), QString());
    QCOMPARE(client->password(), QString());
    QCOMPARE(client->database(), QString());
    QCOMPARE(client->clientKey(), QString());
    // The client deactivates itself, and this is what closes the connection and rules out a
    // reconnect.
    QCOMPARE(client->isActive(), false);
    QVERIFY(goneSpy.wait(5000));

    // Several reconnect pauses pass without a new connection.
    Quiet::wait(5 * ReconnectPause);
    QCOMPARE(server.connectionCount(), 1);
}

void TestWebSocketLogin::installationKey_data()
{
    QTest::addColumn<QString>("storedKey");
    QTest::addColumn<bool>("sentFirst");

    QTest::newRow("no-key") << QString() << false;
    // A key made up of white space counts as no key and is not sent.
    QTest::newRow("blank-key") << QStringLiteral(" \t ") << false;
    QTest::newRow("stored-key") << QStringLiteral("K-stored") << true;
}

void TestWebSocketLogin::installationKey()
{
    QFETCH(QString, storedKey);
    QFETCH(bool, sentFirst);

    ScriptedServer server;
    auto client = makeClient(server, QStringLiteral("user"), storedKey);
    QSignalSpy authSpy(client.get(), &WebSocketClient::authChanged);
    // The list outlives a single data row, so the lines of the row before must go.
    capturedLog.clear();
    // Installed before the activation, so that the log lines of the first login are caught as
    // well.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    client->setIsActive(true);

    const PBGetAuth first = loginRequest(waitForPacket(server, 1));
    QCOMPARE(first.has_clientkey(), sentFirst);
    QCOMPARE(text(first.clientkey()), sentFirst ? storedKey : QString());
    server.reply(server.received().at(0).uid(), PTAuth, authReply(7, "K-new"));
    QVERIFY(authSpy.wait(5000));
    QCOMPARE(client->isAuth(), true);
    QCOMPARE(client->lastAuth().iduser(), 7);
    QCOMPARE(client->clientKey(), QStringLiteral("K-new"));

    // The next connection logs in again with the new key; an empty key in
    // that reply replaces it.
    server.closeClient();
    const PBGetAuth second = loginRequest(waitForPacket(server, 2));
    QCOMPARE(text(second.clientkey()), QStringLiteral("K-new"));
    // The reply has no key field, and the client takes that as an empty key instead of holding on
    // to "K-new".
    server.reply(server.received().at(1).uid(), PTAuth, authReply(7));
    QVERIFY(authSpy.wait(5000));
    QCOMPARE(client->clientKey(), QString());
    qInstallMessageHandler(previous);

    // Finding both login attempts proves that the log was really captured; without this, the empty
    // search results below would say nothing.
    QCOMPARE(capturedLog.filter(QStringLiteral("WebSocket auth attempt")).size(), 2);
    for (const QString &secret : {QStringLiteral("K-new"), QStringLiteral("pw-secret")})
        QCOMPARE(capturedLog.filter(secret), QStringList());
    if (sentFirst)
        QCOMPARE(capturedLog.filter(storedKey), QStringList());
}

void TestWebSocketLogin::unusableReplies_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("errorString");

    PBAuth withoutUser;
    withoutUser.set_idorg(4);
    // The body alone would be a good login for user 5, but an error code in the envelope overrides
    // it.
    QTest::newRow("error-code-and-text") << authReply(5) << 3 << QStringLiteral("Database unavailable");
    // A code of 0 is still an error code, because it is present in the packet.
    QTest::newRow("error-code-without-text") << authReply(5) << 0 << QString();
    // Without iduser the reply says neither who logged in nor that the login was refused.
    // SerializePartialAsString is needed to build it, as the message is incomplete.
    QTest::newRow("missing-idUser") << QByteArray::fromStdString(withoutUser.SerializePartialAsString())
                                    << -1 << QString();
    QTest::newRow("garbage-data") << QByteArray("\xff\xff\xff", 3) << -1 << QStringLiteral("odd");
}

void TestWebSocketLogin::unusableReplies()
{
    QFETCH(QByteArray, data);
    QFETCH(int, errorCode);
    QFETCH(QString, errorString);

    ScriptedServer server;
    auto client = makeClient(server, QStringLiteral("user"), QStringLiteral("K1"));
    QSignalSpy authSpy(client.get(), &WebSocketClient::authChanged);
    QSignalSpy errorSpy(client.get(), &WebSocketClient::packetError);
    client->setIsActive(true);
    server.send(replyPacket(waitForPacket(server, 1).uid(), data, errorCode, errorString));
    QVERIFY(authSpy.wait(5000));

    // An error of the login reply is the login's result, not an error packet.
    QCOMPARE(errorSpy.size(), 0);
    QCOMPARE(client->isAuth(), false);
    QCOMPARE(client->lastError(), errorString.isNull() ? QString() : errorString);
    // The id is -1 even in the rows whose body names user 5, so a rejected body is not kept.
    QCOMPARE(client->lastAuth().iduser(), -1);
    // Unlike a refusal, an unusable reply says nothing about the credentials. They stay stored,
    // and the connection stays open and active.
    QCOMPARE(client->login(), QStringLiteral("user"));
    QCOMPARE(client->password(), QStringLiteral("pw-secret"));
    QCOMPARE(client->clientKey(), QStringLiteral("K1"));
    QCOMPARE(client->isConnected(), true);
    QCOMPARE(client->isActive(), true);
}

void TestWebSocketLogin::silentServerFailsLoginAsConnectionError()
{
    ScriptedServer server;
    auto client = makeClient(server, QStringLiteral("user"));
    // Shortened so that the login gives up well within the five seconds for which authChanged is
    // awaited.
    client->setLoginTimeout(300);
    QSignalSpy authSpy(client.get(), &WebSocketClient::authChanged);
    QSignalSpy goneSpy(&server, &ScriptedServer::clientDisconnected);
    client->setIsActive(true);
    const PBPacket first = waitForPacket(server, 1);

    QVERIFY(authSpy.wait(5000));
    QCOMPARE(authSpy.size(), 1);
    QCOMPARE(client->isAuth(), false);
    QCOMPARE(client->lastError(), QStringLiteral("Connection error: no reply to the login"));
    // The client ends the silent connection by itself but stays active, so it reconnects after the
    // usual pause and logs in with the stored name.
    QVERIFY(goneSpy.wait(5000));

    // A late reply to the abandoned login is not taken; the reconnect logs in again.
    const PBPacket second = waitForPacket(server, 2);
    QCOMPARE(int(second.type()), int(PTGetAuth));
    // Sent on the new connection under the first login's uid, which is no longer registered.
    server.reply(first.uid(), PTAuth, authReply(5));
    server.reply(second.uid(), PTAuth, authReply(6));
    QTRY_COMPARE_WITH_TIMEOUT(client->isAuth(), true, 5000);
    // The two replies carry different users so that the result shows which one was taken: 6
    // belongs to the second login, 5 to the abandoned one.
    QCOMPARE(client->lastAuth().iduser(), 6);
    QCOMPARE(client->login(), QStringLiteral("user"));
}

void TestWebSocketLogin::disconnectDuringLoginEmitsNothing()
{
    ScriptedServer server;
    auto client = makeClient(server, QStringLiteral("user"));
    QSignalSpy authSpy(client.get(), &WebSocketClient::authChanged);
    QSignalSpy disconnectedSpy(client.get(), &WebSocketClient::disconnected);
    client->setIsActive(true);
    waitForPacket(server, 1);

    server.closeClient();
    QVERIFY(disconnectedSpy.wait(5000));
    // A login cut off by a disconnect has no result of its own; the disconnected signal is the
    // only notice. A login that times out does emit authChanged.
    QCOMPARE(authSpy.size(), 0);
    // The failed login no longer counts as running: the reconnect logs in.
    QCOMPARE(int(waitForPacket(server, 2).type()), int(PTGetAuth));
    QCOMPARE(server.connectionCount(), 2);
}

QTEST_MAIN(TestWebSocketLogin)
#include "tst_websocketlogin.moc"
