#include "demosimulation.h"

#include <QDateTime>

#include <cmath>

#include "demoaccount.h"
#include "democourse.h"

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
    setClock(quint32(QDateTime::currentSecsSinceEpoch()));
}

void DemoSimulation::setClock(quint32 now)
{
    m_rng.seed(m_seed);
    m_steps = 0;
    m_clock = now;
    m_startClock = now;
    m_running.restart();
    for (DemoObject &object : m_account->objects) {
        object.courseSeed = m_seed;
        if (object.removed)
            continue;
        // A silent object is put where its history ends, at its last report;
        // one that never reported stays where the account put it.
        const qint64 end = DemoCourse(object).historyEnd(now);
        if (end > 0)
            place(object, quint32(end));
    }
}

void DemoSimulation::start()
{
    m_startClock = m_clock;
    m_running.restart();
    m_timer.start();
}

void DemoSimulation::step()
{
    ++m_steps;
    // Driven by the timer the clock keeps to the wall clock (a late tick does
    // not slow the objects down); stepped by hand each step is `speed` seconds.
    if (m_timer.isActive())
        m_clock = qMax(m_clock, m_startClock + m_speed * double(m_running.elapsed()) / double(m_timer.interval()));
    else
        m_clock += m_speed;
    const quint32 now = this->now();
    QVector<int> states;
    QVector<int> sensors;
    std::uniform_int_distribution<int> chance(0, 9999);
    for (DemoObject &object : m_account->objects) {
        if (object.removed)
            continue;
        // About one object in five thousand per step loses or regains its link.
        bool relinked = false;
        if (chance(m_rng) < 2) {
            object.offline = !object.offline;
            relinked = !object.offline;
        }
        if (object.offline)
            continue;
        bool sensorsChanged = false;
        if (advance(object, now, relinked, &sensorsChanged))
            states.append(object.idDev);
        if (sensorsChanged)
            sensors.append(object.idDev);
    }
    emit stepped(states, sensors);
}

bool DemoSimulation::advance(DemoObject &object, quint32 now, bool relinked, bool *sensorsChanged)
{
    DemoState &s = object.state;
    const DemoCourse course(object);
    const bool moving = course.segmentAt(now).moving;
    const bool turned = moving != s.moving;
    // Each object has its step in every round of reports.
    const quint64 round = quint64(m_reportSteps > 0 ? m_reportSteps : 30);
    const bool reportsNow = m_steps % round == quint64(object.idDev) % round;
    // A moving unit reports every step, a parked one now and then, and each
    // one at once when it starts or stops (with a round of reports set, only
    // in its own step of the round). A unit that regains its link reports at
    // once: its history runs to the present again and ends on a report.
    const bool reports = relinked || (m_reportSteps > 0 ? reportsNow : (moving || turned || reportsNow));
    if (!reports || s.gpsTime >= now)
        return false;
    *sensorsChanged = place(object, now);
    return true;
}

bool DemoSimulation::place(DemoObject &object, quint32 now)
{
    DemoState &s = object.state;
    const DemoCourse course(object);
    const DemoCourse::Segment segment = course.segmentAt(now);
    if (course.moves()) {
        if (segment.moving != s.moving) {
            s.moving = segment.moving;
            s.dInputs = s.moving ? (s.dInputs | 1) : (s.dInputs & ~1);
            s.ioUpdate = m_account->nextUpdate();
        }
        s.timeMoving = quint32(segment.start);
        if (s.moving && now > s.gpsTime && s.gpsTime > 0)
            s.motometer += now - s.gpsTime;
        const QPointF at = course.position(segment.cycle, now);
        s.lon = at.x();
        s.lat = at.y();
        s.curs = course.heading(segment.cycle, now);
        s.speed = segment.moving ? course.speed(segment.cycle, now) : 0.f;
        s.sat = course.satellites(now);
        s.odometer = course.odometerKm(segment.cycle, now);
    }
    // The unit's supply is what its voltage sensor shows.
    int powerSensor = 0;
    for (const DemoSensor &sensor : object.sensors) {
        if (sensor.type == 6) {
            powerSensor = sensor.id;
            break;
        }
    }
    s.power = float(course.power(powerSensor, segment.moving, now));
    s.gpsTime = now;
    s.miscTime = now;
    s.gpsUpdate = m_account->nextUpdate();
    s.miscUpdate = m_account->nextUpdate();

    bool sensorsChanged = false;
    for (DemoSensor &sensor : object.sensors) {
        if (!course.drives(sensor))
            continue;
        const double value = course.sensorValue(sensor, segment, now);
        if (sensor.hasValue && value == sensor.value)
            continue;
        sensor.value = value;
        sensor.hasValue = true;
        sensorsChanged = true;
    }
    if (sensorsChanged)
        object.sensorsUpdate = m_account->nextUpdate();
    return sensorsChanged;
}
