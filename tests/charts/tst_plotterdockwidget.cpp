/*
 * Exercises a dock that shows charts in tabs, one per sensor group, through its public methods,
 * its menus and the settings it reads and writes. Most tests build an event tree, hand it to
 * load(), which swaps the rows behind a shared source and emits the source's signals, and then
 * look at the tabs the dock made. The height tests place a dock of their own in a real window,
 * because the opening height comes from the window's central area. The settings object is the
 * state that carries choices from one load, or one dock, to the next within a test.
 */
#include <QtTest>

#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>

#include "chartsfixture.h"
#include "charts/plotterdockwidget.h"
#include "charts/plotterwidget.h"
#include "general/commondata.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"
#include "quiet.h"

using namespace ChartsFixture;

namespace {

// Searches only the menu's own entries, not submenus, and the text must match exactly. The first
// match wins; null means no entry has that text.
QAction *menuAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A main window that records the heights its docks ask it to keep.
class HeightKeepingWindow : public Window
{
public:
    // Recording comes first, then the base class gets the call, so the window still resizes the
    // dock and a test can check the resulting height too.
    void setDockHeight(QDockWidget *dock, int height) override
    {
        asked.append({dock, height});
        Window::setDockHeight(dock, height);
    }

    // In order of the calls, repeats included, so comparing the whole list also catches a second
    // request for the same dock.
    QList<QPair<QDockWidget *, int>> asked;
};

} // namespace

// Qt Test runs the private slots in declaration order and pairs a slot with the one of the same
// name ending in _data. init() and cleanup() surround every data row, so no dock, source or
// settings object passes from one row to another.
class TestPlotterDockWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabsPerGroup_data();
    void tabsPerGroup();
    void tracerPassedOnOnce();
    void sameObjectKeepsSizesAndHiddenSensors();
    void hidingSatellitesIsStored();
    void dataClearedRemovesTabs();
    void openingHeight_data();
    void openingHeight();
    void plotterHeightStoredAndReapplied();
    void heightIsKeptThroughTheHost_data();
    void heightIsKeptThroughTheHost();
    void screenshotOfCharts();

private:
    // Loads tree as the events list would: cleared, then updated with the header current.
    void load(std::unique_ptr<PBEventsTree> tree);

    std::unique_ptr<Options> m_options;
    // Lives as long as the test object and is not rebuilt by init(), unlike the other members.
    CommonData m_common;
    // m_rows is built on a raw pointer to this tree, so the rows have to go before the tree is
    // replaced or freed.
    std::unique_ptr<PBEventsTree> m_tree;
    std::unique_ptr<Rows> m_rows;
    QSharedPointer<ChartsSource> m_source;
    std::unique_ptr<PlotterDockWidget> m_dock;
};

// The dock sees one source; each load swaps the rows behind it.
class SwitchingSource : public ChartsSource
{
public:
    // Not owned. While it is null the source answers with a null tree and a default item, which is
    // its state from init() until rows are set.
    Rows *rows = nullptr;
    PBEventsTree *eventsTree() const override { return rows ? rows->source->eventsTree() : nullptr; }
    ChartsItem currentItem() const override { return rows ? rows->source->currentItem() : ChartsItem(); }
};

void TestPlotterDockWidget::initTestCase()
{
    useUtc();
}

void TestPlotterDockWidget::init()
{
    m_options = std::make_unique<Options>();
    m_source = QSharedPointer<SwitchingSource>::create();
    m_dock = std::make_unique<PlotterDockWidget>(&m_common, &m_options->settings);
    m_dock->setSource(m_source);
}

void TestPlotterDockWidget::cleanup()
{
    // The dock goes first, as it was built with raw pointers to the settings and m_common and
    // listens to the source. Rows go before their tree, and the options last.
    m_dock.reset();
    m_source.reset();
    m_rows.reset();
    m_tree.reset();
    m_options.reset();
}

