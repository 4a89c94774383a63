/*
 * Drives a real DemoServer through loopback sockets and HTTP requests, and compares what comes
 * back with what the server object itself reports. QtTest calls init and cleanup around each data
 * row, so handlers, forced errors, silence and held requests set by one test are gone before the
 * next. A typical test opens a DemoClient on the server's address, sends a packet, keeps the uid
 * that send or login returned, and waits for a reply under that uid. Tests of TLS and of the
 * simulation build their own local DemoServer instead. Server and client share the test's process,
 * so waiting has to go through calls that run the event loop.
 */
#include <QJsonDocument>
#include <QMap>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "democlient.h"
#include "demoserver.h"
#include "demosession.h"
#include "demosimulation.h"
#include "wireschema.h"
#include "quiet.h"

// The demo server's core over a real loopback WebSocket: login, the handler
// table, subscriptions and pushes, keep-alive, faults and bad input.
class TestDemoServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginReply_data();
    void loginReply();
    void requestBeforeLoginIsRefused();
    void pushReachesSubscriberUnderItsUid();
    void pushedErrorsReachSubscriberInOrder();
    void newLoginEndsSubscriptions();
    void pingBothWays();
    void errorReplyOnDemand();
    void silenceSendsNothing();
    void heldRequestsAreAnsweredOnRelease();
    void dropConnections();
    void malformedFramesReachClient();
    void badInputNeverStopsServer_data();
    void badInputNeverStopsServer();
    void unknownPathRefused();
    void secureLogin();
    void tlsFilesChecked_data();
    void tlsFilesChecked();
    void httpServesFolderOnly_data();
    void httpServesFolderOnly();
    void fixtureErrors_data();
    void fixtureErrors();
    void simulationIsDeterministic();
    void unitRegainingItsLinkReportsAtOnce();

private:
    // Two logged-in clients, subscriber subscribed to PTGetDevTypes: its
    // subscription's uid, 0 where a step failed.
    int subscribeOneOfTwo(DemoClient &subscriber, DemoClient &bystander);

    // Made anew by init and destroyed by cleanup for each test row. It stays valid for the whole
    // body of a test, which may therefore pass server.get() to a QSignalSpy.
    std::unique_ptr<DemoServer> server;
};

void TestDemoServer::initTestCase()
{
    // Runs once for the whole program, ahead of the first init and so ahead of the first packet.
    registerWireSchema();
}

