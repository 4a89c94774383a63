#include "deviceslisttest.h"

void TestDevicesList::init()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    QVERIFY(m_server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    // Sensor icons are fetched from the map server's folder: the demo server's.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(QDir().mkpath(dataFolder));
    QSettings options(dataFolder + QStringLiteral("/options.ini"), QSettings::IniFormat);
    options.setValue(QStringLiteral("Map/Url"), m_server->httpBaseUrl() + QStringLiteral("/index.html"));
    options.sync();

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(CacheDatabase::open(m_dir->path()));
    // Saved searches compare upper-cased names, as the program's cache connection offers.
    QVERIFY(SqlFunctions::install(QSqlDatabase::database(MainConnection)));

    m_sent.clear();
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    m_client->setReconnectTimeout(100);
    DemoClient::recordSent(m_client.get(), this, &m_sent);
    m_account = UserAccount();
    m_account.login = QStringLiteral("tovik");
    m_account.idUser = m_client->lastAuth().iduser();

    m_list = std::make_unique<DevicesList>(m_client.get(), &m_account);
    m_list->init();
    m_list->worker()->setBatchInterval(20);
    m_list->setSearchPause(10);
    m_modelTester = std::make_unique<QAbstractItemModelTester>(
        m_list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_proxyTester = std::make_unique<QAbstractItemModelTester>(
        m_list->proxyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestDevicesList::cleanup()
{
    m_proxyTester.reset();
    m_modelTester.reset();
    m_list.reset();
    m_client.reset();
    m_server.reset();
    CacheDatabase::close();
    m_dir.reset();
}

bool TestDevicesList::startAndWait()
{
    m_list->start();
    // Done when the late subscriptions went out after a reload that placed
    // every object of the account and nothing is being rebuilt.
    const int objects = m_server->account().objects.size();
    return QTest::qWaitFor(
        [&] {
            return m_server->subscriberCount(PTGetDevStatesTags) > 0 && !m_list->isReloading()
                && objectTags().size() == objects;
        },
        10000);
}

QStringList TestDevicesList::rowsUnlikeTheServer() const
{
    QStringList unlike;
    for (const DemoObject &object : qAsConst(m_server->account().objects)) {
        const QmlTreeModelItem *item = row(object.idDev);
        if (!item || !item->tag().isValid()) {
            unlike << QStringLiteral("%1: no row").arg(object.idDev);
            continue;
        }
        // Key by key: a row turned into JSON whole, for every row every few
        // milliseconds, would take the event loop from the list.
        const auto value = [item](const char *key) { return item->data(QLatin1String(key)); };
        const DemoState &state = object.state;
        const qint64 counter = qMax(state.gpsUpdate, qMax(state.miscUpdate, state.ioUpdate));
        const bool alarm = state.dInputs & AlarmHandlers::AlarmInput;
        const qint64 version = value("id_update").toLongLong();
        const int inputs = value("d_inputs").toInt();
        const QString alarmFlag = value("f_alarm").toString();
        const double lon = value("lon").toDouble();
        const double lat = value("lat").toDouble();
        if (version != counter || inputs != state.dInputs || alarmFlag != (alarm ? "1" : "0")
            || qAbs(lon - state.lon) > 1e-6 || qAbs(lat - state.lat) > 1e-6)
            unlike << QStringLiteral("%1: row %2 inputs %3 alarm %4 at %5 %6, server %7 inputs %8 at %9 %10")
                          .arg(object.idDev)
                          .arg(version)
                          .arg(inputs)
                          .arg(alarmFlag)
                          .arg(lon, 0, 'f', 6)
                          .arg(lat, 0, 'f', 6)
                          .arg(counter)
                          .arg(state.dInputs)
                          .arg(state.lon, 0, 'f', 6)
                          .arg(state.lat, 0, 'f', 6);
    }
    return unlike;
}

bool TestDevicesList::waitUntilSettled()
{
    // Looked at every few milliseconds over up to thousands of rows: each
    // row is asked for its two keys, never turned into JSON whole, which
    // would take the event loop from the list it waits for. The wait is
    // generous: beside a CPU hog on two cores the first rounds of 1200
    // objects take more than 20 s to reach every row.
    int unread = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            QmlTreeModel *model = m_list->model();
            unread = 0;
            for (int r = 0; r < model->rowCount(); ++r) {
                const QmlTreeModelItem *item = model->item(r);
                if (item->tag().toInt() > 0
                    && !(item->row().contains(QStringLiteral("tm_event"))
                         && item->row().contains(QStringLiteral("sensors"))))
                    ++unread;
            }
            return unread == 0 && m_list->worker()->queuedTasks().isEmpty() && !m_list->isReloading();
        },
        60000);
    if (!settled)
        qWarning() << "Not settled:" << unread << "rows without their state or sensors,"
                   << m_list->worker()->queuedTasks().size() << "tasks queued, reloading" << m_list->isReloading();
    return settled;
}

QList<int> TestDevicesList::objectTags() const
{
    QList<int> tags;
    QmlTreeModel *model = m_list->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const int tag = model->item(r)->tag().toInt();
        if (tag > 0)
            tags.append(tag);
    }
    return tags;
}

