#include "deviceslist/deviceslistworker.h"

#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/objectrow.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "general/sharednames.h"
#include "general/threadconnection.h"
#include "stores/objectrowsreader.h"
#include "stores/objecttreereader.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

const QString MainConnection = SharedNames::MainDatabase;
const QString IdDevListKey = QStringLiteral("idDevList");
const QString TotalDevicesKey = QStringLiteral("totalDevices");

struct QueuedTask
{
    int task;
    QVariantMap params;
};

// Rows checked between two looks at the abort flag during a reload.
constexpr int AbortCheckRows = 512;

// Collects a pass's partial rows and hands them on UpdatesPerSignal at a
// time, so that a pass over every object is a few signals, not one per object.
class UpdateSink
{
public:
    explicit UpdateSink(DevicesListWorker *worker)
        : m_worker(worker)
    {
    }
    ~UpdateSink() { flush(); }
    UpdateSink(const UpdateSink &) = delete;
    UpdateSink &operator=(const UpdateSink &) = delete;

    void add(int idDev, QmlTreeRow values)
    {
        if (m_updates.isEmpty())
            m_updates.reserve(DevicesListWorker::UpdatesPerSignal);
        m_updates.append({idDev, std::move(values)});
        if (m_updates.size() >= DevicesListWorker::UpdatesPerSignal)
            flush();
    }

    void flush()
    {
        if (m_updates.isEmpty())
            return;
        emit m_worker->updateItems(m_updates);
        m_updates = ObjectRowUpdates();
    }

private:
    DevicesListWorker *m_worker;
    ObjectRowUpdates m_updates;
};

using ListSink = ObjectRowsReader::ListSink;

// What an incremental pass reads: the listed objects, or the rows newer than
// the version read last.
ObjectRowsReader::Selection passSelection(const QVariantMap &params, qint64 version)
{
    if (!params.contains(IdDevListKey))
        return ObjectRowsReader::Selection::newerThan(version);
    return ObjectRowsReader::Selection::objects(params.value(IdDevListKey).toList());
}

}

class DevicesListWorkerPrivate
{
public:
    explicit DevicesListWorkerPrivate(DevicesListWorker *q) : q(q) {}

    void openConnection();
    void closeConnection();
    void loadSensorIcons(const QString &connectionName);

    bool aborting() const;
    void taskReload(const QVariantMap &params);
    void buildGroupRows(QmlTreeModelItem *root, QList<QmlTreeModelItem *> &groups,
                        QList<TreeBatch> &batches, QmlTreeModelItem *&currentParent);
    void loadDevTypes();
    void updateDevStates(const QVariantMap &params);
    void updateDevStatesSensors(const QVariantMap &params);
    void updateDevStatesTags(const QVariantMap &params);
    // The sensor and tag lists of the objects a pass with params selects,
    // one call of sink per object; both raise the version read last.
    void readSensorLists(const QVariantMap &params, const ListSink &sink);
    void readTagLists(const QVariantMap &params, const ListSink &sink);
    ObjectRowsReader reader() const { return ObjectRowsReader(connection.name()); }

    DevicesListWorker *q;

    mutable QMutex mutex;
    QWaitCondition wake;
    UserAccount *account = nullptr;
    bool abort = false;
    QHash<int, QString> devTypes;
    QHash<int, QString> sensorIcons;
    bool hideEmptyGroups = false;
    QList<QueuedTask> queue;
    QTimer batchTimer;
    QHash<int, QmlTreeRow> shownRows;

    // Builder thread only.
    qint64 lastStateVersion = -1;
    qint64 lastSensorVersion = -1;
    qint32 lastTagVersion = -1;
    ThreadConnection connection{QStringLiteral("TREEDB")};
    // The cache the next thread opens: read from the GUI thread's connection
    // when the thread is started (guarded by mutex).
    DatabaseSource source;
};

