/*
 * Answers report requests of the demo server with tables computed from the objects' events trees.
 * A request goes from handle to compute, which checks it and picks a builder; the builders defined
 * here all take their figures from summarise, which condenses one object's events tree for one
 * window into pieces, kilometres and fuel. The result then waits in a heap-allocated Run, listed
 * in m_runs, until finish sends it, at once or after a series of timed progress packets. A Run
 * leaves m_runs and has its timer stopped before it is deleted, since the timer's callback holds a
 * bare pointer to it.
 */
#include "reporthandlers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QPointF>
#include <QSet>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

#include "addresshandlers.h"
#include "democourse.h"
#include "demoserver.h"
#include "demosession.h"
#include "demosimulation.h"
#include "eventhandlers.h"
#include "events-tree.pb.h"
#include "geocode.pb.h"
#include "geozonehandlers.h"
#include "infographichandlers.h"
#include "packet.pb.h"

namespace {

// The two event ids that summarise reads as fuel events; it skips every other id.
constexpr int FillEvent = 906;
constexpr int DrainEvent = 908;

// One stretch of moving or standing. In first and last, x is the longitude and y the latitude;
// both stay (0, 0) when the stretch has no points.
struct Piece
{
    bool moving = false;
    qint64 start = 0;
    qint64 end = 0;
    // Stays 0 for a parking and for a piece without points.
    double km = 0;
    double maxSpeed = 0;
    QPointF first;
    QPointF last;
    QVector<PBGPSPoint> points;
};

// A fill or a drain. The litres are held without sign, so the direction is in fill alone.
struct FuelEvent
{
    qint64 time = 0;
    bool fill = true;
    double litres = 0;
    QPointF place;
};

// What an object did in one window of time, from its events tree.
struct Summary
{
    QVector<Piece> pieces;
    double km = 0;
    qint64 moving = 0;
    qint64 parking = 0;
    double maxSpeed = 0;
    // While false, fuelFirst and fuelLast are just their initial 0 and not readings.
    bool hasFuel = false;
    double fuelFirst = 0;
    double fuelLast = 0;
    QVector<FuelEvent> fuelEvents;

