/*
 * Follows packets between the client's callers and a test server: a request or subscription goes
 * out under a uid, the server replies with that uid, and the callback registered for it runs. Uids
 * count up from 1 on a new client, so the tests can write them as literals. A packet whose uid has
 * no registration is handled by its type instead, and several tests build on this: PTRunAppUpdate
 * sent to a dead uid raises newAppUpdatesAvaible, which proves that no callback took it. Packets
 * are handled in order, so the visible effect of a later one shows that earlier ones are done.
 */
#include <QPointer>
#include <QThread>

#include "testclient.h"
#include "quiet.h"

// Requests, subscriptions and the dispatch of what the server sends: refusals,
// registrations by uid, their failing when the connection ends, pings and
// pushes that match no registration.
class TestWebSocketDispatch : public QObject
{
    Q_OBJECT

private slots:
    void refusalsBeforeConnectAndLogin();
    void pingAnsweredOnlyAfterLogin();
    void subscriptionsAndOneShots();
    void callbackKeepsTheDeliveredPacketsData();
    void droppedContextLosesItsCallbacks();
    void serverCloseFailsOneShotsOnly();
    void failingSurvivesCallbacksThatSend_data();
    void failingSurvivesCallbacksThatSend();
    void badInputIsDropped_data();
    void badInputIsDropped();
    void appUpdatePush_data();
    void appUpdatePush();
    void destructionFailsPendingWithTerminating();
};

void TestWebSocketDispatch::refusalsBeforeConnectAndLogin()
{
    ScriptedServer server;
    // With false the client starts without authorization, which setAuthorized(true) grants further
    // down.
    auto client = makeClient(server.url(), false);

    Calls refused;
    client->request(PTGetDeviceList, someMessage(), &refused, refused.callback());
    QCOMPARE(refused.packets.size(), 1);
    QCOMPARE(refused.packets.at(0).errorcode(), 1);
    QCOMPARE(errorText(refused.packets.at(0)), QStringLiteral("Connection error: socket is not valid"));
    // A refusal is made by the client itself and has neither uid nor type, so a callback shared by
    // several requests cannot tell from the packet which one was refused.
    QCOMPARE(refused.packets.at(0).has_uid(), false);
    QCOMPARE(refused.packets.at(0).has_type(), false);
    // A refused subscription is reported twice: by the return value 0 in place of a uid, and by a
    // packet to the callback.
    QCOMPARE(client->subscribe(PTGetDevStates, someMessage(), &refused, refused.callback()), 0);
    QCOMPARE(refused.packets.size(), 2);

    QSignalSpy connectedSpy(client.get(), &WebSocketClient::connected);
    client->setIsActive(true);
    QVERIFY(connectedSpy.wait(5000));

    // Connected but not logged in: only the login and pings may go out.
    client->request(PTGetDeviceList, someMessage(), nullptr, refused.callback());
    // The refusal reaches the callback although no receiver was given; a real reply would not, as
    // subscriptionsAndOneShots shows.
    QCOMPARE(refused.packets.size(), 3);
    QCOMPARE(errorText(refused.packets.at(2)),
             QStringLiteral("Connection error: socket is not authorized"));
    // A pong is refused before the login even though a ping may go out.
    client->requestWithoutPayload(PTPong, nullptr, refused.callback());
    QCOMPARE(refused.packets.size(), 4);
    // A payload missing a required field goes out as it stands.
    PBGetAuth incomplete;
    incomplete.set_database("S0");
    client->request(PTGetAuth, incomplete);
    client->requestWithoutPayload(PTPing);
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 2, 5000);

    client->setAuthorized(true);
    client->request(PTGetDeviceList, someMessage());
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 3, 5000);

    QCOMPARE(server.receivedTypes(), (QList<int>{PTGetAuth, PTPing, PTGetDeviceList}));
    QList<int> uids;
    for (const PBPacket &packet : server.received())
        uids << packet.uid();
    // The four refused calls used up no uid: the login, the ping and the device list request that
    // were really sent have 1, 2 and 3.
    QCOMPARE(uids, (QList<int>{1, 2, 3}));
    QCOMPARE(server.received().at(1).has_data(), false);
    // SerializePartialAsString skips the check for required fields, so the incomplete message can
    // still be compared byte for byte.
    QCOMPARE(server.received().at(0).data(), incomplete.SerializePartialAsString());
}

