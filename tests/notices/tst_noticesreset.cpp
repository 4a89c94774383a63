#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "general/useraccount.h"
#include "notice.pb.h"
#include "notices/noticesmanager.h"
#include "noticesfixture.h"

using namespace NoticesFixture;

// Resets that overtake a running thread join it and leave nothing behind:
// queued pushes with their payloads, the thread's connection, the thread
// object. ctest also runs this test under valgrind, which fails it on any
// definitely lost block.
class TestNoticesReset : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void resetsJoinTheThreadAndFreeTheQueue();

private:
    QTemporaryDir *m_dir = nullptr;
};

void TestNoticesReset::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(CacheDatabase::open(m_dir->path()));
}

void TestNoticesReset::cleanup()
{
    CacheDatabase::close();
    delete m_dir;
    m_dir = nullptr;
}

void TestNoticesReset::resetsJoinTheThreadAndFreeTheQueue()
{
    UserAccount account;
    account.idUser = 1;
    int nextId = 1;
    for (int round = 0; round < 3; ++round) {
        auto manager = std::make_unique<NoticesManager>(nullptr, &account);
        // Pushes waiting in the queue, loads and cleans among them.
        for (int push = 0; push < 4; ++push) {
            NoticesTask store;
            store.type = NoticesTask::Store;
            store.payload = std::make_unique<PBNoticeList>();
            for (int i = 0; i < 300; ++i, ++nextId)
                *store.payload->add_notices() = notice(nextId, nextId);
            manager->addTask(std::move(store));
            manager->addTask(NoticesTask::Load, true);
            manager->addTask(NoticesTask::Clean);
        }
        QSignalSpy completed(manager.get(), &NoticesManager::taskComplited);
        QVERIFY(completed.wait(10000));
        // The thread is in the middle of the queue.
        manager->reset();
        QCOMPARE(manager->waitStopped(manager->joinTimeout()), true);
        QCOMPARE(manager->isRunning(), false);
        QCOMPARE(manager->queuedTasks(), QList<int>());
        QCOMPARE(NoticesManager::threadsLeft(), 0);
        QVERIFY(!QSqlDatabase::contains(SharedNames::NoticesDatabase));

        // A reset with a queue that never ran, then the destructor.
        NoticesTask store;
        store.type = NoticesTask::Store;
        store.payload = std::make_unique<PBNoticeList>();
        *store.payload->add_notices() = notice(nextId, nextId);
        ++nextId;
        manager->clearQueue(true);
        manager->addTask(std::move(store));
        manager.reset();
        QCOMPARE(NoticesManager::threadsLeft(), 0);
        QVERIFY(!QSqlDatabase::contains(SharedNames::NoticesDatabase));
    }
    QVERIFY(count() > 0);
}

QTEST_GUILESS_MAIN(TestNoticesReset)
#include "tst_noticesreset.moc"