    // Both sums are of unsigned litres, which is why consumed adds one and subtracts the other:
    // from 50 l at the first reading to 30 l at the last, with 40 l filled and 5 l drained, 50 -
    // 30 + 40 - 5 = 55 l were burnt.
    double filled() const { return fuelSum(true); }
    double drained() const { return fuelSum(false); }
    // What the engine burnt, read from the same sensor values and fill and
    // drain events that the events list and the fuel chart show.
    double consumed() const { return fuelFirst - fuelLast + filled() - drained(); }

private:
    double fuelSum(bool fills) const
    {
        double sum = 0;
        for (const FuelEvent &event : fuelEvents) {
            if (event.fill == fills)
                sum += event.litres;
        }
        return sum;
    }
};

// The id of the first sensor of type 1. 0 stands for "no fuel sensor", and both summarise and
// fuelReport test for it.
int fuelSensorOf(const DemoObject &object)
{
    for (const DemoSensor &sensor : object.sensors) {
        if (sensor.type == 1)
            return sensor.id;
    }
    return 0;
}

// Walks the days and nodes of the events tree in order, turns each node into a piece, collects
// fuel readings and events on the way, and adds up the totals at the end. An empty or reversed
// window gives a summary of zeros.
Summary summarise(const DemoObject &object, qint64 from, qint64 to, quint32 now)
{
    Summary summary;
    if (to <= from)
        return summary;
    const int fuelSensor = fuelSensorOf(object);
    bool fuelSeen = false;
    const PBEventsTree tree = EventHandlers::eventsTree(object, quint32(from), quint32(to), now);
    const DemoCourse course(object);
    // The odometer is known up to the unit's last report within its history.
    const qint64 end = course.historyEnd(now);
    // An object without a GPS time yet is limited by its history's end alone.
    const qint64 known = object.state.gpsTime > 0 ? qMin<qint64>(end, object.state.gpsTime) : end;
    for (const PBEventsTreeNode &day : tree.root().children()) {
        for (const PBEventsTreeNode &node : day.children()) {
            Piece piece;
            piece.moving = node.ismoving();
            piece.start = node.timestart();
            piece.end = node.timeend();
            for (const PBGPSPoint &point : node.points())
                piece.points.append(point);
            // Mileage is the difference of the odometer at the last and first points. tripd is in
            // metres here: 12000 and 15500 give 3.5 km.
            if (!piece.points.isEmpty()) {
                piece.first = QPointF(piece.points.first().lon(), piece.points.first().lat());
                piece.last = QPointF(piece.points.last().lon(), piece.points.last().lat());
                if (piece.moving)
                    piece.km = (piece.points.last().tripd() - piece.points.first().tripd()) / 1000.0;
                // A trip cut by the window's end counts up to the cut, as the
                // next window counts on from it (its points stop a step
                // before): windows that tile a period add up to the period.
                const DemoCourse::Segment trip = course.segmentAt((piece.start + piece.end) / 2);
                // Looked up by the piece's middle, so a time right on a border cannot pick the
                // neighbouring segment. Only a trip that goes on after the piece's end, at a time
                // the odometer is known for, is counted anew: with 12000 m at the first point and
                // 15.8 km on the odometer at the cut, the piece gets 3.8 km, where points ending
                // at 15500 m gave 3.5.
                if (piece.moving && trip.moving && piece.end < trip.end && piece.end <= known)
                    piece.km = (course.odometerKm(trip.cycle, piece.end) * 1000 - piece.points.first().tripd()) / 1000.0;
                for (const PBGPSPoint &point : qAsConst(piece.points))
                    piece.maxSpeed = qMax(piece.maxSpeed, double(point.speed()));
            }
            for (const PBStatEvent &event : node.events()) {
                if (event.idevent() != FillEvent && event.idevent() != DrainEvent)
                    continue;
                // The litres are the second field of the text, between the first and second '|'. A
                // missing or unreadable field counts as 0, and the sign is dropped because the
                // event's id already tells a fill from a drain: -12.5 becomes 12.5.
                const QString data = QString::fromStdString(event.data());
                const double litres = qAbs(data.section(QLatin1Char('|'), 1, 1).toDouble());
                summary.fuelEvents.append(
                    {qint64(event.time()), event.idevent() == FillEvent, litres, QPointF(event.lon(), event.lat())});
            }
            for (const PBSensorData &data : node.sensorsdata()) {
                if (fuelSensor == 0 || data.id() != fuelSensor || data.values_size() == 0)
                    continue;
                // The first value met is kept and the last one overwritten node by node, so the
                // two span the whole window only because the nodes are visited in the tree's
                // order.
                if (!fuelSeen)
                    summary.fuelFirst = data.values(0).valued();
                fuelSeen = true;
                summary.fuelLast = data.values(data.values_size() - 1).valued();
            }
            // Pieces of one segment cut at a day's end are joined again.
            if (!summary.pieces.isEmpty() && summary.pieces.last().moving == piece.moving
                && summary.pieces.last().end == piece.start) {
                // Only pieces of the same kind that touch exactly are joined, so a trip over
                // midnight counts as one trip. Each part has its own odometer difference, and the
                // two are added.
                Piece &previous = summary.pieces.last();
                previous.end = piece.end;
                previous.km += piece.km;
                previous.maxSpeed = qMax(previous.maxSpeed, piece.maxSpeed);
                // A later part without points must not replace the known end position with (0, 0).
                if (!piece.points.isEmpty())
                    previous.last = piece.last;
                previous.points += piece.points;
            } else {
                summary.pieces.append(piece);
            }
        }
    }
    summary.hasFuel = fuelSeen;
    // Totals are taken after the joining. A piece's whole duration goes to either the moving or
    // the parking time, whether or not it has points.
    for (const Piece &piece : qAsConst(summary.pieces)) {
        summary.km += piece.km;
        (piece.moving ? summary.moving : summary.parking) += piece.end - piece.start;
        summary.maxSpeed = qMax(summary.maxSpeed, piece.maxSpeed);
    }
    return summary;
}

QString number(double value)
{
    return DemoReports::figure(value);
}

// A position as the events carry it, so that the address asked for a report
// row is the one asked for the same event.
QString coordinate(double value)
{
    // The shortest digits that read back as the same double, so no precision is lost on the way
    // through text.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The fields and rows of one report table.
class Table
{
public:
    // The table becomes part of the report as soon as it is constructed, so the order of
    // construction is the order of the tables. The report owns it and must outlive this object;
    // the pointer stays valid while further tables are added, which lets a builder fill the header
    // last.
    Table(PBDeviceReport *report, const QString &name)
        : m_table(report->add_tables())
    {
        m_table->set_name(name.toStdString());
    }
    // Returns the table itself, so that calls can be chained. The order of the calls is the order
    // of the columns.
    Table &field(const QString &name, ReportFieldType type)
    {
        PBReportTableField *field = m_table->add_fields();
        field->set_name(name.toStdString());
        field->set_type(type);
        return *this;
    }
    // Values belong to the fields by position alone and nothing checks their number, so a column
    // added with field needs a value at the same place in every row.
    void row(const QStringList &values)
    {
        PBReportTableRow *row = m_table->add_rows();
        for (const QString &value : values)
            row->add_values(value.toStdString());
    }
    int rows() const { return m_table->rows_size(); }

private:
    PBReportTable *m_table;
};

// The header's text for the objects of a report: the name of a single one, otherwise how many
// there are.
QString targetOf(const QList<const DemoObject *> &objects)
{
    if (objects.size() == 1)
        return objects.first()->name;
    return QStringLiteral("Объектов: %1").arg(objects.size());
}

// Windows [start, end) of the request: one per day and duty shift (the
// duties' times are seconds after 00:00 UTC), or the whole period without
// shifts.
QVector<QPair<qint64, qint64>> windowsOf(const PBGetDeviceReportList &request, qint64 from, qint64 to)
{
    QVector<QPair<qint64, qint64>> windows;
    if (request.dutylist_size() == 0) {
        windows.append({from, to});
        return windows;
    }
    // Pairs of start and length, as DemoReports::windows takes them: {28800, 32400} is a shift
    // from 08:00 to 17:00. The midnight of 0 passed below makes the days UTC days.
    QVector<QPair<qint64, qint64>> shifts;
    for (const PBDuty &duty : request.dutylist())
        shifts.append({qint64(duty.time()), qint64(duty.duration())});
    for (const DemoReports::Window &window : DemoReports::windows(from, to, 0, shifts))
        windows.append({window.start, window.end});
    return windows;
}

// A header row with the totals, then one row for each trip and parking in the order of the pieces.
void tripsReport(PBDeviceReport *report, const DemoObject &object, qint64 from, qint64 to, quint32 now)
{
    const Summary summary = summarise(object, from, to, now);
    // Every piece is either a trip or a parking, so the parkings in the header are the pieces less
    // the trips.
    int trips = 0;
    for (const Piece &piece : summary.pieces)
        trips += piece.moving ? 1 : 0;
    Table header(report, QStringLiteral("header"));
    header.field(QStringLiteral("object"), RFTString)
        .field(QStringLiteral("mileage"), RFTDouble)
        .field(QStringLiteral("moving_time"), RFTInterval)
        .field(QStringLiteral("parking_time"), RFTInterval)
        .field(QStringLiteral("trips"), RFTInt32)
        .field(QStringLiteral("parkings"), RFTInt32);
    header.row({object.name, number(summary.km), QString::number(summary.moving), QString::number(summary.parking),
                QString::number(trips), QString::number(summary.pieces.size() - trips)});

    Table rows(report, QStringLiteral("trips"));
    rows.field(QStringLiteral("kind"), RFTString)
        .field(QStringLiteral("time_start"), RFTUnixTime)
        .field(QStringLiteral("time_end"), RFTUnixTime)
        .field(QStringLiteral("duration"), RFTInterval)
        .field(QStringLiteral("lon_start"), RFTDouble)
        .field(QStringLiteral("lat_start"), RFTDouble)
        .field(QStringLiteral("addr_start"), RFTString)
        .field(QStringLiteral("lon_end"), RFTDouble)
        .field(QStringLiteral("lat_end"), RFTDouble)
        .field(QStringLiteral("addr_end"), RFTString)
        .field(QStringLiteral("mileage"), RFTDouble)
        .field(QStringLiteral("max_speed"), RFTDouble);
    for (const Piece &piece : summary.pieces) {
        // Only a trip has an end position of its own; for a parking the end columns read "0". The
        // address columns are sent empty for both.
        const QPointF end = piece.moving ? piece.last : QPointF();
        rows.row({piece.moving ? QStringLiteral("Поездка") : QStringLiteral("Стоянка"), QString::number(piece.start),
                  QString::number(piece.end), QString::number(piece.end - piece.start), coordinate(piece.first.x()),
                  coordinate(piece.first.y()), QString(), coordinate(end.x()), coordinate(end.y()), QString(),
                  number(piece.km), number(piece.maxSpeed)});
    }
}

// One row for each object and window, idle ones included. The header table is created first to
// stand first in the report, but gets its row only after the loop, when the totals are known.
void dailyMileageReport(PBDeviceReport *report, const PBGetDeviceReportList &request,
                        const QList<const DemoObject *> &objects, qint64 from, qint64 to, quint32 now)
{
    const QVector<QPair<qint64, qint64>> windows = windowsOf(request, from, to);
    Table header(report, QStringLiteral("header"));
    header.field(QStringLiteral("object"), RFTString)
        .field(QStringLiteral("objects"), RFTInt32)
        .field(QStringLiteral("mileage"), RFTDouble)
        .field(QStringLiteral("moving_time"), RFTInterval);
    Table rows(report, QStringLiteral("days"));
    rows.field(QStringLiteral("object"), RFTString)
        .field(QStringLiteral("period_start"), RFTUnixTime)
        .field(QStringLiteral("period_end"), RFTUnixTime)
        .field(QStringLiteral("mileage"), RFTDouble)
        .field(QStringLiteral("moving_time"), RFTInterval)
        .field(QStringLiteral("parking_time"), RFTInterval)
        .field(QStringLiteral("max_speed"), RFTDouble);
    double km = 0;
    qint64 moving = 0;
    for (const DemoObject *object : objects) {
        for (const auto &window : windows) {
            const Summary summary = summarise(*object, window.first, window.second, now);
            km += summary.km;
            moving += summary.moving;
            rows.row({object->name, QString::number(window.first), QString::number(window.second), number(summary.km),
                      QString::number(summary.moving), QString::number(summary.parking),
                      number(summary.maxSpeed)});
        }
    }
    header.row({targetOf(objects), QString::number(objects.size()), number(km), QString::number(moving)});
}

// One row for each local day with fuel readings, a header over the whole period and, if there were
// any, a table of fills and drains. False means there was no sensor or no reading; the header and
// day tables are then in the report without rows.
bool fuelReport(PBDeviceReport *report, const PBGetDeviceReportList &request, const DemoObject &object, qint64 from,
                qint64 to, quint32 now)
{
    const qint64 zone = request.timezone();
    Table header(report, QStringLiteral("header"));
    header.field(QStringLiteral("object"), RFTString);
    for (const QString &name : {QStringLiteral("fuel_start"), QStringLiteral("fuel_end"), QStringLiteral("refuelled"),
                                QStringLiteral("drained"), QStringLiteral("consumed"), QStringLiteral("mileage"),
                                QStringLiteral("per_100km")})
        header.field(name, RFTDouble);
    Table days(report, QStringLiteral("days"));
    days.field(QStringLiteral("day"), RFTUnixTime);
    for (const QString &name : {QStringLiteral("fuel_start"), QStringLiteral("fuel_end"), QStringLiteral("refuelled"),
                                QStringLiteral("drained"), QStringLiteral("consumed"), QStringLiteral("mileage")})
        days.field(name, RFTDouble);
    // Without a fuel sensor the report has its tables and no rows.
    if (fuelSensorOf(object) == 0)
        return false;

    double first = 0;
    double last = 0;
    double filled = 0;
    double drained = 0;
    double km = 0;
    bool any = false;
    QVector<FuelEvent> events;
    // Days after the object's history ends have no readings.
    const qint64 end = qMin<qint64>(to, DemoCourse(object).historyEnd(now));
    // One shift of 86400 seconds makes each window a whole day, and -zone moves its start to the
    // client's midnight: with a timezone of 10800 the days begin at 21:00 UTC.
    for (const DemoReports::Window &window : DemoReports::windows(from, end, -zone, {{0, 86400}})) {
        const qint64 day = window.day;
        const Summary s = summarise(object, window.start, window.end, now);
        // A day without readings is left out of the totals too, its kilometres included, so the
        // rate per 100 km compares fuel and distance of the same days.
        if (!s.hasFuel)
            continue;
        const double dayFilled = s.filled();
        const double dayDrained = s.drained();
        events += s.fuelEvents;
        // The header runs from the first reading of the first day that has one to the last reading
        // of the last such day.
        if (!any)
            first = s.fuelFirst;
        any = true;
        last = s.fuelLast;
        filled += dayFilled;
        drained += dayDrained;
        km += s.km;
        days.row({QString::number(day), number(s.fuelFirst), number(s.fuelLast), number(dayFilled),
                  number(dayDrained), number(s.consumed()), number(s.km)});
    }
    if (!any)
        return false;
    // Computed over the whole period and not summed from the days, so a change between one day's
    // last reading and the next day's first counts as well: days going 60 to 40 and 38 to 30 burn
    // 20 and 8, the period 30. The rate below is per 100 km, 12 l over 150 km giving 8, and is 0
    // without any distance.
    const double consumed = first - last + filled - drained;
    // The rate from the unrounded litres and kilometres: the report rounds
    // each figure once, where it shows it.
    header.row({object.name, number(first), number(last), number(filled), number(drained), number(consumed),
                number(km), number(km > 0 ? consumed / km * 100 : 0)});
    // This table exists only when there are events, unlike the other two.
    if (!events.isEmpty()) {
        Table table(report, QStringLiteral("events"));
        table.field(QStringLiteral("time"), RFTUnixTime)
            .field(QStringLiteral("kind"), RFTString)
            .field(QStringLiteral("volume"), RFTDouble)
            .field(QStringLiteral("lon_place"), RFTDouble)
            .field(QStringLiteral("lat_place"), RFTDouble)
            .field(QStringLiteral("addr_place"), RFTString);
        for (const FuelEvent &event : qAsConst(events)) {
            table.row({QString::number(event.time), event.fill ? QStringLiteral("Заправка") : QStringLiteral("Слив"),
                       number(event.litres), coordinate(event.place.x()), coordinate(event.place.y()), QString()});
        }
    }
    return true;
}

// Follows each object's track point by point and asks at every point which geozones hold it.
// Visits are therefore only as exact as the spacing of the points. Returns false, with both tables
// empty, when there was no visit.
bool geozoneVisitsReport(PBDeviceReport *report, DemoServer &server, const PBGetDeviceReportList &request,
                         const QList<const DemoObject *> &objects, int idOrg, qint64 from, qint64 to, quint32 now)
{
    // Left empty when the request names no geozone, which below means that every geozone counts.
    QSet<int> wanted;
    for (int id : request.idgeolist())
        wanted.insert(id);
    const QMap<int, DemoGeozone> geozones = DemoGeozones::of(server) ? DemoGeozones::of(server)->org(idOrg).geozones
                                                                     : QMap<int, DemoGeozone>();
    struct Visit
    {
        QString object;
        QString geozone;
        qint64 in = 0;
        qint64 out = 0;
        double km = 0;
    };
    QVector<Visit> visits;
    for (const DemoObject *object : objects) {
        // The visits still open for this object, by geozone id. An object can be in several
        // geozones at once, each with its own visit.
        QMap<int, Visit> inside;
        // Negative until the first point has been seen, as there is no step to measure before it.
        double previousKm = -1;
        qint64 lastTime = from;
        const Summary summary = summarise(*object, from, to, now);
        for (const Piece &piece : summary.pieces) {
            for (const PBGPSPoint &point : piece.points) {
                const PBAddress address = AddressHandlers::addressAt(server, idOrg, point.lon(), point.lat());
                QSet<int> here;
                for (int id : address.idgeolist()) {
                    if (wanted.isEmpty() || wanted.contains(id))
                        here.insert(id);
                }
                const double km = point.tripd() / 1000.0;
                // Open visits get the step's distance before they are closed, so the step that
                // leads out still counts. With points at 10.0, 10.4 and 11.0 km, the first two
                // inside, the visit gets 0.4 + 0.6 = 1.0 km and ends at the third point's time.
                for (auto it = inside.begin(); it != inside.end();) {
                    if (previousKm >= 0)
                        it->km += km - previousKm;
                    if (!here.contains(it.key())) {
                        it->out = point.time();
                        visits.append(*it);
                        // erase already returns the next entry, so the iterator is advanced only
                        // in the other branch.
                        it = inside.erase(it);
                    } else {
                        ++it;
                    }
                }
                // Opened after the loop above, so that the step leading into a geozone is not
                // counted as distance inside it.
                for (int id : qAsConst(here)) {
                    if (!inside.contains(id))
                        inside.insert(id, {object->name, geozones.value(id).name, point.time(), point.time(), 0});
                }
                previousKm = km;
                lastTime = point.time();
            }
        }
        // Visits still open after the last point end at that point's time and not at the end of
        // the period.
        for (Visit visit : qAsConst(inside)) {
            visit.out = qMax(lastTime, visit.in);
            visits.append(visit);
        }
    }
    Table header(report, QStringLiteral("header"));
    header.field(QStringLiteral("object"), RFTString)
        .field(QStringLiteral("visits"), RFTInt32)
        .field(QStringLiteral("inside_time"), RFTInterval);
    Table rows(report, QStringLiteral("visits"));
    rows.field(QStringLiteral("object"), RFTString)
        .field(QStringLiteral("geozone"), RFTString)
        .field(QStringLiteral("time_in"), RFTUnixTime)
        .field(QStringLiteral("time_out"), RFTUnixTime)
        .field(QStringLiteral("duration"), RFTInterval)
        .field(QStringLiteral("mileage"), RFTDouble);
    // No visit: the report has its tables and no rows.
    if (visits.isEmpty())
        return false;
    // The visits were collected object by object and in the order they ended; the report lists
    // them by entry time.
    std::sort(visits.begin(), visits.end(), [](const Visit &a, const Visit &b) { return a.in < b.in; });
    // Visits that overlap each count in full, so the total can be longer than the period.
    qint64 total = 0;
    for (const Visit &visit : qAsConst(visits))
        total += visit.out - visit.in;
    header.row({targetOf(objects), QString::number(visits.size()), QString::number(total)});
    for (const Visit &visit : qAsConst(visits)) {
        rows.row({visit.object, visit.geozone, QString::number(visit.in), QString::number(visit.out),
                  QString::number(visit.out - visit.in), number(qMax(0.0, visit.km))});
    }
    return true;
}

} // namespace

DemoReports::DemoReports(DemoServer &server)
    : QObject(&server)
    , m_server(server)
{
    // The name under which of finds this object among the server's children; the two must stay the
    // same.
    setObjectName(QStringLiteral("DemoReports"));
}

DemoReports::~DemoReports()
{
    // Only the runs need deleting by hand: the timers are children of this object and go with it.
    qDeleteAll(m_runs);
}

DemoReports *DemoReports::of(DemoServer &server)
{
    // Null before ReportHandlers::install has run on this server.
    return server.findChild<DemoReports *>(QStringLiteral("DemoReports"), Qt::FindDirectChildrenOnly);
}

// The figures of summarise without its points and events, for callers outside this code. The fuel
// is 0 both when none was burnt and when there were no readings; hasFuel tells the two apart.
DemoReports::Activity DemoReports::activity(const DemoObject &object, qint64 from, qint64 to, quint32 now)
{
    const Summary summary = summarise(object, from, to, now);
    Activity activity;
    activity.km = summary.km;
    activity.moving = summary.moving;
    activity.parking = summary.parking;
    for (const Piece &piece : summary.pieces)
        (piece.moving ? activity.trips : activity.parkings) += 1;
    activity.hasFuel = summary.hasFuel;
    activity.fuel = summary.hasFuel ? summary.consumed() : 0;
    return activity;
}

// Lays the shifts over every day that can touch [from, to), cuts them to it and returns what is
// left, ordered by start. A shift is a pair of its start in seconds after the day's midnight and
// its length, and may run past the next midnight.
QVector<DemoReports::Window> DemoReports::windows(qint64 from, qint64 to, qint64 midnight,
                                                  const QVector<QPair<qint64, qint64>> &shifts)
{
    QVector<Window> out;
    if (to <= from)
        return out;
    // How far after its midnight a day's shifts can still run. A shift from 22:00 for ten hours
    // gives 79200 + 36000 = 115200 seconds; for a period starting at 03:00 the loop then begins
    // two days earlier, drops that day's shift as already over, and keeps the next one's from
    // 03:00 to 08:00.
    qint64 reach = 0;
    for (const auto &shift : shifts)
        reach = qMax(reach, shift.first + shift.second);
    // Rounds down for times before midnight too, where plain division would round towards zero: an
    // offset of -1 is day -1, and so is -86400.
    const auto dayOf = [midnight](qint64 time) {
        const qint64 offset = time - midnight;
        return offset >= 0 ? offset / 86400 : -((-offset + 86399) / 86400);
    };
    // From the first day whose shifts may still run at the period's start.
    for (qint64 day = dayOf(from - reach); day <= dayOf(to); ++day) {
        const qint64 dayStart = midnight + day * 86400;
        for (int i = 0; i < shifts.size(); ++i) {
            Window window;
            window.day = dayStart;
            window.shift = i;
            window.shiftStart = dayStart + shifts.at(i).first;
            window.shiftEnd = window.shiftStart + shifts.at(i).second;
            // The window is cut to the period, while shiftStart and shiftEnd keep the shift's full
            // bounds.
            window.start = qMax(from, window.shiftStart);
            window.end = qMin(to, window.shiftEnd);
            // Drops shifts wholly outside the period, among them those of the day that begins just
            // at its end.
            if (window.end > window.start)
                out.append(window);
        }
    }
    // Shifts already running when the period begins all start at from after the cut; the stable
    // sort keeps them in order of day, then shift.
    std::stable_sort(out.begin(), out.end(), [](const Window &a, const Window &b) { return a.start < b.start; });
    return out;
}

QString DemoReports::figure(double value)
{
    // Fixed notation, so even very large or small figures come without an exponent. Only a true
    // zero loses its sign below; -0.5 keeps it.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // A figure that is nothing at all is "0", not "-0".
    if (text.startsWith(QLatin1Char('-')) && value == 0)
        text.remove(0, 1);
    return text;
}

// Checks the request, then lets the builder for its script fill one report. On a refusal the list
// comes back empty and error holds the text for the client, which is what handle goes by.
PBDeviceReportList DemoReports::compute(const PBGetDeviceReportList &request, int idOrg, quint32 now, QString *error)
{
    // Lets the checks below write a text even when the caller passes no error.
    QString ignored;
    if (!error)
        error = &ignored;
    PBDeviceReportList list;
    const QString script = QString::fromStdString(request.script());
    static const QStringList known = {QStringLiteral("std_daily_mileage"), QStringLiteral("std_trips_parkings"),
                                      QStringLiteral("std_fuel"), QStringLiteral("std_geozone_visits"),
                                      InfographicHandlers::Script};
    if (!known.contains(script)) {
        *error = QStringLiteral("Неизвестный отчет");
        return list;
    }
    QList<const DemoObject *> objects;
    for (int id : request.iddevlist()) {
        const DemoObject *object = m_server.account().object(id);
        // A removed object or one of another organisation gets the same answer as an unknown id.
        // One bad id refuses the whole request.
        if (!object || object->removed || object->idOrg != idOrg) {
            *error = QStringLiteral("Объект не найден");
            return list;
        }
        objects.append(object);
    }
    if (objects.isEmpty()) {
        *error = QStringLiteral("Нет выбранных объектов");
        return list;
    }
    const qint64 from = request.timestart();
    const qint64 to = request.timeend();
    if (to <= from) {
        *error = QStringLiteral("Неверный период отчета");
        return list;
    }
    if (to - from > EventHandlers::MaxPeriod) {
        *error = QStringLiteral("Период запроса не может превышать 62 суток");
        return list;
    }
    // These two builders are given only the first object, so a longer list is refused and not
    // silently shortened.
    if ((script == QLatin1String("std_trips_parkings") || script == QLatin1String("std_fuel")) && objects.size() != 1) {
        *error = QStringLiteral("Отчет строится по одному объекту");
        return list;
    }
    list.set_timestart(quint32(from));
    list.set_timeend(quint32(to));
    PBDeviceReport report;
    report.set_name(request.name());
    bool made = true;
    if (script == QLatin1String("std_trips_parkings"))
        tripsReport(&report, *objects.first(), from, to, now);
    else if (script == QLatin1String("std_daily_mileage"))
        dailyMileageReport(&report, request, objects, from, to, now);
    else if (script == QLatin1String("std_fuel"))
        made = fuelReport(&report, request, *objects.first(), from, to, now);
    else if (script == InfographicHandlers::Script)
        InfographicHandlers::summaryDuties(&report, objects, from, to, now);
    else
        made = geozoneVisitsReport(&report, m_server, request, objects, idOrg, from, to, now);
    // One table without rows is enough to leave the report out here, as is a period that begins at
    // or after now.
    if (script == InfographicHandlers::Script) {
        // The infographic takes a result without a report as "nothing to
        // show": a period before the first data (or in the future) lists
        // nothing.
        for (const PBReportTable &table : report.tables())
            made = made && table.rows_size() > 0;
        if (made && from < qint64(now))
            *list.add_reports() = report;
        return list;
    }
    // A report without data still comes with its tables, empty, as a server
    // answers it: a result without any report would leave the client waiting.
    Q_UNUSED(made)
    *list.add_reports() = report;
    return list;
}

// Answers one request: an empty message cancels the session's running reports, anything else is
// computed right away and sent at once or after progress packets.
void DemoReports::handle(DemoSession &session, const PBPacket &request)
{
    PBGetDeviceReportList asked;
    if (!parseRequest(session, request, &asked))
        return;
    // Kept before any check, so it also holds cancellations and requests that are refused later.
    m_lastRequest = asked;
    if (asked.ByteSizeLong() == 0) {
        abort(session);
        return;
    }
    QString error;
    // Reports are cut at the simulation's clock, as the events and the live states are.
    const DemoSimulation *simulation = m_server.simulation();
    const quint32 now = simulation ? simulation->now() : quint32(QDateTime::currentSecsSinceEpoch());
    const PBDeviceReportList result = compute(asked, session.user().idOrg, now, &error);
    if (!error.isEmpty()) {
        session.replyError(request, PEOther, error);
        return;
    }
    // The result is complete at this point; the timer's steps only delay its sending. A change to
    // the objects in the meantime no longer shows in it.
    auto *run = new Run;
    run->session = &session;
    run->uid = int(request.uid());
    run->result = result;
    run->steps = m_steps;
    m_runs.append(run);
    // finish deletes the run, so it must not be touched after this call.
    if (!asked.subscribeprogress()) {
        finish(run);
        return;
    }
    run->timer = new QTimer(this);
    run->timer->setInterval(m_stepMs);
    connect(run->timer, &QTimer::timeout, this, [this, run] { step(run); });
    run->timer->start();
}

// One tick of the timer. It sends a progress packet or, on the last tick, hands over to finish.
void DemoReports::step(Run *run)
{
    if (!run->session) {
        m_runs.removeOne(run);
        run->timer->stop();
        // This runs inside the timer's own timeout signal, so the timer may only be deleted later,
        // while the run can go at once.
        run->timer->deleteLater();
        delete run;
        return;
    }
    // With three steps the first two ticks report 1 of 3 and 2 of 3, and the third sends the
    // result marked 3 of 3.
    if (++run->step >= run->steps) {
        finish(run);
        return;
    }
    PBDeviceReportList progress;
    progress.mutable_progress()->set_current(run->step);
    progress.mutable_progress()->set_total(run->steps);
    PBPacket packet;
    // The request's uid ties the packet to the request it answers.
    packet.set_uid(quint32(run->uid));
    packet.set_type(PTDeviceReportList);
    packet.set_data(progress.SerializeAsString());
    run->session->sendPacket(packet);
}

// Sends the result, if the session is still there, and deletes the run. The run has no timer when
// the client did not ask for progress.
void DemoReports::finish(Run *run)
{
    m_runs.removeOne(run);
    if (run->timer) {
        run->timer->stop();
        run->timer->deleteLater();
    }
    if (run->session) {
        PBDeviceReportList result = run->result;
        // Set for clients that did not subscribe to progress as well: current equal to total marks
        // the final packet.
        result.mutable_progress()->set_current(run->steps);
        result.mutable_progress()->set_total(run->steps);
        PBPacket packet;
        packet.set_uid(quint32(run->uid));
        packet.set_type(PTDeviceReportList);
        packet.set_data(result.SerializeAsString());
        run->session->sendPacket(packet);
    }
    delete run;
}

// Ends every run of this session, whatever its uid, and leaves those of other sessions alone.
void DemoReports::abort(DemoSession &session)
{
    // Counts the cancellation even when the session has nothing running.
    ++m_aborts;
    // A copy, because the loop takes entries out of m_runs.
    const QList<Run *> runs = m_runs;
    for (Run *run : runs) {
        if (run->session != &session)
            continue;
        m_runs.removeOne(run);
        if (run->timer) {
            run->timer->stop();
            run->timer->deleteLater();
        }
        // With m_ignoreAbort set the run is dropped all the same, but the client hears nothing
        // more about it.
        if (!m_ignoreAbort) {
            // Stands in for the request that started the run, so that the error goes out under
            // that run's uid and not the cancellation's.
            PBPacket request;
            request.set_uid(quint32(run->uid));
            request.set_type(PTGetDeviceReportList);
            session.replyError(request, PEOther, QStringLiteral("Отменено"));
        }
        delete run;
    }
}

namespace ReportHandlers {

// The server owns the DemoReports as its parent, and the handler keeps a plain pointer to it.
void install(DemoServer &server)
{
    auto *reports = new DemoReports(server);
    server.registerHandler(PTGetDeviceReportList,
                           [reports](DemoSession &session, const PBPacket &request) { reports->handle(session, request); });
}

} // namespace ReportHandlers
