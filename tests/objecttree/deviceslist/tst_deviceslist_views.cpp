// The object list end to end, continued: resets, the search clause, offline
// marks, filters, the saved view and row clicks.
#include "deviceslisttest.h"

void TestDevicesList::resetDropsResultsQueuedBeforeIt()
{
    QVERIFY(startAndWait());
    BuilderHold hold(m_list->worker());
    QSignalSpy reseted(m_list.get(), &DevicesList::reseted);
    m_list->reload();
    QVERIFY(hold.waitUntilHeld());
    hold.release();
    // The builder finishes the reload while reset waits for it; its rows
    // reach the event queue before reset returns.
    m_list->reset();
    QCOMPARE(reseted.count(), 1);
    Quiet::wait(Quiet::events);
    QCOMPARE(m_list->model()->rowCount(), 0);
}

void TestDevicesList::resetDuringFullBuildReturnsItsRows()
{
    if (heapInUse() < 0)
        QSKIP("needs the heap statistics of glibc");
    // The model checks run on every change and would take minutes at this size.
    m_proxyTester.reset();
    m_modelTester.reset();
    QString error;
    QVERIFY2(m_server->account().loadJson(DemoAccount::generate(3000, 7), &error), qPrintable(error));
    QVERIFY(startAndWait());
    QVERIFY(waitUntilSettled());
    const qint64 shown = heapInUseWhenFreed();
    // A reset while nothing is built: what the tree and its model hold.
    m_list->reset();
    Quiet::wait(Quiet::events);
    const qint64 tree = shown - heapInUseWhenFreed();
    QVERIFY2(tree > 3000 * 1000, qPrintable(QString::number(tree)));

    // Holds the builder at the start of the next reload until the reset has
    // begun, so that the build goes on after the run it belongs to was reset.
    struct Hold
    {
        std::atomic<bool> armed{false};
        std::atomic<bool> building{false};
        std::atomic<bool> resetting{false};
    };
    // Shared with the slot, which the builder may still run if the test ends early.
    const auto hold = std::make_shared<Hold>();
    const QMetaObject::Connection holding = connect(
        m_list->worker(), &DevicesListWorker::clearModel, m_list->worker(),
        [hold] {
            if (!hold->armed.exchange(false))
                return;
            hold->building = true;
            QElapsedTimer waited;
            waited.start();
            while (!hold->resetting && waited.elapsed() < 5000)
                QThread::msleep(1);
            QThread::msleep(20);
        },
        Qt::DirectConnection);
    const auto release = qScopeGuard([&] {
        disconnect(holding);
        hold->resetting = true;
    });

    QVERIFY(startAndWait());
    QVERIFY(waitUntilSettled());
    const qint64 before = heapInUseWhenFreed();
    QStringList growth;
    qint64 grown = 0;
    // What the first cycle leaves (the pool's threads and their heaps, the
    // cache's pages) stays once: later cycles are measured from it.
    qint64 firstCycle = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
        hold->armed = true;
        hold->building = false;
        hold->resetting = false;
        m_list->reload();
        QVERIFY(QTest::qWaitFor([&] { return hold->building.load(); }, 5000));
        hold->resetting = true;
        m_list->reset();
        QCOMPARE(m_list->model()->rowCount(), 0);
        QVERIFY(startAndWait());
        QVERIFY(waitUntilSettled());
        grown = heapInUseWhenFreed() - before;
        growth.append(QString::number(grown));
        if (cycle == 0)
            firstCycle = grown;
    }
    // A build lost at every reset would leave a whole tree behind each time;
    // what may differ is the noise of caches and queues, well below one tree.
    QVERIFY2(firstCycle < tree / 2 && grown - firstCycle < tree / 10,
             qPrintable(QStringLiteral("tree %1 bytes, growth after each cycle %2")
                            .arg(tree)
                            .arg(growth.join(QLatin1Char(' ')))));
}

void TestDevicesList::resetBeforeStart()
{
    QSignalSpy reseted(m_list.get(), &DevicesList::reseted);
    m_list->reset();
    QCOMPARE(reseted.count(), 1);
    QCOMPARE(m_sent.size(), 0);
    const QJsonObject state = m_list->state();
    QCOMPARE(state.value("expandedTags").toArray(), QJsonArray());
    QCOMPARE(state.value("currentTag").toInt(), ObjectRow::RootTag);
}

