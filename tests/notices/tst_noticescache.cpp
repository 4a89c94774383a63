#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "cachedatabase.h"
#include "localdatabase/localdatabase.h"
#include "stores/noticestore.h"
#include "noticesfixture.h"

using namespace NoticesFixture;

Q_DECLARE_METATYPE(PBNotice)

namespace {

QList<int> uidsOf(const NoticeStore::Batch &batch)
{
    QList<int> uids;
    for (const NoticeRecord &notice : batch.notices)
        uids.append(notice.uid);
    return uids;
}

// The notice JSON of the batch's notice shown under uid.
QJsonObject jsonOf(const NoticeStore::Batch &batch, int uid)
{
    for (const NoticeRecord &notice : batch.notices) {
        if (notice.uid == uid)
            return notice.toJson();
    }
    return QJsonObject();
}

}

// The table "notices" as the notices thread writes and reads it: stores of
// pushes, loads in batches with display uids, the subscription's resume
// points and the clean, on a copy of the reference database.
class TestNoticesCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storeKeepsUidAndClosedMark_data();
    void storeKeepsUidAndClosedMark();
    void storedNoticeBecomesJson();
    void senderDataReadWhereLoaded_data();
    void senderDataReadWhereLoaded();
    void acknowledgementBelongsToTheVersion_data();
    void acknowledgementBelongsToTheVersion();
    void countersWentBack_data();
    void countersWentBack();
    void restartedServerNoticesReachTheList();
    void restoredServerKeepsWhatWasDone();
    void serverLivesKeepTheirRows();
    void changedImportantNoticeIsOpenAgain_data();
    void changedImportantNoticeIsOpenAgain();
    void withdrawalTakesOnlyItsOwnNotice_data();
    void withdrawalTakesOnlyItsOwnNotice();
    void censusLeavesOutWhatTheCleanRemoves();
    void olderCacheIsPatched_data();
    void olderCacheIsPatched();
    void frontIsMarkedOnItsRowAlone();
    void loadPagesOnSeqAndId_data();
    void loadPagesOnSeqAndId();
    void loadClosesWithdrawnShownNotice();
    void closedImportantNoticesStillWait_data();
    void closedImportantNoticesStillWait();
    void clearedUidsAreNotWithdrawnAgain();
    void channelIdUpdateMatchesLiterally_data();
    void channelIdUpdateMatchesLiterally();
    void subscriptionListsChannelsInOrder();
    void cleanAtStartAndAfterLoad();
    void vacuumAtMostOnceADay();
    void stopEndsStoreBetweenStatements();

private:
    QTemporaryDir *m_dir = nullptr;
};

void TestNoticesCache::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(CacheDatabase::open(m_dir->path()));
}

void TestNoticesCache::cleanup()
{
    CacheDatabase::close();
    delete m_dir;
    m_dir = nullptr;
}

void TestNoticesCache::storeKeepsUidAndClosedMark_data()
{
    QTest::addColumn<int>("pushedIdUpdate");
    QTest::addColumn<bool>("withdrawn");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("idUpdate");
    QTest::addColumn<bool>("removed");

    QTest::newRow("changed") << 20 << false << "Новый заголовок" << 20 << false;
    QTest::newRow("withdrawn") << 20 << true << "Уведомление 7" << 20 << true;
    // A push overtaken by a newer one does not bring the old text back.
    QTest::newRow("out-of-order-older") << 5 << false << "Уведомление 7" << 10 << false;
    QTest::newRow("out-of-order-older-withdrawal") << 5 << true << "Уведомление 7" << 10 << false;
}

void TestNoticesCache::storeKeepsUidAndClosedMark()
{
    QFETCH(int, pushedIdUpdate);
    QFETCH(bool, withdrawn);
    QFETCH(QString, title);
    QFETCH(int, idUpdate);
    QFETCH(bool, removed);

    NoticeStore cache(db().connectionName());
    PBNoticeList first;
    *first.add_notices() = notice(7, 10);
    QVERIFY(cache.store(first));
    QVERIFY(exec(QStringLiteral("update notices set uid = 3, f_closed = 1 where id = 7")));

    PBNoticeList again;
    *again.add_notices() = withdrawn ? withdrawal(7, pushedIdUpdate) : notice(7, pushedIdUpdate, "ovlex.speed", 0, title);
    QVERIFY(cache.store(again));
    QCOMPARE(count(), 1);
    QCOMPARE(value(QStringLiteral("select title from notices where id = 7")).toString(), title);
    QCOMPARE(value(QStringLiteral("select id_update from notices where id = 7")).toInt(), idUpdate);
    QCOMPARE(value(QStringLiteral("select tm_removed is not null from notices where id = 7")).toBool(), removed);
    QCOMPARE(value(QStringLiteral("select uid from notices where id = 7")).toInt(), 3);
    QCOMPARE(value(QStringLiteral("select f_closed from notices where id = 7")).toInt(), 1);
}

void TestNoticesCache::storedNoticeBecomesJson()
{
    NoticeStore cache(db().connectionName());
    PBNoticeList list;
    PBNotice full = notice(5, 9, "geozones.in", 1, "Вход", R"({"name":"УАЗ","lon":"49.1","lat":"55.8"})");
    full.set_channeltag(4);
    full.set_receiverdata(R"({"idDev":42})");
    full.set_ttl(600);
    *list.add_notices() = full;
    *list.add_notices() = notice(6, 10);
    // A withdrawal of a notice never seen is kept as such; one without id is dropped.
    *list.add_notices() = withdrawal(8, 11);
    PBNotice noId = notice(0, 12);
    noId.clear_id();
    *list.add_notices() = noId;
    QVERIFY(cache.store(list));
    QCOMPARE(count(), 3);
    QCOMPARE(value(QStringLiteral("select channel_tag is null from notices where id = 6")).toBool(), true);

    const NoticeStore::Batch batch = cache.load({}, 0);
    QCOMPARE(uidsOf(batch), (QList<int>{1, 2}));
    const QJsonObject first = jsonOf(batch, 1);
    QCOMPARE(first.keys(), (QStringList{"TTL", "channel", "channelTag", "id", "idUpdate", "message", "receiverData",
                                        "senderData", "time", "title", "type"}));
    QCOMPARE(first.value("id").toInt(), 5);
    QCOMPARE(first.value("channelTag").toInt(), 4);
    QCOMPARE(first.value("time").toInt(), 1700000005);
    QCOMPARE(first.value("senderData").toString(), QStringLiteral(R"({"name":"УАЗ","lon":"49.1","lat":"55.8"})"));
    QCOMPARE(first.value("TTL").toInt(), 600);
    const QJsonObject second = jsonOf(batch, 2);
    QVERIFY(!second.contains("channelTag"));
    QVERIFY(!second.contains("senderData"));
    QVERIFY(!second.contains("receiverData"));
}

