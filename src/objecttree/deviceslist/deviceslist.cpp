#include "deviceslist/deviceslist.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>

#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslistnetmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/deviceslistworker.h"
#include "deviceslist/heaprelease.h"
#include "deviceslist/iconsdownloadmanager.h"
#include "deviceslist/objectrow.h"
#include "deviceslist/treebatch.h"
#include "general/devicerules.h"
#include "general/disposeonpool.h"
#include "general/threadconnection.h"
#include "general/useraccount.h"
#include "logging/eventlooplagprobe.h"
#include "logging/latencyprobe.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "stores/objectstore.h"
#include "general/sharednames.h"

namespace {

const QString MainConnection = SharedNames::MainDatabase;
const QString ClauseKey = QStringLiteral("Clause");
const QString ExpandedTagsKey = QStringLiteral("expandedTags");
const QString CurrentTagKey = QStringLiteral("currentTag");
const QString ContentYKey = QStringLiteral("contentY");
const QString GroupKey = QStringLiteral("id_dev_group");
const QString TotalDevicesKey = QStringLiteral("totalDevices");
// Objects whose held changes are written into their rows in one event.
constexpr int ChangesPerSlice = 500;

// Empties a container; a big one is freed on a pool thread.
template<class Container>
void disposeLater(Container &container)
{
    if (container.size() < 2000) {
        container = Container();
        return;
    }
    disposeOnPool(std::move(container));
    container = Container();
}

int tagOf(const QmlTreeModelItem *item)
{
    return item->tag().toInt();
}

bool isRow(const QmlTreeModelItem *item)
{
    return item->tag().isValid();
}

// Takes an object row out of its group's totals.
void uncount(QmlTreeModelItem *item)
{
    if (item->parent())
        ObjectRow::addToValue(item->parent(), TotalDevicesKey, -1, true);
}

} // namespace

class DevicesListPrivate
{
public:
    bool started = false;
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    WebSocketClient *client = nullptr;
    DevicesListNetManager *netManager = nullptr;
    DevicesListDbManager *dbManager = nullptr;
    DevicesListWorker *worker = nullptr;
    UserAccount *account = nullptr;
    bool hideEmptyGroups = false;
    int filter = DevicesFilterAll;
    // The text typed last, and the one the rows are filtered by.
    QString searchText;
    QString shownSearchText;
    // The quick search of the text typed last: it waits for a pause in
    // typing, then its verdict is made a slice of rows per event and written
    // into the rows in one step. A newer text, the status filter or a reload
    // cancels it; a change of the tree's rows starts its verdict again.
    QTimer searchTimer;
    QTimer searchSliceTimer;
    struct SearchPass
    {
        bool running = false;
        QString text;
        int filter = DevicesFilterAll;
        QList<QmlTreeModel::Filter> predicates;
        QVector<bool> verdict;
        int next = 0;
    } search;
    QJsonObject state;
    bool isReloading = false;
    // Reloads handed to the builder whose trees have not arrived yet; a
    // reload still waiting in its queue is replaced, not added to.
    int reloadsPending = 0;
    QTimer offlineTimer;
    ObjectRow::RowMerger merger;
    // State and sensor pushes written since the last time they were applied,
    // the newest of each object; applied once the builder's batch interval
    // has passed, so that a burst of pushes changes each row once.
    ObjectChangeBatch heldChanges;
    QTimer heldChangesTimer;
    // The held changes being written into the rows, a slice per event so
    // that a round of many objects does not stop the window for long.
    ObjectChangeBatch applyingChanges;
    int applyingFrom = 0;
    // A slice of the round being written changed states: the online counts
    // follow after its last slice.
    bool roundChangedStates = false;
    // Partial rows of the builder's passes waiting to be written, a slice
    // per event: a pass over every object arrives as many signals at once.
    ObjectRowUpdates rowUpdates;
    int rowUpdatesFrom = 0;
    QTimer rowUpdatesTimer;
    // A state pass ended while its rows waited: the online counts follow them.
    bool recountAfterUpdates = false;

