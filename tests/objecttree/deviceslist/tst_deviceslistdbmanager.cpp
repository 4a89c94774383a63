/*
 * Feeds protobuf messages to a DevicesListDbManager that writes to a fresh copy of a reference
 * SQLite database, then checks the stored rows and the emitted signals. init() opens the copy and
 * records the manager's three signals in m_completed, m_changes and m_states. run() queues one
 * message and then calls flush(), which queues a marker task and waits for its report, so the rows
 * and signals of everything before it can be read. scalar() and column() read the result back over
 * the test's own connection. Tests that need several tasks waiting at once call addTask()
 * themselves and flush() afterwards.
 */
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "deviceslistdbmanagertest.h"
#include "deviceslist/heaprelease.h"
#include "general/sqlquery.h"
#include "quiet.h"

namespace {

// Information rows, one sensor and one tag for each object.
void addObjectRows(PBDevicesInfoList &info, PBDevStatesSensors &sensors, PBDevStatesTags &tags, int idDev)
{
    // Each call appends one entry to all three messages. Starting from empty messages, the entries
    // of one object therefore share an index, which lets a caller reach them later, for example
    // through mutable_list(0).
    PBDeviceInfoRows *rows = info.add_list();
    rows->set_iddev(idDev);
    PBDeviceInfoRow *row = rows->add_rows();
    row->set_idfield(24);
    row->set_value("А123ВС116");
    PBDevStateSensors *sensorsOfObject = sensors.add_states();
    sensorsOfObject->set_iddev(idDev);
    sensorsOfObject->add_sensors()->set_name("Топливо");
    PBDevStateTag *tag = tags.add_states()->add_tags();
    // The chained call above returned the new tag, not its entry, so the entry is fetched again as
    // the last one to receive the object's id.
    tags.mutable_states(tags.states_size() - 1)->set_iddev(idDev);
    tag->set_id(1);
}

}

// Qt Test runs this before each test function and each data row, so no case sees rows or signals
// left by another. The order matters: the file must exist before the manager is created, and the
// signals must be connected before setAccout() lets it work.
void TstDevicesListDbManager::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    const QString path = m_dir->filePath(QStringLiteral("mon.db2"));
    // QFile::copy() refuses to overwrite an existing file; the new temporary directory guarantees
    // that the target name is free.
    QVERIFY(QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path));
    // The helpers find this connection by its name. Qt allows a connection to be used only in the
    // thread that created it, so it serves the test's thread alone.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("MAINDB"));
    db.setDatabaseName(path);
    QVERIFY(db.open());

    // One test object serves all cases, so records of the previous case would still be here.
    m_completed.clear();
    m_changes.clear();
    m_states.clear();
    m_manager = new DevicesListDbManager;
    // With this as the context object, the lambda runs in the test's thread even if the signal is
    // emitted from another one. The lists therefore need no lock, but they fill only while the
    // event loop runs, as it does inside flush().
    connect(m_manager, &DevicesListDbManager::taskComplited, this,
            [this](int task, bool updated) { m_completed.append({task, updated}); });
    connect(m_manager, &DevicesListDbManager::changedDevices, this,
            [this](const QJsonArray &records) { m_changes.append(records); });
    connect(m_manager, &DevicesListDbManager::statesUpdated, this,
            [this](int task, const QVariantList &ids) { m_states.append({task, ids}); });
    m_manager->setAccout(UserId);
}

// Tears down in the reverse order of init(): the manager goes while its database file still
// exists, then the connection, and last the directory with the file in it.
void TstDevicesListDbManager::cleanup()
{
    delete m_manager;
    m_manager = nullptr;
    // The false argument keeps Qt from reopening a closed connection. The handle is a temporary
    // that ends with this statement, because removeDatabase() must not find a copy still in use.
    QSqlDatabase::database(QStringLiteral("MAINDB"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("MAINDB"));
    delete m_dir;
    m_dir = nullptr;
}

// Takes ownership of payload, which must come from new or be null, and returns once the task has
// been handled. The pointer must not be used afterwards; a test that sends a message twice has to
// pass a copy the first time.
void TstDevicesListDbManager::run(int type, google::protobuf::Message *payload, bool isSubscribe)
{
    m_manager->addTask(type, std::unique_ptr<google::protobuf::Message>(payload), isSubscribe);
    flush();
}

// Waits until the writer has worked through everything queued so far. The wait spins the event
// loop, which also delivers the signals of the earlier tasks to the recording lambdas.
void TstDevicesListDbManager::flush()
{
    // An absent GPRS types message writes nothing and reports (11, false),
    // which no test causes otherwise: once it arrives, every earlier task
    // has reported.
    const QPair<int, bool> marker{Task::GprsDevTypes, false};
    m_manager->addTask(Task::GprsDevTypes, nullptr);
    // A GPRS types table that was really written reports (11, true) and does not match the marker.
    // On a timeout the macro returns from this helper only: the test is marked as failed, but its
    // function goes on.
    QTRY_VERIFY_WITH_TIMEOUT(m_completed.contains(marker), 5000);
    // The marker is taken out again so that tests can compare m_completed with exactly the reports
    // they caused.
    m_completed.removeOne(marker);
}

// Returns the first column of the first row. A missing row and a stored NULL both come back as a
// null variant, and toInt() turns either into 0; only the warning tells them apart.
QVariant TstDevicesListDbManager::scalar(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    if (!query.exec(statement) || !query.next()) {
        qWarning() << "no row:" << statement << query.lastError().text();
        return QVariant();
    }
    return query.value(0);
}

// Returns the first column of all rows in the order the statement gives, so callers add "order by"
// where the order counts. A statement that fails yields an empty list and a warning.
QVariantList TstDevicesListDbManager::column(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    QVariantList values;
    if (!query.exec(statement))
        qWarning() << "failed:" << statement << query.lastError().text();
    while (query.next())
        values.append(query.value(0));
    return values;
}

// A refused statement marks the test as failed, but the check returns from this helper only, so
// the calling test still runs on.
void TstDevicesListDbManager::exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
}