void TestNoticesCache::senderDataReadWhereLoaded_data()
{
    QTest::addColumn<QString>("senderData");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("idEvent");
    QTest::addColumn<bool>("hasPosition");
    QTest::addColumn<bool>("important");

    QTest::newRow("full") << R"({"name":"УАЗ","idEvent":"906","lon":"49.1","lat":"55.8"})" << "УАЗ" << "906" << true
                          << false;
    QTest::newRow("important-false-still-important") << R"({"important":false})" << "" << "" << false << true;
    // The key is looked for in the text: a blank before the colon is another text.
    QTest::newRow("important-with-blank-is-not") << R"({"important" :true})" << "" << "" << false << false;
    QTest::newRow("event-code-as-number") << R"({"idEvent":500,"lon":104.3})" << "" << "500" << true << false;
    QTest::newRow("name-not-a-text") << R"({"name":{"x":1}})" << "" << "" << false << false;
    QTest::newRow("garbage") << "{not json" << "" << "" << false << false;
    QTest::newRow("garbage-holding-the-key") << R"(["important":1])" << "" << "" << false << true;
    QTest::newRow("empty") << "" << "" << "" << false << false;
}

void TestNoticesCache::senderDataReadWhereLoaded()
{
    QFETCH(QString, senderData);
    QFETCH(QString, name);
    QFETCH(QString, idEvent);
    QFETCH(bool, hasPosition);
    QFETCH(bool, important);

    NoticeStore cache(db().connectionName());
    PBNoticeList list;
    *list.add_notices() = notice(5, 9, "geozones.In", 1, "Вход", senderData);
    QVERIFY(cache.store(list));
    const NoticeStore::Batch batch = cache.load({}, 0);
    QCOMPARE(batch.notices.size(), 1);
    const NoticeRecord &loaded = batch.notices.first();
    QCOMPARE(loaded.senderName, name);
    QCOMPARE(loaded.idEvent, idEvent);
    QCOMPARE(loaded.hasPosition, hasPosition);
    QCOMPARE(loaded.important, important);
    QCOMPARE(loaded.searchText, QStringLiteral("%1|вход|текст 5|geozones.in").arg(name.toLower()));
    QCOMPARE(loaded.toJson().contains("senderData"), !senderData.isEmpty());
}

void TestNoticesCache::acknowledgementBelongsToTheVersion_data()
{
    QTest::addColumn<PBNotice>("pushed");
    QTest::addColumn<bool>("acknowledged");
    // The acknowledged notice keeps a row of its own beside the pushed one.
    QTest::addColumn<bool>("keptBeside");

    const QString important = QStringLiteral(R"({"important":true})");
    // Sent again as it stands (a reconnect's first reply): still acknowledged.
    QTest::newRow("same-version-again") << notice(7, 10, "ovlex.alarm", 3, "Тревога", important) << true << false;
    // Sent again unchanged (the same time and texts) under a higher number.
    QTest::newRow("unchanged-higher-counter") << notice(7, 30, "ovlex.alarm", 3, "Тревога", important) << true
                                              << false;
    // Changed on the server (an alarm pressed again): to be acknowledged anew.
    PBNotice changed = notice(7, 11, "ovlex.alarm", 3, "Тревога", important);
    changed.set_time(changed.time() + 60);
    QTest::newRow("changed") << changed << false << false;
    PBNotice retitled = notice(7, 11, "ovlex.alarm", 3, "Тревога: нажата повторно", important);
    QTest::newRow("changed-title-same-time") << retitled << false << false;
    QTest::newRow("older-version") << notice(7, 9, "ovlex.alarm", 3, "Тревога", important) << true << false;
    // A server restarted from scratch hands the id out again: another alarm.
    PBNotice reused = notice(7, 2, "ovlex.alarm", 3, "МАЗ О794СУ16", important);
    reused.set_time(reused.time() + 3600);
    QTest::newRow("reused-id-lower-counter") << reused << false << true;
    PBNotice elsewhere = notice(7, 40, "geozones.in", 1, "Вход", important);
    QTest::newRow("reused-id-other-channel") << elsewhere << false << true;
    // Numbered higher, but older than the notice held: not a later version of it.
    PBNotice older = notice(7, 40, "ovlex.alarm", 3, "ГАЗель К703НН16", important);
    older.set_time(older.time() - 3600);
    QTest::newRow("reused-id-higher-counter-earlier-time") << older << false << true;
}

void TestNoticesCache::acknowledgementBelongsToTheVersion()
{
    QFETCH(PBNotice, pushed);
    QFETCH(bool, acknowledged);
    QFETCH(bool, keptBeside);

    NoticeStore cache(db().connectionName());
    PBNoticeList first;
    *first.add_notices() = notice(7, 10, "ovlex.alarm", 3, "Тревога", R"({"important":true})");
    *first.add_notices() = notice(8, 10, "ovlex.alarm", 3, "Тревога", R"({"important":true})");
    QVERIFY(cache.store(first));
    NoticeStore::Batch shown = cache.load({}, 0);
    QCOMPARE(shown.notices.size(), 2);
    QCOMPARE(shown.notices.first().acknowledged, false);
    QVERIFY(cache.acknowledge({shown.notices.at(0).version(), shown.notices.at(1).version()}));
    QCOMPARE(acknowledgedCount(), 2);

    PBNoticeList again;
    *again.add_notices() = pushed;
    QVERIFY(cache.store(again));
    QCOMPARE(acknowledgedCount(QStringLiteral("id = 7 and f_stale = 0")), acknowledged ? 1 : 0);
    QCOMPARE(acknowledgedCount(QStringLiteral("id = 8")), 1);
    QCOMPARE(count(QStringLiteral("id = 7")), keptBeside ? 2 : 1);
    cache.clearDisplayUids();
    const NoticeStore::Batch batch = cache.load({}, 0);
    QCOMPARE(batch.notices.size(), keptBeside ? 3 : 2);
    for (const NoticeRecord &loaded : batch.notices) {
        const bool isPushed = loaded.id == 7 && loaded.title == QString::fromStdString(pushed.title())
            && loaded.time == qint64(pushed.time());
        QCOMPARE(loaded.acknowledged, !isPushed || acknowledged);
    }

    // An acknowledgement given for a version the row no longer holds does
    // not count for the one it holds.
    NoticeVersion outdated = shown.notices.at(1).version();
    PBNoticeList changed;
    PBNotice eight = notice(8, 12, "ovlex.alarm", 3, "Тревога", R"({"important":true})");
    *changed.add_notices() = eight;
    QVERIFY(cache.store(changed));
    QVERIFY(cache.acknowledge({outdated}));
    QCOMPARE(acknowledgedCount(QStringLiteral("id = 8")), 0);
}

