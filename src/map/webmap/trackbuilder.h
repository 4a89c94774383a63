#pragma once

#include <QJsonObject>

#include <vector>

class PBEventsTreeNode;

// The track of an events node as the map page draws it: one line through
// every GPS point of the node and its descendants (depth first), a start
// flag, a sign for every parking and a finish flag, each with two short
// texts. Building it walks every point of the node, so it runs off the GUI
// thread on a copy of what it needs (Input), never on the events tree itself.
class TrackBuilder
{
public:
    struct Point
    {
        double lon = 0;
        double lat = 0;
    };
    // A node that says whether it moves: a trip or a parking.
    struct Segment
    {
        bool moving = false;
        quint32 timeStart = 0;
        quint32 timeEnd = 0;
        // The node's own points (not its descendants').
        bool hasPoints = false;
        Point first;
        Point last;
    };
    struct Input
    {
        std::vector<Point> points;
        std::vector<Segment> segments;
    };

    // What the track job needs of the node, copied on the GUI thread.
    static Input collect(const PBEventsTreeNode &node);
    // The page's track object {"track", "size", "events"}; times and clock
    // texts move by timeOffset seconds.
    static QJsonObject build(const Input &input, int timeOffset);
    // Both in one, for a node at hand.
    static QJsonObject build(const PBEventsTreeNode &node, int timeOffset);

    // A time shown on the map: the time plus the offset, taken as UTC, in the
    // computer's local time as "hh:mm".
    static QString clockText(qint64 time, int timeOffset);
};