// Turns the listed tables into one string, so that two moments can be compared with a single
// check. A table that is not listed here can change without being noticed.
QString TstDevicesListDbManager::snapshot()
{
    QString dump;
    const QStringList tables{"device", "dev_groups", "sensor_events", "tags_events", "object_info",
                             "object_info_fields", "dev_types", "profile_parking", "gprs_commands",
                             "gprs_devtypes", "tm_updates"};
    for (const QString &table : tables) {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        // Sorting by the first two columns keeps the dump independent of the order in which rows
        // were written. Rows equal in both columns have no fixed order.
        query.exec(QStringLiteral("select * from %1 order by 1, 2").arg(table));
        dump += table + QLatin1Char('\n');
        while (query.next()) {
            // A NULL is written as "~|" and an empty string as "|", so a column that changes from
            // one to the other alters the dump.
            for (int i = 0; i < query.record().count(); ++i)
                dump += query.value(i).toString() + (query.value(i).isNull() ? "~|" : "|");
            dump += QLatin1Char('\n');
        }
    }
    return dump;
}

// What a device-list task leaves: the rows and what is reported.
void TstDevicesListDbManager::deviceList_data()
{
    // The seed list is stored first, then a second message is sent with the named objects followed
    // by the removed ones, which carry an id and nothing else. The expected report is either
    // "complete:" with the flag, or "changes:" with id=type pairs, where 1 is removed, 2 added and
    // 3 changed.
    QTest::addColumn<QList<int>>("seed");
    QTest::addColumn<QList<int>>("named");
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<bool>("isFull");
    QTest::addColumn<QList<int>>("expectedRows");
    QTest::addColumn<QString>("expectedReport");

    const QList<int> three{1, 2, 3};
    QTest::newRow("full-list-without-objects-empties") << three << QList<int>{} << QList<int>{} << true
                                                       << QList<int>{} << "complete:true";
    // With nothing to write in an incremental list, the rows stay and the task reports false; the
    // same empty message sent as a full list empties the table and reports true.
    QTest::newRow("incremental-without-objects-keeps") << three << QList<int>{} << QList<int>{} << false
                                                       << three << "complete:false";
    QTest::newRow("full-list-replaces") << three << QList<int>{2, 4} << QList<int>{} << true
                                        << QList<int>{2, 4} << "complete:true";
    QTest::newRow("object-without-name-deleted") << three << QList<int>{} << QList<int>{2} << false
                                                 << QList<int>{1, 3} << "changes:2=1";
    // Two changes are fewer than the rows in the table, so they are reported one by one in message
    // order: 4 was not stored and gives 2, 1 was stored and gives 3.
    QTest::newRow("new-and-changed") << three << QList<int>{4, 1} << QList<int>{} << false
                                     << QList<int>{1, 2, 3, 4} << "changes:4=2,1=3";
    // The removal is reported even though no row was deleted.
    QTest::newRow("removal-of-unknown-object") << three << QList<int>{} << QList<int>{99} << false
                                               << three << "changes:99=1";
    // As many changes as rows: the tree is rebuilt instead of patched.
    QTest::newRow("changes-as-many-as-rows") << QList<int>{1, 2} << QList<int>{1, 2} << QList<int>{}
                                             << false << QList<int>{1, 2} << "complete:true";
    // The first entry inserts object 5 and reports 2; the second already finds it and reports 3.
    // One row remains.
    QTest::newRow("same-object-twice-in-one-list") << three << QList<int>{5, 5} << QList<int>{} << false
                                                   << QList<int>{1, 2, 3, 5} << "changes:5=2,5=3";
}

// Replays one data row: seed, second list, then a comparison of rows and report.
void TstDevicesListDbManager::deviceList()
{
    QFETCH(QList<int>, seed);
    QFETCH(QList<int>, named);
    QFETCH(QList<int>, removed);
    QFETCH(bool, isFull);
    QFETCH(QList<int>, expectedRows);
    QFETCH(QString, expectedReport);

    // The seed goes in as a full list. Its own completion is cleared below, but m_changes is not,
    // so a seed that reported single changes would spoil the expected text.
    run(Task::DeviceList, makeList(seed, true));
    m_completed.clear();

    PBDeviceList *list = makeList(named, isFull);
    for (int id : removed)
        list->add_device()->set_iddev(id);
    run(Task::DeviceList, list);

    QVariantList expected;
    for (int id : expectedRows)
        expected.append(id);
    QCOMPARE(column(QStringLiteral("select id_dev from device order by id_dev")), expected);

    QString report;
    // Completions and changes are joined into one string, so a task that sent both signals would
    // match none of the expected reports.
    if (!m_completed.isEmpty())
        report = QStringLiteral("complete:%1").arg(m_completed.last().second ? "true" : "false");
    for (const QJsonArray &records : qAsConst(m_changes)) {
        QStringList parts;
        for (const QJsonValue &record : records)
            parts << QStringLiteral("%1=%2").arg(record[QStringLiteral("idDev")].toInt())
                         .arg(record[QStringLiteral("type")].toInt());
        report += QStringLiteral("changes:") + parts.join(QLatin1Char(','));
    }
    QCOMPARE(report, expectedReport);
}

