#include "shell/floatingplacement.h"

#include <QRegion>
#include <QSet>
#include <QVector>
#include <Qt>

#include <algorithm>
#include <climits>
#include <limits>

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

qint64 areaOf(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// A region as rectangles that do not overlap.
QVector<QRect> partsOf(const QRegion &region)
{
    return QVector<QRect>(region.begin(), region.end());
}

qint64 coveredOf(const QVector<QRect> &parts, const QRect &frame)
{
    qint64 total = 0;
    for (const QRect &part : parts)
        total += areaOf(part & frame);
    return total;
}

// Rectangles that do not overlap, found by where they lie: a frame is
// weighed against those in the cells of a coarse grid that it meets, not
// against all of them (a crowded window has hundreds of parts, and stand()
// weighs thousands of frames).
class Parts
{
public:
    explicit Parts(const QRegion &region)
        : m_rects(partsOf(region))
        , m_bounds(region.boundingRect())
    {
        if (m_rects.isEmpty())
            return;
        m_columns = (m_bounds.width() + Cell - 1) / Cell;
        m_rows = (m_bounds.height() + Cell - 1) / Cell;
        m_cells.resize(m_columns * m_rows);
        for (int i = 0; i < m_rects.size(); ++i) {
            const QRect cells = cellsOf(m_rects.at(i));
            for (int row = cells.top(); row <= cells.bottom(); ++row) {
                for (int column = cells.left(); column <= cells.right(); ++column)
                    m_cells[row * m_columns + column].append(i);
            }
        }
        m_seen.fill(0, m_rects.size());
    }

    const QVector<QRect> &rects() const { return m_rects; }

    qint64 covered(const QRect &frame) const
    {
        const QRect within = frame & m_bounds;
        if (within.isEmpty())
            return 0;
        ++m_stamp;
        qint64 total = 0;
        const QRect cells = cellsOf(within);
        for (int row = cells.top(); row <= cells.bottom(); ++row) {
            for (int column = cells.left(); column <= cells.right(); ++column) {
                for (int i : m_cells.at(row * m_columns + column)) {
                    if (m_seen.at(i) == m_stamp)
                        continue;
                    m_seen[i] = m_stamp;
                    total += areaOf(m_rects.at(i) & frame);
                }
            }
        }
        return total;
    }

private:
    static constexpr int Cell = 64;

    // The grid cells a rectangle inside the bounds meets.
    QRect cellsOf(const QRect &rect) const
    {
        return QRect(QPoint((rect.left() - m_bounds.left()) / Cell, (rect.top() - m_bounds.top()) / Cell),
                     QPoint((rect.right() - m_bounds.left()) / Cell, (rect.bottom() - m_bounds.top()) / Cell));
    }

    QVector<QRect> m_rects;
    QRect m_bounds;
    int m_columns = 0;
    int m_rows = 0;
    QVector<QVector<int>> m_cells;
    mutable QVector<int> m_seen;
    mutable int m_stamp = 0;
};

QRegion regionOf(const QList<QRect> &rects)
{
    QRegion region;
    for (const QRect &rect : rects)
        region += QRegion(rect);
    return region;
}

// The scene's parts as stand() weighs them, worked out once.
struct Weighed
{
    explicit Weighed(const FloatingPlacement::Scene &scene)
        : map(scene.mapArea)
        , marker(scene.marker)
        , mainWindow(scene.mainWindow)
        , working(regionOf(scene.working))
    {
        QRegion lead;
        for (const QRect &part : scene.leading)
            lead += QRegion(part);
        leading = partsOf(lead);
        QRegion work(scene.mainWindow);
        if (scene.mapArea.isValid())
            work -= QRegion(scene.mapArea);
        for (const QRect &window : scene.windows)
            work += QRegion(window);
        rest = partsOf(work);
    }

    FloatingPlacement::Cover of(const QRect &frame) const
    {
        FloatingPlacement::Cover cover;
        cover.working = working.covered(frame);
        cover.marker = marker.isValid() && frame.intersects(marker);
        cover.leading = coveredOf(leading, frame);
        cover.offMap = map.isValid() && !map.contains(frame.center());
        cover.outside = mainWindow.isValid() ? areaOf(frame) - areaOf(frame & mainWindow) : 0;
        cover.rest = coveredOf(rest, frame);
        return cover;
    }

    // Whether the frame covers more than bound does, weighed no further than
    // needed to tell.
    bool worse(const QRect &frame, const FloatingPlacement::Cover &bound) const
    {
        const qint64 acted = working.covered(frame);
        if (acted != bound.working)
            return acted > bound.working;
        return bound < of(frame);
    }

    QRect map;
    QRect marker;
    QRect mainWindow;
    Parts working;
    QVector<QRect> leading;
    QVector<QRect> rest;
};

} // namespace

FloatingPlacement::Cover FloatingPlacement::cover(const Scene &scene, const QRect &frame)
{
    return Weighed(scene).of(frame);
}

QRect FloatingPlacement::onScreen(QRect frame, const QRect &screen)
{
    if (!screen.isValid())
        return frame;
    frame.moveLeft(qMax(screen.left(), qMin(frame.left(), screen.right() + 1 - frame.width())));
    frame.moveTop(qMax(screen.top(), qMin(frame.top(), screen.bottom() + 1 - frame.height())));
    return frame;
}

