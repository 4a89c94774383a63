/*
 * Exercises ObjectCacheWriter, ObjectStatesWriter and ObjectTreeReader on a cache that init()
 * rebuilds for every test and data row: one group, the named objects 10 and 11, and the unnamed
 * row 12. Tests build protobuf messages with the helpers below, pass them to a writer working on
 * m_db, and compare both the returned result and the table contents read back through
 * CacheFixture. SQL triggers that raise an error play the part of a failing statement. The readers
 * are not given m_db; they find the cache by connection name.
 */
#include <QtTest>

#include "cachefixture.h"
#include "configs.pb.h"
#include "device.pb.h"
#include "stores/objectcachewriter.h"
#include "stores/objectstateswriter.h"
#include "stores/objecttreereader.h"

// The object tree's cache writer and reader on a small cache: what each write
// leaves in the tables and reports, that a failing statement rolls the whole
// write back, and what the tree and the pickers read.
namespace {

using IdList = QVector<int>;

// Refuses sensor rows of id 666 and info rows of id 666 with an error, so a
// write fails after it has written other rows.
void addRefusingTriggers()
{
    // In SQLite raise(abort) undoes only the statement that failed and leaves the transaction
    // open. Rows written earlier in the same transaction therefore vanish only if the writer rolls
    // back.
    QVERIFY(CacheFixture::run("create trigger refuse_sensor before insert on sensor_events "
                              "when new.id_sensor = 666 begin select raise(abort, 'refused'); end"));
    QVERIFY(CacheFixture::run("create trigger refuse_info before insert on object_info "
                              "when new.id = 666 begin select raise(abort, 'refused'); end"));
}

// The update id is fixed at 1, so sending the same object twice counts as unchanged. A test that
// needs a newer version raises it itself.
PBDevice device(int id, const char *name, int group = 0)
{
    PBDevice device;
    device.set_iddev(id);
    device.set_name(name);
    device.set_iddevgroup(group);
    device.set_idupdate(1);
    return device;
}

// Joins the records as "id:kind" in the order they were reported, for example "30:2 10:3 11:1". By
// the data rows below, 1 is a deleted object, 2 an added one and 3 one already known.
QString kinds(const ObjectCacheWriter::ObjectListWrite &written)
{
    QStringList texts;
    for (const ObjectCacheWriter::ObjectChangeRecord &record : written.records)
        texts << QString("%1:%2").arg(record.idDev).arg(int(record.kind));
    return texts.join(' ');
}

// A null value converts to 0, so a null column and a stored zero look alike in the result.
IdList ids(const QVariantList &values)
{
    IdList result;
    for (const QVariant &value : values)
        result << value.toInt();
    return result;
}

IdList intColumn(const QString &statement)
{
    return ids(CacheFixture::column(statement));
}

// Every entry carries update id 5. The test of failed writes relies on this: a version other than
// 0 on object 10 would show that part of the write stayed.
PBDevStateSensors sensorsOf(int idDev, QVector<int> sensorIds)
{
    PBDevStateSensors entry;
    entry.set_iddev(idDev);
    entry.set_idupdate(5);
    for (int id : sensorIds) {
        PBDevStateSensor *sensor = entry.add_sensors();
        sensor->set_id(id);
        sensor->set_name("Топливо");
        sensor->set_value(12.3456789);
    }
    return entry;
}

}

class TestObjectCacheWriter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void objectListRecords_data();
    void objectListRecords();
    void fullListRemovesUnlistedObjectsAndTheirRows();
    void fullListTellsWhetherItChangedTheCache();
    void failedWriteKeepsWhatWasStored_data();
    void failedWriteKeepsWhatWasStored();
    void statesMakePlaceholdersAndDecode();
    void tagsAreNumberedOnUnlessRolledBack();
    void prepareFileGivesNewestTagNumber();
    void groupTreeWalk();
    void iconsOfSetStayBound_data();
    void iconsOfSetStayBound();
    void smallTables();

private:
    std::unique_ptr<CacheFixture> m_cache;
    // A handle to the fixture's connection. It has to be given up before the fixture is destroyed.
    QSqlDatabase m_db;
};

void TestObjectCacheWriter::init()
{
    m_cache = std::make_unique<CacheFixture>();
    m_db = CacheFixture::db();
    CacheFixture::addGroup(1, "Север");
    CacheFixture::addObject(10, "МАЗ", 1);
    CacheFixture::addObject(11, "ГАЗ", 1);
    // A placeholder left by a state push before the object was listed.
    QVERIFY(CacheFixture::run("insert into device (id_dev) values (12)"));
}

