/*
 * Checks the calculations behind the charts without a server or a window: how nodes of an events
 * tree become series, ranges, labels and limits, and how a track point is found by time or index.
 * Most tests build a small tree, gather its content with collectPoints or collectSensorData, and
 * pass the result to ChartSeries::track or ChartSeries::sensor with the period's start, its end
 * and the present. The gathered points are pointers into the tree, so the tree has to outlive
 * them. Results are often compared as short texts, which lets a table row state a whole series.
 */
#include <QtTest>

#include "chartsfixture.h"
#include "charts/chartseries.h"
#include "charts/plotterwidget.h"

using namespace ChartsFixture;

namespace {

struct RangeText
{
    int begin;
    int end;
    QString pen;
};

// Writes each range as its first index, the index after its last one, and the pen's colour, as in
// "[1,3)#ff8c00" for indices 1 and 2. A range without a pen shows no colour, and an empty list
// gives an empty text.
QString rangesText(const QList<StyledRange> &ranges)
{
    QStringList parts;
    for (const StyledRange &range : ranges)
        parts << QStringLiteral("[%1,%2)%3").arg(range.begin).arg(range.end).arg(range.pen ? range.pen->color().name() : QString());
    return parts.join(QLatin1Char(' '));
}

// Writes "key:value" pairs with the base taken off each key: a key of Day + 60 with value 1 and
// base Day reads "60:1". The subtraction also keeps keys exact, since arg() prints a double with
// six significant digits and a full epoch time needs ten. Both vectors must be equally long.
QString seriesText(const QVector<double> &keys, const QVector<double> &values, double base)
{
    QStringList parts;
    for (int i = 0; i < keys.size(); ++i)
        parts << QStringLiteral("%1:%2").arg(keys.at(i) - base).arg(values.at(i));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestChartSeries : public QObject
{
    Q_OBJECT

private slots:
    void satelliteRanges_data();
    void satelliteRanges();
    void movement_data();
    void movement();
    void pointsAfterEndLeftOut();
    void closingTime_data();
    void closingTime();
    void fuelGaps_data();
    void fuelGaps();
    void fuelLabels();
    void fuelValueRange();
    void limitsAndMargin();
    void onOffEdges_data();
    void onOffEdges();
    void stateNames();
    void chartTypeAndHeight_data();
    void chartTypeAndHeight();
    void sensorDataJoinedAcrossNodes();
    void pointAtTime_data();
    void pointAtTime();
    void pointAtIndex_data();
    void pointAtIndex();
};

void TestChartSeries::satelliteRanges_data()
{
    QTest::addColumn<QList<int>>("satellites");
    QTest::addColumn<QString>("ranges");
    // Indices 1 and 2 have 5 satellites and share one orange range, index 3 with 2 is red, and 7
    // or more gets no range.
    QTest::newRow("7-5-5-2-8") << QList<int>{7, 5, 5, 2, 8} << "[1,3)#ff8c00 [3,4)#ff0000";
    QTest::newRow("all-good") << QList<int>{7, 9, 12} << "";
    // A poor stretch that lasts to the final point closes at the number of points, here 3.
    QTest::newRow("ends-poor") << QList<int>{8, 3, 3} << "[1,3)#ff0000";
    // 4 and 6 satellites fall in the same class, so they form one range, while the step from 2 to
    // 4 starts a new one.
    QTest::newRow("poor-to-weak") << QList<int>{2, 4, 6, 7} << "[0,1)#ff0000 [1,3)#ff8c00";
    QTest::newRow("none") << QList<int>{} << "";
}

void TestChartSeries::satelliteRanges()
{
    QFETCH(QList<int>, satellites);
    QFETCH(QString, ranges);
    PBEventsTreeNode node;
    for (int i = 0; i < satellites.size(); ++i)
        addPoint(&node, Day + unsigned(i) * 60, 30, satellites.at(i));
    ChartSeries::Points points;
    ChartSeries::collectPoints(&node, points);
    // The present lies after the period's end, so it has no influence here.
    const ChartSeries::Track track = ChartSeries::track(points, Day, Day + Hour, Day + 2 * Hour);
    QCOMPARE(rangesText(track.satelliteRanges), ranges);
    // The ranges only mark stretches; the satellite series itself keeps a value for every point,
    // poor ones included.
    QCOMPARE(track.satellites.size(), satellites.size());
}

void TestChartSeries::movement_data()
{
    // Points at minutes 0, 1, 2, 3 of the period with these event codes.
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("series");
    const qint64 later = Day + 10 * Hour;
    // The series opens with 0 one second before the period, so the rise at the start is drawn as
    // an edge. The start and the move event at the same second both give "0:1", and the park event
    // at minute 2 gives "120:0".
    QTest::newRow("moves-from-start") << QList<int>{ETMove, 0, ETPark, 0} << later << "-1:0 0:1 0:1 120:0";
    // When the first event is a park at a later point, the object must have been moving before it,
    // so the series is on from the period's start.
    QTest::newRow("park-first-at-later-point") << QList<int>{0, ETPark, 0, 0} << later << "-1:0 0:1 60:0";
    // A park at the very first point implies no earlier movement. The move at 60 has no end, so it
    // closes at the period's end, 3600, because the present is later.
    QTest::newRow("park-at-first-point") << QList<int>{ETPark, ETMove, 0, 0} << later << "-1:0 60:1 3600:0";
    QTest::newRow("no-movement-events") << QList<int>{0, 0, 0, 0} << later << "";
    // Here the present, 1800, comes before the period's end, 3600, so the open movement closes at
    // the present.
    QTest::newRow("ends-moving-closed-at-now") << QList<int>{0, ETMove, 0, 0} << qint64(Day + 1800)
                                               << "-1:0 60:1 1800:0";
}

void TestChartSeries::movement()
{
    QFETCH(QList<int>, events);
    QFETCH(qint64, now);
    QFETCH(QString, series);
    PBEventsTreeNode node;
    // Speeds are 0, 10, 20 and 30, hence the maximum of 30 checked below.
    for (int i = 0; i < events.size(); ++i)
        addPoint(&node, Day + unsigned(i) * 60, 10 * i, 9, GPSEventTypes(events.at(i)));
    ChartSeries::Points points;
    ChartSeries::collectPoints(&node, points);
    const ChartSeries::Track track = ChartSeries::track(points, Day, Day + Hour, now);
    QCOMPARE(seriesText(track.moveKeys, track.moveValues, Day), series);
    QCOMPARE(track.maxSpeed, 30.0);
    // Points alone count as data, even in the row whose movement series is empty.
    QCOMPARE(track.hasData(), true);
}

void TestChartSeries::pointsAfterEndLeftOut()
{
    PBEventsTreeNode node;
    addPoint(&node, Day, 10, 9);
    addPoint(&node, Day + 60, 90, 9);
    // The point at exactly the period's end belongs to it, and this one, a second later, does not.
    // Its speed of 200 and its 2 satellites would show up in the maximum and as a red range if it
    // were let in.
    addPoint(&node, Day + 61, 200, 2);
    ChartSeries::Points points;
    ChartSeries::collectPoints(&node, points);
    const ChartSeries::Track track = ChartSeries::track(points, Day, Day + 60, Day + Hour);
    QCOMPARE(track.keys.size(), 2);
    QCOMPARE(track.maxSpeed, 90.0);
    QCOMPARE(track.satelliteRanges.size(), 0);
}

// Builds a period node from "day:segment segment|day:..." where each
// segment is "start-end" in seconds after Day (an empty end leaves it out).
PBEventsTreeNode periodNode(const QString &shape)
{
    PBEventsTreeNode root;
    root.set_timestart(Day);
    // The period covers two days and ends on the last second of the second, Day + 172799.
    root.set_timeend(Day + 2 * 86400 - 1);
    for (const QString &dayText : shape.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        PBEventsTreeNode *day = root.add_children();
        const QString dayEnd = dayText.section(QLatin1Char(':'), 0, 0);
        if (!dayEnd.isEmpty())
            day->set_timeend(Day + dayEnd.toUInt());
        // Empty parts are skipped, so "3600:" gives a day without segments, just as an empty shape
        // gives a period without days.
        for (const QString &segmentText :
             dayText.section(QLatin1Char(':'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            PBEventsTreeNode *segment = day->add_children();
            segment->set_timestart(Day + segmentText.section(QLatin1Char('-'), 0, 0).toUInt());
            const QString end = segmentText.section(QLatin1Char('-'), 1);
            // A text such as "3600-" leaves the end unset, which is how a segment still open is
            // told from a finished one.
            if (!end.isEmpty())
                segment->set_timeend(Day + end.toUInt());
        }
    }
    return root;
}

void TestChartSeries::closingTime_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("closing");
    const qint64 later = Day + 5 * 86400;
    // A unit silent since 13:20 of the first day: its last trip ends there.
    QTest::newRow("silent-since-the-first-day") << "48000:0-3000 3000-48000" << later << qint64(Day + 48000);
    // The last segment of the last day decides: 100000, not the 86400 on which the first day ends.
    QTest::newRow("last-day-of-two") << "86400:0-86400|100000:86400-100000" << later << qint64(Day + 100000);
    // The history reaches 7200 but the present is 7000, and the earlier of the two wins.
    QTest::newRow("reporting-until-now") << "7200:0-3600 3600-7200" << qint64(Day + 7000) << qint64(Day + 7000);
    // With no day to look into, the period's own end is the closing time.
    QTest::newRow("period-without-days") << "" << later << qint64(Day + 2 * 86400 - 1);
    // A day without segments closes at the day's own end.
    QTest::newRow("day-without-segments") << "3600:" << later << qint64(Day + 3600);
    // An open last segment closes at the present, although its day does carry an end.
    QTest::newRow("segment-without-end") << "7200:0-3600 3600-" << later << later;
}

// A series that ends "on" closes where the node's history ends, not at the
// present, when the history stops earlier.
void TestChartSeries::closingTime()
{
    QFETCH(QString, shape);
    QFETCH(qint64, now);
    QFETCH(qint64, closing);
    const PBEventsTreeNode root = periodNode(shape);
    QCOMPARE(ChartSeries::closingTime(&root, now), closing);
    // Without a node there is no history to limit the series, so the present is returned.
    QCOMPARE(ChartSeries::closingTime(nullptr, now), now);
    // A day or a segment closes at its own last moment as well.
    if (root.children_size() > 0) {
        // The last day, asked directly, must give the same answer as the whole period, because the
        // period takes its closing time from that day.
        const PBEventsTreeNode &day = root.children(root.children_size() - 1);
        QCOMPARE(ChartSeries::closingTime(&day, now), closing);
    }
}

void TestChartSeries::fuelGaps_data()
{
    QTest::addColumn<unsigned>("step");
    QTest::addColumn<QString>("gaps");
    // A gap has to be longer than 900 seconds: 901 marks the stretch from value 0 to value 1, and
    // exactly 900 marks nothing.
    QTest::newRow("901s-dashed") << 901u << "[0,1)#dcdcdc";
    QTest::newRow("900s-not") << 900u << "";
}

void TestChartSeries::fuelGaps()
{
    QFETCH(unsigned, step);
    QFETCH(QString, gaps);
    PBEventsTree tree;
    PBSensorConfig *config = addSensor(&tree, 1, "Топливо", STFuel);
    PBEventsTreeNode node;
    const unsigned ten = Day + 10 * Hour;
    addValue(&node, 1, ten, 40);
    addValue(&node, 1, ten + step, 39);
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&node, 1, data);
    // The present is an hour after the first value, so both values lie before it in either row.
    const ChartSeries::Sensor series = ChartSeries::sensor(*config, data, Day, Day + 86399, ten + Hour);
    QCOMPARE(rangesText(series.gaps), gaps);
    if (!series.gaps.isEmpty())
        QCOMPARE(series.gaps.first().pen->style(), Qt::DashLine);
}

void TestChartSeries::fuelLabels()
{
    PBEventsTree tree;
    PBSensorConfig *config = addSensor(&tree, 1, "Топливо", STFuel);
    PBEventsTreeNode node;
    // addValue returns the value it has just added, which lets the event code be set in the same
    // statement.
    addValue(&node, 1, Day + 60, 40)->set_idevent(905);
    addValue(&node, 1, Day + 120, 92.5)->set_idevent(906);
    addValue(&node, 1, Day + 180, 60)->set_idevent(907);
    addValue(&node, 1, Day + 240, 45.4)->set_idevent(908);
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&node, 1, data);
    const ChartSeries::Sensor series = ChartSeries::sensor(*config, data, Day, Day + 3600, Day + 3600);
    // The keys are indices of values, and the amount is the difference from the value before,
    // rounded: 92.5 - 40 = 52.5 becomes 53, and 60 - 45.4 = 14.6 becomes 15. The other two values
    // still get an entry, with an empty text.
    const QMap<int, QString> expected{{0, QString()},
                                      {1, QStringLiteral("Заправка 53л")},
                                      {2, QString()},
                                      {3, QStringLiteral("Cлив 15л")}};
    QCOMPARE(series.labels, expected);
    // The Latin and the Cyrillic letter look the same on screen, so retyping the expected label
    // with the other one would break the comparison above.
    QVERIFY(series.labels.value(3).startsWith(QChar('C'))); // the Latin letter
}

void TestChartSeries::fuelValueRange()
{
    PBEventsTree tree;
    PBSensorConfig *config = addSensor(&tree, 1, "Топливо", STFuel);
    PBEventsTreeNode node;
    addValue(&node, 1, Day + 60, 20);
    addValue(&node, 1, Day + 120, 60);
    addValue(&node, 1, Day + 180, 35);
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&node, 1, data);
    const ChartSeries::Sensor series = ChartSeries::sensor(*config, data, Day, Day + 3600, Day + 3600);
    // The two sums fit a fuel scale that starts at 0, not at the lowest value 20, and ends at the
    // highest value 60, with a margin of 6 on both sides.
    QCOMPARE(series.min - series.margin, -6.0);
    QCOMPARE(series.max + series.margin, 66.0);
}

