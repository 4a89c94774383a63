/*
 * Computes where an object is, how fast it goes and what its sensors read at a given moment,
 * without storing any progress. Time is cut into cycles of one trip and the parking after it;
 * segmentAt finds the cycle of a moment, and the other methods take that cycle along with the
 * moment. Whatever looks random comes from mixOf, so the same object, seed and moment give the
 * same answer in any order of calls.
 */
#include "democourse.h"

#include <QtMath>

#include <cmath>

#include "demoaccount.h"

namespace {

constexpr double KmPerDegreeLat = 111.32;
constexpr qint64 TripPointStep = 30;
constexpr int CyclesPerTank = 8; // a fill every eighth parking
constexpr double LitresPerKm = 0.3;
// Odometers count the trips since this moment (2020-01-01 UTC), so that they
// read like those of cars in service.
constexpr qint64 OdometerEpoch = 1577836800;

// A number in [0, 1) that depends only on its arguments.
double mixOf(qint64 a, qint64 b, quint64 salt)
{
    quint64 z = quint64(a) * 0x9E3779B97F4A7C15ull ^ (quint64(b) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full
        ^ salt * 0x165667B19E3779F9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly, so the result cannot round up to
    // 1.
    return double(z >> 11) / double(1ull << 53);
}

// Rounds down where plain division rounds towards zero: -1 by 8 gives -1, not 0. Moments before
// the phase and negative cycles depend on this; b must be positive.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Treats the ground as flat and uses the mean latitude of both ends, which is close enough for
// edges of a few kilometres.
double edgeKm(const QPointF &a, const QPointF &b)
{
    const double cosLat = qCos(qDegreesToRadians((a.y() + b.y()) / 2));
    const double dx = (b.x() - a.x()) * KmPerDegreeLat * cosLat;
    const double dy = (b.y() - a.y()) * KmPerDegreeLat;
    return qSqrt(dx * dx + dy * dy);
}

} // namespace

DemoCourse::DemoCourse(const DemoObject &object)
    : m_object(object)
    , m_id(object.idDev)
    , m_seed(quint64(object.courseSeed) << 8)
{
    const QVector<QPointF> &route = object.route;
    // The modulo adds the edge from the last corner back to the first, which the route does not
    // store.
    for (int i = 0; i < route.size(); ++i)
        m_length += edgeKm(route[i], route[(i + 1) % route.size()]);
    m_moves = object.routeSpeed > 0 && route.size() > 1 && m_length > 0;
    // A trip covers three quarters of the route, between 2 and 12 km: a 10 km route gives 7.5 km,
    // a 40 km route 12 km.
    m_tripKm = qBound(2.0, 0.75 * m_length, 12.0);
    m_phase = qint64(mix(0, 1) * Cycle);
    m_odometerBase = 10000 + m_id * 37 % 90000;
    m_firstCycle = cycleAt(OdometerEpoch);
    for (const DemoSensor &sensor : object.sensors)
        m_hasFuel = m_hasFuel || sensor.type == 1;
}

// An offline object has no history after its last fix, and none at all without one.
qint64 DemoCourse::historyEnd(quint32 now) const
{
    if (!m_object.offline)
        return now;
    return m_object.state.gpsTime > 0 ? qMin<qint64>(now, m_object.state.gpsTime) : 0;
}

// The salt separates the uses of one cycle or moment. The seed is shifted left by 8 bits, so salts
// below 256 cannot run into those of another seed.
double DemoCourse::mix(qint64 b, qint64 salt) const
{
    return mixOf(m_id, b, m_seed + quint64(salt));
}

qint64 DemoCourse::cycleAt(qint64 t) const
{
    return floorDiv(t - m_phase, Cycle);
}

qint64 DemoCourse::tripStart(qint64 c) const
{
    return m_phase + c * Cycle + qint64(mix(c, 2) * 1200);
}

// A route speed of 40 gives trips between 28 and 53 km/h; one of 10 gives 15 to 20.
double DemoCourse::tripSpeed(qint64 c) const
{
    const double low = qMax(15.0, 0.7 * m_object.routeSpeed);
    const double high = qMax(low + 5, 1.2 * m_object.routeSpeed + 5);
    return low + (high - low) * mix(c, 3);
}

// The longest trip is 12 km at 15 km/h, or 2880 s. With a start up to 1199 s into the cycle it
// ends by 4079 s, and segmentAt relies on a trip ending within its own cycle.
qint64 DemoCourse::tripDuration(qint64 c) const
{
    return qint64(std::lround(m_tripKm / tripSpeed(c) * 3600));
}

DemoCourse::Segment DemoCourse::segmentAt(qint64 t) const
{
    if (!m_moves)
        return {0, false, t, t};
    const qint64 c = cycleAt(t);
    // Before its trip starts, a cycle still belongs to the parking of the previous one.
    if (t < tripStart(c))
        return {c - 1, false, tripEnd(c - 1), tripStart(c)};
    if (t < tripEnd(c))
        return {c, true, tripStart(c), tripEnd(c)};
    return {c, false, tripEnd(c), tripStart(c + 1)};
}

bool DemoCourse::speeding(qint64 c) const
{
    return mix(c, 4) < 0.3;
}

bool DemoCourse::alarm(qint64 c) const
{
    return mix(c, 7) < 0.08;
}

int DemoCourse::maxSpeeding(qint64 c) const
{
    float best = 0;
    // Speed carries a jitter taken from the moment itself, so sampling at other moments would find
    // another maximum.
    for (qint64 t = tripStart(c); t <= tripEnd(c); t += TripPointStep) {
        if (t >= speedingStart(c) && t <= speedingEnd(c))
            best = qMax(best, speed(c, t));
    }
    return int(std::lround(best));
}

// Stays at 1 through the parking. The end of one cycle therefore equals the start of the next, and
// odometer and position do not jump.
double DemoCourse::tripFraction(qint64 c, qint64 t) const
{
    const qint64 duration = qMax<qint64>(1, tripDuration(c));
    return double(qBound<qint64>(0, t - tripStart(c), duration)) / double(duration);
}

double DemoCourse::progressKm(qint64 c, qint64 t) const
{
    return m_tripKm * tripFraction(c, t);
}

double DemoCourse::odometerKm(qint64 c, qint64 t) const
{
    return m_moves ? m_odometerBase + m_tripKm * (double(c - m_firstCycle) + tripFraction(c, t)) : m_odometerBase;
}

double DemoCourse::routeKm(qint64 c, qint64 t) const
{
    double s = std::fmod(m_tripKm * double(c) + progressKm(c, t), m_length);
    // fmod keeps the sign, so cycles before zero need the shift: 7.5 km trips on a 10 km route put
    // cycle -1 at -7.5, which becomes 2.5.
    return s < 0 ? s + m_length : s;
}

QPointF DemoCourse::position(qint64 c, qint64 t) const
{
    if (!m_moves)
        return QPointF(m_object.state.lon, m_object.state.lat);
    double s = routeKm(c, t);
    const QVector<QPointF> &route = m_object.route;
    for (int i = 0; i < route.size(); ++i) {
        const QPointF a = route[i];
        const QPointF b = route[(i + 1) % route.size()];
        const double len = edgeKm(a, b);
        // The last edge takes whatever rounding leaves over.
        if (s <= len || i == route.size() - 1) {
            const double f = len > 0 ? qBound(0.0, s / len, 1.0) : 0;
            return a + (b - a) * f;
        }
        s -= len;
    }
    return route.first();
}

int DemoCourse::heading(qint64 c, qint64 t) const
{
    if (!m_moves)
        return m_object.state.curs;
    double s = routeKm(c, t);
    const QVector<QPointF> &route = m_object.route;
    for (int i = 0; i < route.size(); ++i) {
        const QPointF a = route[i];
        const QPointF b = route[(i + 1) % route.size()];
        const double len = edgeKm(a, b);
        if (s <= len || i == route.size() - 1) {
            // East goes first into the arctangent, giving degrees clockwise from north; the line
            // below turns -90 into 270.
            const double bearing =
                qRadiansToDegrees(qAtan2((b.x() - a.x()) * qCos(qDegreesToRadians(a.y())), b.y() - a.y()));
            return (int(bearing) + 360) % 360;
        }
        s -= len;
    }
    return 0;
}

// Meant for moments within a trip; it does not return 0 for a parking. While speeding, the lowest
// jitter of -4 still leaves the object 8 above SpeedLimit.
float DemoCourse::speed(qint64 c, qint64 t) const
{
    const double jitter = 8 * mix(t, 5) - 4;
    if (t == tripStart(c) || t == tripEnd(c))
        return float(0.3 * tripSpeed(c));
    if (speeding(c) && t >= speedingStart(c) && t <= speedingEnd(c))
        return float(qMax(tripSpeed(c) + 22, SpeedLimit + 12.0) + jitter);
    return float(qMax(5.0, tripSpeed(c) + jitter));
}

int DemoCourse::satellites(qint64 t) const
{
    return 7 + int(mix(t, 6) * 7);
}

// Fuel: a tank block of eight cycles ends with a fill in the last parking;
// a drain may happen in the fourth parking.
qint64 DemoCourse::block(qint64 c) const
{
    return floorDiv(c, CyclesPerTank);
}

// Runs from 0 to 7 for negative cycles too: cycle -1 is number 7 of block -1.
int DemoCourse::indexInBlock(qint64 c) const
{
    return int(c - block(c) * CyclesPerTank);
}

double DemoCourse::tripLitres() const
{
    return LitresPerKm * m_tripKm;
}

// Depends on the block and not on the cycle, so the later trips of a block subtract the same
// amount that was drained.
double DemoCourse::drainLitres(qint64 c) const
{
    const qint64 b = block(c);
    return mix(b, 8) < 0.35 ? std::round((8 + 20 * mix(b, 9)) * 10) / 10 : 0;
}

bool DemoCourse::hasDrain(qint64 c) const
{
    return m_moves && m_hasFuel && indexInBlock(c) == 3 && drainLitres(c) > 0;
}

bool DemoCourse::hasFill(qint64 c) const
{
    return m_moves && m_hasFuel && indexInBlock(c) == CyclesPerTank - 1;
}

// Taken from the rounded fuel levels, so the amount agrees with the readings around the fill.
double DemoCourse::fillLitres(qint64 c) const
{
    return std::round((FullTank - fuel(c, fillStartAt(c))) * 10) / 10;
}

double DemoCourse::drainedLitres(qint64 c) const
{
    return std::round((fuel(c, drainStartAt(c)) - fuel(c, drainAt(c))) * 10) / 10;
}

// Counts down from the last fill: with 10 km trips, the start of trip 5 in a block is 15 litres
// below FullTank, less any drain. A block uses at most 8 * 3.6 + 28 = 56.8 litres.
double DemoCourse::fuel(qint64 c, qint64 t) const
{
    const int k = indexInBlock(c);
    double level = FullTank - tripLitres() * k - LitresPerKm * progressKm(c, t);
    if (k > 3 || (k == 3 && t >= drainAt(c)))
        level -= drainLitres(c);
    if (k == CyclesPerTank - 1 && t >= fillAt(c))
        level = FullTank;
    return std::round(level * 10) / 10;
}

double DemoCourse::power(int sensorId, bool moving, qint64 t) const
{
    return std::round(((moving ? 13.8 : 12.5) + 0.2 * mixOf(m_id * 1000 + sensorId, t, m_seed + 11)) * 100) / 100;
}

// Temperature and voltage are computed for standing objects too, fuel and ignition just for those
// that move.
bool DemoCourse::drives(const DemoSensor &sensor) const
{
    return sensor.type == 5 || sensor.type == 6 || (m_moves && (sensor.type == 1 || sensor.type == 2));
}

double DemoCourse::sensorValue(const DemoSensor &sensor, const Segment &s, qint64 t, int *idEvent) const
{
    if (idEvent)
        *idEvent = 0;
    // A standing object keeps its fuel and ignition as they are; sensors the
    // course does not drive read what the account gave them.
    if (!drives(sensor))
        return sensor.value;
    switch (sensor.type) {
    case 1: {
        // Events are reported at their exact second, so a caller has to ask for those very moments
        // to see them.
        if (idEvent && !s.moving) {
            if (hasFill(s.cycle) && t == fillStartAt(s.cycle))
                *idEvent = 905;
            else if (hasFill(s.cycle) && t == fillAt(s.cycle))
                *idEvent = 906;
            else if (hasDrain(s.cycle) && t == drainStartAt(s.cycle))
                *idEvent = 907;
            else if (hasDrain(s.cycle) && t == drainAt(s.cycle))
                *idEvent = 908;
        }
        return fuel(s.cycle, t);
    }
    case 2:
        return s.moving ? 1 : 0;
    case 5:
        // A day's swing and slow wiggles of each object's own phase: the
        // value moves a little from report to report, never jumps.
        {
            const double phase = 2 * M_PI * mixOf(m_id * 1000 + sensor.id, 0, m_seed + 10);
            const double value = 4 + 3 * qSin(2 * M_PI * double(t % 86400) / 86400)
                + 0.4 * qSin(2 * M_PI * double(t % 2700) / 2700 + phase) + 0.2 * qSin(2 * M_PI * double(t % 610) / 610 + 2 * phase);
            return std::round(value * 10) / 10;
        }
    case 6:
        return power(sensor.id, s.moving, t);
    default:
        return sensor.value;
    }
}