void TestObjectCacheWriter::cleanup()
{
    // The empty handle replaces the live one first, so this class no longer refers to the
    // connection when the fixture goes.
    m_db = QSqlDatabase();
    m_cache.reset();
}

void TestObjectCacheWriter::objectListRecords_data()
{
    QTest::addColumn<QVector<int>>("listed");
    QTest::addColumn<QVector<int>>("removed");
    QTest::addColumn<QString>("records");
    // The count covers all device rows after the write, including the unnamed 12. The start is 3
    // rows, so listing 10 leaves 3, adding 30 makes 4 and removing 11 leaves 2.
    QTest::addColumn<qint64>("count");
    QTest::newRow("known-object-is-base") << QVector<int>{10} << QVector<int>() << "10:3" << qint64(3);
    QTest::newRow("new-object-is-added") << QVector<int>{30} << QVector<int>() << "30:2" << qint64(4);
    QTest::newRow("placeholder-named-is-added") << QVector<int>{12} << QVector<int>() << "12:2" << qint64(3);
    QTest::newRow("removal-is-deleted") << QVector<int>() << QVector<int>{11} << "11:1" << qint64(2);
    // One addition and one removal cancel out: 3 + 1 - 1 = 3. The records follow the message and
    // are not sorted by id or kind.
    QTest::newRow("in-message-order") << QVector<int>{30, 10} << QVector<int>{11} << "30:2 10:3 11:1" << qint64(3);
}

void TestObjectCacheWriter::objectListRecords()
{
    QFETCH(QVector<int>, listed);
    QFETCH(QVector<int>, removed);
    QFETCH(QString, records);
    QFETCH(qint64, count);
    PBDeviceList list;
    for (int id : listed)
        *list.add_device() = device(id, "Новый", 1);
    // An entry without a name removes the object.
    for (int id : removed)
        list.add_device()->set_iddev(id);
    const ObjectCacheWriter::ObjectListWrite written = ObjectCacheWriter(&m_db).writeObjectList(list, 20);
    QVERIFY(written.stored);
    QCOMPARE(kinds(written), records);
    QCOMPARE(written.count, count);
}

void TestObjectCacheWriter::fullListRemovesUnlistedObjectsAndTheirRows()
{
    // One sensor row belongs to an object about to be dropped, one to an object that stays, and
    // one to an id without any device row.
    QVERIFY(CacheFixture::run("insert into sensor_events (id_dev, id_sensor) values (11, 1), (10, 2), (99, 3)"));
    QVERIFY(CacheFixture::run("insert into object_info (id, id_dev, id_field, value) values (1, 11, 1, 'x')"));
    PBDeviceList list;
    list.set_isfull(true);
    *list.add_device() = device(10, "МАЗ", 1);
    const ObjectCacheWriter::ObjectListWrite written = ObjectCacheWriter(&m_db).writeObjectList(list, 20);
    QVERIFY(written.stored);
    // Only 10 was listed, so the named 11 and the placeholder 12 are both gone.
    QCOMPARE(intColumn("select id_dev from device order by id_dev"), IdList{10});
    // Rows of an object never listed (99) go with the full list as well.
    QCOMPARE(intColumn("select id_dev from sensor_events"), IdList{10});
    QCOMPARE(intColumn("select count(*) from object_info"), IdList{0});
}

