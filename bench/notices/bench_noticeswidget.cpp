// bench_noticeswidget [BACKLOG] [STORM]
// What the notices cost the window thread, with the dock shown (its QML
// list) in a window:
// 1. A backlog of BACKLOG notices (default 5000) delivered as the notices
//    thread delivers a long list: batches of 200, each taken before the
//    next; the time each batch holds the window thread (median, longest).
// 2. A storm of STORM important notices (default 480: four a second for two
//    minutes), one push each, all waiting in the important-notice window;
//    the time per push (median, longest), the heap and the resident memory
//    the storm added.
// Runs offscreen with the software Quick backend unless the environment
// says otherwise; the machine may be shared, so the load average is printed.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "benchloop.h"
#include "benchmemory.h"
#include "general/sharednames.h"
#include "general/useraccount.h"
#include "notices/importantnoticewindow.h"
#include "notices/noticesmanager.h"
#include "notices/noticesmodel.h"
#include "notices/noticeswidget.h"

namespace {

NoticeRecord makeNotice(int uid, bool important)
{
    NoticeRecord notice;
    notice.uid = uid;
    notice.id = uid;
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int backlog = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int storm = argc > 2 ? std::max(1, atoi(argv[2])) : 480;
    printLoad("at the start");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mon.db2"));
    QFile::copy(QStringLiteral(APP_REFDB_FILE), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
    db.setDatabaseName(path);
    db.open();
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    UserAccount account;
    account.idUser = 1;

    QMainWindow window;
    window.resize(1280, 720);
    auto *map = new QWidget(&window);
    window.setCentralWidget(map);
    auto *widget = new NoticesWidget(nullptr, &account, &settings, nullptr, nullptr, &window);
    widget->setAnchorWidget(map);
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
    for (int i = 0; i < storm; ++i) {
        timer.start();
        emit widget->manager()->newNotices(NoticeRecords{makeNotice(++uid, true)});
        emit widget->manager()->taskComplited(NoticesTask::Load, true);
        deliveryUs.append(timer.nsecsElapsed() / 1000);
        settle();
        pushUs.append(timer.nsecsElapsed() / 1000);
    }
    const Times stormTimes = timesOf(pushUs);
    const Times deliveryTimes = timesOf(deliveryUs);
    std::printf("storm of %d important notices, one push each: per push median %.2f ms, longest %.1f ms (the "
                "delivery alone %.2f / %.1f ms, the rest drawing); %d waiting in one window; heap +%.1f MB, "
                "resident +%.1f MB\n",
                storm, stormTimes.median / 1000.0, stormTimes.longest / 1000.0, deliveryTimes.median / 1000.0,
                deliveryTimes.longest / 1000.0,
                widget->importantWindow()->heldIds().size(), heapMb() - heapBefore,
                (statusKb("VmRSS") - rssBefore) / 1024.0);
    printLoad("at the end");
    delete widget;
    db.close();
    return 0;
}
