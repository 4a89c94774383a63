/*
 * Builds a plotter widget over a generated day tree, picks rows in the tree model as a user would,
 * and checks the charts, menu, markers and axis ranges that follow. A test calls build() once and
 * then choose(), because charts appear only after a row becomes current. Anything that must be in
 * the tree or settings beforehand goes in before build(), and group or visibility choices go in
 * before choose(). Mouse and wheel input is sent straight to a plot, and the results are read from
 * the other plots, the signals and the settings. The fixtures are renewed for every test, while
 * the common data with its time offset is shared.
 */
#include <QtTest>

#include <QMenu>
#include <QSplitter>
#include <QtTest/qtestspontaneevent.h>

#include "chartsfixture.h"
#include "charts/plotterwidget.h"
#include "general/commondata.h"
#include "general/displayformat.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"
#include "quiet.h"

using namespace ChartsFixture;

namespace {

// Keeps the order of the list, so a comparison checks the order of the charts as well as which
// ones exist.
QStringList names(const QList<MyPlot *> &plots)
{
    QStringList result;
    for (MyPlot *plot : plots)
        result << plot->name();
    return result;
}

// Separators become "|", so one list comparison also fixes where the separator stands.
QStringList menuTexts(const QMenu *menu)
{
    QStringList result;
    for (QAction *action : menu->actions())
        result << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return result;
}

// Looks only at the menu's own entries, not into submenus, and compares the full text. The result
// is null when nothing matches.
QAction *menuAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Delivery is synchronous, so the effect can be checked on the next line. As in real Qt events,
// button is the one that caused the event and buttons are those held down: a drag move passes
// NoButton with LeftButton held.
void send(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton,
          Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(type, pos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with init() before and cleanup()
// after each test, and again for each row of a _data table. No test may rely on charts or settings
// left by another.
class TestPlotterWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void plotOrderAndMenu();
    void otherGroupHasNoTrackCharts();
    void jointSwitchGivesSeparatePlots();
    void untickingGraphsOfTheJointChart();
    void hidingEveryChartHidesTimeScale();
    void mouseMoveMovesEveryMarker();
    void tracerPoints_data();
    void tracerPoints();
    void ignitionTracerAgreesWithEvents_data();
    void ignitionTracerAgreesWithEvents();
    void panAndZoomKeyAxisOnly();
    void doubleClickRestoresRangesAndSplitter();
    void sameRowAgainKeepsCharts();
    void noCurrentRowChangesNothing();
    void rowWithoutNodeClearsCharts();
    void sensorCharts();
    void hiddenSensorShownWhenRemembered();
    void renderDay();

private:
    void build(bool grouped = false);
    void choose(QmlTreeModelItem *item, bool fromQml = false);

    std::unique_ptr<PBEventsTree> m_tree;
    std::unique_ptr<Rows> m_rows;
    std::unique_ptr<Options> m_options;
    // Lives as long as the test object and is not renewed by init(). The widget keeps working with
    // its address, so it must outlive m_widget.
    CommonData m_common;
    std::unique_ptr<PlotterWidget> m_widget;
};

void TestPlotterWidget::initTestCase()
{
    useUtc();
    // Three hours ahead of UTC. An event at Day + 9 * Hour is therefore expected three hours later
    // in the tracer text, which shows whether the offset is applied.
    m_common.timeOffset = 3 * 3600;
}

void TestPlotterWidget::init()
{
    m_tree = dayTree();
    m_options = std::make_unique<Options>();
}

void TestPlotterWidget::cleanup()
{
    // The widget goes first because it was given the source of m_rows and the settings of
    // m_options by pointer. The rows go before the tree they were built from.
    m_widget.reset();
    m_rows.reset();
    m_tree.reset();
    m_options.reset();
}

// With grouped set, the sensors are spread over named groups, which otherGroupHasNoTrackCharts()
// needs. No row is chosen here, which leaves a test room to set a group or visibility first.
void TestPlotterWidget::build(bool grouped)
{
    // Sensors are part of the tree, so they are added before the rows are built from it.
    addSensors(m_tree.get(), grouped);
    m_rows = std::make_unique<Rows>(m_tree.get());
    m_widget = std::make_unique<PlotterWidget>(&m_common, &m_options->settings);
    m_widget->initLayout();
    m_widget->setSource(m_rows->source);
    // The size is fixed because tests address pixels: x = 450 is the middle of a 900 pixel wide
    // widget. With another width the marker and drag positions would fall on other times.
    m_widget->resize(900, 700);
    m_widget->show();
    // Pixel and time conversions need laid out plots, so the window has to be on screen before a
    // test sends mouse input.
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
}

// A null item stands for no current row. The fromQml flag is passed on to the model to tell a
// choice made in the list from one made by code.
void TestPlotterWidget::choose(QmlTreeModelItem *item, bool fromQml)
{
    m_rows->model.setCurrentItem(item, fromQml);
    // Lets work queued by the row change run, so callers can inspect the charts at once.
    QCoreApplication::processEvents();
}

void TestPlotterWidget::plotOrderAndMenu()
{
    build();
    choose(m_rows->header);
    // Registered bottom to top.
    const QStringList order{"Шкала времени", "Спутники", "Движение", "Топливо", "Напряжение", "Температура", "Моточасы"};
    QCOMPARE(names(m_widget->plotters()), order);
    // The splitter counts its widgets from the top while plotters() starts at the bottom, so one
    // must be the exact reverse of the other. The cast relies on the splitter holding nothing but
    // plots.
    QStringList topDown;
    for (int i = 0; i < m_widget->splitter()->count(); ++i)
        topDown << static_cast<MyPlot *>(m_widget->splitter()->widget(i))->name();
    std::reverse(topDown.begin(), topDown.end());
    QCOMPARE(topDown, order);
    // The menu lists graphs, not charts. The voltage chart is missing by name but its two graphs,
    // "Зажигание" and "Питание", are there, and speed has its own entry though it shares the
    // movement chart. The time scale has no entry.
    QCOMPARE(menuTexts(m_widget->menu()),
             (QStringList{"Спутники", "Движение", "Скорость", "Топливо", "Зажигание", "Питание", "Температура",
                          "Моточасы", "|", "Совместить движение и скорость"}));
    // Collects what starts switched off; the separator is not checkable and drops out. Temperature
    // must be the only one, with its plot existing but hidden.
    QStringList unchecked;
    for (QAction *action : m_widget->menu()->actions()) {
        if (action->isCheckable() && !action->isChecked())
            unchecked << action->text();
    }
    QCOMPARE(unchecked, QStringList{"Температура"});
    QCOMPARE(m_widget->plotter("Температура")->isHidden(), true);
    QCOMPARE(m_widget->timePlotter()->xAxis->range(), QCPRange(m_tree->timestart(), m_tree->timeend()));
    QCOMPARE(m_widget->plotter("Движение")->graphCount(), 2);
    QCOMPARE(m_widget->hasTrackData(), true);
    QCOMPARE(m_widget->hasSensorData(), true);
}

void TestPlotterWidget::otherGroupHasNoTrackCharts()
{
    build(true);
    // Set before the row is chosen, since the charts are built for the group in force at that
    // moment.
    m_widget->setGroupName(QStringLiteral("Двигатель"));
    choose(m_rows->header);
    QCOMPARE(names(m_widget->plotters()), (QStringList{"Шкала времени", "Температура", "Моточасы"}));
    // Without movement and speed charts there is nothing to join, so both the separator and the
    // switch are gone.
    QCOMPARE(menuTexts(m_widget->menu()), (QStringList{"Температура", "Моточасы"}));
}

void TestPlotterWidget::jointSwitchGivesSeparatePlots()
{
    build();
    choose(m_rows->header);
    QAction *joint = menuAction(m_widget->menu(), "Совместить движение и скорость");
    QVERIFY(joint && joint->isChecked());
    // Triggering the switch stores the setting and rebuilds the charts and menu. Plots and actions
    // fetched earlier must not be used afterwards, which is why everything below is looked up
    // again by name.
    joint->trigger();
    QCOMPARE(m_options->settings.value("Charts/MoveSpeedUnion").toBool(), false);
    // Only the four lowest charts matter here: speed now comes directly above movement, and the
    // sensor charts follow.
    QCOMPARE(names(m_widget->plotters()).mid(0, 4),
             (QStringList{"Шкала времени", "Спутники", "Движение", "Скорость"}));
    MyPlot *move = m_widget->plotter("Движение");
    QCOMPARE(move->graphCount(), 1);
    QCOMPARE(move->maximumHeight(), 24);
    QCOMPARE(m_widget->plotter("Скорость")->graph(0)->lineStyle(), QCPGraph::lsImpulse);
    QCOMPARE(move->yAxis->range(), QCPRange(0, 1.2));
    QAction *newJoint = menuAction(m_widget->menu(), "Совместить движение и скорость");
    QCOMPARE(newJoint->isChecked(), false);
    QCOMPARE(menuAction(m_widget->menu(), "Скорость")->data().isNull(), true);

    newJoint->trigger(); // and back
    QCOMPARE(m_options->settings.value("Charts/MoveSpeedUnion").toBool(), true);
    // In joint mode speed is a graph inside the movement chart, so no plot bears its name.
    QCOMPARE(m_widget->plotter("Скорость"), nullptr);
    QCOMPARE(m_widget->plotter("Движение")->graphCount(), 2);
}

void TestPlotterWidget::untickingGraphsOfTheJointChart()
{
    build();
    choose(m_rows->header);
    MyPlot *joint = m_widget->plotter("Движение");
    // The spy is attached after the charts are built, so only the toggles made below are counted.
    QSignalSpy toggled(m_widget.get(), &PlotterWidget::graphVisibleToggled);
    menuAction(m_widget->menu(), "Скорость")->trigger();
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.first(), (QVariantList{"Скорость", false}));
    // In the joint chart graph 0 is movement and graph 1 is speed. Unticking one hides just that
    // graph, and the plot stays while the other is visible.
    QCOMPARE(joint->graph(1)->visible(), false);
    QCOMPARE(joint->graph(0)->visible(), true);
    QCOMPARE(joint->isHidden(), false);
    // This was the last visible graph, so the whole plot must go, and the menu entry has to
    // follow.
    menuAction(m_widget->menu(), "Движение")->trigger();
    QCOMPARE(joint->isHidden(), true);
    QCOMPARE(menuAction(m_widget->menu(), "Движение")->isChecked(), false);
}

void TestPlotterWidget::hidingEveryChartHidesTimeScale()
{
    build();
    choose(m_rows->header);
    // The second layout item is a spacer. It stays vertically rigid while charts are shown and
    // expands only when none is left, taking up the room the splitter gives back.
    QLayoutItem *spacer = m_widget->layout()->itemAt(1);
    QVERIFY(spacer && spacer->spacerItem());
    QCOMPARE(bool(spacer->expandingDirections() & Qt::Vertical), false);
    for (QAction *action : m_widget->menu()->actions()) {
        // The joint switch is checkable and checked too, but it is skipped: it rebuilds the charts
        // instead of hiding one, which would replace the menu actions being walked through.
        if (action->isCheckable() && action->isChecked() && action->text() != "Совместить движение и скорость")
            action->trigger();
    }
    // The time scale is in this list as well. It has no menu entry and must hide by itself once no
    // other chart is visible.
    for (MyPlot *plot : m_widget->plotters())
        QCOMPARE(plot->isHidden(), true);
    QCOMPARE(bool(spacer->expandingDirections() & Qt::Vertical), true);
    // Bringing back a single chart is enough for the time scale to return.
    menuAction(m_widget->menu(), "Спутники")->trigger();
    QCOMPARE(m_widget->timePlotter()->isHidden(), false);
}

void TestPlotterWidget::mouseMoveMovesEveryMarker()
{
    build();
    choose(m_rows->segments.at(0)); // the first trip, 08:00 - 09:00
    QSignalSpy tracer(m_widget.get(), &PlotterWidget::currentTracerPointChanged);
    MyPlot *speed = m_widget->plotter("Движение");
    send(speed, QEvent::MouseMove, QPoint(450, 30));
    // The mouse moves over one plot only, yet the marker of each visible plot must stand at the
    // same pixel, 450. Hidden plots are left out.
    for (MyPlot *plot : m_widget->plotters()) {
        if (plot->isHidden())
            continue;
        QCOMPARE(plot->markerLine()->visible(), true);
        QCOMPARE(plot->markerLine()->point1->coords().x(), 450.0);
    }
    MyPlot *scale = m_widget->timePlotter();
    QCOMPARE(scale->markerLabel()->visible(), true);
    // The time under the marker is taken from the axis, not computed from the trip's hours, so
    // margins do not matter. The expected point is then found by the same lookup by time, in whole
    // seconds, in the node behind the chosen row.
    const double key = scale->xAxis->pixelToCoord(450);
    QVERIFY(!tracer.isEmpty());
    const PBGPSPoint *expected = PlotterWidget::pointAtTime(m_rows->segments.at(0)->userData() ?
        static_cast<PBEventsTreeNode *>(m_rows->segments.at(0)->userData()) : nullptr, unsigned(key));
    QVERIFY(expected);
    // The signal carries longitude first, then latitude, both as float. The casts are needed
    // because a comparison with the unrounded double could fail.
    QCOMPARE(tracer.first(), (QVariantList{float(expected->lon()), float(expected->lat())}));
    // The satellites chart reports the point under its marker as well.
    QVERIFY(m_widget->plotter("Спутники")->currentTracerIndex() >= 0);
    QCOMPARE(speed->graph(1)->tracerLabel()->visible(), true);
    QVERIFY(speed->graph(1)->tracerLabel()->text().endsWith(QStringLiteral(" км/ч")));
}

void TestPlotterWidget::tracerPoints_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<double>("at");
    QTest::addColumn<int>("expected"); // seconds after Day, -1 for nothing sent
    QTest::newRow("exact-time") << "time" << double(Day + 8 * Hour + 600) << int(8 * Hour + 600);
    // A time between two points gives the earlier one: second 601 still reports the point at 600.
    QTest::newRow("one-second-later") << "time" << double(Day + 8 * Hour + 601) << int(8 * Hour + 600);
    // The two ends differ: before the first point the first one is reported, while after the last
    // point nothing is sent.
    QTest::newRow("before-first-point") << "time" << double(Day + 7 * Hour) << int(8 * Hour);
    QTest::newRow("after-last-point") << "time" << double(Day + 20 * Hour) << -1;
    QTest::newRow("index-0") << "index" << 0.0 << int(8 * Hour);
    // Index 0 is at 08:00 and index 60 at 09:00, 3600 seconds later. Index counts points, so it
    // runs on through the day and not per trip.
    QTest::newRow("index-60") << "index" << 60.0 << int(9 * Hour);
    QTest::newRow("index-past-the-end") << "index" << 133.0 << -1;
    QTest::newRow("index-none") << "index" << -1.0 << -1;
}

