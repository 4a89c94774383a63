#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "shell/floatingplacement.h"

class HintLayout;

// The one place that decides where floating things stand over the map.
// The windows that open by themselves over the map (the infographic at the
// bottom left, the dashboard at the top right) go inside the map area,
// above the toasts stacked at its bottom, so that they cover neither the
// docks beside the map nor one another. A window at a top corner takes its
// place first; one at a bottom corner gets the room below it. A window
// keeps the size it first had (or the operator gave it) where there is room
// and is made smaller where there is not, down to its minimum. The window
// that stands above them all (the important notice's) stands where it
// covers least of what the operator watches, and what opens where it
// stands goes beside it (setStanding).
class FloatingWindows : public QObject
{
    Q_OBJECT

public:
    // area: the map area; hints: the toasts over it (may be null).
    FloatingWindows(QWidget *area, HintLayout *hints, QObject *parent = nullptr);

    // corner: Qt::AlignLeft or Qt::AlignRight with Qt::AlignTop or Qt::AlignBottom.
    // A window at a top corner makes the shown windows of the bottom corners
    // give way to it. While the standing window is shown, a window whose
    // corner place meets it goes beside it, over the map area and off the
    // selected object's marker, where the map area has room for it at that
    // size; otherwise its corner holds, the standing window above it.
    void place(QWidget *window, int corner);

    // The window that stands over the map above the program's windows (the
    // important notice's); null for none. Where it stands is decided here:
    //  - shown, it appears where it covers least of what the operator
    //    watches (FloatingPlacement::stand: never the selected object's
    //    marker, then the docks' titles and the first columns of their
    //    lists, then the rest), or again exactly where it stood while that
    //    place is as good as any, or covers no more than when it was put
    //    there where no place is free; never over the marker;
    //  - while it is shown, the rule applies again when the map area
    //    changes (a dock opened, closed or resized, the main window moved)
    //    or the marker comes under it: it moves where the rule puts it
    //    unless its place is as good; not while the pointer is on it (the
    //    operator aims at its buttons): then once the pointer has left it;
    //  - a place the operator dragged it to is kept while it is shown, and
    //    at its next opening as above;
    //  - it stays within the screen when it grows or the screen changes.
    // Whatever window of the program opens where it stands (a floating dock,
    // a window, a dialog that is not modal) is put beside it, whole and on
    // the screen, off the marker. A modal question is left where it opens
    // (the standing window steps aside for it). Only the opening is watched:
    // a window the operator moves there stays.
    void setStanding(QWidget *standing);
    QWidget *standing() const { return m_standing; }
    // Puts the standing window where it stands: before it is shown, and
    // once more as shown (its height measured again).
    void placeStanding();
    // The frame the standing window has where it stands, also while it is
    // hidden (its frame's margins as the window manager drew them last).
    QRect standingFrame() const;
    // The frame a window opening at frame takes: beside the standing window
    // when it meets it, else frame.
    QRect clearOfStanding(const QRect &frame, const QWidget *window) const;

    // The selected object's marker with its label on the screen, within
    // the map area; null while the map page shows none.
    QRect marker() const;
    // What a window standing over the map would cover now (except: that
    // window); false while the map area is not shown.
    bool sceneNow(FloatingPlacement::Scene &scene, const QWidget *except) const;

    // The height kept free for the toasts at the bottom of the map area: two
    // toasts at least, or those shown now.
    int toastStrip() const;

    // What a window over the map must not cover where it cannot keep inside
    // the map area: the shown buttons, fields, lists, tab bars, scroll bars,
    // QML views and bars of the window that holds the area, outside the area
    // and outside except, each as far as it shows (screen coordinates).
    static QList<QRect> controlsAround(const QWidget *area, const QWidget *except);

    // What the operator reads first in the windows given, outside the area
    // and outside except (screen coordinates, as far as each shows): every
    // shown dock's title (its title bar, or the frame's title strip the
    // window manager drew for a floating one) and the tab bars of docks
    // tabbed together; the first columns of every list with a header, up to
    // LeadingWidth pixels; the leading part of every other list and QML view
    // (its left half, at least LeadingWidth pixels).
    static constexpr int LeadingWidth = 160;
    static QList<QRect> leadingParts(const QList<const QWidget *> &windows, const QWidget *area,
                                     const QWidget *except);

    // The margins of a window's frame as the window manager drew it; false
    // while they are not known (a window not framed yet reports what is not
    // a frame).
    static bool frameMarginsOf(const QWidget *window, QMargins &margins);

public slots:
    // The selected object's marker with its label in the map area's
    // coordinates, as the map page reports it; a null rectangle while it
    // shows none.
    void setMarker(const QRect &rect);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> window;
        int corner = 0;
        // The frame size the window is placed with where there is room.
        QSize wanted;
        // The size this placement gave it last.
        QSize applied;
    };

    Entry &entryFor(QWidget *window, int corner);
    void apply(Entry &entry);
    // Beside the standing window, over the room and off the marker, at the
    // frame's size, clear of the other windows where it can; invalid where
    // there is no room.
    QRect besideInRoom(const QRect &frame, const QWidget *window) const;
    QRect room() const;
    // The other windows of the program that a window opening beside the
    // standing one keeps clear of.
    QList<QRect> othersBeside(const QWidget *window) const;
    // A window that opens: whether it is one to keep clear of the standing
    // window, and putting it beside it (its frame estimated until the
    // window manager has framed it; again once it has).
    bool opensBeside(const QWidget *window) const;
    void stepAside(QWidget *window);
    void raiseStanding();

    // The standing window's frame margins: as drawn now, else as last known,
    // else the main window's (a window not framed yet).
    QMargins standingMargins() const;
    // Its frame's top left there (placed by its client area: a hidden window
    // has no frame to place).
    void moveStandingTo(const QPoint &frameTopLeft);
    // Whether the standing window, shown again at frame, keeps that place
    // (best: where the rule puts it now).
    bool keepsPlace(const FloatingPlacement::Scene &scene, const QRect &frame, const QRect &best) const;
    void noteOperatorMove();
    // A move of the shown standing window that the program did not make:
    // the operator's (noteOperatorMove) or the window manager's own.
    void noteMove();
    bool movedByOperator() const;
    void keepStandingOnScreen();
    // The rule applied again to the shown standing window, once per turn.
    void scheduleRestand();
    void restand();
    // The operator points at the standing window or holds a button down.
    bool operatorBusyAt(const QWidget *window) const;
    // The map keeps its centre as the area changes size: so does the marker
    // until the page reports its place anew.
    void followMapCentre();

    QPointer<QWidget> m_area;
    QPointer<HintLayout> m_hints;
    QPointer<QWidget> m_standing;
    // Windows opened beside the standing one, until their first exposure.
    QList<QPointer<QWidget>> m_opening;
    QList<Entry> m_entries;
    // In the map area's coordinates, and the area's size it was reported for.
    QRect m_marker;
    QSize m_areaSize;

    // Where the standing window stood when it was last hidden, and its
    // frame's margins as last known.
    QRect m_lastFrame;
    QMargins m_margins;
    // Where its client area was last put, here or by the operator.
    QPoint m_placed;
    bool m_operatorPlaced = false;
    // The program moves it now.
    bool m_moving = false;
    // Shown, not yet exposed (framed).
    bool m_awaitingFrame = false;
    // What its place covered when it was put there.
    FloatingPlacement::Cover m_placeCover;
    bool m_restandScheduled = false;
    // The rule waits for the pointer to leave it.
    bool m_restandPending = false;
};
