#include <QtTest>

#include <QSplitter>

#include "axislabels.h"
#include "chartsfixture.h"
#include "charts/plotterwidget.h"
#include "general/commondata.h"
#include "myplot/myplot.h"
#include "myplot/myqcpaxistickervalue.h"

using namespace ChartsFixture;

namespace {

// 16.12.2025 00:00 UTC: the month the charts show, to 16.01.2026 23:59.
constexpr unsigned MonthStart = 1765843200;
constexpr unsigned MonthDays = 32;
constexpr int SensorId = 21;

// A month of one object, a trip all day every day with a point every half
// hour, and one sensor going from high down to low over three days and
// filled up again (a fuel tank's saw).
std::unique_ptr<PBEventsTree> monthTree(int type, const char *name, double low, double high)
{
    auto tree = std::make_unique<PBEventsTree>();
    tree->set_iddev(7);
    tree->set_timestart(MonthStart);
    tree->set_timeend(MonthStart + MonthDays * 86400 - 1);
    PBEventsTreeNode *root = tree->mutable_root();
    root->set_timestart(tree->timestart());
    root->set_timeend(tree->timeend());
    PBSensorConfig *config = addSensor(tree.get(), SensorId, name, type, "", 0xE65100);
    config->set_units(type == STTemperature ? "°" : "л");
    for (unsigned d = 0; d < MonthDays; ++d) {
        PBEventsTreeNode *day = root->add_children();
        day->set_timestart(MonthStart + d * 86400);
        day->set_timeend(day->timestart() + 86400 - 1);
        PBEventsTreeNode *trip = day->add_children();
        trip->set_ismoving(true);
        trip->set_timestart(day->timestart());
        trip->set_timeend(day->timeend());
        for (unsigned t = trip->timestart(); t < trip->timeend(); t += 1800) {
            addPoint(trip, t, 40, 10, t == trip->timestart() ? ETMove : ETNone);
            const double saw = double((t - MonthStart) % (3 * 86400)) / (3 * 86400);
            addValue(trip, SensorId, t, high - (high - low) * saw);
        }
    }
    return tree;
}

} // namespace

// The tick labels of the charts over a month: however low a chart is drawn
// (down to the least height a chart gets) and whatever its values, no two
// labels of one axis overlap or leave the chart, and a chart with room
// still shows several.
class TestChartLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void readableSteps_data();
    void readableSteps();
    void finerSteps_data();
    void finerSteps();
    void valueLabelsStandApart_data();
    void valueLabelsStandApart();

private:
    std::unique_ptr<PBEventsTree> m_tree;
    std::unique_ptr<Rows> m_rows;
    std::unique_ptr<Options> m_options;
    CommonData m_common;
    std::unique_ptr<PlotterWidget> m_widget;
};

void TestChartLabels::initTestCase()
{
    useUtc();
}

void TestChartLabels::cleanup()
{
    m_widget.reset();
    m_rows.reset();
    m_tree.reset();
    m_options.reset();
}

void TestChartLabels::readableSteps_data()
{
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("step");
    QTest::newRow("exactly-one") << 1.0 << 1.0;
    QTest::newRow("a-bit-over-one") << 1.01 << 2.0;
    QTest::newRow("between-two-and-two-and-a-half") << 2.2 << 2.5;
    QTest::newRow("between-two-and-a-half-and-five") << 36.0 << 50.0;
    QTest::newRow("over-five") << 0.051 << 0.1;
    QTest::newRow("binary-tail-of-three-tenths") << 0.30000000000000004 << 0.5;
    QTest::newRow("three-tenths-from-a-division") << 0.3 / 0.1 / 10 << 0.5;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("negative") << -3.0 << 0.0;
    QTest::newRow("not-a-number") << qQNaN() << 0.0;
    QTest::newRow("infinite") << qInf() << 0.0;
}

void TestChartLabels::readableSteps()
{
    QFETCH(double, least);
    QFETCH(double, step);
    QCOMPARE(MyQCPAxisTickerValue::readableStepAtLeast(least), step);
}