void TestObjectCacheWriter::fullListTellsWhetherItChangedTheCache()
{
    // Sends the given objects as one full list and returns true when the write was stored and also
    // reported a change.
    const auto write = [this](const QVector<PBDevice> &devices) {
        PBDeviceList list;
        list.set_isfull(true);
        for (const PBDevice &each : devices)
            *list.add_device() = each;
        const ObjectCacheWriter::ObjectListWrite written = ObjectCacheWriter(&m_db).writeObjectList(list, 20);
        return written.stored && written.changed;
    };
    // Name and group stay the same; only the update id goes from 1 to 2, so the version alone has
    // to count as a change.
    PBDevice newer = device(11, "ГАЗ", 1);
    newer.set_idupdate(2);
    // With an id and no name, this entry asks for removal even though it stands in a full list.
    PBDevice removal;
    removal.set_iddev(11);
    // The fixture's rows have no versions and 12 is a placeholder: changed.
    QVERIFY(write({device(10, "МАЗ", 1), device(11, "ГАЗ", 1), device(12, "ЗИЛ", 1)}));
    // The same list again, as after a reconnect: nothing changed.
    QVERIFY(!write({device(10, "МАЗ", 1), device(11, "ГАЗ", 1), device(12, "ЗИЛ", 1)}));
    // A newer version of one object, an object added, one left out, one removed.
    QVERIFY(write({device(10, "МАЗ", 1), newer, device(12, "ЗИЛ", 1)}));
    QVERIFY(write({device(10, "МАЗ", 1), newer, device(12, "ЗИЛ", 1), device(13, "УАЗ", 1)}));
    QVERIFY(write({device(10, "МАЗ", 1), newer, device(13, "УАЗ", 1)}));
    QVERIFY(write({device(10, "МАЗ", 1), removal, device(13, "УАЗ", 1)}));
    // Object 11 was already deleted by the previous write, so leaving it out now removes nothing
    // and the list counts as unchanged.
    QVERIFY(!write({device(10, "МАЗ", 1), device(13, "УАЗ", 1)}));
    QCOMPARE(intColumn("select id_dev from device order by id_dev"), (IdList{10, 13}));
}

void TestObjectCacheWriter::failedWriteKeepsWhatWasStored_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QVector<int>>("expected");
    // Holds a column name of device, not a value. The test puts it into a statement to see whether
    // the object's version moved.
    QTest::addColumn<QString>("version");
    QTest::newRow("sensors-of-second-object-refused")
        << "sensors" << "select id_sensor from sensor_events order by id_sensor" << QVector<int>{1}
        << "id_update_sensors";
    QTest::newRow("second-info-row-refused")
        << "info" << "select id from object_info order by id" << QVector<int>{1} << "id_update_info";
}

void TestObjectCacheWriter::failedWriteKeepsWhatWasStored()
{
    QFETCH(QString, kind);
    QFETCH(QString, check);
    QFETCH(QVector<int>, expected);
    QFETCH(QString, version);
    // One sensor row and one info row are stored beforehand. They are what must be left after the
    // failure.
    QVERIFY(CacheFixture::run("insert into sensor_events (id_dev, id_sensor) values (10, 1)"));
    QVERIFY(CacheFixture::run("insert into object_info (id, id_dev, id_field, value) values (1, 10, 1, 'x')"));
    addRefusingTriggers();
    // Starts as true, so the check for false passes only if the writer itself reported the
    // failure.
    bool stored = true;
    if (kind == "sensors") {
        // Both entries go in one call. Those of object 10 are acceptable and 666 of object 11 is
        // refused, so a rollback per object would leave sensors 2 and 3 behind.
        const PBDevStateSensors first = sensorsOf(10, {2, 3});
        const PBDevStateSensors second = sensorsOf(11, {4, 666});
        const ObjectStatesWriter::Write written = ObjectStatesWriter(&m_db).writeSensors({&first, &second}, true);
        stored = written.stored;
    } else {
        PBDevicesInfoList list;
        PBDeviceInfoRows *rows = list.add_list();
        rows->set_iddev(10);
        rows->set_idupdate(5);
        // Row 2 is accepted before 666 is refused, so the final check for row 1 alone shows that 2
        // was undone.
        rows->add_rows()->set_id(2);
        rows->add_rows()->set_id(666);
        stored = ObjectCacheWriter(&m_db).writeInfoRows(list).stored;
    }
    QCOMPARE(stored, false);
    QCOMPARE(intColumn(check), expected);
    // The new rows would have brought version 5. coalesce() turns a version that was never set
    // into 0, so 0 means that the version was rolled back together with the rows.
    QCOMPARE(intColumn(QString("select coalesce(%1, 0) from device where id_dev = 10").arg(version)), IdList{0});
}

