// bench_noticeswidget [BACKLOG] [STORM] [OBJECTS]
// What the notices cost the window thread, with the dock shown (its QML
// list) in a window:
// 1. A backlog of BACKLOG notices (default 5000) delivered as the notices
//    thread delivers a long list: batches of 200, each taken before the
//    next; the time each batch holds the window thread (median, longest).
// 2. A storm of STORM important notices (default 480: four a second for two
//    minutes), one push each, all waiting in the important-notice band;
//    the time per push (median, longest), the heap and the resident memory
//    the storm added.
// 3. "Подтвердить все" of the STORM waiting notices, 20 times, 150 ms apart:
//    how long the click holds the window thread (median, longest) and when
//    the cache has the acknowledgements (median); once alone and once while
//    the object-list writer writes pushes of live states of an account of
//    OBJECTS objects (default 80000; half of them per push, one push every
//    50 ms) and the notices thread stores a push of 100 notices every 100 ms
//    and lists them, as on a big account.
// Runs offscreen with the software Quick backend unless the environment
// says otherwise; the machine may be shared, so the load average is printed.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "benchloop.h"
#include "benchmemory.h"
#include "benchobjects.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "general/sharednames.h"
#include "general/useraccount.h"
#include "notices/importantnoticeband.h"
#include "shell/footband.h"
#include "shell/presssettle.h"
#include "notices/noticesmanager.h"
#include "notices/noticesmodel.h"
#include "notices/noticeswidget.h"
#include "notice.pb.h"

namespace {

NoticeRecord makeNotice(int uid, bool important)
{
    NoticeRecord notice;
    notice.uid = uid;
    notice.id = uid;
    notice.localId = uid;
    notice.idUpdate = uid;
    notice.time = 1700000000 + uid;
    notice.channel = important ? QStringLiteral("ovlex.alarm") : QStringLiteral("geozones.in");
    notice.type = important ? 3 : 1;
    notice.title = important ? QStringLiteral("Тревога") : QStringLiteral("Вход в геозону");
    notice.message = QStringLiteral("Объект %1: событие номер %1 с текстом средней длины").arg(uid);
    notice.senderData = important
        ? QStringLiteral(R"({"name":"Объект %1","idEvent":"701","lon":"49.1","lat":"55.8","important":true})").arg(uid)
        : QStringLiteral(R"({"name":"Объект %1","idEvent":"500","lon":"49.1","lat":"55.8"})").arg(uid);
    notice.receiverData = QStringLiteral(R"({"idDev":%1})").arg(uid);
    notice.ttl = important ? 600 : 0;
    notice.isNew = true;
    notice.readSenderData();
    return notice;
}

void printLoad(const char *when)
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average %s: %s\n", when, load.readAll().split(' ').value(0).constData());
}

struct Times
{
    qint64 median = 0;
    qint64 longest = 0;
};

Times timesOf(QVector<qint64> us)
{
    Times t;
    if (us.isEmpty())
        return t;
    std::sort(us.begin(), us.end());
    t.median = us.at(us.size() / 2);
    t.longest = us.last();
    return t;
}

// Lets the view lay out and draw what the batch changed.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int acknowledgedRows()
{
    QSqlQuery query(QSqlDatabase::database(SharedNames::MainDatabase));
    return query.exec(QStringLiteral("select count(*) from notices where acked_id_update is not null")) && query.next()
        ? query.value(0).toInt()
        : -1;
}

struct AcknowledgeFigures
{
    Times click;
    qint64 storedMs = 0;
    int writerPushes = 0;
};