void TestNoticesCache::countersWentBack_data()
{
    QTest::addColumn<PBNotice>("pushed");
    QTest::addColumn<int>("askedAfter");
    QTest::addColumn<bool>("wentBack");

    // Held: 1 (idUpdate 10) and 2 (11) on "ovlex.alarm"; asked after 11;
    // stale, from an earlier server life: 1 (50, an hour later).
    QTest::newRow("next-counter") << notice(3, 12, "ovlex.alarm") << 11 << false;
    QTest::newRow("identical-again") << notice(2, 11, "ovlex.alarm") << 11 << false;
    QTest::newRow("older-version-of-held") << notice(2, 9, "ovlex.alarm") << 11 << false;
    QTest::newRow("withdrawal-of-held") << withdrawal(1, 12, "ovlex.alarm") << 11 << false;
    QTest::newRow("new-id-below-asked") << notice(5, 4, "ovlex.alarm") << 11 << true;
    QTest::newRow("new-id-at-asked") << notice(5, 11, "ovlex.alarm") << 11 << true;
    PBNotice reused = notice(1, 3, "ovlex.alarm");
    reused.set_time(reused.time() + 600);
    QTest::newRow("reused-id-lower-counter-later-time") << reused << 0 << true;
    QTest::newRow("reused-id-other-channel") << notice(1, 30, "geozones.in") << 11 << true;
    // Numbered as a later version, but the very notice of the earlier life:
    // the server is back in that life.
    PBNotice earlier = notice(1, 50, "ovlex.alarm", 0, "Тревога прежней жизни");
    earlier.set_time(earlier.time() + 3600);
    QTest::newRow("notice-of-an-earlier-life") << earlier << 11 << true;
    PBNotice later = earlier;
    later.set_title("Тревога");
    QTest::newRow("later-version-of-held") << later << 11 << false;
    // Asked from the server's start (0) or not known: nothing lies below.
    QTest::newRow("asked-from-start") << notice(5, 4, "ovlex.alarm") << 0 << false;
    QTest::newRow("not-asked") << notice(5, 4, "ovlex.alarm") << -1 << false;
    // A pattern that does not take the channel sets no bound for it.
    QTest::newRow("other-pattern") << notice(5, 4, "geozones.in") << 11 << false;
}

void TestNoticesCache::countersWentBack()
{
    QFETCH(PBNotice, pushed);
    QFETCH(int, askedAfter);
    QFETCH(bool, wentBack);

    NoticeStore cache(db().connectionName());
    PBNoticeList held;
    *held.add_notices() = notice(1, 10, "ovlex.alarm");
    *held.add_notices() = notice(2, 11, "ovlex.alarm");
    QVERIFY(cache.store(held));
    QVERIFY(exec(QStringLiteral("insert into notices (id, channel, tm, type, title, message, ttl, id_update, seq,"
                                " f_stale) values (1, 'ovlex.alarm', ?, 0, 'Тревога прежней жизни', 'Текст 1', 0, 50,"
                                " 0, 1)"),
                 {1700000001 + 3600}));
    NoticeStore::ResumePoints asked;
    if (askedAfter >= 0)
        asked = {{QStringLiteral("ovlex.*"), askedAfter}, {QStringLiteral("offline.*"), 0}};

    PBNoticeList list;
    *list.add_notices() = pushed;
    const NoticeStore::StoreResult result = cache.store(list, asked);
    QCOMPARE(result.stored, true);
    QCOMPARE(result.countersWentBack, wentBack);
    // What was held is stale only when the counters went back, and keeps its
    // row; what came is the present life's (the earlier life's very notice
    // in its own row again).
    const bool revived = wentBack && pushed.title() == "Тревога прежней жизни";
    QCOMPARE(count(QStringLiteral("f_stale = 1")), wentBack ? (revived ? 2 : 3) : 1);
    QCOMPARE(count(QStringLiteral("f_stale = 0 and id = %1").arg(pushed.id())), 1);
}

void TestNoticesCache::restartedServerNoticesReachTheList()
{
    // Before the restart: three alarms shown and acknowledged, the second
    // also closed by the operator.
    NoticeStore cache(db().connectionName());
    PBNoticeList before;
    for (int id = 1; id <= 3; ++id)
        *before.add_notices() = notice(id, 100 + id, "ovlex.alarm", 3, QStringLiteral("Тревога %1").arg(id),
                                       R"({"important":true})");
    QVERIFY(cache.store(before));
    const NoticeStore::Batch shown = cache.load({}, 0);
    QCOMPARE(shown.notices.size(), 3);
    NoticeVersions versions;
    for (const NoticeRecord &n : shown.notices)
        versions.append(n.version());
    QVERIFY(cache.acknowledge(versions));
    QVERIFY(cache.close(2));
    const int listedUpTo = cache.lastSeq();
    const PBGetNoticeList request = cache.subscription({"ovlex.*"});
    QCOMPARE(request.channels(0).idupdate(), 103);

    // The server restarted from scratch: its first push numbers from 1 and
    // hands id 2 out again for another alarm.
    PBNoticeList push;
    PBNotice reused = notice(2, 1, "ovlex.alarm", 3, QStringLiteral("МАЗ О794СУ16"), R"({"important":true})");
    reused.set_time(1800000000);
    *push.add_notices() = reused;
    PBNotice fresh = notice(9, 2, "ovlex.alarm", 3, QStringLiteral("КАМАЗ У249МО16"), R"({"important":true})");
    fresh.set_time(1800000001);
    *push.add_notices() = fresh;
    const NoticeStore::StoreResult stored = cache.store(push, NoticeStore::resumePoints(request));
    QCOMPARE(stored.countersWentBack, true);

    // The list goes on from where it stopped and gets both, to acknowledge.
    const NoticeStore::Batch next = cache.load(shown.cursor, shown.uidCounter);
    QCOMPARE(next.notices.size(), 2);
    QCOMPARE(next.notices.at(0).id, 2);
    QCOMPARE(next.notices.at(0).title, QStringLiteral("МАЗ О794СУ16"));
    QCOMPARE(next.notices.at(0).acknowledged, false);
    QCOMPARE(next.notices.at(1).id, 9);
    QCOMPARE(next.notices.at(1).acknowledged, false);
    QVERIFY(next.notices.at(0).seq > listedUpTo);
    // The old alarms the server no longer knows stay, stale, each in its own
    // row (the closed one too, under the reused id); they do not hold the
    // subscription above the server's counter.
    QCOMPARE(count(QStringLiteral("f_stale = 1")), 3);
    QCOMPARE(acknowledgedCount(QStringLiteral("f_stale = 1")), 3);
    QCOMPARE(count(QStringLiteral("id = 2 and f_stale = 1 and f_closed = 1")), 1);
    QCOMPARE(cache.subscription({"ovlex.*"}).channels(0).idupdate(), 2);
    QCOMPARE(cache.subscription({"ovlex.*"}, true).channels(0).idupdate(), 0);

    // The reply from the server's start brings the same two again: nothing
    // changes and nothing is listed twice.
    const PBGetNoticeList fromStart = cache.subscription({"ovlex.*"}, true);
    const NoticeStore::StoreResult again = cache.store(push, NoticeStore::resumePoints(fromStart));
    QCOMPARE(again.countersWentBack, false);
    const NoticeStore::Batch none = cache.load(next.cursor, next.uidCounter);
    QCOMPARE(none.notices.size(), 0);
    QCOMPARE(none.more, false);
}

