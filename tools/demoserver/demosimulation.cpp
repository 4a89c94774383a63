#include "demosimulation.h"

#include <QDateTime>
#include <QtMath>

#include "demoaccount.h"

namespace {

constexpr double kKmPerDegreeLat = 111.32;

double segmentKm(const QPointF &a, const QPointF &b)
{
    const double cosLat = qCos(qDegreesToRadians((a.y() + b.y()) / 2));
    const double dx = (b.x() - a.x()) * kKmPerDegreeLat * cosLat;
    const double dy = (b.y() - a.y()) * kKmPerDegreeLat;
    return qSqrt(dx * dx + dy * dy);
}

} // namespace

DemoSimulation::DemoSimulation(DemoAccount *account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &DemoSimulation::step);
    reset();
}

void DemoSimulation::setSeed(quint32 seed)
{
    m_seed = seed;
    reset();
}

void DemoSimulation::reset()
{
    m_rng.seed(m_seed);
    m_steps = 0;
}

void DemoSimulation::step()
{
    ++m_steps;
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    QVector<int> states;
    QVector<int> sensors;
    std::uniform_int_distribution<int> chance(0, 9999);
    for (DemoObject &object : m_account->objects) {
        if (object.removed)
            continue;
        // About one object in five thousand per step loses or regains its link.
        if (chance(m_rng) < 2) {
            object.offline = !object.offline;
            if (object.offline)
                continue;
        }
        if (object.offline)
            continue;
        bool sensorsChanged = false;
        if (advance(object, now, &sensorsChanged))
            states.append(object.idDev);
        if (sensorsChanged)
            sensors.append(object.idDev);
    }
    emit stepped(states, sensors);
}

bool DemoSimulation::advance(DemoObject &object, quint32 now, bool *sensorsChanged)
{
    DemoState &s = object.state;
    std::uniform_int_distribution<int> chance(0, 999);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);

    if (object.routeSpeed > 0 && object.route.size() > 1) {
        const bool wasMoving = s.moving;
        if (s.moving && chance(m_rng) < 15)
            s.moving = false;
        else if (!s.moving && chance(m_rng) < 30)
            s.moving = true;
        if (s.moving != wasMoving) {
            s.timeMoving = now;
            s.dInputs = s.moving ? (s.dInputs | 1) : (s.dInputs & ~1);
            s.ioUpdate = m_account->nextUpdate();
        }
    }
    // Each object has its step in every round of reports.
    const quint64 round = quint64(m_reportSteps > 0 ? m_reportSteps : 30);
    const bool reportsNow = m_steps % round == quint64(object.idDev) % round;
    if (!s.moving) {
        // A parked unit reports only now and then.
        if (!reportsNow)
            return false;
        s.speed = 0;
        s.gpsTime = now;
        s.miscTime = now;
        s.gpsUpdate = m_account->nextUpdate();
        s.miscUpdate = m_account->nextUpdate();
        return true;
    }

    if (m_reportSteps > 0 && !reportsNow)
        return false;
    double total = 0;
    for (int i = 0; i < object.route.size(); ++i)
        total += segmentKm(object.route[i], object.route[(i + 1) % object.route.size()]);
    const double speed = qMax(5.0, object.routeSpeed + 8 * jitter(m_rng));
    // A unit that reports once a round has covered the whole round's way.
    const double km = speed * m_speed * (m_reportSteps > 0 ? m_reportSteps : 1) / 3600.0;
    object.routePos = std::fmod(object.routePos + km, qMax(total, 0.001));

    double pos = object.routePos;
    for (int i = 0; i < object.route.size(); ++i) {
        const QPointF a = object.route[i];
        const QPointF b = object.route[(i + 1) % object.route.size()];
        const double len = segmentKm(a, b);
        if (pos <= len || i == object.route.size() - 1) {
            const double t = len > 0 ? qBound(0.0, pos / len, 1.0) : 0;
            s.lon = a.x() + (b.x() - a.x()) * t;
            s.lat = a.y() + (b.y() - a.y()) * t;
            const double bearing = qRadiansToDegrees(qAtan2((b.x() - a.x()) * qCos(qDegreesToRadians(a.y())), b.y() - a.y()));
            s.curs = (int(bearing) + 360) % 360;
            break;
        }
        pos -= len;
    }
    s.speed = float(speed);
    s.sat = 9 + chance(m_rng) % 6;
    s.odometer += km;
    s.gpsTime = now;
    s.miscTime = now;
    s.power = float(13.6 + 0.4 * jitter(m_rng));
    s.motometer += quint32(m_speed * (m_reportSteps > 0 ? m_reportSteps : 1));
    s.gpsUpdate = m_account->nextUpdate();
    s.miscUpdate = m_account->nextUpdate();

    for (DemoSensor &sensor : object.sensors) {
        switch (sensor.type) {
        case 1: // fuel: burns while moving, refilled when low
            sensor.value = sensor.value < 20 ? 200 : sensor.value - km * 0.3;
            break;
        case 5:
            sensor.value += 0.1 * jitter(m_rng);
            break;
        case 6:
            sensor.value = s.power;
            break;
        default:
            continue;
        }
        sensor.hasValue = true;
        *sensorsChanged = true;
    }
    if (*sensorsChanged)
        object.sensorsUpdate = m_account->nextUpdate();
    return true;
}