// Both kinds of push can arrive for an object that no list has named yet, and either one leaves a
// row without a name.
void TstDevicesListDbManager::placeholderBecomesAddedObject_data()
{
    QTest::addColumn<int>("task");
    QTest::newRow("state-push") << int(Task::States);
    QTest::newRow("information-rows") << int(Task::InfoRows);
}

// A row whose name is NULL is only a placeholder. When a list later names the object, it must be
// reported as added (2) and not as changed (3), although its row already exists.
void TstDevicesListDbManager::placeholderBecomesAddedObject()
{
    QFETCH(int, task);
    run(Task::DeviceList, makeList({1, 2}, true));
    if (task == Task::States) {
        run(task, stateOf(50, 123));
    } else {
        auto *info = new PBDevicesInfoList;
        PBDeviceInfoRows *entry = info->add_list();
        entry->set_iddev(50);
        entry->set_idupdate(5);
        PBDeviceInfoRow *row = entry->add_rows();
        row->set_idfield(22);
        row->set_value("описание");
        run(task, info);
        // Drops what the information rows reported themselves, so that the single change expected
        // below can only come from the list. The state branch clears nothing and so also shows
        // that a state push reports no changes.
        m_changes.clear();
    }
    QCOMPARE(scalar(QStringLiteral("select count(*) from device where id_dev = 50 and name is null")).toInt(), 1);

    m_completed.clear();
    run(Task::DeviceList, makeList({50}, false));

    QCOMPARE(m_changes.size(), 1);
    // One change against three rows, 1, 2 and 50, is reported singly and does not rebuild the
    // tree.
    QCOMPARE(m_changes.first(), (QJsonArray{QJsonObject{{"idDev", 50}, {"type", 2}}}));
    QCOMPARE(scalar(QStringLiteral("select name from device where id_dev = 50")).toString(),
             QStringLiteral("Объект 50"));
    // What the push wrote stays with the object.
    if (task == Task::States)
        QCOMPARE(scalar(QStringLiteral("select id_update from device where id_dev = 50")).toLongLong(), 123);
    else
        QCOMPARE(scalar(QStringLiteral("select id_update_info from device where id_dev = 50")).toInt(), 5);
}

void TstDevicesListDbManager::removedObjectLeavesNoRows_data()
{
    QTest::addColumn<QList<int>>("named");
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<bool>("isFull");
    QTest::addColumn<QList<int>>("withRows");

    // Objects 1, 2 and 3 are listed; 9 has rows pushed before any list named it.
    QTest::newRow("full-list-without-an-object") << QList<int>{1, 3} << QList<int>{} << true
                                                 << QList<int>{1, 3};
    // An empty full list also clears the rows of object 9, which has no record in the device
    // table, so the cleanup cannot rely on deleted device rows alone.
    QTest::newRow("full-list-without-objects") << QList<int>{} << QList<int>{} << true << QList<int>{};
    // An incremental list touches only the objects it names: 2 loses its rows, while 9 keeps its
    // own although it is not listed.
    QTest::newRow("incremental-removal") << QList<int>{} << QList<int>{2} << false << QList<int>{1, 3, 9};
    QTest::newRow("incremental-change-keeps-rows") << QList<int>{2} << QList<int>{} << false
                                                   << QList<int>{1, 2, 3, 9};
}

// Information, sensor and tag rows must go together with their object. They are written for 1, 2,
// 3 and 9, then one list is applied and all three tables are checked against the same ids.
void TstDevicesListDbManager::removedObjectLeavesNoRows()
{
    QFETCH(QList<int>, named);
    QFETCH(QList<int>, removed);
    QFETCH(bool, isFull);
    QFETCH(QList<int>, withRows);

    run(Task::DeviceList, makeList({1, 2, 3}, true));
    auto *info = new PBDevicesInfoList;
    auto *sensors = new PBDevStatesSensors;
    auto *tags = new PBDevStatesTags;
    for (int id : {1, 2, 3, 9})
        addObjectRows(*info, *sensors, *tags, id);
    // The three messages now belong to the writer and must not be touched after these calls.
    run(Task::InfoRows, info);
    run(Task::Sensors, sensors);
    run(Task::Tags, tags);
    // The information rows left a placeholder of object 9, which no list names.
    exec(QStringLiteral("delete from device where id_dev = 9"));

    PBDeviceList *list = makeList(named, isFull);
    for (int id : removed)
        list->add_device()->set_iddev(id);
    run(Task::DeviceList, list);

    for (const char *table : {"object_info", "sensor_events", "tags_events"}) {
        QVariantList expected;
        for (int id : withRows)
            expected.append(id);
        QCOMPARE(column(QStringLiteral("select distinct id_dev from %1 order by id_dev").arg(table)), expected);
    }
}

