#pragma once

#include <QPointF>
#include <QtGlobal>

struct DemoObject;
struct DemoSensor;

// The course of one object: where it is and what it does at any moment, as a
// pure function of the object's route, id and course seed. The live states
// the simulation pushes and the history the events, charts, reports and the
// infographic show are both read from it, so they agree at every moment.
//
// Each object that moves drives once every two hours: a trip of the same
// length along its route (its speed and so its duration vary from trip to
// trip), then a parking until the next one. Fuel burns while driving, is
// filled every eighth parking and now and then drained in the fourth. An
// object without route speed stands where the account put it, its fuel and
// other sensors as they are.
class DemoCourse
{
public:
    static constexpr qint64 Cycle = 7200; // one trip and one parking
    static constexpr double FullTank = 190;
    static constexpr int SpeedLimit = 60;
    // The sensor marks where a fill or drain began this long before its end.
    static constexpr qint64 FuelMarkLead = 300;

    // A trip, or the parking after trip `cycle`; start and end cover it whole.
    struct Segment
    {
        qint64 cycle = 0;
        bool moving = false;
        qint64 start = 0;
        qint64 end = 0;
    };

    explicit DemoCourse(const DemoObject &object);

    bool moves() const { return m_moves; }
    const DemoObject &object() const { return m_object; }

    // Up to when the object has history at the moment now: a unit that
    // still reports is known up to the present, a silent one only up to its
    // last report (and one that never reported has none). The events tree,
    // its track and sensor data, every report and the simulation's placing
    // of a silent object all end here, so that no trip, parking or moving
    // time lies after what the unit told.
    qint64 historyEnd(quint32 now) const;

    qint64 cycleAt(qint64 t) const;
    qint64 tripStart(qint64 c) const;
    double tripSpeed(qint64 c) const;
    qint64 tripDuration(qint64 c) const;
    qint64 tripEnd(qint64 c) const { return tripStart(c) + tripDuration(c); }
    // The trip or parking the object is in at t (a trip ends at its end).
    Segment segmentAt(qint64 t) const;

    bool speeding(qint64 c) const;
    qint64 speedingStart(qint64 c) const { return tripStart(c) + tripDuration(c) / 3; }
    qint64 speedingEnd(qint64 c) const { return tripStart(c) + 2 * tripDuration(c) / 3; }
    bool alarm(qint64 c) const;
    // The highest speed reported while speeding in trip c.
    int maxSpeeding(qint64 c) const;

    // The odometer in km; the end of one trip and the start of the next give
    // the very same number.
    double odometerKm(qint64 c, qint64 t) const;
    QPointF position(qint64 c, qint64 t) const;
    // Degrees from north of the route where the object is at t.
    int heading(qint64 c, qint64 t) const;
    // Speed in trip c at t (the caller knows the object is driving).
    float speed(qint64 c, qint64 t) const;
    int satellites(qint64 t) const;

    bool hasDrain(qint64 c) const;
    bool hasFill(qint64 c) const;
    qint64 drainAt(qint64 c) const { return tripEnd(c) + 540; }
    qint64 fillAt(qint64 c) const { return tripEnd(c) + 600; }
    qint64 drainStartAt(qint64 c) const { return drainAt(c) - FuelMarkLead; }
    qint64 fillStartAt(qint64 c) const { return fillAt(c) - FuelMarkLead; }
    // The rise or fall the fuel sensor shows, so that the event and the chart agree.
    double fillLitres(qint64 c) const;
    double drainedLitres(qint64 c) const;
    double fuel(qint64 c, qint64 t) const;

    // What a sensor reads at t in segment s; idEvent gets the fuel sensor's
    // fill or drain code at the moments that carry one (0 otherwise).
    double sensorValue(const DemoSensor &sensor, const Segment &s, qint64 t, int *idEvent = nullptr) const;
    // Whether the course changes the sensor's readings; the others keep the
    // value the account gave them.
    bool drives(const DemoSensor &sensor) const;
    // The unit's supply voltage at t.
    double power(int sensorId, bool moving, qint64 t) const;

private:
    double mix(qint64 b, qint64 salt) const;
    double progressKm(qint64 c, qint64 t) const;
    double tripFraction(qint64 c, qint64 t) const;
    qint64 block(qint64 c) const;
    int indexInBlock(qint64 c) const;
    double tripLitres() const;
    double drainLitres(qint64 c) const;
    // Where along the route (km from its first point) the object is.
    double routeKm(qint64 c, qint64 t) const;

    const DemoObject &m_object;
    qint64 m_id;
    quint64 m_seed;
    bool m_moves = false;
    bool m_hasFuel = false;
    double m_length = 0;
    double m_tripKm = 0;
    qint64 m_phase = 0;
    double m_odometerBase = 0;
    qint64 m_firstCycle = 0;
};