void TestDevicesList::searchClauseChecksPushedObjects()
{
    DemoAccount &account = m_server->account();
    account.objects[1].name = QStringLiteral("Поиск 1");
    account.objects[2].name = QStringLiteral("Поиск 2");
    account.objects[2].idDevGroup = account.objects[1].idDevGroup;
    const int group = account.objects[1].idDevGroup;
    QVERIFY(startAndWait());

    QSignalSpy reloaded(m_list.get(), &DevicesList::reloadFinished);
    const QJsonObject clause{{"SQL", "qupper(d.name) like ?"}, {"SQLValues", QJsonArray{"ПОИСК%"}}};
    m_list->setState({{"Clause", clause}});
    QVERIFY(reloaded.wait(5000));
    QCOMPARE(objectTags(), (QList<int>{1, 2}));
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Найдено: 2"));

    QSignalSpy changed(m_list.get(), &DevicesList::changedDevices);
    auto pushAndWait = [&](int idDev, int kind) {
        changed.clear();
        push(idDev);
        return waitForChange(changed, idDev, kind);
    };
    addServerObject(601, QStringLiteral("Поиск 3"), group);
    QVERIFY(pushAndWait(601, DevicesListDbManager::ChangeAdded));
    QCOMPARE(objectTags(), (QList<int>{1, 2, 601}));
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Найдено: 3"));

    addServerObject(602, QStringLiteral("Другой"), group);
    QVERIFY(pushAndWait(602, DevicesListDbManager::ChangeAdded));
    QCOMPARE(objectTags(), (QList<int>{1, 2, 601}));
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Найдено: 3"));

    account.objects[1].name = QStringLiteral("Иной");
    account.objects[1].idUpdate = account.nextUpdate();
    QVERIFY(pushAndWait(1, DevicesListDbManager::ChangeBase));
    QCOMPARE(objectTags(), (QList<int>{2, 601}));
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Найдено: 2"));
    QCOMPARE(total(-group), 2);

    account.objects[602].name = QStringLiteral("поиск 4");
    account.objects[602].idUpdate = account.nextUpdate();
    QVERIFY(pushAndWait(602, DevicesListDbManager::ChangeBase));
    QCOMPARE(objectTags(), (QList<int>{2, 601, 602}));
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Найдено: 3"));
    QCOMPARE(total(-group), 3);

    // The saved-lists bar starts again at "Все" after a reconnect, so the
    // rebuilt tree must not stay filtered by the clause of the lost session.
    m_list->reset();
    QVERIFY(startAndWait());
    QVERIFY(!m_list->state().contains(QStringLiteral("Clause")));
    QVERIFY(objectTags().size() > 3);
    QVERIFY(!row(ObjectRow::RootTag)->name().startsWith(QStringLiteral("Найдено")));
}

void TestDevicesList::offlineMarks_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<int>("offline");

    QTest::newRow("900-s-old") << qint64(900) << 1;
    QTest::newRow("899-s-old") << qint64(899) << 0;
    QTest::newRow("future-event") << qint64(-3600) << 0;
    QTest::newRow("no-event-ever") << qint64(-1) << 1;
}

void TestDevicesList::offlineMarks()
{
    QFETCH(qint64, age);
    QFETCH(int, offline);

    QVERIFY(startAndWait());
    const qint64 now = 1700000000;
    QmlTreeModelItem *item = row(objectTags().first());
    QJsonObject json = item->jsonObject();
    if (age == -1)
        json.remove("tm_event");
    else
        json.insert("tm_event", double(now - age));
    json.insert("f_offline", 0);
    item->setJsonObject(json);

    QSignalSpy dataChanged(m_list->model(), &QAbstractItemModel::dataChanged);
    m_list->checkOfflineDevicesAt(now);
    QCOMPARE(item->jsonObject().value("f_offline").toInt(), offline);
    // Rows already offline or still online are not touched.
    bool rowRedrawn = false;
    for (const QList<QVariant> &args : dataChanged) {
        const QModelIndex index = args.at(0).toModelIndex();
        rowRedrawn = rowRedrawn || m_list->model()->itemFromIndex(index) == item;
    }
    QCOMPARE(rowRedrawn, offline == 1);
}

