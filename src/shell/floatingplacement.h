#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the windows over the map go, as arithmetic on frame rectangles in
// screen coordinates. A window that opens by itself (the infographic, the
// dashboard) goes to its corner of the room it may take, no larger than the
// room and no smaller than its minimum, and clear of the windows already
// placed there as far as its minimum allows.
class FloatingPlacement
{
public:
    static constexpr int Gap = 4;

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

    // The largest rectangles inside bounds that meet none of the obstacles
    // (none lies inside another), largest first; empty when there are none.
    static QList<QRect> clearRects(const QRect &bounds, const QList<QRect> &obstacles);
};