void TestNoticesCache::restoredServerKeepsWhatWasDone()
{
    // A server restored from a copy still has the first two notices as they
    // were; the third it never had again.
    NoticeStore cache(db().connectionName());
    PBNoticeList before;
    for (int id = 1; id <= 3; ++id)
        *before.add_notices() = notice(id, 100 + id, "ovlex.alarm", 3, QString(), R"({"important":true})");
    QVERIFY(cache.store(before));
    const NoticeStore::Batch shown = cache.load({}, 0);
    QVERIFY(cache.acknowledge({shown.notices.at(0).version(), shown.notices.at(2).version()}));
    QVERIFY(cache.close(2));
    QVERIFY(exec(QStringLiteral("update notices set f_stale = 1")));

    PBNoticeList copy;
    *copy.add_notices() = notice(1, 101, "ovlex.alarm", 3, QString(), R"({"important":true})");
    *copy.add_notices() = notice(2, 102, "ovlex.alarm", 3, QString(), R"({"important":true})");
    const NoticeStore::StoreResult result = cache.store(copy, {{QStringLiteral("ovlex.*"), 0}});
    QCOMPARE(result.countersWentBack, false);
    QCOMPARE(count(QStringLiteral("f_stale = 1")), 1);
    QCOMPARE(count(QStringLiteral("f_stale = 1 and id = 3")), 1);
    // The very notices held: acknowledgement and closed mark kept, not listed again.
    QCOMPARE(acknowledgedCount(), 2);
    QCOMPARE(value(QStringLiteral("select f_closed from notices where id = 2")).toInt(), 1);
    QCOMPARE(cache.load(shown.cursor, shown.uidCounter).notices.size(), 0);
    QCOMPARE(cache.subscription({"ovlex.*"}).channels(0).idupdate(), 102);
}

void TestNoticesCache::serverLivesKeepTheirRows()
{
    const QString important = QStringLiteral(R"({"important":true})");
    auto alarm = [&important](int id, int idUpdate, const QString &title, quint32 time) {
        PBNotice n = notice(id, idUpdate, "ovlex.alarm", 3, title, important);
        n.set_time(time);
        return n;
    };
    NoticeStore cache(db().connectionName());

    // Run 1, a server with its notices file: two alarms acknowledged, then
    // "Очистить всё".
    PBNoticeList first;
    *first.add_notices() = alarm(1, 101, "ГАЗель К703НН16: нажата тревожная кнопка", 1700000000);
    *first.add_notices() = notice(2, 102, "geozones.in");
    *first.add_notices() = alarm(3, 103, "ГБР-3 Экипаж Приволжский: тревожная кнопка", 1700000100);
    QVERIFY(cache.store(first, {{"ovlex.*", 0}, {"geozones.*", 0}}));
    NoticeStore::Batch listed = cache.load({}, 0);
    QCOMPARE(listed.notices.size(), 3);
    QVERIFY(cache.acknowledge({listed.notices.at(0).version(), listed.notices.at(2).version()}));
    QVERIFY(cache.closeAll());

    // Run 2, from scratch: the census of the start shows the server's
    // counters went back; its alarm under id 1 gets a row of its own and
    // waits to be acknowledged.
    const NoticeStore::ResumePoints second = NoticeStore::resumePoints(cache.subscription({"ovlex.*", "geozones.*"}));
    QCOMPARE(second, (NoticeStore::ResumePoints{{"ovlex.*", 103}, {"geozones.*", 102}}));
    PBNoticeList census;
    *census.add_notices() = alarm(1, 1, "ГАЗель О989ВО16: нажата тревожная кнопка", 1700003600);
    *census.add_notices() = notice(2, 2, "geozones.out", 1, "Выход из геозоны");
    QCOMPARE(cache.store(census, second).countersWentBack, true);
    listed = cache.load(listed.cursor, listed.uidCounter);
    QCOMPARE(listed.notices.size(), 2);
    const NoticeRecord pending = listed.notices.at(0);
    QCOMPARE(pending.title, QStringLiteral("ГАЗель О989ВО16: нажата тревожная кнопка"));
    QCOMPARE(pending.acknowledged, false);
    QCOMPARE(count(QStringLiteral("f_stale = 1")), 3);

    // Run 3, restored from its copy: it sends run 1's notices again, as they
    // were. That is a sign of its counters too (a notice of an earlier life
    // under the id of one of this life).
    const NoticeStore::ResumePoints third = NoticeStore::resumePoints(cache.subscription({"ovlex.*", "geozones.*"}));
    QCOMPARE(third, (NoticeStore::ResumePoints{{"ovlex.*", 1}, {"geozones.*", 2}}));
    QCOMPARE(cache.store(first, third).countersWentBack, true);
    // Run 1's notices are the present life's again, acknowledged and closed
    // as they were: nothing comes to the list.
    QCOMPARE(cache.load(listed.cursor, listed.uidCounter).notices.size(), 0);
    QCOMPARE(count(QStringLiteral("f_stale = 0")), 3);
    QCOMPARE(count(QStringLiteral("f_stale = 0 and f_closed = 1")), 3);
    QCOMPARE(acknowledgedCount(QStringLiteral("f_stale = 0")), 2);
    // Run 2's alarm keeps its row, open and not acknowledged: a new list
    // (a reconnect) shows it, and only it, to be acknowledged.
    QCOMPARE(count(QStringLiteral("local_id = %1 and f_closed = 0").arg(pending.localId)), 1);
    cache.clearDisplayUids();
    const NoticeStore::Batch again = cache.load({}, 0);
    QCOMPARE(again.notices.size(), 2);
    QCOMPARE(again.notices.at(0).localId, pending.localId);
    QCOMPARE(again.notices.at(0).title, pending.title);
    QCOMPARE(again.notices.at(0).acknowledged, false);
    QCOMPARE(cache.subscription({"ovlex.*"}).channels(0).idupdate(), 103);

    // The restored server's repeated alarm is a new version of a closed one:
    // open again, to be acknowledged.
    PBNoticeList repeated;
    *repeated.add_notices() = alarm(3, 10104, "ГБР-3 Экипаж Приволжский: тревожная кнопка нажата повторно", 1700007200);
    QCOMPARE(cache.store(repeated, {{"ovlex.*", 103}}).countersWentBack, false);
    const NoticeStore::Batch next = cache.load(again.cursor, again.uidCounter);
    QCOMPARE(next.notices.size(), 1);
    QCOMPARE(next.notices.at(0).id, 3);
    QCOMPARE(next.notices.at(0).acknowledged, false);
}

