/*
 * Rows of JSON fields go through QmlTreeRow::fromJson and MapMarker::fromRow, and the marker's
 * text, event time and look are checked against what Qt's own JSON and date classes give for the
 * same values. The two data-driven tests take their cases from the _data method of the same name,
 * which runs first and fills the table that QFETCH reads. The look test needs no table: it
 * compares numbers from rows that differ in one or two fields. The tests share no state, so each
 * can run alone.
 */
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "qmltreemodel/qmltreerow.h"
#include "webmap/mapmarker.h"

// A marker is read from the few fields of an object row that it needs and
// written as JSON directly: the page must receive exactly the text a JSON
// document of the marker's fields gives, whatever the row holds.
class TestMapMarker : public QObject
{
    Q_OBJECT

private:
    // Text that does not parse gives an empty object here, not an error, so a slip in a literal
    // shows up only as a failing comparison later.
    static QJsonObject parsed(const char *json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    void textAsTheJsonWriterWritesIt_data();
    void textAsTheJsonWriterWritesIt();
    void eventTimesAsIsoText_data();
    void eventTimesAsIsoText();
    void looksFollowWhatThePageShows();
};

// Each case is a change to one base row and the matching change to one expected object, so a new
// field of the marker has to be added to both bases and to the "missing-fields" case, which is
// spelled out in full.
void TestMapMarker::textAsTheJsonWriterWritesIt_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<int>("timeOffset");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject base = parsed(R"({"tag":"7","name":"ПАЗ А788ОА16","f_favorite":0,"tm_event":1765771200,)"
                                    R"("lon":"49.1007","lat":"55.7007","speed":"0","curs":"90","id_icon":3,)"
                                    R"("f_alarm":"0","f_offline":0,"perms":0,"sensors":[{"name":"Топливо"}]})");
    // What the base row must become: text numbers turn into numbers, f_favorite and f_offline into
    // booleans, and 1765771200 into its UTC text. The row's course of 90 is absent because the
    // speed is 0, and there is no fillStyle because the row is online and has no tags.
    const QJsonObject standing{{"id", 7},          {"type", "device"},     {"f_favorite", false},
                               {"tm_event", "2025-12-15T04:00:00Z"},      {"lon", 49.1007},
                               {"lat", 55.7007},   {"speed", 0},           {"icon", 3},
                               {"f_alarm", 0},     {"f_offline", false},   {"textA", "ПАЗ А788ОА16"},
                               {"textB", "Стоит"}};
    // Works on a copy, so both bases stay untouched between the cases. A null in the changes takes
    // the key out, which is different from a key present with the value 0.
    const auto with = [](QJsonObject object, const QJsonObject &changes) {
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull())
                object.remove(it.key());
            else
                object.insert(it.key(), it.value());
        }
        return object;
    };

    QTest::newRow("standing") << base << 0 << standing;
    // A speed other than 0 brings the course into the text and puts the speed into textB in place
    // of the standing text.
    QTest::newRow("moving-with-course") << with(base, {{"speed", "45"}, {"curs", "270"}}) << 0
                                        << with(standing, {{"speed", 45}, {"curs", 270}, {"textB", "45км/ч"}});
    QTest::newRow("numbers-as-numbers") << with(base, {{"speed", 12}, {"curs", 5}, {"lat", 55.5}, {"lon", -0.25},
                                                       {"tag", 7}, {"f_alarm", 1}, {"id_icon", "12"}})
                                        << 0
                                        << with(standing, {{"speed", 12}, {"curs", 5}, {"lat", 55.5}, {"lon", -0.25},
                                                           {"f_alarm", 1}, {"icon", 12}, {"textB", "12км/ч"}});
    // Only lat and lon are read as real numbers. "45.5" and "1e3" are not whole-number text, so
    // speed and f_alarm come out as 0, and with speed 0 the marker counts as standing.
    QTest::newRow("reals-in-many-forms")
        << with(base, {{"lat", "-33.86881999999999"}, {"lon", "151.2093"}, {"speed", "45.5"}, {"f_alarm", "1e3"}})
        << 0 << with(standing, {{"lat", -33.86881999999999}, {"lon", 151.2093}});
    // 1e17 still fits the speed and is written out in full in textB, while 1e20 is too large for
    // the icon and gives 0. A negative course is kept as it is.
    QTest::newRow("huge-and-tiny-numbers")
        << with(base, {{"speed", 1e17}, {"curs", "-7"}, {"id_icon", 1e20}, {"lat", "1.5e-7"}, {"lon", "0"}})
        << 0
        << with(standing, {{"speed", 1e17}, {"curs", -7}, {"icon", 0}, {"lat", 1.5e-7}, {"lon", 0},
                           {"textB", "100000000000000000км/ч"}});
    // A field of the wrong kind never stops the marker from being made: unreadable text and an
    // array read as 0, and "yes" reads as false since it is not a number.
    QTest::newRow("garbage-reads-as-zero")
        << with(base, {{"speed", "fast"}, {"lat", "север"}, {"id_icon", QJsonArray{1}}, {"f_offline", "yes"}})
        << 0 << with(standing, {{"lat", 0}, {"icon", 0}});
    QTest::newRow("missing-fields")
        << parsed(R"({"tag":"9"})") << 0
        << QJsonObject{{"id", 9},         {"type", "device"},  {"f_favorite", false}, {"tm_event", "1970-01-01T00:00:00Z"},
                       {"lon", 0},        {"lat", 0},          {"speed", 0},          {"icon", 0},
                       {"f_alarm", 0},    {"f_offline", false}, {"textA", ""},        {"textB", "Стоит"}};
    // Being offline wins over both the tag's red and the speed text, but the speed and the course
    // are still written.
    QTest::newRow("offline-grey-whatever-its-tags")
        << with(base, {{"f_offline", 1}, {"speed", "30"}, {"tagsList", QJsonArray{QJsonObject{{"color", 0xFF0000}}}}})
        << 0
        << with(standing, {{"f_offline", true}, {"speed", 30}, {"curs", 90}, {"textB", "Нет связи"},
                           {"fillStyle", "rgba(70, 70, 70, 0.70)"}});
    // Only the first tag counts. 0x12AB34 splits into 0x12 = 18, 0xAB = 171 and 0x34 = 52.
    QTest::newRow("first-tag-colour")
        << with(base, {{"tagsList", QJsonArray{QJsonObject{{"color", 0x12AB34}}, QJsonObject{{"color", 0xFF}}}}})
        << 0 << with(standing, {{"fillStyle", "rgba(18,171,52,0.7)"}});
    // 4278190335 is 0xFF0000FF, and only the low 24 bits are used: 0, 0 and 255. Reading it into a
    // signed 32-bit number would overflow.
    QTest::newRow("tag-colour-as-text-and-beyond-24-bits")
        << with(base, {{"tagsList", QJsonArray{QJsonObject{{"color", "4278190335"}}}}}) << 0
        << with(standing, {{"fillStyle", "rgba(0,0,255,0.7)"}});
    // A first tag without a readable colour still gives a fillStyle, black, whereas the empty list
    // in the next case gives none.
    QTest::newRow("tag-that-is-not-an-object")
        << with(base, {{"tagsList", QJsonArray{5}}}) << 0 << with(standing, {{"fillStyle", "rgba(0,0,0,0.7)"}});
    QTest::newRow("empty-tags-list") << with(base, {{"tagsList", QJsonArray()}}) << 0 << standing;
    QTest::newRow("favourite") << with(base, {{"f_favorite", "2"}}) << 0 << with(standing, {{"f_favorite", true}});
    // Double quotes and backslashes become dashes in the marker's text, so the expected name
    // differs from the row's.
    QTest::newRow("quote-and-backslash-in-name") << with(base, {{"name", "Кран \"Ивановец\" 5\\2"}}) << 0
                                                 << with(standing, {{"textA", "Кран -Ивановец- 5-2"}});
    // Other characters stay in the name. The line break and the tab get their JSON escapes, and
    // U+2028 gets the escape that the test adds to the expected text.
    QTest::newRow("hostile-name")
        << with(base, {{"name", QStringLiteral("</script>');alert(1);//\n\t") + QChar(0x2028)}})
        << 0 << with(standing, {{"textA", QStringLiteral("</script>');alert(1);//\n\t") + QChar(0x2028)}});
    // The offset is in seconds and shifts the written time while the Z stays: 10800 turns 04:00
    // into 07:00, and -43200 in the next case goes back over midnight to 16:00 of the day before.
    QTest::newRow("time-offset") << base << 10800 << with(standing, {{"tm_event", "2025-12-15T07:00:00Z"}});
    QTest::newRow("negative-time-offset") << base << -43200 << with(standing, {{"tm_event", "2025-12-14T16:00:00Z"}});
}