void TestPlotterWidget::tracerPoints()
{
    QFETCH(QString, by);
    QFETCH(double, at);
    QFETCH(int, expected);
    build();
    choose(m_rows->days.at(0));
    // Created after the row is chosen, so signals sent while the charts are built do not disturb
    // the count.
    QSignalSpy tracer(m_widget.get(), &PlotterWidget::currentTracerPointChanged);
    if (by == QLatin1String("time"))
        m_widget->onTimePlotterKeyIndexChanged(at);
    else
        m_widget->onTrackTracerIndexChanged(int(at));
    if (expected < 0) {
        QCOMPARE(tracer.count(), 0);
        return;
    }
    QCOMPARE(tracer.count(), 1);
    const unsigned time = Day + unsigned(expected);
    // The expected position is worked out from the time. For 08:10 the offset is 29400 seconds,
    // giving longitude 49 + 0.294 = 49.294 and latitude 55.7 + 0.147 = 55.847. These factors have
    // to match those used for the day tree. Going through a PBGPSPoint gives the same rounding as
    // the stored points.
    PBGPSPoint reference;
    reference.set_lon(49.0 + (time - Day) / 100000.0);
    reference.set_lat(55.7 + (time - Day) / 200000.0);
    QCOMPARE(tracer.first(), (QVariantList{float(reference.lon()), float(reference.lat())}));
}