void TestPlotterDockWidget::load(std::unique_ptr<PBEventsTree> tree)
{
    auto *source = static_cast<SwitchingSource *>(m_source.data());
    // Emitted while the old rows and tree still exist, so that the dock can drop its charts before
    // the data under them is freed.
    emit source->dataCleared();
    source->rows = nullptr;
    m_rows.reset();
    m_tree = std::move(tree);
    m_rows = std::make_unique<Rows>(m_tree.get());
    source->rows = m_rows.get();
    // Has to be connected again on each load, since the connection dies with the old model. It is
    // made before setCurrentItem() so that choosing the header already reaches the dock through
    // the source.
    connect(&m_rows->model, &QmlTreeModel::currentItemChanged, source, &ChartsSource::currentItemChanged);
    m_rows->model.setCurrentItem(m_rows->header);
    emit source->updated();
}

void TestPlotterDockWidget::tabsPerGroup_data()
{
    QTest::addColumn<QStringList>("groups"); // one sensor per entry
    QTest::addColumn<QStringList>("tabs");
    QTest::newRow("no-sensors") << QStringList{} << QStringList{"Основное"};
    // Five sensors give three tabs: the two empty groups fall into the main tab and the repeated
    // "Топливо" shares one. "Топливо" comes first in the input but last in the result, so tabs do
    // not follow the order of the sensors.
    QTest::newRow("fuel-engine-and-ungrouped") << QStringList{"Топливо", "", "Двигатель", "", "Топливо"}
                                               << QStringList{"Основное", "Двигатель", "Топливо"};
    // A group that bears the main tab's name is merged with the ungrouped sensors instead of
    // making a second tab of that name.
    QTest::newRow("group-named-main") << QStringList{"Основное", "", "Доп."} << QStringList{"Основное", "Доп."};
}

void TestPlotterDockWidget::tabsPerGroup()
{
    QFETCH(QStringList, groups);
    QFETCH(QStringList, tabs);
    auto tree = dayTree();
    // Ids start at 100 and grow by one, so the sensors stay distinct although they share a name.
    for (int i = 0; i < groups.size(); ++i)
        addSensor(tree.get(), 100 + i, "Датчик", STAnalog, groups.at(i).toUtf8().constData());
    load(std::move(tree));
    QCOMPARE(m_dock->groupNames(), tabs);
    QStringList titles;
    for (int i = 0; i < m_dock->tabWidget()->count(); ++i)
        titles << m_dock->tabWidget()->tabText(i);
    QCOMPARE(titles, tabs);
    QCOMPARE(m_dock->tabWidget()->tabPosition(), QTabWidget::South);
    QCOMPARE(m_dock->windowTitle(), QStringLiteral("Графики"));
    // Sensors without a group are drawn in the main tab, which the tree now says.
    for (const PBSensorConfig &config : m_tree->sensorsconfig())
        QVERIFY(!config.groupname().empty());
    QVERIFY(m_dock->chart(QStringLiteral("Основное"))->plotter(QStringLiteral("Движение")));
}

void TestPlotterDockWidget::tracerPassedOnOnce()
{
    auto tree = dayTree();
    addSensor(tree.get(), 1, "Датчик", STAnalog, "Основное");
    addSensor(tree.get(), 2, "Датчик 2", STAnalog, "Доп.");
    load(std::move(tree));
    QCOMPARE(m_dock->tabWidget()->count(), 2);
    QSignalSpy tracer(m_dock.get(), &PlotterDockWidget::currentTracerPointChanged);
    // Calls the slot directly on one of two charts; with two tabs present, a signal passed on once
    // per tab would be counted twice.
    m_dock->chart(QStringLiteral("Основное"))->onTrackTracerIndexChanged(0);
    QCOMPARE(tracer.count(), 1);
    // Index 0 stands for the first point of the first grandchild of the root. Its coordinates are
    // expected as floats, longitude before latitude.
    const PBGPSPoint &first = m_tree->root().children(0).children(0).points(0);
    QCOMPARE(tracer.first(), (QVariantList{float(first.lon()), float(first.lat())}));
}

