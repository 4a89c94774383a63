/*
 * Builds the rows of the object tree from the local cache on a thread of its own and keeps them up
 * to date. addTask queues work and starts or wakes the thread, and run takes the tasks in order. A
 * reload builds the whole tree, fills in states, sensors and tags directly, then emits the rows in
 * batches; later passes read the listed objects or the rows newer than the last version and emit
 * updates per object. The mutex guards the queue, the flags and the lookup tables shared with
 * callers; the connection and the version marks belong to the builder thread.
 */
#include "deviceslist/deviceslistworker.h"

#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/objectrow.h"
#include "general/sqlfunctions.h"
#include "general/sqlquery.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "general/sharednames.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QTimer>
#include <QWaitCondition>

namespace {

const QString MainConnection = SharedNames::MainDatabase;
const QString IdDevListKey = QStringLiteral("idDevList");
const QString TotalDevicesKey = QStringLiteral("totalDevices");
// The recursion extends groups of level 0 to 63, so the deepest row it can give has level 64.
constexpr int MaxGroupDepth = 64;

// Qt keeps connection names per process, so a number that goes up with every run keeps the names
// of two workers, or of two runs of one worker, apart.
QAtomicInt s_connectionSerial;

struct QueuedTask
{
    int task;
    QVariantMap params;
};

// Rows to be added under one parent in a single addItems signal; parent is null for the batch that
// holds the root row itself.
struct Batch
{
    QList<void *> items;
    QmlTreeModelItem *parent = nullptr;
};

using RowMap = QHash<int, QmlTreeModelItem *>;

// An id and a text per row; empty when the query fails.
QHash<int, QString> readTable(QSqlDatabase *connection, const QString &tag, const QString &sql)
{
    QHash<int, QString> table;
    SqlQuery query(connection, tag);
    query.setForwardOnly(true);
    if (query.exec(sql)) {
        while (query.next())
            table.insert(query.value(0).toInt(), query.value(1).toString());
    }
    return table;
}

// The condition of an incremental pass: the listed objects, or the rows newer
// than the version read last.
QString passCondition(const QVariantMap &params, const QString &versionColumn, qint64 version)
{
    // Without a list the version decides: a mark of -1 gives "id_update > -1", which takes in all
    // rows with a version of 0 or more.
    if (!params.contains(IdDevListKey))
        return QStringLiteral("%1 > %2").arg(versionColumn).arg(version);
    QStringList ids;
    const QVariantList list = params.value(IdDevListKey).toList();
    // toInt lets nothing but numbers into the SQL text: ids 5 and 7 give "id_dev in (5,7)", and an
    // entry that is not a number becomes 0.
    for (const QVariant &id : list)
        ids.append(QString::number(id.toInt()));
    return QStringLiteral("id_dev in (%1)").arg(ids.join(QLatin1Char(',')));
}

}

class DevicesListWorkerPrivate
{
public:
    explicit DevicesListWorkerPrivate(DevicesListWorker *q) : q(q) {}

    void openConnection();
    void closeConnection();
    void loadSensorIcons(QSqlDatabase *connection);

    void taskReload(const QVariantMap &params);
    void buildGroupRows(QmlTreeModelItem *root, QList<QmlTreeModelItem *> &groups,
                        QList<Batch> &batches, QmlTreeModelItem *&currentParent);
    void loadDevTypes();
    // In the three passes rows is the tree that taskReload is still building, whose items are
    // filled in place; null means the tree has been handed over, and changes go out as updateItem
    // signals.
    void updateDevStates(const QVariantMap &params, const RowMap *rows);
    void updateDevStatesSensors(const QVariantMap &params, const RowMap *rows);
    void updateDevStatesTags(const QVariantMap &params, const RowMap *rows);
    void deliver(int idDev, const QJsonObject &updates, const RowMap *rows);
    // Delivers {key: list} for every object among the rows of query, which
    // come ordered by id_dev; addRow extends the object's list by the current row.
    template<typename AddRow>
    void deliverLists(SqlQuery &query, const QString &key, const RowMap *rows, AddRow addRow);

    DevicesListWorker *q;