void TestWebSocketDispatch::pingAnsweredOnlyAfterLogin()
{
    ScriptedServer server;
    auto client = connectedClient(server, false);
    QVERIFY(client->isConnected());

    // The server's ping arrives before the login's reply, so by the time the
    // reply's callback runs the ping has been handled and a pong would be out.
    Calls login;
    client->request(PTGetAuth, someMessage(), &login, login.callback());
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 5000);
    server.reply(0, PTPing);
    server.reply(1, PTAuth);
    QTRY_COMPARE_WITH_TIMEOUT(login.packets.size(), 1, 5000);
    // This ping is a marker. Had the client answered the server's ping, the pong would hold the
    // second place in the server's list, ahead of it.
    client->requestWithoutPayload(PTPing);
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 2, 5000);
    QCOMPARE(server.receivedTypes(), (QList<int>{PTGetAuth, PTPing}));

    client->setAuthorized(true);
    server.reply(0, PTPing);
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 3, 5000);
    const PBPacket pong = server.received().at(2);
    QCOMPARE(int(pong.type()), int(PTPong));
    // A pong takes the client's next number, 3 after the login and the ping, and does not repeat
    // the uid 0 of the ping it answers.
    QCOMPARE(pong.uid(), 3);
    QCOMPARE(pong.has_data(), false);
}

void TestWebSocketDispatch::subscriptionsAndOneShots()
{
    ScriptedServer server;
    auto client = connectedClient(server);
    QVERIFY(client->isConnected());

    Calls once;
    Calls sub;
    QSignalSpy updates(client.get(), &MyWebSocketClient::newAppUpdatesAvaible);
    client->request(PTGetDeviceList, someMessage(), &once, once.callback());
    const int subUid = client->subscribe(PTGetDevStates, someMessage(), &sub, sub.callback());
    // The one-shot request before it took uid 1.
    QCOMPARE(subUid, 2);
    // Without a receiver the reply is not the callback's but an unmatched packet.
    Calls unowned;
    client->request(PTGetDevGroups, someMessage(), nullptr, unowned.callback());
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 3, 5000);

    server.reply(1, PTDeviceList, "a");
    // The reply "a" used up the one-shot registration, so this second packet for uid 1 is
    // unmatched and raises the update signal.
    server.reply(1, PTRunAppUpdate);
    server.reply(2, PTDevStates, "c");
    server.reply(2, PTDevStates, "d");
    server.reply(3, PTRunAppUpdate);
    // The two signals come from the second packet for uid 1 and from the packet for uid 3, whose
    // request had no receiver. The subscription on uid 2 stays registered and takes both of its
    // packets.
    QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(sub.packets.size(), 2, 5000);
    QCOMPARE(once.packets.size(), 1);
    QCOMPARE(once.packets.at(0).data(), std::string("a"));
    QCOMPARE(sub.packets.at(1).data(), std::string("d"));
    QCOMPARE(unowned.packets.size(), 0);

    client->unsubscribe(&sub, subUid);
    // After unsubscribe the same uid falls through to the handling by type, which gives the third
    // signal and leaves the count of the subscription's packets at 2.
    server.reply(2, PTRunAppUpdate);
    QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 3, 5000);
    QCOMPARE(sub.packets.size(), 2);
}

void TestWebSocketDispatch::callbackKeepsTheDeliveredPacketsData()
{
    ScriptedServer server;
    auto client = connectedClient(server);
    QVERIFY(client->isConnected());

    std::shared_ptr<const PBPacket> kept;
    bool otherPacketRefused = false;
    // Declared after the variables the callback writes to, so on an early return the context is
    // destroyed first and takes the callback with it.
    QObject context;
    client->request(PTGetDeviceList, someMessage(), &context, [&](const PBPacket &packet) {
        // deliveredPacket turns the reference passed to the callback into shared ownership, so the
        // packet can be kept after the callback returns.
        kept = WebSocketClient::deliveredPacket(packet);
        const PBPacket copy = packet;
        // An equal copy is turned down, so the packet is recognised by identity and not by its
        // content. The result is only stored here, because a QVERIFY inside the lambda would leave
        // the lambda and not the test.
        otherPacketRefused = !WebSocketClient::deliveredPacket(copy);
    });
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 5000);
    server.reply(1, PTDeviceList, "a big reply");
    QTRY_VERIFY_WITH_TIMEOUT(kept != nullptr, 5000);
    // The packet outlives its delivery with the data the callback saw.
    QCOMPARE(kept->data(), std::string("a big reply"));
    QVERIFY(otherPacketRefused);
    // Outside a delivery nothing is handed out.
    QVERIFY(!WebSocketClient::deliveredPacket(*kept));
}