void TestNoticesCache::changedImportantNoticeIsOpenAgain_data()
{
    QTest::addColumn<QString>("senderData");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("timeShift");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("acknowledged");

    const QString important = QStringLiteral(R"({"important":true})");
    QTest::newRow("important-pressed-again") << important << "Тревога: нажата повторно" << 60 << true << false;
    QTest::newRow("important-retitled") << important << "Тревога: нажата повторно" << 0 << true << false;
    // Sent again as it was under a higher number: it stays closed and acknowledged.
    QTest::newRow("important-unchanged") << important << "Тревога" << 0 << false << true;
    // A notice that pops nothing up keeps its closed mark.
    QTest::newRow("plain-changed") << QString() << "Тревога: нажата повторно" << 60 << false << false;
}

void TestNoticesCache::changedImportantNoticeIsOpenAgain()
{
    QFETCH(QString, senderData);
    QFETCH(QString, title);
    QFETCH(int, timeShift);
    QFETCH(bool, open);
    QFETCH(bool, acknowledged);

    NoticeStore cache(db().connectionName());
    PBNoticeList first;
    *first.add_notices() = notice(7, 10, "ovlex.alarm", 3, "Тревога", senderData);
    QVERIFY(cache.store(first));
    const NoticeStore::Batch shown = cache.load({}, 0);
    QVERIFY(cache.acknowledge({shown.notices.at(0).version()}));
    QVERIFY(cache.close(shown.notices.at(0).localId));

    PBNoticeList changed;
    PBNotice next = notice(7, 11, "ovlex.alarm", 3, title, senderData);
    next.set_time(next.time() + quint32(timeShift));
    *changed.add_notices() = next;
    QVERIFY(cache.store(changed));
    QCOMPARE(count(), 1);
    QCOMPARE(count(QStringLiteral("f_closed = 0")), open ? 1 : 0);
    QCOMPARE(acknowledgedCount(), acknowledged ? 1 : 0);
    const NoticeStore::Batch batch = cache.load(shown.cursor, shown.uidCounter);
    QCOMPARE(batch.notices.size(), open ? 1 : 0);
    if (open) {
        QCOMPARE(batch.notices.at(0).title, title);
        QCOMPARE(batch.notices.at(0).localId, shown.notices.at(0).localId);
    }
}

void TestNoticesCache::withdrawalTakesOnlyItsOwnNotice_data()
{
    QTest::addColumn<bool>("carriesTheNotice");
    QTest::addColumn<bool>("withdrawn");

    // The present server withdraws its own notice under the id: the alarm stays.
    QTest::newRow("bare-withdrawal") << false << false;
    // A withdrawal that carries that very notice (time and texts) takes it.
    QTest::newRow("withdrawal-of-that-notice") << true << true;
}

void TestNoticesCache::withdrawalTakesOnlyItsOwnNotice()
{
    QFETCH(bool, carriesTheNotice);
    QFETCH(bool, withdrawn);

    // An alarm of an earlier server life, shown and not acknowledged.
    NoticeStore cache(db().connectionName());
    PBNoticeList first;
    const PBNotice alarm = notice(5, 50, "ovlex.alarm", 3, "ГАЗель О989ВО16", R"({"important":true})");
    *first.add_notices() = alarm;
    QVERIFY(cache.store(first));
    const NoticeStore::Batch shown = cache.load({}, 0);
    QVERIFY(exec(QStringLiteral("update notices set f_stale = 1")));

    PBNoticeList list;
    PBNotice gone = withdrawal(5, 7, "ovlex.alarm");
    if (carriesTheNotice) {
        gone = alarm;
        gone.set_idupdate(7);
        gone.set_timeremoved(1700100000);
    }
    *list.add_notices() = gone;
    const NoticeStore::StoreResult result = cache.store(list, {{"ovlex.*", 0}});
    QCOMPARE(result.stored, true);
    QCOMPARE(result.countersWentBack, false);
    QCOMPARE(count(QStringLiteral("id = 5")), withdrawn ? 1 : 2);
    const NoticeStore::Batch next = cache.load(shown.cursor, shown.uidCounter);
    QCOMPARE(next.withdrawnUids, withdrawn ? QList<int>{shown.notices.at(0).uid} : QList<int>());
    QCOMPARE(count(QStringLiteral("local_id = %1 and f_closed = 0").arg(shown.notices.at(0).localId)),
             withdrawn ? 0 : 1);
}

void TestNoticesCache::censusLeavesOutWhatTheCleanRemoves()
{
    const PBGetNoticeList census = NoticeStore::census({"ovlex.*", "offline.link"});
    QCOMPARE(census.subscribe(), false);
    QCOMPARE(census.channels_size(), 2);
    QCOMPARE(QString::fromStdString(census.channels(1).name()), QStringLiteral("offline.link"));
    QCOMPARE(census.channels(0).has_idupdate() && census.channels(1).has_idupdate(), true);
    QCOMPARE(census.channels(0).idupdate() + census.channels(1).idupdate(), 0);

    const qint64 now = 1800000000;
    PBNoticeList list;
    auto add = [&list](int id, qint64 time, int ttl) {
        PBNotice n = notice(id, id);
        n.set_time(quint32(time));
        n.set_ttl(ttl);
        *list.add_notices() = n;
    };
    add(1, now - 8 * 86400, 0); // no lifetime, older than a week
    add(2, now - 86400, 0);
    add(3, now - 7200, 3600);   // expired
    add(4, now - 1800, 3600);
    QCOMPARE(NoticeStore::dropOutlived(&list, now), 2);
    QCOMPARE(list.notices_size(), 2);
    QCOMPARE(list.notices(0).id(), 2);
    QCOMPARE(list.notices(1).id(), 4);
}

void TestNoticesCache::olderCacheIsPatched_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("acknowledgedBefore");
    QTest::addColumn<bool>("acknowledged");

    // Before acknowledgements were kept: nothing is acknowledged.
    QTest::newRow("version-5") << 5 << false << false;
    // Kept by id: the acknowledgement counts for the notice the row holds.
    QTest::newRow("version-6-acknowledged") << 6 << true << true;
    QTest::newRow("version-6-not-acknowledged") << 6 << false << false;
    // Kept with the version, one row per server id.
    QTest::newRow("version-7-acknowledged") << 7 << true << true;
    QTest::newRow("version-7-not-acknowledged") << 7 << false << false;
    // A row of its own per notice, before the front was kept: none is in front.
    QTest::newRow("version-8-acknowledged") << 8 << true << true;
    QTest::newRow("version-8-not-acknowledged") << 8 << false << false;
}