    mutable QMutex mutex;
    QWaitCondition wake;
    // Not owned and may be null; taskReload then builds the rows as for a user who is not an
    // admin.
    UserAccount *account = nullptr;
    bool abort = false;
    QHash<int, QString> devTypes;
    QHash<int, QString> sensorIcons;
    bool hideEmptyGroups = false;
    QList<QueuedTask> queue;
    // Belongs to the thread that created the worker, and Qt timers can be started and stopped only
    // from their own thread. This binds setAccount and a RefreshStates request to that thread.
    QTimer batchTimer;

    // Builder thread only.
    qint64 lastStateVersion = -1;
    // Each pass keeps a mark of its own because the passes run separately: reading new states must
    // not make the sensor pass skip rows it has not read yet.
    qint64 lastSensorVersion = -1;
    qint32 lastTagVersion = -1;
    QString connectionName;
    QSqlDatabase db;
};

DevicesListWorker::DevicesListWorker()
    : d(std::make_unique<DevicesListWorkerPrivate>(this))
{
    // The signals cross from the builder thread to the receiver's thread, and a queued signal can
    // carry these types only once they are registered.
    qRegisterMetaType<QList<void *>>("QList<void*>");
    qRegisterMetaType<QmlTreeModelItem *>("QmlTreeModelItem*");
    d->batchTimer.setSingleShot(true);
    d->batchTimer.setInterval(DefaultBatchIntervalMs);
    // Runs in the thread of the worker object, not in the builder thread, so it queues the passes
    // instead of running them.
    connect(&d->batchTimer, &QTimer::timeout, this, [this] {
        addTask(DevicesListTasks::States);
        addTask(DevicesListTasks::Sensors);
    });
}

DevicesListWorker::~DevicesListWorker()
{
    qDebug() << "[DevicesListWorker] ~DevicesListWorker";
    {
        // The inner block releases the mutex before wait. run needs it to see the flag, so waiting
        // with the mutex held would never end.
        QMutexLocker locker(&d->mutex);
        d->abort = true;
        d->wake.wakeAll();
    }
    wait();
}

void DevicesListWorker::setAccount(UserAccount *account)
{
    // A new run of the list: tasks left from the previous run (an old reload
    // with its search clause, a pending state pass) must not build its tree.
    d->batchTimer.stop();
    QMutexLocker locker(&d->mutex);
    d->account = account;
    // Lets the thread run again after abort. Tasks for the new run must be added after this call,
    // since it also empties the queue.
    d->abort = false;
    d->queue.clear();
}

// Queues nothing itself: the setting is read by the next reload.
void DevicesListWorker::setHideEmptyGroups(bool hide)
{
    QMutexLocker locker(&d->mutex);
    d->hideEmptyGroups = hide;
}

// Returns without waiting: run looks at the flag between tasks, so a task already under way is
// finished first.
void DevicesListWorker::abort()
{
    QMutexLocker locker(&d->mutex);
    d->abort = true;
    d->wake.wakeAll();
}