void TestObjectCacheWriter::statesMakePlaceholdersAndDecode()
{
    PBDevState known;
    known.set_iddev(10);
    // Longer than what is kept: 37.123456789 is rounded to six decimals, 37.123457. Both the
    // reported change and the stored column are compared with the rounded number.
    known.mutable_gps()->set_lon(37.123456789);
    known.mutable_gps()->set_lat(55.5);
    known.mutable_gps()->set_curs(90);
    PBDevState unknown;
    unknown.set_iddev(40);
    unknown.mutable_misc()->set_time(1700000000);
    ObjectStatesWriter writer(&m_db);
    const ObjectStatesWriter::Write written = writer.writeStates({&known, &unknown}, true);
    QVERIFY(written.stored);
    QCOMPARE(ids(written.ids), (IdList{10, 40}));
    // Object 40 had no device row, so the state write made one without a name. It joins 12, the
    // placeholder from init().
    QCOMPARE(intColumn("select id_dev from device where name is null order by id_dev"), (IdList{12, 40}));
    QCOMPARE(written.changes.changes().size(), 2);
    const ObjectChange &change = written.changes.changes().first();
    QCOMPARE(change.idDev, 10);
    // Equality, not a bit test: a pure state write must flag the state part and no other.
    QCOMPARE(change.parts, int(ObjectChange::StatePart));
    QCOMPARE(change.state.lon, 37.123457);
    QCOMPARE(change.state.course, 90);
    QCOMPARE(CacheFixture::column("select lon from device where id_dev = 10").value(0).toDouble(), 37.123457);
    QCOMPARE(written.changes.changes().last().state.eventTime, qint64(1700000000));

    // With false as the second argument the state is still stored, but no changes are collected
    // for the caller.
    const ObjectStatesWriter::Write quiet = writer.writeStates({&known}, false);
    QVERIFY(quiet.stored);
    QVERIFY(quiet.changes.isEmpty());
}

void TestObjectCacheWriter::tagsAreNumberedOnUnlessRolledBack()
{
    PBDevStatesTags message;
    PBDevStateTags *entry = message.add_states();
    entry->set_iddev(10);
    // Tag 7 gets time 93 and tag 8 gets 92. Time order is thus the reverse of message order, and
    // sorting by time puts 8 first.
    for (int id : {7, 8}) {
        PBDevStateTag *tag = entry->add_tags();
        tag->set_id(id);
        tag->set_time(100 - id);
        tag->set_name("Метка");
    }
    ObjectStatesWriter writer(&m_db);
    // Numbering continues from the number passed in: after 41 the two tags get 42 and 43, and 43
    // is returned as the last one used.
    const ObjectStatesWriter::TagsWrite written = writer.writeTags(message, 41, true);
    QVERIFY(written.stored);
    QCOMPARE(written.lastNumber, quint64(43));
    QCOMPARE(intColumn("select id_update from tags_events order by id_update"), (IdList{42, 43}));
    // A reload lists them by time.
    QCOMPARE(written.changes.changes().first().tags.first().id, 8);

    QVERIFY(CacheFixture::run("create trigger refuse_tag before insert on tags_events "
                              "begin select raise(abort, 'refused'); end"));
    const ObjectStatesWriter::TagsWrite refused = writer.writeTags(message, 43, true);
    QCOMPARE(refused.stored, false);
    // The refused write gives back the 43 it was started with, not 45, so the next write can go on
    // without a gap.
    QCOMPARE(refused.lastNumber, quint64(43));
    QVERIFY(refused.changes.isEmpty());
    QCOMPARE(intColumn("select id_update from tags_events order by id_update"), (IdList{42, 43}));
}

void TestObjectCacheWriter::prepareFileGivesNewestTagNumber()
{
    QCOMPARE(ObjectCacheWriter::prepareFile(&m_db), quint64(0));
    QVERIFY(CacheFixture::run("insert into tags_events (id_dev, id_tag, id_update) values (10, 1, 17), (11, 2, 9)"));
    // The highest number wins whatever the object or the order of insertion: 17 out of 17 and 9.
    QCOMPARE(ObjectCacheWriter::prepareFile(&m_db), quint64(17));
    // A default-constructed handle has no driver and is not open, yet prepareFile() must answer 0
    // as it does for an empty table.
    QSqlDatabase closed;
    QCOMPARE(ObjectCacheWriter::prepareFile(&closed), quint64(0));
}