DevicesListWorker::DevicesListWorker()
    : d(std::make_unique<DevicesListWorkerPrivate>(this))
{
    qRegisterMetaType<TreeBatch>();
    qRegisterMetaType<QmlTreeModelItem *>("QmlTreeModelItem*");
    qRegisterMetaType<ObjectRowUpdates>();
    d->batchTimer.setSingleShot(true);
    d->batchTimer.setInterval(DefaultBatchIntervalMs);
    connect(&d->batchTimer, &QTimer::timeout, this, [this] {
        addTask(DevicesListTasks::States);
        addTask(DevicesListTasks::Sensors);
    });
}

DevicesListWorker::~DevicesListWorker()
{
    qDebug() << "[DevicesListWorker] ~DevicesListWorker";
    {
        QMutexLocker locker(&d->mutex);
        d->abort = true;
        d->wake.wakeAll();
    }
    wait();
}

void DevicesListWorker::startRun(UserAccount *account)
{
    // A new run of the list: tasks left from the previous run (an old reload
    // with its search clause, a pending state pass) must not build its tree.
    d->batchTimer.stop();
    QMutexLocker locker(&d->mutex);
    d->account = account;
    d->abort = false;
    d->queue.clear();
    d->shownRows.clear();
}

void DevicesListWorker::setShownRows(QHash<int, QmlTreeRow> rows)
{
    QMutexLocker locker(&d->mutex);
    d->shownRows.swap(rows);
}

void DevicesListWorker::setHideEmptyGroups(bool hide)
{
    QMutexLocker locker(&d->mutex);
    d->hideEmptyGroups = hide;
}

void DevicesListWorker::abort()
{
    // Outside a run nothing may start the thread again, the batch timer neither.
    d->batchTimer.stop();
    QMutexLocker locker(&d->mutex);
    d->abort = true;
    // The offered rows would keep a cleared tree's rows alive.
    d->shownRows.clear();
    d->wake.wakeAll();
}

void DevicesListWorker::addTask(int task, const QVariantMap &params)
{
    QMutexLocker locker(&d->mutex);
    if (task == DevicesListTasks::DeviceList)
        d->queue.clear();
    if (params.isEmpty()) {
        for (const QueuedTask &waiting : qAsConst(d->queue)) {
            if (waiting.task == task && waiting.params.isEmpty())
                return;
        }
        if (task == DevicesListTasks::RefreshStates) {
            if (!d->batchTimer.isActive())
                d->batchTimer.start();
            return;
        }
    }
    d->queue.append({task, params});
    if (isRunning()) {
        d->wake.wakeAll();
        return;
    }
    // An aborted builder keeps its queue but does not start: the cache may be
    // closed, or opened again for the next login, while no run holds it.
    if (d->abort)
        return;
    // The thread opens its own connection to the file of the GUI thread's
    // connection, read here on the GUI thread; it never looks that
    // connection up itself.
    if (!d->source.refresh(this, MainConnection)) {
        qWarning() << "[DevicesListWorker] the cache is not open; the task waits";
        return;
    }
    start(InheritPriority);
}

QHash<int, QString> DevicesListWorker::devTypes() const
{
    QMutexLocker locker(&d->mutex);
    return d->devTypes;
}

void DevicesListWorker::setBatchInterval(int ms)
{
    d->batchTimer.setInterval(ms);
}

int DevicesListWorker::batchInterval() const
{
    return d->batchTimer.interval();
}

QHash<int, QString> DevicesListWorker::sensorIcons() const
{
    QMutexLocker locker(&d->mutex);
    return d->sensorIcons;
}

QList<int> DevicesListWorker::queuedTasks() const
{
    QMutexLocker locker(&d->mutex);
    QList<int> tasks;
    for (const QueuedTask &task : qAsConst(d->queue))
        tasks.append(task.task);
    return tasks;
}

bool DevicesListWorker::isBatchPending() const
{
    return d->batchTimer.isActive();
}

void DevicesListWorker::loadSensorIcons()
{
    d->loadSensorIcons(QThread::currentThread() == this ? d->connection.name() : MainConnection);
}

