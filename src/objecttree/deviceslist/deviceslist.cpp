#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslist_p.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>

#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslistnetmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/heaprelease.h"
#include "deviceslist/iconsdownloadmanager.h"
#include "deviceslist/treebatch.h"
#include "general/threadconnection.h"
#include "general/useraccount.h"
#include "logging/eventlooplagprobe.h"

using namespace DevicesListParts;

DevicesList::DevicesList(WebSocketClient *client, UserAccount *account)
    : d(std::make_unique<DevicesListPrivate>())
{
    d->client = client;
    d->account = account;
    // Named for the lag probe's log: these timers have no parent to tell them by.
    d->offlineTimer.setObjectName(QStringLiteral("offlineCheck"));
    d->heldChangesTimer.setObjectName(QStringLiteral("heldChanges"));
    d->rowUpdatesTimer.setObjectName(QStringLiteral("rowUpdates"));
    d->searchTimer.setObjectName(QStringLiteral("quickSearch"));
    d->searchSliceTimer.setObjectName(QStringLiteral("quickSearchSlice"));
    d->searchTimer.setSingleShot(true);
    d->searchTimer.setInterval(DefaultSearchPauseMs);
    connect(&d->searchTimer, &QTimer::timeout, this, &DevicesList::startSearchPass);
    d->searchSliceTimer.setSingleShot(true);
    d->searchSliceTimer.setInterval(0);
    connect(&d->searchSliceTimer, &QTimer::timeout, this, &DevicesList::runSearchSlice);
    // Rows inserted or removed renumber the rows the verdict was made for.
    const auto restartSearch = [this] { d->search.next = 0; };
    connect(&d->model, &QAbstractItemModel::rowsInserted, this, restartSearch);
    connect(&d->model, &QAbstractItemModel::rowsRemoved, this, restartSearch);
    connect(&d->model, &QAbstractItemModel::modelReset, this, restartSearch);
    d->offlineTimer.setSingleShot(true);
    d->offlineTimer.setTimerType(Qt::VeryCoarseTimer);
    d->offlineTimer.setInterval(DefaultOfflineCheckMs);
    connect(&d->offlineTimer, &QTimer::timeout, this, [this] {
        checkOfflineDevices();
        d->offlineTimer.start();
    });
    d->heldChangesTimer.setSingleShot(true);
    connect(&d->heldChangesTimer, &QTimer::timeout, this, &DevicesList::applyHeldChanges);
    d->rowUpdatesTimer.setSingleShot(true);
    d->rowUpdatesTimer.setInterval(0);
    connect(&d->rowUpdatesTimer, &QTimer::timeout, this, &DevicesList::applyRowUpdates);
}

DevicesList::~DevicesList()
{
    qDebug() << "[DevicesList] ~DevicesList";
    disconnect();
    reset();
    delete d->worker;
    delete d->netManager;
    delete d->dbManager;
}

void DevicesList::init()
{
    qDebug() << "[DevicesList] init";
    d->proxy.setSourceModel(&d->model);
    d->worker = new DevicesListWorker;
    d->dbManager = new DevicesListDbManager;
    d->netManager = new DevicesListNetManager(d->client);
    connect(d->netManager, &DevicesListNetManager::taskComplited, this, &DevicesList::onNetTaskComplited);
    connect(&d->proxy, QOverload<const QVariant &>::of(&QmlTreeProxyModel::qmlLeftClicked), this,
            &DevicesList::onRowClicked);
}

QmlTreeModel *DevicesList::model() const
{
    return &d->model;
}

QmlTreeProxyModel *DevicesList::proxyModel() const
{
    return &d->proxy;
}

QmlTreeModelItem *DevicesList::currentItem() const
{
    return d->model.currentItem();
}

DevicesListNetManager *DevicesList::netManager() const
{
    return d->netManager;
}

DevicesListWorker *DevicesList::worker() const
{
    return d->worker;
}

DevicesListDbManager *DevicesList::dbManager() const
{
    return d->dbManager;
}

bool DevicesList::isReloading() const
{
    return d->isReloading;
}

void DevicesList::setIsReloading(bool reloading)
{
    if (d->isReloading == reloading)
        return;
    d->isReloading = reloading;
    emit isReloadingChanged();
}