void TestWebSocketDispatch::droppedContextLosesItsCallbacks()
{
    ScriptedServer server;
    auto client = connectedClient(server);
    QVERIFY(client->isConnected());

    Calls calls;
    auto context = std::make_unique<QObject>();
    client->request(PTGetDeviceList, someMessage(), context.get(), calls.callback());
    client->subscribe(PTGetDevStates, someMessage(), context.get(), calls.callback());
    // The context dies after both sends and before any reply. The Calls object lives on, so a
    // callback that still ran would be counted.
    context.reset();
    QSignalSpy updates(client.get(), &MyWebSocketClient::newAppUpdatesAvaible);
    server.reply(1, PTRunAppUpdate);
    server.reply(2, PTRunAppUpdate);
    // Both packets raise the signal, so the registrations are gone altogether: a one-shot and a
    // subscription alike end with their context.
    QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 2, 5000);
    QCOMPARE(calls.packets.size(), 0);
}

void TestWebSocketDispatch::serverCloseFailsOneShotsOnly()
{
    ScriptedServer server;
    auto client = makeClient(server.url());
    QSignalSpy connectedSpy(client.get(), &WebSocketClient::connected);
    QSignalSpy disconnectedSpy(client.get(), &WebSocketClient::disconnected);
    client->setIsActive(true);
    QVERIFY(connectedSpy.wait(5000));

    Calls subs;
    Calls oneShots;
    client->subscribe(PTGetDevStates, someMessage(), &subs, subs.callback());
    client->subscribe(PTGetDevStatesTags, someMessage(), &subs, subs.callback());
    for (int i = 0; i < 3; ++i)
        client->request(PTGetTable, someMessage(), &oneShots, oneShots.callback());
    // The two subscriptions hold uids 1 and 2, the three one-shots 3 to 5.
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 5, 5000);

    server.closeClient();
    QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy.size(), 1, 5000);
    // The one-shots have their failure by the time disconnected is counted, so there is no further
    // wait.
    QCOMPARE(oneShots.packets.size(), 3);
    for (const PBPacket &packet : qAsConst(oneShots.packets)) {
        QCOMPARE(packet.errorcode(), 1);
        // Either text is accepted, since the end of the connection may show up as a plain
        // disconnect or as a socket error.
        QVERIFY2(errorText(packet) == "Socket disconnected" || errorText(packet).startsWith("Web socket error: "),
                 qPrintable(errorText(packet)));
    }
    // Subscriptions are dropped without a word to their callback. A subscriber has to follow the
    // connection signals and subscribe again after a reconnect and login.
    QCOMPARE(subs.packets.size(), 0);
    QCOMPARE(client->isAuth(), false);

    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.size(), 2, 5000);
    // Old uids are no longer registered: their packets are unmatched now.
    QSignalSpy updates(client.get(), &MyWebSocketClient::newAppUpdatesAvaible);
    for (int uid = 1; uid <= 5; ++uid)
        server.reply(uid, PTRunAppUpdate);
    QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 5, 5000);
    QCOMPARE(oneShots.packets.size(), 3);
    QCOMPARE(subs.packets.size(), 0);
    // The numbering goes on after the reconnect.
    client->requestWithoutPayload(PTPing);
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 6, 5000);
    // Five packets went out before the close, so this one has uid 6. Since numbers are not reused,
    // a packet meant for an old registration cannot reach a new one.
    QCOMPARE(server.received().last().uid(), 6);
}

void TestWebSocketDispatch::failingSurvivesCallbacksThatSend_data()
{
    QTest::addColumn<bool>("subscribe");
    QTest::newRow("callback-sends-request") << false;
    QTest::newRow("callback-subscribes") << true;
}