// The favourite flag is set directly in the table, and a later list entry for the same object must
// update the name and media id without resetting it. This would break if the row were replaced as
// a whole.
void TstDevicesListDbManager::favouriteSurvivesRecordUpdate()
{
    run(Task::DeviceList, makeList({1, 2}, true));
    exec(QStringLiteral("update device set f_favorite = 1 where id_dev = 2"));

    auto *list = new PBDeviceList;
    addDevice(*list, 2, QStringLiteral("Переименован"), 0)->set_idmedia(17);
    run(Task::DeviceList, list);

    QCOMPARE(scalar(QStringLiteral("select f_favorite from device where id_dev = 2")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("select name from device where id_dev = 2")).toString(),
             QStringLiteral("Переименован"));
    QCOMPARE(scalar(QStringLiteral("select id_media from device where id_dev = 2")).toInt(), 17);
    // Object 1 was not in the second message and still has NULL, so the update reached only the
    // row it named.
    QVERIFY(scalar(QStringLiteral("select id_media from device where id_dev = 1")).isNull());
}

// An object whose group is not among the user's stored groups makes the writer stamp that user's
// groups with 1970-01-01. Group 5 belongs to UserId and group 6 to user 99.
void TstDevicesListDbManager::missingGroupStampsUserGroups()
{
    exec(QStringLiteral("insert into dev_groups (id_dev_group, id_user) values (5, %1), (6, 99)").arg(UserId));
    auto *list = new PBDeviceList;
    addDevice(*list, 1, QStringLiteral("в своей группе"), 5);
    list->set_isfull(true);
    run(Task::DeviceList, list);
    // Group 5 is known and belongs to the user, so neither group is stamped and both values remain
    // NULL.
    QCOMPARE(column(QStringLiteral("select tm_upd from dev_groups order by id_dev_group")),
             (QVariantList{QVariant(QVariant::String), QVariant(QVariant::String)}));

    list = new PBDeviceList;
    addDevice(*list, 2, QStringLiteral("в чужой группе"), 6);
    run(Task::DeviceList, list);
    // Group 6 is stored but belongs to someone else, so it counts as missing. The stamp lands on
    // the user's own group 5, and group 6 stays NULL, shown here as an empty string.
    QCOMPARE(column(QStringLiteral("select coalesce(tm_upd, '') from dev_groups order by id_dev_group")),
             (QVariantList{"1970-01-01", ""}));
}

void TstDevicesListDbManager::groups()
{
    auto *groups = new PBDevGroups;
    PBDevGroup *top = groups->add_groups();
    top->set_id(1);
    top->set_name("Верхняя");
    PBDevGroup *child = groups->add_groups();
    child->set_id(2);
    child->set_name("Вложенная");
    child->set_idparent(1);
    child->set_idorg(3);
    child->set_iduser(UserId);
    child->set_idupdate(44);
    // A parent set explicitly to 0 is stored as 0, while the first group, with no parent set, gets
    // NULL. The two must not be merged.
    PBDevGroup *zeroParent = groups->add_groups();
    zeroParent->set_id(3);
    zeroParent->set_idparent(0);
    run(Task::Groups, groups);
    QCOMPARE(m_completed, (QList<QPair<int, bool>>{{9, true}}));

    // The inner select sorts the rows before group_concat joins them, and 'N' stands for NULL,
    // since joining a NULL with || would make the whole row NULL.
    const QString rows = QStringLiteral(
        "select group_concat(coalesce(id_parent, 'N') || ':' || coalesce(id_org, 'N') || ':' || "
        "coalesce(id_user, 'N') || ':' || id_update, ' ') from (select * from dev_groups order by id_dev_group)");
    // Each group reads parent:org:user:version. An unset version is stored as 0, whereas the other
    // unset fields become NULL.
    const QString expected = QStringLiteral("N:N:N:0 1:3:7:44 0:N:N:0");
    QCOMPARE(scalar(rows).toString(), expected);

    // A reply without groups keeps the stored ones.
    run(Task::Groups, new PBDevGroups);
    QCOMPARE(m_completed.last(), qMakePair(9, false));
    QCOMPARE(scalar(rows).toString(), expected);
}