void DevicesList::setOfflineCheckInterval(int msec)
{
    d->offlineTimer.setInterval(msec);
}

void DevicesList::connectRun()
{
    const quint64 run = d->run;
    auto live = [this, run] { return d->run == run; };
    DevicesListWorker *worker = d->worker;
    DevicesListDbManager *writer = d->dbManager;
    d->runConnections = {
        connect(worker, &DevicesListWorker::clearModel, this,
                [this, live] {
                    if (live())
                        d->model.beginPrepare();
                }),
        // A batch of a run that was reset is left alone: its rows go with it.
        connect(worker, &DevicesListWorker::addItems, this,
                [this, live](const TreeBatch &batch) {
                    if (live())
                        addItems(batch);
                }),
        connect(worker, &DevicesListWorker::delItem, this,
                [this, live](QmlTreeModelItem *item) {
                    if (live())
                        delItem(item);
                }),
        connect(worker, &DevicesListWorker::updateItems, this,
                [this, live](const ObjectRowUpdates &updates) {
                    if (live())
                        onRowUpdates(updates);
                }),
        connect(worker, &DevicesListWorker::taskComplited, this,
                [this, live](int task) {
                    if (live())
                        onWorkerTaskComplited(task);
                }),
        connect(worker, &DevicesListWorker::reloaded, this,
                [this, live](bool showGroups, bool hasUnknownGroups) {
                    if (live())
                        onTaskReloadComplited(showGroups, hasUnknownGroups);
                }),
        connect(writer, &DevicesListDbManager::changedDevices, this,
                [this, live](const QJsonArray &records) {
                    if (live())
                        onChangedDevices(records);
                }),
        connect(writer, &DevicesListDbManager::taskComplited, this,
                [this, live](int task, bool updated) {
                    if (live())
                        onDBTaskComplited(task, updated);
                }),
        connect(writer, &DevicesListDbManager::changesWritten, this,
                [this, live](const ObjectChangeBatch &changes) {
                    if (live())
                        onChangesWritten(changes);
                }),
    };
}

void DevicesList::start()
{
    if (d->started) {
        qWarning() << "Device list update already running";
        return;
    }
    if (!d->worker) {
        qWarning() << "[DevicesList] start before init";
        return;
    }
    d->started = true;
    setIsReloading(true);
    qDebug() << "[DevicesList] Start";
    d->pendingChanges = QJsonArray();
    d->reloadsPending = 0;
    d->askedMissingGroups.clear();
    d->reloadAfterChanges = false;
    d->reloadedInRun = false;
    d->statesResumedAfter = 0;
    d->readingAgain = false;
    connectRun();

    d->dbManager->setAccout(d->account ? d->account->idUser : 0);
    d->worker->startRun(d->account);
    d->netManager->start();

    auto *icons = new IconsDownloadManager(d->client, QStringLiteral("sensors"), this);
    connect(icons, &IconsDownloadManager::iconsUpdated, d->worker, [this] { d->worker->loadSensorIcons(); });
    connect(icons, &IconsDownloadManager::finished, icons, &QObject::deleteLater);
    if (!icons->doWork())
        icons->deleteLater();
}

void DevicesList::reset()
{
    qDebug() << "[DevicesList] Reset";
    d->started = false;
    ++d->run;
    for (const QMetaObject::Connection &connection : qAsConst(d->runConnections))
        disconnect(connection);
    d->runConnections.clear();
    QElapsedTimer clock;
    clock.start();
    if (d->worker) {
        d->worker->abort();
        d->worker->wait();
    }
    const qint64 workerMs = clock.restart();
    if (d->dbManager) {
        d->dbManager->abort();
        d->dbManager->wait();
    }
    const qint64 writerMs = clock.restart();
    if (d->worker && d->dbManager)
        qDebug() << "[DevicesList] Workers is running:" << d->worker->isRunning() << d->dbManager->isRunning();
    if (d->netManager)
        d->netManager->reset();
    // What was held for the rows of a big account goes on a pool thread.
    disposeLater(d->pendingChanges);
    ObjectChangeBatch::dispose(std::move(d->heldChanges));
    d->heldChanges.clear();
    ObjectChangeBatch::dispose(std::move(d->applyingChanges));
    d->applyingChanges.clear();
    d->roundChangedStates = false;
    d->heldChangesTimer.stop();
    disposeLater(d->rowUpdates);
    d->rowUpdatesFrom = 0;
    d->rowUpdatesTimer.stop();
    d->recountAfterUpdates = false;
    // The next tree is filtered by the text as it stands then.
    d->searchTimer.stop();
    cancelSearchPass();
    // The view (open groups, current row) is kept for the next start, but not
    // the search: the saved-lists bar starts again at its "Все" tab.
    d->state.remove(ClauseKey);
    // A reload cut short leaves rows in the model's batch; they go too.
    d->model.beginPrepare();
    d->model.clear();
    d->merger.clear();
    qInfo() << "[DevicesList] Reset: tree builder stopped in" << workerMs << "ms, cache writer in" << writerMs
             << "ms, rows freed in" << clock.elapsed() << "ms";
    HeapRelease::request();
    emit reseted();
}

