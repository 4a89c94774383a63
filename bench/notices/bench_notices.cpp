// bench_notices [NOTICES] [MEGABYTES]
// 1. One push of NOTICES notices (default 10000) through the notices thread:
//    the store, then the loads in batches of 200 up to the last batch, on a
//    fresh copy of the reference database; once alone and once while the
//    object-list writer (DevicesListDbManager) writes a push of 500 live
//    states every 50 ms. Prints the times and the longest batch.
// 2. The clean on an account database grown to MEGABYTES (default 100): the
//    clean of a start when its daily compaction is due, the same clean later
//    that day, and the clean after a load.
// Wall times with the process's CPU time beside them (all its threads: the
// notices thread, the GUI thread and, when it runs, the object-list writer),
// and the machine's load average, since the machine may be shared.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "benchloop.h"
#include "benchobjects.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "general/sharednames.h"
#include "general/useraccount.h"
#include "notice.pb.h"
#include "stores/noticestore.h"
#include "notices/noticesmanager.h"

namespace {

const QString Main = SharedNames::MainDatabase;

// User and system CPU time of the whole process, in ms.
qint64 cpuMs()
{
    // Kernel and user time each come as seconds plus microseconds. The cast to qint64 keeps the
    // sum in 64 bits, and the microseconds are added before the division, so less is lost to
    // rounding: 1.7 s user and 0.6 s system give 1000 + 1300000 / 1000 = 2300 ms.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

void printLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    // getloadavg returns how many averages it filled in. With fewer than three the line is left
    // out, so no zeros are printed as if they were measured.
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// QFile::copy does not overwrite an existing file, so every call within one directory needs its
// own name. The copy takes over the permissions of its source, which may be read-only; the owner's
// write permission is set because the runs write to it.
QString freshCopy(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile::copy(QStringLiteral(APP_REFDB_FILE), path);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Registers the connection under the shared name Main, by which grow() and timedClean() reach it.
// WAL lets readers go on while another connection writes. Pair each call with closeMain(), or the
// next one would replace a registered connection.
void openMain(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Main);
    db.setDatabaseName(path);
    db.open();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

// Call this only once every query, store and QSqlDatabase handle on the connection is gone, which
// is why the callers keep theirs in an inner block. The handle used here is a temporary that dies
// at the end of its statement, before removeDatabase() runs; the false keeps it from opening the
// database again.
void closeMain()
{
    QSqlDatabase::database(Main, false).close();
    QSqlDatabase::removeDatabase(Main);
}

// All fields follow from the id, so runs are repeatable. Id 501, for example, gets channel
// geozones.in (501 % 3 is 0), type 1, time 1700000501 and device 1.
PBNotice makeNotice(int id)
{
    PBNotice n;
    n.set_id(id);
    n.set_idupdate(id);
    n.set_channel(id % 3 == 0 ? "geozones.in" : "ovlex.speed");
    n.set_time(1700000000u + quint32(id));
    n.set_type(id % 4);
    n.set_title("Превышение скорости");
    n.set_message("КамАЗ 65115 №" + std::to_string(id) + " превысил скорость 60 км/ч: 87 км/ч");
    n.set_senderdata(R"({"name":"КамАЗ 65115","idEvent":"505","lon":"49.1221","lat":"55.7887"})");
    n.set_receiverdata(R"({"idDev":)" + std::to_string(id % 500) + "}");
    return n;
}

// Times are wall or CPU milliseconds. longestBatchMs is the longest interval between batch
// arrivals, not the time spent handling one batch.
struct PushFigures
{
    qint64 storeMs = 0;
    qint64 storeCpuMs = 0;
    qint64 loadMs = 0;
    qint64 loadCpuMs = 0;
    qint64 longestBatchMs = 0;
    int batches = 0;
    int delivered = 0;
    int writerPushes = 0;
};

// Opens the database around an inner block, so that the manager, the writer and their handlers are
// gone before closeMain(). The handlers fill in the figures while waitUntil() waits for the flag
// or count they change.
PushFigures pushThroughThread(const QString &path, int notices, bool withWriter)
{
    PushFigures figures;
    openMain(path);
    {
        UserAccount account;
        account.idUser = 1;
        // Everything the writer's and the timer's handlers touch lives as
        // long as they can run: they still run after the set-up block below.
        std::unique_ptr<DevicesListDbManager> writer;
        QTimer writerTimer;
        int writerDone = 0;
        bool listed = false;
        int round = 0;
        if (withWriter) {
            writer = std::make_unique<DevicesListDbManager>();
            writer->setAccout(1);
            // Any completed task other than the object list counts as a state push, whether or not
            // it succeeded.
            QObject::connect(writer.get(), &DevicesListDbManager::taskComplited, writer.get(),
                             [&](int task, bool) {
                                 if (task == DevicesListTasks::DeviceList)
                                     listed = true;
                                 else
                                     ++writerDone;
                             });
            // The list of 2000 objects is written before the timer starts, so its cost stays out
            // of the figures and the state pushes find their objects in place.
            writer->addTask(DevicesListTasks::DeviceList, std::unique_ptr<google::protobuf::Message>(objectList(2000)), true);
            waitUntil([&] { return listed; });
            // 20 timeouts a second with 500 states each ask for at most 10000 states a second; a
            // busy event loop gives fewer.
            writerTimer.setInterval(50);
            QObject::connect(&writerTimer, &QTimer::timeout, &writerTimer, [&] {
                writer->addTask(DevicesListTasks::States,
                                std::unique_ptr<google::protobuf::Message>(statesPush(500, 2000, ++round)), true);
            });
            writerTimer.start();
        }

        NoticesManager manager(nullptr, &account);
        QElapsedTimer timer;
        QElapsedTimer batchTimer;
        qint64 cpuStart = 0;
        bool stored = false;
        // Starting batchTimer here makes the first batch count from the end of the store. It
        // relies on this signal coming before the first newNotices, as restart() needs a running
        // timer.
        QObject::connect(&manager, &NoticesManager::taskComplited, &manager, [&](int task, bool) {
            if (task == NoticesTask::Store) {
                figures.storeMs = timer.elapsed();
                figures.storeCpuMs = cpuMs() - cpuStart;
                stored = true;
                batchTimer.start();
            }
        });
        QObject::connect(&manager, &NoticesManager::newNotices, &manager, [&](const NoticeRecords &batch) {
            // restart() reads and resets in one call, so the intervals adjoin and no time between
            // two batches is lost.
            figures.longestBatchMs = std::max(figures.longestBatchMs, batchTimer.restart());
            figures.delivered += batch.size();
            ++figures.batches;
        });

        // The whole message is built before the clocks start, which keeps its construction out of
        // storeMs.
        auto list = std::make_unique<PBNoticeList>();
        for (int i = 1; i <= notices; ++i)
            *list->add_notices() = makeNotice(i);
        NoticesTask task;
        task.type = NoticesTask::Store;
        task.payload = std::move(list);
        cpuStart = cpuMs();
        timer.start();
        manager.addTask(std::move(task));
        waitUntil([&] { return stored; });
        // The load figures count from the return of the wait above, whereas longestBatchMs counts
        // from the Store handler.
        timer.restart();
        cpuStart = cpuMs();
        waitUntil([&] { return figures.delivered >= notices; });
        figures.loadMs = timer.elapsed();
        figures.loadCpuMs = cpuMs() - cpuStart;

        // The timer stops first so that no further push is queued while the writer shuts down.
        // Pushes not reported as complete by now are not counted.
        writerTimer.stop();
        figures.writerPushes = writerDone;
        if (writer) {
            writer->abort();
            writer->wait();
        }
        // The manager is stopped here, while the main connection is still registered; closeMain()
        // follows after the block.
        manager.reset();
        manager.waitStopped(60000);
    }
    closeMain();
    return figures;
}

void grow(const QString &path, int megabytes)
{
    openMain(path);
    {
        QSqlDatabase db = QSqlDatabase::database(Main);
        QSqlQuery query(db);
        query.exec(QStringLiteral("create table bench_padding (id integer primary key, data blob)"));
        // One transaction covers the padding and the notices. Without it each insert would be a
        // commit of its own and the set-up would take far longer.
        db.transaction();
        query.prepare(QStringLiteral("insert into bench_padding (data) values (?)"));
        // Sixteen chunks of 64 KiB make one MiB, so 100 megabytes become 1600 rows.
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < megabytes * 16; ++i) {
            query.bindValue(0, chunk);
            query.exec();
    }
    // Notices to clean: a third withdrawn, a third expired, a third standing.
    QSqlQuery notices(db);
    notices.prepare(QStringLiteral("insert into notices (id, channel, tm, type, title, message, ttl, id_update,"
                                   " tm_removed, seq) values (?, 'ovlex.speed', ?, 0, 'Заголовок', ?, ?, ?, ?, ?)"));
    // By i % 3: 1 gives an old notice with a ttl of 60, 2 one with neither ttl nor removal time, 0
    // one with tm_removed set. Each kind gets 10000 rows.
    for (int i = 1; i <= 30000; ++i) {
        notices.bindValue(0, i);
        notices.bindValue(1, i % 3 == 1 ? 1700000000 : 1800000000);
        notices.bindValue(2, QStringLiteral("Текст уведомления номер %1").arg(i));
        notices.bindValue(3, i % 3 == 1 ? 60 : 0);
        notices.bindValue(4, i);
        notices.bindValue(5, i % 3 == 0 ? QVariant(1800000000) : QVariant(QVariant::LongLong));
        // A QVariant built from a type alone is null and is bound as SQL NULL, meaning not
        // withdrawn.
        notices.bindValue(6, i);
        notices.exec();
    }
    db.commit();
    }
    closeMain();
}

// Each call opens the file anew with a new NoticeStore, so only what the file holds carries over
// between calls. Opening and constructing are not timed. The size is read after closeMain(),
// because in WAL mode changes may sit in a separate file until the last connection closes.
qint64 timedClean(const QString &path, bool atStart, qint64 now, qint64 *size, qint64 *cpu)
{
    openMain(path);
    qint64 ms = 0;
    {
        NoticeStore cache(Main);
        QElapsedTimer timer;
        const qint64 cpuStart = cpuMs();
        timer.start();
        cache.clean(atStart, 100000, now);
        ms = timer.elapsed();
        *cpu = cpuMs() - cpuStart;
    }
    closeMain();
    *size = QFile(path).size();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    // Line buffering shows each result as it is ready, even when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // atoi gives 0 for text that is no number, which max raises to 1.
    const int notices = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int megabytes = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    QTemporaryDir dir;
    printLoad("at the start");

    // The flag formats as 0 or 1, giving push-0.db2 and push-1.db2, so each run starts from its
    // own copy.
    for (bool withWriter : {false, true}) {
        const PushFigures f =
            pushThroughThread(freshCopy(dir, QStringLiteral("push-%1.db2").arg(withWriter)), notices, withWriter);
        std::printf("push of %d notices%s: store %lld ms (CPU %lld ms), loads %lld ms (CPU %lld ms) in %d batches "
                    "(%d notices), longest batch %lld ms%s\n",
                    notices, withWriter ? " while the object-list writer runs" : "", f.storeMs, f.storeCpuMs,
                    f.loadMs, f.loadCpuMs, f.batches, f.delivered, f.longestBatchMs,
                    withWriter ? qPrintable(QStringLiteral(", writer wrote %1 state pushes meanwhile").arg(f.writerPushes))
                               : "");
    }
    printLoad("after the pushes");

    const QString big = freshCopy(dir, QStringLiteral("big.db2"));
    grow(big, megabytes);
    qint64 size = QFile(big).size();
    std::printf("account database of %.1f MB with 30000 notices\n", size / 1048576.0);
    // The simulated time equals the tm_removed that grow() writes and lies long after the old
    // notices' 1700000000 + 60.
    const qint64 now = 1800000000;
    qint64 cpu = 0;
    // The three cleans share one file and must keep this order: each finds what the one before
    // left, and the later two are set one and two hours after the first.
    qint64 ms = timedClean(big, true, now, &size, &cpu);
    std::printf("clean of a start, compaction due: %lld ms (CPU %lld ms, %.1f MB after)\n", ms, cpu,
                size / 1048576.0);
    ms = timedClean(big, true, now + 3600, &size, &cpu);
    std::printf("clean of a start later that day, no compaction: %lld ms (CPU %lld ms)\n", ms, cpu);
    ms = timedClean(big, false, now + 7200, &size, &cpu);
    std::printf("clean after a load: %lld ms (CPU %lld ms)\n", ms, cpu);
    printLoad("at the end");
    return 0;
}
