// The cache writer, continued: error replies and bytes that do not parse,
// statements that fail half-way through a task, and a writer stopped and
// started again.
#include <QSqlQuery>

#include "deviceslistdbmanagertest.h"
#include "packet.pb.h"
#include "stores/writebatch.h"

void TstDevicesListDbManager::errorReplyNeverReachesWriter()
{
    run(Task::GprsCommands, gprsCommands(3));
    auto groups = std::make_unique<PBDevGroups>();
    groups->add_groups()->set_id(4);
    run(Task::Groups, groups.release());

    // What a pending one-shot request receives when the connection drops.
    PBPacket failed;
    failed.set_type(PTTable);
    failed.set_errorcode(PEConnection);
    failed.set_errorstring("Socket disconnected");
    for (int task : {int(Task::GprsCommands), int(Task::Groups), int(Task::DeviceList)}) {
        auto payload = DevicesListTasks::payloadFromReply(task, failed);
        QVERIFY(!payload);
        // Even if a caller passed the absent message on, nothing is erased.
        run(task, payload.release());
    }
    // Bytes that do not parse are dropped in the writer's thread: no write, no report.
    DevicesListTasks::Task garbage;
    garbage.type = Task::Groups;
    garbage.data = std::make_shared<const std::string>("\xff\xff\xff\x0f\x01");
    m_manager->addTask(garbage);
    flush();
    QCOMPARE(scalar(QStringLiteral("select count(*) from gprs_commands")).toInt(), 3);
    QCOMPARE(scalar(QStringLiteral("select count(*) from dev_groups")).toInt(), 1);
    QCOMPARE(m_completed.mid(2), (QList<QPair<int, bool>>{{10, false}, {9, false}, {4, false}}));
}

// A statement that fails half-way through a task: the whole task is undone
// and reported as not written.
void TstDevicesListDbManager::failingStatementRollsBackTask_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("task");
    QTest::addColumn<bool>("isSubscribe");

    QTest::newRow("device-list") << "BEFORE INSERT ON device WHEN NEW.name = 'boom'" << int(Task::DeviceList) << true;
    QTest::newRow("states") << "BEFORE UPDATE ON device WHEN NEW.sat = 66" << int(Task::States) << false;
    QTest::newRow("info-rows") << "BEFORE INSERT ON object_info WHEN NEW.value = 'boom'" << int(Task::InfoRows) << true;
    QTest::newRow("sensors") << "BEFORE INSERT ON sensor_events WHEN NEW.name = 'boom'" << int(Task::Sensors) << false;
    QTest::newRow("tags") << "BEFORE INSERT ON tags_events WHEN NEW.name = 'boom'" << int(Task::Tags) << true;
    QTest::newRow("groups") << "BEFORE INSERT ON dev_groups WHEN NEW.name = 'boom'" << int(Task::Groups) << true;
    QTest::newRow("monitoring-config") << "BEFORE INSERT ON profile_parking WHEN NEW.name = 'boom'"
                                       << int(Task::MonitoringConfig) << true;
    QTest::newRow("gprs-commands") << "BEFORE INSERT ON gprs_commands WHEN NEW.id = 2" << int(Task::GprsCommands)
                                   << true;
}

