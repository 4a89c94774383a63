#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "cachedatabase.h"
#include "general/sqlquery.h"
#include "general/useraccount.h"
#include "notice.pb.h"
#include "notices/noticesinterface.h"
#include "notices/noticesmanager.h"
#include "stores/noticestore.h"
#include "noticesfixture.h"
#include "noticesserver.h"
#include "quiet.h"

using namespace NoticesFixture;

namespace {

// Collects log lines while it lives.
class LogCapture
{
public:
    LogCapture() { s_previous = qInstallMessageHandler(&LogCapture::handler); lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }
    static bool contains(const QString &part)
    {
        for (const QString &line : lines()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        lines().append(message);
        if (type != QtDebugMsg && s_previous)
            s_previous(type, context, message);
    }
    static QtMessageHandler s_previous;
};
QtMessageHandler LogCapture::s_previous = nullptr;

using Batches = QList<NoticeRecords>;

Batches batchesOf(const QSignalSpy &spy)
{
    Batches batches;
    for (const QList<QVariant> &arguments : spy)
        batches.append(arguments.at(0).value<NoticeRecords>());
    return batches;
}

// Every notice delivered from batch `from` on, in the order delivered.
NoticeRecords deliveredSince(const QSignalSpy &spy, int from = 0)
{
    NoticeRecords delivered;
    for (int i = from; i < spy.size(); ++i)
        delivered += spy.at(i).at(0).value<NoticeRecords>();
    return delivered;
}

QList<int> uidsOf(const NoticeRecords &batch)
{
    QList<int> uids;
    for (const NoticeRecord &notice : batch)
        uids.append(notice.uid);
    return uids;
}

// Every notice of the batch is marked new (pushed), or none is (from the cache).
bool allNew(const NoticeRecords &batch, bool isNew)
{
    for (const NoticeRecord &notice : batch) {
        if (notice.isNew != isNew)
            return false;
    }
    return true;
}

}

// The notices thread against the demo server: the subscription with its
// resume points, the first reply and pushes stored and loaded in batches,
// restarts on a new channel list, and resets that join the thread within a
// bound.
class TestNoticesManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void subscribesToTheChannelsInOrder();
    void refusedSubscriptionIsNotRetried();
    void firstReplyArrivesInBatchesOf200();
    void cachedNoticesComeBackReadPushedOnesNew();
    void nextBatchWaitsUntilTheLastWasTaken();
    void stormOfPushesCostsFewLoads();
    void noticesOfARestartedServerGoOnTop();
    void serverRestartedFromScratchLosesNoNotice();
    void noticesOfTheNewLifeStayItsOwn();
    void pushWithNewAndWithdrawnNotice();
    void emptyPushLoadsNothing();
    void undecodablePushIsDropped();
    void newChannelListRestartsTheList();
    void emptyChannelListMakesNoSubscription();
    void resetDropsWhatTheRunQueued();
    void resetJoinIsBoundedAndLogged();

private:
    bool startManager();
    // Stops the manager and the server and starts a new server on the same
    // port, with the notices of stateFile or (empty) none at all; the client
    // reconnects by itself.
    bool restartServer(const QString &stateFile);

    QTemporaryDir *m_dir = nullptr;
    NoticesServer m_server;
    NoticesInterface m_channels;
    UserAccount m_account;
    std::unique_ptr<NoticesManager> m_manager;
};

void TestNoticesManager::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(CacheDatabase::open(m_dir->path()));
    QVERIFY(m_server.start());
    m_server.sent.clear();
    m_account.idUser = 1;
    m_channels.setListenChannels(NoticesInterface::defaultChannels());
    m_manager = std::make_unique<NoticesManager>(m_server.client.get(), &m_account);
    m_manager->setNoticesInterface(&m_channels);
    // The fixture's notices are of one day in November 2023: the clean of a
    // start sees them as a day old.
    m_manager->setClock([] { return qint64(1700000000 + 86400); });
}

void TestNoticesManager::cleanup()
{
    m_manager.reset();
    m_server.client.reset();
    m_server.server.reset();
    CacheDatabase::close();
    delete m_dir;
    m_dir = nullptr;
}

