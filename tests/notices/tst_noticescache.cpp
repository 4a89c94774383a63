/*
 * Checks NoticeStore on an SQLite file made anew for each data row: pushes go in through store(),
 * and load() hands them out from a cursor and a uid counter which the caller passes back for the
 * next batch. A row's server id, its localId and its display uid are separate numbers, and much
 * here rests on which of them survives a change. Withdrawn notices are reported by a later load
 * and removed by clean() afterwards. Some tests write rows or marks directly in SQL to set up
 * states or to look behind the store's interface.
 */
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

namespace {

// The uids in the order the batch lists its notices, so a comparison checks the order as well as
// the numbers.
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
    // An unknown uid gives an empty object, whose values read as 0 or empty text, so a check fails
    // on the value and does not crash.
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
    void changedImportantNoticeIsOpenAgain_data();
    void changedImportantNoticeIsOpenAgain();
    void olderCacheIsPatched_data();
    void olderCacheIsPatched();
    void frontIsMarkedOnItsRowAlone();
    void loadPagesOnSeqAndId_data();
    void loadPagesOnSeqAndId();
    void loadClosesWithdrawnShownNotice();
    void noticeStoredAfterTheCleanIsListed();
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
    // Each test and each data row starts with its own directory and database, so ids and counts
    // can be written as fixed numbers.
    QVERIFY(CacheDatabase::open(m_dir->path()));
}

void TestNoticesCache::cleanup()
{
    // The database is closed before its directory is deleted, as an open file could keep the
    // directory from being removed.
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

    // The row is stored first with id_update 10, so a push numbered 20 is newer and one numbered 5
    // is older.
    QTest::newRow("changed") << 20 << false << "Новый заголовок" << 20 << false;
    // A withdrawal sets the removal time and the new number but leaves the title, so the row still
    // holds the text it was shown with.
    QTest::newRow("withdrawn") << 20 << true << "Уведомление 7" << 20 << true;
    // A push overtaken by a newer one does not bring the old text back.
    QTest::newRow("out-of-order-older") << 5 << false << "Уведомление 7" << 10 << false;
    // An old withdrawal is ignored like any older push: the number stays 10 and the row does not
    // count as removed.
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
    // Puts the row in the state of a notice already listed and closed. The uid 3 differs from the
    // 1 a first load would give, so a uid handed out anew would be noticed.
    QVERIFY(exec(QStringLiteral("update notices set uid = 3, f_closed = 1 where id = 7")));

    PBNoticeList again;
    *again.add_notices() = withdrawn ? withdrawal(7, pushedIdUpdate) : notice(7, pushedIdUpdate, "ovlex.speed", 0, title);
    QVERIFY(cache.store(again));
    // The second push must change the row in place: a second row for id 7 would bring the notice
    // up twice.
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
    // Sets every optional field, while notice 6 below leaves them out, so the two show which keys
    // appear only when there is something to say.
    PBNotice full = notice(5, 9, "geozones.in", 1, "Вход", R"({"name":"УАЗ","lon":"49.1","lat":"55.8"})");
    full.set_channeltag(4);
    full.set_receiverdata(R"({"idDev":42})");
    full.set_ttl(600);
    *list.add_notices() = full;
    *list.add_notices() = notice(6, 10);
    // A withdrawal of a notice never seen is kept as such; one without id is dropped.
    *list.add_notices() = withdrawal(8, 11);
    PBNotice noId = notice(0, 12);
    // Takes the id away altogether, which in protobuf is not the same as an id of 0.
    noId.clear_id();
    *list.add_notices() = noId;
    QVERIFY(cache.store(list));
    // Four went in and three are kept: notices 5 and 6 and the withdrawal of 8.
    QCOMPARE(count(), 3);
    // A tag that was not sent is stored as null and not as 0; this is what lets the JSON leave the
    // key out.
    QCOMPARE(value(QStringLiteral("select channel_tag is null from notices where id = 6")).toBool(), true);

    // An empty cursor starts at the first row and a counter of 0 makes the first uid 1. The
    // withdrawn notice 8 is stored but gets no uid and is not listed.
    const NoticeStore::Batch batch = cache.load({}, 0);
    QCOMPARE(uidsOf(batch), (QList<int>{1, 2}));
    const QJsonObject first = jsonOf(batch, 1);
    // QJsonObject returns its keys sorted, with capitals before small letters, hence TTL in front.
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
    // Being important is decided by the key standing in the text; the value after the colon plays
    // no part, so even false counts.
    QTest::newRow("important-false-still-important") << R"({"important":false})" << "" << "" << false << true;
    // The key is looked for in the text: a blank before the colon is another text.
    QTest::newRow("important-with-blank-is-not") << R"({"important" :true})" << "" << "" << false << false;
    // A numeric event code is taken over as the text 500. A longitude alone, given here as a
    // number, is enough for hasPosition.
    QTest::newRow("event-code-as-number") << R"({"idEvent":500,"lon":104.3})" << "" << "500" << true << false;
    // A name that is an object and not a text is treated as missing.
    QTest::newRow("name-not-a-text") << R"({"name":{"x":1}})" << "" << "" << false << false;
    QTest::newRow("garbage") << "{not json" << "" << "" << false << false;
    // This is not valid JSON, so no field can be read from it, yet the search in the text still
    // finds the key.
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
    // The search text joins sender, title, message and channel in small letters; the channel was
    // stored as geozones.In. Without a name the text begins with the bar, as in "|вход|текст
    // 5|geozones.in".
    QCOMPARE(loaded.searchText, QStringLiteral("%1|вход|текст 5|geozones.in").arg(name.toLower()));
    // Sender data goes on to the JSON whenever there is some, readable or not; only the empty text
    // leaves the key out.
    QCOMPARE(loaded.toJson().contains("senderData"), !senderData.isEmpty());
}

