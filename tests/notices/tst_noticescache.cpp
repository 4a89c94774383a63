#include <QFile>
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
    void olderCacheIsPatched_data();
    void olderCacheIsPatched();
    void loadPagesOnSeqAndId_data();
    void loadPagesOnSeqAndId();
    void loadClosesWithdrawnShownNotice();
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

    const QString important = QStringLiteral(R"({"important":true})");
    // Sent again as it stands (a reconnect's first reply): still acknowledged.
    QTest::newRow("same-version-again") << notice(7, 10, "ovlex.alarm", 3, "Тревога", important) << true;
    // Changed on the server (an alarm pressed again): to be acknowledged anew.
    PBNotice changed = notice(7, 11, "ovlex.alarm", 3, "Тревога", important);
    changed.set_time(changed.time() + 60);
    QTest::newRow("changed") << changed << false;
    QTest::newRow("older-version") << notice(7, 9, "ovlex.alarm", 3, "Тревога", important) << true;
    // A server restarted from scratch hands the id out again: another alarm.
    PBNotice reused = notice(7, 2, "ovlex.alarm", 3, "МАЗ О794СУ16", important);
    reused.set_time(reused.time() + 3600);
    QTest::newRow("reused-id-lower-counter") << reused << false;
    PBNotice elsewhere = notice(7, 40, "geozones.in", 1, "Вход", important);
    QTest::newRow("reused-id-other-channel") << elsewhere << false;
}

void TestNoticesCache::acknowledgementBelongsToTheVersion()
{
    QFETCH(PBNotice, pushed);
    QFETCH(bool, acknowledged);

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
    QCOMPARE(acknowledgedCount(QStringLiteral("id = 7")), acknowledged ? 1 : 0);
    QCOMPARE(acknowledgedCount(QStringLiteral("id = 8")), 1);
    cache.clearDisplayUids();
    const NoticeStore::Batch batch = cache.load({}, 0);
    QCOMPARE(batch.notices.size(), 2);
    for (const NoticeRecord &loaded : batch.notices)
        QCOMPARE(loaded.acknowledged, loaded.id == 8 || acknowledged);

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

    // Held: 1 (idUpdate 10) and 2 (11) on "ovlex.alarm"; asked after 11.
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
    NoticeStore::ResumePoints asked;
    if (askedAfter >= 0)
        asked = {{QStringLiteral("ovlex.*"), askedAfter}, {QStringLiteral("offline.*"), 0}};

    PBNoticeList list;
    *list.add_notices() = pushed;
    const NoticeStore::StoreResult result = cache.store(list, asked);
    QCOMPARE(result.stored, true);
    QCOMPARE(result.countersWentBack, wentBack);
    // What was held is stale only when the counters went back; what came is not.
    QCOMPARE(count(QStringLiteral("f_stale = 1")), wentBack ? 2 - (pushed.id() <= 2 ? 1 : 0) : 0);
    QCOMPARE(count(QStringLiteral("f_stale = 1 and id = %1").arg(pushed.id())), 0);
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
    // The old alarms the server no longer knows stay listed, stale; they do
    // not hold the subscription above the server's counter.
    QCOMPARE(count(QStringLiteral("f_stale = 1")), 2);
    QCOMPARE(acknowledgedCount(QStringLiteral("id in (1, 3)")), 2);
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
}

void TestNoticesCache::olderCacheIsPatched()
{
    QFETCH(int, version);
    QFETCH(bool, acknowledgedBefore);
    QFETCH(bool, acknowledged);

    // The reference's notices table as that version had it.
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
        QVERIFY(query.exec("drop index notices_open_seq"));
        for (const char *column : {"acked_tm", "acked_id_update", "f_stale", "seq"})
            QVERIFY(query.exec(QStringLiteral("alter table notices drop column %1").arg(QLatin1String(column))));
        QVERIFY(query.exec("create index notices_open on notices (f_closed, id_update, id)"));
        if (version < 6)
            QVERIFY(query.exec("alter table notices drop column f_acked"));
        QVERIFY(query.exec(QStringLiteral("delete from db_patches where dest_version > %1").arg(version)));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
        QVERIFY(query.exec("insert into notices (id, channel, tm, type, title, message, ttl, id_update, f_closed)"
                           " values (7, 'ovlex.alarm', 1700000000, 3, 'Тревога', 'Текст', 0, 10, 0)"));
        QVERIFY(query.exec("insert into notices (id, channel, tm, type, title, message, ttl, id_update, f_closed)"
                           " values (8, 'ovlex.alarm', 1700000001, 3, 'Тревога', 'Текст', 0, 4, 0)"));
        if (acknowledgedBefore)
            QVERIFY(query.exec("update notices set f_acked = 1 where id = 7"));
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

        // The stored notices stay, in their old order, acknowledged as before.
        NoticeStore cache(QStringLiteral("PATCHED"));
        const NoticeStore::Batch batch = cache.load({}, 0);
        QCOMPARE(batch.notices.size(), 2);
        QCOMPARE(batch.notices.at(0).id, 8);
        QCOMPARE(batch.notices.at(1).id, 7);
        QCOMPARE(batch.notices.at(1).title, QStringLiteral("Тревога"));
        QCOMPARE(batch.notices.at(1).acknowledged, acknowledged);
        QCOMPARE(batch.notices.at(0).acknowledged, false);
        // A new notice comes after them.
        PBNoticeList push;
        *push.add_notices() = notice(9, 11, "ovlex.alarm");
        QVERIFY(cache.store(push));
        const NoticeStore::Batch next = cache.load(batch.cursor, batch.uidCounter);
        QCOMPARE(next.notices.size(), 1);
        QCOMPARE(next.notices.at(0).id, 9);
        patched.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("PATCHED"));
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
