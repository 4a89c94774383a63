/*
 * Sends report requests to an in-process demo server and checks the replies packet by packet and
 * figure by figure. Each test starts with a new server and a logged-in client, and init() picks an
 * object that drives, so that the reports have something to show. Requests travel over the socket,
 * mostly through run(), or go straight to DemoReports::compute() where only the result matters.
 * Expected figures are worked out separately, from the demo course, the events tree and the time
 * of an object's last report. One test looks at addresses instead, since reports and events must
 * name a place alike.
 */
#include <QDateTime>
#include <QtTest>

#include "addresshandlers.h"
#include "democlient.h"
#include "democourse.h"
#include "demoserver.h"
#include "eventhandlers.h"
#include "events-tree.pb.h"
#include "geocode.pb.h"
#include "geozonehandlers.h"
#include "reporthandlers.h"
#include "reports.pb.h"
#include "quiet.h"

namespace {

// Yesterday, as whole UTC days.
PBGetDeviceReportList request(const QString &script, const QList<int> &objects, bool progress = true)
{
    PBGetDeviceReportList asked;
    // The result carries this name back, and scriptsGiveTheirTables() compares it.
    asked.set_name("Отчет");
    asked.set_script(script.toStdString());
    for (int id : objects)
        asked.add_iddevlist(id);
    // Whole-number division drops the seconds since midnight UTC: 1700000000 / 86400 is 19675, and
    // 19675 * 86400 is 1699920000, the start of that day.
    const qint64 today = QDateTime::currentSecsSinceEpoch() / 86400 * 86400;
    asked.set_timestart(quint32(today - 86400));
    // The end is the last second that belongs to the period, so yesterday runs from 00:00:00 to
    // 23:59:59.
    asked.set_timeend(quint32(today - 1));
    asked.set_subscribeprogress(progress);
    return asked;
}

double cell(const PBReportTableRow &row, int column)
{
    // Table values travel as text. Text that is no number gives 0 without an error, so a zero here
    // can also mean a wrong column.
    return QString::fromStdString(row.values(column)).toDouble();
}

// Seconds the course drives in [from, to).
qint64 drivingSeconds(const DemoCourse &course, qint64 from, qint64 to)
{
    qint64 seconds = 0;
    // Begins one cycle early so that a trip still running at from would be counted. Each trip adds
    // its overlap with the period: for 100 to 200, a trip from 150 to 260 adds 50, and one from
    // 210 to 260 gives -10, which is cut to 0. A course that does not move adds nothing.
    for (qint64 c = course.cycleAt(from) - 1; course.moves() && c <= course.cycleAt(to); ++c)
        seconds += qMax<qint64>(0, qMin(to, course.tripEnd(c)) - qMax(from, course.tripStart(c)));
    return seconds;
}

QStringList fieldNames(const PBReportTable &table)
{
    QStringList names;
    for (const PBReportTableField &field : table.fields())
        names.append(QString::fromStdString(field.name()));
    return names;
}

} // namespace

