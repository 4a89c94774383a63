#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWindow;

// Whether the operator is in the middle of an action on the alarm list: a
// click, a key or a scroll on it in the last few seconds, or a question open
// (the engine question, the cancel dialog, a plug-in's question: any modal
// window of the program). Asked to, it tells once when that has ended, so
// that what was held back for the operator's sake can follow at once.
class OperatorBusyWatch : public QObject
{
    Q_OBJECT

public:
    // How long a click on the list holds things back.
    static constexpr int HoldMs = 5000;

    explicit OperatorBusyWatch(QObject *parent = nullptr);

    bool isBusy() const;
    // idle() follows once the operator is no longer busy (at once, queued,
    // when the operator is not busy now).
    void notifyWhenIdle();

    // Test seam: a shorter hold after a click.
    void setHoldForTest(int ms);

public slots:
    // The operator clicked, pressed a key on or scrolled the list.
    void noteAction();

signals:
    void idle();

private:
    void check();
    void watchModalWindow();

    QTimer m_hold;
    bool m_waiting = false;
    QPointer<QWindow> m_watched;
    QMetaObject::Connection m_watchedHidden;
    QMetaObject::Connection m_watchedGone;
};