void TestPlotterDockWidget::sameObjectKeepsSizesAndHiddenSensors()
{
    auto grouped = [](unsigned idDev) {
        auto tree = dayTree(idDev);
        addSensors(tree.get(), true);
        return tree;
    };
    // The engine tab on screen, so that its splitter is laid out.
    auto engineTab = [this] {
        PlotterWidget *engine = m_dock->chart(QStringLiteral("Двигатель"));
        m_dock->tabWidget()->setCurrentWidget(engine);
        QCoreApplication::processEvents();
        return engine;
    };
    m_dock->resize(900, 700);
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock.get()));
    load(grouped(7));
    PlotterWidget *engine = engineTab();
    QCOMPARE(engine->plotter(QStringLiteral("Температура"))->isHidden(), true);
    menuAction(engine->menu(), QStringLiteral("Температура"))->trigger();
    QCoreApplication::processEvents();
    // Taken after "Температура" is shown, as the reference that the sizes changed by hand must
    // differ from.
    const QList<int> builtSizes = engine->splitter()->sizes();
    menuAction(engine->menu(), QStringLiteral("Моточасы"))->trigger();
    QCoreApplication::processEvents();
    // Top down: Моточасы (hidden), Температура, the time scale.
    QList<int> sizes = engine->splitter()->sizes();
    QCOMPARE(sizes.size(), 3);
    QCOMPARE(sizes.at(0), 0);
    // Moves 100 pixels from one pane to the next, so the total the splitter has to share out stays
    // the same.
    sizes[1] -= 100;
    sizes[2] += 100;
    engine->splitter()->setSizes(sizes);
    QCoreApplication::processEvents();
    // Read back because the splitter may adjust the requested sizes to its panes' limits; what it
    // really applied is what the next load must restore.
    sizes = engine->splitter()->sizes();
    QVERIFY(sizes != builtSizes);

    load(grouped(7));
    // The earlier pointer is dead by now: load() emits dataCleared, which deletes the charts, so
    // the tab has to be looked up again.
    engine = engineTab();
    QCOMPARE(engine->plotter(QStringLiteral("Температура"))->isHidden(), false);
    QCOMPARE(engine->plotter(QStringLiteral("Моточасы"))->isHidden(), true);
    QCOMPARE(engine->splitter()->sizes(), sizes);

    load(grouped(8)); // another object starts from the defaults
    engine = engineTab();
    QCOMPARE(engine->plotter(QStringLiteral("Температура"))->isHidden(), true);
    QCOMPARE(engine->plotter(QStringLiteral("Моточасы"))->isHidden(), false);
    QVERIFY(engine->splitter()->sizes() != sizes);
}

void TestPlotterDockWidget::hidingSatellitesIsStored()
{
    load(dayTree());
    PlotterWidget *main = m_dock->chart(QStringLiteral("Основное"));
    menuAction(main->menu(), QStringLiteral("Спутники"))->trigger();
    QCOMPARE(m_options->settings.value("Charts/Satellites"), QVariant(false));
    menuAction(main->menu(), QStringLiteral("Скорость"))->trigger();
    QCOMPARE(m_options->settings.value("Charts/Speed"), QVariant(false));
    // Only switches that were used are written; an untouched one leaves no key behind.
    QCOMPARE(m_options->settings.contains("Charts/Move"), false);

    load(dayTree());
    main = m_dock->chart(QStringLiteral("Основное"));
    QCOMPARE(main->plotter(QStringLiteral("Спутники"))->isHidden(), true);
    QCOMPARE(menuAction(main->menu(), QStringLiteral("Спутники"))->isChecked(), false);
    // Speed is a graph inside the "Движение" plotter, so it is the graph that is hidden while
    // satellites lose a whole plotter.
    QCOMPARE(main->plotter(QStringLiteral("Движение"))->graph(1)->visible(), false);
    QCOMPARE(menuAction(main->menu(), QStringLiteral("Скорость"))->isChecked(), false);
}

