#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVector>

#include <random>

class DemoAccount;
struct DemoObject;

// Moves the account's objects along their courses (DemoCourse), reads their
// sensors from them and lets some go offline and come back. The live states
// and the history the handlers serve (events, charts, reports, infographic)
// come from the same course at the simulation's clock, so a chart's last
// point is what the object reports now. The same seed and start time give
// the same course of events; each step stands for `speed` seconds of the
// objects' time, and while the timer drives the steps the clock follows the
// wall clock at that rate.
class DemoSimulation : public QObject
{
    Q_OBJECT
public:
    DemoSimulation(DemoAccount *account, QObject *parent = nullptr);

    void setSeed(quint32 seed);
    void setSpeed(double speed) { m_speed = speed > 0 ? speed : 1.0; }
    double speed() const { return m_speed; }
    void setInterval(int ms) { m_timer.setInterval(qMax(1, ms)); }
    // With steps > 0 every online object reports once every that many steps,
    // moving or parked, each in its own step of the round (a steady stream of
    // states for a big account); 0: a moving object reports every step and a
    // parked one every 30.
    void setReportSteps(int steps) { m_reportSteps = qMax(0, steps); }
    int reportSteps() const { return m_reportSteps; }
    void start();
    void stop() { m_timer.stop(); }
    bool isRunning() const { return m_timer.isActive(); }
    // Forgets the course so far: the clock starts again at the given moment
    // (the present by default) and every object is put where its course has
    // it then, without a push.
    void reset();
    void setClock(quint32 now);

    // The objects' present: what has happened by now is history, and no
    // live state is later.
    quint32 now() const { return quint32(m_clock); }

    // One step: changes the account and emits stepped() with the objects
    // whose state and whose sensors changed.
    void step();

signals:
    void stepped(const QVector<int> &states, const QVector<int> &sensors);

private:
    bool advance(DemoObject &object, quint32 now, bool relinked, bool *sensorsChanged);
    // Writes the course's state at now into the object; true when a sensor changed.
    bool place(DemoObject &object, quint32 now);

    DemoAccount *m_account;
    QTimer m_timer;
    quint32 m_seed = 1;
    double m_speed = 1.0;
    quint64 m_steps = 0;
    double m_clock = 0;
    // While the timer runs: the clock at its start and the wall time since.
    double m_startClock = 0;
    QElapsedTimer m_running;
    int m_reportSteps = 0;
    std::mt19937 m_rng;
};
