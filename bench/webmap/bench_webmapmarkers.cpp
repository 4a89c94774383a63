// bench_webmapmarkers [labels|page|all] [OBJECTS] [CHANGES_PER_SECOND] [SECONDS] [BUILDER_BATCH_MS] [cluster|plain]
// bench_webmapmarkers share [OBJECTS] [ROUNDS] [cluster|plain|both]
//
// labels: the marker layer's label reload over an object tree of 5,000 and
// 20,000 objects (or OBJECTS; root row chosen): the time to build the markers
// and the script texts in all and in the longest turn of the event loop, and
// how many scripts and bytes go to the page; then the batching of row
// changes: the cost of one change and of the "updateMarkers" round for 2,000,
// 10,000 and all changed objects. No page: a runner stub counts.
//
// page: end to end against the demo server's generated account (default
// 20,000 objects, the server on a thread of its own): the object list over
// the connection, the map page in a MyWebView with every object on it, then
// the server pushes state changes (default 2,000 a second for 20 s) and the
// page's own time in each "updateMarkers" is measured inside the page, with
// the process's resident memory after the markers came and after the pushes.
// With QUILLMAR_BENCH_SHOT=DIR the view is saved as DIR/bench-map-<mode>.png.
//
// share: the two figures of the marker layer, each mode in a process of its
// own. The page's share: resident memory with the page showing every object
// (default 20,000) less that with the page loaded and empty, both after a
// garbage collection and a malloc trim, on one fixed view. The page's time
// for one updateMarkers of 2,000 changed objects (default 20 rounds, after
// two more to warm up), measured inside the page, the call and the frame work
// it asked for, at a zoom that shows every object and at a street zoom
// (each round with QUILLMAR_BENCH_ROUNDS set; with QUILLMAR_BENCH_SHOT=DIR the
// view is saved as DIR/share-<mode>-<zoom>.png).
// Run under Xvfb (xvfb-run -a) or with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSettings>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QProcess>
#include <QWebFrame>
#include <QWebSettings>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchloop.h"
#include "cachedatabase.h"
#include "demoserver.h"
#include "devicehandlers.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "deviceslist/objectrow.h"
#include "general/commondata.h"
#include "general/sqlfunctions.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodel.h"
#include "scriptrunnerstub.h"
#include "webmap/mywebview.h"
#include "webmap/webmap.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/webkitscriptsmanager.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