void TestNoticesCache::olderCacheIsPatched()
{
    QFETCH(int, version);
    QFETCH(bool, acknowledgedBefore);
    QFETCH(bool, acknowledged);

    // The reference with the notices table as that version had it.
    const QString reference = QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref");
    const QString path = m_dir->filePath(QStringLiteral("mon_s0_1.db2"));
    QVERIFY(QFile::copy(reference, path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    int current = 0;
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("OLD"));
        old.setDatabaseName(path);
        QVERIFY(old.open());
        QSqlQuery query(old);
        QVERIFY(query.exec("PRAGMA user_version") && query.next());
        current = query.value(0).toInt();
        // Tables of later versions go too, as a cache of that version never had them.
        QVERIFY(query.exec("drop table cache_identity"));
        QVERIFY(query.exec("drop table notices"));
        QVERIFY(query.exec("create table notices (id INTEGER PRIMARY KEY, id_user INTEGER, channel TEXT,"
                           " channel_tag INTEGER, tm INTEGER, type INTEGER, title TEXT, message TEXT, sender_data TEXT,"
                           " receiver_data TEXT, ttl INTEGER, tm_removed INTEGER, id_update INTEGER, uid INTEGER,"
                           " f_closed INTEGER NOT NULL DEFAULT 0)"));
        if (version >= 6)
            QVERIFY(query.exec("alter table notices add column f_acked INTEGER NOT NULL DEFAULT 0"));
        if (version >= 7) {
            for (const char *column : {"seq INTEGER", "f_stale INTEGER NOT NULL DEFAULT 0", "acked_id_update INTEGER",
                                       "acked_tm INTEGER"})
                QVERIFY(query.exec(QStringLiteral("alter table notices add column %1").arg(QLatin1String(column))));
            QVERIFY(query.exec("create index notices_open_seq on notices (f_closed, seq, id)"));
        } else {
            QVERIFY(query.exec("create index notices_open on notices (f_closed, id_update, id)"));
        }
        QVERIFY(query.exec("insert into notices (id, channel, tm, type, title, message, ttl, id_update, f_closed)"
                           " values (7, 'ovlex.alarm', 1700000000, 3, 'Тревога', 'Текст', 0, 10, 0)"));
        QVERIFY(query.exec("insert into notices (id, channel, tm, type, title, message, ttl, id_update, f_closed)"
                           " values (8, 'ovlex.alarm', 1700000001, 3, 'Тревога', 'Текст', 0, 4, 0)"));
        if (version >= 7)
            QVERIFY(query.exec("update notices set seq = id_update"));
        if (acknowledgedBefore)
            QVERIFY(query.exec(version >= 7 ? "update notices set acked_id_update = 10, acked_tm = 1700000000 where id = 7"
                                            : "update notices set f_acked = 1 where id = 7"));
        if (version >= 8) {
            // The table of version 8 as its own patch made it, rows and all.
            QVERIFY(query.exec("select script from db_patches where dest_version = 8") && query.next());
            const QString script = query.value(0).toString();
            query.finish();
            for (const QString &statement : script.split(QLatin1Char(';'))) {
                if (!statement.trimmed().isEmpty())
                    QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
            }
        }
        QVERIFY(query.exec(QStringLiteral("delete from db_patches where dest_version > %1").arg(version)));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OLD"));

    PreparedDatabase prepared = LocalDatabase::prepareDatabase(path, reference);
    QCOMPARE(prepared.path, path);
    prepared.lock.reset();
    {
        QSqlDatabase patched = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("PATCHED"));
        patched.setDatabaseName(path);
        QVERIFY(patched.open());
        QSqlQuery query(patched);
        QVERIFY(query.exec("PRAGMA user_version") && query.next());
        QCOMPARE(query.value(0).toInt(), current);
        query.finish();

        // The stored notices stay, in their old order, acknowledged as before,
        // each in the row of its id.
        NoticeStore cache(QStringLiteral("PATCHED"));
        const NoticeStore::Batch batch = cache.load({}, 0);
        QCOMPARE(batch.notices.size(), 2);
        QCOMPARE(batch.notices.at(0).id, 8);
        QCOMPARE(batch.notices.at(0).localId, 8);
        QCOMPARE(batch.notices.at(1).id, 7);
        QCOMPARE(batch.notices.at(1).localId, 7);
        QCOMPARE(batch.notices.at(1).title, QStringLiteral("Тревога"));
        QCOMPARE(batch.notices.at(1).acknowledged, acknowledged);
        QCOMPARE(batch.notices.at(0).acknowledged, false);
        // None was in front before the front was kept.
        QCOMPARE(batch.notices.at(0).front, false);
        QCOMPARE(batch.notices.at(1).front, false);
        // A new notice comes after them, in a row of its own.
        PBNoticeList push;
        *push.add_notices() = notice(9, 11, "ovlex.alarm");
        QVERIFY(cache.store(push));
        const NoticeStore::Batch next = cache.load(batch.cursor, batch.uidCounter);
        QCOMPARE(next.notices.size(), 1);
        QCOMPARE(next.notices.at(0).id, 9);
        QVERIFY(next.notices.at(0).localId > 8);
        patched.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("PATCHED"));
}

// The important-notice window's front is one row's mark: it moves with the
// window's front, follows the notice through a new version and through
// closing it in the list, and an acknowledgement takes it.
void TestNoticesCache::frontIsMarkedOnItsRowAlone()
{
    NoticeStore cache(db().connectionName());
    const QString important = QStringLiteral(R"({"important":true})");
    PBNoticeList first;
    for (int id = 7; id <= 9; ++id)
        *first.add_notices() = notice(id, 10 + id, "ovlex.alarm", 3, QStringLiteral("Тревога %1").arg(id), important);
    QVERIFY(cache.store(first));
    const NoticeStore::Batch shown = cache.load({}, 0);
    QCOMPARE(shown.notices.size(), 3);
    const auto fronts = [&cache](bool withWaiting) {
        cache.clearDisplayUids();
        QList<int> ids;
        for (const NoticeRecord &loaded : cache.load({}, 0, NoticeStore::BatchSize, withWaiting).notices) {
            if (loaded.front)
                ids << loaded.id;
        }
        return ids;
    };
    QCOMPARE(fronts(false), QList<int>());

    QVERIFY(cache.setFront(shown.notices.at(1).localId));
    QCOMPARE(fronts(false), QList<int>{8});
    QVERIFY(cache.setFront(shown.notices.at(2).localId));
    QCOMPARE(fronts(false), QList<int>{9});
    QCOMPARE(count(QStringLiteral("f_front <> 0")), 1);

    // Pressed again on the server: the same row, still in front.
    PBNoticeList again;
    PBNotice nine = notice(9, 30, "ovlex.alarm", 3, QStringLiteral("Тревога 9: нажата повторно"), important);
    *again.add_notices() = nine;
    QVERIFY(cache.store(again));
    QCOMPARE(fronts(false), QList<int>{9});
    // Closed in the list, it still waits in the window, in front.
    QVERIFY(cache.close(shown.notices.at(2).localId));
    QCOMPARE(fronts(false), QList<int>());
    QCOMPARE(fronts(true), QList<int>{9});

    // Acknowledged: no longer in front, whatever comes of it later.
    NoticeRecord acknowledged;
    for (const NoticeRecord &loaded : cache.load({}, 0, NoticeStore::BatchSize, true).notices) {
        if (loaded.id == 9)
            acknowledged = loaded;
    }
    QVERIFY(cache.acknowledge({acknowledged.version()}));
    QCOMPARE(count(QStringLiteral("f_front <> 0")), 0);

    QVERIFY(cache.setFront(shown.notices.at(0).localId));
    QVERIFY(cache.setFront(0));
    QCOMPARE(count(QStringLiteral("f_front <> 0")), 0);
}

