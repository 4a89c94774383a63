#include "shell/floatingplacement.h"

#include <Qt>

namespace {

QRect atCorner(const QRect &room, const QSize &size, int corner)
{
    QRect rect(QPoint(), size);
    if (corner & Qt::AlignRight)
        rect.moveRight(room.right());
    else
        rect.moveLeft(room.left());
    if (corner & Qt::AlignBottom)
        rect.moveBottom(room.bottom());
    else
        rect.moveTop(room.top());
    return rect;
}

// Shrinks rect away from other, keeping its corner, when the minimum allows.
void giveWay(QRect &rect, const QRect &other, const QSize &minimum, int corner)
{
    const int gap = FloatingPlacement::Gap;
    if ((corner & Qt::AlignBottom) && other.bottom() < rect.bottom()) {
        const int top = other.bottom() + 1 + gap;
        if (rect.bottom() - top + 1 >= minimum.height()) {
            rect.setTop(top);
            return;
        }
    }
    if ((corner & Qt::AlignTop) && other.top() > rect.top()) {
        const int bottom = other.top() - 1 - gap;
        if (bottom - rect.top() + 1 >= minimum.height()) {
            rect.setBottom(bottom);
            return;
        }
    }
    if ((corner & Qt::AlignRight) && other.right() < rect.right()) {
        const int left = other.right() + 1 + gap;
        if (rect.right() - left + 1 >= minimum.width()) {
            rect.setLeft(left);
            return;
        }
    }
    if (!(corner & Qt::AlignRight) && other.left() > rect.left()) {
        const int right = other.left() - 1 - gap;
        if (right - rect.left() + 1 >= minimum.width())
            rect.setRight(right);
    }
}

} // namespace

QRect FloatingPlacement::place(const QRect &room, const QSize &wanted, const QSize &minimum, int corner,
                               const QList<QRect> &keepClear)
{
    const QSize size = wanted.boundedTo(room.size()).expandedTo(minimum);
    QRect rect = atCorner(room, size, corner);
    for (const QRect &other : keepClear) {
        if (rect.intersects(other))
            giveWay(rect, other, minimum, corner);
    }
    return rect;
}

QRect FloatingPlacement::room(const QRect &mapArea, int toastStrip, const QRect &screen)
{
    QRect room = mapArea;
    room.setHeight(mapArea.height() - qMax(0, toastStrip));
    if (room.isEmpty())
        room = mapArea;
    if (screen.isValid())
        room &= screen;
    // A map area with no room left: the window still gets the area itself.
    return room.isEmpty() ? mapArea : room;
}
