#include "eventhandlers.h"

#include <QDateTime>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "demoaccount.h"
#include "demoserver.h"
#include "demosession.h"
#include "events-tree.pb.h"
#include "events.pb.h"
#include "packet.pb.h"

namespace EventHandlers {
namespace {

constexpr double KmPerDegreeLat = 111.32;
constexpr qint64 Cycle = 7200;          // one trip and one parking
constexpr qint64 TripPointStep = 30;
constexpr qint64 ParkPointStep = 600;
constexpr int CyclesPerTank = 8;        // a fill every eighth parking
constexpr double FullTank = 190;
constexpr double LitresPerKm = 0.3;
constexpr int SpeedLimit = 60;
constexpr int FuelSensorIndex = 1;      // the "sensor" part of fuel event data

// A number in [0, 1) that depends only on its arguments.
double mix(qint64 a, qint64 b, qint64 salt)
{
    quint64 z = quint64(a) * 0x9E3779B97F4A7C15ull ^ (quint64(b) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full
        ^ quint64(salt) * 0x165667B19E3779F9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) / double(1ull << 53);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

double edgeKm(const QPointF &a, const QPointF &b)
{
    const double cosLat = qCos(qDegreesToRadians((a.y() + b.y()) / 2));
    const double dx = (b.x() - a.x()) * KmPerDegreeLat * cosLat;
    const double dy = (b.y() - a.y()) * KmPerDegreeLat;
    return qSqrt(dx * dx + dy * dy);
}

// The course of one object: where it is and what it does at any moment.
class Course
{
public:
    explicit Course(const DemoObject &object)
        : m_object(object)
        , m_id(object.idDev)
    {
        const QVector<QPointF> &route = object.route;
        for (int i = 0; i < route.size(); ++i)
            m_length += edgeKm(route[i], route[(i + 1) % route.size()]);
        m_moves = object.routeSpeed > 0 && route.size() > 1 && m_length > 0;
        m_tripKm = qBound(2.0, 0.75 * m_length, 12.0);
        m_phase = qint64(mix(m_id, 0, 1) * Cycle);
        m_odometerBase = 10000 + m_id * 37 % 90000;
        for (const DemoSensor &sensor : object.sensors)
            m_hasFuel = m_hasFuel || sensor.type == 1;
    }

    bool moves() const { return m_moves; }
    qint64 cycleAt(qint64 t) const { return floorDiv(t - m_phase, Cycle); }
    qint64 tripStart(qint64 c) const { return m_phase + c * Cycle + qint64(mix(m_id, c, 2) * 1200); }
    double tripSpeed(qint64 c) const
    {
        const double low = qMax(15.0, 0.7 * m_object.routeSpeed);
        const double high = qMax(low + 5, 1.2 * m_object.routeSpeed + 5);
        return low + (high - low) * mix(m_id, c, 3);
    }
    qint64 tripDuration(qint64 c) const { return qint64(std::lround(m_tripKm / tripSpeed(c) * 3600)); }
    qint64 tripEnd(qint64 c) const { return tripStart(c) + tripDuration(c); }

    bool speeding(qint64 c) const { return mix(m_id, c, 4) < 0.3; }
    qint64 speedingStart(qint64 c) const { return tripStart(c) + tripDuration(c) / 3; }
    qint64 speedingEnd(qint64 c) const { return tripStart(c) + 2 * tripDuration(c) / 3; }
    bool alarm(qint64 c) const { return mix(m_id, c, 7) < 0.08; }

    // How much of trip c lies behind at t, from 0 to exactly 1.
    double tripFraction(qint64 c, qint64 t) const
    {
        const qint64 duration = qMax<qint64>(1, tripDuration(c));
        return double(qBound<qint64>(0, t - tripStart(c), duration)) / double(duration);
    }
    // Distance along the route and the odometer, in km. The odometer is
    // written so that the end of one trip and the start of the next give the
    // very same number.
    double progressKm(qint64 c, qint64 t) const { return m_tripKm * tripFraction(c, t); }
    double odometerKm(qint64 c, qint64 t) const
    {
        return m_moves ? m_odometerBase + m_tripKm * (double(c) + tripFraction(c, t)) : m_odometerBase;
    }

    QPointF position(qint64 c, qint64 t) const
    {
        if (!m_moves)
            return QPointF(m_object.state.lon, m_object.state.lat);
        double s = std::fmod(m_tripKm * double(c) + progressKm(c, t), m_length);
        if (s < 0)
            s += m_length;
        const QVector<QPointF> &route = m_object.route;
        for (int i = 0; i < route.size(); ++i) {
            const QPointF a = route[i];
            const QPointF b = route[(i + 1) % route.size()];
            const double len = edgeKm(a, b);
            if (s <= len || i == route.size() - 1) {
                const double f = len > 0 ? qBound(0.0, s / len, 1.0) : 0;
                return a + (b - a) * f;
            }
            s -= len;
        }
        return route.first();
    }

    float speed(qint64 c, qint64 t) const
    {
        const double jitter = 8 * mix(m_id, t, 5) - 4;
        if (t == tripStart(c) || t == tripEnd(c))
            return float(0.3 * tripSpeed(c));
        if (speeding(c) && t >= speedingStart(c) && t <= speedingEnd(c))
            return float(qMax(tripSpeed(c) + 22, SpeedLimit + 12.0) + jitter);
        return float(qMax(5.0, tripSpeed(c) + jitter));
    }

    int satellites(qint64 t) const { return 7 + int(mix(m_id, t, 6) * 7); }

    // The highest speed reported while speeding in trip c.
    int maxSpeeding(qint64 c) const
    {
        float best = 0;
        for (qint64 t = tripStart(c); t <= tripEnd(c); t += TripPointStep) {
            if (t >= speedingStart(c) && t <= speedingEnd(c))
                best = qMax(best, speed(c, t));
        }
        return int(std::lround(best));
    }

    // Fuel: a tank block of eight cycles ends with a fill in the last parking;
    // a drain may happen in the fourth parking.
    qint64 block(qint64 c) const { return floorDiv(c, CyclesPerTank); }
    int indexInBlock(qint64 c) const { return int(c - block(c) * CyclesPerTank); }
    double tripLitres() const { return LitresPerKm * m_tripKm; }
    double drainLitres(qint64 c) const
    {
        const qint64 b = block(c);
        return mix(m_id, b, 8) < 0.35 ? std::round((8 + 20 * mix(m_id, b, 9)) * 10) / 10 : 0;
    }
    bool hasDrain(qint64 c) const { return m_hasFuel && indexInBlock(c) == 3 && drainLitres(c) > 0; }
    bool hasFill(qint64 c) const { return m_hasFuel && indexInBlock(c) == CyclesPerTank - 1; }
    qint64 drainAt(qint64 c) const { return tripEnd(c) + 540; }
    qint64 fillAt(qint64 c) const { return tripEnd(c) + 600; }
    // The sensor marks where a fill or drain began this long before its end.
    static constexpr qint64 FuelMarkLead = 300;
    qint64 drainStartAt(qint64 c) const { return drainAt(c) - FuelMarkLead; }
    qint64 fillStartAt(qint64 c) const { return fillAt(c) - FuelMarkLead; }
    // The rise the fuel sensor shows, so that the event and the chart agree.
    double fillLitres(qint64 c) const
    {
        return std::round((FullTank - fuel(c, fillStartAt(c))) * 10) / 10;
    }
    double drainedLitres(qint64 c) const
    {
        return std::round((fuel(c, drainStartAt(c)) - fuel(c, drainAt(c))) * 10) / 10;
    }
    double fuel(qint64 c, qint64 t) const
    {
        const int k = indexInBlock(c);
        double level = FullTank - tripLitres() * k - LitresPerKm * progressKm(c, t);
        if (k > 3 || (k == 3 && t >= drainAt(c)))
            level -= drainLitres(c);
        if (k == CyclesPerTank - 1 && t >= fillAt(c))
            level = FullTank;
        return std::round(level * 10) / 10;
    }

    const DemoObject &object() const { return m_object; }

private:
    const DemoObject &m_object;
    qint64 m_id;
    bool m_moves = false;
    bool m_hasFuel = false;
    double m_length = 0;
    double m_tripKm = 0;
    qint64 m_phase = 0;
    double m_odometerBase = 0;
};

struct Segment
{
    qint64 cycle = 0;
    bool moving = false;
    qint64 start = 0; // the whole segment
    qint64 end = 0;
};

void addEvent(PBEventsTreeNode *node, const Course &course, qint64 c, qint64 t, int code, const QString &data,
              const QString &name = QString())
{
    PBStatEvent *event = node->add_events();
    event->set_time(quint32(t));
    event->set_idevent(code);
    const QPointF p = course.position(c, t);
    event->set_lon(p.x());
    event->set_lat(p.y());
    if (!data.isEmpty())
        event->set_data(data.toStdString());
    if (!name.isEmpty())
        event->set_name(name.toStdString());
}

void addSensorValues(PBEventsTreeNode *node, const Course &course, const Segment &segment,
                     const QVector<qint64> &times)
{
    for (const DemoSensor &sensor : course.object().sensors) {
        PBSensorData *data = nullptr;
        for (qint64 t : times) {
            double value = sensor.value;
            int idEvent = 0;
            switch (sensor.type) {
            case 1:
                value = course.fuel(segment.cycle, t);
                if (!segment.moving && course.hasFill(segment.cycle)) {
                    if (t == course.fillStartAt(segment.cycle))
                        idEvent = 905;
                    else if (t == course.fillAt(segment.cycle))
                        idEvent = 906;
                }
                if (!segment.moving && course.hasDrain(segment.cycle)) {
                    if (t == course.drainStartAt(segment.cycle))
                        idEvent = 907;
                    else if (t == course.drainAt(segment.cycle))
                        idEvent = 908;
                }
                break;
            case 2:
                value = segment.moving ? 1 : 0;
                break;
            case 5:
                value = std::round((4 + 3 * qSin(2 * M_PI * double(t % 86400) / 86400) + mix(sensor.id, t, 10)) * 10) / 10;
                break;
            case 6:
                value = std::round(((segment.moving ? 13.8 : 12.5) + 0.2 * mix(sensor.id, t, 11)) * 100) / 100;
                break;
            default:
                break;
            }
            if (!data) {
                data = node->add_sensorsdata();
                data->set_id(sensor.id);
            }
            PBSensorValue *v = data->add_values();
            v->set_time(quint32(t));
            v->set_value(float(value));
            v->set_valued(value);
            if (idEvent != 0)
                v->set_idevent(idEvent);
        }
    }
}

// The piece [from, to] of a segment, with the points, events and sensor
// values that fall into it.
void fillSegment(PBEventsTreeNode *node, const Course &course, const Segment &s, qint64 from, qint64 to)
{
    node->set_timestart(quint32(from));
    node->set_timeend(quint32(to));
    node->set_ismoving(s.moving);
    const qint64 c = s.cycle;
    const qint64 step = s.moving ? TripPointStep : ParkPointStep;
    // A piece holds [from, to): the moment a day ends belongs to the next day,
    // except the end of a trip, which both the trip and its parking show.
    QVector<qint64> times;
    for (qint64 t = s.start + qMax<qint64>(0, (from - s.start + step - 1) / step) * step; t < to; t += step)
        times.append(t);
    if (s.moving && s.end == to && (times.isEmpty() || times.last() != s.end))
        times.append(s.end);
    // A piece cut off at a day's start begins with a point there.
    if (from > s.start && (times.isEmpty() || times.first() != from))
        times.prepend(from);
    if (!s.moving && course.moves()) {
        // The fuel sensor reports where a fill or drain began and ended as well:
        // the litres in between are what the events and the chart show.
        QVector<qint64> extra;
        if (course.hasFill(c))
            extra << course.fillStartAt(c) << course.fillAt(c);
        if (course.hasDrain(c))
            extra << course.drainStartAt(c) << course.drainAt(c);
        for (qint64 t : extra) {
            if (t >= from && t < to && !times.contains(t))
                times.append(t);
        }
        std::sort(times.begin(), times.end());
    }

    for (qint64 t : times) {
        PBGPSPoint *point = node->add_points();
        point->set_time(quint32(t));
        const QPointF p = course.position(c, s.moving ? t : s.start);
        point->set_lon(p.x());
        point->set_lat(p.y());
        point->set_speed(s.moving ? course.speed(c, t) : 0.f);
        point->set_sat(course.satellites(t));
        point->set_tripd(course.odometerKm(c, s.moving ? t : s.end) * 1000);
        if (t == s.start && course.moves())
            point->set_eventtype(s.moving ? ETMove : ETPark);
    }

    const auto inside = [from, to](qint64 t) { return t >= from && t < to; };
    if (course.moves()) {
        if (s.moving) {
            if (inside(s.start)) {
                addEvent(node, course, c, s.start, ETMove, QString());
                addEvent(node, course, c, s.start, 9, QString());
            }
            if (course.speeding(c)) {
                if (inside(course.speedingStart(c)))
                    addEvent(node, course, c, course.speedingStart(c), 504, QString());
                if (inside(course.speedingEnd(c)))
                    addEvent(node, course, c, course.speedingEnd(c), 505,
                             QStringLiteral("%1|%2").arg(course.maxSpeeding(c)).arg(SpeedLimit));
            }
            const qint64 middle = (s.start + s.end) / 2;
            if (course.alarm(c) && inside(middle))
                addEvent(node, course, c, middle, 1001, QString(), QStringLiteral("Нажата кнопка ТРЕВОГА"));
        } else {
            if (inside(s.start)) {
                addEvent(node, course, c, s.start, ETPark, QString());
                addEvent(node, course, c, s.start, 18, QString());
            }
            if (course.hasDrain(c)) {
                if (inside(course.drainStartAt(c)))
                    addEvent(node, course, c, course.drainStartAt(c), 907, QString());
                if (inside(course.drainAt(c)))
                    addEvent(node, course, c, course.drainAt(c), 908,
                             QStringLiteral("%1|-%2").arg(FuelSensorIndex).arg(course.drainedLitres(c)));
            }
            if (course.hasFill(c)) {
                if (inside(course.fillStartAt(c)))
                    addEvent(node, course, c, course.fillStartAt(c), 905, QString());
                if (inside(course.fillAt(c)))
                    addEvent(node, course, c, course.fillAt(c), 906,
                             QStringLiteral("%1|%2").arg(FuelSensorIndex).arg(course.fillLitres(c)));
            }
        }
    }
    addSensorValues(node, course, s, times);
}

// The segments that overlap [from, to], in time order.
QVector<Segment> segmentsBetween(const Course &course, qint64 from, qint64 to)
{
    QVector<Segment> out;
    if (!course.moves()) {
        out.append({0, false, from, to});
        return out;
    }
    for (qint64 c = course.cycleAt(from) - 1; c <= course.cycleAt(to); ++c) {
        const Segment trip{c, true, course.tripStart(c), course.tripEnd(c)};
        const Segment park{c, false, course.tripEnd(c), course.tripStart(c + 1)};
        for (const Segment &s : {trip, park}) {
            if (s.end > from && s.start < to)
                out.append(s);
        }
    }
    return out;
}

void fillSensorConfigs(PBEventsTree *tree, const DemoObject &object)
{
    for (const DemoSensor &sensor : object.sensors) {
        PBSensorConfig *config = tree->add_sensorsconfig();
        config->set_id(sensor.id);
        config->set_name(sensor.name.toStdString());
        config->set_type(sensor.type);
        if (!sensor.units.isEmpty())
            config->set_units(sensor.units.toStdString());
        if (sensor.color >= 0)
            config->set_color(sensor.color);
        if (sensor.idIcon > 0)
            config->set_idicon(sensor.idIcon);
    }
}

}

PBEventsTree eventsTree(const DemoObject &object, quint32 timeStart, quint32 timeEnd, quint32 now)
{
    PBEventsTree tree;
    tree.set_iddev(quint32(object.idDev));
    tree.set_timestart(timeStart);
    tree.set_timeend(timeEnd);
    fillSensorConfigs(&tree, object);
    PBEventsTreeNode *root = tree.mutable_root();
    root->set_timestart(timeStart);
    root->set_timeend(timeEnd);
    const qint64 last = qMin<qint64>(timeEnd, now);
    const Course course(object);
    for (qint64 dayStart = timeStart; dayStart < last; dayStart += 86400) {
        const qint64 dayEnd = qMin<qint64>(dayStart + 86400, last);
        PBEventsTreeNode *day = root->add_children();
        day->set_timestart(quint32(dayStart));
        day->set_timeend(quint32(dayEnd));
        for (const Segment &s : segmentsBetween(course, dayStart, dayEnd))
            fillSegment(day->add_children(), course, s, qMax(s.start, dayStart), qMin(s.end, dayEnd));
    }
    return tree;
}

void install(DemoServer &server)
{
    server.registerHandler(PTGetEvents, [&server](DemoSession &session, const PBPacket &request) {
        PBGetEvents asked;
        if (!parseRequest(session, request, &asked))
            return;
        const DemoObject *object = server.account().object(int(asked.iddev()));
        if (!object || object->idOrg != session.user().idOrg) {
            session.replyError(request, PEOther, QStringLiteral("Объект не найден"));
            return;
        }
        if (asked.timeend() > asked.timestart() && asked.timeend() - asked.timestart() > MaxPeriod) {
            session.replyError(request, PEOther, QStringLiteral("Период запроса не может превышать 62 суток"));
            return;
        }
        const PBEventsTree tree = eventsTree(*object, asked.timestart(), asked.timeend(),
                                             quint32(QDateTime::currentSecsSinceEpoch()));
        session.reply(request, PTEventsTree, &tree);
    });
}

}
