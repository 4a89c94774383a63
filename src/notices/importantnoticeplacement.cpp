#include "notices/importantnoticeplacement.h"

#include <QRegion>
#include <QVector>

namespace {

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// What the operator works with, as rectangles that do not overlap: the main
// window outside the map, and the other windows of the main window.
QVector<QRect> coveredParts(const ImportantNoticePlacement::Layout &layout)
{
    QRegion region(layout.mainWindow);
    region -= QRegion(layout.mapArea);
    for (const QRect &window : layout.windows)
        region += QRegion(window);
    return QVector<QRect>(region.begin(), region.end());
}

qint64 coveredBy(const QVector<QRect> &parts, const QRect &frame)
{
    qint64 total = 0;
    for (const QRect &part : parts)
        total += area(part & frame);
    return total;
}

struct Candidate
{
    QRect frame;
    bool marker = false;
    // The frame's centre lies off the map: it stands beside the map rather than over it.
    bool offMap = false;
    qint64 covered = 0;
    int order = 0;

    bool operator<(const Candidate &other) const
    {
        if (marker != other.marker)
            return !marker;
        if (offMap != other.offMap)
            return !offMap;
        if (covered != other.covered)
            return covered < other.covered;
        return order < other.order;
    }
};

} // namespace

QRect ImportantNoticePlacement::onScreen(QRect frame, const QRect &screen)
{
    if (!screen.isValid())
        return frame;
    frame.moveLeft(qMax(screen.left(), qMin(frame.left(), screen.right() + 1 - frame.width())));
    frame.moveTop(qMax(screen.top(), qMin(frame.top(), screen.bottom() + 1 - frame.height())));
    return frame;
}

QRect ImportantNoticePlacement::markerArea(const QRect &mapArea)
{
    const QPoint centre = mapArea.center();
    return QRect(QPoint(centre.x() - MarkerReach, centre.y() - MarkerReach),
                 QPoint(centre.x() + MarkerReach + LabelWidth, centre.y() + MarkerReach));
}

qint64 ImportantNoticePlacement::covered(const Layout &layout, const QRect &frame)
{
    return coveredBy(coveredParts(layout), frame);
}

bool ImportantNoticePlacement::coversMarker(const Layout &layout, const QRect &frame)
{
    return layout.mapArea.isValid() && frame.intersects(markerArea(layout.mapArea));
}

QRect ImportantNoticePlacement::place(const Layout &layout, const QSize &frame)
{
    QRect room = layout.mapArea.adjusted(Gap, Gap, -Gap, -Gap);
    if (room.isEmpty())
        room = layout.mapArea;
    const int w = frame.width();
    const int h = frame.height();
    const int left = room.left();
    const int right = room.right() + 1 - w;
    const int middleX = room.center().x() - w / 2;
    const int top = room.top();
    const int bottom = room.bottom() + 1 - h;
    const int middleY = room.center().y() - h / 2;
    // A corner first, then the middle of an edge: never the map's centre by choice.
    QVector<QPoint> spots{{right, top},     {left, top},    {left, bottom},  {right, bottom},
                          {middleX, top},   {middleX, bottom}, {left, middleY}, {right, middleY}};

    // Where none of those is free, a free spot, if there is one, lies against
    // an edge of the room or of something to keep clear of: those positions
    // are tried too, in every combination.
    QVector<int> xs{left, right, middleX};
    QVector<int> ys{top, bottom, middleY};
    QList<QRect> edges = layout.windows;
    if (layout.mapArea.isValid())
        edges.append(markerArea(layout.mapArea));
    for (const QRect &edge : qAsConst(edges)) {
        xs << edge.left() - Gap - w << edge.right() + 1 + Gap;
        ys << edge.top() - Gap - h << edge.bottom() + 1 + Gap;
    }
    for (int x : qAsConst(xs)) {
        for (int y : qAsConst(ys))
            spots.append(QPoint(x, y));
    }

    const QVector<QRect> parts = coveredParts(layout);
    Candidate best;
    bool found = false;
    for (int i = 0; i < spots.size(); ++i) {
        Candidate candidate;
        candidate.frame = onScreen(QRect(spots.at(i), frame), layout.screen);
        candidate.marker = coversMarker(layout, candidate.frame);
        candidate.offMap = layout.mapArea.isValid() && !layout.mapArea.contains(candidate.frame.center());
        candidate.covered = coveredBy(parts, candidate.frame);
        candidate.order = i;
        if (!found || candidate < best) {
            best = candidate;
            found = true;
        }
    }
    return best.frame;
}