void TestPlotterWidget::ignitionTracerAgreesWithEvents_data()
{
    QTest::addColumn<int>("at"); // seconds after Day where the marker is put
    QTest::newRow("inside-first-trip") << int(8 * Hour + 41 * 60 + 10);
    // Thirty seconds before 09:00 the nearest event is the parking one, but the expected answer is
    // still the event that opened the trip at 08:00. This row and 09:59:10 catch a tracer that
    // picks the nearest point.
    QTest::newRow("just-before-parking") << int(9 * Hour - 30);
    QTest::newRow("parking-start") << int(9 * Hour);
    QTest::newRow("late-in-parking") << int(9 * Hour + 53 * 60 + 20);
    QTest::newRow("just-before-second-trip") << int(10 * Hour - 50);
    QTest::newRow("second-trip") << int(10 * Hour + 30 * 60);
}

// The ignition chart's tracer names what the events list says: on or off
// since the last ignition event not later than the marker, at that event's
// time, never a later point's.
void TestPlotterWidget::ignitionTracerAgreesWithEvents()
{
    QFETCH(int, at);
    // The events go into the tree before build(), since the rows and charts are made from it. Each
    // segment gets one event at its start: 9, shown as on, when moving and 18, shown as off,
    // otherwise. The state thus changes exactly at segment borders.
    PBEventsTreeNode *day = m_tree->mutable_root()->mutable_children(0);
    for (int s = 0; s < day->children_size(); ++s) {
        PBEventsTreeNode *segment = day->mutable_children(s);
        PBStatEvent *event = segment->add_events();
        event->set_time(segment->timestart());
        event->set_idevent(segment->ismoving() ? 9 : 18);
    }
    build();
    choose(m_rows->days.at(0));
    MyPlot *voltage = m_widget->plotter("Напряжение");
    QVERIFY(voltage);
    // Seconds apart on screen: a few hours over the widget's width.
    for (MyPlot *plot : m_widget->plotters())
        plot->xAxis->setRange(Day + 8 * Hour - 600, Day + 11 * Hour);
    // The range covers 11400 seconds over at most 900 pixels, so one pixel is nearly 13 seconds or
    // more. Rounding to a pixel can move the marker several seconds away from the wanted time,
    // even across a border such as 09:00.
    const int x = int(std::lround(voltage->xAxis->coordToPixel(Day + at)));
    send(voltage, QEvent::MouseMove, QPoint(x, 20));
    // The real time under the pixel, read back after rounding. The expectation is built on this
    // and not on the wanted time, so the parking-start row holds on whichever side of 09:00 the
    // pixel falls.
    const double key = voltage->xAxis->pixelToCoord(x);

    // Segments and their events are walked in time order, so the last match is the latest event
    // not after the marker. For a marker at 09:53:20 that is the parking event of 09:00.
    const PBStatEvent *last = nullptr;
    for (const PBEventsTreeNode &segment : day->children()) {
        for (const PBStatEvent &event : segment.events()) {
            if (event.time() <= key)
                last = &event;
        }
    }
    QVERIFY(last);
    const QString expected = QStringLiteral("Зажигание %1: %2")
                                 .arg(last->idevent() == 9 ? QStringLiteral("вкл") : QStringLiteral("выкл"),
                                      DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(last->time() + m_common.timeOffset),
                                                              QStringLiteral("hh:mm")));
    QCOMPARE(voltage->graph(0)->tracerLabel()->visible(), true);
    QCOMPARE(voltage->graph(0)->tracerLabel()->text(), expected);
}

