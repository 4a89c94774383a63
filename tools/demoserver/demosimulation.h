#pragma once

#include <QObject>
#include <QTimer>
#include <QVector>

#include <random>

class DemoAccount;
struct DemoObject;

// Moves the account's objects along their routes, changes their sensors and
// lets some go offline and come back. The same seed gives the same course of
// events; each step stands for `speed` seconds of the objects' time.
class DemoSimulation : public QObject
{
    Q_OBJECT
public:
    DemoSimulation(DemoAccount *account, QObject *parent = nullptr);

    void setSeed(quint32 seed);
    void setSpeed(double speed) { m_speed = speed > 0 ? speed : 1.0; }
    double speed() const { return m_speed; }
    void setInterval(int ms) { m_timer.setInterval(ms); }
    // With steps > 0 every online object reports once every that many steps,
    // moving or parked, each in its own step of the round (a steady stream of
    // states for a big account); 0: a moving object reports every step and a
    // parked one every 30.
    void setReportSteps(int steps) { m_reportSteps = qMax(0, steps); }
    int reportSteps() const { return m_reportSteps; }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    bool isRunning() const { return m_timer.isActive(); }
    // Forgets the course so far: the next step starts over from the seed.
    void reset();

    // One step: changes the account and emits stepped() with the objects
    // whose state and whose sensors changed.
    void step();

signals:
    void stepped(const QVector<int> &states, const QVector<int> &sensors);

private:
    bool advance(DemoObject &object, quint32 now, bool *sensorsChanged);

    DemoAccount *m_account;
    QTimer m_timer;
    quint32 m_seed = 1;
    double m_speed = 1.0;
    quint64 m_steps = 0;
    int m_reportSteps = 0;
    std::mt19937 m_rng;
};