bool TestNoticesManager::startManager()
{
    QSignalSpy completed(m_manager.get(), &NoticesManager::taskComplited);
    m_manager->startManager();
    // Settled once the start's load and the store of the first reply have
    // completed and nothing is queued any more.
    auto has = [&completed](int task) {
        for (const QList<QVariant> &args : qAsConst(completed)) {
            if (args.at(0).toInt() == task)
                return true;
        }
        return false;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 5000) {
        if (has(NoticesTask::Load) && has(NoticesTask::Store) && m_manager->queuedTasks().isEmpty())
            return true;
        completed.wait(50);
    }
    return false;
}

bool TestNoticesManager::restartServer(const QString &stateFile)
{
    m_manager->reset();
    if (!m_manager->waitStopped(2000))
        return false;
    const quint16 port = m_server.server->port();
    m_server.client->setReconnectTimeout(100);
    m_server.server.reset();
    QElapsedTimer elapsed;
    elapsed.start();
    while (m_server.client->isAuth() && elapsed.elapsed() < 5000)
        QTest::qWait(20);
    m_server.server = std::make_unique<DemoServer>();
    if (m_server.client->isAuth()
        || !m_server.server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")))
        return false;
    m_server.store()->setAlarmChance(0);
    if (stateFile.isEmpty())
        m_server.store()->clear();
    else if (!m_server.store()->setStateFile(stateFile))
        return false;
    return m_server.server->listen(port);
}

void TestNoticesManager::subscribesToTheChannelsInOrder()
{
    QVERIFY(insertRow(1, 30, "ovlex.speed"));
    QVERIFY(insertRow(2, 45, "offline.link"));
    QVERIFY(insertRow(3, 90, "other.thing"));
    m_manager->startManager();
    // The subscription resumes after what the cache holds, and the census
    // asks once for everything open from the server's start.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.sentOf(PTGetNoticeList).size(), 2, 5000);
    PBGetNoticeList census;
    QVERIFY(census.ParseFromString(m_server.sentOf(PTGetNoticeList).at(1).data()));
    QCOMPARE(census.subscribe(), false);
    QCOMPARE(census.channels_size(), 3);
    for (const PBNoticeChannel &channel : census.channels())
        QCOMPARE(channel.idupdate(), 0);
    PBGetNoticeList request;
    QVERIFY(request.ParseFromString(m_server.sentOf(PTGetNoticeList).first().data()));
    QCOMPARE(request.subscribe(), true);
    QCOMPARE(request.has_idupdate(), false);
    QStringList names;
    QList<int> idUpdates;
    for (const PBNoticeChannel &channel : request.channels()) {
        names << QString::fromStdString(channel.name());
        QVERIFY(channel.has_idupdate());
        idUpdates << channel.idupdate();
    }
    QCOMPARE(names, (QStringList{"ovlex.*", "geozones.*", "offline.*"}));
    QCOMPARE(idUpdates, (QList<int>{30, 0, 45}));
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->subscriptionUid() != 0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.store()->subscriptionCount(), 1, 3000);
}

void TestNoticesManager::refusedSubscriptionIsNotRetried()
{
    m_manager->startManager();
    // The login is lost before the thread hands the request over.
    m_server.client->setRefusing(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->queuedTasks().isEmpty(), 3000);
    Quiet::wait();
    QCOMPARE(m_manager->subscriptionUid(), 0);
    m_server.client->setRefusing(false);
    Quiet::wait();
    QCOMPARE(m_server.sentOf(PTGetNoticeList).size(), 0);
    QCOMPARE(m_server.store()->subscriptionCount(), 0);

    // The next start subscribes.
    m_manager->reset();
    QVERIFY(m_manager->waitStopped(2000));
    m_manager->startManager();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.sentOf(PTGetNoticeList).size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->subscriptionUid() != 0, 3000);
}

