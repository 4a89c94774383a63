#include "eventhandlers.h"

#include <QDateTime>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "demoaccount.h"
#include "democourse.h"
#include "demoserver.h"
#include "demosimulation.h"
#include "demosession.h"
#include "events-tree.pb.h"
#include "events.pb.h"
#include "packet.pb.h"

namespace EventHandlers {
namespace {

constexpr qint64 TripPointStep = 30;
constexpr qint64 ParkPointStep = 600;
constexpr int FuelSensorIndex = 1;      // the "sensor" part of fuel event data

using Course = DemoCourse;
using Segment = DemoCourse::Segment;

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
            int idEvent = 0;
            const double value = course.sensorValue(sensor, segment, t, &idEvent);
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
// values that fall into it. reported: the moment of the object's last live
// state unless the piece ends before it (-1 then); the piece shows it as a
// point too, so that a chart ends on what the object reports now, and shows
// nothing after it.
void fillSegment(PBEventsTreeNode *node, const Course &course, const Segment &s, qint64 from, qint64 to,
                 qint64 reported)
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
    }
    if (reported >= from && reported <= to && !times.contains(reported))
        times.append(reported);
    // Nothing the unit has not reported yet: the history ends on its last report.
    if (reported >= 0)
        times.erase(std::remove_if(times.begin(), times.end(), [reported](qint64 t) { return t > reported; }),
                    times.end());
    std::sort(times.begin(), times.end());

    for (qint64 t : times) {
        PBGPSPoint *point = node->add_points();
        point->set_time(quint32(t));
        const QPointF p = course.position(c, t);
        point->set_lon(p.x());
        point->set_lat(p.y());
        point->set_speed(s.moving ? course.speed(c, t) : 0.f);
        point->set_sat(course.satellites(t));
        point->set_tripd(course.odometerKm(c, t) * 1000);
        if (t == s.start && course.moves())
            point->set_eventtype(s.moving ? ETMove : ETPark);
    }

    const auto inside = [from, to, reported](qint64 t) { return t >= from && t < to && (reported < 0 || t <= reported); };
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
                             QStringLiteral("%1|%2").arg(course.maxSpeeding(c)).arg(DemoCourse::SpeedLimit));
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
    const Course course(object);
    const qint64 last = qMin<qint64>(timeEnd, course.historyEnd(now));
    // The last live state belongs to the history once it is not in the future.
    const qint64 reported =
        object.state.gpsTime > 0 && object.state.gpsTime <= last ? qint64(object.state.gpsTime) : -1;
    for (qint64 dayStart = timeStart; dayStart < last; dayStart += 86400) {
        const qint64 dayEnd = qMin<qint64>(dayStart + 86400, last);
        PBEventsTreeNode *day = root->add_children();
        day->set_timestart(quint32(dayStart));
        day->set_timeend(quint32(dayEnd));
        for (const Segment &s : segmentsBetween(course, dayStart, dayEnd)) {
            const qint64 from = qMax(s.start, dayStart);
            const qint64 to = qMin(s.end, dayEnd);
            // The end of a piece belongs to the next one, except where the history ends.
            const bool atEnd = to == last;
            fillSegment(day->add_children(), course, s, from, to,
                        reported < to || (atEnd && reported == to) ? reported : -1);
        }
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
        const PBEventsTree tree = eventsTree(*object, asked.timestart(), asked.timeend(), server.simulation()->now());
        session.reply(request, PTEventsTree, &tree);
    });
}

}
