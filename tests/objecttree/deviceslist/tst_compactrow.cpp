/*
 * Checks that compact tree rows read exactly like plain JSON rows. jsonObjectRow() builds the
 * expected object straight from the cache with its own key-by-key code, and the tests compare it
 * with the row the builder put into the model after a reload. The merge test then applies the same
 * partial updates to the expected object and to the model row, and compares the two after each
 * step. Cache changes have to come before the reload, since that is when the builder reads them.
 */
#include "treefixture.h"

#include "deviceslist/objectrow.h"
#include "general/devicerules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

namespace {

// The row of an object as the tree wrote it before it kept rows compactly:
// a JSON object written key by key from the reload's columns, the state
// columns as text, then the sensors and tags as JSON arrays.
QJsonObject jsonObjectRow(QSqlDatabase db, int idDev, int level, bool admin)
{
    QSqlQuery query(db);
    // An empty object stands for a failed query or an unknown id; callers that need a real row
    // check for it.
    if (!query.exec(ObjectRow::reloadQuery(true) + QStringLiteral(" where id_dev = %1").arg(idDev)) || !query.next())
        return QJsonObject();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QSqlRecord record = query.record();
    QJsonObject row;
    row.insert("tag", query.value(0).toString());
    row.insert("name", query.value(1).toString());
    // The type name is a key of administrators' rows only. An id missing from dev_types still
    // gives the key, with an empty string.
    if (admin) {
        QSqlQuery type(db);
        type.exec(QStringLiteral("select name from dev_types where id_dev_type = %1")
                      .arg(query.value(ObjectRow::ObjectTypeColumn).toInt()));
        row.insert("dev_type_name", type.next() ? type.value(0).toString() : QString());
    }
    // An object counts as offline until a stored state says otherwise; the branch for the state
    // below overwrites this value.
    row.insert("f_offline", 1);
    row.insert("level", level);
    // Columns 0 and 1 are already written as tag and name. The rest, up to the first state column,
    // go through storedValue() instead of the text conversion used for the state.
    for (int column = 2; column < ObjectRow::ReloadStateColumn; ++column)
        row.insert(record.fieldName(column), ObjectRow::storedValue(query.value(column)));
    // The last column of the query is the state's version. NULL or a negative number means no
    // state was received, and then the row has no state keys at all, not even null ones. Version 0
    // counts as a state.
    const QVariant version = query.value(record.count() - 1);
    if (!version.isNull() && version.toLongLong() > -1) {
        const qint64 event = query.value(ObjectRow::ReloadStateColumn).toLongLong();
        // The event time is the one state column written as a number; the columns after it become
        // text.
        row.insert("tm_event", double(event));
        for (int column = ObjectRow::ReloadStateColumn + 1; column < record.count(); ++column)
            row.insert(record.fieldName(column), ObjectRow::textValue(query.value(column)));
        row.insert("f_offline", DeviceRules::isOffline(quint32(event), now) ? 1 : 0);
    }

    // Only icons with "sensors" in their path are looked up. With the test data, icon 7 gives its
    // path, while icon 8, a device picture, and the unknown icon 99 both give an empty iconSource.
    QHash<int, QString> icons;
    QSqlQuery iconQuery(db);
    iconQuery.exec("select id, source from icons where source like '%sensors%'");
    while (iconQuery.next())
        icons.insert(iconQuery.value(0).toInt(), iconQuery.value(1).toString());
    QSqlQuery sensors(db);
    sensors.exec(ObjectRow::sensorQuery(QStringLiteral("id_dev = %1").arg(idDev)));
    QJsonArray sensorList;
    while (sensors.next()) {
        QJsonObject entry;
        entry.insert("color", ObjectRow::storedValue(sensors.value(4)));
        const QVariant icon = sensors.value(9);
        entry.insert("iconSource", icon.isNull() ? QString() : icons.value(icon.toInt()));
        entry.insert("idEvent", ObjectRow::storedValue(sensors.value(7)));
        entry.insert("message", ObjectRow::textValue(sensors.value(8)));
        entry.insert("name", ObjectRow::textValue(sensors.value(2)));
        entry.insert("type", ObjectRow::storedValue(sensors.value(3)));
        entry.insert("units", ObjectRow::textValue(sensors.value(10)));
        if (!sensors.value(6).isNull())
            entry.insert("value", sensors.value(6).toDouble());
        sensorList.append(entry);
    }
    // An object without sensors has no such key, unlike tagsList, which may be present and empty.
    if (!sensorList.isEmpty())
        row.insert("sensors", sensorList);

    QSqlQuery tags(db);
    tags.exec(ObjectRow::tagQuery(QStringLiteral("id_dev = %1").arg(idDev)));
    // Tells an object that never had tags, whose row lacks tagsList, from one whose tags were all
    // reset, whose row holds an empty array.
    bool anyTag = false;
    QJsonArray tagList;
    while (tags.next()) {
        anyTag = true;
        // Tag id 0 is a reset mark: it drops what was gathered so far and is not listed itself.
        // Rows read as 5, 0, 7, 8 leave 7 and 8, so the result depends on the order in which the
        // query returns them.
        if (tags.value(1).toInt() == 0) {
            tagList = QJsonArray();
            continue;
        }
        tagList.append(QJsonObject{{"color", ObjectRow::storedValue(tags.value(4))},
                                   {"id", ObjectRow::storedValue(tags.value(1))},
                                   {"name", ObjectRow::textValue(tags.value(3))},
                                   {"type", ObjectRow::storedValue(tags.value(2))}});
    }
    if (anyTag)
        row.insert("tagsList", tagList);
    return row;
}

// A state mixing the forms a column can hold: reals, integers, texts, NULLs, a negative counter
// and a number as large as 1e300. The event time is ten seconds before the statement runs, so it
// is recent when the expected row is built.
const QString State = QStringLiteral(
    "update device set id_update = 3, tm_event = strftime('%s','now') - 10, lon = 37.61, lat = NULL, "
    "speed = 41.6, a_inputs = '12.5,0', d_inputs = 5, d_outputs = 1, sat = 12, is_moving = 'true', "
    "power = 12.6, battery = 1e300, odometer = 12345.6, motometer = -3600, status = NULL where id_dev = 5");

// Four sensors for the awkward cases: a complete one; one with NULLs for value, event, color,
// message and units; one with a text value, a text color and a numeric message; and one that is
// hidden, with an empty name, negative zero and an icon id that is not in the table.
const QString Sensors = QStringLiteral(
    "insert into sensor_events (id_dev, id_sensor, name, type, f_hidden, value, id_event, color, message, "
    "order_num, id_icon, units) values "
    "(5, 1, 'Топливо', 1, 0, 10.5, 4, 65280, 'норма', 0, 7, 'л'), "
    "(5, 2, 'Температура', 5, 0, NULL, NULL, NULL, NULL, 1, 8, NULL), "
    "(5, 3, 'Напряжение', 6, 0, '12,6 В', 1, 'red', 5, 2, NULL, '007'), "
    "(5, 4, '', 2, 1, -0.0, 1, 255, '', 3, 99, '°C')");

}

