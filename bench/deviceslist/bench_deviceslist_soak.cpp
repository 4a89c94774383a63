// bench_deviceslist_soak [OBJECTS] [DROPS] [--quiet] [--url ws://127.0.0.1:PORT/ws] [--watch SECONDS]
// The object list against the demo server's generated account (default
// 20,000 objects): in-process on a thread of its own with its simulation
// pushing states and sensors every second (--quiet: no simulation), or a
// demo server started apart (--url, e.g. "demoserver --fixture F" with F from
// "demoserver --generate 20000"), so that the process holds the client alone.
// After the first login has shown every object with its state and sensors,
// the connection is dropped DROPS times (default 10), each time while the
// tree is being rebuilt (as after a list push); the client reconnects, logs in
// again and rebuilds the tree (--watch: first the memory every 10 s for that
// long while the pushes go on). Prints the resident memory, the heap in use and
// the peak after the first login and after every drop; the list is reset at a
// drop and started at a login, as the program's main window does.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "benchloop.h"
#include "benchmemory.h"
#include "demoserver.h"
#include "demosimulation.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "general/sqlfunctions.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodel.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool quiet = args.removeAll(QStringLiteral("--quiet")) > 0;
    int watchSeconds = 0;
    const int watchAt = args.indexOf(QStringLiteral("--watch"));
    if (watchAt > 0 && watchAt + 1 < args.size()) {
        watchSeconds = args.at(watchAt + 1).toInt();
        args.erase(args.begin() + watchAt, args.begin() + watchAt + 2);
    }
    QString url;
    const int urlAt = args.indexOf(QStringLiteral("--url"));
    if (urlAt > 0 && urlAt + 1 < args.size()) {
        url = args.at(urlAt + 1);
        args.erase(args.begin() + urlAt, args.begin() + urlAt + 2);
    }
    const int objects = args.size() > 1 ? args.at(1).toInt() : 20000;
    const int drops = args.size() > 2 ? args.at(2).toInt() : 10;

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type >= QtCriticalMsg || qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    DemoServer *server = nullptr;
    if (url.isEmpty()) {
      QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new DemoServer;
            QString error;
            if (!server->account().loadJson(DemoAccount::generate(objects, 1), &error) || !server->listen()) {
                std::fprintf(stderr, "demo server: %s\n", qPrintable(error));
                delete server;
                server = nullptr;
                return;
            }
            if (!quiet)
                server->simulation()->start();
        },
        Qt::BlockingQueuedConnection);
      if (!server)
          return 1;
      url = server->url().toString();
    }

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataFolder + QStringLiteral("/data"));
    const QString dbPath = dataFolder + QStringLiteral("/data/mon_s0_1.db2");
    QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), dbPath);
    QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("MAINDB"));
        db.setDatabaseName(dbPath);
        if (!db.open() || !SqlFunctions::install(db)) {
            std::fprintf(stderr, "cannot open the account cache\n");
            return 1;
        }
    }

    int result = 0;
    {
        MyWebSocketClient client(url, QStringLiteral("tovik"), QStringLiteral("tovik"), QStringLiteral("s0"));
        client.setReconnectTimeout(200);
        UserAccount account;
        DevicesList list(&client, &account);
        list.init();
        QmlTreeModel *model = list.model();

        // As the main window: start at every login, reset at every drop.
        int logins = 0;
        QObject::connect(&client, &WebSocketClient::authChanged, &list, [&] {
            if (!client.isAuth())
                return;
            ++logins;
            account.login = client.login();
            account.idUser = client.lastAuth().iduser();
            list.start();
        });
        QObject::connect(&client, &WebSocketClient::disconnected, &list, [&] { list.reset(); });

        std::atomic<bool> armed{false};
        std::atomic<bool> building{false};
        QObject::connect(
            list.worker(), &DevicesListWorker::clearModel, list.worker(),
            [&] {
                if (armed.exchange(false))
                    building = true;
            },
            Qt::DirectConnection);

        // Every object shown with its state and sensors, nothing being rebuilt.
        const auto settled = [&] {
            if (list.isReloading())
                return false;
            int shown = 0;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QmlTreeModelItem *item = model->item(row);
                if (item->tag().toInt() <= 0)
                    continue;
                const QJsonObject &json = item->jsonObject();
                if (!json.contains(QStringLiteral("tm_event")) || !json.contains(QStringLiteral("sensors")))
                    return false;
                ++shown;
            }
            return shown == objects;
        };
        // The resident size once the tree is shown and the work it caused has
        // had two seconds to end.
        const auto report = [&](const QString &what, qint64 ms) {
            waitUntil([] { return false; }, 2000);
            const long rss = statusKb("VmRSS");
            std::printf("%-30s %6lld ms  RSS %6.1f MB  heap in use %6.1f MB  peak RSS %6.1f MB\n",
                        qPrintable(what), ms, rss / 1024.0, heapMb(), statusKb("VmHWM") / 1024.0);
            std::fflush(stdout);
            return rss;
        };

        std::printf("%d objects, %s\n", objects,
                    !server ? "demo server apart" : quiet ? "demo server in-process, simulation off"
                                                          : "demo server in-process, simulation on");
        QElapsedTimer clock;
        clock.start();
        client.setIsActive(true);
        if (!waitUntil(settled, 300000)) {
            std::fprintf(stderr, "no full tree within 300 s\n");
            return 1;
        }
        const long firstRss = report(QStringLiteral("first login"), clock.elapsed());
        for (int watched = 10; watched <= watchSeconds; watched += 10) {
            waitUntil([] { return false; }, 8000);
            report(QStringLiteral("%1 s later").arg(watched), 0);
        }

        long lastRss = firstRss;
        for (int drop = 1; drop <= drops; ++drop) {
            clock.restart();
            building = false;
            armed = true;
            list.reload();
            if (!waitUntil([&] { return building.load(); }, 60000)) {
                std::fprintf(stderr, "no rebuild\n");
                return 1;
            }
            const int loginsBefore = logins;
            emit client.socketAbort();
            if (!waitUntil([&] { return logins > loginsBefore && settled(); }, 300000)) {
                std::fprintf(stderr, "no full tree after drop %d\n", drop);
                return 1;
            }
            lastRss = report(QStringLiteral("drop %1, tree shown again").arg(drop), clock.elapsed());
        }
        std::printf("RSS after %d drops is %+.1f %% of the RSS after the first login\n", drops,
                    100.0 * double(lastRss - firstRss) / double(firstRss));
#ifdef __GLIBC__
        QElapsedTimer trimClock;
        trimClock.start();
        malloc_trim(0);
        report(QStringLiteral("after malloc_trim"), trimClock.elapsed());
#endif
        client.setIsActive(false);
        list.reset();
    }
    QMetaObject::invokeMethod(&serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    QSqlDatabase::database(QStringLiteral("MAINDB"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("MAINDB"));
    return result;
}
