/*
 * Checks the event trees that EventHandlers::eventsTree builds for demo objects: days under a
 * root, trips and parkings under each day, and points, events and sensor values inside those.
 * initTestCase loads the fixture, starts the server and logs a client in, and the tests share
 * these. Most tests call eventsTree directly with a fixed period and a chosen "present", so their
 * results do not depend on the clock. The tests of late or silent units change a copy of an
 * object, which leaves the server's own objects as loaded. The last test sends the same kind of
 * request through the websocket client and checks refusals and repeated replies.
 */
#include <QtTest>

#include <memory>

#include "democlient.h"
#include "democourse.h"
#include "demoserver.h"
#include "eventhandlers.h"
#include "events-tree.pb.h"
#include "events.pb.h"
#include "packet.pb.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

// A Tuesday, midnight UTC.
constexpr quint32 Start = 1700438400;

// The pointers lead into the account's own list, so they hold only while that list is not changed
// or reallocated. A routeSpeed of zero or below counts as standing.
QList<const DemoObject *> objects(DemoServer &server, bool moving)
{
    QList<const DemoObject *> out;
    for (const DemoObject &o : server.account().objects) {
        if ((o.routeSpeed > 0) == moving)
            out << &o;
    }
    return out;
}

// Generated protobuf messages have no operator==, so whole trees are compared by their serialized
// bytes. One differing field anywhere in the tree makes the comparison fail.
QByteArray bytesOf(const PBEventsTree &tree)
{
    return QByteArray::fromStdString(tree.SerializeAsString());
}

}

class TestDemoEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void daysAndSegments();
    void pointsAndOdometer();
    void eventsOfTrips();
    void fuelEventsAndSensor();
    void sensorData();
    void sameRequestSameTree();
    void cutAtThePresent();
    void endsOnTheLastReport();
    void silentObjectEndsAtItsLastReport_data();
    void silentObjectEndsAtItsLastReport();
    void standingObject();
    void requestsOverTheWire_data();
    void requestsOverTheWire();

private:
    // The end is inclusive: Start + 172799 is the last second of the second day. The present is
    // set ten days after Start, so nothing in this period is cut by it.
    PBEventsTree twoDays(const DemoObject &object)
    {
        return EventHandlers::eventsTree(object, Start, Start + 2 * 86400 - 1, Start + 10 * 86400);
    }

    // Members are destroyed in reverse order, so the client goes before the server it is connected
    // to.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
};

void TestDemoEvents::initTestCase()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    // m_client is still empty here and login fills it, so the server must already be listening to
    // have a URL to connect to.
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    // Later tests take at(3) and the first ten moving objects. With fewer, the index could run
    // past the end or the event counts would rest on less data.
    QVERIFY(objects(*m_server, true).size() >= 10);
    QVERIFY(!objects(*m_server, false).isEmpty());
}

// Walks two full days of one moving object and checks the skeleton of the tree: the period is
// echoed back, there is one node per day, and the segments join up inside each day.
void TestDemoEvents::daysAndSegments()
{
    const DemoObject &object = *objects(*m_server, true).first();
    const PBEventsTree tree = twoDays(object);
    QCOMPARE(tree.iddev(), quint32(object.idDev));
    QCOMPARE(tree.timestart(), Start);
    QCOMPARE(tree.timeend(), Start + 2 * 86400 - 1);
    QCOMPARE(tree.root().children_size(), 2);
    for (int d = 0; d < 2; ++d) {
        const PBEventsTreeNode &day = tree.root().children(d);
        QCOMPARE(day.timestart(), Start + d * 86400);
        // Whether ismoving is present at all tells the levels apart: a day leaves it unset, while
        // a trip or a parking sets it to true or false.
        QVERIFY(!day.has_ismoving());
        // Trips and parkings take turns and cover the day without a gap.
        QVERIFY2(day.children_size() >= 20, qPrintable(QString::number(day.children_size())));
        // Holds the end of the previous segment. Neighbours share their boundary second: if a trip
        // ends at Start + 1600, the parking after it must start at Start + 1600, not a second
        // later.
        quint32 at = day.timestart();
        for (int i = 0; i < day.children_size(); ++i) {
            const PBEventsTreeNode &segment = day.children(i);
            QVERIFY(segment.has_ismoving());
            QCOMPARE(segment.timestart(), at);
            QVERIFY(segment.timeend() > segment.timestart());
            if (i > 0)
                QVERIFY(segment.ismoving() != day.children(i - 1).ismoving());
            at = segment.timeend();
        }
        // With the first segment starting at the day's start and each next one joined to it,
        // reaching the day's end here proves full cover.
        QCOMPARE(at, day.timeend());
    }
}