// The object tree's rows are kept as compact rows; every reader still sees
// the JSON the rows were written as before.
class TestCompactRow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowReadsAsJsonRow_data();
    void rowReadsAsJsonRow();
    void groupRowsReadAsBefore();
    void mergeAsJsonMerge_data();
    void mergeAsJsonMerge();

private:
    std::unique_ptr<TreeFixture> f;
};

void TestCompactRow::init()
{
    // Each test gets a new cache, model and builder, so statements run by one test cannot reach
    // the next.
    f = std::make_unique<TreeFixture>();
    QVERIFY(f->cache.db().isOpen());
    // Group 2 lies inside group 1, and object 5 belongs to group 1 directly. The group test relies
    // on this nesting for its totals.
    f->cache.addGroup(1, "Грузовые");
    f->cache.addGroup(2, "Легковые", 1);
    f->cache.addObject(5, "Газель", 1);
    // Just one of the two icons has a sensor path, which lets the sensor rows cover both a found
    // icon and a skipped one.
    QVERIFY(f->cache.run("insert into icons (id, source) values (7, '/icons/sensors/fuel.png'), "
                         "(8, '/icons/devices/car.png')"));
}

void TestCompactRow::cleanup()
{
    f.reset();
}

// Each data row lists statements to run on the cache before the reload, and whether the account is
// an administrator's.
void TestCompactRow::rowReadsAsJsonRow_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("admin");
    QTest::newRow("object-without-state") << QStringList() << false;
    QTest::newRow("object-without-state-admin") << QStringList() << true;
    QTest::newRow("state-with-reals-nulls-and-texts") << QStringList{State} << false;
    // These texts would change if turned into a number and back: '007' would become 7, '12.50'
    // would become 12.5, and '+1' and ' 20' would lose their first character. The compact row has
    // to give them back unchanged.
    QTest::newRow("number-like-texts-kept")
        << QStringList{"update device set sim1 = '007', sim2 = '-0', perms = '12.50', id_update = 1, "
                       "lon = '1e5', lat = '+1', gsm = ' 20', curs = '90.0', power = '12.60' where id_dev = 5"}
        << false;
    QTest::newRow("null-object-columns")
        << QStringList{"update device set sim2 = NULL, f_favorite = NULL, perms = NULL, id_icon = NULL "
                       "where id_dev = 5"}
        << false;
    QTest::newRow("sensors-null-number-text-values")
        << QStringList{State, Sensors, "update device set id_update_sensors = 1 where id_dev = 5"} << false;
    // Tag 5 comes before the reset and has to vanish, while 7 and 8 come after it and stay. Tag 8
    // also brings a NULL name, a type given as text and a color that is a word.
    QTest::newRow("tags-after-a-reset")
        << QStringList{"insert into tags_events (id_dev, id_tag, tm, type, name, color, id_update) values "
                       "(5, 5, 10, 1, 'пять', 1, 1), (5, 0, 20, 0, '', 0, 2), (5, 7, 30, 2, 'семь', 255, 3), "
                       "(5, 8, 40, '3', NULL, 'зелёный', 4)"}
        << false;
    // The last entry is the reset, so the row must carry an empty tagsList rather than no key.
    QTest::newRow("tags-all-reset")
        << QStringList{"insert into tags_events (id_dev, id_tag, tm, type, name, color, id_update) values "
                       "(5, 5, 10, 1, 'пять', 1, 1), (5, 0, 20, 0, '', 0, 2)"}
        << false;
    QTest::newRow("everything")
        << QStringList{State, Sensors, "update device set id_update_sensors = 1 where id_dev = 5",
                       "insert into tags_events (id_dev, id_tag, tm, type, name, color, id_update) values "
                       "(5, 1, 100, 1, 'метка', 255, 1)"}
        << true;
}

