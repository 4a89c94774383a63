// bench_treebuilder [OBJECTS] [GROUPS] [SENSORS]
// Fills an account cache with OBJECTS objects (default 20000) in GROUPS groups
// (default 300, a tenth of them top-level, the rest one level below), each
// object with a state, SENSORS sensors (default 2; the demo server's account
// has 4) and a tag. Then measures a full reload to `reloaded` and state passes
// over 1,000 and all changed objects, each split into the time spent on the
// builder thread and on the GUI thread merging the rows into the tree model
// (with a proxy on it, as the object list has). Times are wall clock and, in
// brackets, the CPU time of the thread, which a busy machine does not
// stretch. Each reload is offered the shown rows, as in the program; the
// third round after changing every object's state shows a reload that can
// share none of them. Beside each run: the peak resident size during the run (the old
// tree stays in the model while the new one is built, as in the program) and
// the heap in use after it.
#include "benchmemory.h"
#include "deviceslist/deviceslistworker.h"
#include "deviceslist/objectrow.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "general/sharednames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <ctime>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Starts the peak resident size over from the current size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool fill(QSqlDatabase &db, int objects, int groups, int sensors)
{
    QSqlQuery query(db);
    db.transaction();
    const int topGroups = qMax(1, groups / 10);
    for (int g = 1; g <= groups; ++g) {
        query.prepare(QStringLiteral("insert into dev_groups (id_dev_group, name, id_update, id_parent, "
                                     "id_org, id_user) values (?, ?, 1, ?, 1, 1)"));
        query.addBindValue(g);
        query.addBindValue(QStringLiteral("Группа %1").arg(g, 3, 10, QLatin1Char('0')));
        query.addBindValue(g <= topGroups ? QVariant() : QVariant(1 + g % topGroups));
        if (!query.exec())
            return false;
    }
    for (int id = 1; id <= objects; ++id) {
        query.prepare(QStringLiteral(
            "insert into device (id_dev, name, id_dev_group, id_icon, f_block, id_dev_type, sim1, sim2, "
            "f_repair, f_downtime, perms, id_update, tm_event, lon, lat, speed, sat, d_inputs, d_outputs, "
            "a_inputs, power, battery, gsm, curs, status, tm_move, is_moving, odometer, motometer, "
            "id_update_sensors) values (?, ?, ?, 3, 0, 1, '+79001234567', '', 0, 0, 0, ?, "
            "strftime('%s','now') - ?, 37.6, 55.7, 40, 12, 1, 0, '12.5,0', 12.6, 4.1, 20, 90, 0, 0, "
            "'true', 12345.6, 3600, ?)"));
        query.addBindValue(id);
        query.addBindValue(QStringLiteral("Объект %1").arg(id));
        query.addBindValue(1 + id % groups);
        query.addBindValue(id);
        query.addBindValue(id % 2000);
        query.addBindValue(id);
        if (!query.exec())
            return false;
        for (int s = 0; s < sensors; ++s) {
            query.prepare(QStringLiteral(
                "insert into sensor_events (id_dev, id_sensor, name, type, f_hidden, value, id_event, color, "
                "message, order_num, id_icon, units) values (?, ?, ?, ?, 0, ?, 1, 255, 'норма', ?, 0, ?)"));
            // As in the demo account: fuel and temperature differ from object
            // to object, ignition and the on-board voltage mostly do not.
            static const char *const names[] = {"Топливо", "Зажигание", "Температура", "Бортовая сеть"};
            static const int types[] = {1, 2, 5, 6};
            static const char *const units[] = {"л", "", "°", "в"};
            const double values[] = {20 + id % 180 + 0.25, 1, -5 + id % 13 + 0.5, 12.6};
            query.addBindValue(id);
            query.addBindValue(s + 1);
            query.addBindValue(QString::fromUtf8(names[s % 4]));
            query.addBindValue(types[s % 4]);
            query.addBindValue(values[s % 4]);
            query.addBindValue(s);
            query.addBindValue(QString::fromUtf8(units[s % 4]));
            if (!query.exec())
                return false;
        }
        query.prepare(QStringLiteral("insert into tags_events (id_dev, id_tag, tm, type, name, color, id_update) "
                                     "values (?, 1, 100, 1, 'метка', 255, ?)"));
        query.addBindValue(id);
        query.addBindValue(id);
        if (!query.exec())
            return false;
    }
    return db.commit();
}