// Checks the points of both days: times lie inside their segment, the odometer does not fall,
// parked points have no speed, and segments open with the right mark.
void TestDemoEvents::pointsAndOdometer()
{
    const PBEventsTree tree = twoDays(*objects(*m_server, true).first());
    // Starts below zero so that a first reading of 0 passes. It is declared outside the loops, so
    // the odometer must not drop across segments or across midnight either.
    double odometer = -1;
    int moveMarks = 0;
    int parkMarks = 0;
    for (const PBEventsTreeNode &day : tree.root().children()) {
        for (const PBEventsTreeNode &segment : day.children()) {
            QVERIFY(segment.points_size() > 0);
            quint32 last = 0;
            for (const PBGPSPoint &p : segment.points()) {
                QVERIFY(p.time() >= segment.timestart() && p.time() <= segment.timeend());
                // Times must grow strictly within a segment. The zero lets the first point
                // through, and since last is reset for each segment, two neighbours may both have
                // a point at their shared second.
                QVERIFY(p.time() > last || last == 0);
                last = p.time();
                QVERIFY(p.tripd() >= odometer);
                odometer = p.tripd();
                QVERIFY(p.sat() >= 7 && p.sat() <= 13);
                QVERIFY(qAbs(p.lon() - 49.1) < 1 && qAbs(p.lat() - 55.8) < 1);
                if (!segment.ismoving())
                    QCOMPARE(p.speed(), 0.f);
                // The comparison yields 0 or 1, so this counts the marks without a branch.
                moveMarks += p.eventtype() == ETMove;
                parkMarks += p.eventtype() == ETPark;
            }
            if (segment.ismoving())
                QVERIFY(segment.points_size() >= 10);
            // A segment that began this day begins with its mark.
            const GPSEventTypes mark = segment.points(0).eventtype();
            // A segment that starts exactly at the day's start may be the rest of one cut at
            // midnight, whose mark belongs to the day before, so it is not asked for a mark.
            if (segment.timestart() != day.timestart())
                QCOMPARE(int(mark), int(segment.ismoving() ? ETMove : ETPark));
        }
    }
    // Twenty alternating segments a day hold ten trips and ten parkings, which over two days comes
    // to about twenty marks of each kind.
    QVERIFY(moveMarks >= 20);
    QVERIFY(parkMarks >= 20);
}

// Checks which events may stand in a trip and which in a parking, and what text they carry. The
// counters at the end make sure that the checks inside the loops did run on real events.
void TestDemoEvents::eventsOfTrips()
{
    int speedings = 0;
    int alarms = 0;
    for (const DemoObject *object : objects(*m_server, true).mid(0, 10)) {
        const PBEventsTree tree = twoDays(*object);
        for (const PBEventsTreeNode &day : tree.root().children()) {
            for (const PBEventsTreeNode &segment : day.children()) {
                for (const PBStatEvent &e : segment.events()) {
                    QVERIFY(e.time() >= segment.timestart() && e.time() <= segment.timeend());
                    // The data is two numbers joined by a bar, the second being 60 and the first
                    // above it. "74|60" passes, while "60|60" fails because the value must exceed
                    // 60.
                    if (e.idevent() == 505) {
                        QVERIFY(segment.ismoving());
                        const QStringList parts = QString::fromStdString(e.data()).split('|');
                        QCOMPARE(parts.size(), 2);
                        QCOMPARE(parts.at(1), QStringLiteral("60"));
                        QVERIFY(parts.at(0).toInt() > 60);
                        ++speedings;
                    }
                    // Of the events seen here, one that carries a name must be the alarm button
                    // event; the others come with a code and no name.
                    if (e.has_name()) {
                        QCOMPARE(QString::fromStdString(e.name()), QStringLiteral("Нажата кнопка ТРЕВОГА"));
                        ++alarms;
                    }
                    if (e.idevent() == 9 || e.idevent() == 904)
                        QVERIFY(segment.ismoving());
                    if (e.idevent() == 18 || e.idevent() == 903)
                        QVERIFY(!segment.ismoving());
                }
            }
        }
    }
    QVERIFY(speedings > 10);
    QVERIFY(alarms > 0);
}