// Acknowledges everything waiting in the band, rounds times over, the
// band filled again with the same notices (and their rows reset) between.
AcknowledgeFigures acknowledgeAll(NoticesWidget *widget, const NoticeRecords &waiting, int rounds)
{
    AcknowledgeFigures figures;
    ImportantNoticeBand *band = widget->importantBand();
    auto *button = band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll"));
    QVector<qint64> clickUs;
    QVector<qint64> storedMs;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        QSqlQuery(QSqlDatabase::database(SharedNames::MainDatabase))
            .exec(QStringLiteral("update notices set acked_id_update = NULL, acked_tm = NULL"));
        band->enqueue(waiting);
        settle();
        timer.start();
        button->click();
        clickUs.append(timer.nsecsElapsed() / 1000);
        waitUntil([&] { return acknowledgedRows() == waiting.size(); });
        storedMs.append(timer.elapsed());
        settle();
        // The next click at another moment of the writer's work.
        waitUntil([&] { return timer.elapsed() > 150; });
    }
    figures.click = timesOf(clickUs);
    figures.storedMs = timesOf(storedMs).median;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    // The clicks are measured as they follow the notices, without the operator's settle time.
    PressSettle::setSettleTimeForTest(0);
    // The offscreen platform says at every raise of the window that it cannot raise it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (!text.startsWith(QLatin1String("This plugin does not support")))
            quietMessages(type, context, text);
    });
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int backlog = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int storm = argc > 2 ? std::max(1, atoi(argv[2])) : 480;
    const int objects = argc > 3 ? std::max(4, atoi(argv[3])) : 80000;
    printLoad("at the start");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mon.db2"));
    QFile::copy(QStringLiteral(APP_REFDB_FILE), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
    db.setDatabaseName(path);
    db.open();
    // As the account's cache runs: readers beside the writers.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    UserAccount account;
    account.idUser = 1;

    QMainWindow window;
    window.resize(1280, 720);
    auto *map = new QWidget(&window);
    window.setCentralWidget(map);
    auto *widget = new NoticesWidget(nullptr, &account, &settings, nullptr, nullptr, &window);
    widget->setAnchorWidget(map);
    // The band at the window's foot, as the main window has it.
    auto *foot = new FootBand(&window);
    foot->setBand(widget->importantBand());
    widget->setSoundPlayer([](const QString &) {});
    widget->init();
    window.show();
    widget->resize(400, 600);
    widget->show();
    settle();

    // 1. The backlog.
    QVector<qint64> batchUs;
    QVector<qint64> batchDeliveryUs;
    QElapsedTimer timer;
    int uid = 0;
    while (uid < backlog) {
        NoticeRecords batch;
        for (int i = 0; i < 200 && uid < backlog; ++i)
            batch.append(makeNotice(++uid, false));
        timer.start();
        emit widget->manager()->newNotices(batch);
        emit widget->manager()->taskComplited(NoticesTask::Load, true);
        batchDeliveryUs.append(timer.nsecsElapsed() / 1000);
        settle();
        batchUs.append(timer.nsecsElapsed() / 1000);
    }
    const Times backlogTimes = timesOf(batchUs);
    const Times backlogDelivery = timesOf(batchDeliveryUs);
    std::printf("backlog of %d notices in %d batches of 200: per batch median %.1f ms, longest %.1f ms (the "
                "delivery alone %.1f / %.1f ms, the rest drawing); %d rows\n",
                backlog, batchUs.size(), backlogTimes.median / 1000.0, backlogTimes.longest / 1000.0,
                backlogDelivery.median / 1000.0, backlogDelivery.longest / 1000.0, widget->model()->rowCount());

    // 2. The storm.
    settle();
    const double heapBefore = heapMb();
    const long rssBefore = statusKb("VmRSS");
    QVector<qint64> pushUs;
    QVector<qint64> deliveryUs;
    NoticeRecords stormNotices;
    for (int i = 0; i < storm; ++i) {
        stormNotices.append(makeNotice(++uid, true));
        timer.start();
        emit widget->manager()->newNotices(NoticeRecords{stormNotices.last()});
        emit widget->manager()->taskComplited(NoticesTask::Load, true);
        deliveryUs.append(timer.nsecsElapsed() / 1000);
        settle();
        pushUs.append(timer.nsecsElapsed() / 1000);
    }
    const Times stormTimes = timesOf(pushUs);
    const Times deliveryTimes = timesOf(deliveryUs);
    std::printf("storm of %d important notices, one push each: per push median %.2f ms, longest %.1f ms (the "
                "delivery alone %.2f / %.1f ms, the rest drawing); %d waiting in the band; heap +%.1f MB, "
                "resident +%.1f MB\n",
                storm, stormTimes.median / 1000.0, stormTimes.longest / 1000.0, deliveryTimes.median / 1000.0,
                deliveryTimes.longest / 1000.0,
                widget->importantBand()->heldIds().size(), heapMb() - heapBefore,
                (statusKb("VmRSS") - rssBefore) / 1024.0);

    // 3. Acknowledging them all, alone and beside the object-list writer.
    {
        QSqlQuery rows(db);
        db.transaction();
        rows.prepare(QStringLiteral("insert into notices (local_id, id, id_user, channel, tm, type, title, message,"
                                    " ttl, id_update) values (?, ?, 0, 'ovlex.alarm', 0, 3, '', '', 600, ?)"));
        for (const NoticeRecord &notice : qAsConst(stormNotices)) {
            rows.bindValue(0, notice.localId);
            rows.bindValue(1, notice.id);
            rows.bindValue(2, notice.idUpdate);
            rows.exec();
        }
        db.commit();
    }
    window.activateWindow();
    const AcknowledgeFigures alone = acknowledgeAll(widget, stormNotices, 20);
    std::printf("\"Подтвердить все\" of %d waiting notices: the click holds the window thread median %.2f ms, "
                "longest %.2f ms; the cache has them after %lld ms\n",
                storm, alone.click.median / 1000.0, alone.click.longest / 1000.0, alone.storedMs);
    {
        DevicesListDbManager writer;
        writer.setAccout(1);
        bool listed = false;
        int writerDone = 0;
        QObject::connect(&writer, &DevicesListDbManager::taskComplited, &writer, [&](int task, bool) {
            if (task == DevicesListTasks::DeviceList)
                listed = true;
            else
                ++writerDone;
        });
        writer.addTask(DevicesListTasks::DeviceList, std::unique_ptr<google::protobuf::Message>(objectList(objects)),
                       true);
        waitUntil([&] { return listed; }, 600000);
        QTimer pushes;
        int round = 0;
        pushes.setInterval(50);
        QObject::connect(&pushes, &QTimer::timeout, &pushes, [&] {
            writer.addTask(DevicesListTasks::States,
                           std::unique_ptr<google::protobuf::Message>(statesPush(objects / 2, objects, ++round)), true);
        });
        pushes.start();
        QTimer noticePushes;
        int nextId = 1000000;
        noticePushes.setInterval(100);
        QObject::connect(&noticePushes, &QTimer::timeout, &noticePushes, [&] {
            auto list = std::make_unique<PBNoticeList>();
            for (int i = 0; i < 100; ++i) {
                PBNotice *notice = list->add_notices();
                notice->set_id(++nextId);
                notice->set_idupdate(nextId);
                notice->set_channel("geozones.in");
                notice->set_type(1);
                notice->set_time(1700000000u + quint32(i));
                notice->set_title("Вход в геозону");
                notice->set_message("Объект вошёл в геозону «Склад»");
            }
            NoticesTask task;
            task.type = NoticesTask::Store;
            task.payload = std::move(list);
            widget->manager()->addTask(std::move(task));
        });
        noticePushes.start();
        // The writer is under way before the first click.
        waitUntil([&] { return writerDone >= 2; });
        const AcknowledgeFigures busy = acknowledgeAll(widget, stormNotices, 20);
        pushes.stop();
        noticePushes.stop();
        std::printf("the same while the object-list writer writes states of %d objects every 50 ms and the notices "
                    "thread stores and lists 1000 notices a second: the click "
                    "holds the window thread median %.2f ms, longest %.2f ms; the cache has them after %lld ms; "
                    "%d state pushes written meanwhile\n",
                    objects, busy.click.median / 1000.0, busy.click.longest / 1000.0, busy.storedMs, writerDone);
        writer.abort();
        writer.wait();
    }
    printLoad("at the end");
    delete widget;
    db.close();
    return 0;
}
