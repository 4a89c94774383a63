/*
 * Records since when each key has stood and runs one single-shot timer to the earliest moment at
 * which a key settles. Each stand hands its due time to dueAt(); when the timer runs out,
 * scheduleNext() looks through the keys for the next moment and settled() goes out. The settle
 * time and the clock are shared by all instances.
 */
#include "shell/presssettle.h"

#include <QElapsedTimer>

#include <climits>

namespace {

int settleTime = PressSettle::SettleMs;

std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

PressSettle::PressSettle(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little early; what settles is told only
    // once it has stood the whole time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const qint64 left = m_due - now();
        if (left > 0) {
            m_timer.start(int(qMin<qint64>(left, INT_MAX)));
            return;
        }
        // Cleared before the search, since dueAt() ignores a time no earlier than the one it holds
        // and the timer would not start again.
        m_due = -1;
        scheduleNext();
        emit settled();
    });
}

qint64 PressSettle::now()
{
    if (testClock())
        return testClock()();
    static QElapsedTimer steady;
    if (!steady.isValid())
        steady.start();
    return steady.elapsed();
}

int PressSettle::settleMs()
{
    return settleTime;
}

void PressSettle::setSettleTimeForTest(int ms)
{
    settleTime = qMax(0, ms);
}

void PressSettle::setClockForTest(std::function<qint64()> clock)
{
    testClock() = std::move(clock);
}

void PressSettle::stand(const QString &key)
{
    standSince(key, now());
}

void PressSettle::place(const QString &key, qreal x, qreal y)
{
    const QPointF at(x, y);
    const auto known = m_places.constFind(key);
    // A shift under half a unit on both axes is no move. The stored place stays as it was, so
    // small shifts add up: from 10.0 to 10.4 the key keeps standing, then at 10.8 it stands anew.
    if (known != m_places.constEnd() && m_since.contains(key) && qAbs(known->x() - x) < 0.5
        && qAbs(known->y() - y) < 0.5)
        return;
    m_places.insert(key, at);
    stand(key);
}

void PressSettle::standSince(const QString &key, qint64 at)
{
    m_since.insert(key, at);
    dueAt(qMax(at, m_allSince) + settleTime);
}

void PressSettle::standAll()
{
    m_allSince = now();
    dueAt(m_allSince + settleTime);
}

void PressSettle::forget(const QString &key)
{
    m_since.remove(key);
    m_places.remove(key);
}

void PressSettle::clear()
{
    m_since.clear();
    m_places.clear();
    m_timer.stop();
    m_due = -1;
}

qint64 PressSettle::since(const QString &key) const
{
    const auto it = m_since.constFind(key);
    return it == m_since.constEnd() ? -1 : qMax(it.value(), m_allSince);
}

bool PressSettle::takes(const QString &key, qint64 at) const
{
    const qint64 from = since(key);
    // With a settle time of 1000, a key standing since 5000 is refused at 5999 and taken at 6000;
    // a press dated before the stand gives a negative difference and is refused.
    return from >= 0 && at - from >= settleTime;
}

int PressSettle::remainingMs(const QString &key) const
{
    const qint64 from = since(key);
    if (from < 0)
        return -1;
    return int(qBound<qint64>(0, from + settleTime - now(), INT_MAX));
}

// The timer runs to the earliest moment a key settles; keys that stand
// later wait for the next round, so a stand costs no walk over the keys.
void PressSettle::dueAt(qint64 due)
{
    // An earlier round is left running even if its key has since moved or been forgotten, so
    // settled() can come without a newly settled key; scheduleNext() then finds the later time.
    if (m_due >= 0 && m_due <= due)
        return;
    m_due = due;
    m_timer.start(int(qBound<qint64>(0, due - now(), INT_MAX)));
}

void PressSettle::scheduleNext()
{
    const qint64 at = now();
    qint64 next = -1;
    for (auto it = m_since.cbegin(); it != m_since.cend(); ++it) {
        const qint64 due = qMax(it.value(), m_allSince) + settleTime;
        // Keys already settled are passed over; when no others remain, the timer stays stopped
        // until the next stand.
        if (due > at && (next < 0 || due < next))
            next = due;
    }
    if (next >= 0)
        dueAt(next);
}