void TestNoticesCache::changedImportantNoticeIsOpenAgain_data()
{
    QTest::addColumn<QString>("senderData");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("timeShift");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("acknowledged");

    const QString important = QStringLiteral(R"({"important":true})");
    // Time and title both differ from the stored notice. The next row changes the title alone,
    // which is already enough to open the notice again.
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
    // What is acknowledged is the version that was shown, not just the id; that is why a later
    // change can undo it.
    QVERIFY(cache.acknowledge({shown.notices.at(0).version()}));
    QVERIFY(cache.close(shown.notices.at(0).localId));

    PBNoticeList changed;
    PBNotice next = notice(7, 11, "ovlex.alarm", 3, title, senderData);
    // A shift of 0 leaves the time as it was, so in that case only the title and the update number
    // can differ.
    next.set_time(next.time() + quint32(timeShift));
    *changed.add_notices() = next;
    QVERIFY(cache.store(changed));
    QCOMPARE(count(), 1);
    QCOMPARE(count(QStringLiteral("f_closed = 0")), open ? 1 : 0);
    QCOMPARE(acknowledgedCount(), acknowledged ? 1 : 0);
    // The load goes on from where the first one ended. An opened notice shows up here only because
    // it was moved behind that position; left in its old place it would never be listed again.
    const NoticeStore::Batch batch = cache.load(shown.cursor, shown.uidCounter);
    QCOMPARE(batch.notices.size(), open ? 1 : 0);
    if (open) {
        QCOMPARE(batch.notices.at(0).title, title);
        // The changed notice is still the same row, so whoever remembers it by localId keeps
        // pointing at the right one.
        QCOMPARE(batch.notices.at(0).localId, shown.notices.at(0).localId);
    }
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
    // QFile::copy takes over the permissions of the reference, which may be read-only, while the
    // patches have to write to the copy.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    int current = 0;
    {
        // The block ends the life of the connection object and its query before removeDatabase is
        // called; Qt warns about a connection still in use if either of them remains.
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("OLD"));
        old.setDatabaseName(path);
        QVERIFY(old.open());
        QSqlQuery query(old);
        QVERIFY(query.exec("PRAGMA user_version") && query.next());
        // The version of the reference is remembered, not written as a number, so the test stays
        // right when a further patch is added.
        current = query.value(0).toInt();
        // Tables of later versions go too, as a cache of that version never had them.
        QVERIFY(query.exec("drop table cache_identity"));
        QVERIFY(query.exec("drop table notices"));
        // The columns of version 5. The steps below add what versions 6, 7 and 8 brought, each on
        // top of the one before.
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
        // Notice 7 carries update number 10 and notice 8 only 4, so their order by number is the
        // reverse of their order by id. The checks after patching depend on this.
        QVERIFY(query.exec("insert into notices (id, channel, tm, type, title, message, ttl, id_update, f_closed)"
                           " values (7, 'ovlex.alarm', 1700000000, 3, 'Тревога', 'Текст', 0, 10, 0)"));
        QVERIFY(query.exec("insert into notices (id, channel, tm, type, title, message, ttl, id_update, f_closed)"
                           " values (8, 'ovlex.alarm', 1700000001, 3, 'Тревога', 'Текст', 0, 4, 0)"));
        // From version 7 the order of arrival has a column of its own; filling it from id_update
        // keeps 8, with 4, ahead of 7, with 10.
        if (version >= 7)
            QVERIFY(query.exec("update notices set seq = id_update"));
        // Version 6 knows only a yes or no for each id. From version 7 the number and time that
        // were acknowledged are kept, here the same 10 and 1700000000 the row holds.
        if (acknowledgedBefore)
            QVERIFY(query.exec(version >= 7 ? "update notices set acked_id_update = 10, acked_tm = 1700000000 where id = 7"
                                            : "update notices set f_acked = 1 where id = 7"));
        if (version >= 8) {
            // The table of version 8 as its own patch made it, rows and all.
            QVERIFY(query.exec("select script from db_patches where dest_version = 8") && query.next());
            // The script is copied out before the query object is used again, because its result
            // is gone with the next exec.
            const QString script = query.value(0).toString();
            query.finish();
            // Qt's SQLite driver runs one statement for each exec, so the script is cut at the
            // semicolons. That works as long as none stands inside a text or a trigger; the piece
            // after the last one is blank and is skipped.
            for (const QString &statement : script.split(QLatin1Char(';'))) {
                if (!statement.trimmed().isEmpty())
                    QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
            }
        }
        // Leaves the file knowing no patch beyond its own version, as an old cache would; what
        // leads further has to come from the reference given to prepareDatabase.
        QVERIFY(query.exec(QStringLiteral("delete from db_patches where dest_version > %1").arg(version)));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OLD"));

    PreparedDatabase prepared = LocalDatabase::prepareDatabase(path, reference);
    // The same path comes back: the old file itself was brought up to date.
    QCOMPARE(prepared.path, path);
    // The result carries a lock, given up here before the test opens the file on its own
    // connection.
    prepared.lock.reset();
    {
        QSqlDatabase patched = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("PATCHED"));
        patched.setDatabaseName(path);
        QVERIFY(patched.open());
        QSqlQuery query(patched);
        QVERIFY(query.exec("PRAGMA user_version") && query.next());
        QCOMPARE(query.value(0).toInt(), current);
        // Ends the read so that no open statement is left on the connection when the store begins
        // to write.
        query.finish();

        // The stored notices stay, in their old order, acknowledged as before,
        // each in the row of its id.
        NoticeStore cache(QStringLiteral("PATCHED"));
        const NoticeStore::Batch batch = cache.load({}, 0);
        QCOMPARE(batch.notices.size(), 2);
        // Notice 8 comes first because of its lower number. Each localId equals the server id, as
        // the rows were keyed by that id before the patch.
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
        // A localId past the old ones shows that the new row did not take over the number of a row
        // already there.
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
    // Ids 7, 8 and 9 get the update numbers 17, 18 and 19, so they are listed in that order and
    // index 1 is notice 8.
    for (int id = 7; id <= 9; ++id)
        *first.add_notices() = notice(id, 10 + id, "ovlex.alarm", 3, QStringLiteral("Тревога %1").arg(id), important);
    QVERIFY(cache.store(first));
    const NoticeStore::Batch shown = cache.load({}, 0);
    QCOMPARE(shown.notices.size(), 3);
    // Reads the list from its beginning, as after a restart, and returns the ids marked as front.
    // The uids are cleared first because each of these loads counts from 1 again.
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
    // Counted in the table itself: the mark must have left notice 8 and not merely be hidden by
    // the load.
    QCOMPARE(count(QStringLiteral("f_front <> 0")), 1);

    // Pressed again on the server: the same row, still in front.
    PBNoticeList again;
    // The number 30 is above the stored 19, so this push replaces the content of the row.
    PBNotice nine = notice(9, 30, "ovlex.alarm", 3, QStringLiteral("Тревога 9: нажата повторно"), important);
    *again.add_notices() = nine;
    QVERIFY(cache.store(again));
    QCOMPARE(fronts(false), QList<int>{9});
    // Closed in the list, it still waits in the window, in front.
    QVERIFY(cache.close(shown.notices.at(2).localId));
    // An ordinary load passes over closed notices; only one that asks for the waiting ones still
    // finds notice 9.
    QCOMPARE(fronts(false), QList<int>());
    QCOMPARE(fronts(true), QList<int>{9});

    // Acknowledged: no longer in front, whatever comes of it later.
    NoticeRecord acknowledged;
    // The notice has changed since it was first shown, so its current version has to be loaded;
    // the one in shown belongs to the earlier push.
    for (const NoticeRecord &loaded : cache.load({}, 0, NoticeStore::BatchSize, true).notices) {
        if (loaded.id == 9)
            acknowledged = loaded;
    }
    QVERIFY(cache.acknowledge({acknowledged.version()}));
    QCOMPARE(count(QStringLiteral("f_front <> 0")), 0);

    QVERIFY(cache.setFront(shown.notices.at(0).localId));
    // Passing 0 names no row and takes the mark away without setting another.
    QVERIFY(cache.setFront(0));
    QCOMPARE(count(QStringLiteral("f_front <> 0")), 0);
}

