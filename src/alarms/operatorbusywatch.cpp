#include "alarms/operatorbusywatch.h"

#include <QGuiApplication>
#include <QWindow>

OperatorBusyWatch::OperatorBusyWatch(QObject *parent)
    : QObject(parent)
{
    m_hold.setObjectName(QStringLiteral("alarmOperatorHold"));
    m_hold.setSingleShot(true);
    connect(&m_hold, &QTimer::timeout, this, &OperatorBusyWatch::check);
    m_pointerPoll.setSingleShot(true);
    m_pointerPoll.setInterval(1000);
    connect(&m_pointerPoll, &QTimer::timeout, this, [this] {
        if (m_pointerOver && !pointerStillOver())
            setPointerOver(false);
        check();
    });
    // A question takes the focus as it opens, and gives it back once answered.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::focusWindowChanged, this, &OperatorBusyWatch::watchModalWindow);
}

bool OperatorBusyWatch::pointerStillOver() const
{
    return m_pointerOver && (!m_probe || m_probe());
}

void OperatorBusyWatch::noteAction()
{
    m_hold.start(m_holdMs);
}

void OperatorBusyWatch::setPointerOver(bool over)
{
    if (over == m_pointerOver)
        return;
    const bool held = m_pointerOver || m_pressing;
    m_pointerOver = over;
    if (!over) {
        // Turned away: what a click held back follows soon.
        const int left = m_hold.isActive() ? m_hold.remainingTime() : -1;
        m_hold.start(left >= 0 ? qMin(left, m_graceMs) : m_graceMs);
    }
    if (held != (m_pointerOver || m_pressing))
        emit pointerHoldChanged(m_pointerOver || m_pressing);
}

void OperatorBusyWatch::setPressing(bool pressing)
{
    if (pressing == m_pressing)
        return;
    const bool held = m_pointerOver || m_pressing;
    m_pressing = pressing;
    if (!pressing)
        QTimer::singleShot(0, this, &OperatorBusyWatch::check);
    if (held != (m_pointerOver || m_pressing))
        emit pointerHoldChanged(m_pointerOver || m_pressing);
}

bool OperatorBusyWatch::isBusy() const
{
    return pointerStillOver() || m_pressing || m_hold.isActive() || QGuiApplication::modalWindow() != nullptr;
}

void OperatorBusyWatch::notifyWhenIdle()
{
    m_waiting = true;
    // Queued: the caller finishes what it does before idle() reaches it.
    QTimer::singleShot(0, this, &OperatorBusyWatch::check);
}

void OperatorBusyWatch::setHoldForTest(int ms)
{
    m_holdMs = ms;
    m_graceMs = qMin(m_graceMs, ms);
    // A hold under way ends as a new one would.
    if (m_hold.isActive())
        m_hold.start(ms);
}

void OperatorBusyWatch::check()
{
    if (!m_waiting)
        return;
    if (isBusy()) {
        watchModalWindow();
        if (m_pointerOver)
            m_pointerPoll.start();
        return;
    }
    m_waiting = false;
    emit idle();
}

// A closed question may uncover another one (a warning over the cancel
// dialog): each is watched in turn until none is left.
void OperatorBusyWatch::watchModalWindow()
{
    QWindow *modal = QGuiApplication::modalWindow();
    if (modal == m_watched)
        return;
    // The focus may come back before the question tells it has closed.
    if (m_watched && !m_watched->isVisible())
        questionAnswered();
    disconnect(m_watchedHidden);
    disconnect(m_watchedGone);
    m_watched = modal;
    if (!modal)
        return;
    m_watchedHidden = connect(modal, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            questionAnswered();
    });
    m_watchedGone = connect(modal, &QObject::destroyed, this, &OperatorBusyWatch::questionAnswered);
}

void OperatorBusyWatch::questionAnswered()
{
    m_hold.start(m_holdMs);
    // Queued: the question's own answer is acted on first.
    QTimer::singleShot(0, this, &OperatorBusyWatch::check);
}