void TestDemoServer::init()
{
    // Replacing the pointer gives the row a server without sessions, handlers or subscriptions
    // from the row before. A failed check here makes QtTest skip the test body, so the tests need
    // not look at the server's state again.
    server = std::make_unique<DemoServer>();
    QString error;
    // The folder macro is a string literal, and the compiler joins it to the file name. That is
    // why it stands inside QStringLiteral without a plus sign.
    QVERIFY2(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    // The login reply hands out addresses built on httpBaseUrl, so the HTTP side is up before a
    // client can log in.
    QVERIFY(server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    QVERIFY(server->listen());
}

void TestDemoServer::cleanup()
{
    server.reset();
}

// An idUser of -1 stands for a refused login. The isAdmin column is read only for accepted ones,
// so its value in the refused rows has no effect.
void TestDemoServer::loginReply_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("idUser");
    QTest::addColumn<bool>("isAdmin");

    QTest::newRow("right-digest") << "tovik" << "tovik" << 1 << false;
    QTest::newRow("admin-user") << "operator" << "operator" << 2 << true;
    QTest::newRow("wrong-password") << "tovik" << "tovik1" << -1 << false;
    QTest::newRow("unknown-user") << "nobody" << "tovik" << -1 << false;
    QTest::newRow("empty-credentials") << "" << "" << -1 << false;
    // The text lies outside ASCII, so this row also takes the password's encoding through the
    // client; it must end as a plain refusal like the others.
    QTest::newRow("non-ascii-password") << "tovik" << "пароль" << -1 << false;
}

void TestDemoServer::loginReply()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(int, idUser);
    QFETCH(bool, isAdmin);

    DemoClient client;
    QVERIFY(client.open(server->url()));
    PBPacket reply;
    // login sends the request and returns its uid at once; waitFor then runs until the packet with
    // that uid is there and copies it into reply.
    QVERIFY(client.waitFor(client.login(login, password), &reply));
    QCOMPARE(int(reply.type()), int(PTAuth));
    // A refusal is not a protocol error: the packet is still PTAuth and carries no error code.
    // What tells it apart is iduser -1 together with an error string.
    QCOMPARE(reply.has_errorcode(), false);
    PBAuth auth;
    QVERIFY(auth.ParseFromString(reply.data()));
    QCOMPARE(auth.iduser(), idUser);
    // A refused reply is checked no further, as the group, key and data fields below belong to an
    // accepted login. For "tovik" with "tovik1" the test ends here after finding the error string.
    if (idUser == -1) {
        QCOMPARE(reply.has_errorstring(), true);
        return;
    }
    QCOMPARE(reply.has_errorstring(), false);
    QCOMPARE(auth.idgroup(), 1);
    QCOMPARE(auth.idorg(), 1);
    QCOMPARE(auth.clientkey().empty(), false);
    // The user's details travel as JSON text inside the protobuf data field. Unparsable text would
    // give an empty object, and the serverTime check below would then fail on 0.
    const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(auth.data())).object();
    QCOMPARE(data.value("isAdmin").toBool(), isAdmin);
    // Both sides are in seconds since the epoch. The 60 second margin allows for the time between
    // the server's reply and this comparison.
    QVERIFY(qAbs(data.value("serverTime").toDouble() - QDateTime::currentSecsSinceEpoch()) < 60);
    const QJsonObject urls = data.value("urls").toObject();
    QCOMPARE(urls.value("maps").toString(), server->httpBaseUrl() + "/index.html");
    for (const char *key : {"charts", "geocoder", "data"})
        QCOMPARE(urls.value(key).toString().startsWith(server->httpBaseUrl()), true);
}

void TestDemoServer::requestBeforeLoginIsRefused()
{
    // Counts the handler's runs. It tells a request refused before the handler from one that the
    // handler itself answered.
    int calls = 0;
    server->registerHandler(PTGetDevTypes, [&calls](DemoSession &session, const PBPacket &request) {
        ++calls;
        session.reply(request, PTDevTypes);
    });
    DemoClient client;
    QVERIFY(client.open(server->url()));
    PBPacket reply;
    QVERIFY(client.waitFor(client.send(PTGetDevTypes), &reply));
    // The refusal comes as an error reply under the request's uid, so a client waiting for its
    // answer is not left hanging. The counter still at 0 shows that the login check stands ahead
    // of the handler table.
    QCOMPARE(reply.has_errorcode(), true);
    QCOMPARE(QString::fromStdString(reply.errorstring()), QStringLiteral("Требуется вход в систему"));
    QCOMPARE(calls, 0);

    QVERIFY(client.loginAndWait("tovik", "tovik"));
    // The same request on the same connection now gets through, so the earlier refusal neither
    // closed the session nor marked it. The count goes from 0 to exactly 1: the refused request
    // was not kept and run later.
    QVERIFY(client.waitFor(client.send(PTGetDevTypes), &reply));
    QCOMPARE(reply.has_errorcode(), false);
    QCOMPARE(int(reply.type()), int(PTDevTypes));
    QCOMPARE(calls, 1);
}

// Both clients log in, but only the subscriber sends the request whose handler subscribes. Having
// waited for the reply, the caller can rely on the subscription being in place, and on one packet
// already received under the returned uid.
int TestDemoServer::subscribeOneOfTwo(DemoClient &subscriber, DemoClient &bystander)
{
    server->registerHandler(PTGetDevTypes, [](DemoSession &session, const PBPacket &request) {
        // The subscription is filed under the request's own uid, so later pushes reach the client
        // under the same number as the first reply.
        session.subscribe(request.uid(), PTGetDevTypes);
        session.reply(request, PTDevTypes);
    });
    if (!subscriber.open(server->url()) || !bystander.open(server->url())
        || !subscriber.loginAndWait("tovik", "tovik") || !bystander.loginAndWait("operator", "operator"))
        return 0;
    const int uid = subscriber.send(PTGetDevTypes);
    return subscriber.waitFor(uid) ? uid : 0;
}

