// bench_deviceslist_e2e [OBJECTS] [CHANGES_PER_SECOND] [SECONDS]
// The object list end to end against the demo server's generated account
// (default 20,000 objects). The server runs on a thread of its own, so that
// the GUI thread carries only the client: connection callbacks, the
// controller and the tree model with its proxy.
//
// Measures the time from the login reply to the first full tree, then lets the
// server push state changes (default 2,000 a second, in pushes every 50 ms,
// for 20 s) and reports the share of that time the GUI thread was busy, its
// longest single event, and the delay from a push to the row showing it.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "appsettings/appsettings.h"
#include "demoserver.h"
#include "devicehandlers.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/objectrow.h"
#include "general/sqlfunctions.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodel.h"
#include "websocketclient/mywebsocketclient.h"
#include "general/sharednames.h"

namespace {

// Time spent in event delivery on the GUI thread, outermost calls only.
class TimedApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread() || m_depth > 0) {
            ++m_depth;
            const bool result = QCoreApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        ++m_depth;
        m_clock.start();
        const bool result = QCoreApplication::notify(receiver, event);
        const qint64 ns = m_clock.nsecsElapsed();
        --m_depth;
        m_busyNs += ns;
        m_longestNs = std::max(m_longestNs, ns);
        return result;
    }

    void resetCounters()
    {
        m_busyNs = 0;
        m_longestNs = 0;
    }
    qint64 busyNs() const { return m_busyNs; }
    qint64 longestNs() const { return m_longestNs; }

private:
    QElapsedTimer m_clock;
    int m_depth = 0;
    qint64 m_busyNs = 0;
    qint64 m_longestNs = 0;
};

// The pushes in flight: object -> (state version pushed, push time in ms of
// the shared monotonic clock). Written by the server thread, read on the GUI thread.
struct PushLog
{
    QMutex mutex;
    QHash<int, QPair<qint64, qint64>> pending;
    QElapsedTimer clock;
};

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return double(values[index]);
}

} // namespace