QRect FloatingPlacement::stand(const Scene &scene, const QSize &frame)
{
    QRect room = scene.mapArea.adjusted(Gap, Gap, -Gap, -Gap);
    if (room.isEmpty())
        room = scene.mapArea;
    const int w = frame.width();
    const int h = frame.height();
    const int left = room.left();
    const int right = room.right() + 1 - w;
    const int middleX = room.center().x() - w / 2;
    const int top = room.top();
    const int bottom = room.bottom() + 1 - h;
    const int middleY = room.center().y() - h / 2;
    // A corner first, then the middle of an edge.
    QVector<QPoint> spots{{right, top},     {left, top},       {left, bottom},  {right, bottom},
                          {middleX, top},   {middleX, bottom}, {left, middleY}, {right, middleY}};

    const Weighed weighed(scene);
    // Where none of those is free, a free spot, if there is one, lies against
    // an edge of the room or of something it keeps clear of: those places
    // are tried too, in every combination.
    QVector<int> xs{left, right, middleX};
    QVector<int> ys{top, bottom, middleY};
    QVector<QRect> edges = QVector<QRect>::fromList(scene.windows) + weighed.leading + weighed.working.rects();
    if (scene.marker.isValid())
        edges.append(scene.marker);
    for (const QRect &edge : qAsConst(edges)) {
        xs << edge.left() - Gap - w << edge.right() + 1 + Gap;
        ys << edge.top() - Gap - h << edge.bottom() + 1 + Gap;
    }
    // Places off the screen come back onto it at its edges: those edges are
    // places to try, the places beyond them are not.
    if (scene.screen.isValid()) {
        xs << scene.screen.left() << scene.screen.right() + 1 - w;
        ys << scene.screen.top() << scene.screen.bottom() + 1 - h;
    }
    const auto distinct = [](QVector<int> &values, int low, int high) {
        // The room's own places first, the others in order.
        values.erase(std::remove_if(values.begin() + 3, values.end(), [=](int v) { return v < low || v > high; }),
                     values.end());
        std::stable_sort(values.begin() + 3, values.end());
        values.erase(std::unique(values.begin() + 3, values.end()), values.end());
    };
    const bool bounded = scene.screen.isValid() && scene.screen.width() >= w && scene.screen.height() >= h;
    distinct(xs, bounded ? scene.screen.left() : INT_MIN, bounded ? scene.screen.right() + 1 - w : INT_MAX);
    distinct(ys, bounded ? scene.screen.top() : INT_MIN, bounded ? scene.screen.bottom() + 1 - h : INT_MAX);
    for (int x : qAsConst(xs)) {
        for (int y : qAsConst(ys))
            spots.append(QPoint(x, y));
    }

    QRect best;
    Cover bestCover;
    bool found = false;
    QSet<quint64> tried;
    tried.reserve(spots.size());
    const auto key = [](const QPoint &p) { return (quint64(quint32(p.x())) << 32) | quint32(p.y()); };
    for (const QPoint &spot : qAsConst(spots)) {
        const QRect candidate = onScreen(QRect(spot, frame), scene.screen);
        // Many spots off the screen come back onto it at one place.
        if (tried.contains(key(candidate.topLeft())))
            continue;
        tried.insert(key(candidate.topLeft()));
        if (found && weighed.worse(candidate, bestCover))
            continue;
        const Cover cover = weighed.of(candidate);
        if (!found || cover < bestCover) {
            best = candidate;
            bestCover = cover;
            found = true;
            if (cover.isNull())
                break;
        }
    }
    return best;
}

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

QRect FloatingPlacement::clearSpot(const QRect &bounds, const QSize &size, const QPoint &preferred,
                                   const QList<QRect> &obstacles)
{
    if (size.width() > bounds.width() || size.height() > bounds.height())
        return QRect();
    // The nearest free place lies, along each axis, at the preferred
    // coordinate, at an edge of the bounds or just beside an obstacle.
    QVector<int> xs{preferred.x(), bounds.left(), bounds.right() + 1 - size.width()};
    QVector<int> ys{preferred.y(), bounds.top(), bounds.bottom() + 1 - size.height()};
    for (const QRect &obstacle : obstacles) {
        xs << obstacle.right() + 1 + Gap << obstacle.left() - Gap - size.width();
        ys << obstacle.bottom() + 1 + Gap << obstacle.top() - Gap - size.height();
    }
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
            const qint64 distance = dx * dx + dy * dy;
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

QRect FloatingPlacement::beside(const QRect &frame, const QRect &standing, const QList<QRect> &bounds,
                                const QList<QRect> &keepClear)
{
    if (!standing.isValid() || !frame.intersects(standing.adjusted(-Gap, -Gap, Gap, Gap)))
        return frame;
    // Merged, the many controls of a window are fewer places to try.
    QRegion merged;
    for (const QRect &part : keepClear)
        merged += QRegion(part);
    QList<QRect> obstacles{standing};
    for (const QRect &part : merged)
        obstacles.append(part);
    for (const QRect &room : bounds) {
        if (!room.isValid())
            continue;
        const QRect spot = clearSpot(room, frame.size(), frame.topLeft(), obstacles);
        if (spot.isValid())
            return spot;
    }
    return frame;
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
        lefts << part.right() + 1;
        rights << part.left() - 1;
        tops << part.bottom() + 1;
        bottoms << part.top() - 1;
    }
    const auto free = [&inside](const QRect &rect) {
        return std::none_of(inside.cbegin(), inside.cend(), [&](const QRect &part) { return part.intersects(rect); });
    };
    QList<QRect> found;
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
    std::sort(found.begin(), found.end(), [&](const QRect &a, const QRect &b) {
        return area(a) != area(b) ? area(a) > area(b) : (a.top() != b.top() ? a.top() < b.top() : a.left() < b.left());
    });
    QList<QRect> largest;
    for (const QRect &rect : qAsConst(found)) {
        const bool within = std::any_of(largest.cbegin(), largest.cend(),
                                        [&](const QRect &other) { return other.contains(rect); });
        if (!within)
            largest.append(rect);
    }
    return largest;
}