void TestNoticesManager::firstReplyArrivesInBatchesOf200()
{
    QList<PBNotice> notices;
    for (int i = 0; i < 450; ++i)
        notices.append(notice(0, 0, QStringLiteral("ovlex.n%1").arg(i % 7)));
    m_server.store()->publish(notices, 0);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    m_manager->startManager();
    // The start's load finds nothing; the reply is stored and loaded.
    QTRY_COMPARE_WITH_TIMEOUT(batches.size(), 4, 10000);
    const Batches delivered = batchesOf(batches);
    QCOMPARE(delivered.at(0).size(), 0);
    QCOMPARE(delivered.at(1).size(), 200);
    QCOMPARE(delivered.at(2).size(), 200);
    QCOMPARE(delivered.at(3).size(), 50);
    // Not restored from the cache: new.
    QVERIFY(allNew(delivered.at(1), true));
    QVERIFY(allNew(delivered.at(3), true));
    QCOMPARE(delivered.at(1).first().uid, 1);
    QCOMPARE(delivered.at(3).last().uid, 450);
    QSet<int> ids;
    for (const auto &batch : delivered) {
        for (const NoticeRecord &notice : batch)
            ids.insert(notice.id);
    }
    QCOMPARE(ids.size(), 450);
    // The last batch queues the clean.
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->queuedTasks().isEmpty(), 3000);
    QCOMPARE(count(QStringLiteral("uid is not null")), 450);
}

void TestNoticesManager::cachedNoticesComeBackReadPushedOnesNew()
{
    // What the cache holds at the start (notices of an earlier run, shown
    // before a reconnect) comes back read; what the server pushes since is new.
    m_server.store()->publish({notice(0, 0), notice(0, 0)}, 0);
    QVERIFY(startManager());
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("uid is not null")), 2, 5000);
    m_manager->reset();
    QVERIFY(m_manager->waitStopped(2000));
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    QVERIFY(startManager());
    QCOMPARE(uidsOf(batchesOf(batches).first()), (QList<int>{1, 2}));
    QVERIFY(allNew(batchesOf(batches).first(), false));

    // The pushed notice comes in a load of its own or in the census's; a
    // load that finds nothing more may follow it with an empty batch.
    const int restored = batches.size();
    m_server.store()->publish(notice(0, 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(deliveredSince(batches, restored).size(), 1, 5000);
    QCOMPARE(deliveredSince(batches, restored).first().uid, 3);
    QVERIFY(allNew(deliveredSince(batches, restored), true));

    // "Показать всё" starts the list over: everything stored so far is read.
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->queuedTasks().isEmpty(), 3000);
    batches.clear();
    m_manager->clearQueue(true);
    m_manager->addTask(NoticesTask::Load, true);
    QTRY_COMPARE_WITH_TIMEOUT(batches.size(), 1, 5000);
    QCOMPARE(batchesOf(batches).first().size(), 3);
    QVERIFY(allNew(batchesOf(batches).first(), false));
}

void TestNoticesManager::nextBatchWaitsUntilTheLastWasTaken()
{
    QVERIFY(exec(QStringLiteral("begin")));
    for (int i = 1; i <= 650; ++i)
        QVERIFY(insertRow(i, i));
    QVERIFY(exec(QStringLiteral("commit")));
    // What the window sees when a batch reaches it: the thread reads no
    // further meanwhile, so batches cannot pile up in its event queue.
    QList<bool> loadPending;
    QList<int> sizes;
    QObject context;
    connect(m_manager.get(), &NoticesManager::newNotices, &context, [&](const NoticeRecords &batch) {
        sizes.append(batch.size());
        loadPending.append(m_manager->queuedTasks().contains(NoticesTask::Load));
    });
    m_manager->startManager();
    QTRY_COMPARE_WITH_TIMEOUT(sizes.size(), 4, 10000);
    QCOMPARE(sizes, (QList<int>{200, 200, 200, 50}));
    QCOMPARE(loadPending, (QList<bool>{false, false, false, false}));
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->queuedTasks().isEmpty(), 3000);
    QCOMPARE(count(QStringLiteral("uid is not null")), 650);
}

void TestNoticesManager::stormOfPushesCostsFewLoads()
{
    QVERIFY(startManager());
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->subscriptionUid() != 0, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->queuedTasks().isEmpty(), 3000);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    const int pushes = 60;
    for (int i = 0; i < pushes; ++i)
        m_server.store()->publish(notice(0, 0, QStringLiteral("ovlex.alarm")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("uid is not null")), pushes, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->queuedTasks().isEmpty(), 3000);
    Quiet::wait();
    // Every notice once, in fewer loads than pushes.
    QList<int> uids;
    for (const NoticeRecords &batch : batchesOf(batches))
        uids.append(uidsOf(batch));
    QCOMPARE(uids.size(), pushes);
    QCOMPARE(uids.first(), 1);
    QCOMPARE(uids.last(), pushes);
    QVERIFY2(batches.size() < pushes / 2, qPrintable(QString::number(batches.size())));
}

