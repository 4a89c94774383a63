#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QVector>

#include "stores/noticerecord.h"

class ElidedLabel;
class PressSettle;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class SettleBar;

// The band "Важное уведомление" across the foot of the main window, above
// its status bar: it takes every important notice as it comes, however many
// arrive, shows one of them, says how many more wait ("ещё N", which lists
// the waiting ones in the order of their times, to show any of them) and
// acknowledges the shown one or all. It is shown while at least one notice
// waits and hidden when none does; the window gives it a place of its own
// (the docks and the map give it room), so it covers nothing and nothing
// covers it.
//
// It has one height whatever it shows: the sender, the title, the time and
// the channel on its first line, the text below in two lines ending in "…"
// where it is longer (the whole text in its tool tip and one click away,
// "Весь текст"). "Подтвердить все (N)" and "Подтвердить" stand at its right
// end and never move.
//
// After an acknowledgement the newest waiting notice is shown; a notice
// arriving meanwhile joins the waiting ones, so the shown text never changes
// under the operator's click. The acknowledged versions are reported (the
// list writes them into the cache, so they do not come again after a
// reconnect or a restart, while a changed notice or another one under the
// same id does). The same version taken again (the list read anew after a
// reconnect) changes nothing: the shown notice stays in front. After a
// restart of the program the one that was in front is in front again (the
// list keeps which one it is in the cache, told by frontChanged).
//
// A button takes only what the operator could see at the press: a notice
// counts once it has been on screen (taken, and the band shown) for
// PressSettle::SettleMs before the press, so one that came in the last
// moment waits for its own acknowledgement. The buttons always take presses:
// while what one would take settles, a line under it fills, and a press that
// takes nothing is answered on the band ("нажмите ещё раз") rather than
// dropped; "Подтвердить все" counts what a press takes now. Nothing of it
// takes the keyboard focus: what the operator types stays where it was.
class ImportantNoticeBand : public QFrame
{
    Q_OBJECT

public:
    explicit ImportantNoticeBand(QWidget *parent = nullptr);
    ~ImportantNoticeBand() override;

    void setTimeOffset(int seconds) { m_timeOffset = seconds; }
    // The map area: the notice's whole text opens over it, above the band,
    // so that it covers none of the docks around it (may be null: over the
    // band's own width).
    void setTextArea(QWidget *area) { m_textArea = area; }

    // Takes a notice: shown at once when none is, else it waits. A notice
    // already held (the same row of the cache, NoticeRecord::localId) is
    // replaced by this version, in its place; another notice under the same
    // server id is held beside it. Shows the band when it is hidden.
    void enqueue(const NoticeRecord &notice);
    // Takes a batch (oldest first) with one update of the band; the newest
    // is shown when none was.
    void enqueue(const NoticeRecords &notices);
    // Drops a held notice (withdrawn by the server or closed in the list).
    void remove(int localId);
    // Drops every held notice and hides, acknowledging nothing.
    void clear();

    // The shown notice's server id, 0 when none is held.
    int currentId() const;
    // The server ids of the held notices, the shown one included, in the
    // order of their times.
    QList<int> heldIds() const;
    // The held notices themselves, in the same order.
    NoticeRecords heldNotices() const { return m_held; }
    int waitingCount() const;
    // The held notices "Подтвердить все" takes at a press now, in that order.
    QList<int> listedIds() const;
    // "Подтвердить" takes the shown notice at a press now.
    bool currentListed() const;
    // What the band says of the last press it did not take (empty: nothing).
    QString notTakenText() const;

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
    // Opens the list of the waiting ones above "ещё N".
    void showWaiting();
    // Opens the shown notice's whole text above the band.
    void showWholeText();

signals:
    void acknowledged(const NoticeVersions &versions);
    // Another notice (its local id) is in front: kept in the cache, so that
    // the same one is in front after a restart of the program. A notice that
    // comes marked so (NoticeRecord::front) takes the front when the band
    // shows nothing yet or only what it chose by itself.
    void frontChanged(int localId);

private:
    static qint64 now();
    void acknowledgeCurrentAt(qint64 pressedAt);
    void acknowledgeAllAt(qint64 pressedAt);
    // The local ids of the held notices a press at pressedAt takes.
    QList<int> listedLocalIdsAt(qint64 pressedAt) const;
    int indexOf(int localId) const;
    // Where a notice (its time, then its local id) goes among the held ones.
    int insertionIndex(const NoticeRecord &notice) const;
    const NoticeRecord *current() const;
    void updateView();
    // Shown while it holds notices, hidden when it holds none.
    void present();
    void fillWaitingMenu();
    // Says on the band why a press was not taken.
    void tellNotTaken(const QString &text);
    void clearNotTaken();
    // Why a press at pressedAt took nothing: the band had just come, or
    // what it would take had just come (all: "Подтвердить все").
    QString notTakenWhy(bool all, qint64 pressedAt) const;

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
    // When the band last came.
    qint64 m_shownAt = 0;
    int m_timeOffset = 0;
    QPointer<QWidget> m_textArea;

    QWidget *m_level = nullptr;
    ElidedLabel *m_badge = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_time = nullptr;
    ElidedLabel *m_channel = nullptr;
    QLabel *m_icon = nullptr;
    ElidedLabel *m_message = nullptr;
    QToolButton *m_wholeText = nullptr;
    QToolButton *m_more = nullptr;
    QMenu *m_waitingMenu = nullptr;
    QPushButton *m_acknowledge = nullptr;
    QPushButton *m_acknowledgeAll = nullptr;
    // Since when the notice in front and each held notice (its present
    // version) have been on screen; brings the buttons back as they settle.
    PressSettle *m_settle = nullptr;
    SettleBar *m_acknowledgeBar = nullptr;
    SettleBar *m_acknowledgeAllBar = nullptr;
    QLabel *m_refusal = nullptr;
    QTimer *m_refusalTimer = nullptr;
    QPointer<QFrame> m_wholeTextPopup;
};