void TestDevicesList::offlineCheckRunsByItself()
{
    // An empty group row: no state pass writes its fields, and without any
    // event it counts as offline once checked.
    DemoGroup empty;
    empty.id = 77;
    empty.name = QStringLiteral("Пустая");
    empty.idOrg = 1;
    empty.idUser = 1;
    m_server->account().groups.insert(empty.id, empty);
    m_list->setOfflineCheckInterval(20);
    QVERIFY(startAndWait());
    QCOMPARE(row(-77)->hasChildren(), false);
    QTRY_COMPARE_WITH_TIMEOUT(row(-77)->jsonObject().value("f_offline").toInt(), 1, 2000);
}

void TestDevicesList::filterAndSearchStayInForce()
{
    QVERIFY(startAndWait());
    QmlTreeModel *model = m_list->model();
    auto shown = [model] {
        QList<int> tags;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QmlTreeModelItem *item = model->item(r);
            if (item->tag().toInt() > 0 && !item->isFiltered())
                tags << item->tag().toInt();
        }
        return tags;
    };
    auto passing = [model](const QmlTreeModel::Filter &a, const QmlTreeModel::Filter &b) {
        QList<int> tags;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QmlTreeModelItem *item = model->item(r);
            if (item->tag().toInt() > 0 && (!a || a(item)) && (!b || b(item)))
                tags << item->tag().toInt();
        }
        return tags;
    };
    const QString text = QStringLiteral("а");
    const auto search = DevicesFilters::searchPredicate(text);
    const auto parked = DevicesFilters::statusPredicate(DevicesFilterParked);

    // The status filter applies at once, with the text typed before it.
    m_list->setSearchText(text);
    m_list->setFilter(DevicesFilterParked);
    QCOMPARE(m_list->isSearchPending(), false);
    const QList<int> both = passing(search, parked);
    QCOMPARE(shown(), both);
    QVERIFY(both.size() < objectTags().size());
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Найдено: %1").arg(both.size()));

    m_list->setFilter(DevicesFilterAll);
    QCOMPARE(shown(), passing(search, nullptr));
    m_list->setFilter(DevicesFilterParked);
    m_list->setSearchText(QString());
    QTRY_COMPARE(m_list->isSearchPending(), false);
    QCOMPARE(shown(), passing(nullptr, parked));

    // A full reload keeps both in force.
    m_list->setSearchText(text);
    QSignalSpy reloaded(m_list.get(), &DevicesList::reloadFinished);
    m_list->reload();
    QVERIFY(reloaded.wait(15000));
    QCOMPARE(shown(), passing(search, parked));
}

// The first tree of an empty cache has no states: a status filter chosen
// then is judged again once the subscription's first states are written.
void TestDevicesList::statusFilterJudgesTheStatesThatArriveAfterIt()
{
    // The account's objects drive a trip of minutes every two hours, so at
    // some times of the day none drives: the simulation is put at the latest
    // moment of the last two hours at which some do.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 busy = 0;
    for (qint64 t = now; t > now - 7200 && busy == 0; t -= 30) {
        for (const DemoObject &object : m_server->account().objects) {
            if (!object.removed && !object.offline && DemoCourse(object).segmentAt(t).moving) {
                busy = t;
                break;
            }
        }
    }
    QVERIFY(busy > 0);
    m_server->simulation()->setClock(quint32(busy));
    m_list->setFilter(DevicesFilterMoving);
    QVERIFY(startAndWait());
    QmlTreeModel *model = m_list->model();
    // Some objects of the account have no sensors: the states are waited for.
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int r = 0; r < model->rowCount(); ++r) {
                const QmlTreeModelItem *item = model->item(r);
                if (item->tag().toInt() > 0 && !item->row().contains(QStringLiteral("is_moving")))
                    return false;
            }
            return m_list->worker()->queuedTasks().isEmpty() && !m_list->isReloading();
        },
        20000));
    const auto moving = DevicesFilters::statusPredicate(DevicesFilterMoving);
    QList<int> shown;
    QList<int> passing;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QmlTreeModelItem *item = model->item(r);
        if (item->tag().toInt() <= 0)
            continue;
        if (!item->isFiltered())
            shown << item->tag().toInt();
        if (moving(item))
            passing << item->tag().toInt();
    }
    QVERIFY(!passing.isEmpty());
    QVERIFY(passing.size() < objectTags().size());
    QCOMPARE(shown, passing);
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Найдено: %1").arg(passing.size()));
}