void TestPlotterDockWidget::dataClearedRemovesTabs()
{
    load(dayTree());
    QCOMPARE(m_dock->tabWidget()->count(), 1);
    // Turns null when the chart is destroyed. No events are processed before the check, so the
    // chart has to be deleted during the signal itself, not by deleteLater().
    QPointer<PlotterWidget> chart = m_dock->chart(QStringLiteral("Основное"));
    emit m_source->dataCleared();
    QCOMPARE(m_dock->tabWidget()->count(), 0);
    QVERIFY(chart.isNull());
    QCOMPARE(m_dock->groupNames(), QStringList());
}

void TestPlotterDockWidget::openingHeight_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("central");
    QTest::addColumn<int>("least");
    QTest::addColumn<int>("height");
    QTest::newRow("stored") << 250 << 600 << 0 << 250;
    // The map keeps half of the central area.
    QTest::newRow("taller-than-central") << 5000 << 600 << 0 << 300;
    QTest::newRow("stored-on-a-larger-screen") << 400 << 560 << 0 << 280;
    QTest::newRow("half-exactly") << 300 << 600 << 0 << 300;
    // Without a usable stored height the charts get a third of the central area: 600 / 3 = 200. A
    // negative value counts as none.
    QTest::newRow("none-stored") << 0 << 600 << 0 << 200;
    QTest::newRow("negative-stored") << -40 << 600 << 0 << 200;
    // The expected 5 is a third of 15, not the half, which would be 7.
    QTest::newRow("tiny-window") << 300 << 15 << 0 << 5;
    // The map keeps its own least height (and the separator): the charts
    // take what is left, at least their own least height.
    QTest::newRow("stored-with-room-to-spare") << 250 << 600 << 206 << 250;
    // A third of 305 would be 101, but the map needs 206 and leaves 305 - 206 = 99. In the next
    // row the half, 152, is cut to the same 99.
    QTest::newRow("under-the-alarms-none-stored") << 0 << 305 << 206 << 99;
    QTest::newRow("under-the-alarms-stored") << 250 << 305 << 206 << 99;
    // Nothing is left for the charts here, and less than nothing in the next row, so both fall
    // back to the charts' own least height of 35.
    QTest::newRow("map-at-its-least") << 250 << 206 << 206 << 35;
    QTest::newRow("map-below-its-least") << 250 << 180 << 206 << 35;
    // A negative least height must not change the result: it is the same 250 as with 0.
    QTest::newRow("negative-least") << 250 << 600 << -50 << 250;
}

void TestPlotterDockWidget::openingHeight()
{
    QFETCH(int, stored);
    QFETCH(int, central);
    QFETCH(int, least);
    QFETCH(int, height);
    QCOMPARE(PlotterDockWidget::openingHeight(stored, central, least), height);
}