void TestChartSeries::limitsAndMargin()
{
    PBEventsTree tree;
    PBSensorConfig *config = addSensor(&tree, 1, "Температура", STTemperature);
    config->set_minvalue(-10);
    config->set_maxvalue(90);
    PBEventsTreeNode node;
    addValue(&node, 1, Day + 60, 20);
    addValue(&node, 1, Day + 120, 60);
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&node, 1, data);
    const ChartSeries::Sensor series = ChartSeries::sensor(*config, data, Day, Day + 3600, Day + 3600);
    // The configured limits replace the range of the values, 20 to 60. The margin is 15 percent of
    // the configured span: 0.15 * 100 = 15.
    QCOMPARE(series.min, -10.0);
    QCOMPARE(series.max, 90.0);
    QCOMPARE(series.margin, 15.0);
}

void TestChartSeries::onOffEdges_data()
{
    QTest::addColumn<QList<double>>("offsets"); // seconds from the period's start
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QString>("series");
    // The period runs from Day + 100 to Day + 1000; "now" is Day + 500.
    QTest::newRow("on-at-start") << QList<double>{100, 300} << QList<double>{1, 0} << "99:0 100:1 100:1 300:0";
    // An "off" at 200 as the first value means the sensor was on before it, so the series is on
    // from 100. The "on" at 300 is never switched off and closes at the present, 500, not at the
    // period's end.
    QTest::newRow("off-after-start-taken-as-on") << QList<double>{200, 300} << QList<double>{0, 1}
                                                 << "99:0 100:1 200:0 300:1 500:0";
    // A first value of "on" says nothing about the time before it, so the series stays at 0 until
    // 200.
    QTest::newRow("on-after-start") << QList<double>{200, 300} << QList<double>{1, 0} << "99:0 200:1 300:0";
    // A lone "off" at the start has no "on" stretch to draw, so the series is empty.
    QTest::newRow("single-off-at-start") << QList<double>{100} << QList<double>{0} << "";
}