// Looks at a whole week instead of two days, over ten objects, to meet enough fills and drains.
// Each must lie in a parking and be matched by a value of the fuel sensor.
void TestDemoEvents::fuelEventsAndSensor()
{
    int fills = 0;
    int drains = 0;
    for (const DemoObject *object : objects(*m_server, true).mid(0, 10)) {
        const PBEventsTree tree = EventHandlers::eventsTree(*object, Start, Start + 7 * 86400 - 1, Start + 30 * 86400);
        for (const PBEventsTreeNode &day : tree.root().children()) {
            for (const PBEventsTreeNode &segment : day.children()) {
                for (const PBStatEvent &e : segment.events()) {
                    if (e.idevent() != 906 && e.idevent() != 908)
                        continue;
                    QVERIFY(!segment.ismoving());
                    const QStringList parts = QString::fromStdString(e.data()).split('|');
                    QCOMPARE(parts.size(), 2);
                    // The first part equals the sensor id 1 that is looked up below, the second is
                    // the signed amount. "1|35.5" would suit a fill (906) and "1|-12" a drain
                    // (908); an amount of zero fails for both.
                    QCOMPARE(parts.at(0), QStringLiteral("1"));
                    bool ok = false;
                    const double litres = parts.at(1).toDouble(&ok);
                    QVERIFY(ok);
                    QVERIFY(e.idevent() == 906 ? litres > 0 : litres < 0);
                    (e.idevent() == 906 ? fills : drains)++;
                    // The fuel sensor reports the same moment with the event's code.
                    bool marked = false;
                    // The match needs the same second and the same code on sensor 1, so a value
                    // that merely lies near the event does not count.
                    for (const PBSensorData &data : segment.sensorsdata()) {
                        for (const PBSensorValue &v : data.values())
                            marked = marked || (data.id() == 1 && v.time() == e.time() && v.idevent() == e.idevent());
                    }
                    QVERIFY(marked);
                }
            }
        }
    }
    QVERIFY(fills > 5);
    QVERIFY(drains > 0);
}

// Checks that sensor values run in step with the points of their segment and refer to sensors
// listed in the tree's configuration.
void TestDemoEvents::sensorData()
{
    const DemoObject &object = *objects(*m_server, true).first();
    const PBEventsTree tree = twoDays(object);
    QCOMPARE(tree.sensorsconfig_size(), object.sensors.size());
    QSet<int> configured;
    for (const PBSensorConfig &c : tree.sensorsconfig()) {
        configured.insert(c.id());
        QVERIFY(!c.name().empty());
    }
    for (const PBEventsTreeNode &segment : tree.root().children(0).children()) {
        QCOMPARE(segment.sensorsdata_size(), object.sensors.size());
        for (const PBSensorData &data : segment.sensorsdata()) {
            QVERIFY(configured.contains(data.id()));
            // Values and points pair up by index: value i must carry the time of point i, so both
            // lists have to be built from the same moments.
            QCOMPARE(data.values_size(), segment.points_size());
            for (int i = 0; i < data.values_size(); ++i)
                QCOMPARE(data.values(i).time(), segment.points(i).time());
            if (data.id() == 2)
                QCOMPARE(data.values(0).valued(), segment.ismoving() ? 1.0 : 0.0);
            // ismoving is part of the loop condition, so a parking, where a fill may raise the
            // level, runs no iterations. Counting starts at 1 because each value is compared with
            // the one before it.
            if (data.id() == 1) {
                // Fuel never rises while driving.
                for (int i = 1; segment.ismoving() && i < data.values_size(); ++i)
                    QVERIFY(data.values(i).valued() <= data.values(i - 1).valued());
            }
        }
    }
}