void TestDemoServer::pushReachesSubscriberUnderItsUid()
{
    DemoClient subscriber;
    DemoClient bystander;
    const int uid = subscribeOneOfTwo(subscriber, bystander);
    QVERIFY(uid != 0);
    QCOMPARE(server->subscriberCount(PTGetDevTypes), 1);

    // The bystander already holds its login reply, so the check compares with this count and not
    // with zero.
    const int before = bystander.received.size();
    // The length is given because the data ends in a zero byte; without it the array would stop
    // after one byte. The std::string below needs its length for the same reason.
    server->push(PTGetDevTypes, PTDevTypes, QByteArray("\x0a\x00", 2));
    PBPacket push;
    // The first reply came under this uid and with this type too. It is the data, compared below,
    // that shows this packet to be the push.
    QVERIFY(subscriber.waitFor(uid, &push, 3000, 1));
    QCOMPARE(int(push.type()), int(PTDevTypes));
    QCOMPARE(push.data(), std::string("\x0a\x00", 2));
    // An absence can only be checked after a stray packet has had time to arrive. Without the
    // pause the next line could pass merely because it ran too early.
    Quiet::wait();
    QCOMPARE(bystander.received.size(), before);
}

// A subscription whose updates fail: each error under the subscription's
// uid, in order, an empty text and code 0 as they are; nobody else gets one.
void TestDemoServer::pushedErrorsReachSubscriberInOrder()
{
    DemoClient subscriber;
    DemoClient bystander;
    const int uid = subscribeOneOfTwo(subscriber, bystander);
    QVERIFY(uid != 0);

    const int before = bystander.received.size();
    // The four entries differ in code, length and emptiness. The 200 character text is longer than
    // 127 bytes, so its protobuf length prefix takes two bytes instead of one.
    const QList<DemoServer::ErrorReply> errors{{PEDatabase, QStringLiteral("database is down")},
                                               {PEOther, QString(200, QLatin1Char('E'))},
                                               {0, QStringLiteral("code 0")},
                                               {PEOther, QString()}};
    server->pushErrors(PTGetDevTypes, errors);
    // The 1 is the reply to the subscribing request, which came under the same uid. With four
    // errors the count has to reach 5.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.countFor(uid), 1 + errors.size(), 3000);
    // Takes the last four packets, leaving out the login reply and the first reply. With 6 packets
    // received, mid starts at index 2.
    const QList<PBPacket> received = subscriber.received.mid(subscriber.received.size() - errors.size());
    for (int i = 0; i < errors.size(); ++i) {
        QCOMPARE(received.at(i).uid(), uid);
        // Presence is checked apart from the value because the third entry has code 0, which
        // errorcode() would also return for a field that was not set.
        QCOMPARE(received.at(i).has_errorcode(), true);
        QCOMPARE(received.at(i).errorcode(), errors.at(i).code);
        QCOMPARE(QString::fromStdString(received.at(i).errorstring()), errors.at(i).text);
    }
    Quiet::wait();
    QCOMPARE(bystander.received.size(), before);
}

// Logs in twice over one connection. The subscriber count falls from 1 to 0 by the time the second
// login's reply has arrived, so a client must subscribe again after each login, even as the same
// user.
void TestDemoServer::newLoginEndsSubscriptions()
{
    server->registerHandler(PTGetDevTypes, [](DemoSession &session, const PBPacket &request) {
        session.subscribe(request.uid(), PTGetDevTypes);
        session.reply(request, PTDevTypes);
    });
    DemoClient client;
    QVERIFY(client.open(server->url()));
    QVERIFY(client.loginAndWait("tovik", "tovik"));
    QVERIFY(client.waitFor(client.send(PTGetDevTypes)));
    QCOMPARE(server->subscriberCount(PTGetDevTypes), 1);
    QVERIFY(client.loginAndWait("tovik", "tovik"));
    QCOMPARE(server->subscriberCount(PTGetDevTypes), 0);
}

