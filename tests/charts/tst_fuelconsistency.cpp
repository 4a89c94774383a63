/*
 * Checks that a fuel sensor's fills and drains come out alike from the event tree, the chart
 * series and the activity report. tell() reduces one tree node to a Told holding both the event
 * side and the chart side, and the tests compare the two halves. Totals must be applied to the
 * tree before tell() is called, because the event sums are read from the node and not added up
 * here. One test runs over a week generated from the demo fixture, the other over small hand-built
 * parkings with known texts.
 */
#include <QtTest>

#include <memory>

#include "charts/chartseries.h"
#include "configs.pb.h"
#include "demoserver.h"
#include "eventhandlers.h"
#include "events-tree.pb.h"
#include "events/eventstotals.h"
#include "events/eventtexts.h"
#include "reporthandlers.h"

// One fuel series told three ways: the events list (names and day totals of
// fill and drain events), the fuel chart (its fill and drain marks) and the
// infographic (fuel used per day). All three must tell the same story.
namespace {

// A Tuesday, midnight UTC.
constexpr quint32 Start = 1700438400;
constexpr quint32 Now = Start + 30 * 86400;

// Drain sums carry a minus sign on both sides, as litres do in the series. Without a fuel sensor
// only the event fields are filled, and the chart fields stay empty or zero.
struct Told
{
    QStringList eventNames; // fill and drain events of the node, in time order
    QStringList chartMarks; // the chart's fill and drain labels, in time order
    double eventFills = 0;  // the node's totals as the events list sums them
    double eventDrains = 0;
    double chartFills = 0; // the litres behind the chart's marks
    double chartDrains = 0;
    double firstLevel = 0;
    double lastLevel = 0;
};

// Gives the first fuel sensor in the tree, or null when there is none. The pointer leads into the
// tree, so it holds only while the tree lives and its sensor list is unchanged.
const PBSensorConfig *fuelConfig(const PBEventsTree &tree)
{
    for (const PBSensorConfig &config : tree.sensorsconfig()) {
        if (config.type() == STFuel)
            return &config;
    }
    return nullptr;
}

// Walks depth first, a node's own events before those of its children, so the list is in time
// order only if the tree is. The pointers stay owned by the tree.
void collectEvents(const PBEventsTreeNode &node, QList<const PBStatEvent *> &events)
{
    for (const PBStatEvent &event : node.events()) {
        if (event.idevent() == EventTexts::Fill || event.idevent() == EventTexts::Drain)
            events << &event;
    }
    for (const PBEventsTreeNode &child : node.children())
        collectEvents(child, events);
}

// The tree's totals must have been applied (EventsTotals::apply).
Told tell(const PBEventsTree &tree, const PBEventsTreeNode &node)
{
    Told told;
    QList<const PBStatEvent *> events;
    collectEvents(node, events);
    for (const PBStatEvent *event : qAsConst(events))
        told.eventNames << EventTexts::name(*event);
    told.eventFills = node.stat().fills();
    told.eventDrains = node.stat().drains();

    const PBSensorConfig *config = fuelConfig(tree);
    if (!config)
        return told;
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&node, config->id(), data);
    const ChartSeries::Sensor series = ChartSeries::sensor(*config, data, node.timestart(), node.timeend(), Now);
    for (auto it = series.labels.constBegin(); it != series.labels.constEnd(); ++it) {
        // The chart's drain label begins with a Latin C, as it always has.
        QString mark = it.value();
        // Latin C and Cyrillic С look alike but are different characters, so without this swap an
        // event's drain name would not equal the chart's.
        if (mark.startsWith(QLatin1Char('C')))
            mark.replace(0, 1, QStringLiteral("С"));
        if (!mark.isEmpty())
            told.chartMarks << mark;
    }
    // The sign picks the field the litres are added to: 128.4 and -18.4 give fills of 128.4 and
    // drains of -18.4. Zero counts as a fill.
    for (const double litres : series.litres)
        (litres >= 0 ? told.chartFills : told.chartDrains) += litres;
    // first() and last() need a non-empty list; a node without readings keeps both levels at zero.
    if (!series.values.isEmpty()) {
        told.firstLevel = series.values.first();
        told.lastLevel = series.values.last();
    }
    return told;
}

