/*
 * Pure rectangle arithmetic for windows floating over the map; nothing is stored between calls.
 * One path puts a window into a corner of the room left for it and shrinks it away from what must
 * stay visible. The other keeps the size fixed and searches for the nearest free position, or
 * lists the largest free rectangles for the caller to choose from. QRect's right() and bottom()
 * are the last pixels inside, which explains the + 1 and - 1 throughout.
 */
#include "shell/floatingplacement.h"

#include <QVector>
#include <Qt>

#include <algorithm>
#include <limits>

namespace {

// A missing AlignRight means left and a missing AlignBottom means top, so a corner of 0 is the top
// left.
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
    // Height is given up before width, and the first cut that leaves the minimum wins. When none
    // does, rect stays as it is and goes on overlapping other.
    const int gap = FloatingPlacement::Gap;
    if ((corner & Qt::AlignBottom) && other.bottom() < rect.bottom()) {
        // With a gap of 8 and other ending at row 199, the new top is 208 and rows 200 to 207 stay
        // free. A rect ending at row 399 keeps 192 rows.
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
    // The minimum is applied last and so beats the room: wanted 500, room 300 and minimum 350 give
    // 350, and the window sticks out by 50 on the side away from its corner.
    const QSize size = wanted.boundedTo(room.size()).expandedTo(minimum);
    QRect rect = atCorner(room, size, corner);
    // Each cut only shrinks rect, so a rectangle cleared earlier in the list stays clear after
    // later cuts.
    for (const QRect &other : keepClear) {
        if (rect.intersects(other))
            giveWay(rect, other, minimum, corner);
    }
    return rect;
}

QRect FloatingPlacement::room(const QRect &mapArea, int toastStrip, const QRect &screen)
{
    QRect room = mapArea;
    // The strip comes off the bottom, as setHeight() keeps the top edge. A negative strip counts
    // as 0, and one that uses up the whole height is ignored by the next test.
    room.setHeight(mapArea.height() - qMax(0, toastStrip));
    if (room.isEmpty())
        room = mapArea;
    if (screen.isValid())
        room &= screen;
    // A map area with no room left: the window still gets the area itself.
    return room.isEmpty() ? mapArea : room;
}

QRect FloatingPlacement::clearSpot(const QRect &bounds, const QSize &size, const QPoint &preferred,
                                   const QList<QRect> &obstacles)
{
    // A null rectangle tells the caller that there is no place; the search below ends with the
    // same answer when every candidate is covered.
    if (size.width() > bounds.width() || size.height() > bounds.height())
        return QRect();
    // The nearest free place lies, along each axis, at the preferred
    // coordinate, at an edge of the bounds or just beside an obstacle.
    QVector<int> xs{preferred.x(), bounds.left(), bounds.right() + 1 - size.width()};
    QVector<int> ys{preferred.y(), bounds.top(), bounds.bottom() + 1 - size.height()};
    for (const QRect &obstacle : obstacles) {
        // For an obstacle over columns 100 to 199, a width of 50 and a Gap of 8, the candidates
        // are 208 on its right and 42 on its left, where the window ends at column 91.
        xs << obstacle.right() + 1 + Gap << obstacle.left() - Gap - size.width();
        ys << obstacle.bottom() + 1 + Gap << obstacle.top() - Gap - size.height();
    }
    // Drops positions that would put the window outside the bounds, possibly the preferred one
    // too, and repeated ones. The edges of the bounds remain, because the size check above
    // guarantees low <= high.
    const auto inBounds = [](QVector<int> &values, int low, int high) {
        values.erase(std::remove_if(values.begin(), values.end(), [=](int v) { return v < low || v > high; }),
                     values.end());
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    };
    inBounds(xs, bounds.left(), bounds.right() + 1 - size.width());
    inBounds(ys, bounds.top(), bounds.bottom() + 1 - size.height());

    QRect best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int x : qAsConst(xs)) {
        for (int y : qAsConst(ys)) {
            const qint64 dx = x - preferred.x();
            const qint64 dy = y - preferred.y();
            // Squared in 64 bits, since an int overflows from a difference of 46341 on.
            const qint64 distance = dx * dx + dy * dy;
            // Runs before the costlier obstacle test. As an equal distance is skipped too, the
            // smaller x and then the smaller y wins a tie.
            if (distance >= bestDistance)
                continue;
            const QRect candidate(QPoint(x, y), size);
            // Gap pixels around it stay free as well.
            const QRect margin = candidate.adjusted(-Gap, -Gap, Gap, Gap);
            const bool covers = std::any_of(obstacles.begin(), obstacles.end(),
                                            [&](const QRect &obstacle) { return margin.intersects(obstacle); });
            if (!covers) {
                best = candidate;
                bestDistance = distance;
            }
        }
    }
    return best;
}

QList<QRect> FloatingPlacement::clearRects(const QRect &bounds, const QList<QRect> &obstacles)
{
    // A largest free rectangle has each edge at an edge of the bounds or
    // against an obstacle.
    QVector<int> lefts{bounds.left()};
    QVector<int> rights{bounds.right()};
    QVector<int> tops{bounds.top()};
    QVector<int> bottoms{bounds.bottom()};
    QList<QRect> inside;
    for (const QRect &obstacle : obstacles) {
        const QRect part = obstacle & bounds;
        if (part.isEmpty())
            continue;
        inside.append(part);
        // Bounds over columns 0 to 99 with an obstacle over 40 to 59 give lefts 0 and 60 and
        // rights 99 and 39. The free spans are then 0 to 39 and 60 to 99; the pair 60 and 39 is
        // crossed and dropped below.
        lefts << part.right() + 1;
        rights << part.left() - 1;
        tops << part.bottom() + 1;
        bottoms << part.top() - 1;
    }
    const auto free = [&inside](const QRect &rect) {
        return std::none_of(inside.cbegin(), inside.cend(), [&](const QRect &part) { return part.intersects(rect); });
    };
    QList<QRect> found;
    // Tries every combination of four edges, up to (n + 1)^4 for n obstacles, so 10 obstacles
    // already mean 14641 rectangles.
    for (int l : qAsConst(lefts)) {
        for (int r : qAsConst(rights)) {
            for (int t : qAsConst(tops)) {
                for (int b : qAsConst(bottoms)) {
                    if (r >= l && b >= t && free(QRect(QPoint(l, t), QPoint(r, b))))
                        found.append(QRect(QPoint(l, t), QPoint(r, b)));
                }
            }
        }
    }
    const auto area = [](const QRect &rect) { return qint64(rect.width()) * rect.height(); };
    // The filter below needs the largest first, since a rectangle can lie only within one at least
    // as large. Top and then left settle equal areas, so the order does not depend on that of the
    // obstacles.
    std::sort(found.begin(), found.end(), [&](const QRect &a, const QRect &b) {
        return area(a) != area(b) ? area(a) > area(b) : (a.top() != b.top() ? a.top() < b.top() : a.left() < b.left());
    });
    QList<QRect> largest;
    for (const QRect &rect : qAsConst(found)) {
        // contains() is also true for an equal rectangle, so duplicates from obstacles sharing an
        // edge go here as well.
        const bool within = std::any_of(largest.cbegin(), largest.cend(),
                                        [&](const QRect &other) { return other.contains(rect); });
        if (!within)
            largest.append(rect);
    }
    return largest;
}
