#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

class QmlTreeRow;

// What the map page shows of one object, read from the few fields of its
// object row that a marker needs (never the whole row as JSON) and written
// straight into the marker JSON the page receives.
struct MapMarker
{
    int id = 0;
    bool favorite = false;
    // The row's event time, seconds since 1970 UTC, and the same moved by
    // the time offset, as the page shows it.
    qint64 eventTime = 0;
    qint64 shownTime = 0;
    double lon = 0;
    double lat = 0;
    qint64 speed = 0;
    qint64 course = 0;
    qint64 icon = 0;
    qint64 alarm = 0;
    bool offline = false;
    // The first tag's colour 0xRRGGBB, when the object has tags.
    bool tagged = false;
    qint64 tagColor = 0;
    // The name with every double quote and backslash turned into "-".
    QString name;

    static MapMarker fromRow(const QmlTreeRow &row, int timeOffset);

    // A digest of everything the page shows of the marker: every field but
    // the event time. Equal digests: the page would show the same.
    quint64 look() const;

    // The marker as compact JSON, keys in the order the page has always
    // received them: {"curs","f_alarm","f_favorite","f_offline","fillStyle",
    // "icon","id","lat","lon","speed","textA","textB","tm_event","type"};
    // "curs" only while moving, "fillStyle" only when offline or tagged.
    void appendJson(QString &out) const;
    QString json() const;
};

// An array of markers as the JSON text the page's marker functions take.
template <typename Markers>
QString markersJson(const Markers &markers)
{
    QString text;
    text.reserve(int(markers.size()) * 260 + 2);
    text += QLatin1Char('[');
    bool first = true;
    for (const MapMarker &marker : markers) {
        if (!first)
            text += QLatin1Char(',');
        first = false;
        marker.appendJson(text);
    }
    text += QLatin1Char(']');
    return text;
}

// The page statements for pieces of markers: added as labels (clustered or
// not), updated, and taken off the map by id.
QString labelsScript(const QVector<MapMarker> &piece, bool cluster);
QString updateScript(const QVector<MapMarker> &piece);
QString removeScript(const QVector<int> &ids);