void TestObjectCacheWriter::groupTreeWalk()
{
    CacheFixture::addGroup(2, "Юг");
    CacheFixture::addGroup(3, "Склад", 1);
    CacheFixture::addGroup(4, "Архив", 1);
    CacheFixture::addGroup(5, "Цех", 3);
    // A group id stored twice, once naming itself as parent: the walk ends at
    // the depth limit.
    CacheFixture::addGroup(9, "Петля");
    CacheFixture::addGroup(9, "Петля", 9);
    QStringList walk;
    int loopRows = 0;
    // Rows of group 9 are only counted, because their number depends on the depth limit; the
    // others are compared in full.
    for (const DevicesCatalogue::Group &group : ObjectTreeReader().groupTree()) {
        if (group.id == 9)
            ++loopRows;
        else
            walk << QString("%1/%2/%3/%4").arg(group.name).arg(group.level).arg(group.idParent).arg(group.idUser);
    }
    // Each group is followed by its children one level deeper, and siblings go by name. So "Архив"
    // precedes "Склад", and "Цех", whose parent is 3, comes right after "Склад" at level 2.
    QCOMPARE(walk, (QStringList{"Север/0/0/20", "Архив/1/1/20", "Склад/1/1/20", "Цех/2/3/20", "Юг/0/0/20"}));
    // The walk meets group 9 once at level 0 and then, through the row that names 9 as its parent,
    // once on each further level up to the limit. That makes the limit plus one.
    QCOMPARE(loopRows, ObjectTreeReader::MaxGroupDepth + 1);
    // An unknown connection name must give an empty tree, not an error.
    QCOMPARE(ObjectTreeReader("NOSUCHDB").groupTree().size(), 0);
}

void TestObjectCacheWriter::iconsOfSetStayBound_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QVector<int>>("expected");
    // The set selects by the folder in the image path. Icons 2 and 3 share the name "Бус", so the
    // id decides between them, and "Кран" follows.
    QTest::newRow("devices-by-name-then-id") << "devices" << QVector<int>{2, 3, 1};
    // Bound as a value, the text is merely a folder that no path has. Pasted into the statement,
    // its quotes would turn the condition into one that holds for every row.
    QTest::newRow("quote-matches-nothing") << "x' or '1'='1" << QVector<int>();
    QTest::newRow("wildcard-is-a-pattern") << "%" << QVector<int>{2, 3, 5, 1};
}

void TestObjectCacheWriter::iconsOfSetStayBound()
{
    QFETCH(QString, set);
    QFETCH(QVector<int>, expected);
    // Icon 3 is added before 2, so the expected 2, 3 can't come from insertion order.
    CacheFixture::addIcon(1, "Кран", "images/devices/1.png", "Техника");
    CacheFixture::addIcon(3, "Бус", "images/devices/3.png", "Транспорт");
    CacheFixture::addIcon(2, "Бус", "images/devices/2.png", "Транспорт");
    CacheFixture::addIcon(5, "Датчик", "images/sensors/5.png", "Датчики");
    IdList shown;
    const PBDevIcons icons = ObjectTreeReader().icons(set);
    for (const PBDevIcon &icon : icons.icons())
        shown << icon.id();
    QCOMPARE(shown, expected);
}

void TestObjectCacheWriter::smallTables()
{
    const ObjectTreeReader reader;
    // None of the rows from init() has an update id, and that must read as no version at all, not
    // as zero.
    QCOMPARE(reader.newestStateVersion().has_value(), false);
    QVERIFY(CacheFixture::run("update device set id_update = 77 where id_dev = 10"));
    QCOMPARE(reader.newestStateVersion().value_or(-1), qint64(77));

    CacheFixture::addIcon(5, "Датчик", "images/sensors/5.png", "Датчики");
    CacheFixture::addIcon(6, "Бус", "images/devices/6.png", "Транспорт");
    // Icon 6 lies in the devices folder, so only the sensor icon is returned.
    QCOMPARE(reader.sensorIconSources(), (QHash<int, QString>{{5, "images/sensors/5.png"}}));

    PBMonitoringConfig config;
    PBDevType *type = config.add_devtypes();
    type->set_id(3);
    type->set_name("Трекер");
    const ObjectCacheWriter::ConfigWrite written = ObjectCacheWriter(&m_db).writeMonitoringConfig(config);
    QVERIFY(written.stored);
    QVERIFY(written.changed);
    QCOMPARE(reader.devTypeNames(), (QHash<int, QString>{{3, "Трекер"}}));
    // An empty configuration reports no change, even though the type from the previous write is in
    // the cache.
    QCOMPARE(ObjectCacheWriter(&m_db).writeMonitoringConfig(PBMonitoringConfig()).changed, false);

    QStringList objects;
    for (const DevicesCatalogue::Object &object : reader.objectsByGroup())
        objects << QString("%1:%2").arg(object.idDev).arg(object.idDevGroup);
    // Unnamed objects are included here. Object 12 has no group, reads as group 0 and comes first;
    // within group 1 "ГАЗ" sorts before "МАЗ".
    QCOMPARE(objects, (QStringList{"12:0", "11:1", "10:1"}));
}

QTEST_GUILESS_MAIN(TestObjectCacheWriter)
#include "tst_objectcachewriter.moc"