// A tree has to depend on nothing but the object, the period and, where it cuts the period, the
// present. Anything random or kept between calls would show up as differing bytes.
void TestDemoEvents::sameRequestSameTree()
{
    const DemoObject &object = *objects(*m_server, true).at(3);
    QCOMPARE(bytesOf(twoDays(object)), bytesOf(twoDays(object)));
    // A later present does not change a past period.
    QCOMPARE(bytesOf(EventHandlers::eventsTree(object, Start, Start + 86399, Start + 86400)),
             bytesOf(EventHandlers::eventsTree(object, Start, Start + 86399, Start + 40 * 86400)));
    // Days are cut from the period's start: the first day of two is the day asked alone.
    const PBEventsTree alone = EventHandlers::eventsTree(object, Start, Start + 86400, Start + 40 * 86400);
    // Both periods end exactly on a midnight, one second later than in the other tests. Just the
    // first day of each is compared, so whatever may follow it in the shorter period does not
    // matter.
    const PBEventsTree two = EventHandlers::eventsTree(object, Start, Start + 2 * 86400, Start + 40 * 86400);
    QCOMPARE(QByteArray::fromStdString(alone.root().children(0).SerializeAsString()),
             QByteArray::fromStdString(two.root().children(0).SerializeAsString()));
}

// Puts the present ten hours into the day (36000 s), then ten seconds before the day begins.
void TestDemoEvents::cutAtThePresent()
{
    const DemoObject &object = *objects(*m_server, true).first();
    const PBEventsTree today = EventHandlers::eventsTree(object, Start, Start + 86399, Start + 36000);
    QCOMPARE(today.root().children_size(), 1);
    const PBEventsTreeNode &day = today.root().children(0);
    // The cut applies to the day and to its last segment alike. A trip or parking under way at the
    // present ends there, not at its planned end.
    QCOMPARE(day.timeend(), Start + 36000);
    QCOMPARE(day.children(day.children_size() - 1).timeend(), Start + 36000);
    for (const PBEventsTreeNode &segment : day.children()) {
        for (const PBGPSPoint &p : segment.points())
            QVERIFY(p.time() <= Start + 36000);
    }
    // A period that has not begun yields a tree with no days, but one that still names the period
    // asked.
    const PBEventsTree future = EventHandlers::eventsTree(object, Start, Start + 86399, Start - 10);
    QCOMPARE(future.root().children_size(), 0);
    QCOMPARE(future.timestart(), Start);
}