void TestChartSeries::onOffEdges()
{
    QFETCH(QList<double>, offsets);
    QFETCH(QList<double>, values);
    QFETCH(QString, series);
    PBEventsTree tree;
    PBSensorConfig *config = addSensor(&tree, 1, "Зажигание", STIgnition);
    PBEventsTreeNode node;
    for (int i = 0; i < offsets.size(); ++i)
        addValue(&node, 1, Day + unsigned(offsets.at(i)), values.at(i));
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&node, 1, data);
    const ChartSeries::Sensor result = ChartSeries::sensor(*config, data, Day + 100, Day + 1000, Day + 500);
    // The config sets no chart type, so 2 follows from the ignition type.
    QCOMPARE(result.chartType, 2);
    QCOMPARE(seriesText(result.keys, result.values, Day), series);
}

void TestChartSeries::stateNames()
{
    PBEventsTree tree;
    PBSensorConfig *config = addSensor(&tree, 1, "Режим", STState);
    PBEventsTreeNode node;
    addValue(&node, 1, Day + 60, 1)->set_extdata("Погрузка");
    addValue(&node, 1, Day + 120, 2)->set_extdata("Рейс");
    // Value 1 already has a name from the first entry, and the first name stays.
    addValue(&node, 1, Day + 180, 1)->set_extdata("Другое имя");
    // Without a text the value gets no entry in the names, so 3 is missing from the expected map.
    addValue(&node, 1, Day + 240, 3);
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(&node, 1, data);
    const ChartSeries::Sensor series = ChartSeries::sensor(*config, data, Day, Day + 3600, Day + 3600);
    const QMap<double, QString> expected{{1, QStringLiteral("Погрузка")}, {2, QStringLiteral("Рейс")}};
    QCOMPARE(series.states, expected);
    QCOMPARE(series.chartType, 3);
}