// Pins the form in which numbers of each width and type reach the table, and which of two
// competing fields is stored. The input values are chosen so that a wrong conversion shows.
void TstDevicesListDbManager::stateNumberForms()
{
    run(Task::DeviceList, makeList({1}, true));
    auto *states = new PBDevStates;
    PBDevState *state = states->add_states();
    state->set_iddev(1);
    PBDevStateGPS *gps = state->mutable_gps();
    gps->set_idupdate(100);
    // Above 2147483647, so passing it through a signed 32-bit integer would store a negative time.
    gps->set_time(4000000000u);
    gps->set_lon(37.61729876543);
    gps->set_lat(-55.7558260123);
    gps->set_speed(60.1f);
    // Both odometer fields are set, and the stored value comes from odometercr: 1234567.891
    // becomes 1234570, cut to six significant digits.
    gps->set_odometer(1.0f);
    gps->set_odometercr(1234567.891);
    gps->set_ismoving(true);
    gps->set_timemoving(3000000000u);
    PBDevStateMisc *misc = state->mutable_misc();
    misc->set_idupdate(101);
    misc->set_time(1700000000);
    misc->set_battery(3.7f);
    misc->set_power(12.34567f);
    PBDevStateIO *io = state->mutable_io();
    io->set_idupdate(99);
    io->set_dinputs(5);
    io->set_motometercr(4294967295u);
    // Both inputs have the same key, yet both are stored, in message order, as "0.1,12.25".
    // Keeping them by key would lose the first one.
    for (float value : {0.1f, 12.25f}) {
        PBMapField *input = io->add_ainput();
        input->set_key(1);
        input->set_value(value);
    }
    run(Task::States, states);

    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    QVERIFY(query.exec(QStringLiteral(
        "select tm_gps, lon, lat, speed, odometer, is_moving, tm_move, tm_event, tm_misc, battery, power, "
        "d_inputs, a_inputs, a_inputs_raw, motometer, id_update from device where id_dev = 1")));
    QVERIFY(query.next());
    QCOMPARE(query.value("tm_gps").toLongLong(), 4000000000LL);
    // Coordinates are rounded to six decimals: 37.61729876543 becomes 37.617299.
    QCOMPARE(query.value("lon").toDouble(), 37.617299);
    QCOMPARE(query.value("lat").toDouble(), -55.755826);
    // The float 60.1f widened to double is about 60.0999985; compared as text, the stored value
    // must be the short form.
    QCOMPARE(query.value("speed").toString(), QStringLiteral("60.1"));
    QCOMPARE(query.value("odometer").toDouble(), 1234570.0);
    QCOMPARE(query.value("is_moving").toString(), QStringLiteral("true"));
    QCOMPARE(query.value("tm_move").toLongLong(), 3000000000LL);
    // The event time is the misc part's 1700000000, although the GPS part carries the larger
    // 4000000000.
    QCOMPARE(query.value("tm_event").toLongLong(), 1700000000LL);
    QCOMPARE(query.value("tm_misc").toLongLong(), 1700000000LL);
    QCOMPARE(query.value("battery").toString(), QStringLiteral("3.7"));
    QCOMPARE(query.value("power").toDouble(), 12.3457);
    QCOMPARE(query.value("d_inputs").toInt(), 5);
    QCOMPARE(query.value("a_inputs").toString(), QStringLiteral("0.1,12.25"));
    QCOMPARE(query.value("a_inputs_raw").toString(), QString());
    QCOMPARE(query.value("motometer").toLongLong(), 4294967295LL);
    // The row's version is the highest among the parts of the message: 100 for GPS, 101 for misc
    // and 99 for io.
    QCOMPARE(query.value("id_update").toLongLong(), 101LL);
    // Ends the select and its read lock, which could otherwise hold up the writer's next commit.
    query.finish();

    // A later gps-only state keeps the misc and io columns.
    auto *next = new PBDevStates;
    PBDevState *gpsOnly = next->add_states();
    gpsOnly->set_iddev(1);
    gpsOnly->mutable_gps()->set_idupdate(102);
    // Setting false explicitly marks the field as present, so "true" must be overwritten with
    // "false" and not left as it was.
    gpsOnly->mutable_gps()->set_ismoving(false);
    run(Task::States, next);
    QCOMPARE(scalar(QStringLiteral("select is_moving || ' ' || battery || ' ' || a_inputs || ' ' || id_update "
                                   "from device where id_dev = 1")).toString(),
             QStringLiteral("false 3.7 0.1,12.25 102"));
}

// A state with none of its parts has no version to take a maximum from, so the stored one falls
// from 500 to 0. The values, such as the satellite count, are kept.
void TstDevicesListDbManager::stateWithoutPartsResetsVersion()
{
    run(Task::States, stateOf(1, 500));
    auto *bare = new PBDevStates;
    bare->add_states()->set_iddev(1);
    run(Task::States, bare);
    QCOMPARE(scalar(QStringLiteral("select id_update from device where id_dev = 1")).toLongLong(), 0LL);
    QCOMPARE(scalar(QStringLiteral("select sat from device where id_dev = 1")).toInt(), 9);
}

// A one-shot request is answered with statesUpdated and the list of ids, a subscription push with
// taskComplited. An empty or absent message triggers neither, so four tasks leave one record in
// each list.
void TstDevicesListDbManager::statesReportOneShotAndSubscription()
{
    run(Task::States, stateOf(3, 1), false);
    run(Task::States, stateOf(4, 1), true);
    run(Task::States, new PBDevStates, false);
    run(Task::States, nullptr, true);
    QCOMPARE(m_states, (QList<QPair<int, QVariantList>>{{6, QVariantList{3}}}));
    QCOMPARE(m_completed, (QList<QPair<int, bool>>{{6, true}}));
}