// A parked unit reports now and then: the history of the present shows no
// point, sensor value or event later than its last report (a fill begun
// since shows once the unit has told of it), so a chart ends on the live state.
void TestDemoEvents::endsOnTheLastReport()
{
    // A copy, since the test moves its last report time; the other tests use the server's object.
    DemoObject object = *objects(*m_server, true).first();
    const PBEventsTree week = EventHandlers::eventsTree(object, Start, Start + 7 * 86400 - 1, Start + 30 * 86400);
    qint64 fillStart = -1;
    for (const PBEventsTreeNode &day : week.root().children()) {
        for (const PBEventsTreeNode &segment : day.children()) {
            for (const PBStatEvent &e : segment.events()) {
                // Takes the first event 905 that begins more than ten seconds into its segment.
                // The last report is set five seconds before it below, so that report still falls
                // inside the same segment.
                if (e.idevent() == 905 && fillStart < 0 && e.time() > segment.timestart() + 10)
                    fillStart = e.time();
            }
        }
    }
    QVERIFY(fillStart > 0);
    // Integer division finds the day that holds the fill. If the fill begins 200000 s after Start,
    // 200000 / 86400 is 2 and the day starts at Start + 172800.
    const quint32 dayStart = Start + quint32((fillStart - Start) / 86400) * 86400;
    // The fill is 300 s old at the present, yet it began five seconds after the last report, so
    // the unit has not told of it.
    const quint32 now = quint32(fillStart) + 300;
    object.state.gpsTime = quint32(fillStart) - 5;
    const PBEventsTree today = EventHandlers::eventsTree(object, dayStart, dayStart + 86399, now);
    // The day itself still runs to the present here and just its contents stop at the last report.
    // For a unit marked offline the day node ends at the report too, as
    // silentObjectEndsAtItsLastReport checks.
    QCOMPARE(today.root().children(0).timeend(), now);
    qint64 lastPoint = -1;
    for (const PBEventsTreeNode &segment : today.root().children(0).children()) {
        for (const PBGPSPoint &p : segment.points()) {
            QVERIFY2(p.time() <= object.state.gpsTime, qPrintable(QString::number(p.time())));
            lastPoint = qMax<qint64>(lastPoint, p.time());
        }
        for (const PBStatEvent &e : segment.events())
            QVERIFY2(e.time() <= object.state.gpsTime, qPrintable(QString::number(e.idevent())));
        for (const PBSensorData &data : segment.sensorsdata()) {
            for (const PBSensorValue &v : data.values())
                QVERIFY(v.time() <= object.state.gpsTime);
        }
    }
    // Not being later is not enough: there must be a point at the very second of the last report.
    QCOMPARE(lastPoint, qint64(object.state.gpsTime));

    // Once the unit has reported after the fill began, the fill is there.
    object.state.gpsTime = now;
    // Same period and same present as before. The report time is the one thing that changed, so
    // the fill can appear for no other reason.
    const PBEventsTree later = EventHandlers::eventsTree(object, dayStart, dayStart + 86399, now);
    bool fill = false;
    for (const PBEventsTreeNode &segment : later.root().children(0).children()) {
        for (const PBStatEvent &e : segment.events())
            fill = fill || (e.idevent() == 905 && e.time() == fillStart);
    }
    QVERIFY(fill);
}

// Where a silent unit last reported, for the rows of the test below.
enum class LastReport { MidTrip, MidParking, AtTripEnd, Standing, BeforePeriod, AfterPeriod };
// QFETCH and addColumn pass values through QVariant, which needs the enum declared as a metatype
// at global scope before its first use.
Q_DECLARE_METATYPE(LastReport)

void TestDemoEvents::silentObjectEndsAtItsLastReport_data()
{
    // The column name must match the variable name given to QFETCH in the test.
    QTest::addColumn<LastReport>("lastReport");
    QTest::newRow("mid-trip") << LastReport::MidTrip;
    QTest::newRow("mid-parking") << LastReport::MidParking;
    QTest::newRow("at-a-trip-end") << LastReport::AtTripEnd;
    QTest::newRow("standing-object") << LastReport::Standing;
    QTest::newRow("before-the-period") << LastReport::BeforePeriod;
    QTest::newRow("after-the-period") << LastReport::AfterPeriod;
}