// A page that runs every statement at once and answers it.
class CountingRunner : public ScriptRunnerStub
{
public:
    using ScriptRunnerStub::runScript;
    void runScript(const QString &script) override
    {
        ++scripts;
        bytes += script.toUtf8().size();
        last = script;
    }
    void runScript(const QString &script, bool, bool, const ResultCallback &callback) override
    {
        runScript(script);
        if (callback)
            callback(QVariant());
    }
    int scripts = 0;
    qint64 bytes = 0;
    QString last;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A tree as the object list builds it: the root, 20 groups, the objects
// spread over them, every state field the markers read.
void fillTree(QmlTreeModel &model, int objects)
{
    const int groups = 20;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    model.beginPrepare();
    auto *root = new QmlTreeModelItem(ObjectRow::RootTag, QStringLiteral("Все объекты"));
    model.addPreparedItems({root});
    QList<QmlTreeModelItem *> groupRows;
    for (int g = 1; g <= groups; ++g)
        groupRows.append(new QmlTreeModelItem(-g, QStringLiteral("Группа %1").arg(g)));
    model.addPreparedItems(groupRows, root);
    for (int g = 0; g < groups; ++g) {
        QList<QmlTreeModelItem *> rows;
        for (int id = g + 1; id <= objects; id += groups) {
            auto *item = new QmlTreeModelItem(id, QStringLiteral("Объект %1 \"ТС\"").arg(id));
            QJsonObject row{{"tag", QString::number(id)},
                            {"name", item->name()},
                            {"id_icon", id % 7},
                            {"f_favorite", id % 500 == 0 ? 1 : 0},
                            {"perms", 0},
                            {"tm_event", now - id % 3000},
                            {"lon", QString::number(49.0 + (id % 200) * 0.002, 'f', 6)},
                            {"lat", QString::number(55.7 + (id / 200) * 0.001, 'f', 6)},
                            {"speed", QString::number(id % 4 == 0 ? 0 : id % 90)},
                            {"curs", QString::number(id % 360)},
                            {"f_alarm", "0"},
                            {"f_offline", id % 13 == 0 ? 1 : 0}};
            if (id % 3 == 0)
                row.insert("tagsList", QJsonArray{QJsonObject{{"id", 1}, {"color", 0x3366CC}}});
            item->setJsonObject(row, true);
            rows.append(item);
        }
        model.addPreparedItems(rows, groupRows.at(g));
    }
    model.endPrepare();
}

// Runs the event loop until done() holds; the longest single pass of the
// loop in ms, which is how long the window would have stood still.
double longestTurn(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer total;
    total.start();
    double longest = 0;
    while (!done() && total.elapsed() < timeoutMs) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return longest;
}

void benchLabels(const std::vector<int> &sizes)
{
    std::printf("label reload (root row chosen), median of 5:\n");
    for (int objects : sizes) {
        CountingRunner runner;
        CommonData common;
        WebMap map(&runner, &common);
        auto list = QSharedPointer<DevicesList>::create();
        fillTree(*list->model(), objects);
        map.setDevicesList(list);
        list->model()->setCurrentItemByTag(ObjectRow::RootTag);
        std::vector<double> times;
        std::vector<double> firstTurns;
        std::vector<double> laterTurns;
        for (int round = 0; round < 5; ++round) {
            runner.scripts = 0;
            runner.bytes = 0;
            QElapsedTimer clock;
            clock.start();
            map.reloadDeviceLabelsEx();
            // The redraw's first turn of the event loop; the other pieces follow one per turn.
            firstTurns.push_back(double(clock.nsecsElapsed()) / 1e6);
            laterTurns.push_back(longestTurn([&map] { return !map.isReloadPending(); }, 10000));
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("  %6d objects: %8.1f ms in all, %.1f ms in its first turn, %.1f ms the longest later turn, %d "
                    "scripts (1 clearDevMarkers + %d addDeviceLabels), %.1f MB of script text, %d markers\n",
                    objects, median(times), median(firstTurns), median(laterTurns), runner.scripts,
                    runner.scripts - 1, double(runner.bytes) / 1e6, int(map.labelIds().size()));

        // Row changes: each change builds its marker; one flush sends them.
        for (int changed : {2000, 10000, objects}) {
            if (changed > objects)
                continue;
            map.setMarkersInterval(0);
            runner.scripts = 0;
            QmlTreeModel *model = list->model();
            QElapsedTimer clock;
            clock.start();
            int done = 0;
            for (int row = 0; row < model->rowCount() && done < changed; ++row) {
                QmlTreeModelItem *item = model->item(row);
                if (item->tag().toInt() <= 0)
                    continue;
                item->setData(QStringLiteral("lon"), QString::number(49.5 + done * 1e-5, 'f', 6));
                item->update();
                ++done;
            }
            const double perChangeUs = double(clock.nsecsElapsed()) / 1e3 / done;
            clock.restart();
            const double longest =
                longestTurn([&] { return runner.scripts > 0 && !map.isMarkersFlushPending(); }, 10000);
            const double flushMs = double(clock.nsecsElapsed()) / 1e6;
            std::printf("  %6d objects, %5d changed: %.1f us per change, %d updateMarkers (the last %.2f MB) "
                        "built in %.1f ms, the longest turn %.1f ms\n",
                        objects, changed, perChangeUs, runner.scripts, double(runner.last.toUtf8().size()) / 1e6,
                        flushMs, longest);
        }
    }
}

// The pushes of the server thread: state changes of every object in turn.
struct Pusher
{
    DemoServer *server = nullptr;
    QTimer *timer = nullptr;
    int next = 0;
};

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long residentMb()
{
    const long kb = residentKb();
    return kb < 0 ? -1 : kb / 1024;
}

// Loads the map page into the view; false when it did not attach in 30 s.
bool attachPage(MyWebView &view, const QString &url)
{
    bool ready = false;
    const QMetaObject::Connection done = QObject::connect(
        view.scriptsManager(), &AbstractWebScriptsManager::ready, &view, [&ready] { ready = true; });
    view.start(url);
    const bool attached = waitUntil([&] { return ready; }, 30000);
    QObject::disconnect(done);
    if (!attached)
        std::fprintf(stderr, "the map page did not attach\n");
    return attached;
}

void pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    waitUntil([&clock, ms] { return clock.elapsed() >= ms; }, ms + 1000);
}

// Resident memory once WebKit's caches and garbage are gone and malloc gave
// back what it could.
long settledKb()
{
    for (int i = 0; i < 3; ++i) {
        QWebSettings::clearMemoryCaches();
        malloc_trim(0);
        pause(300);
    }
    return residentKb();
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

int benchShare(int objects, int rounds, bool clustered)
{
    const char *mode = clustered ? "clustered" : "plain";
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // Only the page and its tiles are served, between the measurements.
    DemoServer server;
    if (!server.startHttp(QStringLiteral(DEMOSERVER_WWW_DIR))) {
        std::fprintf(stderr, "the demo server's pages did not start\n");
        return 1;
    }
    {
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(dataFolder);
        QSettings options(dataFolder + QStringLiteral("/options.ini"), QSettings::IniFormat);
        CommonData common;
        auto list = QSharedPointer<DevicesList>::create();
        fillTree(*list->model(), objects);
        QmlTreeModel *model = list->model();
        std::vector<QmlTreeModelItem *> items;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->item(row)->tag().toInt() > 0)
                items.push_back(model->item(row));
        }
        MyWebView view(&options);
        WebKitScriptsManager *runner = view.scriptsManager();
        runner->setReadyDelay(0);
        view.resize(1280, 800);
        view.show();
        WebMap map(runner, &common);
        map.enableGroupsCluster(clustered);
        map.setMarkersInterval(0);
        map.setDevicesList(list);
        if (!attachPage(view, server.urls().value(QStringLiteral("maps"))))
            return 1;
        const auto settled = [&] {
            return !map.isReloadPending() && !map.isMarkersFlushPending() && runner->queueLength() == 0
                && runner->inFlightCount() == 0;
        };
        QWebFrame *frame = runner->page()->mainFrame();
        // One view for both readings, so that the same map tiles are loaded;
        // the objects lie 0.4 degrees wide around it.
        const auto goTo = [frame](int zoom) {
            frame->evaluateJavaScript(
                QStringLiteral("setHomeView('{\"lat\":55.75,\"lon\":49.2,\"zoom\":%1}', 1);").arg(zoom));
        };
        const QString shots = QString::fromLocal8Bit(qgetenv("QUILLMAR_BENCH_SHOT"));
        const auto shoot = [&view, &shots, mode](const QString &what) {
            if (!shots.isEmpty())
                view.grab().save(QStringLiteral("%1/share-%2-%3.png").arg(shots, QLatin1String(mode), what));
        };
        goTo(11);
        pause(2000);
        const long emptyKb = settledKb();
        model->setCurrentItemByTag(ObjectRow::RootTag);
        map.reloadDeviceLabelsEx();
        waitUntil(settled, 120000);
        pause(1000);
        const int shown = frame->evaluateJavaScript(QStringLiteral("JSON.parse(dump()).markers.length")).toInt();
        const long rawKb = residentKb();
        const long fullKb = settledKb();
        std::printf("share %s: the page's share %.1f MB with %d objects (RSS %.1f MB, %.1f MB empty; %.1f MB "
                    "before the collection)\n",
                    mode, double(fullKb - emptyKb) / 1024, shown, double(fullKb) / 1024, double(emptyKb) / 1024,
                    double(rawKb) / 1024);
        std::fflush(stdout);
        if (!shots.isEmpty()) {
            shoot(QStringLiteral("zoom11"));
            goTo(7);
            pause(1500);
            shoot(QStringLiteral("zoom7"));
        }

        // The call's own time, and that of the frame callbacks it left.
        frame->evaluateJavaScript(QStringLiteral(
            "(function () { var f = window.updateMarkers; var raf = window.requestAnimationFrame;"
            " var now = function () { return window.performance && performance.now ? performance.now() : Date.now(); };"
            " window.__calls = []; window.__frames = [];"
            " window.requestAnimationFrame = function (cb) { return raf.call(window, function (t) {"
            "   var t0 = now(); cb(t); window.__frames[window.__calls.length - 1] ="
            "   (window.__frames[window.__calls.length - 1] || 0) + now() - t0; }); };"
            " window.updateMarkers = function (text) { var t0 = now(); f.apply(this, arguments);"
            " window.__calls.push(now() - t0); }; })();"));
        const int changed = 2000;
        int round = 0;
        const auto measure = [&](int zoom, const char *what) {
            goTo(zoom);
            pause(1500);
            frame->evaluateJavaScript(QStringLiteral("window.__calls = []; window.__frames = [];"));
            std::vector<double> calls;
            std::vector<double> frames;
            shoot(QStringLiteral("zoom%1-before").arg(zoom));
            for (int r = 0; r < rounds + 2; ++r, ++round) {
                for (int k = 0; k < changed; ++k) {
                    QmlTreeModelItem *item = items[size_t(k * int(items.size()) / changed + round) % items.size()];
                    const double lon = item->jsonObject().value(QLatin1String("lon")).toString().toDouble();
                    item->setData(QStringLiteral("lon"), QString::number(lon + 0.0002, 'f', 6));
                    item->setData(QStringLiteral("speed"), QString::number((k + round) % 90));
                    item->update();
                }
                waitUntil(settled, 30000);
                pause(100);
            }
            shoot(QStringLiteral("zoom%1-after").arg(zoom));
            const QJsonArray callTimes =
                QJsonDocument::fromJson(
                    frame->evaluateJavaScript(QStringLiteral("JSON.stringify(window.__calls)")).toString().toUtf8())
                    .array();
            const QJsonArray frameTimes =
                QJsonDocument::fromJson(
                    frame->evaluateJavaScript(QStringLiteral("JSON.stringify(window.__frames)")).toString().toUtf8())
                    .array();
            for (int i = 2; i < callTimes.size(); ++i) {
                calls.push_back(callTimes.at(i).toDouble());
                frames.push_back(frameTimes.at(i).toDouble());
            }
            std::printf("update %s zoom %d (%s): %d changed, page time median %.1f ms, p95 %.1f ms; the frame it "
                        "asked for median %.1f ms, p95 %.1f ms (%d rounds)\n",
                        mode, zoom, what, changed, median(calls), percentile(calls, 0.95), median(frames),
                        percentile(frames, 0.95), int(calls.size()));
            if (qEnvironmentVariableIsSet("QUILLMAR_BENCH_ROUNDS")) {
                for (size_t i = 0; i < calls.size(); ++i)
                    std::printf("  round %zu: %.0f ms + %.0f ms\n", i + 1, calls[i], frames[i]);
            }
            std::fflush(stdout);
        };
        measure(11, "all");
        measure(16, "street");
    }
    return 0;
}