void TestDemoServer::pingBothWays()
{
    DemoClient client;
    QVERIFY(client.open(server->url()));
    // The client may ping before its login.
    PBPacket pong;
    // No login has been made on this connection, so ping is exempt from the check that refuses
    // other requests.
    const int uid = client.send(PTPing, std::string(), false);
    QVERIFY(client.waitFor(uid, &pong));
    QCOMPARE(int(pong.type()), int(PTPong));
    QCOMPARE(pong.has_data(), false);

    server->pingClients();
    // A ping started by the server answers no request and arrives under uid 0. The count therefore
    // separates it from the pong above, which came under the client's own uid.
    QTRY_COMPARE_WITH_TIMEOUT(client.countFor(0), 1, 3000);
    QCOMPARE(int(client.received.last().type()), int(PTPing));
    // Created before the pong is sent, as a spy records only the signals emitted after its
    // construction.
    QSignalSpy pongs(server.get(), &DemoServer::pongReceived);
    client.send(PTPong, std::string(), false);
    QVERIFY(pongs.wait(3000));
}

void TestDemoServer::errorReplyOnDemand()
{
    // The forced error takes the place of the normal answer for this packet type, and it works
    // without a login because ping does.
    server->setErrorReply(PTPing, PEDatabase, QStringLiteral("database is down"));
    DemoClient client;
    QVERIFY(client.open(server->url()));
    PBPacket reply;
    QVERIFY(client.waitFor(client.send(PTPing, std::string(), false), &reply));
    QCOMPARE(reply.errorcode(), int(PEDatabase));
    QCOMPARE(QString::fromStdString(reply.errorstring()), QStringLiteral("database is down"));

    server->clearErrorReplies();
    // Repeats the request on the same connection: once the forced errors are cleared, the normal
    // pong returns without a new session.
    QVERIFY(client.waitFor(client.send(PTPing, std::string(), false), &reply));
    QCOMPARE(reply.has_errorcode(), false);
}

void TestDemoServer::silenceSendsNothing()
{
    DemoClient client;
    QVERIFY(client.open(server->url()));
    QVERIFY(client.loginAndWait("tovik", "tovik"));
    // Set only after the login, whose reply would otherwise be held back as well.
    server->setSilent(true);
    QSignalSpy received(server.get(), &DemoServer::packetReceived);
    const int uid = client.send(PTPing, std::string(), false);
    // Proves that the server did receive the ping. Without this wait, a count of zero below could
    // just mean that the packet was still on its way.
    QVERIFY(received.wait(3000));
    server->pingClients();
    Quiet::wait();
    // Covers both directions: uid is the reply to the client's ping, and 0 is where the ping from
    // pingClients would have shown up.
    QCOMPARE(client.countFor(uid), 0);
    QCOMPARE(client.countFor(0), 0);

    server->setSilent(false);
    QVERIFY(client.waitFor(client.send(PTPing, std::string(), false)));
}

void TestDemoServer::heldRequestsAreAnsweredOnRelease()
{
    int calls = 0;
    server->registerHandler(PTGetDevTypes, [&calls](DemoSession &session, const PBPacket &request) {
        ++calls;
        session.reply(request, PTDevTypes);
    });
    DemoClient client;
    QVERIFY(client.open(server->url()));
    // Holding begins before the login is sent, so the login is queued too and the session is not
    // yet logged in while the second request waits.
    server->setHolding(true);
    const int login = client.login(QStringLiteral("tovik"), QStringLiteral("tovik"));
    // Sent without waiting for the login's reply. Handled out of order, it would be refused as a
    // request before login.
    const int types = client.send(PTGetDevTypes);
    QTRY_COMPARE_WITH_TIMEOUT(server->heldCount(), 2, 3000);
    QCOMPARE(client.countFor(login), 0);
    QCOMPARE(calls, 0);

    // In the order they came: the second request finds its session logged in.
    server->setHolding(false);
    // The queue is already empty when setHolding returns, with no turn of the event loop in
    // between.
    QCOMPARE(server->heldCount(), 0);
    PBPacket reply;
    QVERIFY(client.waitFor(login, &reply));
    QCOMPARE(reply.has_errorcode(), false);
    QVERIFY(client.waitFor(types, &reply));
    QCOMPARE(reply.has_errorcode(), false);
    // The held request ran its handler once, at the release and not also on arrival.
    QCOMPARE(calls, 1);
}