struct Timing
{
    double builderMs = 0;
    double builderCpuMs = 0;
    double guiMs = 0;
    double guiCpuMs = 0;
    double wallMs = 0;
    double endPrepareMs = 0;
    double longestSliceMs = 0;
    double peakMb = 0;
    double heapMb = 0;
};

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int objects = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const int groups = argc > 2 ? QByteArray(argv[2]).toInt() : 300;
    const int sensors = argc > 3 ? QByteArray(argv[3]).toInt() : 2;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db2"));
    QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
    db.setDatabaseName(path);
    if (!db.open() || !fill(db, objects, groups, sensors)) {
        std::fprintf(stderr, "cannot fill the cache\n");
        return 1;
    }
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));

    auto *model = new QmlTreeModel;
    QmlTreeProxyModel proxy;
    proxy.setSourceModel(model);
    UserAccount account;
    account.isAdmin = true;
    DevicesListWorker worker;
    worker.startRun(&account);

    QElapsedTimer builderClock;
    std::atomic<qint64> builderNs{0};
    std::atomic<qint64> builderCpuStart{0};
    std::atomic<qint64> builderCpuNs{0};
    QElapsedTimer guiClock;
    qint64 guiNs = 0;
    qint64 guiCpuNs = 0;
    qint64 endPrepareNs = 0;
    qint64 longestSliceNs = 0;
    QEventLoop loop;
    ObjectRow::RowMerger merger;
    int merged = 0;
    int expectedMerges = 0;
    bool passDone = false;

    // Direct connections run on the builder thread and time its work.
    QObject::connect(&worker, &DevicesListWorker::clearModel, &worker, [&] {
        builderClock.start();
        builderCpuStart = threadCpuNs();
    }, Qt::DirectConnection);
    const auto builderDone = [&] {
        builderNs = builderClock.nsecsElapsed();
        builderCpuNs = threadCpuNs() - builderCpuStart;
    };
    QObject::connect(&worker, &DevicesListWorker::reloaded, &worker, builderDone, Qt::DirectConnection);
    QObject::connect(&worker, &DevicesListWorker::taskComplited, &worker, builderDone, Qt::DirectConnection);

    const auto timed = [&](auto &&work) {
        guiClock.start();
        const qint64 cpuStart = threadCpuNs();
        work();
        guiCpuNs += threadCpuNs() - cpuStart;
        const qint64 slice = guiClock.nsecsElapsed();
        guiNs += slice;
        longestSliceNs = qMax(longestSliceNs, slice);
        return slice;
    };
    QObject::connect(&worker, &DevicesListWorker::clearModel, model,
                     [&] { timed([&] { model->beginPrepare(); }); });
    QObject::connect(&worker, &DevicesListWorker::addItems, model, [&](TreeBatch batch) {
        timed([&] { model->addPreparedItems(batch.take(), batch.parent()); });
    });
    QObject::connect(&worker, &DevicesListWorker::delItem, model,
                     [&](QmlTreeModelItem *item) { timed([&] { model->removePreparedItem(item); }); });
    QObject::connect(&worker, &DevicesListWorker::reloaded, model, [&] {
        endPrepareNs = timed([&] { model->endPrepare(); });
        loop.quit();
    });
    QObject::connect(&worker, &DevicesListWorker::updateItems, model, [&](const ObjectRowUpdates &updates) {
        timed([&] {
            for (const ObjectRowUpdate &update : updates)
                merger.merge(model, update.idDev, update.values);
        });
        merged += updates.size();
        if (merged == expectedMerges && passDone)
            loop.quit();
    });
    QObject::connect(&worker, &DevicesListWorker::taskComplited, model, [&] {
        passDone = true;
        if (merged == expectedMerges)
            loop.quit();
    });

    const auto run = [&](int task, const QVariantMap &params) {
        builderNs = 0;
        builderCpuNs = 0;
        guiNs = 0;
        guiCpuNs = 0;
        resetPeak();
        endPrepareNs = 0;
        longestSliceNs = 0;
        merged = 0;
        passDone = false;
        QElapsedTimer wall;
        wall.start();
        // As the object list does: the shown rows go to the reload.
        if (task == 4)
            worker.setShownRows(ObjectRow::shownRows(*model));
        worker.addTask(task, params);
        loop.exec();
        return Timing{builderNs / 1e6, builderCpuNs / 1e6, guiNs / 1e6, guiCpuNs / 1e6, wall.nsecsElapsed() / 1e6,
                      endPrepareNs / 1e6, longestSliceNs / 1e6, statusKb("VmHWM") / 1024.0, heapMb()};
    };
    // The CPU time of the builder is known for a reload, which signals its start.
    const auto print = [](const char *what, const Timing &t, bool reload = true) {
        const QByteArray builderCpu = reload ? QByteArray::number(t.builderCpuMs, 'f', 0) : QByteArray("-");
        std::printf("%-26s builder %6.0f ms (%6s)  GUI %5.0f ms (%5.0f; endPrepare %4.0f, longest %4.0f)"
                    "  wall %6.0f ms  peak RSS %5.0f MB  heap %5.0f MB\n",
                    what, t.builderMs, builderCpu.constData(), t.guiMs, t.guiCpuMs, t.endPrepareMs,
                    t.longestSliceMs, t.wallMs, t.peakMb, t.heapMb);
        std::fflush(stdout);
    };

    std::printf("%d objects in %d groups, %d sensors and %d tags; RSS before the first reload %.0f MB\n", objects,
                groups, objects * sensors, objects, statusKb("VmRSS") / 1024.0);
    const QVariantMap reload{{QStringLiteral("showGroups"), true}};
    for (int round = 1; round <= 3; ++round)
        print(qPrintable(QStringLiteral("full reload, round %1").arg(round)), run(4, reload));
    print("flat list reload", run(4, {{QStringLiteral("showGroups"), false}}));
    run(4, reload);
    {
        QSqlQuery query(db);
        query.exec(QStringLiteral("update device set speed = speed + 1"));
        print("full reload, all changed", run(4, reload));
    }

    int version = objects;
    for (int changed : {1000, objects}) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("update device set id_update = %1 + id_dev, "
                                  "tm_event = strftime('%s','now') where id_dev <= %2")
                       .arg(version)
                       .arg(changed));
        version += objects;
        expectedMerges = changed;
        // The builder thread starts its clock when it takes the task.
        builderClock.start();
        print(qPrintable(QStringLiteral("state pass, %1 changed").arg(changed)), run(6, QVariantMap()), false);
    }
    db.close();
    return 0;
}