void TestNoticesCache::loadPagesOnSeqAndId_data()
{
    // The second column says how many rows in a run share one number: with 2, rows 0 and 1 get
    // 100, rows 2 and 3 get 101.
    QTest::addColumn<int>("notices");
    QTest::addColumn<int>("sharingOneIdUpdate");
    QTest::addColumn<QList<int>>("batches");

    // A batch holds 200 at most, so 450 rows come as 200, 200 and 50.
    QTest::newRow("450-open") << 450 << 1 << QList<int>{200, 200, 50};
    // Rows of one seq (an older cache's) beyond the 200th are not skipped.
    QTest::newRow("250-one-seq") << 250 << 250 << QList<int>{200, 50};
    // The last of the 401 rows stands alone under its number and makes a batch of one.
    QTest::newRow("pairs-across-the-boundary") << 401 << 2 << QList<int>{200, 200, 1};
    // A full batch with nothing behind it must already say that there is no more, or a useless
    // empty load would follow.
    QTest::newRow("exactly-200") << 200 << 1 << QList<int>{200};
    // An empty table still takes one load, which returns nothing and ends the loop.
    QTest::newRow("empty") << 0 << 1 << QList<int>{0};
}

void TestNoticesCache::loadPagesOnSeqAndId()
{
    QFETCH(int, notices);
    QFETCH(int, sharingOneIdUpdate);
    QFETCH(QList<int>, batches);

    // One transaction around the inserts: SQLite would otherwise commit each of up to 450 rows
    // separately, which is slow.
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
        // Cursor and counter must be carried over together. An old cursor would list rows twice,
        // and an old counter would give out uids already in use.
        cursor = batch.cursor;
        uidCounter = batch.uidCounter;
        if (!batch.more)
            break;
    }
    QCOMPARE(sizes, batches);
    // The set holds each id once, so together with the batch sizes this shows that no row was
    // skipped and none came twice.
    QCOMPARE(ids.size(), notices);
    QCOMPARE(uidCounter, notices);
    QCOMPARE(count(QStringLiteral("uid is not null")), notices);
    // The uids in the table are distinct as well, so each one names a single row.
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

    // Notice 1 has uid 1 and is on show when its withdrawal arrives in the same push as a new
    // notice.
    PBNoticeList push;
    *push.add_notices() = notice(3, 3);
    *push.add_notices() = withdrawal(1, 4);
    QVERIFY(cache.store(push));
    const NoticeStore::Batch next = cache.load(shown.cursor, shown.uidCounter);
    // The withdrawal is reported by the uid the list knows. The new notice gets 3, the next
    // number, and not the freed 1.
    QCOMPARE(next.withdrawnUids, QList<int>{1});
    QCOMPARE(uidsOf(next), QList<int>{3});
    QCOMPARE(jsonOf(next, 3).value("id").toInt(), 3);
    QCOMPARE(value(QStringLiteral("select f_closed from notices where id = 1")).toInt(), 1);
    // The row loses its uid once it has been reported, so a later load has nothing left to report
    // for it.
    QVERIFY(value(QStringLiteral("select uid from notices where id = 1")).isNull());

    // The position just read is the limit for the clean: the withdrawn row lies before it and may
    // go, and notices 2 and 3 remain.
    cache.clean(false, next.cursor.seq, 1700000000);
    QCOMPARE(count(QStringLiteral("id = 1")), 0);
    QCOMPARE(count(), 2);
}

