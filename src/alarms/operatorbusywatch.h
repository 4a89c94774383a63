#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWindow;

// Whether the operator is in the middle of an action on the alarm list: the
// pointer resting over it or a press under way, a click, a key or a scroll
// on it in the last few seconds, or a question open (the engine question,
// the cancel dialog, a plug-in's question: any modal window of the program).
// A question answered counts as a click: the operator comes back from it to
// what was being done (a crew sent, then the same row's alarm cancelled).
// Asked to, it tells once when that has ended, so that what was held back
// for the operator's sake can follow at once. The pointer leaving the list
// ends a click's hold within LeaveGraceMs: the operator has turned away.
class OperatorBusyWatch : public QObject
{
    Q_OBJECT

public:
    // How long a click on the list holds things back.
    static constexpr int HoldMs = 5000;
    // How long after the pointer left the list things stay held back (it
    // may only have passed over the list's edge).
    static constexpr int LeaveGraceMs = 500;

    explicit OperatorBusyWatch(QObject *parent = nullptr);

    bool isBusy() const;
    bool pointerOver() const { return m_pointerOver; }
    bool pressing() const { return m_pressing; }
    // idle() follows once the operator is no longer busy (at once, queued,
    // when the operator is not busy now).
    void notifyWhenIdle();

    // Asked whether the pointer is still over the list, in case the window
    // system left a leaving untold (a window that opened under the pointer).
    void setPointerProbe(std::function<bool()> probe) { m_probe = std::move(probe); }

    // Test seam: a shorter hold after a click.
    void setHoldForTest(int ms);

public slots:
    // The operator clicked, pressed a key on or scrolled the list.
    void noteAction();
    // The pointer came over the list or left it.
    void setPointerOver(bool over);
    // A mouse button went down on the list, or up again.
    void setPressing(bool pressing);

signals:
    void idle();
    // The pointer came over the list or left it, a press began or ended.
    void pointerHoldChanged(bool held);

private:
    void check();
    // Follows the program's modal window, if any, to its answer.
    void watchModalWindow();
    void questionAnswered();

    bool pointerStillOver() const;

    QTimer m_hold;
    // While something waits for the pointer to leave, it is looked for now and then.
    QTimer m_pointerPoll;
    std::function<bool()> m_probe;
    bool m_waiting = false;
    int m_holdMs = HoldMs;
    int m_graceMs = LeaveGraceMs;
    bool m_pointerOver = false;
    bool m_pressing = false;
    QPointer<QWindow> m_watched;
    QMetaObject::Connection m_watchedHidden;
    QMetaObject::Connection m_watchedGone;
};
