/*
 * Times how long the chart dock takes to rebuild, paint and follow the mouse when fed a large
 * synthetic events tree. main() hangs the tree's root on a single model row, wraps model and tree
 * in a charts source and gives that to the dock; emitting the source's updated() signal then
 * drives each full rebuild. The row and the source refer to the tree by raw pointer, so the tree
 * is declared before them and destroyed after them. Everything runs on the GUI thread, and the
 * exit code is 0 whatever the figures are.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "benchloop.h"
#include "charts/chartssource.h"
#include "charts/plotterdockwidget.h"
#include "charts/plotterwidget.h"
#include "general/commondata.h"
#include "myplot/myplot.h"
#include "qmltreemodel/qmltreemodel.h"

#include "configs.pb.h"
#include "events-tree.pb.h"
#include "geotypes.pb.h"

// The charts of a 31-day period: 250,000 track points in 2,015 trips and
// parkings, 20 sensors in 3 groups with a value every two minutes. Figures:
// the rebuild of the dock (three tabs) and of the main tab alone, and the
// latency of one mouse move over the main tab (fan-out to every chart, hit
// tests, tracer look-up).
namespace {

constexpr unsigned Start = 1704067200; // 2024-01-01 00:00 UTC
constexpr int Days = 31;
constexpr int TotalPoints = 250000;
constexpr int SegmentsPerDay = 65;

// Builds the tree as root, days, then segments that alternate between trip and parking. The points
// and sensor values hang on the segments, while the sensor descriptions sit on the tree itself and
// are tied to the values by ids 100 to 119.
std::unique_ptr<PBEventsTree> bigTree()
{
    auto tree = std::make_unique<PBEventsTree>();
    tree->set_iddev(7);
    tree->set_timestart(Start);
    // End times of the tree and of the days are inclusive, hence the last second of the period and
    // not the first of the next.
    tree->set_timeend(Start + Days * 86400 - 1);
    // The position in this table gives the sensor its id, and the type also decides below which
    // values it gets. Eight sensors have an empty group name and the two named groups have six
    // each.
    const struct
    {
        const char *group;
        int type;
    } sensors[20] = {{"", STIgnition}, {"", STPower}, {"", STFuel}, {"", STDiscrete}, {"", STState},
                     {"", STAnalog},   {"", STCounter}, {"", STMotion},
                     {"Топливо", STFuel}, {"Топливо", STFuel}, {"Топливо", STTemperature},
                     {"Топливо", STTemperature}, {"Топливо", STAnalog}, {"Топливо", STCounter},
                     {"Двигатель", STTemperature}, {"Двигатель", STAnalog}, {"Двигатель", STDiscrete},
                     {"Двигатель", STCounter}, {"Двигатель", STAnalog}, {"Двигатель", STState}};
    for (int i = 0; i < 20; ++i) {
        PBSensorConfig *config = tree->add_sensorsconfig();
        config->set_id(100 + i);
        config->set_name(QStringLiteral("Датчик %1").arg(i + 1).toStdString());
        config->set_type(sensors[i].type);
        // Adds 10 to each of the two upper bytes per sensor. At i = 19 the middle byte is 64 + 190
        // = 254, so it does not carry into the top one.
        config->set_color(0x204080 + i * 0x0A0A00);
        config->set_groupname(sensors[i].group);
    }
    PBEventsTreeNode *root = tree->mutable_root();
    root->set_timestart(tree->timestart());
    root->set_timeend(tree->timeend());
    // Integer division gives 250000 / 2015 = 124 points, which leaves 140 points over for the last
    // segment.
    const int pointsPerSegment = TotalPoints / (Days * SegmentsPerDay);
    int made = 0;
    for (int day = 0; day < Days; ++day) {
        PBEventsTreeNode *dayNode = root->add_children();
        const unsigned dayStart = Start + unsigned(day) * 86400;
        dayNode->set_timestart(dayStart);
        dayNode->set_timeend(dayStart + 86399);
        // 86400 / 65 is cut to 1329 seconds, so the segments cover 86385 seconds and the last 15
        // of each day belong to none.
        const unsigned length = 86400 / SegmentsPerDay;
        for (int s = 0; s < SegmentsPerDay; ++s) {
            PBEventsTreeNode *segment = dayNode->add_children();
            const unsigned from = dayStart + unsigned(s) * length;
            segment->set_timestart(from);
            segment->set_timeend(from + length);
            // Even segments move, and 65 is odd, so each day starts and ends with a trip: 33 trips
            // and 32 parkings.
            segment->set_ismoving(s % 2 == 0);
            int count = pointsPerSegment;
            // The last segment takes what is still missing, 250000 - 2014 * 124 = 264 points, so
            // the total is exact.
            if (day == Days - 1 && s == SegmentsPerDay - 1)
                count = TotalPoints - made;
            // 124 points give a step of 10 seconds and the last segment's 264 give 5, so the
            // points stay within their segment. The lower bound of 1 keeps times increasing if
            // there are more points than seconds.
            const unsigned step = std::max(1u, length / unsigned(count));
            for (int p = 0; p < count; ++p) {
                PBGPSPoint *point = segment->add_points();
                point->set_time(from + unsigned(p) * step);
                point->set_lon(49.0 + made * 1e-6);
                point->set_lat(55.7 + made * 5e-7);
                point->set_speed(segment->ismoving() ? float(30 + p % 50) : 0.f);
                point->set_sat(3 + p % 10);
                point->set_tripd(made * 10.0);
                // Only the first point of a segment carries the event that opens the trip or
                // parking.
                if (p == 0)
                    point->set_eventtype(segment->ismoving() ? ETMove : ETPark);
                ++made;
            }
            for (int i = 0; i < 20; ++i) {
                PBSensorData *data = segment->add_sensorsdata();
                data->set_id(100 + i);
                // 1329 seconds at 120-second steps make 12 values per sensor and segment, or
                // 483,600 values in all.
                for (unsigned t = from; t < from + length; t += 120) {
                    PBSensorValue *value = data->add_values();
                    value->set_time(t);
                    // Ignition and discrete sensors follow the movement as 0 or 1. The others run
                    // through 10 to 49 as a sawtooth, shifted by the sensor index so that their
                    // curves differ.
                    value->set_valued(sensors[i].type == STIgnition || sensors[i].type == STDiscrete
                                          ? double(segment->ismoving())
                                          : 10 + (t / 120 + i) % 40);
                }
            }
        }
    }
    return tree;
}

struct Rows
{
    QmlTreeModel model;
    QmlTreeModelItem *header = nullptr;
};

// Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values, an empty list 0.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks the platform plugin while QApplication is constructed, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    CommonData common;

    QElapsedTimer clock;
    clock.start();
    auto tree = bigTree();
    std::printf("tree: %d points, %d sensors, built in %lld ms\n", TotalPoints, tree->sensorsconfig_size(),
                clock.elapsed());

    Rows rows;
    rows.header = new QmlTreeModelItem(0, QStringLiteral("Все данные"));
    rows.header->setData(QStringLiteral("timeStart"), QString::number(tree->timestart()));
    rows.header->setData(QStringLiteral("timeEnd"), QString::number(tree->timeend()));
    // The row points into the tree and does not copy it.
    rows.header->setUserData(tree->mutable_root());
    rows.model.appendItem(rows.header);
    PBEventsTree *treePointer = tree.get();
    auto source = QSharedPointer<TreeModelChartsSource>::create(&rows.model, [treePointer] { return treePointer; });
    rows.model.setCurrentItem(rows.header);

    PlotterDockWidget dock(&common, &settings);
    dock.setSource(source);
    dock.resize(1400, 700);
    // Showing the dock and handling events here keeps the first layout and paint out of the timed
    // rounds.
    dock.show();
    app.processEvents();

    QVector<double> dockBuild;
    QVector<double> dockPaint;
    for (int run = 0; run < 3; ++run) {
        clock.restart();
        emit source->updated();
        dockBuild << clock.nsecsElapsed() / 1e6;
        app.processEvents();
        app.processEvents();
        // The clock is not restarted after the build, so this reading includes it as well as the
        // paint events.
        dockPaint << clock.nsecsElapsed() / 1e6;
    }
    std::printf("dock rebuild (3 tabs): %.0f ms, with the first paint %.0f ms (median of 3)\n", median(dockBuild),
                median(dockPaint));

    PlotterWidget *main = dock.chart(QStringLiteral("Основное"));
    QVector<double> mainBuild;
    for (int run = 0; run < 3; ++run) {
        clock.restart();
        // A rebuild of the main tab alone, as the union switch makes it.
        for (QAction *action : main->menu()->actions()) {
            // The action is found by its caption, so with another caption only the menu search
            // would be timed.
            if (action->text() == QStringLiteral("Совместить движение и скорость")) {
                action->trigger();
                break;
            }
        }
        mainBuild << clock.nsecsElapsed() / 1e6;
        app.processEvents();
    }
    std::printf("main tab rebuild (%d charts): %.0f ms (median of 3)\n", main->plotters().size(), median(mainBuild));

    MyPlot *target = main->plotter(QStringLiteral("Движение"));
    int emitted = 0;
    QObject::connect(main, &PlotterWidget::currentTracerPointChanged, [&emitted](float, float) { ++emitted; });
    QVector<double> moves;
    const int width = target->width();
    for (int i = 0; i < 400; ++i) {
        // Steps of 37 pixels, wrapped, make the pointer jump across the chart while staying at
        // least 5 pixels from both edges. With a width of 1000, i = 26 gives x = 967 and i = 27
        // wraps to 14.
        const int x = 5 + (i * 37) % (width - 10);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        clock.restart();
        // sendEvent() returns after the handlers have run, so their work is timed in full.
        // Repaints queued by update() are not, as no events are processed in this loop.
        QApplication::sendEvent(target, &move);
        moves << clock.nsecsElapsed() / 1e6;
    }
    // With 400 sorted samples the median is read at index 200 and the 95th percentile at index
    // 380.
    std::sort(moves.begin(), moves.end());
    std::printf("mouse move over %d charts: median %.2f ms, 95th percentile %.2f ms, max %.2f ms, %d tracer points\n",
                main->plotters().size(), moves.at(moves.size() / 2), moves.at(moves.size() * 95 / 100), moves.last(),
                emitted);
    return 0;
}
