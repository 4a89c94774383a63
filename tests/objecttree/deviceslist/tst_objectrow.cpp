/*
 * Checks the rows of an object tree: how a reload builds them from an SQL database, and how later
 * updates and counters change them. Most tests write to the database through the fixture, run a
 * reload and compare the JSON of a row found by its tag. The others call the functions of
 * ObjectRow directly, some on tree items made by hand. SQL has to run before the reload, since the
 * rows are made from what the tables hold at that moment. The fixture is made anew for each test
 * and data row, so cases do not see each other's changes.
 */
#include "treefixture.h"

#include "deviceslist/objectrow.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// The tag of the top row; groupRowKeys expects it as text under "tag" and as a number under
// "id_dev_group".
const int Root = ObjectRow::RootTag;

// The entry expected for the fuel sensor inserted by the tests below, also used as the payload of
// an update. Its iconSource is empty although the inserted sensor has icon 8, because that icon's
// path lies under /icons/devices/ and not under /icons/sensors/.
QJsonObject fuelSensor()
{
    return {{"value", 10.5}, {"type", 1}, {"name", "Топливо"}, {"color", 65280},
            {"idEvent", 4}, {"message", "норма"}, {"units", "л"}, {"iconSource", ""}};
}
}

class TestObjectRow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowFromCache_data();
    void rowFromCache();
    void groupRowKeys();
    void reloadedRowFindsEveryKey_data();
    void reloadedRowFindsEveryKey();
    void equalSensorsShareNothingElse_data();
    void equalSensorsShareNothingElse();
    void updateWithSensorsKeepsOtherKeys();
    void updateForUnknownObject();
    void rowKeepsItsSizeUnderManyStates();
    void addToValueClimbs();
    void onlineCount();
    void storedValueTypes_data();
    void storedValueTypes();

private:
    QJsonObject reloadedRow(int idDev);

    // Holds the database, the reload sink and the model; init() replaces it, so a row pointer must
    // not be kept past cleanup().
    std::unique_ptr<TreeFixture> f;
};

// Every test starts with object 5 in group 1. A group's row carries the negated group id as its
// tag, so group 1 is found as -1 and cannot collide with object 1.
void TestObjectRow::init()
{
    f = std::make_unique<TreeFixture>();
    QVERIFY(f->cache.db().isOpen());
    f->cache.addGroup(1, "Грузовые");
    f->cache.addObject(5, "Газель", 1);
}

void TestObjectRow::cleanup()
{
    f.reset();
}

// Reloads the tree and returns the JSON of one object's row. A failed reload gives an empty
// object, which then fails the caller's check for a key it expects. The object must already be in
// the database.
QJsonObject TestObjectRow::reloadedRow(int idDev)
{
    if (!f->sink.reload({{"showGroups", true}}))
        return QJsonObject();
    return row(&f->model, idDev)->jsonObject();
}