int TestDevicesList::sent(int type) const
{
    return sentOf(type).size();
}

QList<PBPacket> TestDevicesList::sentOf(int type) const
{
    QList<PBPacket> packets;
    for (const PBPacket &packet : m_sent) {
        if (packet.type() == type)
            packets.append(packet);
    }
    return packets;
}

DemoObject &TestDevicesList::addServerObject(int idDev, const QString &name, int idDevGroup)
{
    DemoAccount &account = m_server->account();
    DemoObject object = account.objects.first();
    object.idDev = idDev;
    object.name = name;
    object.idDevGroup = idDevGroup;
    object.idUpdate = account.nextUpdate();
    return account.objects[idDev] = object;
}

void TestDevicesList::startFillsTreeAndSubscribesLateOnce()
{
    QSignalSpy reloaded(m_list.get(), &DevicesList::reloadFinished);
    QVERIFY(startAndWait());
    QCOMPARE(objectTags().size(), m_server->account().objects.size());
    for (const DemoGroup &group : qAsConst(m_server->account().groups))
        QCOMPARE(row(-group.id)->name(), group.name);
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Все объекты"));
    QCOMPARE(total(ObjectRow::RootTag), m_server->account().objects.size());
    // The subscription follows the cache's marks, read off the window thread.
    for (int type : {PTGetDevicesInfoList, PTGetDevStates, PTGetDevStatesSensors, PTGetDevStatesTags})
        QTRY_COMPARE_WITH_TIMEOUT(sent(type), 1, 5000);

    QTest::ignoreMessage(QtWarningMsg, "Device list update already running");
    const int before = m_sent.size();
    m_list->start();
    QCOMPARE(m_sent.size(), before);

    // A later reload opens no subscription.
    reloaded.clear();
    m_list->reload();
    QVERIFY(reloaded.wait(5000));
    for (int type : {PTGetDevicesInfoList, PTGetDevStates, PTGetDevStatesSensors, PTGetDevStatesTags})
        QCOMPARE(sent(type), 1);

    // The next start resumes from the versions in the cache (the states one
    // below the newest, which the server sends again to show it went on).
    QTRY_VERIFY_WITH_TIMEOUT(cachedMaxima().states > 0 && cachedMaxima().sensors > 0, 5000);
    m_list->reset();
    QCOMPARE(objectTags().size(), 0);
    const Maxima cached = cachedMaxima();
    QVERIFY(cached.states > 0);
    QVERIFY(cached.sensors > 0);
    m_sent.clear();
    QVERIFY(startAndWait());
    QTRY_COMPARE_WITH_TIMEOUT(sent(PTGetDevStatesTags), 1, 5000);
    QCOMPARE(sent(PTGetDevStates), 1);
    PBGetDevStates states;
    QVERIFY(states.ParseFromString(sentOf(PTGetDevStates).first().data()));
    QCOMPARE(states.idupdategps(), cached.states - 1);
    QCOMPARE(states.subscribe(), true);
    PBGetDevicesInfoList info;
    QVERIFY(info.ParseFromString(sentOf(PTGetDevicesInfoList).first().data()));
    QCOMPARE(info.idupdate(), cached.info);
    PBGetDevStatesSensors sensors;
    QVERIFY(sensors.ParseFromString(sentOf(PTGetDevStatesSensors).first().data()));
    QCOMPARE(sensors.idupdate(), cached.sensors);
    PBGetDevStatesTags tags;
    QVERIFY(tags.ParseFromString(sentOf(PTGetDevStatesTags).first().data()));
    QCOMPARE(tags.idupdate(), 0);

    // A run reset right after its tree was read asks nothing when its marks
    // come; the next run subscribes once.
    m_list->reset();
    QSignalSpy firstTree(m_list.get(), &DevicesList::reloadFinished);
    m_list->start();
    QVERIFY(firstTree.wait(5000));
    m_list->reset();
    m_sent.clear();
    QVERIFY(startAndWait());
    QTest::qWait(200);
    for (int type : {PTGetDevicesInfoList, PTGetDevStates, PTGetDevStatesSensors, PTGetDevStatesTags})
        QCOMPARE(sent(type), 1);
}