void DevicesListWorkerPrivate::loadSensorIcons(const QString &connectionName)
{
    QHash<int, QString> icons = ObjectTreeReader(connectionName).sensorIconSources();
    QMutexLocker locker(&mutex);
    sensorIcons.swap(icons);
}

void DevicesListWorker::run()
{
    d->openConnection();
    forever {
        QMutexLocker locker(&d->mutex);
        while (d->queue.isEmpty() && !d->abort)
            d->wake.wait(&d->mutex);
        if (d->abort)
            break;
        const QueuedTask task = d->queue.takeFirst();
        locker.unlock();

        switch (task.task) {
        case DevicesListTasks::MonitoringConfig:
        case DevicesListTasks::DeviceList:
        case DevicesListTasks::Groups:
            d->taskReload(task.params);
            break;
        case DevicesListTasks::States:
            d->updateDevStates(task.params);
            emit taskComplited(DevicesListTasks::States);
            break;
        case DevicesListTasks::Sensors:
            d->updateDevStatesSensors(task.params);
            emit taskComplited(DevicesListTasks::Sensors);
            break;
        case DevicesListTasks::Tags:
            d->updateDevStatesTags(task.params);
            emit taskComplited(DevicesListTasks::Tags);
            break;
        default:
            break;
        }
    }
    d->closeConnection();
}

void DevicesListWorkerPrivate::openConnection()
{
    DatabaseSource from;
    {
        QMutexLocker locker(&mutex);
        from = source;
    }
    if (!connection.open(from)) {
        qWarning() << "[DevicesListWorker] cannot open the cache:" << connection.lastError();
        return;
    }
    ObjectRowsReader::prepareConnection(connection.name());
}

void DevicesListWorkerPrivate::closeConnection()
{
    connection.close();
}

bool DevicesListWorkerPrivate::aborting() const
{
    QMutexLocker locker(&mutex);
    return abort;
}

void DevicesListWorkerPrivate::loadDevTypes()
{
    QHash<int, QString> types = ObjectTreeReader(connection.name()).devTypeNames();
    QMutexLocker locker(&mutex);
    devTypes.swap(types);
}

