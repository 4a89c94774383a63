#include <QTemporaryDir>
#include <QtTest>

#include "cachedatabase.h"
#include "stores/noticestore.h"
#include "noticesfixture.h"

using namespace NoticesFixture;

Q_DECLARE_METATYPE(PBNotice)

// The table "notices" across the lives of a server: one restored from a copy
// or restarted from scratch numbers below what the cache holds and hands its
// ids out again. What tells that the counters went back, the rows each life
// keeps, what the operator did with a notice kept with it, and withdrawals
// that take only their own notice, on a copy of the reference database.
class TestNoticeLives : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acknowledgementBelongsToTheVersion_data();
    void acknowledgementBelongsToTheVersion();
    void countersWentBack_data();
    void countersWentBack();
    void restartedServerNoticesReachTheList();
    void restoredServerKeepsWhatWasDone();
    void serverLivesKeepTheirRows();
    void withdrawalTakesOnlyItsOwnNotice_data();
    void withdrawalTakesOnlyItsOwnNotice();
    void withdrawalFromACopyLeavesALaterAlarm_data();
    void withdrawalFromACopyLeavesALaterAlarm();
    void censusLeavesOutWhatTheCleanRemoves();

private:
    QTemporaryDir *m_dir = nullptr;
};

void TestNoticeLives::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(CacheDatabase::open(m_dir->path()));
}

void TestNoticeLives::cleanup()
{
    CacheDatabase::close();
    delete m_dir;
    m_dir = nullptr;
}

void TestNoticeLives::acknowledgementBelongsToTheVersion_data()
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

void TestNoticeLives::acknowledgementBelongsToTheVersion()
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

    // The operator acknowledges the version on screen while the server has
    // sent it again unchanged (the same time and texts under a higher
    // number, which the list is not told of): the acknowledgement counts for
    // the row. One given for a version the server has changed since does not.
    PBNoticeList nine;
    *nine.add_notices() = notice(9, 50, "ovlex.alarm", 3, "Тревога 9", R"({"important":true})");
    QVERIFY(cache.store(nine));
    const NoticeStore::Batch ninth = cache.load(batch.cursor, batch.uidCounter);
    QCOMPARE(ninth.notices.size(), 1);
    const NoticeVersion seen = ninth.notices.first().version();
    nine.mutable_notices(0)->set_idupdate(51);
    QVERIFY(cache.store(nine));
    QCOMPARE(cache.load(ninth.cursor, ninth.uidCounter).notices.size(), 0);
    QVERIFY(cache.acknowledge({seen}));
    QCOMPARE(acknowledgedCount(QStringLiteral("id = 9")), 1);
    QCOMPARE(value(QStringLiteral("select acked_id_update from notices where id = 9")).toInt(), 51);
    PBNoticeList changed;
    PBNotice pressedAgain = notice(9, 52, "ovlex.alarm", 3, "Тревога 9", R"({"important":true})");
    pressedAgain.set_time(pressedAgain.time() + 60);
    *changed.add_notices() = pressedAgain;
    QVERIFY(cache.store(changed));
    QVERIFY(cache.acknowledge({seen}));
    QCOMPARE(acknowledgedCount(QStringLiteral("id = 9")), 0);
}

void TestNoticeLives::countersWentBack_data()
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
    // A withdrawal that carries its notice: the held one, or an older notice
    // under its id (a copy's alarm withdrawn by the server restored from it).
    PBNotice withdrawnHeld = notice(1, 12, "ovlex.alarm");
    withdrawnHeld.set_timeremoved(1700100000);
    QTest::newRow("withdrawal-carrying-held") << withdrawnHeld << 11 << false;
    PBNotice withdrawnOlder = notice(1, 12, "ovlex.alarm", 0, "Тревога копии");
    withdrawnOlder.set_time(withdrawnOlder.time() - 3600);
    withdrawnOlder.set_timeremoved(1700100000);
    QTest::newRow("withdrawal-carrying-an-older-notice") << withdrawnOlder << 11 << true;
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

void TestNoticeLives::countersWentBack()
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