// A unit that stopped reporting has no trip, parking, point or event after
// its last report, however late the present: its tree is the one it had when
// it last reported, as the tree of a unit still reporting then.
void TestDemoEvents::silentObjectEndsAtItsLastReport()
{
    QFETCH(LastReport, lastReport);
    DemoObject object = *objects(*m_server, lastReport != LastReport::Standing).first();
    // Gives the test the trip times of this object, so that the report can be placed at a chosen
    // spot of its route.
    const DemoCourse course(object);
    const qint64 c = course.cycleAt(Start + 10 * 3600);
    // Ten in the morning of the asked day. The standing row keeps this value, as it has no trip to
    // aim at.
    qint64 reported = Start + 10 * 3600;
    switch (lastReport) {
    case LastReport::MidTrip:
        // Half of the trip's duration after its start: for a trip of 1200 s, 600 s in.
        reported = course.tripStart(c) + course.tripDuration(c) / 2;
        break;
    case LastReport::MidParking:
        // Fifteen minutes into the parking. This relies on the parking lasting longer than that,
        // or the report would fall into the next trip.
        reported = course.tripEnd(c) + 900;
        break;
    case LastReport::AtTripEnd:
        // The boundary second belongs to both the trip and the parking after it. The tree must
        // stop with the trip and not add a parking of zero length.
        reported = course.tripEnd(c);
        break;
    case LastReport::Standing:
        break;
    case LastReport::BeforePeriod:
        reported = Start - 3600;
        break;
    case LastReport::AfterPeriod:
        reported = Start + 2 * 86400;
        break;
    }
    object.offline = true;
    object.state.gpsTime = quint32(reported);
    // Thirty days after Start lies far beyond every report time above, so what ends the tree is
    // the silence and not the present.
    const quint32 now = Start + 30 * 86400;
    const PBEventsTree tree = EventHandlers::eventsTree(object, Start, Start + 86399, now);
    QCOMPARE(tree.timestart(), Start);
    QCOMPARE(tree.timeend(), Start + 86399);

    // Nothing after the last report, however late the present; the same tree
    // as the unit's, reporting, had then.
    DemoObject reporting = object;
    reporting.offline = false;
    // The same unit, still reporting, asked at the moment of its last report. All report times
    // above are earlier than now, so the minimum picks the report time.
    const PBEventsTree then =
        EventHandlers::eventsTree(reporting, Start, Start + 86399, quint32(qMin<qint64>(reported, now)));
    QCOMPARE(tree.root().children_size(), lastReport == LastReport::BeforePeriod ? 0 : 1);
    // There is no day node to look into in this case, so the test must stop before children(0) is
    // read.
    if (lastReport == LastReport::BeforePeriod) {
        QCOMPARE(bytesOf(tree), bytesOf(then));
        return;
    }
    const PBEventsTreeNode &day = tree.root().children(0);
    // A report after the period leaves the day whole, up to Start + 86399; an earlier report
    // shortens it.
    const qint64 end = qMin<qint64>(reported, Start + 86399);
    QCOMPARE(qint64(day.timeend()), end);
    quint32 at = Start;
    qint64 lastPoint = -1;
    for (const PBEventsTreeNode &segment : day.children()) {
        QCOMPARE(segment.timestart(), at);
        at = segment.timeend();
        for (const PBGPSPoint &p : segment.points()) {
            QVERIFY2(p.time() <= end, qPrintable(QString::number(p.time())));
            lastPoint = qMax<qint64>(lastPoint, p.time());
        }
        for (const PBStatEvent &e : segment.events())
            QVERIFY2(e.time() <= end, qPrintable(QString::number(e.idevent())));
        for (const PBSensorData &data : segment.sensorsdata()) {
            for (const PBSensorValue &v : data.values())
                QVERIFY(v.time() <= end);
        }
    }
    // The segments joined up from Start and the last one ends exactly at the cut.
    QCOMPARE(qint64(at), end);
    const PBEventsTreeNode &last = day.children(day.children_size() - 1);
    // A trip the report ended ends there too; no parking follows it yet.
    if (lastReport == LastReport::MidTrip || lastReport == LastReport::AtTripEnd)
        QCOMPARE(last.ismoving(), true);
    if (lastReport == LastReport::MidParking)
        QCOMPARE(last.ismoving(), false);
    // Skipped when the report came after the period, since the day then holds no point of that
    // moment.
    if (reported <= Start + 86399) {
        // The track ends where the unit was when it last reported.
        QCOMPARE(lastPoint, reported);
        const PBGPSPoint &point = last.points(last.points_size() - 1);
        // odometerKm takes the cycle as well as the time, so the segment is looked up first. The
        // course counts in kilometres and the point in metres: 12.5 km is compared as 12500.
        const DemoCourse::Segment segment = course.segmentAt(reported);
        QCOMPARE(point.tripd(), course.odometerKm(segment.cycle, reported) * 1000);
    }
    QCOMPARE(bytesOf(tree), bytesOf(then));
}