int benchPage(int objects, int changesPerSecond, int seconds, int builderBatchMs, bool clustered)
{
    const int tickMs = 50;
    const int perTick = qMax(1, changesPerSecond * tickMs / 1000);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());

    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    Pusher pusher;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            auto *server = new DemoServer;
            QString error;
            if (!server->account().loadJson(DemoAccount::generate(objects, 1), &error) || !server->listen()
                || !server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR))) {
                std::fprintf(stderr, "demo server: %s\n", qPrintable(error));
                delete server;
                return;
            }
            pusher.server = server;
            pusher.timer = new QTimer;
            pusher.timer->setInterval(tickMs);
            QObject::connect(pusher.timer, &QTimer::timeout, pusher.timer, [&pusher, perTick] {
                DemoAccount &account = pusher.server->account();
                const QList<int> ids = account.objects.keys();
                QVector<int> pushed;
                const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
                for (int i = 0; i < perTick; ++i) {
                    DemoObject &object = account.objects[ids.at(pusher.next)];
                    pusher.next = (pusher.next + 1) % ids.size();
                    object.state.gpsTime = now;
                    object.state.lon += 0.0002;
                    object.state.gpsUpdate = account.nextUpdate();
                    pushed.append(object.idDev);
                }
                DeviceHandlers::pushStates(*pusher.server, pushed);
            });
        },
        Qt::BlockingQueuedConnection);
    if (!pusher.server)
        return 1;
    DemoServer *server = pusher.server;

    // The account cache, and the map page address for the view and the
    // sensor icons the object list fetches.
    if (!CacheDatabase::open(home.path()) || !SqlFunctions::install(QSqlDatabase::database(QStringLiteral("MAINDB")))) {
        std::fprintf(stderr, "cannot open the account cache\n");
        return 1;
    }
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataFolder);
    QSettings options(dataFolder + QStringLiteral("/options.ini"), QSettings::IniFormat);
    options.setValue(QStringLiteral("Map/Url"), server->urls().value(QStringLiteral("maps")));
    options.sync();

    int result = 0;
    {
        MyWebSocketClient client(server->url().toString(), QStringLiteral("tovik"), QStringLiteral("tovik"),
                                 QStringLiteral("s0"));
        UserAccount account;
        CommonData common;
        auto list = QSharedPointer<DevicesList>::create(&client, &account);
        list->init();
        list->worker()->setBatchInterval(builderBatchMs);
        MyWebView view(&options);
        WebKitScriptsManager *runner = view.scriptsManager();
        const QString shots = QString::fromLocal8Bit(qgetenv("QUILLMAR_BENCH_SHOT"));
        const auto shoot = [&view, &shots, clustered](const char *when) {
            if (!shots.isEmpty())
                view.grab().save(QStringLiteral("%1/bench-map-%2-%3.png")
                                     .arg(shots, clustered ? QStringLiteral("cluster") : QStringLiteral("plain"),
                                          QLatin1String(when)));
        };
        runner->setReadyDelay(0);
        view.resize(1280, 800);
        view.show();
        WebMap map(runner, &common);
        map.enableGroupsCluster(clustered);
        map.setDevicesList(list);
        QmlTreeModel *model = list->model();

        QObject::connect(&client, &WebSocketClient::authChanged, list.data(), [&] {
            if (!client.isAuth())
                return;
            account.login = client.login();
            account.idUser = client.lastAuth().iduser();
            list->start();
        });
        client.setIsActive(true);
        auto withState = [model] {
            int count = 0;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QmlTreeModelItem *item = model->item(row);
                count += item->tag().toInt() > 0 && item->jsonObject().contains(QStringLiteral("lat")) ? 1 : 0;
            }
            return count;
        };
        if (!waitUntil([&] { return withState() == objects; }, 180000)) {
            std::fprintf(stderr, "the object list did not fill within 180 s\n");
            return 1;
        }

        // The map page's share: resident memory before it loads and once every
        // object is on it.
        const long beforePageMb = residentMb();
        QElapsedTimer clock;
        clock.start();
        if (!attachPage(view, server->urls().value(QStringLiteral("maps"))))
            return 1;
        const auto settled = [&] {
            return !map.isReloadPending() && runner->queueLength() == 0 && runner->inFlightCount() == 0;
        };
        waitUntil(settled, 120000);
        const qint64 shownMs = clock.elapsed();
        // Read before the page's dump, which builds texts for every marker.
        const long shownMb = residentMb();
        QWebFrame *frame = runner->page()->mainFrame();
        const int shown = frame->evaluateJavaScript(QStringLiteral("JSON.parse(dump()).markers.length")).toInt();
        std::printf("objects %d (%s): every object on the page %lld ms after the attach (%d markers), RSS %ld MB "
                    "(%ld MB before the page: the page's share %ld MB)\n",
                    objects, clustered ? "clustered" : "plain", shownMs, shown, shownMb, beforePageMb,
                    shownMb - beforePageMb);
        shoot("shown");

        // The page's own time in each updateMarkers, measured in the page.
        frame->evaluateJavaScript(QStringLiteral(
            "(function () { var f = window.updateMarkers; window.__times = [];"
            " var now = function () { return window.performance && performance.now ? performance.now() : Date.now(); };"
            " window.updateMarkers = function (text) { var t0 = now(); f.apply(this, arguments);"
            " var t1 = now(); window.__times.push([t1 - t0, JSON.parse(text).length]); }; })();"));

        int peakQueue = 0;
        QElapsedTimer window;
        window.start();
        QMetaObject::invokeMethod(pusher.timer, [&pusher] { pusher.timer->start(); }, Qt::BlockingQueuedConnection);
        waitUntil(
            [&] {
                peakQueue = std::max(peakQueue, runner->queueLength());
                return window.elapsed() >= seconds * 1000;
            },
            seconds * 1000 + 5000);
        QMetaObject::invokeMethod(pusher.timer, [&pusher] { pusher.timer->stop(); }, Qt::BlockingQueuedConnection);
        const qint64 windowMs = window.elapsed();
        waitUntil([&] { return window.elapsed() > windowMs + builderBatchMs + 2000 && settled(); }, 60000);

        const QJsonArray times = QJsonDocument::fromJson(
                                     frame->evaluateJavaScript(QStringLiteral("JSON.stringify(window.__times)"))
                                         .toString()
                                         .toUtf8())
                                     .array();
        std::vector<double> pageMs;
        std::vector<double> markers;
        double totalMs = 0;
        for (const QJsonValue &value : times) {
            pageMs.push_back(value.toArray().at(0).toDouble());
            markers.push_back(value.toArray().at(1).toDouble());
            totalMs += pageMs.back();
        }
        std::printf("pushing %d state changes/s for %.1f s (builder batch %d ms):\n", perTick * 1000 / tickMs,
                    double(windowMs) / 1000, builderBatchMs);
        std::printf("  %d updateMarkers calls, markers per call median %.0f, max %.0f\n", int(times.size()),
                    median(markers), markers.empty() ? 0.0 : *std::max_element(markers.begin(), markers.end()));
        std::printf("  page time per call median %.1f ms, max %.1f ms; page busy %.1f %% of the time; peak runner "
                    "queue %d\n",
                    median(pageMs), pageMs.empty() ? 0.0 : *std::max_element(pageMs.begin(), pageMs.end()),
                    totalMs / double(windowMs) * 100, peakQueue);
        const long afterMb = residentMb();
        std::printf("  RSS after the pushes %ld MB (the page's share %ld MB)\n", afterMb, afterMb - beforePageMb);
        shoot("after");
        list->reset();
    }
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            delete pusher.timer;
            delete pusher.server;
        },
        Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    CacheDatabase::close();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const QStringList args = app.arguments();
    const QString mode = args.size() > 1 ? args.at(1) : QStringLiteral("all");
    const int objects = args.size() > 2 ? args.at(2).toInt() : 20000;
    const int changesPerSecond = args.size() > 3 ? args.at(3).toInt() : 2000;
    const int seconds = args.size() > 4 ? args.at(4).toInt() : 20;
    const int builderBatchMs = args.size() > 5 ? args.at(5).toInt() : 5000;
    const bool clustered = args.size() <= 6 || args.at(6) != QLatin1String("plain");
    if (mode == QLatin1String("share")) {
        const int rounds = args.size() > 3 ? args.at(3).toInt() : 20;
        const QString which = args.size() > 4 ? args.at(4) : QStringLiteral("both");
        if (which != QLatin1String("both"))
            return benchShare(objects, rounds, which != QLatin1String("plain"));
        // Each mode in a fresh process: a page loaded before leaves its heap.
        for (const QString &each : {QStringLiteral("cluster"), QStringLiteral("plain")}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(), {mode, QString::number(objects), QString::number(rounds), each});
            child.waitForFinished(-1);
            if (child.exitCode() != 0)
                return child.exitCode();
        }
        return 0;
    }
    if (mode == QLatin1String("labels") || mode == QLatin1String("all"))
        benchLabels(args.size() > 2 && mode == QLatin1String("labels") ? std::vector<int>{objects}
                                                                        : std::vector<int>{5000, 20000});
    if (mode == QLatin1String("page") || mode == QLatin1String("all"))
        return benchPage(objects, changesPerSecond, seconds, builderBatchMs, clustered);
    return 0;
}
