#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVector>

#include "shell/floatingwindows.h"
#include "stores/noticerecord.h"

class QLabel;
class PressSettle;
class SettleBar;
class QTimer;
class QListWidget;
class QPushButton;
class QToolButton;
class QWindow;

// The one window "Важное уведомление" that takes every important notice as
// it comes, however many arrive: it shows one notice, says how many more
// wait ("ещё N", which opens the list of the waiting ones in the order of
// their times, to show any of them) and acknowledges the shown one or all.
// After an acknowledgement the newest waiting notice is shown; a notice
// arriving meanwhile joins the waiting ones, so the shown text never changes
// under the operator's click. The acknowledged versions are reported (the
// list writes them into the cache, so they do not pop up again after a
// reconnect or a restart, while a changed notice or another one under the
// same id does). The same version taken again (the list read anew after a
// reconnect) changes nothing: the shown notice stays in front. After a
// restart of the program the one that was in front is in front again (the
// list keeps which one it is in the cache, told by frontChanged).
//
// Its buttons keep their places whatever arrives: "Подтвердить все (N)" at
// the left (its room kept while nothing else waits), "Подтвердить" at the
// right. A button takes only what the operator could see at the press: a
// notice counts once it has been on screen (taken, and the window shown) for
// PressSettle::SettleMs before the press, so one that came in the last
// moment waits for its own acknowledgement. The buttons always take presses:
// while what one would take settles, a line under it fills, and a press that
// takes nothing is answered on the window ("нажмите ещё раз") rather than
// dropped; "Подтвердить все" counts what a press takes now.
//
// It asks for attention without taking the operator's work away: a tool
// window of the main window, raised above the program's other windows
// whenever one of them comes forward, yet not modal and never given the
// keyboard focus (not when shown, not when clicked), so that what the
// operator types or clicks in the main window and its dialogs lands there
// while notices arrive at any rate. A question the operator must answer (a
// modal dialog or message box) is never covered: while one is open over it,
// the window steps aside, and comes back to the same place when it closes.
// Where it stands over the map is the shell's to say (FloatingWindows: where
// it covers least of what the operator acts on and watches, again where it
// stood when it opens again, anew as the docks and windows change), and what
// the program opens where it stands goes beside it; the window asks for its
// place before it is shown. Where no place leaves what the operator acts on
// free, the shell gives it its compact form: the title (the text in its tool
// tip), the waiting ones and the buttons. Closed by its title bar it keeps the waiting notices: the next
// important notice opens it with them.
class ImportantNoticeWindow : public QDialog, public CompactForm
{
    Q_OBJECT

public:
    explicit ImportantNoticeWindow(QWidget *owner = nullptr);
    ~ImportantNoticeWindow() override;

    // The shell's placement of the windows over the map, which decides where
    // this one stands (it stands there as FloatingWindows::setStanding);
    // without one it opens where the platform puts it.
    void setFloatingWindows(FloatingWindows *floating);
    void setTimeOffset(int seconds) { m_timeOffset = seconds; }

    // Takes a notice: shown at once when none is, else it waits. A notice
    // already held (the same row of the cache, NoticeRecord::localId) is
    // replaced by this version, in its place; another notice under the same
    // server id is held beside it. Opens the window when it is closed and
    // raises it above the program's windows.
    void enqueue(const NoticeRecord &notice);
    // Takes a batch (oldest first) with one update of the window; the
    // newest is shown when none was.
    void enqueue(const NoticeRecords &notices);
    // Drops a held notice (withdrawn by the server or closed in the list).
    void remove(int localId);
    // Drops every held notice and closes, acknowledging nothing.
    void clear();

    // The shown notice's server id, 0 when none is held.
    int currentId() const;
    // The server ids of the held notices, the shown one included, in arrival
    // order.
    QList<int> heldIds() const;
    int waitingCount() const;
    // The held notices "Подтвердить все" takes at a press now, in arrival order.
    QList<int> listedIds() const;
    // "Подтвердить" takes the shown notice at a press now.
    bool currentListed() const;
    // What the window says of the last press it did not take (empty: nothing).
    QString notTakenText() const;