// An object without a route has one parking for each day, cut at midnight like any segment, with
// no events and an unchanging longitude and odometer.
void TestDemoEvents::standingObject()
{
    const DemoObject &object = *objects(*m_server, false).first();
    const PBEventsTree tree = twoDays(object);
    QCOMPARE(tree.root().children_size(), 2);
    for (const PBEventsTreeNode &day : tree.root().children()) {
        QCOMPARE(day.children_size(), 1);
        const PBEventsTreeNode &parking = day.children(0);
        QVERIFY(!parking.ismoving());
        QCOMPARE(parking.events_size(), 0);
        // 86400 / 144 = 600, so an even spread is one point every ten minutes.
        QCOMPARE(parking.points_size(), 144);
        for (const PBGPSPoint &p : parking.points()) {
            QCOMPARE(p.lon(), parking.points(0).lon());
            QCOMPARE(p.tripd(), parking.points(0).tripd());
        }
    }
}

void TestDemoEvents::requestsOverTheWire_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<quint32>("timeStart");
    QTest::addColumn<quint32>("timeEnd");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("days");

    // Data functions run after initTestCase, so the loaded fixture can be read here.
    const int moving = objects(*m_server, true).first()->idDev;
    QTest::newRow("two-past-days") << moving << Start << Start + 2 * 86400 - 1 << false << 2;
    // An empty period is a valid question with an empty answer. The two rows below it are errors,
    // and their day count is not checked because the test returns early.
    QTest::newRow("start-equals-end") << moving << Start << Start << false << 0;
    QTest::newRow("unknown-object") << 99999 << Start << Start + 86399 << true << 0;
    QTest::newRow("longer-than-62-days") << moving << Start << Start + 63 * 86400 << true << 0;
    // The limit is on what is asked; the answer stops at the present.
    const quint32 hourAgo = quint32(QDateTime::currentSecsSinceEpoch() - 3600);
    QTest::newRow("62-days-from-an-hour-ago") << moving << hourAgo << hourAgo + 62 * 86400 << false << 1;
}

void TestDemoEvents::requestsOverTheWire()
{
    QFETCH(int, idDev);
    QFETCH(quint32, timeStart);
    QFETCH(quint32, timeEnd);
    QFETCH(bool, refused);
    QFETCH(int, days);

    PBGetEvents request;
    request.set_iddev(quint32(idDev));
    request.set_timestart(timeStart);
    request.set_timeend(timeEnd);
    request.set_datasets(55);
    request.set_astree(true);
    QList<PBPacket> replies;
    // The callbacks write into replies by reference. This object is declared after that list, so
    // it is destroyed before it.
    QObject context;
    // Both requests go out before a reply is awaited, and at the end the two payloads must be
    // equal byte for byte.
    for (int i = 0; i < 2; ++i)
        m_client->request(PTGetEvents, request, &context, [&](const PBPacket &reply) { replies << reply; });
    // Keeps the event loop running while it waits, which the socket needs to deliver the replies.
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, 10000);
    // An error code other than zero is how a refusal shows; the payload is not looked at then.
    QCOMPARE(replies.at(0).errorcode() != 0, refused);
    if (refused)
        return;
    QCOMPARE(int(replies.at(0).type()), int(PTEventsTree));
    PBEventsTree tree;
    QVERIFY(tree.ParseFromString(replies.at(0).data()));
    QCOMPARE(tree.root().children_size(), days);
    QCOMPARE(replies.at(1).data(), replies.at(0).data());
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestDemoEvents)
#include "tst_demoevents.moc"