PBSensorValue *addValue(PBSensorData *data, quint32 time, double level, int idEvent = 0)
{
    PBSensorValue *value = data->add_values();
    value->set_time(time);
    value->set_valued(level);
    value->set_value(float(level));
    if (idEvent)
        value->set_idevent(idEvent);
    return value;
}

}

class TestFuelConsistency : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void demoWeekTellsOneStory();
    void oneParking_data();
    void oneParking();

private:
    std::unique_ptr<DemoServer> m_server;
};

void TestFuelConsistency::initTestCase()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
}

void TestFuelConsistency::demoWeekTellsOneStory()
{
    int objects = 0;
    int fills = 0;
    int drains = 0;
    for (const DemoObject &object : m_server->account().objects) {
        if (object.routeSpeed <= 0 || objects == 12)
            continue;
        PBEventsTree tree = EventHandlers::eventsTree(object, Start, Start + 7 * 86400, Now);
        // Objects without a fuel sensor are passed over before the count, so the limit of 12
        // applies to objects that are really compared.
        if (!fuelConfig(tree))
            continue;
        ++objects;
        EventsTotals::apply(tree.mutable_root());
        for (const PBEventsTreeNode &day : tree.root().children()) {
            const QByteArray where = object.name.toUtf8() + " day " + QByteArray::number(day.timestart());
            const Told told = tell(tree, day);
            QVERIFY2(told.eventNames == told.chartMarks,
                     where + ": events " + told.eventNames.join(", ").toUtf8() + " / chart "
                         + told.chartMarks.join(", ").toUtf8());
            QVERIFY2(qAbs(told.eventFills - told.chartFills) < 1e-6,
                     where + ": fills " + QByteArray::number(told.eventFills) + " / "
                         + QByteArray::number(told.chartFills));
            QVERIFY2(qAbs(told.eventDrains - told.chartDrains) < 1e-6,
                     where + ": drains " + QByteArray::number(told.eventDrains) + " / "
                         + QByteArray::number(told.chartDrains));
            for (const QString &name : told.eventNames)
                (name.startsWith(QStringLiteral("Заправка")) ? fills : drains)++;

            // The infographic's fuel used that day: what the sensor lost,
            // less what was drained, plus what was filled.
            const DemoReports::Activity activity =
                DemoReports::activity(object, day.timestart(), day.timeend(), Now);
            // Drains are negative, so adding them takes them off. A day from 60 to 52.5 with a
            // drain of -7.5 gives 60 - 52.5 - 7.5 = 0 used.
            const double used = told.firstLevel - told.lastLevel + told.eventFills + told.eventDrains;
            QVERIFY2(qAbs(activity.fuel - used) < 1e-6,
                     where + ": infographic " + QByteArray::number(activity.fuel) + " / sensor "
                         + QByteArray::number(used));
            QVERIFY2(activity.fuel > -0.05, where + ": fuel used " + QByteArray::number(activity.fuel));
        }
    }
    // The loops would pass without comparing anything if the fixture gave no fuel objects or
    // events; these floors make such a run fail.
    QVERIFY(objects >= 5);
    QVERIFY(fills >= 10);
    QVERIFY(drains >= 2);
}