void TestObjectRow::rowFromCache_data()
{
    // The statements run in order before the reload. The expected keys are only part of the row,
    // so a key that must not appear has to be listed as absent.
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QStringList>("absent");

    // A state 10 seconds old, recent enough for f_offline to be 0. The inputs value 5 is binary
    // 101, which fits the expected ignition 1, guard 0 and alarm 1; the speed 41.6 is expected
    // rounded, as "42".
    const QString state = QStringLiteral(
        "update device set id_update = 3, tm_event = strftime('%s','now') - 10, lon = 37.61, "
        "lat = 55.75, speed = 41.6, d_inputs = 5, d_outputs = 1, sat = 12, is_moving = 'true' "
        "where id_dev = 5");

    // Without an id_update the row has no state keys at all, and f_offline is 1. Numeric columns
    // stay JSON numbers here.
    QTest::newRow("no-state-object-columns-as-stored")
        << QStringList()
        << QJsonObject{{"tag", "5"}, {"name", "Газель"}, {"f_offline", 1}, {"level", 0},
                       {"id_dev_group", 1}, {"id_icon", 3}, {"f_block", 0}, {"id_dev_type", 1},
                       {"sim1", "+7900"}, {"sim2", ""}, {"f_repair", 0}, {"f_favorite", 0}, {"perms", 0}}
        << QStringList{"tm_event", "lon", "f_ignition", "id_update", "sensors", "tagsList",
                       "dev_type_name"};
    // NULL is not treated alike in all columns: f_favorite falls back to the number 0, while sim2
    // and perms become empty text.
    QTest::newRow("null-columns-read-as-empty-text")
        << QStringList{"update device set sim2 = NULL, f_favorite = NULL, perms = NULL where id_dev = 5"}
        << QJsonObject{{"sim2", ""}, {"f_favorite", 0}, {"perms", ""}} << QStringList();
    // Once there is a state, f_block changes from the number 0 to the text "0", whereas f_offline
    // remains a number.
    QTest::newRow("state-fields-are-text")
        << QStringList{state}
        << QJsonObject{{"lon", "37.61"}, {"lat", "55.75"}, {"speed", "42"}, {"sat", "12"},
                       {"f_block", "0"}, {"is_moving", "true"}, {"id_update", "3"}, {"f_offline", 0},
                       {"f_ignition", "1"}, {"f_guard", "0"}, {"f_alarm", "1"}, {"f_engine_lock", "1"}}
        << QStringList();
    // With id_update set, the state keys exist even if their columns are NULL. The missing time
    // reads as 0, which makes the object offline.
    QTest::newRow("null-state-text-is-empty-string")
        << QStringList{"update device set id_update = 1, tm_event = NULL where id_dev = 5"}
        << QJsonObject{{"tm_event", 0}, {"lon", ""}, {"a_inputs", ""}, {"status", ""},
                       {"f_ignition", ""}, {"f_engine_lock", ""}, {"f_offline", 1}}
        << QStringList();
    // An event an hour ahead of the clock has a negative age and must still count as recent.
    QTest::newRow("event-in-future-is-online")
        << QStringList{"update device set id_update = 1, tm_event = strftime('%s','now') + 3600 "
                       "where id_dev = 5"}
        << QJsonObject{{"f_offline", 0}} << QStringList();
    // Together with the 10 second old state above, this places the limit for f_offline somewhere
    // between 10 and 1000 seconds.
    QTest::newRow("event-1000s-old-is-offline")
        << QStringList{"update device set id_update = 1, tm_event = strftime('%s','now') - 1000 "
                       "where id_dev = 5"}
        << QJsonObject{{"f_offline", 1}} << QStringList();
    // The sensors are inserted in the reverse of their order_num, so the array must be sorted by
    // it: fuel (0) before temperature (1). A NULL value leaves the "value" key out, while the
    // other NULL columns give empty text. The fuel sensor has f_hidden 1 and is listed all the
    // same.
    QTest::newRow("sensors-in-order-with-null-value-and-icons")
        << QStringList{
               "insert into icons (id, source) values (7, '/icons/sensors/temp.png'), "
               "(8, '/icons/devices/car.png')",
               "insert into sensor_events (id_dev, id_sensor, name, type, f_hidden, value, id_event, "
               "color, message, order_num, id_icon, units) values "
               "(5, 2, 'Температура', 5, 0, NULL, NULL, NULL, NULL, 1, 7, '°C'), "
               "(5, 1, 'Топливо', 1, 1, 10.5, 4, 65280, 'норма', 0, 8, 'л')",
               "update device set id_update_sensors = 1 where id_dev = 5"}
        << QJsonObject{{"sensors",
                        QJsonArray{fuelSensor(),
                                   QJsonObject{{"type", 5}, {"name", "Температура"}, {"color", ""},
                                               {"idEvent", ""}, {"message", ""}, {"units", "°C"},
                                               {"iconSource", "/icons/sensors/temp.png"}}}}}
        << QStringList();
    // The entry with id_tag 0 is the empty mark. It comes between tag 5 and tag 7 both by tm and
    // by id_update, so 5 is dropped and only 7 remains.
    QTest::newRow("empty-mark-clears-earlier-tags")
        << QStringList{"insert into tags_events (id_dev, id_tag, tm, type, name, color, id_update) "
                       "values (5, 5, 10, 1, 'пять', 1, 1), (5, 0, 20, 0, '', 0, 2), "
                       "(5, 7, 30, 2, 'семь', 255, 3)"}
        << QJsonObject{{"tagsList", QJsonArray{QJsonObject{{"id", 7}, {"type", 2}, {"name", "семь"},
                                                           {"color", 255}}}}}
        << QStringList();
    // Group 77 does not exist; the object must still get a row, at level 0, and keep the group id
    // as stored.
    QTest::newRow("object-of-unknown-group")
        << QStringList{"update device set id_dev_group = 77 where id_dev = 5"}
        << QJsonObject{{"id_dev_group", 77}, {"level", 0}} << QStringList();
}