void TestNoticesManager::noticesOfARestartedServerGoOnTop()
{
    // The server keeps its notices in a file, as a real server keeps them.
    const QString file = m_dir->filePath(QStringLiteral("notices.state"));
    QVERIFY(m_server.store()->setStateFile(file));
    const int before = m_server.store()->publish(notice(0, 0, "ovlex.alarm", 3, "07:27"), 0);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    QVERIFY(startManager());
    QCOMPARE(count(), 1);

    // The server stops and starts again on the same port; the client
    // reconnects and the list starts over.
    QVERIFY(restartServer(file));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.client->isAuth(), 10000);
    batches.clear();
    QVERIFY(startManager());
    const int after = m_server.store()->publish(notice(0, 0, "ovlex.alarm", 3, "07:35"), 0);
    QVERIFY(after != before);
    QTRY_COMPARE_WITH_TIMEOUT(count(), 2, 5000);
    // A load that finds nothing more may follow the pushed one with an empty batch.
    auto deliveredOf = [&batches](int id) {
        for (const NoticeRecord &n : deliveredSince(batches))
            if (n.id == id)
                return n;
        return NoticeRecord();
    };
    QTRY_COMPARE_WITH_TIMEOUT(deliveredOf(after).id, after, 5000);
    // The later notice comes after the earlier one, so the list puts it on top.
    const Batches delivered = batchesOf(batches);
    QCOMPARE(delivered.first().first().id, before);
    QVERIFY(deliveredOf(after).uid > delivered.first().first().uid);
    QCOMPARE(value(QStringLiteral("select group_concat(title) from (select title from notices order by id_update)"))
                 .toString(),
             QStringLiteral("07:27,07:35"));
}

void TestNoticesManager::serverRestartedFromScratchLosesNoNotice()
{
    // Alarms of a server without a notices file, the first acknowledged.
    auto alarmAt = [](const QString &title, quint32 time) {
        PBNotice alarm = notice(0, 0, "ovlex.alarm", 3, title, R"({"important":true})");
        alarm.set_time(time);
        return alarm;
    };
    const QList<int> before = m_server.store()->publish(
        {alarmAt("Тревога 1", 1700000100), alarmAt("Тревога 2", 1700000200), alarmAt("Тревога 3", 1700000300)}, 0);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    QVERIFY(startManager());
    QCOMPARE(count(), 3);
    NoticeRecord first;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const NoticeRecords &batch : batchesOf(batches))
                for (const NoticeRecord &n : batch)
                    if (n.id == before.first())
                        first = n;
            return first.id != 0;
        }(),
        5000);
    QVERIFY(NoticeStore(db().connectionName()).acknowledge({first.version()}));

    // It restarts from scratch on the same port: ids and counters from 1.
    QVERIFY(restartServer(QString()));
    // An alarm raised while the client was away takes the acknowledged one's
    // id; nothing the server sends later would show it to a subscription
    // resumed after the old counters.
    const int whileAway = m_server.store()->publish(alarmAt("КАМАЗ У249МО16", 1800000000), 0);
    QCOMPARE(whileAway, first.id);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.client->isAuth(), 10000);
    batches.clear();
    m_server.sent.clear();
    QSignalSpy wentBack(m_manager.get(), &NoticesManager::countersWentBack);
    m_manager->startManager();
    // The census of the start tells the counters went back: the client asks
    // for everything from the server's start and gets the alarm at once.
    QVERIFY(wentBack.wait(5000));
    QHash<int, NoticeRecord> delivered;
    auto collect = [&] {
        delivered.clear();
        for (const NoticeRecords &batch : batchesOf(batches))
            for (const NoticeRecord &n : batch)
                delivered.insert(n.localId, n);
    };
    auto deliveredTitled = [&](const QString &title) {
        collect();
        for (const NoticeRecord &n : qAsConst(delivered))
            if (n.title == title)
                return n;
        return NoticeRecord();
    };
    QTRY_COMPARE_WITH_TIMEOUT(deliveredTitled("КАМАЗ У249МО16").id, whileAway, 5000);
    QCOMPARE(deliveredTitled("КАМАЗ У249МО16").acknowledged, false);
    QCOMPARE(deliveredTitled("КАМАЗ У249МО16").isNew, true);
    QVERIFY(deliveredTitled("КАМАЗ У249МО16").localId != first.localId);
    // The server's next alarm is pushed as usual.
    const int next = m_server.store()->publish(alarmAt("МАЗ О794СУ16", 1800000060), 0);
    QTRY_COMPARE_WITH_TIMEOUT(deliveredTitled("МАЗ О794СУ16").id, next, 5000);
    QCOMPARE(deliveredTitled("МАЗ О794СУ16").acknowledged, false);
    QCOMPARE(wentBack.size(), 1);
    // The subscription resumed, the census, the subscription from the start.
    const QList<PBPacket> requests = m_server.sentOf(PTGetNoticeList);
    QCOMPARE(requests.size(), 3);
    QList<bool> subscribes;
    for (const PBPacket &packet : requests) {
        PBGetNoticeList request;
        QVERIFY(request.ParseFromString(packet.data()));
        subscribes.append(request.subscribe());
        if (&packet != &requests.first()) {
            for (const PBNoticeChannel &channel : request.channels())
                QCOMPARE(channel.idupdate(), 0);
        }
    }
    QCOMPARE(subscribes, (QList<bool>{true, false, true}));
    // The old alarms the new server does not know stay, stale, in their own
    // rows: the acknowledged one beside the new alarm under its id.
    QCOMPARE(count(QStringLiteral("f_stale = 1")), 3);
    QCOMPARE(value(QStringLiteral("select group_concat(title) from (select title from notices where f_stale = 1"
                                  " order by local_id)"))
                 .toString(),
             QStringLiteral("Тревога 1,Тревога 2,Тревога 3"));
    QCOMPARE(acknowledgedCount(QStringLiteral("local_id = %1").arg(first.localId)), 1);
}