void TestChartSeries::chartTypeAndHeight_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("chartType");
    QTest::addColumn<int>("chartHeight"); // -1: absent
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<int>("expectedHeight");
    // A chart type of 0 in these rows means that the config leaves it unset, and the sensor type
    // then decides.
    QTest::newRow("fuel") << int(STFuel) << 0 << -1 << 1 << 0;
    QTest::newRow("ignition") << int(STIgnition) << 0 << -1 << 2 << 40;
    QTest::newRow("discrete") << int(STDiscrete) << 0 << -1 << 2 << 40;
    QTest::newRow("state") << int(STState) << 0 << -1 << 3 << 40;
    // A chart type given in the config wins over the one that follows from the sensor type, while
    // the height stays that of a state sensor.
    QTest::newRow("state-drawn-as-line") << int(STState) << 1 << -1 << 1 << 40;
    QTest::newRow("analog") << int(STAnalog) << 0 << -1 << 0 << 0;
    // The chart type also affects the height: an analog sensor has 0 by default but 40 once type 4
    // is set.
    QTest::newRow("analog-impulses") << int(STAnalog) << 4 << -1 << 4 << 40;
    QTest::newRow("counter") << int(STCounter) << 0 << -1 << 0 << 40;
    QTest::newRow("height-given") << int(STCounter) << 0 << 90 << 0 << 90;
    // A height of 0 that is set explicitly is kept; only an absent height is replaced by the
    // default 40.
    QTest::newRow("height-zero-given") << int(STState) << 0 << 0 << 3 << 0;
    // An unknown sensor type falls back to chart type 0 and height 0.
    QTest::newRow("unknown-type") << 77 << 0 << -1 << 0 << 0;
}