void TestNoticesCache::loadPagesOnSeqAndId_data()
{
    QTest::addColumn<int>("notices");
    QTest::addColumn<int>("sharingOneIdUpdate");
    QTest::addColumn<QList<int>>("batches");

    QTest::newRow("450-open") << 450 << 1 << QList<int>{200, 200, 50};
    // Rows of one seq (an older cache's) beyond the 200th are not skipped.
    QTest::newRow("250-one-seq") << 250 << 250 << QList<int>{200, 50};
    QTest::newRow("pairs-across-the-boundary") << 401 << 2 << QList<int>{200, 200, 1};
    QTest::newRow("exactly-200") << 200 << 1 << QList<int>{200};
    QTest::newRow("empty") << 0 << 1 << QList<int>{0};
}

void TestNoticesCache::loadPagesOnSeqAndId()
{
    QFETCH(int, notices);
    QFETCH(int, sharingOneIdUpdate);
    QFETCH(QList<int>, batches);

    QVERIFY(exec(QStringLiteral("begin")));
    for (int i = 0; i < notices; ++i)
        QVERIFY(insertRow(1000 + i, 100 + i / sharingOneIdUpdate));
    QVERIFY(exec(QStringLiteral("commit")));

    NoticeStore cache(db().connectionName());
    NoticeStore::Cursor cursor;
    int uidCounter = 0;
    QList<int> sizes;
    QSet<int> ids;
    for (;;) {
        const NoticeStore::Batch batch = cache.load(cursor, uidCounter);
        sizes.append(batch.notices.size());
        if (!batch.notices.isEmpty())
            QCOMPARE(batch.notices.first().uid, uidCounter + 1);
        for (const NoticeRecord &notice : batch.notices)
            ids.insert(notice.id);
        cursor = batch.cursor;
        uidCounter = batch.uidCounter;
        if (!batch.more)
            break;
    }
    QCOMPARE(sizes, batches);
    QCOMPARE(ids.size(), notices);
    QCOMPARE(uidCounter, notices);
    QCOMPARE(count(QStringLiteral("uid is not null")), notices);
    QCOMPARE(value(QStringLiteral("select count(distinct uid) from notices")).toInt(), notices);
}

void TestNoticesCache::loadClosesWithdrawnShownNotice()
{
    NoticeStore cache(db().connectionName());
    PBNoticeList first;
    *first.add_notices() = notice(1, 1);
    *first.add_notices() = notice(2, 2);
    QVERIFY(cache.store(first));
    NoticeStore::Batch shown = cache.load({}, 0);
    QCOMPARE(shown.notices.size(), 2);

    PBNoticeList push;
    *push.add_notices() = notice(3, 3);
    *push.add_notices() = withdrawal(1, 4);
    QVERIFY(cache.store(push));
    const NoticeStore::Batch next = cache.load(shown.cursor, shown.uidCounter);
    QCOMPARE(next.withdrawnUids, QList<int>{1});
    QCOMPARE(uidsOf(next), QList<int>{3});
    QCOMPARE(jsonOf(next, 3).value("id").toInt(), 3);
    QCOMPARE(value(QStringLiteral("select f_closed from notices where id = 1")).toInt(), 1);
    QVERIFY(value(QStringLiteral("select uid from notices where id = 1")).isNull());

    cache.clean(false, next.cursor.seq, 1700000000);
    QCOMPARE(count(QStringLiteral("id = 1")), 0);
    QCOMPARE(count(), 2);
}

void TestNoticesCache::closedImportantNoticesStillWait_data()
{
    QTest::addColumn<QString>("senderData");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<bool>("waits");
    QTest::newRow("important-not-acknowledged") << R"({"name":"Пост","important":true})" << false << true;
    QTest::newRow("important-false-is-important") << R"({"important":false})" << false << true;
    QTest::newRow("important-acknowledged") << R"({"important":true})" << true << false;
    QTest::newRow("ordinary") << R"({"name":"Пост"})" << false << false;
    QTest::newRow("key-in-other-case") << R"({"Important":true})" << false << false;
}

// Closed in the list ("Очистить всё" or its ×) before it was acknowledged,
// an important notice still waits at the next start of the list (a restart
// of the program), in the window only; the server's withdrawal takes it.
void TestNoticesCache::closedImportantNoticesStillWait()
{
    QFETCH(QString, senderData);
    QFETCH(bool, acknowledged);
    QFETCH(bool, waits);
    NoticeStore cache(db().connectionName());
    PBNoticeList list;
    *list.add_notices() = notice(1, 1, QStringLiteral("ovlex.alarm"), 3, QStringLiteral("Тревога"), senderData);
    *list.add_notices() = notice(2, 2);
    QVERIFY(cache.store(list));
    const NoticeStore::Batch shown = cache.load({}, 0, NoticeStore::BatchSize, true);
    QCOMPARE(shown.notices.size(), 2);
    QCOMPARE(shown.notices.at(0).closed, false);
    if (acknowledged)
        QVERIFY(cache.acknowledge({shown.notices.at(0).version()}));
    QVERIFY(cache.closeAll());

    // Only the first batch of a list brings what waits.
    QCOMPARE(cache.load(shown.cursor, shown.uidCounter).notices.size(), 0);
    cache.clearDisplayUids();
    const NoticeStore::Batch restart = cache.load({}, 0, NoticeStore::BatchSize, true);
    QCOMPARE(restart.notices.size(), waits ? 1 : 0);
    if (!waits)
        return;
    const NoticeRecord &waiting = restart.notices.first();
    QCOMPARE(waiting.id, 1);
    QCOMPARE(waiting.closed, true);
    QCOMPARE(waiting.important, true);
    QCOMPARE(waiting.acknowledged, false);
    QCOMPARE(waiting.uid, 1);
    QCOMPARE(count(QStringLiteral("f_closed = 1")), 2);

    // Withdrawn by the server: reported with its row, and not waiting again.
    PBNoticeList push;
    *push.add_notices() = withdrawal(1, 3, QStringLiteral("ovlex.alarm"));
    QVERIFY(cache.store(push));
    const NoticeStore::Batch next = cache.load(restart.cursor, restart.uidCounter);
    QCOMPARE(next.withdrawnUids, QList<int>{1});
    QCOMPARE(next.withdrawnLocalIds, QList<int>{waiting.localId});
    QCOMPARE(cache.load(next.cursor, next.uidCounter).withdrawnUids, QList<int>());
    cache.clearDisplayUids();
    QCOMPARE(cache.load({}, 0, NoticeStore::BatchSize, true).notices.size(), 0);
}