void TestDevicesList::serverBackBelowTheCachesCountersIsReadAgain_data()
{
    QTest::addColumn<Restart>("restart");
    // Objects of a generated account; 0 for the default fixture.
    QTest::addColumn<int>("generated");
    // A server that went on sends the state the cache holds newest again, and
    // nothing is read twice.
    QTest::newRow("restarted-going-on") << Restart::GoingOn << 0;
    // The fixture again: its counters from 1, no alarm, every object placed
    // anew on its course.
    QTest::newRow("restarted-from-scratch") << Restart::FromScratch << 0;
    // The account as it was before the objects moved on and raised their
    // alarms: its counters below the cache's newest, above the fixture's.
    QTest::newRow("restored-from-a-copy") << Restart::FromACopy << 0;
    // More objects than the rows written in one event: the replies read
    // again reach their rows a slice at a time.
    QTest::newRow("restarted-from-scratch-700-objects") << Restart::FromScratch << 700;
}

// The server comes back (on the same port) while every object keeps silent:
// whatever it holds, the rows show its states once the list has started
// again, not the cached ones until each object reports. Only a server whose
// counters lie below the cache's newest is read again from its start.
void TestDevicesList::serverBackBelowTheCachesCountersIsReadAgain()
{
    QFETCH(Restart, restart);
    QFETCH(int, generated);
    QString fixture = QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json");
    if (generated > 0) {
        fixture = m_dir->filePath(QStringLiteral("generated.json"));
        QFile file(fixture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(DemoAccount::generate(generated, 3)).toJson(QJsonDocument::Compact));
        file.close();
        QVERIFY(m_server->loadFixture(fixture));
    }
    QVERIFY(startAndWait());
    QTRY_VERIFY2_WITH_TIMEOUT(rowsUnlikeTheServer().isEmpty(), qPrintable(rowsUnlikeTheServer().join("; ")), 20000);
    DemoAccount &account = m_server->account();
    // The objects move on a few steps, each step pushed.
    DemoSimulation *simulation = m_server->simulation();
    simulation->step();
    const DemoAccount copy = account;
    for (int step = 0; step < 3; ++step)
        simulation->step();
    const QList<int> alarmed{account.objects.firstKey(), account.objects.lastKey()};
    for (int idDev : alarmed)
        QVERIFY(AlarmHandlers::raiseAlarm(*m_server, idDev));
    QTRY_VERIFY2_WITH_TIMEOUT(rowsUnlikeTheServer().isEmpty(), qPrintable(rowsUnlikeTheServer().join("; ")), 20000);
    for (int idDev : alarmed)
        QCOMPARE(row(idDev)->data(QStringLiteral("f_alarm")).toString(), QStringLiteral("1"));
    const Maxima before = cachedMaxima();
    QVERIFY(before.states > 0);

    // The connection drops with the server, the list is reset, and the server
    // listens again; no object reports from then on.
    const quint16 port = m_server->port();
    m_server->close();
    QTRY_COMPARE_WITH_TIMEOUT(m_client->isAuth(), false, 5000);
    m_list->reset();
    switch (restart) {
    case Restart::GoingOn:
        break;
    case Restart::FromScratch:
        QVERIFY(m_server->loadFixture(fixture));
        break;
    case Restart::FromACopy:
        m_server->restoreAccount(copy);
        break;
    }
    const qint64 serverCounter = account.counter();
    const bool wentBack = restart != Restart::GoingOn;
    QCOMPARE(serverCounter < before.states, wentBack);
    for (int idDev : alarmed)
        QCOMPARE(AlarmHandlers::hasAlarm(*m_server, idDev), !wentBack);
    QVERIFY(m_server->listen(port));
    QTRY_COMPARE_WITH_TIMEOUT(m_client->isAuth(), true, 10000);
    m_sent.clear();
    // The first reply of the tags subscription, the last one asked for,
    // comes after that of the states, from which the list decides.
    QSignalSpy replies(m_list->netManager(), &DevicesListNetManager::taskComplited);
    const auto firstReplyOfTags = [&replies] {
        for (const QList<QVariant> &args : qAsConst(replies)) {
            const auto task = args.at(0).value<DevicesListTasks::Task>();
            if (task.type == DevicesListTasks::Tags && task.isFirstReply)
                return true;
        }
        return false;
    };
    QVERIFY(startAndWait());
    QTRY_VERIFY_WITH_TIMEOUT(firstReplyOfTags(), 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(rowsUnlikeTheServer().isEmpty(), qPrintable(rowsUnlikeTheServer().join("; ")), 20000);

    // The subscription resumed one below the newest state held; a server
    // below it was asked once for everything its states, sensors and
    // information rows hold, one that went on for nothing more.
    QList<PBGetDevStates> subscriptions;
    QList<PBGetDevStates> everything;
    for (const PBPacket &packet : sentOf(PTGetDevStates)) {
        PBGetDevStates request;
        QVERIFY(request.ParseFromString(packet.data()));
        (request.subscribe() ? subscriptions : everything).append(request);
    }
    QCOMPARE(subscriptions.size(), 1);
    QCOMPARE(subscriptions.first().idupdategps(), before.states - 1);
    const int readAgain = wentBack ? 1 : 0;
    QCOMPARE(everything.size(), readAgain);
    if (wentBack) {
        QCOMPARE(everything.first().idupdategps(), 0);
        QCOMPARE(everything.first().iddev(), 0);
    }
    QCOMPARE(sent(PTGetDevStatesSensors), 1 + readAgain);
    QCOMPARE(sent(PTGetDevicesInfoList), 1 + readAgain);
    // The cache holds this server's counters, from which the next login resumes.
    if (wentBack) {
        QTRY_VERIFY_WITH_TIMEOUT(cachedMaxima().states > 0 && cachedMaxima().states <= serverCounter
                                     && cachedMaxima().sensors > 0 && cachedMaxima().sensors <= serverCounter
                                     && cachedMaxima().info > 0 && cachedMaxima().info <= serverCounter,
                                 5000);
    } else {
        QCOMPARE(cachedMaxima().states, before.states);
    }

    // Pushed from now on, a state reaches its row as before.
    QVERIFY(AlarmHandlers::raiseAlarm(*m_server, alarmed.first()));
    QTRY_VERIFY2_WITH_TIMEOUT(rowsUnlikeTheServer().isEmpty(), qPrintable(rowsUnlikeTheServer().join("; ")), 20000);
    QCOMPARE(row(alarmed.first())->data(QStringLiteral("f_alarm")).toString(), QStringLiteral("1"));

    // The next login to the same server reads nothing again.
    m_list->reset();
    m_sent.clear();
    replies.clear();
    QVERIFY(startAndWait());
    QTRY_VERIFY_WITH_TIMEOUT(firstReplyOfTags(), 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(rowsUnlikeTheServer().isEmpty(), qPrintable(rowsUnlikeTheServer().join("; ")), 20000);
    QCOMPARE(sent(PTGetDevStates), 1);
    QCOMPARE(sent(PTGetDevStatesSensors), 1);
}

void TestDevicesList::pushedChangesPatchSingleRows()
{
    QVERIFY(startAndWait());
    QmlTreeModel *model = m_list->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(m_list.get(), &DevicesList::changedDevices);
    const int objects = objectTags().size();
    const int root = total(ObjectRow::RootTag);
    const int top = total(-1);
    const int trucks = total(-2);
    const int fridges = total(-3);

    // Added to "Грузовые", first by name among its objects.
    addServerObject(501, QStringLiteral("ААА Новый"), 2);
    push(501);
    QVERIFY(waitForChange(changed, 501, DevicesListDbManager::ChangeAdded));
    QCOMPARE(row(501)->parent(), row(-2));
    QCOMPARE(row(501)->name(), QStringLiteral("ААА Новый"));
    QCOMPARE(total(-2), trucks + 1);
    QCOMPARE(total(-1), top + 1);
    QCOMPARE(total(ObjectRow::RootTag), root + 1);
    QCOMPARE(objectTags().size(), objects + 1);
    int firstObject = -1;
    for (QmlTreeModelItem *child : row(-2)->children()) {
        if (child->tag().toInt() > 0) {
            firstObject = child->tag().toInt();
            break;
        }
    }
    QCOMPARE(firstObject, 501);

    // Moved to "Рефрижераторы".
    DemoObject &moved = m_server->account().objects[501];
    moved.idDevGroup = 3;
    moved.idUpdate = m_server->account().nextUpdate();
    push(501);
    QVERIFY(waitForChange(changed, 501, DevicesListDbManager::ChangeBase));
    QCOMPARE(row(501)->parent(), row(-3));
    QCOMPARE(total(-3), fridges + 1);
    QCOMPARE(total(-2), trucks + 1);
    QCOMPARE(total(-1), top + 1);
    QCOMPARE(total(ObjectRow::RootTag), root + 1);

    // Deleted.
    m_server->account().objects[501].removed = true;
    m_server->account().objects[501].idUpdate = m_server->account().nextUpdate();
    push(501);
    QVERIFY(waitForChange(changed, 501, DevicesListDbManager::ChangeDeleted));
    QCOMPARE(row(501)->tag().isValid(), false);
    QCOMPARE(total(-3), fridges);
    QCOMPARE(total(ObjectRow::RootTag), root);
    QCOMPARE(objectTags().size(), objects);

    // A state before the object itself leaves a nameless row in the cache,
    // which the tree does not show; the object joins once it is named.
    addServerObject(505, QStringLiteral("Сначала состояние"), 2);
    DeviceHandlers::pushStates(*m_server, {505});
    QTRY_VERIFY_WITH_TIMEOUT(cacheHasRow(505), 5000);
    push(505);
    QVERIFY(waitForChange(changed, 505, DevicesListDbManager::ChangeAdded));
    QCOMPARE(row(505)->parent(), row(-2));
    QCOMPARE(total(-2), trucks + 1);

    QCOMPARE(resets.count(), 0);
}

void TestDevicesList::recordsNamingGroupRowsLeaveThem_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<bool>("removed");
    QTest::newRow("removal of the id of a group row") << -1 << true;
    QTest::newRow("named object with the id of a group row") << -1 << false;
    QTest::newRow("removal of id 0") << 0 << true;
}

void TestDevicesList::recordsNamingGroupRowsLeaveThem()
{
    QFETCH(int, idDev);
    QFETCH(bool, removed);
    // Group 1 and the no-group row hold objects; a hostile record names their tags.
    addServerObject(701, QStringLiteral("В группе"), 1);
    addServerObject(702, QStringLiteral("Без группы"), 0);
    QVERIFY(startAndWait());
    QmlTreeModelItem *group = row(idDev);
    const QString groupName = group->name();
    const int groupTotal = total(idDev);
    const int rootTotal = total(ObjectRow::RootTag);
    const QList<QmlTreeModelItem *> children = group->children();
    QVERIFY(!children.isEmpty());

    QSignalSpy changed(m_list.get(), &DevicesList::changedDevices);
    DemoObject &hostile = addServerObject(idDev, QStringLiteral("Чужой"), 2);
    hostile.removed = removed;
    push(idDev);
    QVERIFY(waitForChange(changed, idDev,
                          removed ? DevicesListDbManager::ChangeDeleted : DevicesListDbManager::ChangeAdded));

    QCOMPARE(row(idDev), group);
    QCOMPARE(group->name(), groupName);
    QCOMPARE(total(idDev), groupTotal);
    QCOMPARE(total(ObjectRow::RootTag), rootTotal);
    QCOMPARE(group->children(), children);
    for (QmlTreeModelItem *child : children)
        QCOMPARE(child->parent(), group);
}

void TestDevicesList::pushDuringReloadIsHandledAfterIt()
{
    QVERIFY(startAndWait());
    // The push is written while the reload runs, after it read the cache.
    BuilderHold hold(m_list->worker());
    bool written = false;
    connect(m_list->dbManager(), &DevicesListDbManager::changedDevices, this,
            [&written](const QJsonArray &) { written = true; });

    QSignalSpy changed(m_list.get(), &DevicesList::changedDevices);
    m_list->reload();
    QVERIFY(hold.waitUntilHeld());
    addServerObject(502, QStringLiteral("Во время перестройки"), 1);
    push(502);
    // The controller's queued slot runs before the test's, connected later.
    QTRY_VERIFY_WITH_TIMEOUT(written, 5000);
    QCOMPARE(m_list->isReloading(), true);
    QCOMPARE(changed.count(), 0);
    hold.release();

    QVERIFY(waitForChange(changed, 502, DevicesListDbManager::ChangeAdded));
    QCOMPARE(m_list->isReloading(), false);
    QCOMPARE(row(502)->parent(), row(-1));
    QCOMPARE(objectTags().count(502), 1);
}

// The first replies of the late subscriptions hold every object; the
// builder reads them back and hands the rows over many objects a signal, and
// the list writes them a slice at a time, the online counts after the last.
void TestDevicesList::firstRepliesOfManyObjectsReachEveryRow()
{
    QString error;
    QVERIFY2(m_server->account().loadJson(DemoAccount::generate(700, 3), &error), qPrintable(error));
    const int objects = m_server->account().objects.size();
    // Every object reported a moment ago: each counts as online.
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    for (DemoObject &object : m_server->account().objects)
        object.state.miscTime = now - 60;
    QSignalSpy handed(m_list->worker(), &DevicesListWorker::updateItems);
    QVERIFY(startAndWait());
    QVERIFY(waitUntilSettled());
    int partialRows = 0;
    for (const QList<QVariant> &args : qAsConst(handed)) {
        const auto updates = args.at(0).value<ObjectRowUpdates>();
        QVERIFY(updates.size() <= DevicesListWorker::UpdatesPerSignal);
        partialRows += updates.size();
    }
    // A state and a sensor row for each object, in a few signals.
    QVERIFY2(partialRows >= 2 * objects, qPrintable(QString::number(partialRows)));
    QVERIFY(handed.size() < partialRows / 100);
    QTRY_COMPARE_WITH_TIMEOUT(row(ObjectRow::RootTag)->data(QStringLiteral("onlineDevices")).toInt(), objects,
                              5000);
}

// A round of pushed states larger than a slice is written a slice per event;
// the groups' online counts are taken once, after its last slice, not once a
// slice (each a walk over the whole tree).
void TestDevicesList::pushedRoundOfManyObjectsCountsOnlineOnce()
{
    QString error;
    QVERIFY2(m_server->account().loadJson(DemoAccount::generate(1200, 3), &error), qPrintable(error));
    DemoAccount &account = m_server->account();
    const int objects = account.objects.size();
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    // Every object silent for two days: none counts as online.
    for (DemoObject &object : account.objects)
        object.state.miscTime = now - 2 * 86400;
    QVERIFY(startAndWait());
    QVERIFY(waitUntilSettled());
    QTRY_VERIFY_WITH_TIMEOUT(!m_list->worker()->isBatchPending(), 5000);
    QCOMPARE(row(ObjectRow::RootTag)->data(QStringLiteral("onlineDevices")).toInt(), 0);

    QmlTreeModel *model = m_list->model();
    int rootRedrawn = 0;
    connect(model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &first, const QModelIndex &last) {
                const int root = model->indexOfItem(row(ObjectRow::RootTag)).row();
                if (first.row() <= root && root <= last.row())
                    ++rootRedrawn;
            });
    QVector<int> ids;
    for (auto it = account.objects.begin(); it != account.objects.end(); ++it) {
        it->state.miscTime = now - 2;
        it->state.miscUpdate = account.nextUpdate();
        ids.append(it.key());
    }
    DeviceHandlers::pushStates(*m_server, ids);
    QTRY_COMPARE_WITH_TIMEOUT(row(ObjectRow::RootTag)->data(QStringLiteral("onlineDevices")).toInt(), objects,
                              5000);
    // The pushes may reach the writer in two rounds, never in a slice each.
    QVERIFY2(rootRedrawn >= 1 && rootRedrawn <= 2, qPrintable(QString::number(rootRedrawn)));
}