void TestChartSeries::chartTypeAndHeight()
{
    QFETCH(int, type);
    QFETCH(int, chartType);
    QFETCH(int, chartHeight);
    QFETCH(int, expectedType);
    QFETCH(int, expectedHeight);
    PBSensorConfig config;
    config.set_type(type);
    // The setters run only when the row gives a value, so the field otherwise stays absent and the
    // defaults come into play.
    if (chartType)
        config.set_charttype(chartType);
    if (chartHeight >= 0)
        config.set_chartheight(chartHeight);
    QCOMPARE(ChartSeries::chartType(config), expectedType);
    QCOMPARE(ChartSeries::chartHeight(config), expectedHeight);
}

void TestChartSeries::sensorDataJoinedAcrossNodes()
{
    auto tree = dayTree();
    PBEventsTreeNode *day = tree->mutable_root()->mutable_children(0);
    // The values sit in the first and third segments of the day, and the collecting starts at the
    // root, so it has to go down through two levels.
    addValue(day->mutable_children(0), 5, Day + 8 * Hour, 1);
    addValue(day->mutable_children(2), 5, Day + 10 * Hour, 2);
    day->mutable_children(1)->add_sensorsdata()->set_id(5); // without values: left out
    ChartSeries::SensorData data;
    ChartSeries::collectSensorData(tree->mutable_root(), 5, data);
    QCOMPARE(data.size(), 2);
    ChartSeries::Points points;
    ChartSeries::collectPoints(day, points);
    // The day's three segments hold 60, 12 and 61 points, joined in the order of the nodes into
    // 133.
    QCOMPARE(points.size(), 60 + 12 + 61);
    QCOMPARE(points.first()->time(), Day + 8 * Hour);
    QCOMPARE(points.last()->time(), Day + 11 * Hour);
}

