/*
 * A repeating timer measures how late its own ticks come, while Delivery objects around event
 * deliveries remember the longest one since the previous tick, so that a late tick can name what
 * held the loop up. Both sides meet in one ProbeState: start() fills it before it raises
 * s_enabled, Delivery::end() updates the longest delivery, and tick() reports and clears it.
 * Lateness values gather in memory for about a second, whereas stall, mark and note lines are
 * written at once.
 */
#include "eventlooplagprobe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMetaEnum>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <memory>

bool EventLoopLagProbe::s_enabled = false;

namespace {

// Everything below is touched on the window thread only (the thread that
// called start()); deliveries on other threads are not timed.
struct ProbeState
{
    std::unique_ptr<QFile> file;
    // Becomes null by itself when the timer is deleted with the application, so a later start()
    // does not delete it twice.
    QPointer<QTimer> timer;
    QThread *thread = nullptr;
    QElapsedTimer clock;
    qint64 lastTickNs = 0;
    qint64 secondStartMs = 0;
    QByteArray lagsLine;
    // Deliveries now open, nested ones included; only the one that finds 0 here is timed.
    int depth = 0;
    qint64 longestNs = 0;
    QByteArray longestWhat;
};

ProbeState &state()
{
    static ProbeState probe;
    return probe;
}

void write(const QByteArray &line)
{
    ProbeState &s = state();
    if (!s.file)
        return;
    s.file->write(line);
    // The benchmark ends the client with a signal: what was measured must be on disk.
    s.file->flush();
}

void flushSecond(qint64 nowMs)
{
    ProbeState &s = state();
    // The values already begin with a space, and the line carries the start of its span, not the
    // end.
    if (!s.lagsLine.isEmpty())
        write("lags " + QByteArray::number(s.secondStartMs) + s.lagsLine + '\n');
    s.lagsLine.clear();
    s.secondStartMs = nowMs;
}

void tick()
{
    ProbeState &s = state();
    const qint64 nowNs = s.clock.nsecsElapsed();
    // Two ticks 73 ms apart give 73 - 10 = 63 ms late. A tick that follows a late one may come
    // early; the negative result counts as 0.
    const qint64 lateMs = qMax<qint64>(0, (nowNs - s.lastTickNs) / 1000000 - EventLoopLagProbe::TickMs);
    s.lastTickNs = nowNs;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    s.lagsLine += ' ' + QByteArray::number(lateMs);
    if (lateMs > EventLoopLagProbe::StallMs) {
        // A delivery counts only once it has ended, so a tick inside a nested event loop may find
        // none; the dash keeps the field filled.
        const QByteArray what = s.longestWhat.isEmpty() ? QByteArrayLiteral("-") : s.longestWhat;
        const qint64 longestMs = s.longestNs / 1000000;
        write("stall " + QByteArray::number(nowMs) + ' ' + QByteArray::number(lateMs) + ' '
              + QByteArray::number(longestMs) + ' ' + what + '\n');
        qWarning().noquote() << "[LagProbe] The window thread stood still for" << lateMs << "ms; longest:" << longestMs
                             << "ms in" << what;
    }
    // Cleared on every tick, late or not, so that a stall is never blamed on a delivery from
    // before the previous tick.
    s.longestNs = 0;
    s.longestWhat.clear();
    // Checked only when a tick arrives: after a long stall one line spans more than a second.
    if (nowMs - s.secondStartMs >= 1000)
        flushSecond(nowMs);
}

}

void EventLoopLagProbe::startFromEnvironment()
{
    const QString path = qEnvironmentVariable("QUILLMAR_LAG_LOG");
    if (!path.isEmpty() && !start(path))
        qWarning("[LagProbe] Cannot write %s", qPrintable(path));
}

bool EventLoopLagProbe::start(const QString &path)
{
    ProbeState &s = state();
    // Restarting stops the old run first: the lateness gathered so far goes to the old file before
    // that is closed. If the new file cannot be opened, the probe stays off.
    s_enabled = false;
    delete s.timer;
    if (s.file)
        flushSecond(QDateTime::currentMSecsSinceEpoch());
    s.file.reset();
    if (path.isEmpty())
        return true;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    s.file = std::move(file);
    s.thread = QThread::currentThread();
    s.depth = 0;
    s.longestNs = 0;
    s.longestWhat.clear();
    s.clock.start();
    s.lastTickNs = 0;
    s.secondStartMs = QDateTime::currentMSecsSinceEpoch();
    s.timer = new QTimer;
    // A coarse timer may be shifted by Qt, and that shift would be counted as lateness.
    s.timer->setTimerType(Qt::PreciseTimer);
    s.timer->setInterval(TickMs);
    QObject::connect(s.timer, &QTimer::timeout, s.timer, &tick);
    // The timer has no parent: it must outlive nothing but the application.
    if (QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, s.timer, &QObject::deleteLater);
    s.timer->start();
    s_enabled = true;
    return true;
}

void EventLoopLagProbe::mark(const char *name)
{
    if (!s_enabled)
        return;
    write(QByteArray("mark ") + name + ' ' + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '\n');
}

void EventLoopLagProbe::note(const char *name, const QString &text)
{
    if (!s_enabled)
        return;
    QByteArray line = text.toUtf8();
    line.replace('\n', ' ').replace('\r', ' ');
    write(QByteArray("note ") + name + ' ' + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' + line
          + '\n');
}

void EventLoopLagProbe::Delivery::begin(QObject *receiver, QEvent *event)
{
    ProbeState &s = state();
    if (QThread::currentThread() != s.thread)
        return;
    // Set only on the window thread, so for deliveries elsewhere the destructor skips end() and
    // the depth stays untouched.
    m_counted = true;
    if (s.depth++ > 0)
        return;
    m_outermost = true;
    m_className = receiver->metaObject()->className();
    m_objectName = receiver->objectName();
    QObject *parent = receiver->parent();
    m_parentClassName = parent ? parent->metaObject()->className() : nullptr;
    m_parentObjectName = parent ? parent->objectName() : QString();
    m_eventType = int(event->type());
    // Read last, so that collecting the names is not part of the measured time.
    m_startNs = s.clock.nsecsElapsed();
}

void EventLoopLagProbe::Delivery::end()
{
    ProbeState &s = state();
    // Lowered even when the probe was stopped meanwhile, to keep the count balanced. start() may
    // have set it to 0 while this delivery was open, hence the test against going negative.
    if (s.depth > 0)
        --s.depth;
    if (!m_outermost || !s_enabled)
        return;
    const qint64 took = s.clock.nsecsElapsed() - m_startNs;
    if (took > s.longestNs) {
        s.longestNs = took;
        s.longestWhat = describe(m_className, m_objectName, m_parentClassName, m_eventType, m_parentObjectName);
    }
}

QByteArray EventLoopLagProbe::describe(const char *className, const QString &objectName, const char *parentClassName,
                                       int eventType, const QString &parentObjectName)
{
    QByteArray what(className ? className : "?");
    // Spaces become underscores, "map page" giving "map_page", because a space separates the name
    // from the event type.
    if (!objectName.isEmpty())
        what += '/' + objectName.toUtf8().replace(' ', '_');
    if (parentClassName) {
        what += QByteArray("<") + parentClassName;
        if (!parentObjectName.isEmpty())
            what += '/' + parentObjectName.toUtf8().replace(' ', '_');
        what += '>';
    }
    // Null for a type without a name in the enum, such as a registered custom event; its number,
    // say 1001, is written instead.
    const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType);
    what += ' ';
    what += type ? QByteArray(type) : QByteArray::number(eventType);
    return what;
}