// The versions a server that went back numbered above its own are set to 0
// in the task's place in the queue: what was written before keeps its values
// and loses its version, what comes after is written as it comes, and an
// object without a state or list keeps none.
void TstDevicesListDbManager::forgottenVersionsKeepTheValues()
{
    run(Task::DeviceList, makeList({1, 2, 3}, true));
    auto *info = new PBDevicesInfoList;
    auto *sensors = new PBDevStatesSensors;
    auto *tags = new PBDevStatesTags;
    addObjectRows(*info, *sensors, *tags, 1);
    // addObjectRows() sets no versions. They are given here for object 1, the only entry of each
    // message, with a different number for each kind so that mixed-up columns would show.
    info->mutable_list(0)->set_idupdate(900);
    sensors->mutable_states(0)->set_idupdate(910);
    run(Task::InfoRows, info);
    run(Task::Sensors, sensors);
    run(Task::States, stateOf(1, 920));
    run(Task::States, stateOf(2, 930));
    // The versions of the state, the sensors and the information rows.
    const auto versions = [](int idDev) {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        QStringList values;
        // An object without a row gives an empty list, which equals none of the expected triples.
        if (query.exec(QStringLiteral("select id_update, id_update_sensors, id_update_info from device where id_dev = %1")
                           .arg(idDev))
            && query.next()) {
            for (int column = 0; column < 3; ++column)
                values << (query.value(column).isNull() ? QStringLiteral("NULL") : query.value(column).toString());
        }
        return values;
    };
    QCOMPARE(versions(1), (QStringList{"920", "910", "900"}));

    // Queued between two states, as the list queues it before the replies
    // it asks for again.
    m_manager->addTask(Task::ForgetVersions, nullptr, false);
    // 40 is below the 930 stored earlier for object 2. It must still be written after the reset,
    // so a lower number is no reason to drop a state.
    m_manager->addTask(Task::States, std::unique_ptr<google::protobuf::Message>(stateOf(2, 40)), false);
    flush();
    QVERIFY(m_completed.contains(qMakePair(int(Task::ForgetVersions), true)));
    QCOMPARE(versions(1), (QStringList{"0", "0", "0"}));
    // The state version is the newly written 40. The sensor and information versions were never
    // set, so they stay NULL and do not become 0.
    QCOMPARE(versions(2), (QStringList{"40", "NULL", "NULL"}));
    QCOMPARE(versions(3), (QStringList{"NULL", "NULL", "NULL"}));
    // Only the versions were reset; the state value, the sensor row and the information row of
    // object 1 are still there.
    QCOMPARE(scalar(QStringLiteral("select sat from device where id_dev = 1")).toInt(), 9);
    QCOMPARE(scalar(QStringLiteral("select count(*) from sensor_events where id_dev = 1")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("select count(*) from object_info where id_dev = 1")).toInt(), 1);
    // The newest version is this server's: the next login resumes from it.
    QCOMPARE(scalar(QStringLiteral("select max(id_update) from device")).toLongLong(), 40LL);
}

// A big write leaves its parsed message's memory behind: it is given back,
// the object list's too, whose message the write takes over.
void TstDevicesListDbManager::bigWritesGiveMemoryBack()
{
#ifndef __GLIBC__
    QSKIP("Memory is given back only with glibc's allocator");
#else
    // Lifts the minimum time between two releases, since the two big writes below follow each
    // other closely and each must count. The setting is shared by the process and is put back at
    // the end.
    HeapRelease::setMinInterval(0);
    QList<int> ids;
    for (int id = 1; id <= 1200; ++id)
        ids.append(id);
    // The counter is not reset, so the checks compare with its value just before each write.
    int start = HeapRelease::trimCount();
    run(Task::DeviceList, makeList(ids, true));
    // The count is polled because the release may come after the task has reported. Exactly one
    // more is expected for one big write.
    QTRY_COMPARE_WITH_TIMEOUT(HeapRelease::trimCount(), start + 1, 5000);

    auto *states = new PBDevStates;
    for (int id : qAsConst(ids)) {
        PBDevState *state = states->add_states();
        state->set_iddev(id);
        state->mutable_gps()->set_idupdate(7);
    }
    start = HeapRelease::trimCount();
    run(Task::States, states);
    QTRY_COMPARE_WITH_TIMEOUT(HeapRelease::trimCount(), start + 1, 5000);

    // A small write asks for nothing.
    start = HeapRelease::trimCount();
    // Nothing signals that a release did not happen, so the test gives a late one 100 ms to show
    // up before it compares the count.
    run(Task::States, stateOf(1, 9));
    QTest::qWait(100);
    QCOMPARE(HeapRelease::trimCount(), start);
    HeapRelease::setMinInterval(HeapRelease::MinIntervalMs);
#endif
}