void TestDemoServer::dropConnections()
{
    DemoClient client;
    QVERIFY(client.open(server->url()));
    // The session is counted by the time open returns, which gives the later fall to 0 a known
    // start.
    QCOMPARE(server->sessionCount(), 1);
    QSignalSpy disconnected(&client.socket, &QWebSocket::disconnected);
    server->dropConnections();
    QVERIFY(disconnected.wait(3000));
    // The client's signal and the server's own bookkeeping need not come in the same turn of the
    // event loop, so the count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(server->sessionCount(), 0, 3000);
}

void TestDemoServer::malformedFramesReachClient()
{
    DemoClient client;
    QVERIFY(client.open(server->url()));
    server->sendMalformedFrames();
    // Looks at the raw frames the client keeps, since these two cannot be matched to a uid: they
    // do not parse as packets.
    QTRY_COMPARE_WITH_TIMEOUT(client.frames.size(), 2, 3000);
    PBPacket packet;
    QCOMPARE(packet.ParseFromArray(client.frames[0].constData(), client.frames[0].size()), false);
    QCOMPARE(packet.ParseFromArray(client.frames[1].constData(), client.frames[1].size()), false);
}

// The flag says whether the server can answer at all. Where a uid can be read from the frame, an
// error reply under 7 is expected; otherwise there is nothing to address a reply to and silence is
// right.
void TestDemoServer::badInputNeverStopsServer_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("errorReplyExpected");

    PBPacket unknownHandler;
    unknownHandler.set_uid(7);
    // No handler for this type is registered by init or by the test, so the request is well formed
    // and still cannot be served.
    unknownHandler.set_type(PTGetStatTasks);
    PBPacket badLogin;
    badLogin.set_uid(7);
    badLogin.set_type(PTGetAuth);
    badLogin.set_data("\xff\xff\xff", 3);

    // For this row and the next two no reply is expected; the test goes on to show that the
    // connection still works after them.
    QTest::newRow("empty-frame") << QByteArray() << false;
    QTest::newRow("garbage") << QByteArray("\xff\xfe\xfd\x00\x01", 5) << false;
    QTest::newRow("truncated-varint") << QByteArray("\x08\xff", 2) << false;
    // uid 7 then type 74, which no packet type has: answered under uid 7.
    QTest::newRow("unknown-type-value") << QByteArray("\x08\x07\x18\x4a", 4) << true;
    // Nothing follows the uid, yet that is enough for an error reply to find its request.
    QTest::newRow("missing-type") << QByteArray("\x08\x07", 2) << true;
    QTest::newRow("no-handler") << QByteArray::fromStdString(unknownHandler.SerializeAsString()) << true;
    QTest::newRow("unparsable-login") << QByteArray::fromStdString(badLogin.SerializeAsString()) << true;
}

void TestDemoServer::badInputNeverStopsServer()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, errorReplyExpected);

    DemoClient client;
    QVERIFY(client.open(server->url()));
    // Goes ahead of the frame under test, so each row also shows that a text message neither
    // closes the connection nor draws a reply under uid 7.
    client.socket.sendTextMessage(QStringLiteral("text is ignored"));
    client.socket.sendBinaryMessage(frame);
    PBPacket reply;
    // The result itself is compared: a reply must come where one is expected and must not where
    // none is. The silent rows run out their full timeout, so theirs is 300 ms and not 3000.
    QCOMPARE(client.waitFor(7, &reply, errorReplyExpected ? 3000 : 300), errorReplyExpected);
    if (errorReplyExpected)
        QCOMPARE(reply.has_errorcode(), true);
    // Moves the client's numbering away from 7, the uid inside the raw frames, so a late reply to
    // a frame cannot be taken for the answer to the ping.
    client.lastUid = 100;
    // Ping and login on the same connection show that the bad frame cost neither the server nor
    // this session anything.
    QVERIFY(client.waitFor(client.send(PTPing, std::string(), false)));
    QVERIFY(client.loginAndWait("tovik", "tovik"));
}