    // Counts resets: results queued by the workers before a reset carry an
    // older number and are dropped.
    quint64 run = 0;
    // The update marks of the run marksRun are being read for a late subscription.
    bool readingMarks = false;
    quint64 marksRun = 0;
    QList<QMetaObject::Connection> runConnections;
    // As the last reload built the tree: false for a flat list under the root.
    bool showGroups = true;
    // Change records that came while a reload ran; applied once it is done,
    // since the reload may have read the cache before they were written.
    QJsonArray pendingChanges;
    // A reload was asked for since the run started.
    bool reloadedInRun = false;
    // The missing group ids asked for last: the same set is not asked again.
    QSet<int> askedMissingGroups;
    // A placed object found its group in the cache but not in the tree.
    bool reloadAfterChanges = false;

    ObjectStore store() const { return ObjectStore(MainConnection); }
    QmlTreeModelItem *root() const { return model.itemByTag(ObjectRow::RootTag); }
    QJsonObject clause() const { return state.value(ClauseKey).toObject(); }
    QString clauseSql() const { return clause().value(QStringLiteral("SQL")).toString(); }
    bool narrowed() const
    {
        return !shownSearchText.isEmpty() || DevicesFilters::statusPredicate(filter) || !clauseSql().isEmpty();
    }
};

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

int DevicesList::filter() const
{
    return d->filter;
}

