/*
 * Decides when the map page is asked to collect its memory, with one single-shot timer for every
 * reason. afterLoad() and whileUpdating() arm it, and a filter on the application notes the
 * operator's input. onTimeout() then either arms the timer again or does the release, whose
 * measured length feeds the next afterLoadDelay().
 */
#include "webmap/mapmemoryrelease.h"

#include <QCoreApplication>
#include <QEvent>

#include "deviceslist/heaprelease.h"
#include "webscriptsmanager/abstractwebscriptsmanager.h"

MapMemoryRelease::MapMemoryRelease(QObject *parent)
    : QObject(parent)
{
    // Owned by the release too, so that the event loop's lag probe names it.
    m_timer.setParent(this);
    m_timer.setObjectName(QStringLiteral("release"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MapMemoryRelease::onTimeout);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

MapMemoryRelease::~MapMemoryRelease()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void MapMemoryRelease::setScripts(AbstractWebScriptsManager *scripts)
{
    m_scripts = scripts;
}

int MapMemoryRelease::afterLoadDelay() const
{
    // A release of 250 ms gives 250 * 40 = 10000 ms; one of 50 ms is raised to 3000, one of 2000
    // ms cut to 60000. The inner qMax keeps the upper bound from falling below the lower one.
    return int(qBound<qint64>(m_afterLoadMs, m_costMs * SpacingFactor, qMax(m_afterLoadMs, m_whileUpdatingMs)));
}

void MapMemoryRelease::afterLoad()
{
    m_timer.start(afterLoadDelay());
}

void MapMemoryRelease::whileUpdating()
{
    // A running timer is left alone, since restarting it at each update would put the release off
    // without end.
    if (!m_timer.isActive())
        m_timer.start(m_whileUpdatingMs);
}

bool MapMemoryRelease::isDue() const
{
    return m_timer.isActive();
}

int MapMemoryRelease::remainingMs() const
{
    return m_timer.remainingTime();
}

void MapMemoryRelease::setTimes(int afterLoadMs, int whileUpdatingMs, int quietAfterInputMs, int maxPostponeMs)
{
    m_afterLoadMs = afterLoadMs;
    m_whileUpdatingMs = whileUpdatingMs;
    m_quietMs = quietAfterInputMs;
    m_maxPostponeMs = maxPostponeMs;
}

bool MapMemoryRelease::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        m_sinceInput.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void MapMemoryRelease::onTimeout()
{
    if (m_sinceInput.isValid() && m_sinceInput.elapsed() < m_quietMs) {
        // Started at the first hold only, so heldFor covers all the holds of this release.
        if (!m_postponed.isValid())
            m_postponed.start();
        const qint64 heldFor = m_postponed.elapsed();
        if (heldFor < m_maxPostponeMs) {
            const qint64 quietIn = m_quietMs - m_sinceInput.elapsed();
            // With input 2000 ms ago the wait is 3000 ms, or less if the longest hold ends sooner.
            // The clock is read again above, so the quiet time may be over by now; at least 1 ms
            // keeps the interval positive.
            m_timer.start(int(qMax<qint64>(1, qMin(quietIn, m_maxPostponeMs - heldFor))));
            return;
        }
    }
    m_heldMs = m_postponed.isValid() ? m_postponed.elapsed() : 0;
    m_postponed.invalidate();
    QElapsedTimer clock;
    clock.start();
    if (m_scripts)
        m_scripts->releaseMemory();
    // Covers the page's collection alone, as the heap request comes after it.
    m_costMs = clock.elapsed();
    ++m_count;
    HeapRelease::request();
    emit released();
}
