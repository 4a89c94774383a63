/*
 * Drives the map page in a QWebView through one WebKitScriptsManager and prints timings to stdout.
 * main() brings up the server, then the settings, the manager and the view, and sends nothing
 * until the ready signal has come. The measuring blocks share that manager and page, so their
 * order matters: the row changes address ids that the first block put on the page, and the last
 * block clears them before it times single statements. Statements are queued, and waitUntil()
 * turns the event loop until a callback or settled() reports the end.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "demoserver.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/scriptliteral.h"
#include "webscriptsmanager/webkitscriptsmanager.h"

// The script runner with its default limits against the map page served by
// the demo server: 20,000 markers in pieces of 501, 1,000 row changes a
// second (batched once a second as the marker layer sends them, and one
// statement each), and the page's time per statement.
namespace {

// Highest values seen at the sampling points; a peak that rises and falls within one event loop
// pass is not caught.
struct Probe
{
    int peakQueue = 0;
    int peakInFlight = 0;
};

// Returns once done() holds or timeoutMs has passed, without telling which. done() is tested
// before each pass, so a condition that already holds returns without handling events.
void waitUntil(const std::function<bool()> &done, int timeoutMs, Probe *probe, WebKitScriptsManager &m)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        // Null is for waits whose queue figures nobody prints.
        if (probe) {
            probe->peakQueue = std::max(probe->peakQueue, m.queueLength());
            probe->peakInFlight = std::max(probe->peakInFlight, m.inFlightCount());
        }
        // Returns at once when nothing is pending, so the loop polls. The 5 ms cap makes it come
        // back to done() and the probe even under a steady stream of events, unless a single
        // handler runs longer.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The same id and shift give the same marker, so runs are comparable. Ids fill rows of 200: id 401
// is column 1 of row 2, at lon 49.002, lat 55.704. The division for the row is an integer one, and
// shift moves the marker in longitude only.
QJsonObject marker(int id, double shift)
{
    return QJsonObject{{"id", id},
                       {"type", "device"},
                       {"f_favorite", id % 50 == 0},
                       {"tm_event", "2026-01-01T10:00:00Z"},
                       {"lon", 49.0 + (id % 200) * 0.002 + shift},
                       {"lat", 55.7 + (id / 200) * 0.002},
                       {"speed", id % 90},
                       {"curs", id % 360},
                       {"icon", id % 5},
                       {"f_alarm", 0},
                       {"f_offline", id % 17 == 0},
                       {"textA", QStringLiteral("Объект %1").arg(id)},
                       {"textB", QStringLiteral("%1км/ч").arg(id % 90)}};
}

// Both counts are needed: the queue can be empty while statements taken from it are still in
// flight.
bool settled(WebKitScriptsManager &m)
{
    return m.queueLength() == 0 && m.inFlightCount() == 0;
}

}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    DemoServer server;
    // The server's pages are started only after the fixture has loaded. Both directory macros must
    // be string literals, as they are joined or wrapped at compile time.
    if (!server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"))
        || !server.startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)))
        return 1;
    const QUrl url(server.urls().value(QStringLiteral("maps")));

    // A new ini file in a temporary directory keeps stored user options out of the figures. The
    // directory is declared before the settings and the manager, so it is destroyed after them.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    WebKitScriptsManager manager(&settings);
    manager.setReadyDelay(0);
    manager.setPageOrigin(url);
    QWebView view;
    view.setPage(manager.page());
    view.resize(1280, 800);
    view.show();
    // The spy has to exist before load(), or an early ready signal would go unrecorded.
    QSignalSpy ready(&manager, &AbstractWebScriptsManager::ready);
    view.load(url);
    if (!ready.wait(20000)) {
        std::printf("page did not attach\n");
        return 1;
    }

    // 1. 20,000 markers as addDeviceLabels pieces of 501.
    {
        constexpr int total = 20000;
        constexpr int piece = 501;
        QStringList scripts;
        QJsonArray part;
        for (int id = 1; id <= total; ++id) {
            part.append(marker(id, 0));
            // The second condition sends the remainder: 39 full pieces hold 19,539 markers and the
            // 40th takes the last 461.
            if (part.size() == piece || id == total) {
                // The array goes over as one quoted string of JSON text, not as a script array.
                scripts.append(QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(part))));
                part = QJsonArray();
            }
        }
        Probe probe;
        // Started after all texts are built, so only queueing and running them is timed.
        QElapsedTimer clock;
        clock.start();
        for (const QString &script : scripts) {
            manager.runScript(script);
            // Sampled here as well, since waitUntil() starts sampling only after the last script
            // has been queued.
            probe.peakQueue = std::max(probe.peakQueue, manager.queueLength());
        }
        waitUntil([&] { return settled(manager); }, 120000, &probe, manager);
        const qint64 queued = clock.elapsed();
        // Asks the frame directly, past the runner, and after the clock was read, so the dump does
        // not count in the time.
        const int shown = manager.page()->mainFrame()
                              ->evaluateJavaScript(QStringLiteral("JSON.parse(dump()).markers.length"))
                              .toInt();
        std::printf("markers: %d in %d scripts of up to %d: %lld ms until the queue was empty, peak queue %d, "
                    "peak in flight %d, markers on the page %d\n",
                    total, int(scripts.size()), piece, (long long)queued, probe.peakQueue, probe.peakInFlight, shown);
    }

    // 2a. 1,000 row changes a second, batched once a second (10 seconds).
    {
        Probe probe;
        QList<qint64> times;
        for (int second = 0; second < 10; ++second) {
            QJsonArray changed;
            // Steps of 13 stay below 20,000 within a batch, so its 1,000 ids are distinct. Second
            // 0 takes 1, 14, 27 up to 12,988; second 9 starts at 9,001 and wraps round to 12 after
            // 19,999. The shift is counted from the grid position, so it does not add up over
            // batches.
            for (int i = 0; i < 1000; ++i)
                changed.append(marker(1 + (second * 1000 + i * 13) % 20000, 0.0005 * (second + 1)));
            const QString script = QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(changed)));
            // Building the JSON is left out; the time runs from runScript() to its callback.
            QElapsedTimer clock;
            clock.start();
            bool done = false;
            manager.runScript(script, false, false, [&](const QVariant &) { done = true; });
            waitUntil([&] { return done; }, 10000, &probe, manager);
            times.append(clock.elapsed());
            // A condition that never holds makes this a pause that still handles events and
            // samples the queue. A call of 180 ms leaves 820 ms to wait, one of over a second
            // leaves none.
            waitUntil([] { return false; }, int(std::max<qint64>(0, 1000 - clock.elapsed())), &probe, manager);
        }
        // Sorting serves both figures: of ten times, index 5 is the upper of the two middle ones
        // and the last is the maximum.
        std::sort(times.begin(), times.end());
        std::printf("row changes batched: 1000 markers per updateMarkers once a second, 10 s: median %lld ms, "
                    "max %lld ms per call, peak queue %d\n",
                    (long long)times.at(times.size() / 2), (long long)times.last(), probe.peakQueue);
    }

    // 2b. 1,000 row changes a second, one statement each (5 seconds).
    {
        Probe probe;
        int sent = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Keep to 1,000 a second whatever the timer manages.
            const qint64 due = std::min<qint64>(5000, clock.elapsed());
            // One statement is due per elapsed millisecond, so a late tick catches up: with 40
            // sent at 47 ms, it sends 7. The cap on due ends the run at exactly 5,000.
            while (sent < due) {
                // Steps of 7 do not repeat an id within 5,000 statements, even after wrapping past
                // 20,000.
                const QJsonArray one{marker(1 + (sent * 7) % 20000, 0.001)};
                manager.runScript(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(one))));
                ++sent;
            }
            if (sent >= 5000)
                timer.stop();
        });
        timer.start();
        // settled() alone could hold between two ticks, before everything is sent. The printed
        // time includes the sending, so it cannot be below 5,000 ms.
        waitUntil([&] { return sent >= 5000 && settled(manager); }, 120000, &probe, manager);
        std::printf("row changes one statement each: 5000 statements at 1000/s: all done after %lld ms, peak queue %d, "
                    "peak in flight %d\n",
                    (long long)clock.elapsed(), probe.peakQueue, probe.peakInFlight);
    }

    // 3. The page's time per statement (mean of 50 evaluations).
    {
        manager.runScript(QStringLiteral("clearDevMarkers();"));
        waitUntil([&] { return settled(manager); }, 10000, nullptr, manager);
        QJsonArray fifty;
        for (int id = 1; id <= 50; ++id)
            fifty.append(marker(id, 0));
        const QString markers = ScriptLiteral::string(ScriptLiteral::json(fifty));
        // Already JSON text, so it only needs quoting. Its id 7 is the one the zone statements
        // below refer to.
        const QString zone = ScriptLiteral::string(QStringLiteral(
            R"({"id":7,"name":"Склад","type":1,"radius":0,"isBorder":false,"idGroup":0,"geozone":{"type":"Polygon","coordinates":[[[49.10,55.79],[49.12,55.79],[49.12,55.80],[49.10,55.80]]]}})"));
        QJsonArray line;
        for (int i = 0; i < 500; ++i)
            line.append(QJsonArray{49.0 + i * 0.0002, 55.7 + i * 0.0001});
        const QString track = ScriptLiteral::string(ScriptLiteral::json(QJsonObject{
            {"track", QJsonObject{{"type", "Feature"},
                                  {"properties", QJsonObject{{"style", QJsonObject{{"color", "#0000FF"}, {"opacity", 0.8}, {"weight", 3}}}}},
                                  {"geometry", QJsonObject{{"type", "LineString"}, {"coordinates", line}}}}},
            {"size", 500},
            {"events", QJsonArray{QJsonObject{{"type", "event"}, {"lon", 49.0}, {"lat", 55.7}, {"icon", "start_flag.png"},
                                              {"textA", "Начало маршрута"}, {"textB", "10:00"}}}}}));
        // setup gives the timed script something to work on, such as a zone to remove. When it is
        // empty, the script meets whatever the previous round or entry left on the page.
        struct Statement
        {
            const char *name;
            QString setup; // run before each timed round, not timed
            QString script;
        };
        const QString drawZone = QStringLiteral("drawGeoZone(%1);").arg(zone);
        // Passed as an object literal, unlike the quoted texts above; senderData inside it is
        // itself a string of JSON, hence the double escaping.
        const QString openNotice = QStringLiteral(
            "openNoticePopup({\"title\":\"Тревога\",\"message\":\"Текст\",\"senderData\":\"{\\\"lon\\\":\\\"49.1\\\",\\\"lat\\\":\\\"55.79\\\"}\"});");
        // Order counts: updateMarkers has no setup and finds the 50 markers that the last round of
        // addDeviceLabels left.
        const QList<Statement> statements{
            {"addDeviceLabels (50)", QStringLiteral("clearDevMarkers();"), QStringLiteral("addDeviceLabels(%1,1);").arg(markers)},
            {"updateMarkers (50)", QString(), QStringLiteral("updateMarkers(%1);").arg(markers)},
            {"clearDevMarkers", QStringLiteral("addDeviceLabels(%1,1);").arg(markers), QStringLiteral("clearDevMarkers();")},
            {"centerMapView", QString(), QStringLiteral("centerMapView(\"{\\\"lat\\\":55.79,\\\"lon\\\":49.1}\",1);")},
            {"saveMapPosition", QString(), QStringLiteral("saveMapPosition();")},
            {"setAnimation", QString(), QStringLiteral("setAnimation(false, true)")},
            {"drawTrack (500 points)", QString(), QStringLiteral("drawTrack(%1);").arg(track)},
            {"clearTrack", QStringLiteral("drawTrack(%1);").arg(track), QStringLiteral("clearTrack();")},
            {"drawGeoZone", QStringLiteral("removeGeoZone(7);"), drawZone},
            {"setSelectedStyle", drawZone, QStringLiteral("setSelectedStyle(7)")},
            {"centerOnGeoZone", drawZone, QStringLiteral("centerOnGeoZone(7)")},
            {"beginEditGeoZone", drawZone, QStringLiteral("beginEditGeoZone(7);")},
            {"endEditGeoZone", drawZone + QStringLiteral("beginEditGeoZone(7);"), QStringLiteral("endEditGeoZone(true);")},
            {"removeGeoZone", drawZone, QStringLiteral("removeGeoZone(7);")},
            {"beginDrawGeoZone", QString(), QStringLiteral("beginDrawGeoZone(\"Polygon\");")},
            {"cancelDrawGeoZone", QStringLiteral("beginDrawGeoZone(\"Polygon\");"), QStringLiteral("cancelDrawGeoZone();")},
            {"clearGeoZonesLayer", drawZone, QStringLiteral("clearGeoZonesLayer();")},
            {"setGeocoderName", QString(), QStringLiteral("setGeocoderName(\"Геокодер\");")},
            {"openNoticePopup", QString(), openNotice},
            {"appendAddressToNoticePopup", openNotice, QStringLiteral("appendAddressToNoticePopup(\"ул. Баумана, 1\");")},
        };
        std::printf("page time per statement (mean of 50, through the runner):\n");
        for (const Statement &statement : statements) {
            constexpr int rounds = 50;
            qint64 total = 0;
            for (int i = 0; i < rounds; ++i) {
                if (!statement.setup.isEmpty())
                    manager.runScript(statement.setup);
                // Lets the setup finish before the clock starts, so its cost stays out of the
                // figure.
                waitUntil([&] { return settled(manager); }, 10000, nullptr, manager);
                bool done = false;
                QElapsedTimer clock;
                clock.start();
                manager.runScript(statement.script, false, false, [&](const QVariant &) { done = true; });
                waitUntil([&] { return done; }, 10000, nullptr, manager);
                // Covers the way through the queue and back to the callback, not just the script's
                // own run.
                total += clock.nsecsElapsed();
            }
            // Nanoseconds to a mean in milliseconds: a total of 25,000,000 over 50 rounds prints
            // as 0.500.
            std::printf("  %-28s %8.3f ms\n", statement.name, double(total) / rounds / 1e6);
        }
    }
    return 0;
}