// The clean after a load removes the withdrawn rows the load has passed,
// here those of the last places in the order of arrival (alarms whose
// lifetimes ended, withdrawn as a restored server starts): the alarm stored
// next still comes after the list's position, and is listed.
void TestNoticesCache::noticeStoredAfterTheCleanIsListed()
{
    const QString important = QStringLiteral(R"({"important":true})");
    NoticeStore cache(db().connectionName());
    PBNoticeList first;
    for (int id = 1; id <= 3; ++id)
        *first.add_notices() = notice(id, id, "ovlex.alarm", 3, QString(), important);
    QVERIFY(cache.store(first));
    NoticeStore::Batch shown = cache.load({}, 0);
    QCOMPARE(shown.notices.size(), 3);
    PBNoticeList ended;
    *ended.add_notices() = withdrawal(2, 4, "ovlex.alarm");
    *ended.add_notices() = withdrawal(3, 5, "ovlex.alarm");
    QVERIFY(cache.store(ended));
    shown = cache.load(shown.cursor, shown.uidCounter);
    QCOMPARE(shown.withdrawnUids.size(), 2);
    // The clean returns how many rows are left, here only notice 1.
    QCOMPARE(cache.clean(false, shown.cursor.seq, 1800000000), 1);

    PBNoticeList next;
    *next.add_notices() = notice(4, 6, "ovlex.alarm", 3, QStringLiteral("Тревога"), important);
    QVERIFY(cache.store(next));
    const NoticeStore::Batch listed = cache.load(shown.cursor, shown.uidCounter);
    QCOMPARE(listed.notices.size(), 1);
    QCOMPARE(listed.notices.first().title, QStringLiteral("Тревога"));
    // A place worked out from the rows left would follow notice 1 and fall behind the cursor, so
    // the new alarm would never be loaded. The numbering therefore has to remember places that
    // were already given out.
    QVERIFY(cache.lastSeq() > shown.cursor.seq);
}

