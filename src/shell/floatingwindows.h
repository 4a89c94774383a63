#pragma once

#include <QEvent>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QWidget>

#include "shell/floatingplacement.h"

class HintLayout;
class QSettings;

// A window that stands over the map and has a smaller form of itself (its
// buttons kept), taken where its whole form would cover what the operator
// acts on or the selected object's marker and the smaller one covers less.
class CompactForm
{
public:
    virtual ~CompactForm() = default;
    // Its client size in that form, as it would show now.
    virtual QSize formSize(bool compact) const = 0;
    virtual bool isCompact() const = 0;
    virtual void setCompact(bool compact) = 0;
};

// The one place that decides where floating things stand over the map.
// The windows that open by themselves over the map (the infographic at the
// bottom left, the dashboard at the top right) go inside the map area,
// above the toasts stacked at its bottom, so that they cover neither the
// docks beside the map nor one another. A window at a top corner takes its
// place first; one at a bottom corner gets the room below it. A window
// keeps the size it first had (or the operator gave it) where there is room
// and is made smaller where there is not, down to its minimum. The window
// that stands above them all (the important notice's) stands where it
// covers least of what the operator acts on and watches, and what opens
// where it stands goes beside it (setStanding).
class FloatingWindows : public QObject
{
    Q_OBJECT

public:
    // area: the map area; hints: the toasts over it (may be null).
    FloatingWindows(QWidget *area, HintLayout *hints, QObject *parent = nullptr);

    // Where the place the operator dragged the standing window to is kept
    // across a restart of the program (may be null: kept while it runs).
    void setSettings(QSettings *settings);

    // corner: Qt::AlignLeft or Qt::AlignRight with Qt::AlignTop or Qt::AlignBottom.
    // A window at a top corner makes the shown windows of the bottom corners
    // give way to it. While the standing window is shown, a window whose
    // corner place meets it goes beside it, over the map area, off the
    // selected object's marker and what the operator acts on, where the map
    // area has room for it at that size; otherwise its corner holds and the
    // standing window makes way.
    void place(QWidget *window, int corner);

    // The window that stands over the map above the program's windows (the
    // important notice's); null for none; compact: its smaller form, if it
    // has one. Where it stands is decided here:
    //  - shown, it appears where it covers least (FloatingPlacement::stand):
    //    first nothing the operator acts on (the controls, the rows of the
    //    lists in view, the windows of the program, the map's pop-up), then
    //    not the selected object's marker, then the least of the docks'
    //    titles and the first columns of their rows, then over the map
    //    rather than beside it; the empty part of a list or a dock and the
    //    map away from the marker cost least. Where every place of its whole
    //    form covers something the operator acts on or the marker, it takes
    //    its compact form where that covers less. It comes back exactly where it stood
    //    while that place is as good as any, or covers no more than when it
    //    was put there where no place is free;
    //  - while it is shown, the rule applies again when the map area
    //    changes, a dock or a window of the program opens, closes or is
    //    resized, a list gains or loses rows, the map's pop-up opens or the
    //    marker comes under it: it moves where the rule puts it unless its
    //    place is as good; not while the pointer is on it (the operator aims
    //    at its buttons): then once the pointer has left it;
    //  - a place the operator dragged it to is theirs, kept across a restart
    //    of the program (with settings): it stands there whenever that place
    //    covers no more of what the operator acts on than the rule's, and
    //    goes back there once it does not;
    //  - it stays within the screen when it grows or the screen changes.
    // Whatever window of the program opens where it stands (a floating dock,
    // a window, a dialog that is not modal) is put beside it, whole and on
    // the screen, off the marker and what the operator acts on; where there
    // is no such place it opens at its own place and the standing window
    // makes way. A modal question is left where it opens (the standing
    // window steps aside for it). Only the opening is watched: a window the
    // operator moves there stays.
    void setStanding(QWidget *standing, CompactForm *compact = nullptr);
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
    // The map page's pop-up on the screen, within the map area; null while
    // it shows none.
    QRect mapPopup() const;
    // What a window standing over the map would cover now (except: that
    // window); false while the map area is not shown.
    bool sceneNow(FloatingPlacement::Scene &scene, const QWidget *except) const;
    // The largest parts of the map area that no window of the program
    // covers, largest first, in the area's coordinates (the map shows its
    // pop-ups there).
    QList<QRect> clearAreas() const;

