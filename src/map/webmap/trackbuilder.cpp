/*
 * Turns a tree of GPS events into the JSON object that the map page draws as a track. A recursive
 * walk first copies the coordinates and the trip and parking nodes into a flat input; the build
 * then reads that copy alone, so the two steps can run on different threads. The order in which
 * the walk meets the segments decides where the flags go, so it has to stay the order of the tree.
 */
#include "webmap/trackbuilder.h"

#include <QDateTime>
#include <QJsonArray>

#include <climits>

#include "events-tree.pb.h"
#include "general/displayformat.h"
#include "general/utils.h"

namespace {

// Puts the node's own points before those of its children, and its segment before theirs. The back
// of the segments is therefore the last visited node that says whether it moves, which is what
// build() takes as the end of the route.
void collectNode(const PBEventsTreeNode &node, TrackBuilder::Input &input)
{
    const int count = node.points_size();
    for (int i = 0; i < count; ++i) {
        const PBGPSPoint &point = node.points(i);
        input.points.push_back({point.lon(), point.lat()});
    }
    // A node that leaves this field unset still adds its points to the line, but gets no segment
    // and so no flag or sign.
    if (node.has_ismoving()) {
        TrackBuilder::Segment segment;
        segment.moving = node.ismoving();
        segment.timeStart = node.timestart();
        segment.timeEnd = node.timeend();
        segment.hasPoints = count > 0;
        if (segment.hasPoints) {
            segment.first = {node.points(0).lon(), node.points(0).lat()};
            segment.last = {node.points(count - 1).lon(), node.points(count - 1).lat()};
        }
        input.segments.push_back(segment);
    }
    for (const PBEventsTreeNode &child : node.children())
        collectNode(child, input);
}

QJsonObject event(const TrackBuilder::Point &at, const char *icon)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("event")},
                       {QStringLiteral("lon"), at.lon},
                       {QStringLiteral("lat"), at.lat},
                       {QStringLiteral("icon"), QLatin1String(icon)}};
}

}

TrackBuilder::Input TrackBuilder::collect(const PBEventsTreeNode &node)
{
    Input input;
    collectNode(node, input);
    return input;
}

QString TrackBuilder::clockText(qint64 time, int timeOffset)
{
    // The clock shows the offset plus the computer's own zone: time 0 with an offset of 3600 reads
    // 01:00 on a computer set to UTC and 04:00 on one three hours ahead.
    return DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(time + timeOffset, Qt::UTC).toLocalTime(), QStringLiteral("hh:mm"));
}

QJsonObject TrackBuilder::build(const Input &input, int timeOffset)
{
    QJsonArray coordinates;
    // Longitude goes first, as GeoJSON requires.
    for (const Point &point : input.points)
        coordinates.append(QJsonArray{point.lon, point.lat});

    QJsonArray events;
    for (const Segment &segment : input.segments) {
        if (!segment.hasPoints)
            continue;
        // Widened before the sum, so that a negative offset cannot wrap the unsigned time.
        const qint64 start = qint64(segment.timeStart) + timeOffset;
        const qint64 end = qint64(segment.timeEnd) + timeOffset;
        if (segment.moving) {
            // A start flag is placed only while there is no event yet. Trip, parking, trip gives
            // one flag and one sign; parking, trip gives the sign alone, since the route began at
            // a standstill.
            if (!events.isEmpty())
                continue;
            QJsonObject flag = event(segment.first, "start_flag.png");
            flag.insert(QStringLiteral("timeStart"), double(start));
            flag.insert(QStringLiteral("timeEnd"), double(end));
            flag.insert(QStringLiteral("textA"), QStringLiteral("Начало маршрута"));
            flag.insert(QStringLiteral("textB"), clockText(segment.timeStart, timeOffset));
            events.append(flag);
            continue;
        }
        QJsonObject parking = event(segment.first, "parking.png");
        parking.insert(QStringLiteral("timeStart"), double(start));
        parking.insert(QStringLiteral("timeEnd"), double(end));
        parking.insert(QStringLiteral("textA"), clockText(segment.timeStart, timeOffset) + QStringLiteral(" - ")
                                                    + clockText(segment.timeEnd, timeOffset));
        // The subtraction is done in 64 bits and clamped: an end of 40 after a start of 100 gives
        // -60 and then 0, where unsigned arithmetic would give over four billion seconds.
        parking.insert(QStringLiteral("textB"),
                       durationText(int(qBound<qint64>(0, qint64(segment.timeEnd) - qint64(segment.timeStart), INT_MAX))));
        events.append(parking);
    }
    // Only the very last segment can carry the finish flag. When it is a parking, or a trip
    // without points of its own, the track ends without one.
    if (!input.segments.empty()) {
        const Segment &last = input.segments.back();
        if (last.moving && last.hasPoints) {
            QJsonObject flag = event(last.last, "finish_flag.png");
            flag.insert(QStringLiteral("timeStart"), double(qint64(last.timeEnd) + timeOffset));
            flag.insert(QStringLiteral("textA"), QStringLiteral("Конец маршрута"));
            // The raw time is passed, because clockText() adds the offset itself.
            flag.insert(QStringLiteral("textB"), clockText(last.timeEnd, timeOffset));
            events.append(flag);
        }
    }

    const QJsonObject style{{QStringLiteral("color"), QStringLiteral("#0000FF")},
                            {QStringLiteral("opacity"), 0.8},
                            {QStringLiteral("weight"), 3}};
    const QJsonObject track{
        {QStringLiteral("type"), QStringLiteral("Feature")},
        {QStringLiteral("properties"), QJsonObject{{QStringLiteral("style"), style}}},
        {QStringLiteral("geometry"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("LineString")}, {QStringLiteral("coordinates"), coordinates}}},
    };
    return QJsonObject{{QStringLiteral("track"), track},
                       {QStringLiteral("size"), coordinates.size()},
                       {QStringLiteral("events"), events}};
}

QJsonObject TrackBuilder::build(const PBEventsTreeNode &node, int timeOffset)
{
    return build(collect(node), timeOffset);
}