// The demo server's report runs: progress then one result whose tables have
// the layout the standard templates expect, errors, and the abort.
class TstDemoReports : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_server = std::make_unique<DemoServer>();
        QString error;
        QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
        QVERIFY(m_server->listen());
        DemoReports::of(*m_server)->setStepInterval(5);
        // Four steps mean four packets: three with progress only, and the fourth with the result.
        // Waits for packet index 3 in the tests depend on this number.
        DemoReports::of(*m_server)->setProgressSteps(4);
        m_client = std::make_unique<DemoClient>();
        QVERIFY(m_client->open(m_server->url()));
        QVERIFY(m_client->loginAndWait(QStringLiteral("tovik"), QStringLiteral("tovik")));
        // Takes the lowest id whose object has idOrg 1, a route of at least two points and a
        // speed; without these there would be no trips to report. The loop ends at the first hit
        // because m_driver is then no longer 0.
        for (int id = 1; id < 100 && m_driver == 0; ++id) {
            const DemoObject *object = m_server->account().object(id);
            if (object && object->idOrg == 1 && object->route.size() > 1 && object->routeSpeed > 0)
                m_driver = id;
        }
        QVERIFY(m_driver > 0);
    }
    void cleanup()
    {
        // The client goes before the server it is connected to.
        m_client.reset();
        m_server.reset();
        // Zero makes init() search again; an old id would end its loop at once.
        m_driver = 0;
    }

    void scriptsGiveTheirTables_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("objects");
        // The exact names, in order, of the second table's fields. Other tests read cells by these
        // positions.
        QTest::addColumn<QStringList>("detailFields");
        QTest::newRow("daily-mileage") << "std_daily_mileage" << 2
                                       << QStringList({"object", "period_start", "period_end", "mileage", "moving_time",
                                                       "parking_time", "max_speed"});
        QTest::newRow("trips-parkings") << "std_trips_parkings" << 1
                                        << QStringList({"kind", "time_start", "time_end", "duration", "lon_start",
                                                        "lat_start", "addr_start", "lon_end", "lat_end", "addr_end",
                                                        "mileage", "max_speed"});
        QTest::newRow("fuel") << "std_fuel" << 1
                              << QStringList({"day", "fuel_start", "fuel_end", "refuelled", "drained", "consumed",
                                              "mileage"});
    }
    void scriptsGiveTheirTables()
    {
        QFETCH(QString, script);
        QFETCH(int, objects);
        QFETCH(QStringList, detailFields);
        QList<int> ids = {m_driver};
        // The second object only has to differ from the driver: id 2 when the driver is 1,
        // otherwise id 1.
        if (objects == 2)
            ids.append(m_driver == 1 ? 2 : 1);
        const int uid = m_client->send(PTGetDeviceReportList, request(script, ids).SerializeAsString());
        PBPacket last;
        // The last argument is the index, from 0, among the replies to this request, so 3 waits
        // for the fourth packet.
        QVERIFY(m_client->waitFor(uid, &last, 10000, 3));
        // Three progress packets, then the result with its progress complete.
        for (int i = 0; i < 3; ++i) {
            PBPacket packet;
            // The earlier packets are already there once the fourth has come, so a short timeout
            // is enough.
            QVERIFY(m_client->waitFor(uid, &packet, 100, i));
            PBDeviceReportList progress;
            QVERIFY(progress.ParseFromString(packet.data()));
            QCOMPARE(progress.reports_size(), 0);
            QCOMPARE(progress.progress().current(), i + 1);
            QCOMPARE(progress.progress().total(), 4);
        }
        QCOMPARE(last.type(), PTDeviceReportList);
        PBDeviceReportList list;
        QVERIFY(list.ParseFromString(last.data()));
        QCOMPARE(list.progress().current(), 4);
        QCOMPARE(list.reports_size(), 1);
        QCOMPARE(QString::fromStdString(list.reports(0).name()), QStringLiteral("Отчет"));
        // Table 0 is the summary with a single row, table 1 holds the detail rows; both are read
        // below.
        QVERIFY(list.reports(0).tables_size() >= 2);
        for (const PBReportTable &table : list.reports(0).tables()) {
            QVERIFY(table.fields_size() > 0);
            QVERIFY(table.rows_size() > 0);
            // Values belong to fields by position alone, so a row of another length could not be
            // read.
            for (const PBReportTableRow &row : table.rows())
                QCOMPARE(row.values_size(), table.fields_size());
        }
        QCOMPARE(list.reports(0).tables(0).rows_size(), 1);
        QCOMPARE(fieldNames(list.reports(0).tables(1)), detailFields);
        // Gives a surplus packet time to arrive before the count: three progress packets and one
        // result make 4.
        Quiet::wait(Quiet::events);
        QCOMPARE(m_client->countFor(uid), 4);
    }

    void geozoneVisitsListTheZonesPassed()
    {
        // A circle of 400 m around a corner of the driving object's route.
        DemoGeoOrg &org = DemoGeozones::of(*m_server)->org(1);
        // Index 1 exists because init() accepts only routes with more than one point.
        const QPointF corner = m_server->account().object(m_driver)->route.at(1);
        DemoGeozone zone;
        zone.id = DemoGeozones::of(*m_server)->nextId();
        zone.idOrg = 1;
        // The angle brackets show that the report returns the name as it is, not escaped.
        zone.name = QStringLiteral("Склад <№1>");
        zone.geoJson = GeozoneHandlers::pointJson(corner.x(), corner.y());
        zone.hasRadius = true;
        zone.radius = 400;
        // org is a reference, so the zone lands in the server's own data, where compute() finds it
        // by the id requested below.
        org.geozones.insert(zone.id, zone);

        PBGetDeviceReportList asked = request(QStringLiteral("std_geozone_visits"), {m_driver});
        asked.add_idgeolist(zone.id);
        // Called directly, this returns the result at once, with no run and no progress packets to
        // wait for.
        const PBDeviceReportList list =
            DemoReports::of(*m_server)->compute(asked, 1, quint32(QDateTime::currentSecsSinceEpoch()), nullptr);
        QCOMPARE(list.reports_size(), 1);
        const PBReportTable &visits = list.reports(0).tables(1);
        QCOMPARE(fieldNames(visits), QStringList({"object", "geozone", "time_in", "time_out", "duration", "mileage"}));
        QVERIFY(visits.rows_size() > 1);
        for (const PBReportTableRow &row : visits.rows()) {
            QCOMPARE(QString::fromStdString(row.values(1)), zone.name);
            // Columns 2 and 3 are time_in and time_out, in the order checked above.
            QVERIFY(std::stoll(row.values(3)) >= std::stoll(row.values(2)));
        }
    }

    void reportWithoutDataHasEmptyTables_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("fuelSensor");
        // Zero leaves the request without a geozone.
        QTest::addColumn<int>("geozone");
        QTest::addColumn<QStringList>("detailFields");
        QTest::newRow("fuel-without-sensor") << "std_fuel" << false << 0
                                             << QStringList({"day", "fuel_start", "fuel_end", "refuelled", "drained",
                                                             "consumed", "mileage"});
        // true means that the object may have a fuel sensor, not that it must: the report is to be
        // empty because of the zone id, whichever object is taken.
        QTest::newRow("no-geozone-visited") << "std_geozone_visits" << true << 999999
                                            << QStringList({"object", "geozone", "time_in", "time_out", "duration",
                                                            "mileage"});
    }

    // A report without data ends like any other: one result whose tables
    // have their fields and no rows.
    void reportWithoutDataHasEmptyTables()
    {
        QFETCH(QString, script);
        QFETCH(bool, fuelSensor);
        QFETCH(int, geozone);
        QFETCH(QStringList, detailFields);
        int id = 0;
        // Ends at the first object that fits. With fuelSensor false, objects with a sensor of type
        // 1 are passed over, since they would give the fuel report rows.
        for (int candidate = 1; candidate < 200 && id == 0; ++candidate) {
            const DemoObject *object = m_server->account().object(candidate);
            if (!object || object->idOrg != 1)
                continue;
            bool hasFuel = false;
            for (const DemoSensor &sensor : object->sensors)
                hasFuel = hasFuel || sensor.type == 1;
            if (fuelSensor || !hasFuel)
                id = candidate;
        }
        QVERIFY(id > 0);
        PBGetDeviceReportList asked = request(script, {id});
        if (geozone != 0)
            asked.add_idgeolist(geozone);
        PBDeviceReportList list;
        QVERIFY(run(asked, &list));
        QCOMPARE(list.progress().current(), list.progress().total());
        QCOMPARE(list.reports_size(), 1);
        QCOMPARE(list.reports(0).tables_size(), 2);
        for (const PBReportTable &table : list.reports(0).tables()) {
            // The fields must be there even without rows.
            QVERIFY(table.fields_size() > 0);
            QCOMPARE(table.rows_size(), 0);
        }
        QCOMPARE(fieldNames(list.reports(0).tables(1)), detailFields);
    }

    // The trips report names a parking by the position the events list gives
    // it, so both ask the geocoder for the same place.
    void parkingPositionsAreTheEventsOwn()
    {
        const DemoObject *object = m_server->account().object(m_driver);
        // Both computations get the same moment, so a tick of the clock between them cannot make
        // them differ.
        const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
        const PBGetDeviceReportList asked = request(QStringLiteral("std_trips_parkings"), {m_driver});
        const PBDeviceReportList list = DemoReports::of(*m_server)->compute(asked, 1, now, nullptr);
        QCOMPARE(list.reports_size(), 1);
        const PBReportTable &rows = list.reports(0).tables(1);
        const PBEventsTree tree = EventHandlers::eventsTree(*object, asked.timestart(), asked.timeend(), now);
        // Parkings by their start time, which is how a report row finds its counterpart. A segment
        // without points has no position to compare and is left out.
        QMap<qint64, PBGPSPoint> parkings;
        for (const PBEventsTreeNode &day : tree.root().children()) {
            for (const PBEventsTreeNode &segment : day.children()) {
                if (!segment.ismoving() && segment.points_size() > 0)
                    parkings.insert(segment.timestart(), segment.points(0));
            }
        }
        int compared = 0;
        for (const PBReportTableRow &row : rows.rows()) {
            const qint64 start = QString::fromStdString(row.values(1)).toLongLong();
            // Trips are skipped, and so are parkings for which the tree has no segment starting at
            // the same second. The count after the loop makes sure that the test did not skip
            // every row.
            if (QString::fromStdString(row.values(0)) != QStringLiteral("Стоянка") || !parkings.contains(start))
                continue;
            const PBGPSPoint &point = parkings.value(start);
            const double lon = QString::fromStdString(row.values(4)).toDouble();
            const double lat = QString::fromStdString(row.values(5)).toDouble();
            // QCOMPARE allows doubles only a tiny relative difference, so a position rounded to
            // float or to a few decimals would fail.
            QCOMPARE(lon, point.lon());
            QCOMPARE(lat, point.lat());
            ++compared;
        }
        QVERIFY(compared > 0);
    }

    // At a corner of a route two streets are equally near: a position a
    // centimetre off, as another view may send it, keeps the address.
    void cornerAddressHoldsForNearbyPositions()
    {
        const QVector<QPointF> &route = m_server->account().object(m_driver)->route;
        int corners = 0;
        // Eight corners at most keep the test short; the route's first point is not used.
        for (int i = 1; i < route.size() && corners < 8; ++i, ++corners) {
            const QPointF corner = route.at(i);
            const QString expected =
                QString::fromStdString(AddressHandlers::addressAt(*m_server, 1, corner.x(), corner.y()).label());
            // Three offsets are about a centimetre. The last is the error of storing the corner as
            // float: between 32 and 64 degrees, floats lie about 3.8e-6 apart, so it can reach
            // 1.9e-6 degrees, some 20 cm of latitude.
            for (const QPointF &offset : {QPointF(1e-7, 0), QPointF(0, -1e-7), QPointF(-1e-7, 1e-7),
                                          QPointF(double(float(corner.x())) - corner.x(),
                                                  double(float(corner.y())) - corner.y())}) {
                const QString label = QString::fromStdString(
                    AddressHandlers::addressAt(*m_server, 1, corner.x() + offset.x(), corner.y() + offset.y()).label());
                QCOMPARE(label, expected);
            }
        }
        QVERIFY(corners > 0);
    }

    void silentObjectsAddNothingAfterTheirLastReport_data()
    {
        // Days added in front of today: 0 asks for today alone, 2 for three days.
        QTest::addColumn<int>("daysBefore");
        QTest::newRow("today") << 0;
        QTest::newRow("yesterday-and-today") << 1;
        QTest::newRow("three-days") << 2;
    }

    // The daily mileage of a group that holds units gone silent yesterday:
    // each of them is counted up to its last report (today: nothing at all),
    // its moving time is the time its course drove until then, and the
    // group's totals are the sums of the rows.
    void silentObjectsAddNothingAfterTheirLastReport()
    {
        QFETCH(int, daysBefore);
        QList<int> ids = {m_driver};
        for (const DemoObject &object : m_server->account().objects) {
            if (object.idOrg == 1 && object.offline)
                ids.append(object.idDev);
        }
        // The driver and at least two silent units, or the sums below would prove little.
        QVERIFY(ids.size() >= 3);
        PBGetDeviceReportList asked = request(QStringLiteral("std_daily_mileage"), ids);
        const qint64 today = QDateTime::currentSecsSinceEpoch() / 86400 * 86400;
        const qint64 from = today - daysBefore * 86400;
        // The last second of today, usually still ahead of the present moment, so the period
        // reaches past each silent unit's last report.
        const qint64 to = today + 86399;
        asked.set_timestart(quint32(from));
        asked.set_timeend(quint32(to));
        PBDeviceReportList list;
        QVERIFY(run(asked, &list));
        QCOMPARE(list.reports_size(), 1);
        const PBReportTable &header = list.reports(0).tables(0);
        const PBReportTable &rows = list.reports(0).tables(1);
        // One row per object for the whole period, however many days it spans.
        QCOMPARE(rows.rows_size(), ids.size());

        double km = 0;
        qint64 moving = 0;
        int silent = 0;
        for (const PBReportTableRow &row : rows.rows()) {
            // The sums are taken before silent units are singled out, because the header totals
            // include the driver too.
            km += cell(row, 3);
            moving += qint64(cell(row, 4));
            const QString name = QString::fromStdString(row.values(0));
            const DemoObject *object = nullptr;
            for (int id : qAsConst(ids)) {
                // The table carries no id, so the object is found by name; names must be unique
                // among those asked for.
                if (m_server->account().object(id)->name == name)
                    object = m_server->account().object(id);
            }
            QVERIFY2(object, qPrintable(name));
            if (!object->offline)
                continue;
            ++silent;
            const DemoCourse course(*object);
            // The last report, held within the period. For a unit that fell silent yesterday and a
            // period of today alone, gpsTime lies before from, so end equals from and the expected
            // times and mileage all become 0.
            const qint64 end = qBound(from, qint64(object->state.gpsTime), to);
            QVERIFY2(object->state.gpsTime < today, qPrintable(name));
            QCOMPARE(qint64(cell(row, 4)), drivingSeconds(course, from, end));
            // Moving and parking time together fill the span up to the last report, with no second
            // lost or counted twice.
            QCOMPARE(qint64(cell(row, 4) + cell(row, 5)), end - from);
            // Distance is the difference of two odometer readings of the course, each taken with
            // the cycle that its moment falls in.
            const double expectedKm =
                course.odometerKm(course.segmentAt(end).cycle, end) - course.odometerKm(course.segmentAt(from).cycle, from);
            QVERIFY2(qAbs(cell(row, 3) - expectedKm) < 1e-6,
                     qPrintable(QStringLiteral("%1: %2 km, expected %3").arg(name).arg(cell(row, 3)).arg(expectedKm)));
            // With no time counted there is no speed to report either.
            if (end == from)
                QCOMPARE(cell(row, 6), 0.0);
        }
        // Everyone except m_driver, which therefore has to be an object that still reports.
        QCOMPARE(silent, ids.size() - 1);
        QCOMPARE(header.rows_size(), 1);
        // The header has the mileage in column 2 and the moving time in column 3, one place before
        // their columns in the rows.
        QCOMPARE(qint64(cell(header.rows(0), 3)), moving);
        // The values went through text and a sum, so the comparison leaves a small margin.
        QVERIFY(qAbs(cell(header.rows(0), 2) - km) < 1e-6);
    }

    // The trips and parkings of a silent unit end at its last report.
    void tripsOfASilentObjectEndAtItsLastReport()
    {
        const DemoObject *object = nullptr;
        for (const DemoObject &o : m_server->account().objects) {
            // The first silent unit that drives; one without speed would have no trips to check.
            if (o.idOrg == 1 && o.offline && o.routeSpeed > 0 && !object)
                object = &o;
        }
        QVERIFY(object);
        PBGetDeviceReportList asked = request(QStringLiteral("std_trips_parkings"), {object->idDev});
        // Moves the end from yesterday's last second to today's, well past the last report, so
        // that the cut shows.
        asked.set_timeend(asked.timeend() + 86400);
        PBDeviceReportList list;
        QVERIFY(run(asked, &list));
        QCOMPARE(list.reports_size(), 1);
        const PBReportTable &header = list.reports(0).tables(0);
        const PBReportTable &rows = list.reports(0).tables(1);
        QVERIFY(rows.rows_size() > 2);
        const qint64 lastReport = object->state.gpsTime;
        qint64 at = asked.timestart();
        qint64 moving = 0;
        for (const PBReportTableRow &row : rows.rows()) {
            // Each row must begin where the one before it ended, the first at the start of the
            // period. A gap or an overlap between trips and parkings fails here.
            QCOMPARE(qint64(cell(row, 1)), at);
            at = qint64(cell(row, 2));
            QVERIFY2(at <= lastReport, qPrintable(QString::number(at)));
            if (QString::fromStdString(row.values(0)) == QStringLiteral("Поездка"))
                moving += qint64(cell(row, 3));
        }
        // The chain of rows must also reach the last report, not merely stay within it.
        QCOMPARE(at, lastReport);
        QCOMPARE(qint64(cell(header.rows(0), 2)), moving);
        // Header columns 2 and 3 are driving and parking time; together they cover the period up
        // to the last report.
        QCOMPARE(qint64(cell(header.rows(0), 2) + cell(header.rows(0), 3)), lastReport - asked.timestart());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("objects");
        // Seconds from yesterday's midnight to the end of the period: 86400 is acceptable, -10
        // ends before the start, and 63 days go beyond the 62 that the error text allows.
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown-script") << "rm -rf" << QList<int>({1}) << 86400 << "Неизвестный отчет";
        QTest::newRow("foreign-object") << "std_fuel" << QList<int>({99999}) << 86400 << "Объект не найден";
        QTest::newRow("no-object") << "std_fuel" << QList<int>() << 86400 << "Нет выбранных объектов";
        QTest::newRow("reversed-period") << "std_fuel" << QList<int>({1}) << -10 << "Неверный период отчета";
        QTest::newRow("too-long") << "std_fuel" << QList<int>({1}) << 63 * 86400
                                  << "Период запроса не может превышать 62 суток";
    }
    void refusals()
    {
        QFETCH(QString, script);
        QFETCH(QList<int>, objects);
        QFETCH(int, length);
        QFETCH(QString, error);
        PBGetDeviceReportList asked = request(script, objects);
        // Added in 64 bits, so that a negative length is subtracted before the value becomes
        // unsigned again.
        asked.set_timeend(quint32(qint64(asked.timestart()) + length));
        PBPacket reply;
        QVERIFY(m_client->waitFor(m_client->send(PTGetDeviceReportList, asked.SerializeAsString()), &reply));
        // The code is the same for each refusal; the text alone tells them apart.
        QCOMPARE(int(reply.errorcode()), int(PEOther));
        QCOMPARE(QString::fromStdString(reply.errorstring()), error);
    }

    void emptyRequestAbortsOnlyThisSession()
    {
        DemoReports *reports = DemoReports::of(*m_server);
        // Enough steps to keep both runs going until they are aborted.
        reports->setProgressSteps(1000);
        DemoClient other;
        QVERIFY(other.open(m_server->url()));
        QVERIFY(other.loginAndWait(QStringLiteral("operator"), QStringLiteral("operator")));
        const int mine = m_client->send(PTGetDeviceReportList,
                                        request(QStringLiteral("std_trips_parkings"), {m_driver}).SerializeAsString());
        const int theirs = other.send(PTGetDeviceReportList,
                                      request(QStringLiteral("std_trips_parkings"), {m_driver}).SerializeAsString());
        // Both runs must be under way first, or the abort might find nothing to end.
        QTRY_COMPARE(reports->runningCount(), 2);
        // A request with an empty body is the abort. It carries no run id, so the session it comes
        // from decides what is stopped.
        m_client->send(PTGetDeviceReportList, std::string());
        PBPacket closing;
        // Looks at the latest reply each time round, until that is the closing one with an error
        // code; progress packets may still come before it.
        QTRY_VERIFY(m_client->waitFor(mine, &closing, 100, m_client->countFor(mine) - 1)
                    && closing.has_errorcode());
        QCOMPARE(QString::fromStdString(closing.errorstring()), QStringLiteral("Отменено"));
        QCOMPARE(reports->runningCount(), 1);
        const int before = m_client->countFor(mine);
        Quiet::wait(Quiet::events);
        // Nothing may follow the closing packet.
        QCOMPARE(m_client->countFor(mine), before);
        QVERIFY(other.countFor(theirs) > 0);

        // Told to ignore aborts, the server drops the run without a word.
        reports->setIgnoreAbort(true);
        // Taken before the abort, so that later packets can be told from earlier ones.
        const int count = other.countFor(theirs);
        other.send(PTGetDeviceReportList, std::string());
        QTRY_COMPARE(reports->runningCount(), 0);
        Quiet::wait(Quiet::events);
        PBPacket lastOfTheirs;
        QVERIFY(other.waitFor(theirs, &lastOfTheirs, 100, other.countFor(theirs) - 1));
        QCOMPARE(lastOfTheirs.has_errorcode(), false);
        // A few progress packets may still slip in before the abort takes effect, but the run must
        // not go on: it had close to 1000 steps left.
        QVERIFY(other.countFor(theirs) - count <= 3);
    }

private:
    // The result of the report run asked, after its three progress packets.
    bool run(const PBGetDeviceReportList &asked, PBDeviceReportList *list)
    {
        const int uid = m_client->send(PTGetDeviceReportList, asked.SerializeAsString());
        PBPacket last;
        // False when the fourth packet does not come in time, as with a run that ends early, or
        // when its data does not parse.
        return m_client->waitFor(uid, &last, 10000, 3) && list->ParseFromString(last.data());
    }

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<DemoClient> m_client;
    // Id of the driving object; 0 means not found yet.
    int m_driver = 0;
};

// The test class is declared in this source file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(TstDemoReports)
#include "tst_demoreports.moc"