// The operator's choice while the tree is rebuilt is the new tree's current
// row, shown in its open groups, not the row current when the rebuild began.
void TestDevicesList::rowChosenDuringReloadStaysChosen()
{
    QVERIFY(startAndWait());
    QmlTreeModel *model = m_list->model();
    QCOMPARE(model->currentItem()->tag().toInt(), ObjectRow::RootTag);
    BuilderHold hold(m_list->worker());
    QSignalSpy reloaded(m_list.get(), &DevicesList::reloadFinished);
    m_list->reload();
    QVERIFY(hold.waitUntilHeld());

    // As a click in the list, its groups opened first; an object of a nested group.
    QmlTreeModelItem *chosen = nullptr;
    for (int r = 0; r < model->rowCount() && !chosen; ++r) {
        QmlTreeModelItem *item = model->item(r);
        if (item->tag().toInt() > 0 && item->parent() && item->parent()->parent()
            && item->parent()->parent()->tag().toInt() != ObjectRow::RootTag)
            chosen = item;
    }
    QVERIFY(chosen);
    const int tag = chosen->tag().toInt();
    QList<QmlTreeModelItem *> groups;
    for (QmlTreeModelItem *group = chosen->parent(); group; group = group->parent())
        groups.prepend(group);
    for (QmlTreeModelItem *group : qAsConst(groups))
        model->expandItem(model->indexOfItem(group));
    QVERIFY(model->setCurrentItem(chosen, true));
    hold.release();

    QVERIFY(reloaded.wait(10000));
    QCOMPARE(model->currentItem()->tag().toInt(), tag);
    for (QmlTreeModelItem *group = model->currentItem()->parent(); group; group = group->parent())
        QCOMPARE(group->isCollapsed(), false);
    QCOMPARE(model->currentItem()->isVisible(), true);
}

