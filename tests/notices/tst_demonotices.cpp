/*
 * Drives a demo server and a client in one process and checks which notices reach the client, in
 * which packet and under which ids. The tests change the server directly, through its notice store
 * or its account's objects, call observe() to make the simulation look at them, and let the event
 * loop carry the packets. Packets are examined by position, so a test of pushes waits for the
 * first reply before it causes a change. The last two tests look at the saved state and need no
 * packets.
 */
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "addresshandlers.h"
#include "demoaccount.h"
#include "geozonehandlers.h"
#include "noticesfixture.h"
#include "noticesserver.h"
#include "quiet.h"

using namespace NoticesFixture;

// The demo server's notices: subscriptions per listened channel pattern, the
// first reply after each pattern's idUpdate, pushes on the same uid, and the
// notices its simulation publishes.
class TestDemoNotices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstReplyFollowsEachPattern();
    void pushesReachMatchingSubscriptions();
    void fixtureExamplesComeFirst();
    void geozonesEnteredAndLeft();
    void linkLostAndRegained();
    void alarmsAreImportantAndExpire();
    void restartedServerGoesOnWhereItStopped();
    void unreadableNoticesFileIsRefused_data();
    void unreadableNoticesFileIsRefused();

private:
    struct Subscription
    {
        // The uid given by the client; 0 would mean that no subscription was made.
        int uid = 0;
        // Grows by one for each packet, in order of arrival, so the tests wait on its size and
        // then read by index.
        QList<PBNoticeList> packets;
    };
    // Subscribes with (pattern, idUpdate) pairs; the first reply is packets[0].
    std::shared_ptr<Subscription> subscribe(const QList<QPair<QString, int>> &channels);
    static QList<int> ids(const PBNoticeList &list);
    static QJsonObject sender(const PBNotice &notice);

    NoticesServer m_server;
};

void TestDemoNotices::init()
{
    // A failed check here makes QtTest skip the test function, so the tests use m_server's client
    // and server without checking them.
    QVERIFY(m_server.start());
}

void TestDemoNotices::cleanup()
{
    // The client goes first, while the server it is connected to still exists.
    m_server.client.reset();
    m_server.server.reset();
}

// Sends one request with all the pairs, so the patterns share one uid and one first reply. It
// returns before anything has arrived; the caller has to wait for the packets.
std::shared_ptr<TestDemoNotices::Subscription> TestDemoNotices::subscribe(const QList<QPair<QString, int>> &channels)
{
    PBGetNoticeList request;
    request.set_subscribe(true);
    for (const auto &channel : channels) {
        PBNoticeChannel *c = request.add_channels();
        c->set_name(channel.first.toStdString());
        c->set_idupdate(channel.second);
    }
    auto subscription = std::make_shared<Subscription>();
    subscription->uid = m_server.client->subscribe(PTGetNoticeList, request, m_server.client.get(),
                                                   [subscription](const PBPacket &packet) {
                                                       PBNoticeList list;
                                                       list.ParseFromString(packet.data());
                                                       subscription->packets.append(list);
                                                   });
    return subscription;
}

// Keeps the order of the list, so comparing the result checks the order of the notices as well as
// their presence.
QList<int> TestDemoNotices::ids(const PBNoticeList &list)
{
    QList<int> found;
    for (const PBNotice &notice : list.notices())
        found << notice.id();
    return found;
}

// Text that is not a JSON object gives an empty object, so a bad senderdata fails the caller's
// comparison on a missing key.
QJsonObject TestDemoNotices::sender(const PBNotice &notice)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(notice.senderdata())).object();
}

