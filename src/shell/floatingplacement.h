#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the windows over the map go, as arithmetic on frame rectangles in
// screen coordinates. A window that opens by itself (the infographic, the
// dashboard) goes to its corner of the room it may take, no larger than the
// room and no smaller than its minimum, and clear of the windows already
// placed there as far as its minimum allows. The window that stands over
// the map (the important notice's) goes where it covers least of what the
// operator acts on and watches (stand).
class FloatingPlacement
{
public:
    static constexpr int Gap = 4;

    // What a window standing over the map would cover.
    struct Scene
    {
        // The map: where the window stands.
        QRect mapArea;
        // The main window's frame: outside the map area it holds the docks,
        // the bars and the lists the operator works with.
        QRect mainWindow;
        // The screen's available area; the window stays within it.
        QRect screen;
        // The selected object's marker with its label, as the map page shows
        // it; null while the page shows none.
        QRect marker;
        // What the operator acts on: the controls, the rows of the lists in
        // view (not their empty part), the windows the program opened, a
        // pop-up the map shows.
        QList<QRect> working;
        // What the operator reads first: the docks' titles and the first
        // columns of their lists' rows.
        QList<QRect> leading;
        // The other windows of the main window shown now.
        QList<QRect> windows;
    };

    // How much of a scene a frame covers, worst first: what the operator
    // acts on (in pixels), then the marker, then the leading parts (in
    // pixels), then how much of it lies beyond the main window (in pixels:
    // the desktop is no place of the program's), then whether it stands off
    // the map (its centre outside the map area: beside the map rather than
    // over it), then the rest (the main window outside the map and the
    // other windows, in pixels): the empty part of a list or a dock and the
    // map away from the marker cost least.
    struct Cover
    {
        qint64 working = 0;
        bool marker = false;
        qint64 leading = 0;
        qint64 outside = 0;
        bool offMap = false;
        qint64 rest = 0;

        bool isNull() const { return working == 0 && !marker && leading == 0 && !offMap && outside == 0 && rest == 0; }
        // Nothing the operator acts on, nor the marker.
        bool isClear() const { return working == 0 && !marker; }
        bool operator<(const Cover &other) const
        {
            if (working != other.working)
                return working < other.working;
            if (marker != other.marker)
                return !marker;
            if (leading != other.leading)
                return leading < other.leading;
            if (outside != other.outside)
                return outside < other.outside;
            if (offMap != other.offMap)
                return !offMap;
            return rest < other.rest;
        }
        bool operator==(const Cover &other) const
        {
            return working == other.working && marker == other.marker && leading == other.leading
                && offMap == other.offMap && outside == other.outside && rest == other.rest;
        }
    };

    static Cover cover(const Scene &scene, const QRect &frame);
    // Where a frame of that size stands: over the map area, covering
    // nothing where it can, else least (Cover); of equal places a corner
    // of the map first (top right, top left, bottom left, bottom right),
    // then the middle of one of its edges, then a place against something
    // it keeps clear of. On the screen wherever it fits there.
    static QRect stand(const Scene &scene, const QSize &frame);
    // The frame moved within the screen where it fits; one larger than the
    // screen keeps its top left on it.
    static QRect onScreen(QRect frame, const QRect &screen);

    // corner: Qt::AlignLeft or Qt::AlignRight with Qt::AlignTop or Qt::AlignBottom.
    // A window at a bottom corner gives up its top to a window in its way
    // above it, else its side to one beside it; a window at a top corner
    // its bottom or its side likewise.
    static QRect place(const QRect &room, const QSize &wanted, const QSize &minimum, int corner,
                       const QList<QRect> &keepClear);

    // The room over a map area: the area without the strip of its toasts at
    // the bottom, on the screen's available area.
    static QRect room(const QRect &mapArea, int toastStrip, const QRect &screen);

    // Where a window of that size goes inside bounds so that it covers none
    // of the obstacles (Gap pixels away from them): the place nearest to
    // preferred (a top left corner); an invalid rectangle when there is none.
    static QRect clearSpot(const QRect &bounds, const QSize &size, const QPoint &preferred,
                           const QList<QRect> &obstacles);

    // Where a window that opens at frame goes when a window that stays put
    // (standing) stands there: unchanged when the two do not meet, else the
    // nearest place beside standing (Gap pixels away) that lies wholly in the
    // first of the bounds that has one (the map's room, the main window, the
    // screen) and covers nothing of keepClear (the selected object's marker,
    // what the operator acts on). frame itself (its own place) where there is
    // none: the standing window then makes way.
    static QRect beside(const QRect &frame, const QRect &standing, const QList<QRect> &bounds,
                        const QList<QRect> &keepClear = {});

    // The largest rectangles inside bounds that meet none of the obstacles
    // (none lies inside another), largest first; empty when there are none.
    static QList<QRect> clearRects(const QRect &bounds, const QList<QRect> &obstacles);
};