void DevicesListWorker::addTask(int task, const QVariantMap &params)
{
    QMutexLocker locker(&d->mutex);
    // A reload ends with full state, sensor and tag passes over the new tree, so whatever waits
    // before it would be wasted work.
    if (task == DevicesListTasks::DeviceList)
        d->queue.clear();
    // Only tasks without parameters are merged: a second States request adds nothing while the
    // first still waits. Requests that name objects may differ and are all kept. A task that run
    // has already taken is no longer in the queue, so a request that comes during it is queued
    // again.
    if (params.isEmpty()) {
        for (const QueuedTask &waiting : qAsConst(d->queue)) {
            if (waiting.task == task && waiting.params.isEmpty())
                return;
        }
        // A refresh starts the timer instead of entering the queue. A running timer is not
        // restarted, so a steady stream of requests cannot put the pass off: with an interval of
        // 500 ms, requests at 0, 200 and 400 give one pass at 500.
        if (task == DevicesListTasks::RefreshStates) {
            if (!d->batchTimer.isActive())
                d->batchTimer.start();
            return;
        }
    }
    d->queue.append({task, params});
    // The mutex is still held here, so a thread that is woken or started sees the queue with the
    // new task in it.
    if (isRunning())
        d->wake.wakeAll();
    else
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

// Picks the connection by the calling thread, since a Qt connection may be used only in the thread
// that created it. Callers outside the builder thread must therefore be in the thread of the main
// connection. Both ways fill the same table.
void DevicesListWorker::loadSensorIcons()
{
    if (QThread::currentThread() == this) {
        d->loadSensorIcons(&d->db);
        return;
    }
    // false takes the connection as it is, without trying to open a closed one.
    QSqlDatabase main = QSqlDatabase::database(MainConnection, false);
    d->loadSensorIcons(&main);
}

void DevicesListWorkerPrivate::loadSensorIcons(QSqlDatabase *connection)
{
    QHash<int, QString> icons = readTable(connection, QStringLiteral("loadSensorIcons"),
                                          QStringLiteral("select id, source from icons where source like '%sensors%'"));
    // The query ran before the lock, so other threads wait only for the swap. The old table is
    // freed after the lock is released, because icons outlives locker. A failed query leaves the
    // table empty.
    QMutexLocker locker(&mutex);
    sensorIcons.swap(icons);
}

void DevicesListWorker::run()
{
    // Opened here and not in the constructor, so that the connection belongs to the builder
    // thread.
    d->openConnection();
    // The mutex is held while waiting and taking a task but released before the task runs, so
    // addTask does not block for the length of a database pass.
    forever {
        QMutexLocker locker(&d->mutex);
        while (d->queue.isEmpty() && !d->abort)
            d->wake.wait(&d->mutex);
        if (d->abort)
            break;
        const QueuedTask task = d->queue.takeFirst();
        locker.unlock();

        switch (task.task) {
        // All three change what the tree is made of, so they rebuild it from the cache. The end is
        // reported by reloaded, not by taskComplited.
        case DevicesListTasks::MonitoringConfig:
        case DevicesListTasks::DeviceList:
        case DevicesListTasks::Groups:
            d->taskReload(task.params);
            break;
        case DevicesListTasks::States:
            d->updateDevStates(task.params, nullptr);
            // Sent even when the query failed or found nothing, so it tells that the pass is over,
            // not that something changed.
            emit taskComplited(DevicesListTasks::States);
            break;
        case DevicesListTasks::Sensors:
            d->updateDevStatesSensors(task.params, nullptr);
            emit taskComplited(DevicesListTasks::Sensors);
            break;
        case DevicesListTasks::Tags:
            d->updateDevStatesTags(task.params, nullptr);
            emit taskComplited(DevicesListTasks::Tags);
            break;
        // Other task numbers are taken from the queue and dropped without a signal.
        default:
            break;
        }
    }
    d->closeConnection();
}

void DevicesListWorkerPrivate::openConnection()
{
    connectionName = QStringLiteral("TREEDB-%1").arg(s_connectionSerial.fetchAndAddRelaxed(1));
    db = QSqlDatabase::cloneDatabase(MainConnection, connectionName);
    // A failure does not end the thread: run goes on to take tasks.
    if (!db.open()) {
        qWarning() << "[DevicesListWorker] cannot open the cache:" << db.lastError().text();
        return;
    }
    SqlFunctions::install(db);
}

void DevicesListWorkerPrivate::closeConnection()
{
    db.close();
    // The handle must be let go first: Qt warns of a connection still in use when removeDatabase
    // is called while a copy of it exists.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

void DevicesListWorkerPrivate::loadDevTypes()
{
    QHash<int, QString> types = readTable(&db, QStringLiteral("loadDevTypes"),
                                          QStringLiteral("select id_dev_type, name from dev_types"));
    QMutexLocker locker(&mutex);
    devTypes.swap(types);
}

// Signals go out in a fixed order: clearModel, the batches, the removals, then reloaded. The
// values of sqlValues are bound in order, so they must match the placeholders of sqlClause.
void DevicesListWorkerPrivate::taskReload(const QVariantMap &params)
{
    const QString clause = params.value(QStringLiteral("sqlClause")).toString();
    const QVariantList values = params.value(QStringLiteral("sqlValues")).toList();
    const bool showGroups = params.value(QStringLiteral("showGroups"), false).toBool();
    // Back to the start, so that the passes at the end of the reload read the rows of the whole
    // cache and not just the changes.
    lastStateVersion = -1;
    lastSensorVersion = -1;
    lastTagVersion = -1;
    emit q->clearModel();

    loadDevTypes();
    loadSensorIcons(&db);
    bool admin;
    bool hideEmpty;
    QHash<int, QString> typeNames;
    {
        // What other threads may change is copied in one short lock; the long build below then
        // works on one consistent state.
        QMutexLocker locker(&mutex);
        admin = account && account->isAdmin;
        hideEmpty = hideEmptyGroups;
        typeNames = devTypes;
    }

    QList<Batch> batches;
    QList<QmlTreeModelItem *> removals;
    auto *root = ObjectRow::newGroupRow(ObjectRow::RootTag, ObjectRow::rootName(),
                                        ObjectRow::RootTag, 0);
    batches.append(Batch{{root}, nullptr});
    // Linked here rather than by the model so that the objects without a group
    // are counted in the root row like those of any group.
    auto *noGroup = ObjectRow::newGroupRow(ObjectRow::NoGroupTag, ObjectRow::noGroupName(), 0, 0);
    root->appendChild(noGroup);
    batches.append(Batch{{noGroup}, root});
    // Entry 0 is the row for objects without a group. The loop that removes empty groups stops at
    // 1, because this row has its own check.
    QList<QmlTreeModelItem *> groups{noGroup};

    QmlTreeModelItem *currentParent = root;
    if (showGroups)
        buildGroupRows(root, groups, batches, currentParent);
    // Group levels that do not follow each other can climb past the root.
    if (!currentParent)
        currentParent = root;

    // The first row of a group id wins, as the groups are looked up in order.
    QHash<int, QmlTreeModelItem *> groupByTag;
    for (QmlTreeModelItem *group : qAsConst(groups)) {
        const int tag = group->tag().toInt();
        if (!groupByTag.contains(tag))
            groupByTag.insert(tag, group);
    }

    // Rows holding only an id wait for the object list to name them.
    QString sql = ObjectRow::objectQuery(showGroups) + QStringLiteral(" where d.name is not null");
    // The brackets keep an "or" inside the clause from getting round the name condition.
    if (!clause.isEmpty())
        sql += QStringLiteral(" and (%1)").arg(clause);
    // Sorting by group first puts a group's objects next to each other; the loop below relies on
    // it to make one batch and one count per group.
    sql += showGroups ? QStringLiteral(" order by id_dev_group,name") : QStringLiteral(" order by name");

    RowMap rows;
    bool hasUnknownGroups = false;
    int count = 0;
    {
        SqlQuery query(&db, QStringLiteral("taskReload"));
        query.setForwardOnly(true);
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        query.exec();

        int currentGroup = ObjectRow::RootTag;
        QList<void *> pending;
        // Ends the run of objects under currentParent: stores them as a batch, adds their number
        // to the parent and starts counting anew. It must be called before currentParent changes.
        const auto closeGroup = [&] {
            if (!pending.isEmpty())
                batches.append(Batch{pending, currentParent});
            pending.clear();
            // Also the root row of the flat list, which is nobody's child.
            if (currentParent)
                ObjectRow::addToValue(currentParent, TotalDevicesKey, count, true);
            count = 0;
        };
        // For objects in groups 3, 3 and 7, the third row closes group 3 with a count of 2.
        // Nothing follows group 7, so its batch is stored after the loop and its count is added
        // after the removals.
        while (query.next()) {
            const int group = query.value(2).toInt();
            if (group != currentGroup) {
                closeGroup();
                // Group rows carry the negated group id as their tag, so the objects of group 12
                // are looked up under -12.
                currentParent = groupByTag.value(-group);
                if (!currentParent) {
                    qDebug() << "[DevicesListWorker] Unknown group:" << -group;
                    hasUnknownGroups = true;
                    currentParent = noGroup;
                }
                currentGroup = group;
            }
            const int idDev = query.value(0).toInt();
            auto *item = new QmlTreeModelItem(idDev, query.value(1).toString());
            QJsonObject fields = item->jsonObject();
            // The type name is a field for admins only; a type missing from the table gives an
            // empty text.
            if (admin)
                fields.insert(QStringLiteral("dev_type_name"),
                              typeNames.value(query.value(ObjectRow::ObjectTypeColumn).toInt()));
            fields.insert(QStringLiteral("f_offline"), 1);
            fields.insert(QStringLiteral("level"), currentParent->data(QStringLiteral("level")).toInt());
            ObjectRow::addObjectColumns(fields, query);
            item->setJsonObject(fields);
            currentParent->appendChild(item);
            pending.append(item);
            // The index lets the passes below find the row of an object by its id.
            rows.insert(idDev, item);
            ++count;
        }
        // An error is only logged: the rows read up to then still make up the tree.
        if (query.lastError().isValid())
            qDebug() << "[DevicesListWorker] taskReload" << query.lastError().text();
        if (!pending.isEmpty())
            batches.append(Batch{pending, currentParent});
    }

    // Unlinks the row but does not delete it, since a batch already holds its pointer; the
    // receiver gets delItem after the batches. currentParent is cleared when its row goes, so that
    // the last count is not added to a removed row.
    const auto removeRow = [&](QmlTreeModelItem *item) {
        if (item->parent())
            item->parent()->removeChild(item);
        removals.append(item);
        if (currentParent == item)
            currentParent = nullptr;
    };
    // This row goes whenever it is empty, whatever the setting for empty groups.
    if (!noGroup->hasChildren())
        removeRow(noGroup);
    // A search drops empty groups even when the setting keeps them, so the tree shows the groups
    // with matches and the levels above them.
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

    // The marks stand at -1, so these passes read the whole cache and move the marks to its newest
    // rows. Later passes then bring only what changed after this build.
    updateDevStates(QVariantMap(), &rows);
    updateDevStatesSensors(QVariantMap(), &rows);
    updateDevStatesTags(QVariantMap(), &rows);

    // The rows are handed over only when they are complete; the builder does not change them after
    // this. Batches are stored with parents before children, so a parent has been announced by the
    // time its rows arrive.
    for (const Batch &batch : qAsConst(batches))
        emit q->addItems(batch.items, batch.parent);
    for (QmlTreeModelItem *item : qAsConst(removals))
        emit q->delItem(item);
    emit q->reloaded(showGroups, hasUnknownGroups);
}

void DevicesListWorkerPrivate::buildGroupRows(QmlTreeModelItem *root,
                                              QList<QmlTreeModelItem *> &groups,
                                              QList<Batch> &batches,
                                              QmlTreeModelItem *&currentParent)
{
    // With the ORDER BY inside the recursion SQLite walks depth first: a group,
    // then its subtree, siblings by name. The depth limit ends the walk when a
    // group id stored twice closes a cycle.
    SqlQuery query(&db, QStringLiteral("taskReload"));
    query.setForwardOnly(true);
    // The walk starts at groups whose id_parent is null. A group whose parent is not in dev_groups
    // is never reached; taskReload then puts its objects into the row without a group and reports
    // unknown groups.
    query.exec(QStringLiteral(
        "WITH RECURSIVE tree(id_dev_group, name, id_parent, level, id_org, id_user) "
        "AS (SELECT id_dev_group, name, id_parent, 0, id_org, id_user FROM dev_groups "
        "WHERE id_parent IS NULL "
        "UNION ALL SELECT a.id_dev_group, a.name, a.id_parent, tree.level + 1 as level, "
        "a.id_org, a.id_user FROM dev_groups a JOIN tree ON a.id_parent = tree.id_dev_group "
        "WHERE tree.level < %1 ORDER BY level DESC, name) SELECT * FROM tree;")
                   .arg(MaxGroupDepth));

    currentParent = root;
    int currentLevel = 0;
    int previousLevel = 0;
    QmlTreeModelItem *last = nullptr;
    QList<void *> pending;
    while (query.next()) {
        const int level = query.value(3).toInt();
        // Rows of one level in a row share a parent, so a change of level closes the batch.
        if (level != previousLevel) {
            if (!pending.isEmpty())
                batches.append(Batch{pending, currentParent});
            pending.clear();
            // One level deeper means that the group just read is the parent of this one, because
            // the walk goes depth first.
            if (level > currentLevel) {
                currentLevel = level;
                if (last)
                    currentParent = last;
            } else {
                // Climbs one level per turn. For A, A/B, A/B/D and then C at level 0, last goes
                // from D to B and then to A, and currentParent ends at the root, where C belongs.
                while (level < currentLevel && last && last->parent()) {
                    last = last->parent();
                    currentParent = last->parent();
                    --currentLevel;
                }
            }
        }
        const int idDevGroup = query.value(0).toInt();
        auto *group = ObjectRow::newGroupRow(-idDevGroup, query.value(1).toString(), idDevGroup,
                                             currentLevel);
        group->setData(QStringLiteral("id_parent"), query.value(2).toInt());
        group->setData(QStringLiteral("id_org"), query.value(4).toInt());
        group->setData(QStringLiteral("id_user"), query.value(5).toInt());
        // The climb can leave no parent when the levels do not fit together; the group is then not
        // linked to any row.
        if (currentParent)
            currentParent->appendChild(group);
        pending.append(group);
        groups.append(group);
        last = group;
        previousLevel = currentLevel;
    }
    if (!pending.isEmpty())
        batches.append(Batch{pending, currentParent});
}

void DevicesListWorkerPrivate::deliver(int idDev, const QJsonObject &updates, const RowMap *rows)
{
    if (!rows) {
        emit q->updateItem(idDev, updates);
        return;
    }
    // Objects that the search left out have no row and are passed over.
    if (QmlTreeModelItem *item = rows->value(idDev))
        item->setJsonObject(updates, true);
}

// Collects consecutive rows of one object: for objects 4, 4 and 9, the list of 4 is delivered when
// 9 is read, and that of 9 after the loop. If the rows of an object were not adjacent, it would
// get two deliveries, each with part of its list.
template<typename AddRow>
void DevicesListWorkerPrivate::deliverLists(SqlQuery &query, const QString &key, const RowMap *rows,
                                            AddRow addRow)
{
    int current = 0;
    // Tells the first row from the later ones, so that no object id has to stand for "none yet";
    // it also keeps an empty result from delivering anything.
    bool any = false;
    QJsonArray list;
    while (query.next()) {
        const int idDev = ObjectRow::rowObject(query);
        if (any && idDev != current) {
            deliver(current, {{key, list}}, rows);
            list = QJsonArray();
        }
        current = idDev;
        any = true;
        addRow(list);
    }
    if (any)
        deliver(current, {{key, list}}, rows);
}

void DevicesListWorkerPrivate::updateDevStates(const QVariantMap &params, const RowMap *rows)
{
    SqlQuery query(&db, QStringLiteral("updateDevStates"));
    query.setForwardOnly(true);
    if (!query.exec(ObjectRow::stateQuery(passCondition(params, QStringLiteral("id_update"), lastStateVersion))))
        return;
    while (query.next()) {
        deliver(ObjectRow::rowObject(query), ObjectRow::stateFields(query, QDateTime::currentSecsSinceEpoch()),
                rows);
        // The rows need not come in version order: a mark of 10 and rows of 12 and 11 give 12, and
        // the next pass asks for "id_update > 12".
        lastStateVersion = qMax(lastStateVersion, ObjectRow::rowVersion(query, ObjectRow::StatePass));
    }
}

void DevicesListWorkerPrivate::updateDevStatesSensors(const QVariantMap &params, const RowMap *rows)
{
    // A copy, so that the mutex is not held while the rows are read.
    QHash<int, QString> icons;
    {
        QMutexLocker locker(&mutex);
        icons = sensorIcons;
    }
    SqlQuery query(&db, QStringLiteral("updateDevStatesSensors"));
    query.setForwardOnly(true);
    // A failed query leaves the mark where it was, so the next pass asks for the same rows again.
    if (!query.exec(ObjectRow::sensorQuery(
            passCondition(params, QStringLiteral("id_update_sensors"), lastSensorVersion))))
        return;
    deliverLists(query, QStringLiteral("sensors"), rows, [&](QJsonArray &sensors) {
        sensors.append(ObjectRow::sensorEntry(query, icons));
        lastSensorVersion = qMax(lastSensorVersion, ObjectRow::rowVersion(query, ObjectRow::SensorPass));
    });
}

void DevicesListWorkerPrivate::updateDevStatesTags(const QVariantMap &params, const RowMap *rows)
{
    SqlQuery query(&db, QStringLiteral("updateDevStatesTags"));
    query.setForwardOnly(true);
    if (!query.exec(ObjectRow::tagQuery(passCondition(params, QStringLiteral("id_update"), lastTagVersion))))
        return;
    deliverLists(query, QStringLiteral("tagsList"), rows, [&](QJsonArray &tags) {
        // Every row, not only an object's first: a version short of the newest
        // row would make the next pass re-read part of an object's tags and
        // replace its list with that part.
        lastTagVersion = qMax(lastTagVersion, qint32(ObjectRow::rowVersion(query, ObjectRow::TagPass)));
        // A reset row drops the tags collected before it: a tag, a reset and another tag leave
        // just the last one. A reset with nothing after it delivers an empty list.
        if (ObjectRow::isTagReset(query))
            tags = QJsonArray();
        else
            tags.append(ObjectRow::tagEntry(query));
    });
}
