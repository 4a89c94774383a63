#include "alarms/operatorbusywatch.h"

#include <QGuiApplication>
#include <QWindow>

OperatorBusyWatch::OperatorBusyWatch(QObject *parent)
    : QObject(parent)
{
    m_hold.setObjectName(QStringLiteral("alarmOperatorHold"));
    m_hold.setSingleShot(true);
    m_hold.setInterval(HoldMs);
    connect(&m_hold, &QTimer::timeout, this, &OperatorBusyWatch::check);
}

void OperatorBusyWatch::noteAction()
{
    m_hold.start();
}

bool OperatorBusyWatch::isBusy() const
{
    return m_hold.isActive() || QGuiApplication::modalWindow() != nullptr;
}

void OperatorBusyWatch::notifyWhenIdle()
{
    m_waiting = true;
    // Queued: the caller finishes what it does before idle() reaches it.
    QTimer::singleShot(0, this, &OperatorBusyWatch::check);
}

void OperatorBusyWatch::setHoldForTest(int ms)
{
    m_hold.setInterval(ms);
}

void OperatorBusyWatch::check()
{
    if (!m_waiting)
        return;
    if (isBusy()) {
        watchModalWindow();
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
    disconnect(m_watchedHidden);
    disconnect(m_watchedGone);
    m_watched = modal;
    if (!modal)
        return;
    // Queued: the question's own answer is acted on first.
    m_watchedHidden = connect(modal, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            QTimer::singleShot(0, this, &OperatorBusyWatch::check);
    });
    m_watchedGone = connect(modal, &QObject::destroyed, this, [this] {
        QTimer::singleShot(0, this, &OperatorBusyWatch::check);
    });
}