QString DevicesList::searchText() const
{
    return d->searchText;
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

void DevicesList::setSearchPause(int msec)
{
    d->searchTimer.setInterval(msec);
}

bool DevicesList::isSearchPending() const
{
    return d->searchTimer.isActive() || d->search.running;
}

int DevicesList::searchProgress() const
{
    return d->search.running ? d->search.next : -1;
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
    if (d->started)
        d->dbManager->addTask(task);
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

void DevicesList::onChangesWritten(const ObjectChangeBatch &changes)
{
    // A first reply may hold every object: the builder reads it from the
    // cache, states and sensors after its batch interval, tags at once.
    if (changes.rereadParts & (ObjectChange::StatePart | ObjectChange::SensorsPart))
        d->worker->addTask(DevicesListTasks::RefreshStates);
    if (changes.rereadParts & ObjectChange::TagsPart)
        d->worker->addTask(DevicesListTasks::Tags);
    if (changes.changes().isEmpty())
        return;
    // A reply to a one-shot request and the tags change their rows at once;
    // what is held of the same objects is older and goes.
    ObjectChangeBatch now;
    if (changes.oneShot) {
        now = changes;
    } else {
        // Shared, not copied entry by entry, when nothing is held: a round of
        // every object costs nothing here.
        if (d->heldChanges.isEmpty())
            d->heldChanges = changes;
        else
            d->heldChanges.append(changes);
        for (const ObjectChange &change : changes.changes()) {
            if (change.parts & ObjectChange::TagsPart) {
                ObjectChange &tags = now.entry(change.idDev);
                tags.parts = ObjectChange::TagsPart;
                tags.tags = change.tags;
            }
        }
    }
    d->heldChanges.dropPartsOf(now);
    d->applyingChanges.dropPartsOf(now);
    // While a reload runs the rows may be replaced: everything waits for it.
    if (d->isReloading) {
        d->heldChanges.append(now);
        return;
    }
    if (!now.changes().isEmpty() && applyToRows(now))
        recountOnline();
    if (!d->heldChanges.changes().isEmpty() && !d->heldChangesTimer.isActive())
        d->heldChangesTimer.start(d->worker->batchInterval());
}

void DevicesList::applyHeldChanges()
{
    if (d->isReloading)
        return;
    d->heldChangesTimer.stop();
    // Changes held meanwhile are newer and wait for the next round.
    if (d->applyingChanges.changes().isEmpty()) {
        d->applyingChanges = d->heldChanges;
        d->applyingFrom = 0;
        d->heldChanges.clear();
    }
    if (applyToRows(d->applyingChanges.slice(d->applyingFrom, ChangesPerSlice)))
        d->roundChangedStates = true;
    d->applyingFrom += ChangesPerSlice;
    if (d->applyingFrom >= d->applyingChanges.changes().size()) {
        // A round of every object is a million small blocks: they are given
        // back on a worker thread, not in one stretch of the window's.
        ObjectChangeBatch::dispose(std::move(d->applyingChanges));
        d->applyingChanges.clear();
        // The whole tree is counted once a round, after its last slice, not
        // once a slice: a round's cost stays bounded by the objects it changed.
        if (d->roundChangedStates)
            recountOnline();
        d->roundChangedStates = false;
    }
    if (!d->applyingChanges.changes().isEmpty())
        d->heldChangesTimer.start(0);
    else if (!d->heldChanges.changes().isEmpty())
        d->heldChangesTimer.start(d->worker->batchInterval());
}

bool DevicesList::applyToRows(const ObjectChangeBatch &changes)
{
    const int missing = ObjectRow::applyChanges(d->merger, &d->model, changes, d->worker->sensorIcons(),
                                                QDateTime::currentSecsSinceEpoch());
    if (missing > 0)
        qDebug() << "[DevicesList] changes for objects without a row:" << missing;
    bool states = false;
    for (const ObjectChange &change : changes.changes())
        states = states || (change.parts & ObjectChange::StatePart);
    return states;
}

void DevicesList::recountOnline()
{
    QmlTreeModelItem *root = d->root();
    if (isRow(root))
        ObjectRow::updateOnlineDevices(root);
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

void DevicesList::onRowUpdates(const ObjectRowUpdates &updates)
{
    d->rowUpdates += updates;
    if (!d->rowUpdatesTimer.isActive())
        d->rowUpdatesTimer.start();
}

void DevicesList::applyRowUpdates()
{
    const QString eventKey = QStringLiteral("tm_event");
    const int end = qMin(d->rowUpdates.size(), d->rowUpdatesFrom + ChangesPerSlice);
    int missing = 0;
    for (int i = d->rowUpdatesFrom; i < end; ++i) {
        const ObjectRowUpdate &update = d->rowUpdates.at(i);
        if (!d->merger.merge(&d->model, update.idDev, update.values)) {
            ++missing;
            continue;
        }
        const QmlTreeValue event = update.values.value(eventKey);
        if (!event.isUndefined())
            LatencyProbe::rowUpdated(update.idDev, qint64(event.toDouble()));
    }
    if (missing > 0)
        qWarning() << "[DevicesList] id_dev not found for update:" << missing << "objects";
    d->rowUpdatesFrom = end;
    if (d->rowUpdatesFrom < d->rowUpdates.size()) {
        d->rowUpdatesTimer.start();
        return;
    }
    d->rowUpdates.clear();
    d->rowUpdatesFrom = 0;
    if (d->recountAfterUpdates) {
        d->recountAfterUpdates = false;
        QmlTreeModelItem *root = d->root();
        if (isRow(root))
            ObjectRow::updateOnlineDevices(root);
    }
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
        d->netManager->getDevStates(marks->states, true, 0);
        d->netManager->getDevStatesSensors(marks->sensors, true, 0);
        d->netManager->getDevStatesTags(0, true, 0);
    });
    watcher->setFuture(runOnOwnConnection(nullptr, DatabaseSource::of(MainConnection), QStringLiteral("UpdateMarks"),
                                          [marks](const QString &connectionName) {
                                              *marks = ObjectStore(connectionName).updateMarks();
                                              return true;
                                          }));
}

void DevicesList::onChangedDevices(const QJsonArray &changedIdDevs)
{
    if (d->isReloading) {
        for (const QJsonValue &record : changedIdDevs)
            d->pendingChanges.append(record);
        return;
    }
    const QVariant currentTag = d->model.currentItem()->tag();
    for (const QJsonValue &value : changedIdDevs) {
        const QJsonObject record = value.toObject();
        applyChange(record.value(QStringLiteral("idDev")).toInt(), record.value(QStringLiteral("type")).toInt());
    }
    d->model.applyFilters();
    QmlTreeModelItem *root = d->root();
    if (isRow(root) && d->narrowed()) {
        root->setName(DevicesFilters::rootCaption(d->model, true));
        root->update();
    }
    QmlTreeModelItem *current = currentTag.isValid() ? d->model.itemByTag(currentTag) : nullptr;
    if (current && isRow(current))
        d->model.setCurrentItem(current, false);
    else
        d->model.setCurrentItemByTag(ObjectRow::RootTag);
    emit changedDevices(changedIdDevs);
    if (d->reloadAfterChanges) {
        d->reloadAfterChanges = false;
        reload(true);
    }
}

void DevicesList::applyChange(int idDev, int kind)
{
    // Tags up to 0 belong to the root, no-group and group rows: a record
    // naming one must not rename, move or delete a row that holds children.
    if (idDev <= 0) {
        qWarning() << "[DevicesList] change record with an object id that is not positive ignored:" << idDev;
        return;
    }
    QmlTreeModelItem *item = d->model.itemByTag(idDev);
    const bool clauseInForce = !d->clauseSql().isEmpty();
    if (!isRow(item) && kind != DevicesListDbManager::ChangeAdded) {
        // A changed object that the tree left out (outside the search, or in
        // a group it did not show) joins it when it is listed now.
        if (kind != DevicesListDbManager::ChangeBase || !isListed(idDev)) {
            qDebug() << "Not found" << idDev;
            return;
        }
        kind = DevicesListDbManager::ChangeAdded;
    }

    switch (kind) {
    case DevicesListDbManager::ChangeDeleted:
        qDebug() << "Device deleted" << idDev;
        uncount(item);
        d->model.removeItem(item, true);
        break;
    case DevicesListDbManager::ChangeAdded:
        qDebug() << "Device added" << idDev;
        if (isRow(item)) {
            // Already placed by a reload that read the new row.
            applyChange(idDev, DevicesListDbManager::ChangeBase);
        } else if (isListed(idDev)) {
            auto *added = new QmlTreeModelItem(idDev, QString());
            reloadDeviceItem(added);
            if (!moveDeviceItemToGroup(added))
                delete added;
        }
        d->netManager->getDevicesInfoList(0, false, idDev);
        d->netManager->getDevStates(0, false, idDev);
        d->netManager->getDevStatesSensors(0, false, idDev);
        d->netManager->getDevStatesTags(0, false, idDev);
        break;
    case DevicesListDbManager::ChangeBase: {
        const int oldGroup = item->data(GroupKey).toInt();
        reloadDeviceItem(item);
        if (clauseInForce && !isListed(idDev)) {
            qDebug() << "Device left the search" << idDev;
            uncount(item);
            d->model.removeItem(item, true);
        } else if (item->data(GroupKey).toInt() == oldGroup) {
            item->update();
        } else {
            qDebug() << "Device moved" << idDev;
            uncount(item);
            d->model.removeItem(item, false);
            if (!moveDeviceItemToGroup(item))
                delete item;
        }
        break;
    }
    default:
        break;
    }
}

void DevicesList::reloadDeviceItem(QmlTreeModelItem *item)
{
    // In a flat list the store puts every object under the root row.
    const std::optional<ObjectStore::ObjectEntry> entry = d->store().objectEntry(tagOf(item), d->showGroups);
    if (!entry)
        return;
    item->setName(entry->name);
    for (int slot = 0; slot < entry->columns.size(); ++slot)
        item->setValue(entry->columns.keyAt(slot), entry->columns.at(slot));
    if (d->account && d->account->isAdmin)
        item->setValue(QStringLiteral("dev_type_name"),
                       QmlTreeValue::text(d->worker->devTypes().value(entry->idDevType), true));
}

bool DevicesList::isListed(int idDev)
{
    const QJsonObject clause = d->clause();
    const QString sql = clause.value(QStringLiteral("SQL")).toString();
    QVariantList values;
    for (const QJsonValue &value : clause.value(QStringLiteral("SQLValues")).toArray())
        values.append(value.toVariant());
    return d->store().isListed(idDev, sql, values);
}

bool DevicesList::moveDeviceItemToGroup(QmlTreeModelItem *item)
{
    const int idDevGroup = item->data(GroupKey).toInt();
    QmlTreeModelItem *group = (!d->showGroups || idDevGroup == ObjectRow::RootTag) ? d->root()
                                                                                   : d->model.itemByTag(-idDevGroup);
    if (!isRow(group)) {
        qDebug() << "Move to group -> group not found: iddev - iddevgroup" << tagOf(item) << idDevGroup;
        requestMissingGroups(idDevGroup);
        return false;
    }
    item->setData(QStringLiteral("level"), group->data(QStringLiteral("level")).toInt());
    int position = 0;
    const QString name = item->name();
    const QList<QmlTreeModelItem *> children = group->children();
    for (const QmlTreeModelItem *child : children) {
        if (child != item && tagOf(child) > 0 && child->name() < name)
            ++position;
    }
    d->model.insertItem(item, position, group);
    ObjectRow::addToValue(group, TotalDevicesKey, 1, true);
    return true;
}

void DevicesList::requestMissingGroups(int idDevGroup)
{
    QSet<int> missing = d->store().missingGroups();
    if (idDevGroup != 0 && idDevGroup != ObjectRow::RootTag && !missing.contains(idDevGroup)) {
        if (d->store().hasGroup(idDevGroup)) {
            // The tree hides the group (empty or outside a search): rebuild it.
            d->reloadAfterChanges = true;
            return;
        }
        missing.insert(idDevGroup);
    }
    if (missing.isEmpty() || missing == d->askedMissingGroups)
        return;
    d->askedMissingGroups = missing;
    d->netManager->getDevGroups(0, false, 0);
}

void DevicesList::checkOfflineDevices()
{
    checkOfflineDevicesAt(QDateTime::currentSecsSinceEpoch());
}

void DevicesList::checkOfflineDevicesAt(qint64 now)
{
    bool marked = false;
    const QString offlineKey = QStringLiteral("f_offline");
    const int rows = d->model.rowCount();
    for (int row = 0; row < rows; ++row) {
        QmlTreeModelItem *item = d->model.item(row);
        if (item->hasChildren())
            continue;
        const qint64 event = DevicesFilters::readInteger(item->value(QStringLiteral("tm_event")));
        if (event >= now || now - event < DeviceRules::OfflineAfterSeconds
            || DevicesFilters::readBool(item->value(offlineKey)))
            continue;
        item->setData(offlineKey, 1);
        item->update();
        marked = true;
    }
    QmlTreeModelItem *root = d->root();
    if (marked && isRow(root))
        ObjectRow::updateOnlineDevices(root);
}

void DevicesList::setHideEmptyGroups(bool enabled)
{
    d->hideEmptyGroups = enabled;
    if (d->worker)
        d->worker->setHideEmptyGroups(enabled);
    reload(true);
}

void DevicesList::setSearchText(const QString &text)
{
    d->searchText = text;
    cancelSearchPass();
    d->searchTimer.start();
}

void DevicesList::setFilter(DevicesFilter deviceFilter)
{
    d->filter = deviceFilter;
    applyFilter();
}

void DevicesList::applyFilter()
{
    d->searchTimer.stop();
    cancelSearchPass();
    DevicesFilters::apply(d->model, d->proxy, d->filter, d->searchText, !d->clauseSql().isEmpty());
    filterDone(d->searchText);
}

void DevicesList::startSearchPass()
{
    DevicesListPrivate::SearchPass &pass = d->search;
    pass.running = true;
    pass.text = d->searchText;
    pass.filter = d->filter;
    pass.predicates = DevicesFilters::predicates(pass.filter, pass.text);
    pass.next = 0;
    runSearchSlice();
}

void DevicesList::runSearchSlice()
{
    DevicesListPrivate::SearchPass &pass = d->search;
    if (!pass.running)
        return;
    const int rows = d->model.rowCount();
    const int end = qMin(rows, pass.next + SearchRowsPerSlice);
    d->model.evaluateFilters(pass.predicates, pass.next, end - 1, pass.verdict);
    pass.next = end;
    if (pass.next < rows) {
        d->searchSliceTimer.start();
        return;
    }
    pass.running = false;
    if (!DevicesFilters::finish(d->model, d->proxy, pass.verdict, pass.filter, pass.text,
                                !d->clauseSql().isEmpty())) {
        applyFilter();
        return;
    }
    const QString text = pass.text;
    cancelSearchPass();
    filterDone(text);
}

void DevicesList::cancelSearchPass()
{
    d->searchSliceTimer.stop();
    // The predicates and the verdict of a big tree are let go at once.
    d->search = DevicesListPrivate::SearchPass();
}

void DevicesList::filterDone(const QString &searchText)
{
    d->shownSearchText = searchText;
    EventLoopLagProbe::note("quick-search", searchText);
    emit filterApplied();
}

void DevicesList::onRowClicked(const QVariant &tag)
{
    const QString what = tag.toString();
    if (what == QLatin1String("favorite"))
        changeFavorite();
    else if (what == QLatin1String("info"))
        emit showObjectInfo(tagOf(d->model.currentItem()));
}

void DevicesList::changeFavorite()
{
    QmlTreeModelItem *item = d->model.currentItem();
    // Only object rows carry the flag; an empty group row has no children either.
    if (!isRow(item) || item->hasChildren() || tagOf(item) <= 0)
        return;
    const int favorite = DevicesFilters::readBool(item->value(QStringLiteral("f_favorite"))) ? 0 : 1;
    item->setData(QStringLiteral("f_favorite"), favorite);
    item->update();
    emit favoriteChanged(tagOf(item), favorite);
}

void DevicesList::saveViewState()
{
    // A tree emptied by a reset has no view of its own: the one saved before
    // is kept for the tree the next start rebuilds.
    if (d->model.rowCount() == 0 && d->state.contains(ExpandedTagsKey))
        return;
    QJsonArray expanded;
    const int rows = d->proxy.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QmlTreeModelItem *item = d->model.itemFromIndex(d->proxy.mapToSource(d->proxy.index(row, 0)));
        if (item->hasChildren() && !item->isCollapsed())
            expanded.append(tagOf(item));
    }
    d->state.insert(ExpandedTagsKey, expanded);
    const QmlTreeModelItem *current = d->model.currentItem();
    d->state.insert(CurrentTagKey, isRow(current) ? tagOf(current) : ObjectRow::RootTag);
    d->state.insert(ContentYKey, d->proxy.contentY());
}