    // The height kept free for the toasts at the bottom of the map area: two
    // toasts at least, or those shown now.
    int toastStrip() const;

public slots:
    // The selected object's marker with its label in the map area's
    // coordinates, as the map page reports it; a null rectangle while it
    // shows none.
    void setMarker(const QRect &rect);
    // The map page's pop-up (a notice's), likewise.
    void setMapPopup(const QRect &rect);

signals:
    // clearAreas() changed (windows opened, moved or closed over the map).
    void clearAreasChanged(const QList<QRect> &areas);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // A list of the main window gained or lost rows.
    void onListChanged();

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
    // A place of the standing window: its frame, its form, what it covers.
    struct Stand
    {
        QRect frame;
        bool compact = false;
        FloatingPlacement::Cover cover;
    };

    Entry &entryFor(QWidget *window, int corner);
    void apply(Entry &entry);
    QRect room() const;
    // What a window opening beside the standing one keeps clear of: the
    // marker, the map's pop-up and what the operator acts on (except: the
    // window itself).
    QList<QRect> keepClearBeside(const QWidget *except) const;
    // A window that opens: whether it is one to keep clear of the standing
    // window, and putting it beside it (its frame estimated until the
    // window manager has framed it; again once it has).
    bool opensBeside(const QWidget *window) const;
    void stepAside(QWidget *window);
    void raiseStanding();

    // The standing window's frame margins: as drawn now, else as last known,
    // else the main window's (a window not framed yet).
    QMargins standingMargins() const;
    // Its frame in a form (the form it has now for a null compact form).
    QSize standingFrameSize(bool compact) const;
    // Where the rule puts it now: its whole form where some place covers
    // neither what the operator acts on nor the marker, else its compact
    // form where that covers less of them.
    Stand bestStand(const FloatingPlacement::Scene &scene) const;
    // Its frame at the operator's place, in its whole form; null for none.
    QRect operatorFrame() const;
    // Whether a place the operator chose is good now (best: the rule's;
    // opening: the window is about to be shown there).
    static bool operatorPlaceHolds(const FloatingPlacement::Scene &scene, const QRect &frame, const Stand &best,
                                   bool opening);
    // Its frame's top left there (placed by its client area: a hidden window
    // has no frame to place).
    void moveStandingTo(const QPoint &frameTopLeft);
    // Puts it there in that form.
    void standAt(const QRect &frame, bool compact);
    // Whether the standing window, shown again at frame, keeps that place
    // (best: where the rule puts it now).
    bool keepsPlace(const FloatingPlacement::Scene &scene, const QRect &frame, const Stand &best) const;
    void noteOperatorMove();
    // A move of the shown standing window that the program did not make:
    // the operator's (noteOperatorMove) or the window manager's own.
    void noteMove();
    bool movedByOperator() const;
    void loadOperatorPlace();
    void storeOperatorPlace();
    void keepStandingOnScreen();
    // The rule applied again to the shown standing window, once per turn.
    void scheduleRestand();
    void restand();
    // The lists of the main window tell when they gain or lose rows.
    void watchLists();
    void scheduleClearAreas();
    // The operator points at the standing window or holds a button down.
    bool operatorBusyAt(const QWidget *window) const;
    // The map keeps its centre as the area changes size: so do the marker
    // and the pop-up until the page reports their places anew.
    void followMapCentre();
    // A window of the program or a dock opened, closed or was resized.
    bool changesTheScene(const QObject *watched, QEvent::Type type) const;

    QPointer<QWidget> m_area;
    QPointer<HintLayout> m_hints;
    QPointer<QSettings> m_settings;
    QPointer<QWidget> m_standing;
    CompactForm *m_compact = nullptr;
    // Windows opened beside the standing one, until their first exposure.
    QList<QPointer<QWidget>> m_opening;
    QList<Entry> m_entries;
    // In the map area's coordinates, and the area's size they were reported for.
    QRect m_marker;
    QRect m_popup;
    QSize m_areaSize;
    QList<QRect> m_clearAreas;
    // The QML scenes whose lists tell when they gain or lose rows.
    QSet<const QObject *> m_watchedScenes;
    bool m_clearAreasScheduled = false;

    // Where the standing window stood when it was last hidden, in which
    // form, and its frame's margins as last known.
    QRect m_lastFrame;
    bool m_lastCompact = false;
    QMargins m_margins;
    // Where its client area was last put, here or by the operator.
    QPoint m_placed;
    // The place the operator dragged it to: its frame's left and bottom
    // edges relative to the main window's frame; null for none.
    QPoint m_operatorPlace;
    bool m_hasOperatorPlace = false;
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
