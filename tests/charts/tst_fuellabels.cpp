#include <QtTest>

#include <memory>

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

// The fuel chart of a demo object over several days, drawn offscreen as the
// charts dock draws it: every fill and every drain keeps a label that can
// be read, whatever else stands near it.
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

} // namespace

class TestFuelLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFillAndDrainIsLabelled_data();
    void everyFillAndDrainIsLabelled();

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

void TestFuelLabels::everyFillAndDrainIsLabelled_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("inFull"); // every label has room for its full text
    QTest::newRow("3-days") << 3 << QSize(900, 520) << true;
    // The fuel chart about 100 pixels high, as in the dock at 1280 x 720.
    QTest::newRow("3-days-low-chart") << 3 << QSize(745, 390) << false;
    QTest::newRow("31-days") << 31 << QSize(900, 520) << false;
    QTest::newRow("31-days-wide") << 31 << QSize(1500, 520) << false;
}

void TestFuelLabels::everyFillAndDrainIsLabelled()
{
    QFETCH(int, days);
    QFETCH(QSize, size);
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
        if (found.fills > 0 && found.drains > marks.drains) {
            marks = found;
            tree = std::move(candidate);
        }
    }
    QVERIFY2(tree, "no demo object fills and drains its tank in the period");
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
    QStringList texts;
    QList<QRectF> boxes;
    for (int index : graph->indexLabelIndexes()) {
        const QCPItemText *item = graph->indexLabel(index);
        if (item->brush().style() == Qt::NoBrush)
            continue;
        const QRectF box = boxOf(item);
        QVERIFY2(item->visible(), qPrintable(item->text()));
        QVERIFY2(QRectF(plot->rect()).contains(box), qPrintable(item->text()));
        for (const QRectF &other : qAsConst(boxes))
            QVERIFY2(!other.intersects(box), qPrintable(item->text() + QStringLiteral(" covers another label")));
        boxes << box;
        texts << item->text();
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
    QCOMPARE(fills, marks.fills);
    QCOMPARE(drains, marks.drains);
    QVERIFY(marks.drains > 0);
    // Shortened only for want of room.
    if (inFull)
        QCOMPARE(full, texts.size());
    qInfo().noquote() << "Chart:" << picture;
}

QTEST_MAIN(TestFuelLabels)
#include "tst_fuellabels.moc"