int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int objects = args.size() > 1 ? args.at(1).toInt() : 20000;
    const int changesPerSecond = args.size() > 2 ? args.at(2).toInt() : 2000;
    const int seconds = args.size() > 3 ? args.at(3).toInt() : 20;
    const int tickMs = 50;
    const int perTick = qMax(1, changesPerSecond * tickMs / 1000);

    // A fresh data folder every run: a cache left by an earlier run would
    // resume from versions that the new server's counter has not reached.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QtMessageHandler quiet = [](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type >= QtWarningMsg || qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            fprintf(stderr, "%s\n", qPrintable(message));
    };
    qInstallMessageHandler(quiet);

    // The server and its push timer live on their own thread.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    DemoServer *server = nullptr;
    QTimer *pushTimer = nullptr;
    PushLog log;
    log.clock.start();
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new DemoServer;
            QString error;
            if (!server->account().loadJson(DemoAccount::generate(objects, 1), &error)
                || !server->listen() || !server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR))) {
                fprintf(stderr, "demo server: %s\n", qPrintable(error));
                delete server;
                server = nullptr;
                return;
            }
            pushTimer = new QTimer;
            pushTimer->setInterval(tickMs);
            QObject::connect(pushTimer, &QTimer::timeout, pushTimer, [&, next = 0]() mutable {
                DemoAccount &account = server->account();
                const QList<int> ids = account.objects.keys();
                QVector<int> pushed;
                const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
                for (int i = 0; i < perTick; ++i) {
                    DemoObject &object = account.objects[ids.at(next)];
                    next = (next + 1) % ids.size();
                    object.state.gpsTime = now;
                    object.state.lon += 0.0001;
                    object.state.gpsUpdate = account.nextUpdate();
                    pushed.append(object.idDev);
                }
                {
                    QMutexLocker locker(&log.mutex);
                    const qint64 at = log.clock.elapsed();
                    for (int id : pushed) {
                        const qint64 version = account.objects.value(id).state.gpsUpdate;
                        if (!log.pending.contains(id))
                            log.pending.insert(id, {version, at});
                    }
                }
                DeviceHandlers::pushStates(*server, pushed);
            });
        },
        Qt::BlockingQueuedConnection);
    if (!server)
        return 1;

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataFolder + QStringLiteral("/data"));
    QSettings options(AppSettings::fileIn(dataFolder), QSettings::IniFormat);
    options.setValue(QStringLiteral("Map/Url"), server->httpBaseUrl() + QStringLiteral("/index.html"));
    options.sync();
    const QString dbPath = dataFolder + QStringLiteral("/data/mon_s0_1.db2");
    QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), dbPath);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
        db.setDatabaseName(dbPath);
        if (!db.open() || !SqlFunctions::install(db)) {
            fprintf(stderr, "cannot open the account cache\n");
            return 1;
        }
    }

    int result = 0;
    {
        MyWebSocketClient client(server->url().toString(), QStringLiteral("tovik"), QStringLiteral("tovik"),
                                 QStringLiteral("s0"));
        UserAccount account;
        DevicesList list(&client, &account);
        list.init();
        QmlTreeModel *model = list.model();
        auto objectRows = [model] {
            int count = 0;
            for (int row = 0; row < model->rowCount(); ++row)
                count += model->item(row)->tag().toInt() > 0 ? 1 : 0;
            return count;
        };

        QElapsedTimer clock;
        qint64 authMs = -1;
        QObject::connect(&client, &WebSocketClient::authChanged, &list, [&] {
            if (!client.isAuth() || authMs >= 0)
                return;
            authMs = clock.elapsed();
            account.login = client.login();
            account.idUser = client.lastAuth().iduser();
            list.start();
        });
        qint64 treeMs = -1;
        QObject::connect(&list, &DevicesList::reloadFinished, &list, [&] {
            if (treeMs < 0 && objectRows() == objects)
                treeMs = clock.elapsed();
        });
        clock.start();
        client.setIsActive(true);
        if (!waitFor([&] { return treeMs >= 0; }, 120000)) {
            fprintf(stderr, "no full tree within 120 s\n");
            return 1;
        }
        // The late subscriptions bring every object's state; the coalesced
        // pass shows them.
        auto withState = [model] {
            int count = 0;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QmlTreeModelItem *item = model->item(row);
                count += item->tag().toInt() > 0 && item->jsonObject().contains(QStringLiteral("tm_event")) ? 1 : 0;
            }
            return count;
        };
        waitFor([&] { return withState() == objects; }, 60000);
        const qint64 statesMs = clock.elapsed();
        const qint64 settleStart = clock.elapsed();
        waitFor([&] { return clock.elapsed() - settleStart > 3000; }, 10000);

        std::vector<qint64> delays;
        QObject::connect(model, &QAbstractItemModel::dataChanged, &list,
                         [&](const QModelIndex &from, const QModelIndex &to) {
                             if (from.row() != to.row())
                                 return;
                             const QmlTreeModelItem *item = model->itemFromIndex(from);
                             const int id = item->tag().toInt();
                             if (id <= 0)
                                 return;
                             const qint64 version =
                                 item->jsonObject().value(QStringLiteral("id_update")).toString().toLongLong();
                             QMutexLocker locker(&log.mutex);
                             const auto it = log.pending.constFind(id);
                             if (it == log.pending.constEnd() || version < it->first)
                                 return;
                             delays.push_back(log.clock.elapsed() - it->second);
                             log.pending.erase(it);
                         });

        app.resetCounters();
        QElapsedTimer window;
        window.start();
        QMetaObject::invokeMethod(pushTimer, [pushTimer] { pushTimer->start(); }, Qt::BlockingQueuedConnection);
        waitFor([&] { return window.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000);
        QMetaObject::invokeMethod(pushTimer, [pushTimer] { pushTimer->stop(); }, Qt::BlockingQueuedConnection);
        const double windowMs = double(window.elapsed());
        const double busyShare = double(app.busyNs()) / 1e6 / windowMs;
        const double longestMs = double(app.longestNs()) / 1e6;
        // Rows still waiting for the coalesced pass when the pushes stopped.
        waitFor([&] { return window.elapsed() > windowMs + 7000; }, 10000);

        // One keystroke of the quick search and its removal, and one status
        // filter, each over the whole tree at once.
        QElapsedTimer filterClock;
        filterClock.start();
        list.setSearchText(QStringLiteral("КАМАЗ"));
        const qint64 searchMs = filterClock.restart();
        list.setSearchText(QString());
        const qint64 clearMs = filterClock.restart();
        list.setFilter(DevicesFilterOffline);
        const qint64 statusMs = filterClock.elapsed();

        printf("objects %d, groups %d\n", objects, int(server->account().groups.size()));
        printf("login reply after %lld ms; first full tree %lld ms after the login reply\n", authMs,
               treeMs - authMs);
        printf("every row with its state %lld ms after the login reply\n", statesMs - authMs);
        printf("pushing %d state changes/s for %.1f s:\n", perTick * 1000 / tickMs, windowMs / 1000);
        printf("  GUI thread busy %.1f %% of the time, longest single event %.1f ms\n", busyShare * 100, longestMs);
        printf("  push -> updated row: %zu rows, median %.0f ms, p95 %.0f ms, max %.0f ms\n", delays.size(),
               percentile(delays, 0.5), percentile(delays, 0.95), percentile(delays, 1.0));
        printf("quick search \"КАМАЗ\" %lld ms, cleared %lld ms; status filter %lld ms\n", searchMs, clearMs,
               statusMs);
        list.setFilter(DevicesFilterAll);

        // The list starts again (as after a new login) against the same
        // server, whose counters went on, and then against the server
        // restarted from scratch (the same account generated again, its
        // counters from 1, every object where it started): how long until
        // every row shows the server's state, and what it costs the GUI thread.
        const auto startAgain = [&](const char *what, bool fromScratch) {
            list.reset();
            if (fromScratch) {
                QMetaObject::invokeMethod(
                    &serverContext,
                    [&] {
                        DemoAccount fresh;
                        fresh.loadJson(DemoAccount::generate(objects, 1));
                        server->restoreAccount(fresh);
                    },
                    Qt::BlockingQueuedConnection);
            }
            // The server stands still from here on: its states are read once.
            QHash<int, qint64> expected;
            QMetaObject::invokeMethod(
                &serverContext,
                [&] {
                    for (const DemoObject &object : qAsConst(server->account().objects)) {
                        const DemoState &state = object.state;
                        expected.insert(object.idDev,
                                        qMax(state.gpsUpdate, qMax(state.miscUpdate, state.ioUpdate)));
                    }
                },
                Qt::BlockingQueuedConnection);
            const auto rowsLikeTheServer = [&] {
                int like = 0;
                for (int row = 0; row < model->rowCount(); ++row) {
                    const QmlTreeModelItem *item = model->item(row);
                    const int id = item->tag().toInt();
                    if (id > 0 && item->data(QStringLiteral("id_update")).toLongLong() == expected.value(id, -1))
                        ++like;
                }
                return like;
            };
            app.resetCounters();
            QElapsedTimer since;
            since.start();
            list.start();
            const bool done = waitFor([&] { return rowsLikeTheServer() == objects; }, 120000);
            const qint64 likeMs = since.elapsed();
            // What follows the rows (the pass after the first replies) settles too.
            waitFor([&] { return since.elapsed() > likeMs + 7000; }, 10000);
            printf("started again, %s: every row with the server's state %s %lld ms after the start; GUI thread "
                   "busy %.0f ms in all, longest single event %.1f ms\n",
                   what, done ? "" : "NOT", likeMs, double(app.busyNs()) / 1e6, double(app.longestNs()) / 1e6);
        };
        startAgain("the server going on", false);
        startAgain("the server restarted from scratch", true);
        list.reset();
    }
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            delete pushTimer;
            delete server;
        },
        Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    QSqlDatabase::database(SharedNames::MainDatabase, false).close();
    QSqlDatabase::removeDatabase(SharedNames::MainDatabase);
    return result;
}