// The server restarted from scratch raises an alarm, another notice and the
// alarm again (pressed a second time) as the client asks for what it holds:
// all three are pushed before the census is answered, each numbered below
// what the subscription resumed after. The first tells that the counters
// went back; the others are this life's own, so the alarm stays one notice
// in its row, in its second version, and nothing of this life turns stale.
void TestNoticesManager::noticesOfTheNewLifeStayItsOwn()
{
    QList<PBNotice> first;
    for (int i = 0; i < 5; ++i)
        first.append(notice(0, 0, "ovlex.speed"));
    m_server.store()->publish(first, 0);
    QVERIFY(startManager());
    QCOMPARE(count(), 5);

    QVERIFY(restartServer(QString()));
    PBNotice pressed = notice(0, 0, "ovlex.alarm", 3, "Тревога", R"({"important":true})");
    pressed.set_message("КАМАЗ У249МО16: нажата тревожная кнопка");
    pressed.set_time(1800000000);
    int alarm = 0;
    QObject context;
    connect(m_server.store(), &DemoNotices::requestReceived, &context, [&](bool subscribe) {
        if (subscribe || alarm != 0)
            return;
        alarm = m_server.store()->publish(pressed, 0);
        m_server.store()->publish(notice(0, 0, "geozones.in", 1), 0);
        PBNotice again = pressed;
        again.set_id(alarm);
        again.set_message("КАМАЗ У249МО16: тревожная кнопка нажата повторно");
        again.set_time(pressed.time() + 2);
        m_server.store()->publish(again, 0);
    });
    QTRY_VERIFY_WITH_TIMEOUT(m_server.client->isAuth(), 10000);
    QSignalSpy wentBack(m_manager.get(), &NoticesManager::countersWentBack);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    QSignalSpy completed(m_manager.get(), &NoticesManager::taskComplited);
    auto stores = [&completed] {
        int n = 0;
        for (const QList<QVariant> &args : qAsConst(completed))
            n += args.at(0).toInt() == NoticesTask::Store ? 1 : 0;
        return n;
    };
    m_manager->startManager();
    // The subscription's reply, the three pushes, the census and the reply
    // of the subscription from the server's start are stored.
    QTRY_COMPARE_WITH_TIMEOUT(stores(), 6, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->isIdle(), 5000);
    QCOMPARE(count(QStringLiteral("f_stale = 0")), 2);
    QCOMPARE(count(QStringLiteral("id = %1 and channel = 'ovlex.alarm'").arg(alarm)), 1);
    QCOMPARE(count(QStringLiteral("f_stale = 0 and message = 'КАМАЗ У249МО16: тревожная кнопка нажата повторно'")), 1);
    QCOMPARE(count(QStringLiteral("f_stale = 1")), 5);
    QCOMPARE(wentBack.size(), 1);
    // The list shows the alarm in one row, in its last version.
    QSet<int> rows;
    QString shown;
    for (const NoticeRecord &n : deliveredSince(batches)) {
        if (n.channel == QLatin1String("ovlex.alarm")) {
            rows.insert(n.localId);
            shown = n.message;
        }
    }
    QCOMPARE(rows.size(), 1);
    QCOMPARE(shown, QStringLiteral("КАМАЗ У249МО16: тревожная кнопка нажата повторно"));
}