void TstDevicesListDbManager::failingStatementRollsBackTask()
{
    QFETCH(QString, trigger);
    QFETCH(int, task);
    QFETCH(bool, isSubscribe);

    // A cache with something in every table the task touches.
    run(Task::DeviceList, makeList({1, 2}, true));
    run(Task::States, stateOf(1, 10));
    run(Task::Tags, tagsOf(1, {5}));
    run(Task::GprsCommands, gprsCommands(1));
    m_completed.clear();
    m_changes.clear();
    exec(QStringLiteral("CREATE TRIGGER fail %1 BEGIN SELECT RAISE(ABORT, 'refused'); END;").arg(trigger));
    const QString before = snapshot();

    google::protobuf::Message *payload = nullptr;
    switch (task) {
    case Task::DeviceList: {
        auto *list = new PBDeviceList;
        list->add_device()->set_iddev(1); // removal first: must be undone too
        addDevice(*list, 3, QStringLiteral("three"));
        addDevice(*list, 4, QStringLiteral("boom"));
        payload = list;
        break;
    }
    case Task::States: {
        auto *states = stateOf(2, 20);
        PBDevState *bad = states->add_states();
        bad->set_iddev(7);
        bad->mutable_gps()->set_idupdate(30);
        bad->mutable_gps()->set_sat(66);
        payload = states;
        break;
    }
    case Task::InfoRows: {
        auto *info = new PBDevicesInfoList;
        for (int id : {1, 9}) {
            PBDeviceInfoRows *entry = info->add_list();
            entry->set_iddev(id);
            entry->set_idupdate(3);
            PBDeviceInfoRow *row = entry->add_rows();
            row->set_idfield(1);
            row->set_value(id == 9 ? "boom" : "fine");
        }
        payload = info;
        break;
    }
    case Task::Sensors: {
        auto *sensors = new PBDevStatesSensors;
        for (const char *name : {"fine", "boom"}) {
            PBDevStateSensors *entry = sensors->add_states();
            entry->set_iddev(1);
            entry->set_idupdate(50);
            entry->add_sensors()->set_name(name);
        }
        payload = sensors;
        break;
    }
    case Task::Tags: {
        auto *tags = tagsOf(1, {6});
        tags->MergeFrom(*std::unique_ptr<PBDevStatesTags>(tagsOf(2, {7}, QStringLiteral("boom"))));
        payload = tags;
        break;
    }
    case Task::Groups: {
        auto *groups = new PBDevGroups;
        groups->add_groups()->set_id(1);
        PBDevGroup *bad = groups->add_groups();
        bad->set_id(2);
        bad->set_name("boom");
        payload = groups;
        break;
    }
    case Task::MonitoringConfig: {
        auto *config = new PBMonitoringConfig;
        PBDevType *type = config->add_devtypes();
        type->set_id(1);
        type->set_name("written first");
        PBParkingConfig *parking = config->add_parkingconfigs();
        parking->set_id(1);
        parking->set_name("boom");
        payload = config;
        break;
    }
    case Task::GprsCommands:
        payload = gprsCommands(3);
        break;
    }
    run(task, payload, isSubscribe);

    QCOMPARE(snapshot(), before);
    QCOMPARE(m_completed, (QList<QPair<int, bool>>{{task, false}}));
    QCOMPARE(m_changes.size(), 0);
    QCOMPARE(m_states.size(), 0);

    // The writer goes on with the next task.
    exec(QStringLiteral("DROP TRIGGER fail"));
    run(Task::States, stateOf(2, 21));
    QCOMPARE(scalar(QStringLiteral("select id_update from device where id_dev = 2")).toLongLong(), 21LL);
}

void TstDevicesListDbManager::failedTagsTaskKeepsNumbering()
{
    exec(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON tags_events WHEN NEW.name = 'boom' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    run(Task::Tags, tagsOf(1, {1, 2}));
    auto *failing = tagsOf(2, {3, 4});
    failing->mutable_states(0)->mutable_tags(1)->set_name("boom");
    run(Task::Tags, failing);
    run(Task::Tags, tagsOf(3, {5}));
    // No number is lost to the rolled-back task: the tree builder reads rows
    // above the last number it saw, so a gap would be harmless, but a number
    // that is skipped and then reused after a restart would not be.
    QCOMPARE(column(QStringLiteral("select id_update from tags_events order by id_update")),
             (QVariantList{1, 2, 3}));
    QCOMPARE(m_completed, (QList<QPair<int, bool>>{{8, true}, {8, false}, {8, true}}));
}

void TstDevicesListDbManager::restartAfterAbort()
{
    run(Task::DeviceList, makeList({1}, true));
    m_manager->abort();
    QVERIFY(m_manager->wait(5000));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("LISTDB")));

    // Tasks queued while stopped are discarded by the next start.
    m_manager->setAccout(UserId);
    m_manager->abort();
    m_manager->addTask(Task::DeviceList, std::unique_ptr<PBDeviceList>(makeList({2}, true)));
    QVERIFY(m_manager->wait(5000));
    m_manager->setAccout(UserId);
    run(Task::DeviceList, makeList({3}, false));
    QCOMPARE(column(QStringLiteral("select id_dev from device order by id_dev")), (QVariantList{1, 3}));
}

// A writer told to stop does not finish its task first: the batch stops at
// its next statement and nothing of it is stored; later batches go on.
void TstDevicesListDbManager::cancelledBatchIsRolledBack()
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("create table batch_probe (x integer)")));
    std::atomic_bool cancel{false};
    WriteBatch::setCancelFlag(&cancel);
    {
        WriteBatch batch(&db, QStringLiteral("probe"));
        QVERIFY(batch.exec(QStringLiteral("insert into batch_probe values (1)")));
        cancel = true;
        QVERIFY(!batch.exec(QStringLiteral("insert into batch_probe values (2)")));
        QVERIFY(!batch.ok());
        QVERIFY(!batch.finish());
    }
    QCOMPARE(scalar(QStringLiteral("select count(*) from batch_probe")).toInt(), 0);

    cancel = false;
    {
        WriteBatch batch(&db, QStringLiteral("probe"));
        QVERIFY(batch.exec(QStringLiteral("insert into batch_probe values (3)")));
        QVERIFY(batch.finish());
    }
    WriteBatch::setCancelFlag(nullptr);
    QCOMPARE(scalar(QStringLiteral("select group_concat(x) from batch_probe")).toString(), QStringLiteral("3"));
}