void TestChartLabels::finerSteps_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("finer");
    QTest::newRow("two-hundred") << 200.0 << 100.0;
    QTest::newRow("hundred") << 100.0 << 50.0;
    QTest::newRow("fifty") << 50.0 << 25.0;
    QTest::newRow("twenty-five") << 25.0 << 20.0;
    QTest::newRow("twenty") << 20.0 << 10.0;
    QTest::newRow("between-steps") << 3.0 << 2.5;
    QTest::newRow("tenth") << 0.1 << 0.05;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("negative") << -5.0 << 0.0;
    QTest::newRow("infinite") << qInf() << 0.0;
}

void TestChartLabels::finerSteps()
{
    QFETCH(double, step);
    QFETCH(double, finer);
    QCOMPARE(MyQCPAxisTickerValue::readableStepBelow(step), finer);
}

void TestChartLabels::valueLabelsStandApart_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("height");
    // 40 pixels is the least height the charts widget lets a chart have.
    QTest::newRow("month-fuel-least-height") << int(STFuel) << 20.0 << 200.0 << 40;
    QTest::newRow("month-fuel-cramped") << int(STFuel) << 20.0 << 200.0 << 52;
    QTest::newRow("month-fuel-low") << int(STFuel) << 20.0 << 200.0 << 70;
    QTest::newRow("month-fuel-roomy") << int(STFuel) << 20.0 << 200.0 << 180;
    QTest::newRow("narrow-range-decimals") << int(STFuel) << 98.6 << 101.4 << 40;
    QTest::newRow("thousands") << int(STFuel) << 0.0 << 12000.0 << 45;
    QTest::newRow("below-zero") << int(STTemperature) << -31.5 << 12.0 << 48;
}

void TestChartLabels::valueLabelsStandApart()
{
    QFETCH(int, type);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, height);
    const char *name = type == STTemperature ? "Температура" : "Топливо";
    m_tree = monthTree(type, name, low, high);
    m_rows = std::make_unique<Rows>(m_tree.get());
    m_options = std::make_unique<Options>();
    m_widget = std::make_unique<PlotterWidget>(&m_common, &m_options->settings);
    m_widget->initLayout();
    m_widget->setSource(m_rows->source);
    // The charts dock under the map of a 1280x720 window.
    m_widget->resize(750, 400);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    m_rows->model.setCurrentItem(m_rows->header, false);
    MyPlot *plot = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((plot = m_widget->plotter(QString::fromUtf8(name))) != nullptr, 5000);
    QVERIFY(plot->yAxis->visible());

    // The splitter gives the chart this height, as a crowded window does.
    plot->setFixedHeight(height);
    const auto state = [plot] {
        return QStringLiteral("chart %1 high, axis %2 long: %3")
            .arg(plot->height())
            .arg(plot->axisRect()->height())
            .arg(AxisLabels::describe(plot->yAxis));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(plot->height() == height && !AxisLabels::labels(plot->yAxis).isEmpty()
                                  && AxisLabels::overlaps(plot->yAxis).isEmpty(),
                              qPrintable(AxisLabels::overlaps(plot->yAxis) + QStringLiteral("; ") + state()), 5000);
    // Each whole inside the chart: a label at its very edge would be cut.
    for (const AxisLabels::Label &label : AxisLabels::labels(plot->yAxis))
        QVERIFY2(plot->rect().contains(label.rect), qPrintable(state()));
    // The labels left are not thinned more than the room asks.
    if (height >= 150)
        QVERIFY2(AxisLabels::labels(plot->yAxis).size() >= 3, qPrintable(state()));

    // The time scale under the charts names its days apart too.
    MyPlot *time = m_widget->timePlotter();
    QVERIFY(time);
    QVERIFY2(AxisLabels::labels(time->xAxis).size() >= 3, qPrintable(AxisLabels::describe(time->xAxis)));
    QVERIFY2(AxisLabels::overlaps(time->xAxis).isEmpty(), qPrintable(AxisLabels::describe(time->xAxis)));
}

QTEST_MAIN(TestChartLabels)
#include "tst_chartlabels.moc"