void TestNoticesCache::closedImportantNoticesStillWait_data()
{
    QTest::addColumn<QString>("senderData");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<bool>("waits");
    QTest::newRow("important-not-acknowledged") << R"({"name":"Пост","important":true})" << false << true;
    // As in the loaded record, the key alone makes a notice important, whatever its value.
    QTest::newRow("important-false-is-important") << R"({"important":false})" << false << true;
    QTest::newRow("important-acknowledged") << R"({"important":true})" << true << false;
    QTest::newRow("ordinary") << R"({"name":"Пост"})" << false << false;
    // The search for the key minds the case, so this notice is an ordinary one and does not wait.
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
    // The last argument asks for closed notices that still wait. Nothing is closed yet, so it adds
    // nothing here and both notices come as open ones.
    const NoticeStore::Batch shown = cache.load({}, 0, NoticeStore::BatchSize, true);
    QCOMPARE(shown.notices.size(), 2);
    QCOMPARE(shown.notices.at(0).closed, false);
    if (acknowledged)
        QVERIFY(cache.acknowledge({shown.notices.at(0).version()}));
    QVERIFY(cache.closeAll());

    // Only the first batch of a list brings what waits.
    QCOMPARE(cache.load(shown.cursor, shown.uidCounter).notices.size(), 0);
    // A restart in small: the uids of the earlier run are forgotten and the list is read again
    // from its beginning.
    cache.clearDisplayUids();
    const NoticeStore::Batch restart = cache.load({}, 0, NoticeStore::BatchSize, true);
    QCOMPARE(restart.notices.size(), waits ? 1 : 0);
    // Nothing came back in these cases, so there is no waiting notice to look at or withdraw.
    if (!waits)
        return;
    const NoticeRecord &waiting = restart.notices.first();
    QCOMPARE(waiting.id, 1);
    // It comes back still marked as closed, which lets the caller keep it out of the list and show
    // it in the window only.
    QCOMPARE(waiting.closed, true);
    QCOMPARE(waiting.important, true);
    QCOMPARE(waiting.acknowledged, false);
    QCOMPARE(waiting.uid, 1);
    // Loading the waiting notice does not open it: both rows are still closed in the table.
    QCOMPARE(count(QStringLiteral("f_closed = 1")), 2);

    // Withdrawn by the server: reported with its row, and not waiting again.
    PBNoticeList push;
    *push.add_notices() = withdrawal(1, 3, QStringLiteral("ovlex.alarm"));
    QVERIFY(cache.store(push));
    const NoticeStore::Batch next = cache.load(restart.cursor, restart.uidCounter);
    QCOMPARE(next.withdrawnUids, QList<int>{1});
    // The localId is reported beside the uid, so the withdrawn notice can also be found by its
    // row.
    QCOMPARE(next.withdrawnLocalIds, QList<int>{waiting.localId});
    // A withdrawal is told once; the following load stays silent about it.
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
    // Only needed for its effect: the load writes the uids 1 and 2 to the rows.
    QCOMPARE(cache.load({}, 0).notices.size(), 2);
    PBNoticeList withdrawn;
    *withdrawn.add_notices() = withdrawal(2, 3);
    // The withdrawal is stored but not loaded, as if the program had ended in between, so the row
    // still carries uid 2.
    QVERIFY(cache.store(withdrawn));

    cache.clearDisplayUids();
    QCOMPARE(count(QStringLiteral("uid is not null")), 0);
    const NoticeStore::Batch restart = cache.load({}, 0);
    QCOMPARE(restart.withdrawnUids, QList<int>());
    // The remaining notice gets uid 1 again. Had the old uid 2 been reported as withdrawn, the
    // list could have dropped a new notice that had since got that number.
    QCOMPARE(uidsOf(restart), QList<int>{1});
}