void DevicesList::reload()
{
    reload(true);
}

void DevicesList::reload(bool saveState)
{
    qDebug() << "[DevicesList] reload";
    if (saveState)
        saveViewState();
    // Outside a run the builder has no account and the cache may be closed;
    // the next start rebuilds the tree with the state kept here.
    if (!d->started)
        return;
    setIsReloading(true);
    d->reloadedInRun = true;
    d->keepViewOfArrival = saveState;
    d->offlineTimer.stop();
    const QJsonObject clause = d->clause();
    QVariantMap params;
    params.insert(QStringLiteral("sqlClause"), clause.value(QStringLiteral("SQL")).toString());
    params.insert(QStringLiteral("sqlValues"), clause.value(QStringLiteral("SQLValues")).toArray().toVariantList());
    params.insert(QStringLiteral("showGroups"), clause.value(QStringLiteral("showGroups")).toBool(true));
    if (!d->worker->queuedTasks().contains(DevicesListTasks::DeviceList))
        ++d->reloadsPending;
    // Rows the reload would write unchanged are shared with the shown ones.
    d->worker->setShownRows(ObjectRow::shownRows(d->model));
    d->worker->addTask(DevicesListTasks::DeviceList, params);
    d->worker->addTask(DevicesListTasks::States);
    d->worker->addTask(DevicesListTasks::Sensors);
    d->worker->addTask(DevicesListTasks::Tags);
}

void DevicesList::onNetTaskComplited(const DevicesListTasks::Task &task)
{
    // A reply that arrives outside a run is not written; its payload goes with the task.
    if (!d->started)
        return;
    d->dbManager->addTask(task);
    // The states subscription resumed one below the newest state held: a
    // server whose counters went on sends at least that state again (or a
    // later one of its object). A first reply without a state (a PBDevStates
    // without one is no bytes at all) comes from a server whose counters lie
    // below the cache's: restarted from scratch or restored from a copy. It
    // pushes its changes from then on, but what it held at the login would
    // wait for each object's next report.
    if (task.type == DevicesListTasks::States && task.isSubscribe && task.isFirstReply) {
        qInfo() << "[DevicesList] The states subscription's first reply:" << (task.data ? int(task.data->size()) : -1)
                << "bytes, after" << d->statesResumedAfter;
        if (d->statesResumedAfter > 0 && task.data && task.data->empty())
            readEverythingAgain();
    }
}

void DevicesList::readEverythingAgain()
{
    if (d->readingAgain)
        return;
    d->readingAgain = true;
    qInfo() << "[DevicesList] The server holds no state as new as the cache's (restarted from scratch or restored"
               " from a copy): its states, sensors and information rows are read again from its start";
    // Queued before the replies, so that they are written after it: the
    // counters of this server's life replace those of the earlier one.
    d->dbManager->addTask(DevicesListTasks::ForgetVersions, nullptr, false);
    // One-shot replies change their rows as they are written, whatever the
    // tree builder read last. The subscriptions stay: they carry the pushes.
    d->netManager->getDevStates(0, false, 0);
    d->netManager->getDevStatesSensors(0, false, 0);
    d->netManager->getDevicesInfoList(0, false, 0);
}

void DevicesList::onDBTaskComplited(int task, bool updated)
{
    switch (task) {
    case DevicesListTasks::DeviceList:
        // A full list that only repeated the cache leaves the tree read from
        // it, unless this run has not read one yet.
        if (updated || !d->reloadedInRun)
            reload(true);
        break;
    case DevicesListTasks::Groups:
        if (updated)
            reload(true);
        break;
    default:
        break;
    }
}