// One parking: the sensor's readings with their event codes, and the fill
// and drain events that the server sends for them.
void TestFuelConsistency::oneParking_data()
{
    // Levels and codes run in parallel and must have the same length; code 0 marks a plain
    // reading.
    QTest::addColumn<QVector<double>>("levels");
    QTest::addColumn<QVector<int>>("codes");
    QTest::addColumn<QStringList>("eventData"); // "906|1|52.5": code, sensor, litres
    QTest::addColumn<QStringList>("told");

    QTest::newRow("fill-marked-from-its-start")
        << QVector<double>{40, 40, 92.5} << QVector<int>{0, 905, 906} << QStringList{"906|1|52.5"}
        << QStringList{"Заправка 53л"};
    // No 905 here, so the fill is counted from the 40 just before the 906: 92.5 - 40 = 52.5.
    // Counting from 150 would turn it into a loss.
    QTest::newRow("fill-without-start-mark-counts-from-the-reading-before")
        << QVector<double>{150, 40, 92.5} << QVector<int>{0, 0, 906} << QStringList{"906|1|52.5"}
        << QStringList{"Заправка 53л"};
    // Halves round up along the number line: 52.5 gives 53 above, while -7.5 gives -7 and shows as
    // 7.
    QTest::newRow("drain-of-a-half-litre-rounds-alike")
        << QVector<double>{60, 60, 52.5} << QVector<int>{0, 907, 908} << QStringList{"908|1|-7.5"}
        << QStringList{"Слив 7л"};
    QTest::newRow("decimal-remainder-does-not-tip-a-half")
        << QVector<double>{45.4, 45.4, 27.9} << QVector<int>{0, 907, 908} << QStringList{"908|1|-17.5"}
        << QStringList{"Слив 17л"};
    QTest::newRow("drain-then-fill")
        << QVector<double>{80, 80, 61.6, 61.6, 190} << QVector<int>{0, 907, 908, 905, 906}
        << QStringList{"908|1|-18.4", "906|1|128.4"} << QStringList{"Слив 18л", "Заправка 128л"};
}

void TestFuelConsistency::oneParking()
{
    QFETCH(QVector<double>, levels);
    QFETCH(QVector<int>, codes);
    QFETCH(QStringList, eventData);
    QFETCH(QStringList, told);

    PBEventsTree tree;
    PBSensorConfig *config = tree.add_sensorsconfig();
    config->set_id(1);
    config->set_name("Топливо");
    config->set_type(STFuel);
    tree.set_timestart(Start);
    tree.set_timeend(Start + 86400);
    PBEventsTreeNode *root = tree.mutable_root();
    root->set_timestart(Start);
    root->set_timeend(Start + 86400);
    PBEventsTreeNode *day = root->add_children();
    day->set_timestart(Start);
    day->set_timeend(Start + 86400);
    PBEventsTreeNode *parking = day->add_children();
    parking->set_timestart(Start + 3600);
    parking->set_timeend(Start + 7200);
    parking->set_ismoving(false);
    PBSensorData *data = parking->add_sensorsdata();
    data->set_id(1);
    for (int i = 0; i < levels.size(); ++i) {
        const quint32 time = Start + 3600 + quint32(i) * 300;
        addValue(data, time, levels.at(i), codes.at(i));
        // An event goes on the reading with its code, so within a row a code that has event data
        // may occur only once, or its event would be added twice. Codes 905 and 907 have no data
        // in the rows and make no event.
        for (const QString &text : eventData) {
            if (text.section('|', 0, 0).toInt() != codes.at(i))
                continue;
            PBStatEvent *event = parking->add_events();
            event->set_time(time);
            event->set_idevent(codes.at(i));
            // Cuts off the leading code: "906|1|52.5" leaves "1|52.5", whose 1 is the sensor id
            // set above.
            event->set_data(text.section('|', 1).toStdString());
        }
    }
    EventsTotals::apply(root);

    const Told byDay = tell(tree, *day);
    QCOMPARE(byDay.eventNames, told);
    QCOMPARE(byDay.chartMarks, told);
    // QCOMPARE on doubles allows a relative difference, so a zero sum matches only zero.
    QCOMPARE(byDay.chartFills, byDay.eventFills);
    QCOMPARE(byDay.chartDrains, byDay.eventDrains);
}

QTEST_GUILESS_MAIN(TestFuelConsistency)
#include "tst_fuelconsistency.moc"
