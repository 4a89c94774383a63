#pragma once

#include <QPair>
#include <QString>
#include <QVector>

class QJsonArray;
class QJsonObject;

// Stamps for the whole-client benchmark (bench/client): when the variable
// QUILLMAR_LATENCY_LOG names a file, each pushed state that reaches its row in
// the object tree and each marker the map page has run is written there as one
// line "row|marker|redraw <id> <event time, s> <ms since the epoch>", so that the
// benchmark can join them with the demo server's push log. Otherwise every call
// costs one test of a cached flag.
class LatencyProbe
{
public:
    static bool enabled() { return s_enabled; }

    // A row update from the list's worker; one without an event time (sensors,
    // tags) is not a state and writes nothing.
    static void rowUpdated(int idDev, const QJsonObject &updates)
    {
        if (s_enabled)
            writeRow(idDev, updates);
    }

    // The same for a change that carries the state's event time as a value.
    static void rowUpdated(int idDev, qint64 eventTime)
    {
        if (s_enabled)
            writeRowTime(idDev, eventTime);
    }

    // Markers as the map sends them ("id" and "tm_event" as ISO text, which
    // is the event time shifted by timeOffset seconds).
    static void markersShown(const QJsonArray &markers, int timeOffset)
    {
        if (s_enabled)
            writeMarkers(markers, timeOffset);
    }

    // The same for markers sent without their JSON: each object's id and the
    // event time (seconds since 1970 UTC) its marker showed.
    static void markersShown(const QVector<QPair<int, qint64>> &idsAndEventTimes)
    {
        if (s_enabled)
            writeMarkerTimes("marker", idsAndEventTimes);
    }

    // Markers of a redraw of the whole set (the first load, a reconnect,
    // another group chosen), written as "redraw" lines: a redraw shows every
    // object's latest state afresh, also one that changed nothing on its
    // marker long ago, so its stamps say nothing of how fast a push is drawn.
    static void markersRedrawn(const QVector<QPair<int, qint64>> &idsAndEventTimes)
    {
        if (s_enabled)
            writeMarkerTimes("redraw", idsAndEventTimes);
    }

    // Opens the file named by QUILLMAR_LATENCY_LOG, if any; main calls it once.
    static void startFromEnvironment();
    // Starts writing to path (appending), or stops when it is empty; for tests.
    static bool start(const QString &path);
    // Writes the lines gathered so far (they go out on their own at least
    // every 200 ms).
    static void flush();

private:
    static void writeRow(int idDev, const QJsonObject &updates);
    static void writeRowTime(int idDev, qint64 eventTime);
    static void writeMarkers(const QJsonArray &markers, int timeOffset);
    static void writeMarkerTimes(const char *kind, const QVector<QPair<int, qint64>> &idsAndEventTimes);

    static bool s_enabled;
};
