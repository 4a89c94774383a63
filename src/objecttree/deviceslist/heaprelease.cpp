#include "deviceslist/heaprelease.h"

#include <QAtomicInt>
#include <QDebug>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QAtomicInt s_trims;

// Requests are rare (a reload, a reset, a big cache write), so a lock is cheap.
struct Schedule
{
    QMutex mutex;
    int minIntervalMs = HeapRelease::MinIntervalMs;
    bool waiting = false;  // a trim is timed or queued on the pool
    bool running = false;
    bool askedAgain = false;  // a request came while the trim ran
    bool trimmedOnce = false;
    QElapsedTimer lastTrimEnd;
};

Schedule &schedule()
{
    static Schedule s;
    return s;
}

void startTrim();

// Under the lock: the trim goes on the pool now or once the interval since the
// last one has passed.
void plan(Schedule &s)
{
    s.waiting = true;
    const qint64 wait = s.trimmedOnce ? qMax<qint64>(0, s.minIntervalMs - s.lastTrimEnd.elapsed()) : 0;
    QCoreApplication *app = QCoreApplication::instance();
    if (wait == 0 || !app) {
        QThreadPool::globalInstance()->start(startTrim);
        return;
    }
    // Timers need an event loop: the application's thread has one, the
    // cache writer and the pool threads do not.
    QMetaObject::invokeMethod(app, [app, wait] {
        QTimer::singleShot(int(wait), app, [] { QThreadPool::globalInstance()->start(startTrim); });
    }, Qt::QueuedConnection);
}

void startTrim()
{
    Schedule &s = schedule();
    {
        QMutexLocker locker(&s.mutex);
        s.waiting = false;
        s.running = true;
    }
#ifdef __GLIBC__
    QElapsedTimer clock;
    clock.start();
    malloc_trim(0);
    qDebug().noquote() << "[HeapRelease] malloc_trim took" << clock.elapsed() << "ms";
#endif
    s_trims.fetchAndAddRelaxed(1);
    QMutexLocker locker(&s.mutex);
    s.running = false;
    s.trimmedOnce = true;
    s.lastTrimEnd.start();
    if (s.askedAgain) {
        s.askedAgain = false;
        plan(s);
    }
}

}

namespace HeapRelease {

void request()
{
#ifdef __GLIBC__
    Schedule &s = schedule();
    QMutexLocker locker(&s.mutex);
    if (s.waiting)
        return;
    if (s.running) {
        s.askedAgain = true;
        return;
    }
    plan(s);
#endif
}

int trimCount()
{
    return s_trims.loadAcquire();
}

void setMinInterval(int ms)
{
    Schedule &s = schedule();
    QMutexLocker locker(&s.mutex);
    s.minIntervalMs = ms;
}

}