void TestNoticesCache::channelIdUpdateMatchesLiterally_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("idUpdate");

    // Stored: ovlex.speed 10, ovlex 11, geo_zones.in 12, geoXzones.in 13,
    // offline%.a 14, OVLEX.alarm 15, geozones 16.
    QTest::newRow("prefix") << "ovlex.*" << 10;
    // A name without the ending ".*" matches that very channel only, so ovlex.speed with 10 plays
    // no part.
    QTest::newRow("bare-name") << "ovlex" << 11;
    // In SQL LIKE an underscore stands for any one character, and would also let in geoXzones.in
    // with its higher 13.
    QTest::newRow("underscore-is-literal") << "geo_zones.*" << 12;
    QTest::newRow("percent-is-literal") << "offline%.*" << 14;
    QTest::newRow("percent-matches-nothing-else") << "%.*" << 0;
    // SQLite's LIKE ignores the case of Latin letters. Here it counts: this pattern finds 15,
    // while ovlex.* must stay at 10.
    QTest::newRow("case-counts") << "OVLEX.*" << 15;
    QTest::newRow("sub-channel-is-not-the-bare-name") << "geozones" << 16;
    // The bare channel geozones lacks the dot, so the pattern finds nothing and gives 0.
    QTest::newRow("no-dot-after-prefix") << "geozones.*" << 0;
    QTest::newRow("unknown") << "nothing.*" << 0;
    // A quote in the name must neither break the query nor match anything.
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
    // The resume points are given for each channel separately, so the number for the request as a
    // whole stays unset.
    QCOMPARE(request.has_idupdate(), false);
    QCOMPARE(request.channels_size(), 3);
    QCOMPARE(QString::fromStdString(request.channels(0).name()), QStringLiteral("ovlex.*"));
    QCOMPARE(request.channels(0).idupdate(), 30);
    QCOMPARE(QString::fromStdString(request.channels(1).name()), QStringLiteral("geozones.*"));
    // A channel with nothing stored is sent with an explicit 0; leaving the field out would be a
    // different message.
    QCOMPARE(request.channels(1).has_idupdate(), true);
    QCOMPARE(request.channels(1).idupdate(), 0);
    // Two notices are stored for offline.link, with 40 and 50; the higher one is where the
    // subscription resumes.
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
    // Rows 5, 6 and 7 are now withdrawn. Row 7 sits at place 9, past the 6 that the first clean is
    // given as its limit.
    QVERIFY(exec(QStringLiteral("update notices set tm_removed = ? where id in (6, 7)"), {now}));

    NoticeStore cache(db().connectionName());
    // After a load: withdrawn rows up to what the load has read.
    QCOMPARE(cache.clean(false, 6, now), 5);
    QCOMPARE(count(QStringLiteral("id in (5, 6)")), 0);
    // The load has not yet come to row 7, so its withdrawal is still to be reported and the row
    // has to stay.
    QCOMPARE(count(QStringLiteral("id = 7")), 1);
    QCOMPARE(cache.lastVacuum(), qint64(0));

    // The clean at the start drops the old row 1, the expired row 3 and the withdrawn row 7, the
    // last one although the limit given is 0.
    QCOMPARE(cache.clean(true, 0, now), 2);
    // The inner select fixes the order, so that the joined text can be compared.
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
    // An hour later is too soon: the clean itself runs, but the time of the last compaction stays.
    cache.clean(true, 0, now + 3600);
    QCOMPARE(cache.lastVacuum(), now);
    // Two days on would be long enough, but a clean after a load never compacts.
    cache.clean(false, 100, now + 2 * 86400);
    QCOMPARE(cache.lastVacuum(), now);
    // Exactly one day after the last compaction is already enough.
    cache.clean(true, 0, now + 86400);
    QCOMPARE(cache.lastVacuum(), now + 86400);
    // A clock set back does not hold compaction off for good.
    cache.clean(true, 0, now);
    QCOMPARE(cache.lastVacuum(), now);
}

void TestNoticesCache::stopEndsStoreBetweenStatements()
{
    int checks = 0;
    // The store asks this function whether to stop. It says no three times and yes from the fourth
    // call on.
    NoticeStore cache(db().connectionName(), [&checks] { return ++checks > 3; });
    PBNoticeList list;
    for (int i = 1; i <= 10; ++i)
        *list.add_notices() = notice(i, i);
    QCOMPARE(cache.store(list).stored, false);
    // The store gave up at the first yes and did not ask again while rolling back.
    QCOMPARE(checks, 4);
    // Rolled back: nothing half-stored.
    QCOMPARE(count(), 0);
    // The function goes on saying yes, so the load ends early as well and marks its batch as
    // stopped; an empty batch alone would look like an empty table.
    const NoticeStore::Batch batch = cache.load({}, 0);
    QCOMPARE(batch.stopped, true);
}

// Nothing here opens a window, so an application object without a GUI is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestNoticesCache)
#include "tst_noticescache.moc"