void DevicesList::addItems(const TreeBatch &batch)
{
    TreeBatch taken = batch;
    d->model.addPreparedItems(taken.take(), batch.parent());
}

void DevicesList::delItem(QmlTreeModelItem *item)
{
    d->model.removePreparedItem(item);
}

void DevicesList::onWorkerTaskComplited(int task)
{
    if (task != DevicesListTasks::States)
        return;
    if (!d->rowUpdates.isEmpty()) {
        d->recountAfterUpdates = true;
        return;
    }
    QmlTreeModelItem *root = d->root();
    if (isRow(root))
        ObjectRow::updateOnlineDevices(root);
}

void DevicesList::onTaskReloadComplited(bool showGroups, bool hasUnknownGroups)
{
    d->showGroups = showGroups;
    // A row chosen or a group opened while the tree was read is the view the
    // new tree shows, not the one saved when the reload was asked for.
    if (d->keepViewOfArrival)
        saveViewState();
    d->model.endPrepare();
    d->merger.clear();
    // Rows of passes read before the reload are older than what it read.
    d->rowUpdates.clear();
    d->rowUpdatesFrom = 0;
    d->rowUpdatesTimer.stop();
    // The tree just replaced was as big as the new one.
    HeapRelease::request();
    applyFilter();
    restoreViewState();
    if (hasUnknownGroups)
        requestMissingGroups(0);
    if (d->reloadsPending > 0)
        --d->reloadsPending;
    // A later reload may have read the cache before the changes held back
    // were written: they wait for its tree.
    if (d->reloadsPending > 0) {
        emit reloadFinished(showGroups);
        return;
    }
    setIsReloading(false);
    EventLoopLagProbe::mark("tree-loaded");
    emit reloadFinished(showGroups);
    d->offlineTimer.start();
    // Pushes written while the reload ran may be newer than what it read.
    if (!d->heldChanges.changes().isEmpty() || !d->applyingChanges.changes().isEmpty())
        applyHeldChanges();
    if (!d->netManager->isDevStatesSubscribed())
        subscribeLate();
    if (!d->pendingChanges.isEmpty()) {
        const QJsonArray pending = d->pendingChanges;
        d->pendingChanges = QJsonArray();
        onChangedDevices(pending);
    }
}

void DevicesList::subscribeLate()
{
    // The marks are maxima over the whole object table, a scan of the file:
    // they are read on a pool thread with a connection of its own, so that a
    // big account's reload does not stand still on them.
    if (d->readingMarks && d->marksRun == d->run)
        return;
    d->readingMarks = true;
    d->marksRun = d->run;
    const auto run = d->run;
    auto marks = std::make_shared<ObjectStore::UpdateMarks>();
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, marks, run] {
        watcher->deleteLater();
        if (run == d->marksRun)
            d->readingMarks = false;
        // A run that ended meanwhile, or a subscription made since, asks nothing.
        if (!d->started || run != d->run || d->netManager->isDevStatesSubscribed())
            return;
        // Without the marks everything is asked for, as for an empty cache.
        d->netManager->getDevicesInfoList(marks->info, true, 0);
        // One below the newest state held, which costs that one state again:
        // its first reply then tells whether the server's counters went on
        // (onNetTaskComplited).
        d->statesResumedAfter = marks->states > 0 ? marks->states - 1 : 0;
        qInfo() << "[DevicesList] States subscribed after" << d->statesResumedAfter;
        d->netManager->getDevStates(d->statesResumedAfter, true, 0);
        d->netManager->getDevStatesSensors(marks->sensors, true, 0);
        d->netManager->getDevStatesTags(0, true, 0);
    });
    watcher->setFuture(runOnOwnConnection(nullptr, DatabaseSource::of(MainConnection), QStringLiteral("UpdateMarks"),
                                          [marks](const QString &connectionName) {
                                              *marks = ObjectStore(connectionName).updateMarks();
                                              return true;
                                          }));
}

void DevicesList::setHideEmptyGroups(bool enabled)
{
    d->hideEmptyGroups = enabled;
    if (d->worker)
        d->worker->setHideEmptyGroups(enabled);
    reload(true);
}