void DevicesListWorkerPrivate::taskReload(const QVariantMap &params)
{
    const QString clause = params.value(QStringLiteral("sqlClause")).toString();
    const QVariantList values = params.value(QStringLiteral("sqlValues")).toList();
    const bool showGroups = params.value(QStringLiteral("showGroups"), false).toBool();
    lastStateVersion = -1;
    lastSensorVersion = -1;
    lastTagVersion = -1;
    emit q->clearModel();

    loadDevTypes();
    loadSensorIcons(connection.name());
    bool admin;
    bool hideEmpty;
    QHash<int, QString> typeNames;
    QHash<int, QmlTreeRow> shown;
    {
        QMutexLocker locker(&mutex);
        admin = account && account->isAdmin;
        hideEmpty = hideEmptyGroups;
        typeNames = devTypes;
        shown.swap(shownRows);
    }

    // Every row is owned by its batch from the moment it is made: a reload
    // that ends early, or whose batches nobody takes, frees them all.
    QList<TreeBatch> batches;
    QList<QmlTreeModelItem *> removals;
    auto *root = ObjectRow::newGroupRow(ObjectRow::RootTag, ObjectRow::rootName(),
                                        ObjectRow::RootTag, 0);
    batches.append(TreeBatch());
    batches.last().append(root);
    // Linked here rather than by the model so that the objects without a group
    // are counted in the root row like those of any group.
    auto *noGroup = ObjectRow::newGroupRow(ObjectRow::NoGroupTag, ObjectRow::noGroupName(), 0, 0);
    batches.append(TreeBatch(root));
    batches.last().append(noGroup);
    root->appendChild(noGroup);
    QList<QmlTreeModelItem *> groups{noGroup};

    QmlTreeModelItem *currentParent = root;
    if (showGroups)
        buildGroupRows(root, groups, batches, currentParent);
    // Group levels that do not follow each other can climb past the root.
    if (!currentParent)
        currentParent = root;
    if (aborting())
        return;

    // The first row of a group id wins, as the groups are looked up in order.
    QHash<int, QmlTreeModelItem *> groupByTag;
    for (QmlTreeModelItem *group : qAsConst(groups)) {
        const int tag = group->tag().toInt();
        if (!groupByTag.contains(tag))
            groupByTag.insert(tag, group);
    }

    // The sensors and tags of every object first, so that each object row is
    // written once, whole: the lists go into the rows as they are.
    QHash<int, QmlTreeValue> sensorLists;
    readSensorLists(QVariantMap(), [&](int idDev, const QmlTreeValue &list) { sensorLists.insert(idDev, list); });
    if (aborting())
        return;
    QHash<int, QmlTreeValue> tagLists;
    readTagLists(QVariantMap(), [&](int idDev, const QmlTreeValue &list) { tagLists.insert(idDev, list); });
    if (aborting())
        return;
    // The next state pass reads what is newer than every state in the cache,
    // listed in the tree or not.
    if (const std::optional<qint64> newest = ObjectTreeReader(connection.name()).newestStateVersion())
        lastStateVersion = *newest;

    bool hasUnknownGroups = false;
    int count = 0;
    int objects = 0;
    QList<TreeBatch> objectBatches;
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        int currentGroup = ObjectRow::RootTag;
        int level = 0;
        TreeBatch pending(currentParent);
        const auto closeGroup = [&] {
            if (!pending.isEmpty())
                objectBatches.append(pending);
            // Also the root row of the flat list, which is nobody's child.
            if (currentParent)
                ObjectRow::addToValue(currentParent, TotalDevicesKey, count, true);
            count = 0;
        };
        bool aborted = false;
        reader().readObjects(showGroups, clause, values, [&](const ObjectRowsReader::Object &object) {
            if (++objects % AbortCheckRows == 0 && aborting()) {
                aborted = true;
                return false;
            }
            const int group = object.group();
            if (group != currentGroup) {
                closeGroup();
                currentParent = groupByTag.value(-group);
                if (!currentParent) {
                    qDebug() << "[DevicesListWorker] Unknown group:" << -group;
                    hasUnknownGroups = true;
                    currentParent = noGroup;
                }
                currentGroup = group;
                level = currentParent->data(QStringLiteral("level")).toInt();
                pending = TreeBatch(currentParent);
            }
            const int idDev = object.idDev();
            const QString name = object.name();
            auto *item = new QmlTreeModelItem(idDev, name);
            pending.append(item);
            const QString typeName = admin ? typeNames.value(object.objectType()) : QString();
            const auto sensors = sensorLists.constFind(idDev);
            const auto tags = tagLists.constFind(idDev);
            const auto shownRow = shown.constFind(idDev);
            item->setRow(object.row(name, level, admin ? &typeName : nullptr,
                                    sensors != sensorLists.cend() ? &*sensors : nullptr,
                                    tags != tagLists.cend() ? &*tags : nullptr, now,
                                    shownRow != shown.cend() ? &*shownRow : nullptr));
            currentParent->appendChild(item);
            ++count;
            return true;
        });
        if (aborted)
            return;
        if (!pending.isEmpty())
            objectBatches.append(pending);
    }
    // The objects' batches go in the order of their group rows, which is the
    // tree's order: the model then finds the place of each row at the end of
    // the rows it holds, instead of searching past the rows of every group
    // handed over before.
    QHash<const QmlTreeModelItem *, int> groupOrder;
    for (int i = 0; i < groups.size(); ++i)
        groupOrder.insert(groups.at(i), i);
    std::stable_sort(objectBatches.begin(), objectBatches.end(), [&](const TreeBatch &a, const TreeBatch &b) {
        return groupOrder.value(a.parent(), -1) < groupOrder.value(b.parent(), -1);
    });
    batches += objectBatches;

    const auto removeRow = [&](QmlTreeModelItem *item) {
        if (item->parent())
            item->parent()->removeChild(item);
        removals.append(item);
        if (currentParent == item)
            currentParent = nullptr;
    };
    if (!noGroup->hasChildren())
        removeRow(noGroup);
    if (hideEmpty || !clause.isEmpty()) {
        // Backwards, so that a group left empty by its removed subgroups goes too.
        for (int i = groups.size() - 1; i >= 1; --i) {
            QmlTreeModelItem *group = groups.at(i);
            if (group->hasChildren())
                continue;
            qDebug() << "[DevicesListWorker] Hide empty group" << group->name();
            removeRow(group);
        }
    }
    if (currentParent)
        ObjectRow::addToValue(currentParent, TotalDevicesKey, count, true);

    for (const TreeBatch &batch : qAsConst(batches))
        emit q->addItems(batch);
    for (QmlTreeModelItem *item : qAsConst(removals))
        emit q->delItem(item);
    emit q->reloaded(showGroups, hasUnknownGroups);
}