void TestObjectRow::rowFromCache()
{
    QFETCH(QStringList, statements);
    QFETCH(QJsonObject, expected);
    QFETCH(QStringList, absent);
    for (const QString &statement : statements)
        QVERIFY(f->cache.run(statement));
    const QJsonObject json = reloadedRow(5);
    // A key missing from the row reads as undefined and so differs from every expected value, even
    // from empty text. Pairing the value with its key ties a mismatch to that key.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(qMakePair(it.key(), json.value(it.key())), qMakePair(it.key(), QJsonValue(it.value())));
    for (const QString &key : absent)
        QCOMPARE(qMakePair(key, json.contains(key)), qMakePair(key, false));
}

void TestObjectRow::reloadedRowFindsEveryKey_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("object-columns-only") << QStringList();
    // Fills the row from all three sources, so that the key set also holds the nested sensors
    // array and the tags.
    QTest::newRow("state-sensors-tags") << QStringList{
        "update device set id_update = 3, id_update_sensors = 2, tm_event = 100, lon = 37.61, speed = 41.6 "
        "where id_dev = 5",
        "insert into sensor_events (id_dev, id_sensor, name, type, value) values (5, 1, 'Топливо', 1, 20.5)",
        "insert into tags_events (id_dev, id_tag, tm, type, name, color, id_update) "
        "values (5, 1, 100, 1, 'метка', 255, 1)"};
}

// A reloaded row is written into a copy of its key set; lookups must find
// every key there, with the value a row built key by key holds.
void TestObjectRow::reloadedRowFindsEveryKey()
{
    QFETCH(QStringList, statements);
    for (const QString &statement : statements)
        QVERIFY(f->cache.run(statement));
    const QJsonObject json = reloadedRow(5);
    // Guards against an empty object from a failed reload, for which the comparisons below would
    // pass without checking anything.
    QVERIFY(json.contains("id_icon"));
    QJsonObject keyByKey;
    for (auto it = json.begin(); it != json.end(); ++it)
        keyByKey.insert(it.key(), it.value());
    QCOMPARE(json.keys(), keyByKey.keys());
    QCOMPARE(json, keyByKey);
    for (const QString &key : keyByKey.keys()) {
        QCOMPARE(qMakePair(key, json.contains(key)), qMakePair(key, true));
        QCOMPARE(qMakePair(key, json.value(key)), qMakePair(key, keyByKey.value(key)));
    }
    // Only the case with statements inserts a sensor, so the array must be there exactly when
    // statements is not empty.
    QCOMPARE(json.value("sensors").isArray(), !statements.isEmpty());
    // A later write finds and replaces the key in place.
    QJsonObject written = json;
    // If the lookup missed the existing "name", the insert would add a second one and the size
    // would grow by one.
    written.insert("name", "Газель 2");
    QCOMPARE(written.size(), json.size());
}

// Compares whole objects, so an extra key fails as well as a missing one. The root counts all
// three objects (5, 6 and 7), the no-group row only 7, and group 2 only 6. Only the row of a real
// group is expected to have id_parent, id_org and id_user.
void TestObjectRow::groupRowKeys()
{
    f->cache.addGroup(2, "Легковые", 1);
    f->cache.addObject(6, "Лада", 2);
    f->cache.addObject(7, "Без группы", 0);
    QVERIFY(f->sink.reload({{"showGroups", true}}));
    QCOMPARE(row(&f->model, Root)->jsonObject(),
             (QJsonObject{{"tag", "-1234567890"}, {"name", "Все объекты"}, {"totalDevices", 3},
                          {"onlineDevices", 0}, {"id_dev_group", Root}, {"level", 0}}));
    QCOMPARE(row(&f->model, 0)->jsonObject(),
             (QJsonObject{{"tag", "0"}, {"name", "Без группы"}, {"totalDevices", 1},
                          {"onlineDevices", 0}, {"id_dev_group", 0}, {"level", 0}}));
    QCOMPARE(row(&f->model, -2)->jsonObject(),
             (QJsonObject{{"tag", "-2"}, {"name", "Легковые"}, {"totalDevices", 1},
                          {"onlineDevices", 0}, {"id_dev_group", 2}, {"level", 1},
                          {"id_parent", 1}, {"id_org", 10}, {"id_user", 20}}));
}