// Uses a bare QWebSocket, as the connection is expected to end instead of opening for use. Host
// and port are the server's own, so the changed path is the sole reason for the refusal.
void TestDemoServer::unknownPathRefused()
{
    QWebSocket socket;
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    QUrl url = server->url();
    url.setPath(QStringLiteral("/other"));
    socket.open(url);
    QVERIFY(disconnected.wait(3000));
    // A refused connection must not stay behind as a session.
    QTRY_COMPARE_WITH_TIMEOUT(server->sessionCount(), 0, 1000);
}

void TestDemoServer::secureLogin()
{
    // A second server with its own port, as the one from init is already listening without TLS.
    DemoServer secure;
    secure.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"));
    QString error;
    // Comes before listen, so the server starts out secure and its address has the wss scheme.
    QVERIFY2(secure.setTls(QStringLiteral(DEMOSERVER_TEST_CERT), QStringLiteral(DEMOSERVER_TEST_KEY), &error),
             qPrintable(error));
    QVERIFY(secure.listen());
    QCOMPARE(secure.url().toString(), QStringLiteral("wss://127.0.0.1:%1/wss").arg(secure.port()));

    DemoClient client;
    // The test certificate is self-signed; only this test client accepts it.
    connect(&client.socket, &QWebSocket::sslErrors, &client.socket,
            [&client](const QList<QSslError> &) { client.socket.ignoreSslErrors(); });
    QVERIFY(client.open(secure.url()));
    QVERIFY(client.loginAndWait("tovik", "tovik"));
}

// One row has no file to read; the other two name readable files with the wrong kind of content in
// one of the places.
void TestDemoServer::tlsFilesChecked_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");

    QTest::newRow("missing-certificate") << "/nonexistent/cert.pem" << DEMOSERVER_TEST_KEY;
    QTest::newRow("key-as-certificate") << DEMOSERVER_TEST_KEY << DEMOSERVER_TEST_KEY;
    QTest::newRow("certificate-as-key") << DEMOSERVER_TEST_CERT << DEMOSERVER_TEST_CERT;
}

void TestDemoServer::tlsFilesChecked()
{
    QFETCH(QString, cert);
    QFETCH(QString, key);

    DemoServer secure;
    QString error;
    QCOMPARE(secure.setTls(cert, key, &error), false);
    QCOMPARE(error.isEmpty(), false);
    // A failed setTls leaves the server without TLS, not half set up with one file accepted.
    QCOMPARE(secure.isSecure(), false);
}

void TestDemoServer::httpServesFolderOnly_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    QTest::newRow("device-icon") << "/images/devices/1.png" << 200;
    QTest::newRow("default-device-icon") << "/images/devices/0.png" << 200;
    QTest::newRow("sensor-icon") << "/images/sensors/fuel.svg" << 200;
    QTest::newRow("missing-file") << "/images/devices/none.png" << 404;
    QTest::newRow("parent-folder") << "/images/../../demoserver.cpp" << 404;
    // %2e is the percent-encoded dot, so once decoded this is the same climb out of the folder as
    // in the row above. A check made on the undecoded text would let it through.
    QTest::newRow("encoded-parent-folder") << "/images/%2e%2e/%2e%2e/demoserver.cpp" << 404;
}

void TestDemoServer::httpServesFolderOnly()
{
    QFETCH(QString, path);
    QFETCH(int, status);

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server->httpBaseUrl() + path));
    QNetworkReply *reply = manager.get(request);
    // Attached after the request was started, which loses nothing: the reply finishes through the
    // event loop, and that does not run before the wait.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    // The status is compared and not the reply's error, because 404 is the right outcome in half
    // of the rows.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    reply->deleteLater();
}

// Covers text that is cut off, valid JSON of the wrong shape, and objects that break a rule: an
// entry without an id, id 1 used twice, and a parent 9 where group 1 alone exists.
void TestDemoServer::fixtureErrors_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("not-json") << QByteArray("{\"users\": [");
    QTest::newRow("json-array") << QByteArray("[1, 2]");
    QTest::newRow("user-without-id") << QByteArray(R"({"users":[{"login":"a","password":"b"}]})");
    QTest::newRow("duplicate-group") << QByteArray(R"({"groups":[{"id":1,"name":"a"},{"id":1,"name":"b"}]})");
    QTest::newRow("unknown-parent") << QByteArray(R"({"groups":[{"id":1,"name":"a","idParent":9}]})");
    QTest::newRow("object-without-id") << QByteArray(R"({"objects":[{"name":"x"}]})");
}