void TestNoticesManager::pushWithNewAndWithdrawnNotice()
{
    const QList<int> ids = m_server.store()->publish({notice(0, 0), notice(0, 0)}, 0);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    QSignalSpy removed(m_manager.get(), &NoticesManager::removeNotice);
    m_manager->startManager();
    QTRY_COMPARE_WITH_TIMEOUT(batches.size(), 2, 5000);
    const NoticeRecords shown = batchesOf(batches).at(1);
    QCOMPARE(shown.size(), 2);
    const int withdrawnUid = shown.first().uid;
    const int withdrawnId = shown.first().id;
    QCOMPARE(withdrawnId, ids.first());

    // One push: a new notice and the withdrawal of a shown one.
    PBNotice fresh = notice(0, 0);
    PBNotice gone;
    gone.set_id(withdrawnId);
    gone.set_timeremoved(1700100000);
    m_server.store()->publish({fresh, gone}, 0);
    QTRY_COMPARE_WITH_TIMEOUT(batches.size(), 3, 5000);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), withdrawnUid);
    QCOMPARE(removed.at(0).at(1).toBool(), false);
    const NoticeRecords next = batchesOf(batches).at(2);
    QCOMPARE(uidsOf(next), QList<int>{3});
    // Closed by that load (the clean after it may already have removed it).
    QCOMPARE(count(QStringLiteral("id = %1 and f_closed = 0").arg(withdrawnId)), 0);
    // The clean after that load removes the withdrawn row.
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("id = %1").arg(withdrawnId)), 0, 3000);
}

void TestNoticesManager::emptyPushLoadsNothing()
{
    QVERIFY(startManager());
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->subscriptionUid() != 0, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->queuedTasks().isEmpty(), 3000);
    QSignalSpy completed(m_manager.get(), &NoticesManager::taskComplited);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    m_server.pushRaw(m_manager->subscriptionUid(), PBNoticeList().SerializeAsString());
    QVERIFY(completed.wait(3000));
    QCOMPARE(completed.at(0).at(0).toInt(), int(NoticesTask::Store));
    QCOMPARE(completed.at(0).at(1).toBool(), false);
    Quiet::wait();
    QCOMPARE(completed.size(), 1);
    QCOMPARE(batches.size(), 0);
}