void TestObjectRow::equalSensorsShareNothingElse_data()
{
    // The second object's sensor differs from the first one's in one column
    // (as an SQL literal); a reload hands equal entries out once, so a column
    // that the sharing overlooks shows the first object's entry here.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("literal");
    QTest::newRow("equal") << "name" << "'Топливо'";
    QTest::newRow("name") << "name" << "'Топливо 2'";
    QTest::newRow("name-null-vs-empty") << "name" << "NULL";
    QTest::newRow("type") << "type" << "2";
    QTest::newRow("event-null") << "id_event" << "NULL";
    QTest::newRow("color-null") << "color" << "NULL";
    QTest::newRow("value-null") << "value" << "NULL";
    QTest::newRow("value-whole-vs-real") << "value" << "10";
    // Differs from 10.5 by only 1e-12, so comparing rounded or shortly printed numbers would
    // wrongly treat the two entries as equal.
    QTest::newRow("value-close") << "value" << "10.500000000001";
    QTest::newRow("event") << "id_event" << "5";
    QTest::newRow("message-null-vs-empty") << "message" << "''";
    QTest::newRow("icon") << "id_icon" << "7";
    QTest::newRow("icon-null") << "id_icon" << "NULL";
    QTest::newRow("units") << "units" << "'м³'";
}

// Gives objects 5 and 6 the same sensor, changes one column for 6 and reloads both together. The
// expected entry for 6 is built from its own database row, outside the reload, so that sharing
// cannot influence it.
void TestObjectRow::equalSensorsShareNothingElse()
{
    QFETCH(QString, column);
    QFETCH(QString, literal);
    f->cache.addObject(6, "Камаз", 1);
    QVERIFY(f->cache.run("insert into icons (id, source) values (7, '/icons/sensors/temp.png'), "
                          "(8, '/icons/devices/car.png')"));
    const QString insert = QStringLiteral(
        "insert into sensor_events (id_dev, id_sensor, name, type, f_hidden, value, id_event, color, "
        "message, order_num, id_icon, units) values (%1, 1, 'Топливо', 1, 0, 10.5, 4, 65280, 'норма', 0, 8, 'л')");
    QVERIFY(f->cache.run(insert.arg(5)));
    QVERIFY(f->cache.run(insert.arg(6)));
    QVERIFY(f->cache.run(QStringLiteral("update sensor_events set %1 = %2 where id_dev = 6").arg(column, literal)));
    // Has no condition on purpose: both objects need the mark for their sensors to be loaded.
    QVERIFY(f->cache.run("update device set id_update_sensors = 1"));

    // What the second object's entry must read, made from its row alone.
    QSqlQuery query(f->cache.db());
    QVERIFY(query.exec(ObjectRow::sensorQuery("id_dev = 6")));
    QVERIFY(query.next());
    // Only sensor icons are looked up, as in the reload.
    const QJsonObject alone = ObjectRow::sensorEntry(query, {{7, "/icons/sensors/temp.png"}});

    QVERIFY(f->sink.reload({{"showGroups", true}}));
    // The first object is checked too, since a wrongly shared entry could show up on either side.
    QCOMPARE(row(&f->model, 5)->jsonObject().value("sensors"), QJsonValue(QJsonArray{fuelSensor()}));
    QCOMPARE(row(&f->model, 6)->jsonObject().value("sensors"), QJsonValue(QJsonArray{alone}));
}

// An update carrying only sensors must add that key and leave the rest of the row as it was. The
// tags are there as a second array that a careless replacement would lose.
void TestObjectRow::updateWithSensorsKeepsOtherKeys()
{
    QVERIFY(f->cache.run("update device set id_update = 1, tm_event = 100 where id_dev = 5"));
    QVERIFY(f->pushTags(5, {3}));
    const QJsonObject before = reloadedRow(5);
    QVERIFY(before.contains("tagsList"));
    QSignalSpy changed(&f->model, &QAbstractItemModel::dataChanged);
    QCOMPARE(ObjectRow::mergeUpdate(&f->model, 5, QmlTreeRow::fromJson({{"sensors", QJsonArray{fuelSensor()}}})),
             true);
    // The merge has to announce itself exactly once, not once per key.
    QCOMPARE(changed.count(), 1);
    QJsonObject expected = before;
    expected.insert("sensors", QJsonArray{fuelSensor()});
    QCOMPARE(row(&f->model, 5)->jsonObject(), expected);
}