void TestNoticesCache::clearedUidsAreNotWithdrawnAgain()
{
    // A uid left from an earlier run must not name a row of this one.
    NoticeStore cache(db().connectionName());
    PBNoticeList list;
    *list.add_notices() = notice(1, 1);
    *list.add_notices() = notice(2, 2);
    QVERIFY(cache.store(list));
    QCOMPARE(cache.load({}, 0).notices.size(), 2);
    PBNoticeList withdrawn;
    *withdrawn.add_notices() = withdrawal(2, 3);
    QVERIFY(cache.store(withdrawn));

    cache.clearDisplayUids();
    QCOMPARE(count(QStringLiteral("uid is not null")), 0);
    const NoticeStore::Batch restart = cache.load({}, 0);
    QCOMPARE(restart.withdrawnUids, QList<int>());
    QCOMPARE(uidsOf(restart), QList<int>{1});
}

void TestNoticesCache::channelIdUpdateMatchesLiterally_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("idUpdate");

    // Stored: ovlex.speed 10, ovlex 11, geo_zones.in 12, geoXzones.in 13,
    // offline%.a 14, OVLEX.alarm 15, geozones 16.
    QTest::newRow("prefix") << "ovlex.*" << 10;
    QTest::newRow("bare-name") << "ovlex" << 11;
    QTest::newRow("underscore-is-literal") << "geo_zones.*" << 12;
    QTest::newRow("percent-is-literal") << "offline%.*" << 14;
    QTest::newRow("percent-matches-nothing-else") << "%.*" << 0;
    QTest::newRow("case-counts") << "OVLEX.*" << 15;
    QTest::newRow("sub-channel-is-not-the-bare-name") << "geozones" << 16;
    QTest::newRow("no-dot-after-prefix") << "geozones.*" << 0;
    QTest::newRow("unknown") << "nothing.*" << 0;
    QTest::newRow("quote-in-name") << "it's.*" << 0;
}

void TestNoticesCache::channelIdUpdateMatchesLiterally()
{
    QFETCH(QString, pattern);
    QFETCH(int, idUpdate);
    const QStringList channels{"ovlex.speed", "ovlex", "geo_zones.in", "geoXzones.in", "offline%.a", "OVLEX.alarm",
                               "geozones"};
    for (int i = 0; i < channels.size(); ++i)
        QVERIFY(insertRow(i + 1, 10 + i, channels.at(i)));
    NoticeStore cache(db().connectionName());
    QCOMPARE(cache.channelIdUpdate(pattern), idUpdate);
}

void TestNoticesCache::subscriptionListsChannelsInOrder()
{
    QVERIFY(insertRow(1, 30, "ovlex.speed"));
    QVERIFY(insertRow(2, 40, "offline.link"));
    QVERIFY(insertRow(3, 50, "offline.link"));
    NoticeStore cache(db().connectionName());
    const PBGetNoticeList request = cache.subscription({"ovlex.*", "geozones.*", "offline.*"});
    QCOMPARE(request.subscribe(), true);
    QCOMPARE(request.has_idupdate(), false);
    QCOMPARE(request.channels_size(), 3);
    QCOMPARE(QString::fromStdString(request.channels(0).name()), QStringLiteral("ovlex.*"));
    QCOMPARE(request.channels(0).idupdate(), 30);
    QCOMPARE(QString::fromStdString(request.channels(1).name()), QStringLiteral("geozones.*"));
    QCOMPARE(request.channels(1).has_idupdate(), true);
    QCOMPARE(request.channels(1).idupdate(), 0);
    QCOMPARE(request.channels(2).idupdate(), 50);
}

void TestNoticesCache::cleanAtStartAndAfterLoad()
{
    const qint64 now = 1800000000;
    QVERIFY(insertRow(1, 1, "ovlex.a", now - 8 * 86400, 0));      // no lifetime, older than a week
    QVERIFY(insertRow(2, 2, "ovlex.a", now - 86400, 0));          // no lifetime, yesterday
    QVERIFY(insertRow(3, 3, "ovlex.a", now - 7200, 3600));        // expired an hour ago
    QVERIFY(insertRow(4, 4, "ovlex.a", now - 1800, 3600));        // still alive
    QVERIFY(insertRow(5, 5, "ovlex.a", now, 0));
    QVERIFY(exec(QStringLiteral("update notices set tm_removed = ? where id = 5"), {now}));
    QVERIFY(insertRow(6, 6, "ovlex.a", now, 0));
    QVERIFY(insertRow(7, 9, "ovlex.a", now, 0));
    QVERIFY(exec(QStringLiteral("update notices set tm_removed = ? where id in (6, 7)"), {now}));

    NoticeStore cache(db().connectionName());
    // After a load: withdrawn rows up to what the load has read.
    QCOMPARE(cache.clean(false, 6, now), 5);
    QCOMPARE(count(QStringLiteral("id in (5, 6)")), 0);
    QCOMPARE(count(QStringLiteral("id = 7")), 1);
    QCOMPARE(cache.lastVacuum(), qint64(0));

    QCOMPARE(cache.clean(true, 0, now), 2);
    QCOMPARE(value(QStringLiteral("select group_concat(id) from (select id from notices order by id)")).toString(),
             QStringLiteral("2,4"));
}

void TestNoticesCache::vacuumAtMostOnceADay()
{
    const qint64 now = 1800000000;
    NoticeStore cache(db().connectionName());
    QCOMPARE(cache.lastVacuum(), qint64(0));
    cache.clean(true, 0, now);
    QCOMPARE(cache.lastVacuum(), now);
    cache.clean(true, 0, now + 3600);
    QCOMPARE(cache.lastVacuum(), now);
    cache.clean(false, 100, now + 2 * 86400);
    QCOMPARE(cache.lastVacuum(), now);
    cache.clean(true, 0, now + 86400);
    QCOMPARE(cache.lastVacuum(), now + 86400);
    // A clock set back does not hold compaction off for good.
    cache.clean(true, 0, now);
    QCOMPARE(cache.lastVacuum(), now);
}

void TestNoticesCache::stopEndsStoreBetweenStatements()
{
    int checks = 0;
    NoticeStore cache(db().connectionName(), [&checks] { return ++checks > 3; });
    PBNoticeList list;
    for (int i = 1; i <= 10; ++i)
        *list.add_notices() = notice(i, i);
    QCOMPARE(cache.store(list).stored, false);
    QCOMPARE(checks, 4);
    // Rolled back: nothing half-stored.
    QCOMPARE(count(), 0);
    const NoticeStore::Batch batch = cache.load({}, 0);
    QCOMPARE(batch.stopped, true);
}

QTEST_GUILESS_MAIN(TestNoticesCache)
#include "tst_noticescache.moc"