void TestDemoNotices::firstReplyFollowsEachPattern()
{
    DemoNotices *store = m_server.store();
    // The positions in made follow this list. The similar names are deliberate cases: geo_zones.x
    // must not pass for geozones.*, nor other.sub for other.
    const QList<int> made = store->publish({notice(0, 0, "ovlex.a"), notice(0, 0, "ovlex.b"), notice(0, 0, "geozones.in"),
                                            notice(0, 0, "geo_zones.x"), notice(0, 0, "offline.link"),
                                            notice(0, 0, "other"), notice(0, 0, "geozones.out")});
    // A withdrawal is a change too: it gives the notice a new idUpdate, higher than those of the
    // whole batch.
    store->withdraw(made.at(0));
    store->publish(notice(0, 0, "other.sub"), 2);
    // The idUpdate of geozones.in, used below as a point to resume from.
    const int geozonesSeen = store->notice(made.at(2))->idupdate();

    // From nothing: the open notices of each pattern.
    auto fresh = subscribe({{"ovlex.*", 0}, {"geozones.*", 0}, {"other", 0}});
    QVERIFY(fresh->uid != 0);
    QTRY_COMPARE_WITH_TIMEOUT(fresh->packets.size(), 1, 3000);
    // Of the seven, 0 is withdrawn, while 3 and 4 match no pattern asked for. The remaining four
    // come in one list, sorted across the patterns and not grouped by them.
    QCOMPARE(ids(fresh->packets.first()), (QList<int>{made.at(1), made.at(2), made.at(5), made.at(6)}));

    // Resumed: what changed after each pattern's point, withdrawals included.
    auto resumed = subscribe({{"ovlex.*", 1}, {"geozones.*", geozonesSeen}, {"offline.*", 0}});
    QTRY_COMPARE_WITH_TIMEOUT(resumed->packets.size(), 1, 3000);
    const PBNoticeList reply = resumed->packets.first();
    // Resuming is strictly after the point: geozones.in stands exactly at geozonesSeen and is left
    // out, geozones.out comes. The order is by idUpdate, so notice 0, published first but
    // withdrawn later, is last, at index 3.
    QCOMPARE(ids(reply), (QList<int>{made.at(1), made.at(4), made.at(6), made.at(0)}));
    QVERIFY(reply.notices(3).has_timeremoved());
    // One counter numbers every change.
    int last = 0;
    for (const PBNotice &n : reply.notices()) {
        QVERIFY(n.idupdate() > last);
        last = n.idupdate();
    }
}

void TestDemoNotices::pushesReachMatchingSubscriptions()
{
    auto ovlex = subscribe({{"ovlex.*", 0}});
    auto offline = subscribe({{"offline.*", 0}});
    // Both first replies must be in before anything is published. Otherwise a notice could arrive
    // within a first reply, and the push expected at index 1 would never come. A reply is sent
    // even when no notice matches.
    QTRY_COMPARE_WITH_TIMEOUT(ovlex->packets.size() + offline->packets.size(), 2, 3000);
    DemoNotices *store = m_server.store();
    const int id = store->publish(notice(0, 0, "ovlex.speed"));
    store->publish(notice(0, 0, "geozones.in"));
    // The channel matches, yet no packet is expected: published with 2 as the second argument, the
    // notice does not reach this client.
    store->publish(notice(0, 0, "ovlex.x"), 2);
    QTRY_COMPARE_WITH_TIMEOUT(ovlex->packets.size(), 2, 3000);
    QCOMPARE(ids(ovlex->packets.at(1)), QList<int>{id});

    // An id already in the store changes that notice, where the 0 used above asks for a new one.
    PBNotice changed = notice(id, 0, "ovlex.speed", 2, "Изменено");
    store->publish(changed);
    QTRY_COMPARE_WITH_TIMEOUT(ovlex->packets.size(), 3, 3000);
    QCOMPARE(QString::fromStdString(ovlex->packets.at(2).notices(0).title()), QStringLiteral("Изменено"));
    QVERIFY(store->withdraw(id));
    // The second withdrawal is refused and must not count as a change: the pushed idUpdate is
    // compared with lastIdUpdate() below.
    QVERIFY(!store->withdraw(id));
    QTRY_COMPARE_WITH_TIMEOUT(ovlex->packets.size(), 4, 3000);
    QVERIFY(ovlex->packets.at(3).notices(0).has_timeremoved());
    QCOMPARE(ovlex->packets.at(3).notices(0).idupdate(), store->lastIdUpdate());
    // Absence can't be waited for by a count, so time is given for a stray packet to arrive before
    // the size is checked.
    Quiet::wait();
    QCOMPARE(offline->packets.size(), 1);
}