void TestChartSeries::pointAtTime_data()
{
    QTest::addColumn<unsigned>("key");
    QTest::addColumn<int>("expected"); // seconds after Day, -1 for none
    QTest::newRow("exact") << Day + 8 * Hour + 120 << int(8 * Hour + 120);
    // A time between two points gives the earlier one.
    QTest::newRow("one-second-later") << Day + 8 * Hour + 121 << int(8 * Hour + 120);
    // A time before the whole track gives its first point, not none.
    QTest::newRow("before-first") << Day + 3600 << int(8 * Hour);
    // Parking points are five minutes apart, so 400 seconds into it the point at 300 is still the
    // current one.
    QTest::newRow("in-parking") << Day + 9 * Hour + 400 << int(9 * Hour + 300);
    // Past a segment's last point the next segment's first one is taken: 09:59:59 gives 10:00, not
    // the parking's last point.
    QTest::newRow("between-nodes") << Day + 9 * Hour + 3599 << int(10 * Hour);
    // The last point's own time already gives none, because nothing follows it.
    QTest::newRow("last-point") << Day + 11 * Hour << -1;
    QTest::newRow("after-last") << Day + 12 * Hour << -1;
}

void TestChartSeries::pointAtTime()
{
    QFETCH(unsigned, key);
    QFETCH(int, expected);
    auto tree = dayTree();
    const PBGPSPoint *point = PlotterWidget::pointAtTime(&tree->root(), key);
    QCOMPARE(point ? int(point->time() - Day) : -1, expected);
}

void TestChartSeries::pointAtIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected"); // seconds after Day, -1 for none
    QTest::newRow("first") << 0 << int(8 * Hour);
    QTest::newRow("last-of-trip") << 59 << int(8 * Hour + 59 * 60);
    // The index runs on across segments: the first trip takes 0 to 59, so 60 is the first parking
    // point.
    QTest::newRow("first-of-parking") << 60 << int(9 * Hour);
    // 60 + 12 + 61 points make 132 the last index; 133 and negative indices give no point.
    QTest::newRow("last") << 132 << int(11 * Hour);
    QTest::newRow("past-the-end") << 133 << -1;
    QTest::newRow("negative") << -1 << -1;
}

void TestChartSeries::pointAtIndex()
{
    QFETCH(int, index);
    QFETCH(int, expected);
    auto tree = dayTree();
    // The count starts at 0 so that the index is measured from the first point of the whole tree.
    int counter = 0;
    const PBGPSPoint *point = PlotterWidget::pointAtIndex(&tree->root(), counter, index);
    QCOMPARE(point ? int(point->time() - Day) : -1, expected);
}

QTEST_MAIN(TestChartSeries)
#include "tst_chartseries.moc"
