#include <QtTest>

#include <memory>

#include "axislabels.h"
#include "chartsfixture.h"
#include "charts/chartseries.h"
#include "charts/plotterwidget.h"
#include "demoserver.h"
#include "eventhandlers.h"
#include "events/eventstotals.h"
#include "general/commondata.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"

using namespace ChartsFixture;

// The fuel chart of a demo object over one day to a month, drawn offscreen
// as the charts dock draws it: the labels of fills and drains never cover
// one another or the chart's title, the line stays below the title, and
// every fill and drain is named, by its label or, where a long period
// leaves no room for it, by the tracer over its mark. However low the chart,
// its value axis names a value and the greatest fill and drain keep their
// labels.
namespace {

// A Tuesday, midnight UTC.
constexpr quint32 Start = 1700438400;

struct Marks
{
    int fills = 0;
    int drains = 0;
};

// The fills and drains the chart names over the whole tree.
Marks marksOf(const PBEventsTree &tree, const PBSensorConfig &config, quint32 now)
{
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&tree.root(), config.id(), data);
    const ChartSeries::Sensor series =
        ChartSeries::sensor(config, data, tree.root().timestart(), tree.root().timeend(), now);
    Marks marks;
    for (auto it = series.litres.constBegin(); it != series.litres.constEnd(); ++it)
        (it.value() >= 0 ? marks.fills : marks.drains)++;
    return marks;
}

const PBSensorConfig *fuelConfig(const PBEventsTree &tree)
{
    for (const PBSensorConfig &config : tree.sensorsconfig()) {
        if (config.type() == STFuel)
            return &config;
    }
    return nullptr;
}

// The label's box as drawn, less half a pixel of rounding on each side.
QRectF boxOf(const QCPItemText *item)
{
    return QRectF(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition()).adjusted(0.5, 0.5, -0.5, -0.5);
}

const QCPItemText *titleOf(const MyPlot *plot)
{
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (plot->item(i)->objectName() == QLatin1String("chartTitle"))
            return static_cast<const QCPItemText *>(plot->item(i));
    }
    return nullptr;
}

} // namespace

class TestFuelLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void labelsKeepClearAndNameEveryMark_data();
    void labelsKeepClearAndNameEveryMark();

private:
    std::unique_ptr<DemoServer> m_server;
    CommonData m_common;
};

void TestFuelLabels::initTestCase()
{
    useUtc();
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
}

void TestFuelLabels::labelsKeepClearAndNameEveryMark_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("allShown"); // every fill and drain has its label on the chart
    QTest::addColumn<bool>("inFull");   // and in its full text
    // The fuel chart about 100 pixels high, as in the dock at 1280 x 720.
    QTest::newRow("1-day-low-chart") << 1 << QSize(745, 390) << true << false;
    QTest::newRow("1-day") << 1 << QSize(900, 520) << true << true;
    QTest::newRow("3-days") << 3 << QSize(900, 520) << true << true;
    QTest::newRow("3-days-low-chart") << 3 << QSize(745, 390) << false << false;
    QTest::newRow("31-days-low-chart") << 31 << QSize(745, 390) << false << false;
    QTest::newRow("31-days") << 31 << QSize(900, 520) << false << false;
    QTest::newRow("31-days-wide") << 31 << QSize(1500, 520) << false << false;
    // The fuel chart at its least height, 40 pixels, as a month in the dock at 1280 x 720.
    QTest::newRow("31-days-lowest-chart") << 31 << QSize(745, 150) << false << false;
}

