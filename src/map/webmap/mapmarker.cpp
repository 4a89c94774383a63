/*
 * Turns object rows into markers and markers into the script statements that the map page runs.
 * MapMarker::fromRow() reads the fields through a key reader kept for each thread, look()
 * condenses what is drawn into a number for comparison, and appendJson() writes the marker without
 * building a JSON tree. The script functions at the end wrap such JSON, or a list of ids, as one
 * string argument of a page function.
 */
#include "webmap/mapmarker.h"

#include <QDateTime>
#include <QHash>

#include <cmath>

#include "qmltreemodel/qmltreerow.h"
#include "webscriptsmanager/scriptliteral.h"

namespace {

const QLatin1String OfflineFill("rgba(70, 70, 70, 0.70)");

// The keys a marker reads, in the order of the reader below.
enum MarkerKey { Tag, Name, Favorite, Event, Lon, Lat, Speed, Course, Icon, Alarm, Offline, Tags };

// Markers are made of the object rows, which share a few key sets: the keys
// are looked up once per key set met, on each thread that makes markers.
QmlTreeKeyReader &markerKeys()
{
    // The enum values serve as positions in this list, so a new key has to take the same place in
    // both.
    thread_local QmlTreeKeyReader reader(QStringList{
        QStringLiteral("tag"), QStringLiteral("name"), QStringLiteral("f_favorite"), QStringLiteral("tm_event"),
        QStringLiteral("lon"), QStringLiteral("lat"), QStringLiteral("speed"), QStringLiteral("curs"),
        QStringLiteral("id_icon"), QStringLiteral("f_alarm"), QStringLiteral("f_offline"),
        QStringLiteral("tagsList")});
    return reader;
}

// A number as the JSON writer writes it: whole numbers in full, others in
// their shortest form.
void appendNumber(QString &out, double value)
{
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(value)) {
        out += QLatin1String("null");
        return;
    }
    const double magnitude = std::abs(value);
    // The range is tested first because converting a double of 2^64 or more to quint64 is
    // undefined. 90.0 equals its whole part and is written with 'f' as 90, never with an exponent;
    // 55.75 does not and goes through 'g'.
    const bool whole = magnitude < 18446744073709551616.0 && magnitude == double(quint64(magnitude));
    out += QString::number(value, whole ? 'f' : 'g', QLocale::FloatingPointShortest);
}

void appendTwo(QString &out, int value)
{
    // Takes 0 to 99 only: 7 gives "07", while 100 would give a character past '9'.
    out += QLatin1Char(char('0' + value / 10));
    out += QLatin1Char(char('0' + value % 10));
}

// secs as "YYYY-MM-DDThh:mm:ssZ", as QDateTime's ISO form in UTC writes it;
// the years 1970 to 9999 without making a QDateTime for each marker.
void appendIsoUtc(QString &out, qint64 secs)
{
    // The first second of the year 10000, which four digits cannot hold. Times before 1970 leave
    // here too, since the divisions below rely on values that are not negative.
    constexpr qint64 YearTenThousand = 253402300800LL;
    if (secs < 0 || secs >= YearTenThousand) {
        out += QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
        return;
    }
    const qint64 days = secs / 86400;
    const int daySecs = int(secs % 86400);
    // Days to a civil date (proleptic Gregorian), after Howard Hinnant.
    const qint64 z = days + 719468;
    // An era is 400 years or 146097 days, and its years begin on 1 March, which puts the leap day
    // last. For 2000-02-29, day 11016, z is 730484, era 4 and doe 146096.
    const qint64 era = z / 146097;
    const qint64 doe = z - era * 146097;
    // Takes out the leap days to get the year of the era, 0 to 399. In the example yoe is 399 and
    // doy 365, the leap day at the end of that year.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March = 0, so 10 and 11 are January and February and belong to the
    // next calendar year. In the example mp is 11, giving day 29, month 2 and year 399 + 1600 + 1
    // = 2000.
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    appendTwo(out, year / 100);
    appendTwo(out, year % 100);
    out += QLatin1Char('-');
    appendTwo(out, month);
    out += QLatin1Char('-');
    appendTwo(out, day);
    out += QLatin1Char('T');
    appendTwo(out, daySecs / 3600);
    out += QLatin1Char(':');
    appendTwo(out, daySecs / 60 % 60);
    out += QLatin1Char(':');
    appendTwo(out, daySecs % 60);
    out += QLatin1Char('Z');
}

void appendKey(QString &out, const char *key)
{
    // The key is written without escaping, so it must be plain Latin-1 text free of quotes and
    // backslashes.
    out += QLatin1Char('"');
    out += QLatin1String(key);
    out += QLatin1String("\":");
}

void appendBool(QString &out, bool value)
{
    out += value ? QLatin1String("true") : QLatin1String("false");
}

}