void DevicesList::restoreViewState()
{
    if (d->state.contains(ClauseKey) && !d->state.contains(ExpandedTagsKey)) {
        QmlTreeModelItem *root = d->root();
        if (isRow(root))
            DevicesFilters::expandAll(d->model, d->model.indexOfItem(root));
        d->model.setCurrentItemByTag(ObjectRow::RootTag);
        return;
    }
    const QJsonArray expanded = d->state.value(ExpandedTagsKey).toArray();
    if (!expanded.isEmpty()) {
        QSet<int> tags;
        for (const QJsonValue &tag : expanded)
            tags.insert(tag.toInt());
        // Every row the view shows, top down, as the view would list it: a
        // row expanded here shows its children to the rows after it. One
        // change for all of them, not a signal (and a proxy pass) per group.
        QmlTreeBulkChange bulk(d->model);
        for (int row = 0; row < d->model.rowCount(); ++row) {
            QmlTreeModelItem *item = d->model.item(row);
            if (item->isVisible() && !item->isFiltered() && item->isCollapsed() && tags.contains(tagOf(item)))
                d->model.expandItem(d->model.index(row));
        }
    }
    const int currentTag = d->state.value(CurrentTagKey).toInt();
    QmlTreeModelItem *current = d->model.itemByTag(currentTag == 0 ? ObjectRow::RootTag : currentTag);
    if (isRow(current))
        d->model.setCurrentItem(current, false);
    if (currentTag == 0 || currentTag == ObjectRow::RootTag)
        d->proxy.expandItem(d->proxy.index(0, 0));
    d->proxy.setContentY(d->state.value(ContentYKey).toDouble(), false);
}

QJsonObject DevicesList::state()
{
    saveViewState();
    return d->state;
}

void DevicesList::setState(const QJsonObject &state)
{
    d->state = state;
    reload(false);
    QmlTreeModelItem *root = d->root();
    if (isRow(root) && !d->clauseSql().isEmpty()) {
        root->setName(DevicesFilters::rootCaption(d->model, true));
        root->update();
    }
}