void TestMapMarker::textAsTheJsonWriterWritesIt()
{
    QFETCH(QJsonObject, row);
    QFETCH(int, timeOffset);
    QFETCH(QJsonObject, expected);
    const MapMarker marker = MapMarker::fromRow(QmlTreeRow::fromJson(row), timeOffset);
    // QJsonDocument writes an object's keys in sorted order and without spaces, so this comparison
    // also fixes the order in which the marker writes its fields.
    QString written = QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact));
    // The page's scripts escape the two separators, which JSON leaves raw.
    written.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    QCOMPARE(marker.json(), written);
    // Reading the text back shows that the escapes are valid JSON and give the same values, which
    // equal text alone would not prove for the replaced separator.
    QCOMPARE(QJsonDocument::fromJson(marker.json().toUtf8()).object(), expected);
    // Two markers are the least that show the comma between items and none after the last.
    QCOMPARE(markersJson(QVector<MapMarker>{marker, marker}), QLatin1Char('[') + written + QLatin1Char(',') + written
                                                                  + QLatin1Char(']'));
}

void TestMapMarker::eventTimesAsIsoText_data()
{
    // The times sit at the edges of calendar arithmetic: the epoch, leap days, a century year
    // without one, the turn of a year, and years with more than four digits or before year 1.
    QTest::addColumn<qint64>("time");
    QTest::newRow("epoch") << qint64(0);
    QTest::newRow("before-the-epoch") << qint64(-1);
    QTest::newRow("leap-day") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
    QTest::newRow("century-not-leap") << QDateTime(QDate(2100, 3, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    QTest::newRow("year-2000-leap") << QDateTime(QDate(2000, 2, 29), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    // One second past the end of 2026, so the text must roll over to 2027-01-01T00:00:00Z.
    QTest::newRow("new-year") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch() + 1;
    QTest::newRow("last-second-of-9999") << qint64(253402300799LL);
    QTest::newRow("year-10000") << qint64(253402300800LL);
    QTest::newRow("far-before") << qint64(-70000000000LL);
    QTest::newRow("beyond-32-bits") << qint64(4294967296LL);
}

// The event time reads as QDateTime's ISO text in UTC, the form the page was always given.
void TestMapMarker::eventTimesAsIsoText()
{
    QFETCH(qint64, time);
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53. The largest time here
    // is about 2.5e11, so nothing is lost on the way in.
    const MapMarker marker = MapMarker::fromRow(QmlTreeRow::fromJson({{"tag", "1"}, {"tm_event", double(time)}}), 0);
    const QJsonObject written = QJsonDocument::fromJson(marker.json().toUtf8()).object();
    // The expected text is asked from QDateTime at run time, so for years outside four digits the
    // marker has to follow whatever QDateTime gives.
    QCOMPARE(written.value("tm_event").toString(), QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate));
    QCOMPARE(marker.eventTime, time);
}

// Equal looks for rows the page shows alike, different ones otherwise.
void TestMapMarker::looksFollowWhatThePageShows()
{
    const QJsonObject base = parsed(R"({"tag":"7","name":"ПАЗ","tm_event":1765771200,"lon":"49.1","lat":"55.7",)"
                                    R"("speed":"0","curs":"90","id_icon":3,"f_alarm":"0","f_offline":0})");
    // Inserting replaces a field of the base or adds a new one. The offset is 0 in every call, so
    // looks differ only through the row.
    const auto look = [&base](const QJsonObject &changes) {
        QJsonObject row = base;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            row.insert(it.key(), it.value());
        return MapMarker::fromRow(QmlTreeRow::fromJson(row), 0).look();
    };
    const quint64 standing = look({});
    // A later event time and a field the marker does not use leave the look unchanged.
    QCOMPARE(look({{"tm_event", 1765771260}, {"odometer", "123"}}), standing);
    // A standing marker shows no course, so a turn on the spot is not a new look.
    QCOMPARE(look({{"curs", "180"}}), standing);
    // The look comes from the values read, not from their form: the text "55.7" and the number
    // 55.7 are alike.
    QCOMPARE(look({{"speed", "0"}, {"lat", 55.7}}), standing);
    // Offline markers are grey whatever their tag, so two tag colours must not tell them apart.
    QCOMPARE(look({{"f_offline", 1}, {"tagsList", QJsonArray{QJsonObject{{"color", 1}}}}}),
             look({{"f_offline", 1}, {"tagsList", QJsonArray{QJsonObject{{"color", 2}}}}}));
    // Each entry changes a single field, so leaving that field out of the look fails exactly one
    // entry, and the message prints which.
    const QList<QJsonObject> different{{{"lon", "49.1001"}},
                                       {{"speed", "5"}},
                                       {{"name", "ПАЗ 2"}},
                                       {{"f_offline", 1}},
                                       {{"f_alarm", "1"}},
                                       {{"f_favorite", 1}},
                                       {{"id_icon", 4}},
                                       {{"tag", "8"}},
                                       {{"tagsList", QJsonArray{QJsonObject{{"color", 1}}}}}};
    for (const QJsonObject &changes : different)
        QVERIFY2(look(changes) != standing, QJsonDocument(changes).toJson(QJsonDocument::Compact).constData());
    // Once the marker moves its course is shown, so here the same kind of change that was ignored
    // above has to count.
    QVERIFY(look({{"speed", "5"}, {"curs", "10"}}) != look({{"speed", "5"}, {"curs", "20"}}));
}

QTEST_GUILESS_MAIN(TestMapMarker)
#include "tst_mapmarker.moc"
