#pragma once

#include <QtTest>

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cachedatabase.h"
#include "democlient.h"
#include "democourse.h"
#include "demoaccount.h"
#include "demoserver.h"
#include "device.pb.h"
#include "alarmhandlers.h"
#include "demosimulation.h"
#include "devicehandlers.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslistnetmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/deviceslistworker.h"
#include "deviceslist/objectrow.h"
#include "general/sqlfunctions.h"
#include "general/useraccount.h"
#include "packet.pb.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

namespace DevicesListTest {

inline const QString MainConnection = QStringLiteral("MAINDB");

struct Maxima
{
    int info = 0;
    qint64 states = 0;
    qint64 sensors = 0;
};

inline Maxima cachedMaxima()
{
    Maxima m;
    QSqlQuery query(QSqlDatabase::database(MainConnection));
    if (query.exec(QStringLiteral("select max(id_update_info), max(id_update), max(id_update_sensors) from device"))
        && query.next()) {
        m.info = query.value(0).toInt();
        m.states = query.value(1).toLongLong();
        m.sensors = query.value(2).toLongLong();
    }
    return m;
}

inline bool cacheHasRow(int idDev)
{
    QSqlQuery query(QSqlDatabase::database(MainConnection));
    query.prepare(QStringLiteral("select 1 from device where id_dev = ?"));
    query.addBindValue(idDev);
    return query.exec() && query.next();
}

inline int cacheCount(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(MainConnection));
    return query.exec(statement) && query.next() ? query.value(0).toInt() : -1;
}

// true once the spy has seen a change record of the kind for the object.
inline bool waitForChange(QSignalSpy &spy, int idDev, int kind)
{
    const QJsonObject wanted{{"idDev", idDev}, {"type", kind}};
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &args : spy) {
                if (args.at(0).toJsonArray().contains(wanted))
                    return true;
            }
            return false;
        },
        5000);
}

// Holds the builder's next reload after it has read the cache and before it
// hands the rows over, until released. A hold that goes away lets it go on.
class BuilderHold
{
public:
    explicit BuilderHold(DevicesListWorker *worker)
    {
        // Shared with the slot, which the builder may still be running when the hold goes.
        std::shared_ptr<State> state = m_state;
        m_connection = QObject::connect(
            worker, &DevicesListWorker::addItems, worker,
            [state](const TreeBatch &) {
                if (state->held.testAndSetOrdered(0, 1)) {
                    state->entered.release();
                    state->proceed.acquire();
                }
            },
            Qt::DirectConnection);
    }
    ~BuilderHold()
    {
        QObject::disconnect(m_connection);
        release();
    }

    bool waitUntilHeld()
    {
        return QTest::qWaitFor([this] { return m_state->entered.tryAcquire(); }, 5000);
    }
    void release() { m_state->proceed.release(); }

private:
    struct State
    {
        QSemaphore entered;
        QSemaphore proceed;
        QAtomicInt held = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QMetaObject::Connection m_connection;
};

// Bytes of the heap in use, over every thread's arena.
inline qint64 heapInUse()
{
#ifdef __GLIBC__
    return qint64(mallinfo2().uordblks);
#else
    return -1;
#endif
}

// The heap once what the list handed to the pool to free (rows of a reset,
// batches of changes, the tasks of a run) is freed: on a busy machine the
// pool may not have run yet when the list has settled.
inline qint64 heapInUseWhenFreed()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return heapInUse();
}

// How the server comes back after the client's first run.
enum class Restart { GoingOn, FromScratch, FromACopy };

} // namespace DevicesListTest

using namespace DevicesListTest;

Q_DECLARE_METATYPE(Restart)

// The object list end to end: the demo server in-process, the login, the
// network manager, the cache writer, the tree builder and the model.
class TestDevicesList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startFillsTreeAndSubscribesLateOnce();
    void serverBackBelowTheCachesCountersIsReadAgain_data();
    void serverBackBelowTheCachesCountersIsReadAgain();
    void pushedChangesPatchSingleRows();
    void recordsNamingGroupRowsLeaveThem_data();
    void recordsNamingGroupRowsLeaveThem();
    void pushDuringReloadIsHandledAfterIt();
    void rowChosenDuringReloadStaysChosen();
    void pushedStatesSensorsTagsEqualAReload();
    void firstRepliesOfManyObjectsReachEveryRow();
    void pushedRoundOfManyObjectsCountsOnlineOnce();
    void overlappingReloadsStayReloadingUntilTheLast();
    void missingGroupsAskedOnce();
    void resetDropsResultsQueuedBeforeIt();
    void resetDuringFullBuildReturnsItsRows();
    void resetBeforeStart();
    void searchClauseChecksPushedObjects();
    void offlineMarks_data();
    void offlineMarks();
    void offlineCheckRunsByItself();
    void filterAndSearchStayInForce();
    void statusFilterJudgesTheStatesThatArriveAfterIt();
    void stateRestoresView();
    void rowClicks();

private:
    bool startAndWait();
    // The objects whose rows do not show the server's state: its counter, its
    // inputs, the alarm flag read from them, and its position.
    QStringList rowsUnlikeTheServer() const;
    // Waits until every object row carries the state and sensors of the late subscriptions.
    bool waitUntilSettled();
    QList<int> objectTags() const;
    int sent(int type) const;
    QList<PBPacket> sentOf(int type) const;
    DemoObject &addServerObject(int idDev, const QString &name, int idDevGroup);
    void push(int idDev) { DeviceHandlers::pushObjects(*m_server, {idDev}); }
    QmlTreeModelItem *row(int tag) const { return m_list->model()->itemByTag(tag); }
    int total(int tag) const { return row(tag)->data(QStringLiteral("totalDevices")).toInt(); }

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MyWebSocketClient> m_client;
    UserAccount m_account;
    std::unique_ptr<DevicesList> m_list;
    std::unique_ptr<QAbstractItemModelTester> m_modelTester;
    std::unique_ptr<QAbstractItemModelTester> m_proxyTester;
    QList<PBPacket> m_sent;
};