void TestNoticeLives::restartedServerNoticesReachTheList()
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

void TestNoticeLives::restoredServerKeepsWhatWasDone()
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

void TestNoticeLives::serverLivesKeepTheirRows()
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

void TestNoticeLives::withdrawalTakesOnlyItsOwnNotice_data()
{
    QTest::addColumn<bool>("carriesTheNotice");
    QTest::addColumn<bool>("withdrawn");

    // The present server withdraws its own notice under the id: the alarm stays.
    QTest::newRow("bare-withdrawal") << false << false;
    // A withdrawal that carries that very notice (time and texts) takes it.
    QTest::newRow("withdrawal-of-that-notice") << true << true;
}

void TestNoticeLives::withdrawalTakesOnlyItsOwnNotice()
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

void TestNoticeLives::withdrawalFromACopyLeavesALaterAlarm_data()
{
    QTest::addColumn<bool>("copysAlarmKept");
    // The clean of a start removed the copy's alarm (acknowledged and
    // withdrawn in run 1), or the cache keeps it as a notice of an earlier life.
    QTest::newRow("copys-alarm-gone") << false;
    QTest::newRow("copys-alarm-kept-stale") << true;
}

// Run 1, a server with a copy of its notices, raised an alarm and withdrew
// it when its lifetime ended; run 2, started from scratch, raised another
// alarm under the same id, which waits to be acknowledged. Run 3 is restored
// from the copy: its subscription, resumed after run 2's counters, brings
// run 1's withdrawal, numbered higher. That withdrawal is no later version
// of run 2's alarm: the counters went back, and the alarm still waits.
void TestNoticeLives::withdrawalFromACopyLeavesALaterAlarm()
{
    QFETCH(bool, copysAlarmKept);
    const QString important = QStringLiteral(R"({"important":true})");
    NoticeStore cache(db().connectionName());
    PBNotice copys = notice(13, 13, "ovlex.alarm", 3, "Тревога", important);
    copys.set_message("УАЗ С939АВ16: нажата тревожная кнопка");
    if (copysAlarmKept) {
        PBNoticeList run1;
        *run1.add_notices() = copys;
        QVERIFY(cache.store(run1));
        QVERIFY(exec(QStringLiteral("update notices set f_stale = 1")));
    }
    PBNotice later = notice(13, 14, "ovlex.alarm", 3, "Тревога", important);
    later.set_message("Сотрудник 6: нажата тревожная кнопка");
    later.set_time(copys.time() + 600);
    PBNoticeList run2;
    *run2.add_notices() = later;
    QVERIFY(cache.store(run2));
    const NoticeStore::Batch shown = cache.load({}, 0);
    QCOMPARE(shown.notices.size(), copysAlarmKept ? 2 : 1);
    const NoticeRecord waiting = shown.notices.last();
    QCOMPARE(waiting.message, QStringLiteral("Сотрудник 6: нажата тревожная кнопка"));

    PBNotice withdrawn = copys;
    withdrawn.set_idupdate(10019);
    withdrawn.set_timeremoved(copys.time() + 600);
    PBNoticeList reply;
    *reply.add_notices() = withdrawn;
    const NoticeStore::ResumePoints third = NoticeStore::resumePoints(cache.subscription({"ovlex.*"}));
    QCOMPARE(third, (NoticeStore::ResumePoints{{"ovlex.*", 14}}));
    const NoticeStore::StoreResult result = cache.store(reply, third);
    QCOMPARE(result.countersWentBack, true);
    QCOMPARE(count(QStringLiteral("local_id = %1 and tm_removed is null and f_closed = 0").arg(waiting.localId)), 1);
    const NoticeStore::Batch next = cache.load(shown.cursor, shown.uidCounter);
    QCOMPARE(next.withdrawnLocalIds, copysAlarmKept ? QList<int>{shown.notices.first().localId} : QList<int>());
    QCOMPARE(next.notices.size(), 0);
}

void TestNoticeLives::censusLeavesOutWhatTheCleanRemoves()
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

QTEST_GUILESS_MAIN(TestNoticeLives)
#include "tst_noticelives.moc"