void TestPlotterDockWidget::plotterHeightStoredAndReapplied()
{
    // Leaves the dock made below as the only one using the source and the settings.
    m_dock.reset();
    Window window;
    auto *central = new QWidget;
    window.setCentralWidget(central);
    window.resize(1000, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    m_options->settings.setValue("PlotterHeight", 5000);

    auto *dock = new PlotterDockWidget(&m_common, &m_options->settings, &window);
    dock->setSource(m_source);
    auto tree = dayTree();
    auto *source = static_cast<SwitchingSource *>(m_source.data());
    // Filled in without load(), so the source emits neither dataCleared nor updated. The dock got
    // its source while that was still empty and has to pick up these rows by itself.
    m_tree = std::move(tree);
    m_rows = std::make_unique<Rows>(m_tree.get());
    source->rows = m_rows.get();
    m_rows->model.setCurrentItem(m_rows->header);
    // Measured before docking, because the dock then takes its space from the central widget.
    const int centralHeight = central->height();
    dock->dockInto(&window);
    // A stored height taller than the window opens over half the map.
    QCOMPARE(dock->minimumHeight(), centralHeight / 2);
    QCOMPARE(window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    QCOMPARE(dock->groupNames(), QStringList{"Основное"});
    // Half a second later the opening height is no floor any more: the
    // operator may make the dock as small as 35; it keeps the height it
    // opened with (its charts do not ask the window for more).
    QTRY_COMPARE_WITH_TIMEOUT(dock->minimumHeight(), 35, 2000);
    QCOMPARE(dock->height(), centralHeight / 2);
    QCOMPARE(dock->maximumHeight(), QWIDGETSIZE_MAX);

    window.resizeDocks({dock}, {240}, Qt::Vertical);
    // The layout applies the new height through the event loop, so it is awaited before
    // storeHeight() reads it.
    QTRY_COMPARE(dock->height(), 240);
    dock->storeHeight();
    delete dock;
    QCOMPARE(m_options->settings.value("PlotterHeight").toInt(), 240);

    // Gets no source: the opening height depends on the settings and the window alone.
    auto *again = new PlotterDockWidget(&m_common, &m_options->settings, &window);
    again->dockInto(&window);
    QCOMPARE(again->minimumHeight(), 240);
    delete again;
}

void TestPlotterDockWidget::heightIsKeptThroughTheHost_data()
{
    // What becomes of the dock before the window is asked to keep its height.
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("asked");
    QTest::newRow("docked-under-the-map") << "docked" << true;
    QTest::newRow("closed-at-once") << "hidden" << false;
    QTest::newRow("floated-at-once") << "floating" << false;
}

// The dock reaches the window only through the host's interface: once its
// opening height is no floor any more, it asks the host to keep the height
// it opened with, unless it no longer stands in the window.
void TestPlotterDockWidget::heightIsKeptThroughTheHost()
{
    QFETCH(QString, state);
    QFETCH(bool, asked);
    HeightKeepingWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(1000, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *dock = new PlotterDockWidget(&m_common, &m_options->settings);
    dock->setSource(m_source);
    dock->dockInto(&window);
    const int opening = dock->minimumHeight();
    // If the opening height were already 35, the wait below would end at once and prove nothing.
    QVERIFY(opening > 35);
    if (state == QLatin1String("hidden"))
        dock->hide();
    else if (state == QLatin1String("floating"))
        dock->setFloating(true);
    // The floor falls in all three states, so this also serves as the wait for the rows that
    // expect no request. The request must have been made by the time the minimum reads 35, as the
    // list is compared right after.
    QTRY_COMPARE_WITH_TIMEOUT(dock->minimumHeight(), 35, 2000);
    using Asked = QList<QPair<QDockWidget *, int>>;
    const Asked expected = asked ? Asked{{dock, opening}} : Asked();
    QCOMPARE(window.asked, expected);
    if (asked)
        QCOMPARE(dock->height(), opening);
    delete dock;
}

void TestPlotterDockWidget::screenshotOfCharts()
{
    auto tree = dayTree();
    addSensors(tree.get(), true);
    m_dock->resize(1000, 560);
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock.get()));
    load(std::move(tree));
    m_rows->model.setCurrentItem(m_rows->days.at(0));
    PlotterWidget *main = m_dock->chart(QStringLiteral("Основное"));
    MyPlot *joint = main->plotter(QStringLiteral("Движение"));
    // Sent straight to the plotter with no button pressed, so the picture shows the charts under a
    // hovering mouse without moving the real pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(420, 30), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(joint, &move);
    Quiet::wait(Quiet::events);
    QVERIFY(m_dock->grab().save(QStringLiteral("plotterdock-main.png")));
    // Index 2 is the fuel tab, after the main and engine ones; a further group sorted before it
    // would shift this number.
    m_dock->tabWidget()->setCurrentIndex(2);
    PlotterWidget *fuel = m_dock->chart(QStringLiteral("Топливо"));
    QVERIFY(fuel->plotter(QStringLiteral("Топливо")));
    Quiet::wait(Quiet::events);
    // Checks only that the image could be written, to the working directory; its content is not
    // compared with anything.
    QVERIFY(m_dock->grab().save(QStringLiteral("plotterdock-fuel.png")));
}

// The moc include has to follow the class, because Q_OBJECT is used in a source file here and its
// generated code needs the full definition.
QTEST_MAIN(TestPlotterDockWidget)
#include "tst_plotterdockwidget.moc"