// Pushes that pile up while the writer is busy may be written in one go, but the result must equal
// writing them one by one, parts missing from later messages included.
void TstDevicesListDbManager::pushesWaitingTogetherWrittenAsOne()
{
    run(Task::DeviceList, makeList({1, 2}, true));
    m_completed.clear();
    // A version of 0 leaves that part out of the message altogether. The last argument goes into
    // sat of the GPS part and gsm of the misc part, which shows which message each part was stored
    // from.
    const auto state = [](int idDev, qint64 gpsVersion, qint64 miscVersion, int sat) {
        auto *states = new PBDevStates;
        PBDevState *entry = states->add_states();
        entry->set_iddev(idDev);
        if (gpsVersion > 0) {
            entry->mutable_gps()->set_idupdate(gpsVersion);
            entry->mutable_gps()->set_sat(sat);
        }
        if (miscVersion > 0) {
            entry->mutable_misc()->set_idupdate(miscVersion);
            entry->mutable_misc()->set_gsm(sat);
        }
        return std::unique_ptr<google::protobuf::Message>(states);
    };
    const auto sensors = [](int idDev, const QStringList &names) {
        auto *message = new PBDevStatesSensors;
        PBDevStateSensors *entry = message->add_states();
        entry->set_iddev(idDev);
        // The version is the number of names, so the list "B", "C" is recognised later by version
        // 2.
        entry->set_idupdate(names.size());
        for (const QString &name : names)
            entry->add_sensors()->set_name(name.toStdString());
        return std::unique_ptr<google::protobuf::Message>(message);
    };

    // The writer waits for the transaction lock with a groups task while the
    // pushes queue up behind it.
    QSqlDatabase main = QSqlDatabase::database(QStringLiteral("MAINDB"));
    // An open transaction on the test's own connection keeps the writer from starting its own, so
    // the groups task stalls and the tasks behind it gather in the queue.
    auto holder = std::make_unique<SqlQuery>(&main);
    QVERIFY(holder->transaction());
    auto *groups = new PBDevGroups;
    groups->add_groups()->set_id(5);
    m_manager->addTask(Task::Groups, std::unique_ptr<google::protobuf::Message>(groups));
    m_manager->addTask(Task::States, state(1, 10, 11, 5));
    m_manager->addTask(Task::Sensors, sensors(1, {"A"}));
    m_manager->addTask(Task::States, state(1, 20, 21, 9));
    m_manager->addTask(Task::Sensors, sensors(1, {"B", "C"}));
    m_manager->addTask(Task::States, state(2, 0, 30, 7));
    // Carries only the GPS part: the earlier state of object 2 is written too.
    m_manager->addTask(Task::States, state(2, 5, 0, 8));
    // Gives the writer time to reach the lock before it is released; otherwise it might take the
    // pushes one at a time and the test would not cover the joint write.
    Quiet::wait(Quiet::events);
    QVERIFY(holder->rollback());
    // The query object goes before the writer resumes, so that nothing on the test's connection
    // stays active.
    holder.reset();
    flush();

    // One report per kind for the whole run, and the cache as if written one by one.
    QCOMPARE(m_completed, (QList<QPair<int, bool>>{{9, true}, {6, true}, {7, true}}));
    // The last state of object 1 carries both parts, so sat and gsm are 9, and its version is the
    // higher of 20 and 21.
    QCOMPARE(column(QStringLiteral("select sat from device where id_dev = 1")), QVariantList{9});
    QCOMPARE(column(QStringLiteral("select gsm from device where id_dev = 1")), QVariantList{9});
    QCOMPARE(column(QStringLiteral("select id_update from device where id_dev = 1")), QVariantList{21});
    QCOMPARE(column(QStringLiteral("select name from sensor_events where id_dev = 1 order by order_num")),
             (QVariantList{"B", "C"}));
    QCOMPARE(column(QStringLiteral("select id_update_sensors from device where id_dev = 1")), QVariantList{2});
    QCOMPARE(column(QStringLiteral("select sat from device where id_dev = 2")), QVariantList{8});
    // The value 7 comes from the earlier misc-only message. Keeping only the newest message of
    // each object would have lost it.
    QCOMPARE(column(QStringLiteral("select gsm from device where id_dev = 2")), QVariantList{7});
    // The version comes from the last message alone: 5 replaces the earlier 30, so the maximum is
    // taken within one message and not across the run.
    QCOMPARE(column(QStringLiteral("select id_update from device where id_dev = 2")), QVariantList{5});
}

// Sensor fields that were not sent must be stored as NULL, not as 0, and the rows must keep the
// order of the message.
void TstDevicesListDbManager::sensorsStoredWithNulls()
{
    auto *message = new PBDevStatesSensors;
    PBDevStateSensors *entry = message->add_states();
    entry->set_iddev(8); // an object without a row: its sensors are kept all the same
    entry->set_idupdate(77);
    PBDevStateSensor *withValue = entry->add_sensors();
    withValue->set_id(1);
    withValue->set_name("Топливо");
    withValue->set_value(12.34567891);
    withValue->set_color(255);
    PBDevStateSensor *withoutValue = entry->add_sensors();
    withoutValue->set_id(2);
    withoutValue->set_name("Зажигание");
    run(Task::Sensors, message, false);

    QCOMPARE(m_states, (QList<QPair<int, QVariantList>>{{7, QVariantList{8}}}));
    const QVariantList values =
        column(QStringLiteral("select value from sensor_events where id_dev = 8 order by order_num"));
    QCOMPARE(values.size(), 2);
    // The sent 12.34567891 keeps six decimals here, unlike the power value of a state, which is
    // cut to 12.3457.
    QCOMPARE(values.at(0).toDouble(), 12.345679);
    QCOMPARE(values.at(1).isNull(), true);
    // Each text joins colour, event, message and position. Positions count from 0 within the
    // object, and only the first sensor has a colour.
    QCOMPARE(column(QStringLiteral("select coalesce(color, 'N') || coalesce(id_event, 'N') || "
                                   "coalesce(message, 'N') || order_num from sensor_events order by order_num")),
             (QVariantList{"255NN0", "NNN1"}));
    // Unlike states and information rows, sensors create no placeholder in the device table.
    QCOMPARE(scalar(QStringLiteral("select count(*) from device")).toInt(), 0);
}