void TestCompactRow::rowReadsAsJsonRow()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, admin);
    for (const QString &statement : statements)
        QVERIFY(f->cache.run(statement));
    // The builder was given a pointer to this account when the run started, so the flag is set
    // here before the reload that should see it.
    f->account.isAdmin = admin;
    QVERIFY(f->sink.reload({{"showGroups", true}}));
    const QJsonObject expected = jsonObjectRow(f->cache.db(), 5, 0, admin);
    // Guards against a failed query, whose empty object would make the loop over the keys below
    // check nothing.
    QVERIFY(!expected.isEmpty());
    const QmlTreeModelItem *item = row(&f->model, 5);
    QCOMPARE(item->jsonObject(), expected);
    // The same row is read through the model's role, the way a view gets it, and must give the
    // same object.
    QCOMPARE(f->model.index(f->model.indexOfItem(item).row()).data(QmlTreeModel::JsonObjectRole).toJsonObject(),
             expected);
    // Reading single keys must agree with the whole object: value() gives the JSON value and
    // data() its QVariant form.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        QCOMPARE(qMakePair(it.key(), item->value(it.key())), qMakePair(it.key(), it.value()));
        QCOMPARE(qMakePair(it.key(), item->data(it.key())), qMakePair(it.key(), it.value().toVariant()));
    }

    // A second reload of the unchanged cache shares the shown row and reads the same.
    QVERIFY(f->sink.reload({{"showGroups", true}}));
    QCOMPARE(row(&f->model, 5)->jsonObject(), expected);
}

void TestCompactRow::groupRowsReadAsBefore()
{
    // Object 6 sits in the inner group and has just reported, whereas object 5 in the outer group
    // has no state and stays offline.
    f->cache.addObject(6, "Лада", 2);
    QVERIFY(f->cache.run("update device set id_update = 1, tm_event = strftime('%s','now') where id_dev = 6"));
    QVERIFY(f->sink.reload({{"showGroups", true}}));
    // Brings the online counts up to date from the root down before they are compared.
    ObjectRow::updateOnlineDevices(row(&f->model, ObjectRow::RootTag));
    // A group's tag is its negated id, which keeps it apart from object tags. Group 1 counts the
    // objects of its subgroup too: 5 and 6 make a total of 2, of which only 6 is online. Group 2
    // holds object 6 alone, so it shows 1 and 1.
    QCOMPARE(row(&f->model, -1)->jsonObject(),
             (QJsonObject{{"tag", "-1"}, {"name", "Грузовые"}, {"totalDevices", 2}, {"onlineDevices", 1},
                          {"id_dev_group", 1}, {"level", 0}, {"id_parent", 0}, {"id_org", 10}, {"id_user", 20}}));
    QCOMPARE(row(&f->model, -2)->jsonObject(),
             (QJsonObject{{"tag", "-2"}, {"name", "Легковые"}, {"totalDevices", 1}, {"onlineDevices", 1},
                          {"id_dev_group", 2}, {"level", 1}, {"id_parent", 1}, {"id_org", 10}, {"id_user", 20}}));
    QCOMPARE(row(&f->model, -2)->data("totalDevices"), QVariant(qlonglong(1)));
}