void TestObjectRow::updateForUnknownObject()
{
    // Called only to fill the model; the returned row is not needed.
    reloadedRow(5);
    QSignalSpy changed(&f->model, &QAbstractItemModel::dataChanged);
    const QmlTreeRow event = QmlTreeRow::fromJson({{"tm_event", 1}});
    QCOMPARE(ObjectRow::mergeUpdate(&f->model, 404, event), false);
    // Ids that name the group rows (negative) or the no-group row (0) are not objects.
    QCOMPARE(ObjectRow::mergeUpdate(&f->model, -1, event), false);
    QCOMPARE(ObjectRow::mergeUpdate(&f->model, 0, event), false);
    QCOMPARE(changed.count(), 0);
    // Row -1 does exist, as the row of group 1, so a plain search by tag would find it and write
    // the object's key into a group.
    QVERIFY(!row(&f->model, -1)->jsonObject().contains("tm_event"));
}

// Merges hundreds of states into 200 rows and measures how much the heap grows per row. The growth
// must not depend on the number of states merged.
void TestObjectRow::rowKeepsItsSizeUnderManyStates()
{
#ifndef __GLIBC__
    QSKIP("needs the heap statistics of glibc");
#else
    // Rows as a reload makes them, in a model of their own: the model checks
    // of the fixture would run on every one of the many changes.
    QVERIFY(f->cache.run("update device set id_update = 1, tm_event = 100"));
    const QJsonObject reloaded = reloadedRow(5);
    QVERIFY(reloaded.contains("id_update"));
    QmlTreeModel model;
    const int objects = 200;
    for (int id = 100; id < 100 + objects; ++id) {
        auto *item = new QmlTreeModelItem(id, QStringLiteral("Объект %1").arg(id));
        QJsonObject json = reloaded;
        json.insert("tag", QString::number(id));
        json.insert("name", item->name());
        item->setJsonObject(json);
        model.appendItem(item);
    }
    // One merger serves all the calls, so anything it keeps between merges is part of the
    // measurement.
    ObjectRow::RowMerger merger;
    // A moving object: a few of its texts change with every state.
    const auto state = [](int version) {
        return QJsonObject{{"tm_event", 100 + version}, {"lon", QString::number(37 + version / 1000.0)},
                           {"lat", QString::number(55 + version / 1000.0)}, {"speed", QString::number(version % 90)},
                           {"id_update", QString::number(version)}, {"sat", "12"}, {"f_offline", 0}};
    };
    // The upper bound is exclusive: merge(50, 450) applies versions 50 to 449, each to all rows
    // before the next version comes.
    const auto merge = [&](int fromVersion, int toVersion) {
        for (int version = fromVersion; version < toVersion; ++version) {
            const QmlTreeRow updates = QmlTreeRow::fromJson(state(version));
            for (int id = 100; id < 100 + objects; ++id)
                merger.merge(&model, id, updates);
        }
    };
    // The rows' storage settles at its working size first.
    merge(2, 50);
    // uordblks is the number of bytes in allocated blocks, so the difference taken after the next
    // merge counts only memory still held.
    const qint64 before = qint64(mallinfo2().uordblks);
    merge(50, 450);
    const qint64 perRow = (qint64(mallinfo2().uordblks) - before) / objects;
    // Written in place, each row would keep the old texts of every state.
    QVERIFY2(perRow < 1024, qPrintable(QString::number(perRow)));
    // A row that stayed small by losing data would fail here: the last version is 449, so lon is
    // 37.449, and the name, which no state contains, must survive.
    const QJsonObject json = row(&model, 150)->jsonObject();
    QCOMPARE(json.value("id_update").toString(), QStringLiteral("449"));
    QCOMPARE(json.value("lon").toString(), QString::number(37 + 449 / 1000.0));
    QCOMPARE(json.value("name").toString(), QStringLiteral("Объект 150"));
    QCOMPARE(json.value("sat").toString(), QStringLiteral("12"));
#endif
}