void TestNoticesManager::undecodablePushIsDropped()
{
    QVERIFY(startManager());
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->subscriptionUid() != 0, 3000);
    LogCapture log;
    QSignalSpy completed(m_manager.get(), &NoticesManager::taskComplited);
    m_server.pushRaw(m_manager->subscriptionUid(), std::string("\x0a\xff\xff\xff", 4));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains(QStringLiteral("does not parse")), 3000);
    Quiet::wait();
    QCOMPARE(completed.size(), 0);
    // The subscription stays for the next push.
    m_server.store()->publish(notice(0, 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(count(), 1, 3000);
}

void TestNoticesManager::newChannelListRestartsTheList()
{
    m_server.store()->publish({notice(0, 0), notice(0, 0)}, 0);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    m_manager->startManager();
    QTRY_COMPARE_WITH_TIMEOUT(batches.size(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->queuedTasks().isEmpty(), 3000);
    QSignalSpy restarted(m_manager.get(), &NoticesManager::restarted);
    batches.clear();

    // The same list again still restarts: every open notice comes anew from
    // uid 1 (the subscription resumes, a census follows it).
    m_channels.setListenChannels(m_channels.listenChannels());
    QCOMPARE(restarted.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.sentOf(PTGetNoticeList).size(), 3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!batches.isEmpty() && !batchesOf(batches).first().isEmpty(), 5000);
    QCOMPARE(uidsOf(batchesOf(batches).first()), (QList<int>{1, 2}));
    PBGetNoticeList second;
    QVERIFY(second.ParseFromString(m_server.sentOf(PTGetNoticeList).at(1).data()));
    QVERIFY(second.channels(0).idupdate() > 0);
}

void TestNoticesManager::emptyChannelListMakesNoSubscription()
{
    QVERIFY(insertRow(1, 5));
    LogCapture log;
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    // A new list restarts the manager, which is logged in: it starts.
    m_channels.setListenChannels({});
    QTRY_COMPARE_WITH_TIMEOUT(batches.size(), 1, 5000);
    // Stored notices are still delivered.
    QCOMPARE(batchesOf(batches).first().size(), 1);
    QVERIFY(LogCapture::contains(QStringLiteral("Notice channels list is empty")));
    QCOMPARE(m_server.sentOf(PTGetNoticeList).size(), 0);
    QCOMPARE(m_manager->subscriptionUid(), 0);
}

void TestNoticesManager::resetDropsWhatTheRunQueued()
{
    QVERIFY(exec(QStringLiteral("begin")));
    for (int i = 1; i <= 1000; ++i)
        QVERIFY(insertRow(i, i));
    QVERIFY(exec(QStringLiteral("commit")));
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    m_manager->startManager();
    QVERIFY(batches.wait(5000));
    m_manager->reset();
    const int delivered = batches.size();
    QVERIFY(m_manager->waitStopped(3000));
    QCOMPARE(m_manager->isRunning(), false);
    QCOMPARE(m_manager->queuedTasks(), QList<int>());
    QCOMPARE(m_manager->subscriptionUid(), 0);
    Quiet::wait();
    // Nothing of the ended run reaches the signals.
    QCOMPARE(batches.size(), delivered);

    // The next start begins from uid 1 with every open notice.
    batches.clear();
    m_manager->startManager();
    QTRY_VERIFY_WITH_TIMEOUT(batches.size() >= 5, 10000);
    QCOMPARE(batchesOf(batches).first().first().uid, 1);
}

void TestNoticesManager::resetJoinIsBoundedAndLogged()
{
    QVERIFY(startManager());
    // The start's load and cleans are done: only the store meets the lock.
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->isIdle(), 3000);

    // Another writer holds the cache's write lock: the store waits for it.
    QSqlDatabase main = db();
    auto writer = std::make_unique<SqlQuery>(&main);
    QVERIFY(writer->transaction());
    LogCapture log;
    m_server.store()->publish(notice(0, 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains(QStringLiteral("Task 2")), 3000);
    // The store is inside its wait for the lock.
    Quiet::wait();

    QElapsedTimer elapsed;
    elapsed.start();
    m_manager->reset();
    QCOMPARE(m_manager->waitStopped(300), false);
    QVERIFY(elapsed.elapsed() < 2000);
    QVERIFY(LogCapture::contains(QStringLiteral("did not stop within 300 ms")));
    QCOMPARE(m_manager->isRunning(), false);

    // The writer lets go: the left thread ends without storing, and a new
    // run works.
    QVERIFY(writer->commit());
    writer.reset();
    QTRY_COMPARE_WITH_TIMEOUT(NoticesManager::threadsLeft(), 0, 5000);
    QVERIFY(LogCapture::contains(QStringLiteral("left to end on its own has ended")));
    QCOMPARE(count(), 0);
    QSignalSpy batches(m_manager.get(), &NoticesManager::newNotices);
    m_manager->startManager();
    QTRY_VERIFY_WITH_TIMEOUT(!batches.isEmpty(), 5000);
    // The notice the left thread dropped comes again: the resume point did not move.
    QTRY_COMPARE_WITH_TIMEOUT(count(), 1, 5000);
}

QTEST_MAIN(TestNoticesManager)
#include "tst_noticesmanager.moc"