void DevicesListWorkerPrivate::buildGroupRows(QmlTreeModelItem *root,
                                              QList<QmlTreeModelItem *> &groups,
                                              QList<TreeBatch> &batches,
                                              QmlTreeModelItem *&currentParent)
{
    // The groups come depth first: a group, then its subtree, siblings by name.
    const QVector<DevicesCatalogue::Group> tree = ObjectTreeReader(connection.name()).groupTree();

    currentParent = root;
    int currentLevel = 0;
    int previousLevel = 0;
    QmlTreeModelItem *last = nullptr;
    TreeBatch pending(currentParent);
    for (const DevicesCatalogue::Group &row : tree) {
        const int level = row.level;
        if (level != previousLevel) {
            if (!pending.isEmpty())
                batches.append(pending);
            if (level > currentLevel) {
                currentLevel = level;
                if (last)
                    currentParent = last;
            } else {
                while (level < currentLevel && last && last->parent()) {
                    last = last->parent();
                    currentParent = last->parent();
                    --currentLevel;
                }
            }
            pending = TreeBatch(currentParent);
        }
        auto *group = ObjectRow::newGroupRow(-row.id, row.name, row.id, currentLevel);
        pending.append(group);
        group->setData(QStringLiteral("id_parent"), row.idParent);
        group->setData(QStringLiteral("id_org"), row.idOrg);
        group->setData(QStringLiteral("id_user"), row.idUser);
        if (currentParent)
            currentParent->appendChild(group);
        groups.append(group);
        last = group;
        previousLevel = currentLevel;
    }
    if (!pending.isEmpty())
        batches.append(pending);
}

void DevicesListWorkerPrivate::updateDevStates(const QVariantMap &params)
{
    UpdateSink sink(q);
    reader().readStates(passSelection(params, lastStateVersion), lastStateVersion,
                        [&sink](int idDev, QmlTreeRow values) { sink.add(idDev, std::move(values)); });
}

void DevicesListWorkerPrivate::updateDevStatesSensors(const QVariantMap &params)
{
    UpdateSink sink(q);
    readSensorLists(params, [&sink](int idDev, const QmlTreeValue &list) {
        sink.add(idDev, ObjectRow::listRow(ObjectRow::SensorPass, list));
    });
}

void DevicesListWorkerPrivate::updateDevStatesTags(const QVariantMap &params)
{
    UpdateSink sink(q);
    readTagLists(params, [&sink](int idDev, const QmlTreeValue &list) {
        sink.add(idDev, ObjectRow::listRow(ObjectRow::TagPass, list));
    });
}

void DevicesListWorkerPrivate::readSensorLists(const QVariantMap &params, const ListSink &sink)
{
    QHash<int, QString> icons;
    {
        QMutexLocker locker(&mutex);
        icons = sensorIcons;
    }
    reader().readSensorLists(passSelection(params, lastSensorVersion), icons, lastSensorVersion, sink);
}

void DevicesListWorkerPrivate::readTagLists(const QVariantMap &params, const ListSink &sink)
{
    reader().readTagLists(passSelection(params, lastTagVersion), lastTagVersion, sink);
}