void TestCompactRow::mergeAsJsonMerge_data()
{
    QTest::addColumn<QList<QJsonObject>>("updates");
    // The second update changes lon again and adds keys the first one lacked, so it must build on
    // the result of the first.
    QTest::newRow("state-texts-replaced")
        << QList<QJsonObject>{{{"tm_event", 200}, {"lon", "37.62"}, {"speed", "40"}, {"is_moving", "false"}},
                              {{"lon", "37.63"}, {"lat", "55.7"}, {"id_update", "4"}, {"f_offline", 0}}};
    // Values equal to those shown are still merged: the test expects true and one dataChanged,
    // just as for a real change.
    QTest::newRow("unchanged-values") << QList<QJsonObject>{{{"lon", "37.61"}, {"sat", "12"}, {"tag", "5"}}};
    // A key may change its JSON type between updates: speed goes from text to the number 41 and
    // back to text, and sat becomes null before it is text again.
    QTest::newRow("types-change")
        << QList<QJsonObject>{{{"speed", 41}, {"sat", QJsonValue()}, {"lon", true}, {"sim1", "007"}},
                              {{"speed", "41"}, {"sat", "12"}}};
    // Arrays are replaced whole, not joined with the old entries. An empty array keeps its key,
    // and tagsList is new to this row, as the test stores no tags.
    QTest::newRow("sensors-and-tags-replaced")
        << QList<QJsonObject>{
               {{"sensors", QJsonArray{QJsonObject{{"name", "Топливо"}, {"value", 11.5}, {"units", "л"}}}}},
               {{"tagsList", QJsonArray()}, {"sensors", QJsonArray()}},
               {{"tagsList", QJsonArray{QJsonObject{{"id", 2}, {"name", "два"}}}}}};
    // Keys that the reload does not write have to be added to the row, including one in Cyrillic.
    QTest::newRow("new-keys") << QList<QJsonObject>{{{"a_new_key", "x"}, {"zzz", 1.25}, {"имя", "ключ"}}};
}

// A partial update written into the cells gives the row that merging it into
// the JSON row gave.
void TestCompactRow::mergeAsJsonMerge()
{
    QFETCH(QList<QJsonObject>, updates);
    QVERIFY(f->cache.run(State));
    QVERIFY(f->cache.run(Sensors));
    QVERIFY(f->cache.run("update device set id_update_sensors = 1 where id_dev = 5"));
    QVERIFY(f->sink.reload({{"showGroups", true}}));
    QJsonObject expected = jsonObjectRow(f->cache.db(), 5, 0, false);
    QCOMPARE(row(&f->model, 5)->jsonObject(), expected);
    // A copy held elsewhere (the rows offered to a reload) keeps its values.
    const QHash<int, QmlTreeRow> shown = ObjectRow::shownRows(f->model);
    // The expected values as they stand before any merge, for checking the held copy at the end.
    const QJsonObject before = expected;

    // Connected after the reload, so that the count covers the merges alone.
    QSignalSpy changed(&f->model, &QAbstractItemModel::dataChanged);
    ObjectRow::RowMerger merger;
    for (int i = 0; i < updates.size(); ++i) {
        const QJsonObject &update = updates.at(i);
        // Inserting key by key overwrites or adds at the top level and leaves other keys alone. A
        // null value is stored as null and does not remove the key.
        for (auto it = update.constBegin(); it != update.constEnd(); ++it)
            expected.insert(it.key(), it.value());
        // Updates alternate between the free function and the merger object, which must give equal
        // results. Three updates go function, merger, function; a single update goes through the
        // function.
        if (i % 2 == 0)
            QCOMPARE(ObjectRow::mergeUpdate(&f->model, 5, QmlTreeRow::fromJson(update)), true);
        else
            QCOMPARE(merger.merge(&f->model, 5, QmlTreeRow::fromJson(update)), true);
        QCOMPARE(row(&f->model, 5)->jsonObject(), expected);
    }
    // One signal for each update, however many keys it changes.
    QCOMPARE(changed.count(), updates.size());
    // Merging must not write into cells shared with the copy taken earlier, or a reload holding
    // such rows would see them change.
    QCOMPARE(shown.value(5).toJson(), before);
}

QTEST_MAIN(TestCompactRow)
#include "tst_compactrow.moc"