void TestDemoNotices::fixtureExamplesComeFirst()
{
    // A server whose store was never emptied starts with examples.
    DemoServer server;
    QVERIFY(server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(server.listen());
    std::unique_ptr<MyWebSocketClient> client;
    QVERIFY(DemoClient::login(client, server.url()));
    PBGetNoticeList request;
    request.set_subscribe(true);
    for (const QString &name : {QStringLiteral("ovlex.*"), QStringLiteral("geozones.*"), QStringLiteral("offline.*")})
        request.add_channels()->set_name(name.toStdString());
    PBNoticeList first;
    bool replied = false;
    client->subscribe(PTGetNoticeList, request, client.get(), [&](const PBPacket &packet) {
        replied = first.ParseFromString(packet.data());
    });
    QTRY_VERIFY_WITH_TIMEOUT(replied, 3000);
    QVERIFY(first.notices_size() >= 3);
    for (const PBNotice &n : first.notices()) {
        const QJsonObject from = sender(n);
        // Coordinates travel as JSON strings; a number here would fail.
        QVERIFY(from.value("lon").isString());
        QVERIFY(from.value("lat").isString());
        QVERIFY(!from.value("name").toString().isEmpty());
        QVERIFY(!from.value("idEvent").toString().isEmpty());
        QVERIFY(QJsonDocument::fromJson(QByteArray::fromStdString(n.receiverdata())).object().contains("idDev"));
    }
}

void TestDemoNotices::geozonesEnteredAndLeft()
{
    auto geozones = subscribe({{"geozones.*", 0}});
    QTRY_COMPARE_WITH_TIMEOUT(geozones->packets.size(), 1, 3000);
    DemoAccount &account = m_server.server->account();
    DemoObject &object = account.objects.first();
    const DemoGeozone *zone = nullptr;
    for (const DemoGeozone &g : DemoGeozones::of(*m_server.server)->org(object.idOrg).geozones) {
        // A Point with a radius is a circle, so its coordinates are its centre, and an object put
        // there is surely inside. Other shapes nest their coordinates more deeply.
        if (g.geoJson.contains("Point") && g.hasRadius && g.radius > 100) {
            zone = &g;
            break;
        }
    }
    QVERIFY(zone);
    const QJsonArray centre = QJsonDocument::fromJson(zone->geoJson.toUtf8()).object().value("coordinates").toArray();
    object.state.lon = 10;
    object.state.lat = 10;
    DemoNotices *store = m_server.store();
    // The first look takes the object outside the zones, so that the next one sees it enter. The
    // counts below allow no packet for this look.
    store->observe({object.idDev});
    object.state.lon = centre.at(0).toDouble();
    object.state.lat = centre.at(1).toDouble();
    // Zones may overlap, and each one entered gives a packet of its own. With two zones at the
    // point there are 1 + 2 = 3 packets after entering and 1 + 2 * 2 = 5 after leaving.
    const QVector<int> inside = AddressHandlers::geozoneIdsAt(*m_server.server, object.idOrg, object.state.lon,
                                                               object.state.lat);
    QVERIFY(inside.contains(zone->id));
    store->observe({object.idDev});
    QTRY_COMPARE_WITH_TIMEOUT(geozones->packets.size(), 1 + inside.size(), 3000);
    // Any of the zones entered may come first, so the checks that follow hold for whichever it is.
    const PBNotice entered = geozones->packets.at(1).notices(0);
    QCOMPARE(QString::fromStdString(entered.channel()), QStringLiteral("geozones.in"));
    QCOMPARE(sender(entered).value("idEvent").toString(), QStringLiteral("500"));
    QCOMPARE(sender(entered).value("name").toString(), object.name);
    // Sent as text with six decimals.
    QVERIFY(qAbs(sender(entered).value("lon").toString().toDouble() - object.state.lon) < 1e-6);
    QVERIFY(!sender(entered).contains("important"));

    // Moving the longitude alone is enough to leave all the zones.
    object.state.lon = 10;
    store->observe({object.idDev});
    QTRY_COMPARE_WITH_TIMEOUT(geozones->packets.size(), 1 + 2 * inside.size(), 3000);
    const PBNotice left = geozones->packets.last().notices(0);
    QCOMPARE(QString::fromStdString(left.channel()), QStringLiteral("geozones.out"));
    QCOMPARE(sender(left).value("idEvent").toString(), QStringLiteral("501"));
}

void TestDemoNotices::linkLostAndRegained()
{
    DemoObject &object = m_server.server->account().objects.first();
    DemoNotices *store = m_server.store();
    // Objects the fixture has offline are reported at the first look.
    store->observe({});
    auto offline = subscribe({{"offline.*", 0}});
    QTRY_COMPARE_WITH_TIMEOUT(offline->packets.size(), 1, 3000);
    object.offline = true;
    // Links are checked for objects not named in the list too: an empty one still finds the loss.
    store->observe({});
    QTRY_COMPARE_WITH_TIMEOUT(offline->packets.size(), 2, 3000);
    const PBNotice lost = offline->packets.at(1).notices(0);
    QCOMPARE(QString::fromStdString(lost.channel()), QStringLiteral("offline.link"));
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(lost.receiverdata())).object().value("idDev").toInt(),
             object.idDev);
    object.offline = false;
    store->observe({});
    QTRY_COMPARE_WITH_TIMEOUT(offline->packets.size(), 3, 3000);
    // Regaining the link withdraws the notice of the loss under its own id; no second notice is
    // made.
    QCOMPARE(offline->packets.at(2).notices(0).id(), lost.id());
    QVERIFY(offline->packets.at(2).notices(0).has_timeremoved());
}