void TestPlotterWidget::panAndZoomKeyAxisOnly()
{
    build();
    choose(m_rows->days.at(0));
    MyPlot *fuel = m_widget->plotter("Топливо");
    // Value ranges are remembered for each plot, as neither dragging nor the wheel may change
    // them.
    QMap<MyPlot *, QCPRange> values;
    for (MyPlot *plot : m_widget->plotters())
        values.insert(plot, plot->yAxis->range());
    const QCPRange before = fuel->xAxis->range();
    send(fuel, QEvent::MouseButtonPress, QPoint(300, 20), Qt::LeftButton, Qt::LeftButton);
    // The drag goes 100 pixels right and 15 down. The right part must shift the time range to
    // earlier times without changing its length; the downward part must have no effect.
    send(fuel, QEvent::MouseMove, QPoint(400, 35), Qt::NoButton, Qt::LeftButton);
    send(fuel, QEvent::MouseButtonRelease, QPoint(400, 35), Qt::LeftButton, Qt::NoButton);
    const QCPRange panned = fuel->xAxis->range();
    QVERIFY(panned.lower < before.lower);
    QVERIFY(qAbs(panned.size() - before.size()) < 1e-6);
    // Hidden plots are checked too: a pan is carried over to them, so they show the right time
    // when switched on.
    for (MyPlot *plot : m_widget->plotters()) {
        QVERIFY(qAbs(plot->xAxis->range().lower - panned.lower) < 1e-6);
        QCOMPARE(plot->yAxis->range(), values.value(plot));
    }

    // An angle of 120 is one notch of an ordinary wheel, turned forwards, which must shorten the
    // time range by more than a tenth.
    QWheelEvent wheel(QPointF(450, 10), fuel->mapToGlobal(QPoint(450, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the platform delivers it: only spontaneous wheel events travel up to the parent.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // QApplication::sendEvent() would clear the spontaneous flag set above, so the event is handed
    // to notify() directly.
    qApp->notify(fuel, &wheel);
    for (MyPlot *plot : m_widget->plotters()) {
        if (plot->isHidden()) // never laid out
            continue;
        QVERIFY(plot->xAxis->range().size() < before.size() * 0.9);
        QVERIFY(qAbs(plot->xAxis->range().size() - fuel->xAxis->range().size()) < 1e-3);
        QCOMPARE(plot->yAxis->range(), values.value(plot));
    }
}

void TestPlotterWidget::doubleClickRestoresRangesAndSplitter()
{
    build();
    choose(m_rows->days.at(0));
    QSplitter *splitter = m_widget->splitter();
    // Brings the splitter to the default state first, so the sizes noted next are the ones a
    // double click has to restore.
    splitter->restoreState(m_widget->defaultSplitterState());
    const QList<int> built = splitter->sizes();
    MyPlot *fuel = m_widget->plotter("Топливо");
    fuel->xAxis->setRange(Day + 9 * Hour, Day + 10 * Hour);
    QList<int> changed = built;
    // Counted from the top, 3 is the fuel chart and 2 the voltage chart. What one gains the other
    // loses, so the total height stays the same and the splitter has no reason to redistribute it.
    changed[3] += 40;
    changed[2] -= 40;
    splitter->setSizes(changed);
    // Makes sure the sizes really changed; otherwise the last comparison would pass without any
    // restoring.
    QVERIFY(splitter->sizes() != built);
    send(fuel, QEvent::MouseButtonDblClick, QPoint(200, 20), Qt::LeftButton, Qt::LeftButton);
    // The whole day again, from its first second to its last: 86400 seconds less one.
    QCOMPARE(fuel->xAxis->range(), QCPRange(Day, Day + 24 * Hour - 1));
    QCOMPARE(splitter->sizes(), built);
}

void TestPlotterWidget::sameRowAgainKeepsCharts()
{
    build();
    choose(m_rows->days.at(0));
    const QList<MyPlot *> plots = m_widget->plotters();
    // A QPointer turns null when its plot is deleted. Comparing addresses would not prove that, as
    // a new plot may be given the address of an old one.
    QList<QPointer<MyPlot>> guards;
    for (MyPlot *plot : plots)
        guards << plot;
    choose(m_rows->days.at(0), true); // chosen again in the list
    QCOMPARE(m_widget->plotters(), plots);
    // A different row, in contrast, must delete all the old plots and build new ones for 09:00 to
    // 10:00.
    choose(m_rows->segments.at(1));
    for (const QPointer<MyPlot> &guard : guards)
        QVERIFY(guard.isNull());
    QCOMPARE(m_widget->timePlotter()->xAxis->range(), QCPRange(Day + 9 * Hour, Day + 10 * Hour));
}

void TestPlotterWidget::noCurrentRowChangesNothing()
{
    build();
    choose(m_rows->days.at(0));
    const QList<MyPlot *> plots = m_widget->plotters();
    // Losing the current row is not a reason to clear: the charts of the last row stay, as the
    // very same objects.
    choose(nullptr);
    QCOMPARE(m_widget->plotters(), plots);
}

void TestPlotterWidget::rowWithoutNodeClearsCharts()
{
    build();
    choose(m_rows->days.at(0));
    // The row has valid times but no tree node in its user data, so the missing node alone
    // accounts for the empty result. Unlike a null row, it clears both charts and menu.
    auto *bare = new QmlTreeModelItem(99, QStringLiteral("bare"));
    bare->setData(QStringLiteral("timeStart"), QString::number(Day));
    bare->setData(QStringLiteral("timeEnd"), QString::number(Day + Hour));
    m_rows->model.appendItem(bare);
    choose(bare);
    QCOMPARE(m_widget->plotters().size(), 0);
    QCOMPARE(m_widget->menu()->actions().size(), 0);
}

void TestPlotterWidget::sensorCharts()
{
    build();
    choose(m_rows->header);
    MyPlot *voltage = m_widget->plotter("Напряжение");
    QCOMPARE(voltage->graphCount(), 2);
    // Each graph carries its sensor id in the user data: 12 for ignition, 13 for power. The same
    // ids are the keys of graphVisibility().
    QCOMPARE(voltage->graph(0)->userData().toInt(), 12);
    QCOMPARE(voltage->graph(1)->userData().toInt(), 13);
    QCOMPARE(voltage->graph(0)->valueTexts().value(1), QStringLiteral("вкл"));
    QCOMPARE(voltage->graph(0)->tracerLabel()->brush().color(), QColor(0xFF6F00));
    QCOMPARE(voltage->yAxis2->range(), QCPRange(0, 1));

    // Fuel 30.3..60 with its minimum 10: 15 % of 50 on each side, from 0.
    MyPlot *fuel = m_widget->plotter("Топливо");
    // The span of 50 runs from the sensor's minimum 10 to the highest value 60, and 15 % of it is
    // 7.5. The padding is applied to 0 and 60, giving 0 - 7.5 and 60 + 7.5.
    QCOMPARE(fuel->yAxis->range(), QCPRange(-7.5, 67.5));
    QCOMPARE(fuel->valueMarkerCount(), 1);
    QCOMPARE(fuel->valueMarkerLabel(0)->text(), QStringLiteral("Мин: 10"));
    QCOMPARE(fuel->graph(0)->labelFormat(), QStringLiteral("Топливо: @y"));
    QCOMPARE(m_widget->plotter("Моточасы")->maximumHeight(), 40);

    // Only sensors have an entry here, not the track charts. Sensor 14, temperature, is the one
    // that starts hidden.
    QMap<int, bool> expected{{11, true}, {12, true}, {13, true}, {14, false}, {15, true}};
    QCOMPARE(m_widget->graphVisibility(), expected);

    // Both graphs of the voltage chart hidden: the chart goes.
    menuAction(m_widget->menu(), "Зажигание")->trigger();
    QCOMPARE(voltage->isHidden(), false);
    menuAction(m_widget->menu(), "Питание")->trigger();
    QCOMPARE(voltage->isHidden(), true);
    expected[12] = false;
    expected[13] = false;
    QCOMPARE(m_widget->graphVisibility(), expected);
    // The rebuild replaces the plots, so the chart is looked up anew and the earlier pointer is no
    // longer valid.
    choose(m_rows->days.at(0)); // remembered across the rebuild
    QCOMPARE(m_widget->plotter("Напряжение")->isHidden(), true);
}

void TestPlotterWidget::hiddenSensorShownWhenRemembered()
{
    build();
    // Given before any chart exists. The remembered values must win over the sensors' own defaults
    // in both directions: temperature, hidden by default, appears, and fuel, normally shown, is
    // hidden along with its menu tick.
    m_widget->setGraphVisibility({{14, true}, {11, false}});
    choose(m_rows->header);
    QCOMPARE(m_widget->plotter("Температура")->isHidden(), false);
    QCOMPARE(m_widget->plotter("Топливо")->isHidden(), true);
    QCOMPARE(menuAction(m_widget->menu(), "Топливо")->isChecked(), false);
}

// Writes a picture with markers to the working directory for viewing. The test checks only that it
// could be saved and does not compare its content.
void TestPlotterWidget::renderDay()
{
    build();
    choose(m_rows->days.at(0));
    send(m_widget->plotter("Движение"), QEvent::MouseMove, QPoint(380, 30));
    Quiet::wait(Quiet::events);
    QVERIFY(m_widget->grab().save(QStringLiteral("plotterwidget-day.png")));
}

// The moc include after this is needed because the class with Q_OBJECT is declared in a source
// file, not a header.
QTEST_MAIN(TestPlotterWidget)
#include "tst_plotterwidget.moc"