    QSize formSize(bool compact) const override;
    bool isCompact() const override;
    void setCompact(bool compact) override;

public slots:
    // As a press now would.
    void acknowledgeCurrent();
    void acknowledgeAll();
    // Shows a held notice (its local id) instead of the shown one, which
    // waits again.
    void showNotice(int localId);
    // Enables the buttons that a press now would make count (run as notices
    // settle; a test with its own clock (PressSettle) runs it itself).
    void updateButtons();

signals:
    void acknowledged(const NoticeVersions &versions);
    // Another notice (its local id) is in front: kept in the cache, so that
    // the same one is in front after a restart of the program. A notice that
    // comes marked so (NoticeRecord::front) takes the front when the window
    // shows nothing yet or only what it chose by itself.
    void frontChanged(int localId);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static qint64 now();
    void acknowledgeCurrentAt(qint64 pressedAt);
    void acknowledgeAllAt(qint64 pressedAt);
    // The local ids of the held notices a press at pressedAt takes.
    QList<int> listedLocalIdsAt(qint64 pressedAt) const;
    int indexOf(int localId) const;
    void updateView();
    void updateWaitingList();
    // Fits the height to the content; shrink: also when that is smaller.
    void fitHeight(bool shrink);
    // Its height as its content needs it in a form.
    int neededHeight(bool compact) const;
    // Shows what a form shows (its height follows with fitHeight).
    void showForm(bool compact);
    void present();
    // Stands where the shell says.
    void place();
    // A modal dialog or message box of the program is open over the window.
    bool questionOpen() const;
    // Above the program's other windows, once per turn of the event loop.
    void scheduleRaise();
    // Where a notice (its time, then its local id) goes among the held ones.
    int insertionIndex(const NoticeRecord &notice) const;
    // Steps aside while a question is open and comes back after it, on the
    // next turn of the event loop, when the modal stack has settled.
    void scheduleStanding();
    void updateStanding();
    // Hands the keyboard focus back where the operator had it, on a platform
    // that gives it to the window anyway.
    void onFocusWindowChanged(QWindow *focused);
    const NoticeRecord *current() const;
    // Says on the window why a press was not taken.
    void tellNotTaken(const QString &text);
    // Why a press at pressedAt took nothing: the window had just opened, or
    // what it would take had just come (all: "Подтвердить все").
    QString notTakenWhy(bool all, qint64 pressedAt) const;

    QPointer<QWidget> m_owner;
    QPointer<FloatingWindows> m_floating;
    QVector<NoticeRecord> m_held;
    // The shown notice's local id, 0 for none.
    int m_currentId = 0;
    // The local id of the notice in front since the front last stood anew.
    int m_shownId = 0;
    // The front chosen by the rule (the newest, when none was shown) while it
    // is still in front, 0 otherwise; and the front last told by frontChanged.
    int m_ruleFront = 0;
    int m_toldFront = 0;
    // The press of the button being clicked.
    qint64 m_pressedAt = 0;
    int m_timeOffset = 0;
    // Hidden because a question was open: shown again once it is answered.
    bool m_steppedAside = false;
    bool m_standingScheduled = false;
    bool m_raiseScheduled = false;
    QPointer<QWindow> m_operatorFocus;

    QWidget *m_card = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_channel = nullptr;
    QToolButton *m_more = nullptr;
    QListWidget *m_waiting = nullptr;
    QPushButton *m_acknowledge = nullptr;
    QPushButton *m_acknowledgeAll = nullptr;
    // Since when the notice in front and each held notice (its present
    // version) have been on screen; brings the buttons back as they settle.
    PressSettle *m_settle = nullptr;
    SettleBar *m_acknowledgeBar = nullptr;
    SettleBar *m_acknowledgeAllBar = nullptr;
    QLabel *m_refusal = nullptr;
    QTimer *m_refusalTimer = nullptr;
    // When it was last shown, and whether a height the window manager gave
    // it since was asked again.
    qint64 m_shownAt = 0;
    bool m_refitted = false;
    // The compact form and what it leaves out.
    bool m_compactForm = false;
    QList<QWidget *> m_details;
};