void TestWebSocketDispatch::failingSurvivesCallbacksThatSend()
{
    QFETCH(bool, subscribe);
    ScriptedServer server;
    auto client = connectedClient(server);
    QVERIFY(client->isConnected());

    // Many pending requests make a rehash likely when the hash grows during the walk.
    Calls late;
    QMap<int, int> callsPerRequest;
    const int pending = 40;
    for (int i = 0; i < pending; ++i) {
        // The loop variable i is captured by value because the callbacks run after the loop has
        // ended; the rest is captured by reference and outlives the call that fails the requests.
        client->request(PTGetTable, someMessage(), this, [&, i](const PBPacket &packet) {
            ++callsPerRequest[i];
            // A mismatch here leaves only the lambda, but the test is still marked as failed.
            QCOMPARE(errorText(packet), QStringLiteral("New auth requested"));
            if (subscribe)
                client->subscribe(PTGetDevStates, someMessage(), &late, late.callback());
            else
                client->request(PTGetDevStates, someMessage(), &late, late.callback());
        });
    }
    // The callbacks run before this call returns, so their counts can be compared right away. Each
    // one adds a registration while the old ones are being failed.
    client->failPendingRequests(QStringLiteral("New auth requested"));
    QCOMPARE(callsPerRequest.size(), pending);
    for (int count : qAsConst(callsPerRequest))
        QCOMPARE(count, 1);

    // The registrations made meanwhile are live: their replies reach the callback.
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 2 * pending, 5000);
    // The first 40 requests have uids 1 to 40 and those sent from the callbacks 41 to 80. The
    // replies go to the first and the last of the new ones, 41 and 80.
    server.reply(pending + 1, PTDevStates, "late");
    server.reply(2 * pending, PTDevStates, "late");
    // Exactly two packets also means that none of the 40 new registrations was failed by the pass
    // during which it was made.
    QTRY_COMPARE_WITH_TIMEOUT(late.packets.size(), 2, 5000);
    QCOMPARE(late.packets.at(0).data(), std::string("late"));
}

void TestWebSocketDispatch::badInputIsDropped_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<int>("packetErrors");
    QTest::addColumn<QString>("errorString");

    PBPacket onlyText;
    onlyText.set_uid(77);
    onlyText.set_errorstring("Ошибка сервера");
    PBPacket zeroCode;
    zeroCode.set_uid(78);
    // The field is set explicitly, so it is present although its value is 0. The row expects an
    // error: presence counts, not the value.
    zeroCode.set_errorcode(0);
    PBPacket full;
    full.set_uid(79);
    full.set_type(PTTable);
    // The 200 bytes make up nearly the whole packet, so cutting it in half ends inside this field,
    // whose stated length then no longer fits, and parsing fails.
    full.set_data(std::string(200, 'x'));
    const QByteArray fullBytes = QByteArray::fromStdString(full.SerializePartialAsString());

    QTest::newRow("garbage") << QByteArray("\xff\xff\xff\xff\xff\xff", 6) << false << 0 << "";
    QTest::newRow("truncated") << fullBytes.left(fullBytes.size() / 2) << false << 0 << "";
    QTest::newRow("empty") << QByteArray() << false << 0 << "";
    // Nobody is registered for uid 77, so the server's error is reported through packetError
    // instead of a callback.
    QTest::newRow("error-only-text-unknown-uid")
        << QByteArray::fromStdString(onlyText.SerializePartialAsString()) << false << 1 << "Ошибка сервера";
    QTest::newRow("error-code-zero") << QByteArray::fromStdString(zeroCode.SerializePartialAsString())
                                     << false << 1 << "";
    // 8192 bytes are twice the limit of 4096 that the test sets with setMaxPacketSize.
    QTest::newRow("huge") << QByteArray(8192, '\x08') << false << 0 << "";
    // The text names uid 1, which is the pending request's uid; a text frame must not use up that
    // registration.
    QTest::newRow("text-frame") << QByteArray("{\"uid\":1}") << true << 0 << "";
}

void TestWebSocketDispatch::badInputIsDropped()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, asText);
    QFETCH(int, packetErrors);
    QFETCH(QString, errorString);

    ScriptedServer server;
    auto client = connectedClient(server);
    QVERIFY(client->isConnected());
    client->setMaxPacketSize(4096);
    QSignalSpy errorSpy(client.get(), &WebSocketClient::packetError);
    QSignalSpy updates(client.get(), &MyWebSocketClient::newAppUpdatesAvaible);

    Calls calls;
    client->request(PTGetTable, someMessage(), &calls, calls.callback());
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 5000);
    if (asText)
        server.sendText(QString::fromUtf8(frame));
    else
        server.sendRaw(frame);
    // This valid reply follows the bad frame on the same connection. Its arrival shows that the
    // bad frame has been dealt with and that both the connection and the pending request survived
    // it.
    server.reply(1, PTTable, "ok");
    QTRY_COMPARE_WITH_TIMEOUT(calls.packets.size(), 1, 5000);
    QCOMPARE(calls.packets.at(0).data(), std::string("ok"));
    QCOMPARE(errorSpy.size(), packetErrors);
    if (packetErrors) {
        // The code is 0 in both error rows: one sets it to 0, the other leaves it out and the
        // missing field reads as its default.
        QCOMPARE(errorSpy.at(0).at(0).toInt(), 0);
        QCOMPARE(errorSpy.at(0).at(1).toString(), errorString);
    }
    QCOMPARE(updates.size(), 0);
    QCOMPARE(client->isConnected(), true);
}