void TestDevicesList::pushedStatesSensorsTagsEqualAReload()
{
    QVERIFY(startAndWait());
    // The first replies of the subscriptions are read back by the builder;
    // the sensor icons are downloaded meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(row(objectTags().first())->jsonObject().contains(QStringLiteral("tm_event"))
                                 && m_list->worker()->queuedTasks().isEmpty() && !m_list->worker()->isBatchPending()
                                 && cacheCount(QStringLiteral("select count(*) from icons")) > 0,
                             5000);
    m_list->worker()->loadSensorIcons();
    // The pushes reach their rows from the writer; the builder reads nothing back.
    QSignalSpy builderRows(m_list->worker(), &DevicesListWorker::updateItems);
    DemoAccount &account = m_server->account();
    const QVector<int> ids = account.objects.keys().mid(0, 3).toVector();
    QVERIFY(ids.size() == 3);
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    for (int idDev : ids) {
        DemoObject &object = account.objects[idDev];
        object.state.lon += 0.0123456789;
        object.state.speed = 61.55f;
        object.state.miscTime = now - 2;
        object.state.gpsUpdate = account.nextUpdate();
        object.state.miscUpdate = account.nextUpdate();
        object.state.ioUpdate = account.nextUpdate();
        if (!object.sensors.isEmpty()) {
            object.sensors.first().value = 12.3456789;
            object.sensors.first().hasValue = idDev != ids.first();
        }
        object.sensorsUpdate = account.nextUpdate();
        object.tags = {DemoTag{7, 200, 1, QStringLiteral("Ремонт"), 255}, DemoTag{6, 100, 1, QStringLiteral("Рейс"), 0}};
        object.tagsUpdate = account.nextUpdate();
    }
    DeviceHandlers::pushStates(*m_server, ids);
    DeviceHandlers::pushSensors(*m_server, ids);
    DeviceHandlers::pushTags(*m_server, ids);
    const auto version = [this](int idDev) {
        return row(idDev)->jsonObject().value(QStringLiteral("id_update")).toString().toLongLong();
    };
    QTRY_VERIFY_WITH_TIMEOUT(version(ids.last()) == account.objects[ids.last()].state.ioUpdate
                                 && row(ids.last())->jsonObject().value(QStringLiteral("tagsList")).toArray().size() == 2,
                             5000);
    QCOMPARE(builderRows.count(), 0);
    QHash<int, QJsonObject> pushed;
    for (int idDev : ids)
        pushed.insert(idDev, row(idDev)->jsonObject());

    QSignalSpy finished(m_list.get(), &DevicesList::reloadFinished);
    m_list->reload();
    QVERIFY(finished.wait(5000));
    for (int idDev : ids) {
        const QJsonObject reloaded = row(idDev)->jsonObject();
        QStringList differing;
        QStringList keys = reloaded.keys() + pushed.value(idDev).keys();
        keys.removeDuplicates();
        for (const QString &key : qAsConst(keys)) {
            const QJsonValue was = pushed.value(idDev).value(key);
            if (was != reloaded.value(key))
                differing << QStringLiteral("%1: %2 pushed, %3 reloaded")
                                 .arg(key, QJsonDocument(QJsonArray{was}).toJson(QJsonDocument::Compact),
                                      QJsonDocument(QJsonArray{reloaded.value(key)}).toJson(QJsonDocument::Compact));
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QLatin1String("; "))));
    }
}