// The amount is added to every ancestor, and the flag decides only what happens to the row itself.
// Starting from 4, adding 3 gives 7 on all three levels; then 1 without add sets the subgroup to 1
// and raises the group and the root to 8.
void TestObjectRow::addToValueClimbs()
{
    QmlTreeModelItem root(Root, "root");
    QmlTreeModelItem group(-1, "g");
    QmlTreeModelItem subgroup(-2, "sg");
    root.appendChild(&group);
    group.appendChild(&subgroup);
    for (QmlTreeModelItem *item : {&root, &group, &subgroup})
        item->setData("totalDevices", 4);

    ObjectRow::addToValue(&subgroup, "totalDevices", 3, true);
    QCOMPARE(subgroup.data("totalDevices").toInt(), 7);
    QCOMPARE(group.data("totalDevices").toInt(), 7);
    QCOMPARE(root.data("totalDevices").toInt(), 7);

    // Without add only the row itself is replaced; its ancestors still add.
    ObjectRow::addToValue(&subgroup, "totalDevices", 1, false);
    QCOMPARE(subgroup.data("totalDevices").toInt(), 1);
    QCOMPARE(group.data("totalDevices").toInt(), 8);
    QCOMPARE(root.data("totalDevices").toInt(), 8);
    // Nothing is compared: a null row is accepted, and the test passes if the call returns.
    ObjectRow::addToValue(nullptr, "totalDevices", 1, true);
}

// Objects 5 and 6 were last heard 1000 seconds ago, 7 was 90000 seconds ago, and 8 has no state.
// Only 5 and 6 count as online, each in its own group and in all the groups above.
void TestObjectRow::onlineCount()
{
    f->cache.addGroup(2, "Легковые", 1);
    f->cache.addGroup(3, "Пустая");
    f->cache.addObject(6, "свежий", 2);
    f->cache.addObject(7, "сутки назад", 2);
    f->cache.addObject(8, "без группы", 0);
    QVERIFY(f->cache.run("update device set id_update = 1, tm_event = strftime('%s','now') - 1000 "
                          "where id_dev in (5, 6)"));
    QVERIFY(f->cache.run("update device set id_update = 1, tm_event = strftime('%s','now') - 90000 "
                          "where id_dev = 7"));
    QVERIFY(f->sink.reload({{"showGroups", true}}));
    // This object is offline by its flag and is still counted below: the counter uses a longer
    // limit than f_offline, between 1000 and 90000 seconds.
    QCOMPARE(row(&f->model, 6)->data("f_offline").toInt(), 1);

    ObjectRow::updateOnlineDevices(row(&f->model, Root));
    // Group 1 gets 2, its own object 5 plus 6 from its subgroup 2. The empty group 3 must read 0.
    const QList<QPair<int, int>> expected{{Root, 2}, {0, 0}, {-1, 2}, {-2, 1}, {-3, 0}};
    for (const auto &group : expected)
        QCOMPARE(qMakePair(group.first, row(&f->model, group.first)->data("onlineDevices").toInt()),
                 group);
    // A second count starts again from zero.
    ObjectRow::updateOnlineDevices(row(&f->model, Root));
    QCOMPARE(row(&f->model, Root)->data("onlineDevices").toInt(), 2);
}

// The type of the stored value decides the JSON type, not its content: the text "5" is not turned
// into a number. A null of either type becomes empty text, so a null integer does not read as 0.
void TestObjectRow::storedValueTypes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QJsonValue>("expected");
    QTest::newRow("integer") << QVariant(qlonglong(5)) << QJsonValue(5);
    QTest::newRow("real") << QVariant(2.5) << QJsonValue(2.5);
    QTest::newRow("text-digits-stay-text") << QVariant(QStringLiteral("5")) << QJsonValue("5");
    QTest::newRow("null-text") << QVariant(QVariant::String) << QJsonValue("");
    QTest::newRow("null-integer") << QVariant(QVariant::LongLong) << QJsonValue("");
}

void TestObjectRow::storedValueTypes()
{
    QFETCH(QVariant, value);
    QFETCH(QJsonValue, expected);
    QCOMPARE(ObjectRow::storedValue(value), expected);
}

// The generated moc code is included after this because a class with Q_OBJECT is defined here in a
// source file and not in a header.
QTEST_MAIN(TestObjectRow)
#include "tst_objectrow.moc"