void TestDemoServer::fixtureErrors()
{
    QFETCH(QByteArray, json);

    QTemporaryDir dir;
    QFile file(dir.filePath("fixture.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    // Closing flushes the text to disk, so loadFixture does not read an empty or partial file.
    file.close();
    QString error;
    QCOMPARE(server->loadFixture(file.fileName(), &error), false);
    QCOMPARE(error.isEmpty(), false);
    // init had loaded the default fixture into this server. The empty lists show that a failed
    // load leaves neither the old account nor the part read before the error.
    QCOMPARE(server->account().objects.size(), 0);
    QCOMPARE(server->account().users.size(), 0);
}

void TestDemoServer::simulationIsDeterministic()
{
    // Plays 50 steps on a server that does not listen and returns the final positions with the
    // number of state changes. A new server for each run keeps the first run's movement out of the
    // second.
    auto run = [](quint32 seed) {
        DemoServer s;
        s.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"));
        s.simulation()->setSeed(seed);
        // The course is a function of time: both runs start at the same moment.
        s.simulation()->setClock(1765000000);
        s.simulation()->setSpeed(30);
        QVector<int> changed;
        QObject::connect(s.simulation(), &DemoSimulation::stepped, &s,
                         [&changed](const QVector<int> &states, const QVector<int> &) { changed += states; });
        for (int i = 0; i < 50; ++i)
            s.simulation()->step();
        QStringList positions;
        for (const DemoObject &o : qAsConst(s.account().objects))
            positions << QStringLiteral("%1:%2,%3,%4").arg(o.idDev).arg(o.state.lon, 0, 'f', 7).arg(o.state.lat, 0, 'f', 7).arg(o.offline);
        return qMakePair(positions, changed.size());
    };
    const auto first = run(7);
    QCOMPARE(run(7), first);
    // Two runs in which nothing happened would also be equal, so at least one change is required.
    QVERIFY(first.second > 0);
    // Only the positions are compared here, as two seeds may well produce the same number of
    // changes.
    QVERIFY(run(8).first != first.first);
}

// A unit whose link comes back reports in that very step, so that its
// history, which runs to the present again, never holds a stretch it has not
// told of; one that loses its link keeps its last report.
void TestDemoServer::unitRegainingItsLinkReportsAtOnce()
{
    DemoServer s;
    QVERIFY(s.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    // With seed and clock fixed, the 6000 steps play out the same way on each run, so the test
    // cannot pass or fail by chance.
    s.simulation()->setSeed(5);
    s.simulation()->setClock(1765000000);
    int regained = 0;
    int lost = 0;
    for (int i = 0; i < 6000; ++i) {
        // Link state and last report time of each unit before the step, keyed by device id. What
        // happened to a unit is read from the difference after the step.
        QMap<int, QPair<bool, quint32>> before;
        for (const DemoObject &o : qAsConst(s.account().objects))
            before.insert(o.idDev, qMakePair(o.offline, o.state.gpsTime));
        s.simulation()->step();
        for (const DemoObject &o : qAsConst(s.account().objects)) {
            const QPair<bool, quint32> was = before.value(o.idDev);
            if (was.first && !o.offline) {
                ++regained;
                // The report must carry the simulation's present time, not the time at which the
                // link was lost.
                QCOMPARE(o.state.gpsTime, s.simulation()->now());
            } else if (o.offline) {
                // Counts the moment of loss alone: a unit offline for ten steps adds 1 on the
                // first and 0 on the other nine. The time check below holds for all ten.
                lost += was.first ? 0 : 1;
                QCOMPARE(o.state.gpsTime, was.second);
            }
        }
    }
    // Without a unit of both kinds the checks in the loop would have proved nothing.
    QVERIFY2(regained > 0 && lost > 0, qPrintable(QStringLiteral("%1 regained, %2 lost").arg(regained).arg(lost)));
}

// Needs an event loop but no windows, hence the variant with a QCoreApplication.
QTEST_GUILESS_MAIN(TestDemoServer)
#include "tst_demoserver.moc"