void TstDevicesListDbManager::tags()
{
    // Numbering continues above the largest number stored before the start.
    exec(QStringLiteral("insert into tags_events (id_dev, id_tag, id_update) values (9, 1, 40)"));
    // init() already started the manager before this row existed, so it is called again to pick up
    // 40 as the highest number.
    m_manager->setAccout(UserId);

    run(Task::Tags, tagsOf(1, {11, 12}), false);
    run(Task::Tags, tagsOf(2, {21}), true);
    // Every tag row gets a number of its own: the two tags of object 1 take 41 and 42, and the tag
    // of object 2 takes 43, across separate tasks.
    QCOMPARE(column(QStringLiteral("select id_update from tags_events where id_dev in (1, 2) order by id_update")),
             (QVariantList{41, 42, 43}));
    QCOMPARE(m_states, (QList<QPair<int, QVariantList>>{{8, QVariantList{1}}}));
    QCOMPARE(m_completed, (QList<QPair<int, bool>>{{8, true}}));

    // The one tag of id 0 replaces the object's tags; readers take it as "no tags".
    run(Task::Tags, tagsOf(1, {0}));
    // Tags 11 and 12 are gone, so a new list replaces the stored one and is not added to it.
    QCOMPARE(column(QStringLiteral("select id_tag from tags_events where id_dev = 1")), (QVariantList{0}));

    // An entry without tags leaves the stored ones and is not listed.
    run(Task::Tags, tagsOf(2, {}), false);
    QCOMPARE(column(QStringLiteral("select id_tag from tags_events where id_dev = 2")), (QVariantList{21}));
    // The one-shot request is still answered, with an empty id list, whereas an empty states
    // message sends no report.
    QCOMPARE(m_states.last(), qMakePair(8, QVariantList{}));
}

// Each list in the configuration is handled on its own: a list with entries is written and
// stamped, and an empty one leaves its table and stamp alone.
void TstDevicesListDbManager::monitoringConfigKeepsEmptyLists()
{
    auto *config = new PBMonitoringConfig;
    PBDevType *type = config->add_devtypes();
    type->set_id(3);
    type->set_name("Трекер");
    PBParkingConfig *parking = config->add_parkingconfigs();
    parking->set_id(1);
    parking->set_name("Стоянка");
    parking->set_maxspeed(2.5f);
    parking->set_moveinterval(4000000000u);
    // Written twice: still one stamp per list.
    run(Task::MonitoringConfig, new PBMonitoringConfig(*config));
    // The run before this one was given a copy because run() takes the message over; the original
    // is handed over only now.
    run(Task::MonitoringConfig, config);

    // Empty devTypes and parkingConfigs keep their tables and stamps.
    auto *fieldsOnly = new PBMonitoringConfig;
    PBInfoField *field = fieldsOnly->add_infofields();
    field->set_id(22);
    field->set_name("Описание");
    field->set_type(IFTDescription);
    run(Task::MonitoringConfig, fieldsOnly);
    run(Task::MonitoringConfig, new PBMonitoringConfig);

    // The third message fills just one list and still reports true. The last one fills none and
    // reports false.
    QCOMPARE(m_completed, (QList<QPair<int, bool>>{{3, true}, {3, true}, {3, true}, {3, false}}));
    QCOMPARE(column(QStringLiteral("select name from dev_types")), (QVariantList{"Трекер"}));
    QCOMPARE(column(QStringLiteral("select move_interval from profile_parking")), (QVariantList{4000000000LL}));
    QCOMPARE(column(QStringLiteral("select field_type from object_info_fields")), (QVariantList{3}));
    // Three lists were written and each has one stamp, although two of them were written twice.
    QCOMPARE(column(QStringLiteral("select id || ' ' || tm_upd from tm_updates order by id")),
             (QVariantList{"1 1970-01-01T00:00:00Z", "4 1970-01-01T00:00:00Z", "5 1970-01-01T00:00:00Z"}));
}

// Table replies are read by position: the first value is the id, followed by the remaining
// columns. Wrong types and short rows must not stop the task.
void TstDevicesListDbManager::gprsTables()
{
    run(Task::GprsCommands, gprsCommands(2));
    auto *types = new PBTable;
    PBTableRow *row = types->add_rows();
    row->add_values()->set_vint(1);
    // Text where a number is expected is stored as 0, and the value after it still lands in its
    // own column.
    row->add_values()->set_vstring("not a number");
    row->add_values()->set_vint(5);
    // Only the id is sent; the two missing values are stored as 0, giving "2 0 0".
    PBTableRow *shortRow = types->add_rows();
    shortRow->add_values()->set_vint(2);
    run(Task::GprsDevTypes, types);
    QCOMPARE(column(QStringLiteral("select id || ' ' || name || ' ' || payload_mode from gprs_commands order by id")),
             (QVariantList{"1 команда 1", "2 команда 1"}));
    QCOMPARE(column(QStringLiteral("select id || ' ' || id_gprs || ' ' || id_dev_type from gprs_devtypes order by id")),
             (QVariantList{"1 0 5", "2 0 0"}));

    // A reply without rows empties the table.
    run(Task::GprsCommands, new PBTable);
    QCOMPARE(scalar(QStringLiteral("select count(*) from gprs_commands")).toInt(), 0);
    // Emptying the table counts as a write and reports true, in contrast to a groups reply without
    // groups, which keeps its rows and reports false.
    QCOMPARE(m_completed, (QList<QPair<int, bool>>{{10, true}, {11, true}, {10, true}}));
}

// Runs the tests under a QCoreApplication, so no display is needed, while queued signals and the
// timed waits still have an event loop.
QTEST_GUILESS_MAIN(TstDevicesListDbManager)