MapMarker MapMarker::fromRow(const QmlTreeRow &row, int timeOffset)
{
    QmlTreeKeyReader &keys = markerKeys();
    MapMarker marker;
    marker.id = int(keys.read(row, Tag).toInteger());
    marker.favorite = keys.read(row, Favorite).toInteger() > 0;
    marker.eventTime = keys.read(row, Event).toInteger();
    // Only the shown time carries the offset; eventTime keeps the row's own value.
    marker.shownTime = marker.eventTime + timeOffset;
    marker.lon = keys.read(row, Lon).toReal();
    marker.lat = keys.read(row, Lat).toReal();
    marker.speed = keys.read(row, Speed).toInteger();
    marker.course = keys.read(row, Course).toInteger();
    marker.icon = keys.read(row, Icon).toInteger();
    marker.alarm = keys.read(row, Alarm).toInteger();
    marker.offline = keys.read(row, Offline).toInteger() > 0;
    const QmlTreeValue tags = keys.read(row, Tags);
    // The first tag is read only when there is one; otherwise tagColor stays 0, which is also
    // black, so tagged has to be asked first.
    marker.tagged = tags.size() > 0;
    if (marker.tagged)
        marker.tagColor = tags.at(0).toRow().value(QStringLiteral("color")).toInteger();
    marker.name = keys.read(row, Name).toString();
    if (marker.name.contains(QLatin1Char('"')) || marker.name.contains(QLatin1Char('\\'))) {
        marker.name.replace(QLatin1Char('"'), QLatin1Char('-'));
        marker.name.replace(QLatin1Char('\\'), QLatin1Char('-'));
    }
    return marker;
}

quint64 MapMarker::look() const
{
    // Two hash chains over the same parts, begun with different seeds, fill the two halves of the
    // result; with equal seeds both halves would be the same. Neither eventTime nor shownTime is
    // mixed in, so a marker whose time alone moved keeps its digest.
    uint first = 0x9e3779b9u;
    uint second = 0x7f4a7c15u;
    const auto mix = [&first, &second](const auto &part) {
        first = qHash(part, first);
        second = qHash(part, second);
    };
    mix(id);
    mix(favorite ? 2 : 1);
    mix(lon);
    mix(lat);
    mix(speed);
    // What the page does not show does not count: the course of a standing
    // object, the tag colour of an offline one.
    mix(speed != 0 ? course : 0);
    mix(icon);
    mix(alarm);
    mix(offline ? 2 : 1);
    // -1 lies outside 0xRRGGBB, so a black tag, colour 0, still differs from no tag.
    mix(!offline && tagged ? tagColor : -1);
    mix(name);
    return (quint64(first) << 32) | second;
}

void MapMarker::appendJson(QString &out) const
{
    out += QLatin1Char('{');
    // The optional key can come first with its own comma because f_alarm is written in every case.
    if (speed != 0) {
        appendKey(out, "curs");
        appendNumber(out, double(course));
        out += QLatin1Char(',');
    }
    appendKey(out, "f_alarm");
    appendNumber(out, double(alarm));
    out += QLatin1Char(',');
    appendKey(out, "f_favorite");
    appendBool(out, favorite);
    out += QLatin1Char(',');
    appendKey(out, "f_offline");
    appendBool(out, offline);
    out += QLatin1Char(',');
    // Offline wins over a tag, here as in look(); the two must agree, or a visible change could
    // leave the digest as it was.
    if (offline) {
        appendKey(out, "fillStyle");
        out += QLatin1Char('"');
        out += OfflineFill;
        out += QLatin1String("\",");
    } else if (tagged) {
        appendKey(out, "fillStyle");
        // 0xFF8000 becomes "rgba(255,128,0,0.7)".
        out += QStringLiteral("\"rgba(%1,%2,%3,0.7)\",")
                   .arg((tagColor >> 16) & 0xFF)
                   .arg((tagColor >> 8) & 0xFF)
                   .arg(tagColor & 0xFF);
    }
    appendKey(out, "icon");
    appendNumber(out, double(icon));
    out += QLatin1Char(',');
    appendKey(out, "id");
    out += QString::number(id);
    out += QLatin1Char(',');
    appendKey(out, "lat");
    appendNumber(out, lat);
    out += QLatin1Char(',');
    appendKey(out, "lon");
    appendNumber(out, lon);
    out += QLatin1Char(',');
    appendKey(out, "speed");
    appendNumber(out, double(speed));
    out += QLatin1Char(',');
    appendKey(out, "textA");
    ScriptLiteral::appendString(out, name);
    out += QLatin1Char(',');
    appendKey(out, "textB");
    // The same precedence again: an offline object shows no speed even if its row still holds one.
    if (offline)
        out += QStringLiteral("\"Нет связи\"");
    else if (speed != 0)
        out += QStringLiteral("\"%1км/ч\"").arg(speed);
    else
        out += QStringLiteral("\"Стоит\"");
    out += QLatin1Char(',');
    appendKey(out, "tm_event");
    out += QLatin1Char('"');
    appendIsoUtc(out, shownTime);
    out += QLatin1String("\",");
    appendKey(out, "type");
    out += QLatin1String("\"device\"}");
}

QString MapMarker::json() const
{
    QString text;
    appendJson(text);
    return text;
}

QString labelsScript(const QVector<MapMarker> &piece, bool cluster)
{
    QString script = QStringLiteral("addDeviceLabels(");
    // The page function receives the array as text, not as an object, so a name is escaped once
    // for the JSON and the whole array once more for the script.
    ScriptLiteral::appendString(script, markersJson(piece));
    script += cluster ? QStringLiteral(",1);") : QStringLiteral(",0);");
    return script;
}

QString updateScript(const QVector<MapMarker> &piece)
{
    QString script = QStringLiteral("updateMarkers(");
    ScriptLiteral::appendString(script, markersJson(piece));
    script += QStringLiteral(");");
    return script;
}

QString removeScript(const QVector<int> &ids)
{
    // Ids 7 and 9 give the text [7,9], no ids give [], and this text too is passed as a string.
    QString list = QStringLiteral("[");
    for (int i = 0; i < ids.size(); ++i) {
        if (i > 0)
            list += QLatin1Char(',');
        list += QString::number(ids.at(i));
    }
    list += QLatin1Char(']');
    return QStringLiteral("removeDevMarkers(") + ScriptLiteral::string(list) + QStringLiteral(");");
}
