/*
 * Makes up a tree of points in memory and times its way to the map in two loops. The first loop
 * needs no page: it repeats collect, build and the making of the script text. The second needs a
 * running server and a loaded page, so the view is started and waited for in between, outside
 * every timing. Both loops fill lists of milliseconds that are reduced to medians at the end; a
 * failed QVERIFY leaves the test before anything is printed.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWebFrame>
#include <QtTest>

#include <memory>

#include "demoserver.h"
#include "events-tree.pb.h"
#include "webmap/mywebview.h"
#include "webmap/trackbuilder.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/scriptliteral.h"
#include "webscriptsmanager/webbridge.h"
#include "webscriptsmanager/webkitscriptsmanager.h"

namespace {

constexpr int Days = 31;
constexpr int SegmentsPerDay = 64;   // 1,984 segments, trips and parkings in turn
constexpr int TripPoints = 200;
constexpr int ParkingPoints = 50;    // 248,000 points in all
constexpr quint32 Start = 1700000000;

// A month of points only: the track reads nothing else of the tree.
PBEventsTreeNode monthNode()
{
    // The same constants give the same tree on every run, so figures from different builds can be
    // compared.
    PBEventsTreeNode root;
    root.set_timestart(Start);
    root.set_timeend(Start + Days * 86400 - 1);
    for (int d = 0; d < Days; ++d) {
        PBEventsTreeNode *day = root.add_children();
        const quint32 dayStart = Start + quint32(d) * 86400;
        day->set_timestart(dayStart);
        day->set_timeend(dayStart + 86399);
        // 86400 / 64 = 1350 seconds, with no remainder. Points are one second apart, so even a
        // trip's 200 points end well before its segment does.
        const quint32 length = 86400 / SegmentsPerDay;
        for (int s = 0; s < SegmentsPerDay; ++s) {
            PBEventsTreeNode *segment = day->add_children();
            segment->set_ismoving(s % 2 == 0);
            segment->set_timestart(dayStart + quint32(s) * length);
            segment->set_timeend(segment->timestart() + length);
            const int points = segment->ismoving() ? TripPoints : ParkingPoints;
            for (int p = 0; p < points; ++p) {
                PBGPSPoint *point = segment->add_points();
                point->set_time(segment->timestart() + quint32(p));
                // 12800 is 64 segments of 200 points, so the bracket grows from day to day and
                // segment to segment and no two points share a longitude. Day 1, segment 2, point
                // 5 gives 12800 + 400 + 5 = 13205, which adds 0.02641 degrees.
                point->set_lon(49.0 + 0.00002 * (d * 12800 + s * 200 + p) / 10.0);
                point->set_lat(55.7 + 0.0001 * s + 0.00001 * p);
            }
        }
    }
    return root;
}

// Takes the list by value because it sorts it. Five values give the one at index 2; an even count
// gives the upper of the middle two, and an empty list gives 0.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

}

// The track of a 31-day period: the copy taken on the GUI thread, the job that
// builds the page's statement, and the map page's time to draw it (run under
// Xvfb: xvfb-run -a). Figures are medians of five runs, printed.
class BenchWebMapTrack : public QObject
{
    Q_OBJECT
private slots:
    void monthTrack();
};

void BenchWebMapTrack::monthTrack()
{
    const PBEventsTreeNode node = monthNode();
    QVector<double> collectMs, buildMs, pageMs;
    qsizetype scriptSize = 0;
    int size = 0;

    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const TrackBuilder::Input input = TrackBuilder::collect(node);
        collectMs << timer.nsecsElapsed() / 1e6;
        // Restarted after the copy is recorded, so the job's time leaves the copy out.
        timer.restart();
        const QJsonObject track = TrackBuilder::build(input, 0);
        const QString script =
            QStringLiteral("drawTrack(") + ScriptLiteral::string(ScriptLiteral::json(track)) + QStringLiteral(");");
        buildMs << timer.nsecsElapsed() / 1e6;
        scriptSize = script.size();
        size = track.value(QStringLiteral("size")).toInt();
    }

    DemoServer server;
    QVERIFY(server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(server.startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    MyWebView view;
    view.resize(1000, 800);
    view.show();
    // The spy has to exist before start(), or a signal sent early would be missed and the wait
    // below would run its full ten seconds and fail.
    QSignalSpy attached(view.scriptsManager()->webBridge(), &WebBridge::firedInitComplited);
    view.start(server.urls().value(QStringLiteral("maps")));
    QVERIFY(attached.wait(10000));
    const QJsonObject track = TrackBuilder::build(node, 0);
    const QString script =
        QStringLiteral("drawTrack(") + ScriptLiteral::string(ScriptLiteral::json(track)) + QStringLiteral(");");
    QWebFrame *frame = view.scriptsManager()->page()->mainFrame();
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        // evaluateJavaScript returns once the script has run, so the elapsed time covers the whole
        // call.
        frame->evaluateJavaScript(script);
        pageMs << timer.nsecsElapsed() / 1e6;
        // Runs after the time is taken: each drawing starts from a cleared track, and the clearing
        // is not counted.
        frame->evaluateJavaScript(QStringLiteral("clearTrack();"));
    }

    // A QString holds two bytes per UTF-16 unit, hence the size times 2.
    qInfo("points %d, statement %.1f MB", size, scriptSize * 2 / 1048576.0);
    qInfo("copy on the GUI thread: %.1f ms; job (track object and statement): %.1f ms; page drawTrack: %.1f ms",
          median(collectMs), median(buildMs), median(pageMs));
}

QTEST_MAIN(BenchWebMapTrack)
#include "bench_webmaptrack.moc"