void TestDemoNotices::alarmsAreImportantAndExpire()
{
    auto alarms = subscribe({{"ovlex.*", 0}});
    QTRY_COMPARE_WITH_TIMEOUT(alarms->packets.size(), 1, 3000);
    DemoNotices *store = m_server.store();
    const int idDev = m_server.server->account().objects.first().idDev;
    // With a chance of 1 each look at the object presses the button, so the test does not depend
    // on luck.
    store->setAlarmChance(1);
    store->observe({idDev});
    QTRY_COMPARE_WITH_TIMEOUT(alarms->packets.size(), 2, 3000);
    const PBNotice alarm = alarms->packets.at(1).notices(0);
    QCOMPARE(QString::fromStdString(alarm.channel()), QStringLiteral("ovlex.alarm"));
    QCOMPARE(alarm.ttl(), DemoNotices::AlarmLifetimeSecs);
    QVERIFY(QByteArray::fromStdString(alarm.senderdata()).contains("\"important\":"));
    // A second press while it stands changes the same notice.
    store->observe({idDev});
    QTRY_COMPARE_WITH_TIMEOUT(alarms->packets.size(), 3, 3000);
    QCOMPARE(alarms->packets.at(2).notices(0).id(), alarm.id());
    QVERIFY(alarms->packets.at(2).notices(0).idupdate() > alarm.idupdate());
    store->setAlarmChance(0);

    // A lifetime that has ended withdraws the notice.
    PBNotice old = notice(0, 0, "ovlex.reminder");
    // Sent 100 seconds ago with a lifetime of 60, the notice ended 40 seconds ago. It is still
    // published and pushed as the fourth packet; only the next observe() withdraws it, which gives
    // the fifth.
    old.set_time(quint32(QDateTime::currentSecsSinceEpoch()) - 100);
    old.set_ttl(60);
    const int id = store->publish(old);
    QTRY_COMPARE_WITH_TIMEOUT(alarms->packets.size(), 4, 3000);
    store->observe({});
    QTRY_COMPARE_WITH_TIMEOUT(alarms->packets.size(), 5, 3000);
    QCOMPARE(alarms->packets.at(4).notices(0).id(), id);
    QVERIFY(alarms->packets.at(4).notices(0).has_timeremoved());
}

void TestDemoNotices::restartedServerGoesOnWhereItStopped()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notices.state"));
    int lastIdUpdate = 0;
    int lastId = 0;
    // Hides the class's ids() helper within this function.
    QList<int> ids;
    {
        // The block ends the first server before the second one opens the same file.
        DemoServer first;
        QVERIFY(first.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
        DemoNotices *store = DemoNotices::of(first);
        QVERIFY(store->setStateFile(file));
        // Removes the fixture's examples, so that only the two notices published below are
        // expected after the restart.
        store->clear();
        const qint64 empty = QFileInfo(file).size();
        ids = store->publish({notice(0, 0, "ovlex.alarm", 3, "Первая"), notice(0, 0, "ovlex.alarm", 3, "Вторая")}, 4);
        QVERIFY(store->withdraw(ids.first()));
        // The second server must start strictly above this number. A client resumes from the last
        // idUpdate it has seen, so a change given a used number would never be sent to it.
        lastIdUpdate = store->lastIdUpdate();
        lastId = ids.last();
        // Written a second after the change, unasked.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > empty, 3000);
    }
    DemoServer second;
    QVERIFY(second.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    DemoNotices *store = DemoNotices::of(second);
    QVERIFY(store->setStateFile(file));
    // The notices stand as they stood, the withdrawal too.
    QCOMPARE(store->notices().size(), 2);
    // The withdrawn notice is kept and counts among the two, so a client that resumes later can
    // still be told of the withdrawal.
    QVERIFY(store->notice(ids.first())->has_timeremoved());
    QCOMPARE(QString::fromStdString(store->notice(ids.last())->title()), QStringLiteral("Вторая"));
    // Nothing handed out before is handed out again.
    QVERIFY(store->lastIdUpdate() > lastIdUpdate);
    const int fresh = store->publish(notice(0, 0, "ovlex.alarm", 3, "Третья"), 4);
    QVERIFY(fresh > lastId);
    QVERIFY(store->notice(fresh)->idupdate() > lastIdUpdate);
    QCOMPARE(store->notices().size(), 3);
}

// The test function runs once for each row, with init() and cleanup() around it, so every row
// meets a fresh server.
void TestDemoNotices::unreadableNoticesFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("garbage") << QByteArray("not a state file at all");
    QTest::newRow("truncated") << QByteArray::fromHex("4e4f5431000000050000000701000000");
}

void TestDemoNotices::unreadableNoticesFileIsRefused()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notices.state"));
    {
        // Closed at the end of the block, which puts the content on disk before the store reads
        // the file.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    DemoNotices *store = m_server.store();
    // Gives the store something to lose: a refusal that had already emptied it would show in the
    // checks below.
    const int id = store->publish(notice(0, 0), 0);
    QString error;
    QCOMPARE(store->setStateFile(file, &error), false);
    QVERIFY(error.contains(file));
    // Neither the store nor the file is touched.
    QCOMPARE(store->notices().size(), 1);
    QVERIFY(store->notice(id));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), content);
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included here, after
// the definition.
QTEST_MAIN(TestDemoNotices)
#include "tst_demonotices.moc"