void TestFuelLabels::labelsKeepClearAndNameEveryMark()
{
    QFETCH(int, days);
    QFETCH(QSize, size);
    QFETCH(bool, allShown);
    QFETCH(bool, inFull);
    const quint32 now = Start + quint32(days) * 86400;
    // The moving fuel object whose period holds the most drains beside its fills.
    std::unique_ptr<PBEventsTree> tree;
    Marks marks;
    for (const DemoObject &object : m_server->account().objects) {
        if (object.routeSpeed <= 0 || object.removed)
            continue;
        auto candidate = std::make_unique<PBEventsTree>(EventHandlers::eventsTree(object, Start, now, now));
        const PBSensorConfig *config = fuelConfig(*candidate);
        if (!config)
            continue;
        const Marks found = marksOf(*candidate, *config, now);
        if (found.fills > 0 && (!tree || found.drains > marks.drains)) {
            marks = found;
            tree = std::move(candidate);
        }
    }
    QVERIFY2(tree, "no demo object fills its tank in the period");
    EventsTotals::apply(tree->mutable_root());

    Options options;
    Rows rows(tree.get());
    PlotterWidget widget(&m_common, &options.settings);
    widget.initLayout();
    widget.setSource(rows.source);
    widget.resize(size);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    rows.model.setCurrentItem(rows.header);
    QCoreApplication::processEvents();
    MyPlot *plot = widget.plotter(QString::fromStdString(fuelConfig(*tree)->name()));
    QVERIFY(plot);
    QTRY_VERIFY(plot->isVisible() && plot->height() > 0);
    MyGraph *graph = plot->graph(0);
    graph->updateLabels();

    const QString picture = QDir::current().filePath(QStringLiteral("fuellabels-%1.png").arg(QTest::currentDataTag()));
    QVERIFY(plot->savePng(picture, plot->width(), plot->height()));
    qInfo().noquote() << "Chart:" << picture;

    // The line runs below the title, its highest value included.
    const QCPItemText *title = titleOf(plot);
    QVERIFY(title);
    const QRectF titleBox = boxOf(title);
    QVERIFY(!titleBox.isEmpty());
    double top = plot->height();
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        top = std::min(top, graph->valueAxis()->coordToPixel(it->value));
    QVERIFY2(top > titleBox.bottom(), qPrintable(QStringLiteral("line at %1, title down to %2").arg(top).arg(titleBox.bottom())));

    // The labels shown stand inside the chart and clear of the title, of
    // one another and of the line.
    QVector<QPointF> line;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        line.append(graph->coordsToPixels(it->key, it->value));
    QStringList texts;
    QList<QRectF> boxes;
    QList<int> named;
    for (int index : graph->indexLabelIndexes()) {
        const QCPItemText *item = graph->indexLabel(index);
        if (item->brush().style() == Qt::NoBrush || !item->visible())
            continue;
        const QRectF box = boxOf(item);
        QVERIFY2(QRectF(plot->rect()).contains(box), qPrintable(item->text()));
        QVERIFY2(!box.intersects(titleBox), qPrintable(item->text() + QStringLiteral(" covers the title")));
        for (const QRectF &other : qAsConst(boxes))
            QVERIFY2(!other.intersects(box), qPrintable(item->text() + QStringLiteral(" covers another label")));
        for (int i = 0; i + 1 < line.size(); ++i) {
            const QLineF stretch(line.at(i), line.at(i + 1));
            if (std::max(stretch.x1(), stretch.x2()) < box.left() || std::min(stretch.x1(), stretch.x2()) > box.right())
                continue;
            // The heights the stretch takes over the box's columns.
            double low = std::min(stretch.y1(), stretch.y2());
            double high = std::max(stretch.y1(), stretch.y2());
            if (stretch.dx() != 0) {
                const auto yAt = [&stretch](double x) { return stretch.y1() + (x - stretch.x1()) * stretch.dy() / stretch.dx(); };
                const double left = std::max(box.left(), std::min(stretch.x1(), stretch.x2()));
                const double right = std::min(box.right(), std::max(stretch.x1(), stretch.x2()));
                low = std::min(yAt(left), yAt(right));
                high = std::max(yAt(left), yAt(right));
            }
            QVERIFY2(high < box.top() || low > box.bottom(),
                     qPrintable(item->text() + QStringLiteral(" covers the line at %1").arg(stretch.x1())));
        }
        boxes << box;
        texts << item->text();
        named << index;
    }
    // Fills and drains alike, told apart by their texts in full or short.
    int fills = 0;
    int drains = 0;
    int full = 0;
    for (const QString &text : qAsConst(texts)) {
        const bool fill = text.startsWith(QStringLiteral("Заправка"));
        const bool drain = text.startsWith(QStringLiteral("Cлив"));
        fills += fill || text.startsWith(QLatin1Char('+'));
        drains += drain || text.startsWith(QChar(0x2212));
        full += fill || drain;
    }
    QVERIFY(fills + drains > 0);
    // However few find room, the chart names fills and drains alike, the
    // greatest of each among them.
    if (marks.fills > 0)
        QVERIFY2(fills > 0, qPrintable(texts.join(QStringLiteral(", "))));
    if (marks.drains > 0)
        QVERIFY2(drains > 0, qPrintable(texts.join(QStringLiteral(", "))));
    {
        ChartSeries::SensorData data;
        ChartSeries::collectSensorData(&tree->root(), fuelConfig(*tree)->id(), data);
        const ChartSeries::Sensor series =
            ChartSeries::sensor(*fuelConfig(*tree), data, tree->root().timestart(), tree->root().timeend(), now);
        int greatestFill = -1;
        int greatestDrain = -1;
        for (auto it = series.litres.constBegin(); it != series.litres.constEnd(); ++it) {
            int &greatest = it.value() >= 0 ? greatestFill : greatestDrain;
            if (greatest < 0 || std::abs(it.value()) > std::abs(series.litres.value(greatest)))
                greatest = it.key();
        }
        for (const int index : {greatestFill, greatestDrain}) {
            if (index >= 0)
                QVERIFY2(named.contains(index), qPrintable(QStringLiteral("%1 (%2 l) unnamed; shown: %3")
                                                               .arg(series.labels.value(index))
                                                               .arg(series.litres.value(index))
                                                               .arg(texts.join(QStringLiteral(", ")))));
        }
    }
    // The value axis names a value, each of its labels whole inside the chart.
    const QList<AxisLabels::Label> values = AxisLabels::labels(plot->yAxis);
    QVERIFY2(!values.isEmpty(), qPrintable(QStringLiteral("%1 px high").arg(plot->height())));
    for (const AxisLabels::Label &label : values)
        QVERIFY2(plot->rect().contains(label.rect), qPrintable(AxisLabels::describe(plot->yAxis)));
    if (allShown) {
        QCOMPARE(fills, marks.fills);
        QCOMPARE(drains, marks.drains);
    }
    // Shortened only for want of room.
    if (inFull)
        QCOMPARE(full, texts.size());

    // The tracer over a fill or drain names it in full, shown on the chart or not.
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&tree->root(), fuelConfig(*tree)->id(), data);
    const ChartSeries::Sensor series =
        ChartSeries::sensor(*fuelConfig(*tree), data, tree->root().timestart(), tree->root().timeend(), now);
    int traced = 0;
    for (auto it = series.labels.constBegin(); it != series.labels.constEnd(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QCPGraphData point = *graph->data()->at(it.key());
        plot->updateMarkerPostion(graph->coordsToPixels(point.key, point.value).toPoint());
        const QString tracer = graph->tracerLabel()->text();
        QVERIFY2(tracer.contains(it.value()), qPrintable(QStringLiteral("%1 at %2: %3").arg(it.value()).arg(it.key()).arg(tracer)));
        ++traced;
    }
    QCOMPARE(traced, marks.fills + marks.drains);
}

QTEST_MAIN(TestFuelLabels)
#include "tst_fuellabels.moc"