void TestDevicesList::stateRestoresView()
{
    QVERIFY(startAndWait());
    QmlTreeModel *model = m_list->model();
    QmlTreeProxyModel *proxy = m_list->proxyModel();
    proxy->expandItem(row(-1));
    proxy->expandItem(row(-2));
    QmlTreeModelItem *object = nullptr;
    for (QmlTreeModelItem *child : row(-2)->children()) {
        if (child->tag().toInt() > 0)
            object = child;
    }
    QVERIFY(object);
    const int objectTag = object->tag().toInt();
    model->setCurrentItem(object);
    proxy->setContentY(240);

    const QJsonObject saved = m_list->state();
    QCOMPARE(saved.value("expandedTags").toArray(), (QJsonArray{ObjectRow::RootTag, -1, -2}));
    QCOMPARE(saved.value("currentTag").toInt(), objectTag);
    QCOMPARE(saved.value("contentY").toDouble(), 240.0);

    // Another view in between: everything collapsed, the root current, scrolled back.
    m_list->setSearchText(QStringLiteral("zzz"));
    m_list->setSearchText(QString());
    QTRY_COMPARE(m_list->isSearchPending(), false);
    proxy->setContentY(0);
    QCOMPARE(row(-1)->isCollapsed(), true);

    QSignalSpy reloaded(m_list.get(), &DevicesList::reloadFinished);
    QSignalSpy scrolled(proxy, &QmlTreeProxyModel::contentYChanged);
    m_list->setState(saved);
    QVERIFY(reloaded.wait(5000));
    QCOMPARE(row(-1)->isCollapsed(), false);
    QCOMPARE(row(-2)->isCollapsed(), false);
    QCOMPARE(row(-3)->isCollapsed(), true);
    QCOMPARE(model->currentItem()->tag().toInt(), objectTag);
    QCOMPARE(proxy->contentY(), 240.0);
    QCOMPARE(scrolled.count(), 1);

    // After a reconnect the rebuilt tree shows the view saved before.
    m_list->reset();
    QVERIFY(startAndWait());
    QCOMPARE(row(-1)->isCollapsed(), false);
    QCOMPARE(row(-2)->isCollapsed(), false);
    QCOMPARE(row(-3)->isCollapsed(), true);
    QCOMPARE(model->currentItem()->tag().toInt(), objectTag);

    // A fresh clause without view keys: every group open, the root current.
    const QJsonObject clause{{"SQL", "d.id_dev > ?"}, {"SQLValues", QJsonArray{"0"}}};
    m_list->setState({{"Clause", clause}});
    QVERIFY(reloaded.wait(5000));
    QCOMPARE(row(-1)->isCollapsed(), false);
    QCOMPARE(row(-3)->isCollapsed(), false);
    QCOMPARE(model->currentItem()->tag().toInt(), ObjectRow::RootTag);
    QCOMPARE(row(ObjectRow::RootTag)->name(), QStringLiteral("Найдено: %1").arg(objectTags().size()));
}

void TestDevicesList::rowClicks()
{
    QVERIFY(startAndWait());
    QmlTreeProxyModel *proxy = m_list->proxyModel();
    QSignalSpy favorite(m_list.get(), &DevicesList::favoriteChanged);
    QSignalSpy info(m_list.get(), &DevicesList::showObjectInfo);
    auto proxyRow = [proxy](int tag) {
        for (int r = 0; r < proxy->rowCount(); ++r) {
            if (proxy->index(r, 0).data(QmlTreeModel::TagRole).toInt() == tag)
                return r;
        }
        return -1;
    };
    proxy->expandItem(row(-1));
    const int group = proxyRow(-1);
    proxy->onRowClicked(group, 0, QStringLiteral("favorite"));
    QCOMPARE(favorite.count(), 0);

    int objectTag = 0;
    for (QmlTreeModelItem *child : row(-1)->children()) {
        if (child->tag().toInt() > 0)
            objectTag = child->tag().toInt();
    }
    QVERIFY(objectTag > 0);
    proxy->onRowClicked(proxyRow(objectTag), 0, QStringLiteral("favorite"));
    proxy->onRowClicked(proxyRow(objectTag), 0, QStringLiteral("favorite"));
    QCOMPARE(favorite.count(), 2);
    QCOMPARE(favorite.at(0), (QList<QVariant>{objectTag, 1}));
    QCOMPARE(favorite.at(1), (QList<QVariant>{objectTag, 0}));

    proxy->onRowClicked(proxyRow(objectTag), 0, QStringLiteral("info"));
    proxy->onRowClicked(proxyRow(objectTag), 0, QStringLiteral("name"));
    QCOMPARE(info.count(), 1);
    QCOMPARE(info.at(0).at(0).toInt(), objectTag);
}