void TestWebSocketDispatch::appUpdatePush_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expectedSignals");
    QTest::addColumn<QString>("source");

    PBAppUpdates withSource;
    withSource.set_source("https://updates.example.ru/квиллмар/");
    PBAppUpdates forced;
    forced.set_isforced(true);
    forced.set_pid(42);
    QTest::newRow("notice-with-source")
        << QByteArray::fromStdString(withSource.SerializeAsString()) << 1
        << "https://updates.example.ru/квиллмар/";
    QTest::newRow("forced-without-source")
        << QByteArray::fromStdString(forced.SerializeAsString()) << 1 << "";
    // A push without payload still counts as a notice, one with no fields set. Only a payload that
    // cannot be parsed, as in the two rows below, is dropped without a signal.
    QTest::newRow("no-payload") << QByteArray() << 1 << "";
    QTest::newRow("malformed") << QByteArray("\x0a\x7fsrc", 5) << 0 << "";
    QTest::newRow("garbage") << QByteArray("\xff\xff\xff\xff", 4) << 0 << "";
}

void TestWebSocketDispatch::appUpdatePush()
{
    QFETCH(QByteArray, data);
    QFETCH(int, expectedSignals);
    QFETCH(QString, source);

    ScriptedServer server;
    auto client = connectedClient(server);
    QVERIFY(client->isConnected());
    QSignalSpy updates(client.get(), &MyWebSocketClient::newAppUpdatesAvaible);

    server.reply(0, PTRunAppUpdate, data);
    // A reply sent after the push marks the end of the push's handling.
    Calls calls;
    client->request(PTGetTable, someMessage(), &calls, calls.callback());
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 5000);
    server.reply(1, PTTable);
    QTRY_COMPARE_WITH_TIMEOUT(calls.packets.size(), 1, 5000);
    QCOMPARE(updates.size(), expectedSignals);
    if (expectedSignals) {
        const PBAppUpdates notice = updates.at(0).at(0).value<PBAppUpdates>();
        // An empty source column means that the field must be absent from the notice, not present
        // and empty.
        QCOMPARE(notice.has_source(), !source.isEmpty());
        QCOMPARE(QString::fromStdString(notice.source()), source);
    }
}

void TestWebSocketDispatch::destructionFailsPendingWithTerminating()
{
    ScriptedServer server;
    auto client = connectedClient(server);
    QVERIFY(client->isConnected());

    Calls subs;
    QMap<int, QStringList> failures;
    client->subscribe(PTGetDevStates, someMessage(), &subs, subs.callback());
    // unique_ptr::reset() clears its stored pointer before it deletes the object, so client.get()
    // would be null inside callbacks that run during the destruction. The raw pointer still
    // reaches the client there.
    WebSocketClient *raw = client.get();
    for (int i = 0; i < 3; ++i) {
        client->request(PTGetTable, someMessage(), this, [&, raw, i](const PBPacket &packet) {
            failures[i] << errorText(packet);
            // A callback that sends during the teardown is refused, not queued.
            raw->request(PTGetTable, someMessage(), &subs, subs.callback());
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 4, 5000);

    // QPointer turns null when the thread object is deleted, which lets the test check that the
    // client's destructor removes its child thread.
    QPointer<QThread> socketThread = client->findChild<QThread *>();
    QVERIFY(socketThread);
    bool threadFinished = false;
    // The direct connection runs the lambda at the moment the thread finishes. A queued one would
    // need this thread's event loop, which does not run during client.reset().
    connect(socketThread, &QThread::finished, this, [&] { threadFinished = true; },
            Qt::DirectConnection);
    client.reset();
    QCOMPARE(threadFinished, true);
    QVERIFY(socketThread.isNull());
    QCOMPARE(failures.size(), 3);
    for (const QStringList &texts : qAsConst(failures))
        QCOMPARE(texts, QStringList{QStringLiteral("Terminating")});
    // These three are the refusals of the requests sent from the failing callbacks. The
    // subscription shares the same Calls object and adds nothing, so it ended silently.
    QCOMPARE(subs.packets.size(), 3);
    for (const PBPacket &packet : qAsConst(subs.packets))
        QCOMPARE(errorText(packet), QStringLiteral("Connection error: socket is not valid"));
}

QTEST_GUILESS_MAIN(TestWebSocketDispatch)
#include "tst_websocketdispatch.moc"