void TestDevicesList::overlappingReloadsStayReloadingUntilTheLast()
{
    QVERIFY(startAndWait());
    QList<bool> reloadingAtFinish;
    connect(m_list.get(), &DevicesList::reloadFinished, this,
            [&] { reloadingAtFinish.append(m_list->isReloading()); });
    BuilderHold hold(m_list->worker());
    m_list->reload();
    QVERIFY(hold.waitUntilHeld());
    // The second reload waits behind the one being built, which may have
    // read the cache before a change that arrives meanwhile was written.
    m_list->reload();
    QCOMPARE(m_list->worker()->queuedTasks().count(DevicesListTasks::DeviceList), 1);
    hold.release();
    QTRY_COMPARE_WITH_TIMEOUT(reloadingAtFinish.size(), 2, 5000);
    QCOMPARE(reloadingAtFinish, (QList<bool>{true, false}));
    QCOMPARE(m_list->isReloading(), false);
}

void TestDevicesList::missingGroupsAskedOnce()
{
    // An object in a group that the server never sends.
    addServerObject(503, QStringLiteral("Без известной группы"), 999);
    QSignalSpy reloaded(m_list.get(), &DevicesList::reloadFinished);
    // The reloads finished when the latest one-shot group request went out.
    int reloadsAtAsk = -1;
    connect(m_client.get(), &WebSocketClient::socketSendBinaryMessage, this, [&](const QByteArray &bytes) {
        PBPacket packet;
        PBGetDevGroups request;
        if (packet.ParseFromArray(bytes.constData(), bytes.size()) && packet.type() == PTGetDevGroups
            && request.ParseFromString(packet.data()) && !request.subscribe())
            reloadsAtAsk = reloaded.count();
    });
    QVERIFY(startAndWait());
    // The subscription and one request for the missing group, whose reply
    // rebuilds the tree once more; that reload finds the same missing group
    // and asks no more.
    QTRY_VERIFY_WITH_TIMEOUT(reloadsAtAsk >= 0 && reloaded.count() > reloadsAtAsk, 5000);
    Quiet::wait();
    QCOMPARE(sent(PTGetDevGroups), 2);
    QCOMPARE(row(503)->parent(), row(0));

    // A new missing group is a new set: asked again, once.
    reloadsAtAsk = -1;
    addServerObject(504, QStringLiteral("Другая неизвестная"), 998);
    push(504);
    QTRY_VERIFY_WITH_TIMEOUT(reloadsAtAsk >= 0 && reloaded.count() > reloadsAtAsk, 5000);
    Quiet::wait();
    QCOMPARE(sent(PTGetDevGroups), 3);
}

QTEST_MAIN(TestDevicesList)
