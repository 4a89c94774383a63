#include "deviceslist/deviceslistdbmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QWaitCondition>

#include <algorithm>
#include <deque>
#include <vector>

#include "configs.pb.h"
#include "device.pb.h"
#include "deviceslist/cachevalues.h"
#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/heaprelease.h"
#include "deviceslist/objectchanges.h"
#include "stores/objectcache.h"
#include "stores/objectrows.h"
#include "general/devicerules.h"
#include "general/sqlquery.h"
#include "general/tablecells.h"
#include "table.pb.h"
#include "general/sharednames.h"
#include "general/threadconnection.h"

namespace {

const QString MainConnection = SharedNames::MainDatabase;
const QString WriterConnection = SharedNames::ListDatabase;

// Per connection: the cache is read by other connections while this one
// writes, so WAL (set on the file by setAccout) with NORMAL syncing is safe and
// avoids a sync per commit; a larger page cache keeps a 20,000-row task from
// spilling to the file before its commit.
const char *const WriterPragmas[] = {
    "PRAGMA synchronous = NORMAL;",
    "PRAGMA temp_store = MEMORY;",
    "PRAGMA cache_size = -16384;",
};

QVariant nullableInt(bool present, int value)
{
    return present ? QVariant(value) : QVariant(QVariant::Int);
}

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

using Task = DevicesListTasks::Task;

// Objects in a task from which on the memory of its parsed message is worth
// giving back once written.
constexpr int BigTaskEntries = 1000;

int entriesOf(const Task &task)
{
    if (const auto *list = task.payloadAs<PBDeviceList>())
        return list->device_size();
    if (const auto *info = task.payloadAs<PBDevicesInfoList>())
        return info->list_size();
    if (const auto *states = task.payloadAs<PBDevStates>())
        return states->states_size();
    if (const auto *sensors = task.payloadAs<PBDevStatesSensors>())
        return sensors->states_size();
    if (const auto *tags = task.payloadAs<PBDevStatesTags>())
        return tags->states_size();
    return 0;
}

// Subscription pushes of states, sensors and tags touch disjoint columns and
// tables, and a later push of an object's sensors, or of a state with the
// same parts, replaces an earlier one whole: a run of them may be merged.
// One-shot replies are not merged, since each reports its own objects.
bool isMergeablePush(const Task &task)
{
    using namespace DevicesListTasks;
    return task.isSubscribe && !task.isFirstReply
        && (task.type == States || task.type == Sensors || task.type == Tags);
}

// One task's statements: a transaction under the process-wide lock and the
// prepared statements reused across the task's rows. The first failing
// statement stops the batch; finish() then rolls everything back, so a task
// is written whole or not at all.
class WriteBatch
{
public:
    WriteBatch(QSqlDatabase *db, const QString &tag)
        : m_db(db)
        , m_tag(tag)
        , m_transaction(db, tag)
    {
        m_ok = m_transaction.transaction();
    }

    ~WriteBatch()
    {
        if (!m_finished)
            m_transaction.rollback();
    }

    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;

    bool ok() const { return m_ok; }

    // A statement prepared once for the whole task; nullptr once the batch
    // has failed.
    SqlQuery *prepare(const QString &statement)
    {
        if (!m_ok)
            return nullptr;
        m_statements.push_back(std::make_unique<SqlQuery>(m_db, m_tag));
        SqlQuery *query = m_statements.back().get();
        if (!query->prepare(statement)) {
            qWarning() << "[DevicesListDbManager]" << m_tag << "cannot prepare:"
                       << query->lastError().text() << statement;
            m_ok = false;
            return nullptr;
        }
        return query;
    }

    bool exec(SqlQuery *query)
    {
        if (!m_ok || !query)
            return false;
        m_ok = query->exec();
        return m_ok;
    }

    bool exec(const QString &statement)
    {
        SqlQuery *query = prepare(statement);
        return exec(query);
    }

    // A query that reads inside the transaction; nullptr after a failure.
    SqlQuery *select(const QString &statement, const QVariantList &values = {})
    {
        SqlQuery *query = prepare(statement);
        if (!query)
            return nullptr;
        for (const QVariant &value : values)
            query->addBindValue(value);
        return exec(query) ? query : nullptr;
    }

    // Empties the table and inserts one row per element of rows, each bound
    // by bindRow(query, element) into insertStatement.
    template<class Rows, class BindRow>
    void replaceTable(const char *table, const QString &insertStatement, const Rows &rows, BindRow bindRow)
    {
        exec(QStringLiteral("delete from ") + QLatin1String(table));
        SqlQuery *insert = prepare(insertStatement);
        for (const auto &row : rows) {
            if (!m_ok)
                break;
            bindRow(insert, row);
            exec(insert);
        }
    }

    // Commits when every statement succeeded, otherwise rolls back; true
    // when the task's writes are stored.
    bool finish()
    {
        m_finished = true;
        // Open read statements would hold the transaction back.
        for (auto &statement : m_statements)
            statement->finish();
        if (m_ok) {
            // A failing commit rolls back by itself.
            if (m_transaction.commit())
                return true;
            m_ok = false;
        } else {
            m_transaction.rollback();
        }
        qWarning() << "[DevicesListDbManager]" << m_tag
                   << "a statement failed, the task is rolled back and not reported as written";
        return false;
    }

private:
    QSqlDatabase *m_db;
    QString m_tag;
    SqlQuery m_transaction;
    std::vector<std::unique_ptr<SqlQuery>> m_statements;
    bool m_ok = false;
    bool m_finished = false;
};

}

class DevicesListDbManagerPrivate
{
public:
    explicit DevicesListDbManagerPrivate(DevicesListDbManager *q)
        : q(q)
    {
    }

    void write(Task &task);

    void dbUpdateDevGroups(const PBDevGroups *message);
    void dbUpdateDeviceList(const PBDeviceList *message);
    void dbUpdateDevicesInfoList(const PBDevicesInfoList *message);
    void dbUpdateDevStates(const PBDevStates *message, bool isSubscribe);
    void writeStates(const std::vector<const PBDevState *> &states, bool isSubscribe);
    void dbUpdateDevStatesSensors(const PBDevStatesSensors *message, bool isSubscribe);
    void writeSensors(const std::vector<const PBDevStateSensors *> &entries, bool isSubscribe);
    // Writes a run of subscription pushes of states, sensors and tags that
    // waited in the queue one after another.
    void writePushes(const std::vector<Task> &pushes);
    void dbUpdateDevStatesTags(const PBDevStatesTags *message, bool isSubscribe);
    void dbUpdateMonitoringConsts(const PBMonitoringConfig *message);
    bool dbUpdateDevTypes(WriteBatch &batch, const PBMonitoringConfig &message);
    bool dbUpdateObjectInfoFields(WriteBatch &batch, const PBMonitoringConfig &message);
    bool dbUpdateProfileParking(WriteBatch &batch, const PBMonitoringConfig &message);
    void stampList(WriteBatch &batch, int id);
    void dbUpdateGprsCommands(const PBTable *message);
    void dbUpdateGprsDevTypes(const PBTable *message);

    void reportStates(int task, bool written, bool isSubscribe, const QVariantList &ids);
    // Hands the changes of a written states, sensors or tags task to the
    // batch of the current write; a first reply only marks its part.
    void collect(int part, bool isSubscribe, const ObjectChangeBatch &written);

    DevicesListDbManager *q;

    // Guarded by mutex.
    int idUser = 0;
    std::deque<Task> queue;
    quint64 tagCounter = 0;
    bool abortFlag = false;
    QMutex mutex;
    QWaitCondition wakeUp;

    // Writer thread only.
    QSqlDatabase db;
    // The changes of the task or group of pushes being written; the task is
    // the first reply of its subscription.
    ObjectChangeBatch *changes = nullptr;
    bool firstReply = false;
    ThreadConnection connection{WriterConnection};
    // The cache the next thread opens, read on the GUI thread when it is
    // started (guarded by mutex).
    DatabaseSource source;
};

DevicesListDbManager::DevicesListDbManager(QObject *parent)
    : QThread(parent)
    , d(std::make_unique<DevicesListDbManagerPrivate>(this))
{
    qRegisterMetaType<ObjectChangeBatch>();
}

DevicesListDbManager::~DevicesListDbManager()
{
    qDebug() << "~DevicesListDbManager";
    abort();
    wait();
}

void DevicesListDbManager::abort()
{
    QMutexLocker lock(&d->mutex);
    d->abortFlag = true;
    d->wakeUp.wakeAll();
}

void DevicesListDbManager::setAccout(int idUser)
{
    QMutexLocker lock(&d->mutex);
    d->idUser = idUser;
    d->abortFlag = false;
    d->queue.clear();

    QSqlDatabase main = QSqlDatabase::database(MainConnection, false);
    SqlQuery query(&main, QStringLiteral("setAccout"));
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
    query.exec(QStringLiteral("PRAGMA temp_store = MEMORY;"));
    d->tagCounter = 0;
    if (query.exec(QStringLiteral("select max(id_update) from tags_events")) && query.next())
        d->tagCounter = qMax<qint64>(0, query.value(0).toLongLong());
}

void DevicesListDbManager::addTask(const Task &task)
{
    QMutexLocker lock(&d->mutex);
    d->queue.push_back(task);
    if (isRunning()) {
        d->wakeUp.wakeAll();
        return;
    }
    // Stopped outside a run: the cache may be closed or reopened meanwhile.
    if (d->abortFlag)
        return;
    // Its own connection to the file of the GUI thread's connection.
    if (!d->source.refresh(this, MainConnection)) {
        qWarning() << "[DevicesListDbManager] the cache is not open; the task waits";
        return;
    }
    start();
}

void DevicesListDbManager::addTask(int type, std::unique_ptr<google::protobuf::Message> payload, bool isSubscribe)
{
    addTask(Task{type, std::move(payload), isSubscribe});
}

void DevicesListDbManager::run()
{
    qDebug() << "DB manager started";
    DatabaseSource source;
    {
        QMutexLocker lock(&d->mutex);
        source = d->source;
    }
    if (!d->connection.open(source)) {
        qWarning() << "[DevicesListDbManager] cannot open the cache:" << d->connection.lastError();
    } else {
        d->db = d->connection.database();
        SqlQuery pragmas(&d->db, QStringLiteral("run"));
        for (const char *pragma : WriterPragmas)
            pragmas.exec(QString::fromLatin1(pragma));
    }

    for (;;) {
        std::vector<Task> tasks;
        {
            QMutexLocker lock(&d->mutex);
            if (d->abortFlag)
                break;
            if (d->queue.empty()) {
                d->wakeUp.wait(&d->mutex);
                continue;
            }
            // Pushes that came while the last task was written are written
            // together, so that a stream faster than the writer does not pile
            // up parsed messages in the queue.
            do {
                tasks.push_back(std::move(d->queue.front()));
                d->queue.pop_front();
            } while (isMergeablePush(tasks.front()) && !d->queue.empty() && isMergeablePush(d->queue.front()));
        }
        ObjectChangeBatch changes;
        d->changes = &changes;
        if (tasks.size() == 1)
            d->write(tasks.front());
        else
            d->writePushes(tasks);
        d->changes = nullptr;
        d->firstReply = false;
        if (!changes.isEmpty())
            emit changesWritten(changes);
        int entries = 0;
        for (const Task &task : tasks)
            entries += entriesOf(task);
        tasks.clear();
        if (entries >= BigTaskEntries)
            HeapRelease::request();
    }

    d->db = QSqlDatabase();
    d->connection.close();
    qDebug() << "DB manager finished";
}

void DevicesListDbManagerPrivate::write(Task &task)
{
    using namespace DevicesListTasks;
    firstReply = task.isFirstReply;
    switch (task.type) {
    case InfoRows:
        dbUpdateDevicesInfoList(task.payloadAs<PBDevicesInfoList>());
        break;
    case MonitoringConfig:
        dbUpdateMonitoringConsts(task.payloadAs<PBMonitoringConfig>());
        break;
    case DeviceList:
        dbUpdateDeviceList(task.payloadAs<PBDeviceList>());
        break;
    case States:
        dbUpdateDevStates(task.payloadAs<PBDevStates>(), task.isSubscribe);
        break;
    case Sensors:
        dbUpdateDevStatesSensors(task.payloadAs<PBDevStatesSensors>(), task.isSubscribe);
        break;
    case Tags:
        dbUpdateDevStatesTags(task.payloadAs<PBDevStatesTags>(), task.isSubscribe);
        break;
    case Groups:
        dbUpdateDevGroups(task.payloadAs<PBDevGroups>());
        break;
    case GprsCommands:
        dbUpdateGprsCommands(task.payloadAs<PBTable>());
        break;
    case GprsDevTypes:
        dbUpdateGprsDevTypes(task.payloadAs<PBTable>());
        break;
    default:
        qDebug() << "[DevicesListDbManager] task" << task.type << "has no writer";
        break;
    }
    task.payload.reset();
}

void DevicesListDbManagerPrivate::reportStates(int task, bool written, bool isSubscribe,
                                               const QVariantList &ids)
{
    if (!written || isSubscribe) {
        emit q->taskComplited(task, written);
        return;
    }
    emit q->statesUpdated(task, ids);
}

void DevicesListDbManagerPrivate::collect(int part, bool isSubscribe, const ObjectChangeBatch &written)
{
    if (!changes)
        return;
    if (firstReply) {
        changes->rereadParts |= part;
        return;
    }
    changes->append(written);
    changes->oneShot = changes->oneShot || !isSubscribe;
}

void DevicesListDbManagerPrivate::dbUpdateDevGroups(const PBDevGroups *message)
{
    if (!message || message->groups_size() == 0) {
        emit q->taskComplited(DevicesListTasks::Groups, false);
        return;
    }
    WriteBatch batch(&db, QStringLiteral("dbUpdateDevGroups"));
    batch.replaceTable(
        "dev_groups",
        QStringLiteral("insert into dev_groups (id_dev_group,name,id_update,id_parent,id_org,id_user) "
                       "values (?,?,?,?,?,?)"),
        message->groups(), [](SqlQuery *insert, const PBDevGroup &group) {
            insert->addBindValue(group.id());
            insert->addBindValue(text(group.name()));
            insert->addBindValue(group.idupdate());
            insert->addBindValue(nullableInt(group.has_idparent(), group.idparent()));
            insert->addBindValue(nullableInt(group.has_idorg(), group.idorg()));
            insert->addBindValue(nullableInt(group.has_iduser(), group.iduser()));
        });
    emit q->taskComplited(DevicesListTasks::Groups, batch.finish());
}

namespace {

// The base record in the order of the update statement's placeholders.
void bindBaseRecord(SqlQuery *query, const PBDevice &device)
{
    query->addBindValue(device.idupdate());
    query->addBindValue(device.idorg());
    query->addBindValue(device.iduser());
    query->addBindValue(text(device.name()));
    query->addBindValue(device.iddevgroup());
    query->addBindValue(device.idicon());
    query->addBindValue(text(device.serial()));
    query->addBindValue(text(device.sim1()));
    query->addBindValue(text(device.sim2()));
    query->addBindValue(device.iddevtype());
    query->addBindValue(0); // id_profile
    query->addBindValue(0); // tm_install
    query->addBindValue(int(device.isrepair()));
    query->addBindValue(int(device.isdowntime()));
    query->addBindValue(device.idprofileparking());
    query->addBindValue(int(device.isblocked()));
    query->addBindValue(nullableInt(device.has_idmedia(), device.idmedia()));
    query->addBindValue(device.perms());
    query->addBindValue(device.iddev());
}

QJsonObject changeRecord(int idDev, int kind)
{
    return QJsonObject{{QStringLiteral("idDev"), idDev}, {QStringLiteral("type"), kind}};
}

}

void DevicesListDbManagerPrivate::dbUpdateDeviceList(const PBDeviceList *message)
{
    const bool isFull = message && message->isfull();
    if (!message || (message->device_size() == 0 && !isFull)) {
        emit q->taskComplited(DevicesListTasks::DeviceList, false);
        return;
    }
    int user = 0;
    {
        QMutexLocker lock(&mutex);
        user = idUser;
    }

    WriteBatch batch(&db, QStringLiteral("dbUpdateDeviceList"));
    // Every row by id, with whether it is only a placeholder left by a state
    // or information push: such an object is new to the tree when its record
    // arrives.
    QHash<int, bool> rows;
    if (SqlQuery *known = batch.select(QStringLiteral("select id_dev, name is null from device"))) {
        while (known->next())
            rows.insert(known->value(0).toInt(), known->value(1).toBool());
        known->finish();
    }
    QSet<int> unnamed;
    if (isFull) {
        unnamed.reserve(rows.size());
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            unnamed.insert(it.key());
    }

    SqlQuery *update = batch.prepare(QStringLiteral(
        "update device set id_update_base=?,id_org=?,id_user=?,name=?,id_dev_group=?,id_icon=?,"
        "serial=?,sim1=?,sim2=?,id_dev_type=?,id_profile=?,tm_install=?,f_repair=?,f_downtime=?,"
        "id_profile_parking=?,f_block=?,id_media=?,perms=? where id_dev=?"));
    SqlQuery *insert = batch.prepare(QStringLiteral(
        "insert into device (id_update_base,id_org,id_user,name,id_dev_group,id_icon,serial,sim1,"
        "sim2,id_dev_type,id_profile,tm_install,f_repair,f_downtime,id_profile_parking,f_block,"
        "id_media,perms,id_dev) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    SqlQuery *remove = batch.prepare(QStringLiteral("delete from device where id_dev = ?"));
    // An object's information rows, sensors and tags go with it.
    std::vector<SqlQuery *> removeRows;
    for (const QString &statement : ObjectCache::objectRowsDeletes())
        removeRows.push_back(batch.prepare(statement));
    const auto removeObject = [&](int idDev) {
        remove->addBindValue(idDev);
        batch.exec(remove);
        for (SqlQuery *rowsOfObject : removeRows) {
            rowsOfObject->addBindValue(idDev);
            batch.exec(rowsOfObject);
        }
    };

    QJsonArray records;
    for (const PBDevice &device : message->device()) {
        if (!batch.ok())
            break;
        const int idDev = device.iddev();
        unnamed.remove(idDev);
        if (DeviceRules::isRemoval(device)) {
            removeObject(idDev);
            rows.remove(idDev);
            records.append(changeRecord(idDev, DevicesListDbManager::ChangeDeleted));
            continue;
        }
        const auto row = rows.constFind(idDev);
        const bool exists = row != rows.cend();
        const bool wasPlaceholder = exists && row.value();
        SqlQuery *statement = exists ? update : insert;
        bindBaseRecord(statement, device);
        batch.exec(statement);
        rows.insert(idDev, false);
        records.append(changeRecord(idDev, exists && !wasPlaceholder ? DevicesListDbManager::ChangeBase
                                                                     : DevicesListDbManager::ChangeAdded));
    }
    for (int idDev : qAsConst(unnamed)) {
        if (!batch.ok())
            break;
        removeObject(idDev);
    }
    // A full list is the whole account: rows of objects it does not hold,
    // such as sensors pushed for an object never listed, go as well.
    if (isFull) {
        for (const QString &statement : ObjectCache::orphanDeletes())
            batch.exec(statement);
    }

    // An object in a group this user's groups do not hold means the groups
    // are out of date: mark them so that they are fetched again.
    if (SqlQuery *missing = batch.select(
            QStringLiteral("select id_dev_group from device as d where id_dev_group not in "
                           "(select id_dev_group from dev_groups where id_user = ?) "
                           "and id_dev_group <> 0 limit 1"),
            {user})) {
        const bool found = missing->next();
        missing->finish();
        if (found) {
            SqlQuery *stamp = batch.prepare(
                QStringLiteral("update dev_groups set tm_upd='1970-01-01' where id_user=?"));
            if (stamp) {
                stamp->addBindValue(user);
                batch.exec(stamp);
            }
        }
    }

    qint64 count = -1;
    if (SqlQuery *counted = batch.select(QStringLiteral("select count(*) from device"))) {
        if (counted->next())
            count = counted->value(0).toLongLong();
        counted->finish();
    }

    if (!batch.finish()) {
        emit q->taskComplited(DevicesListTasks::DeviceList, false);
        return;
    }
    if (isFull || (count != 0 && count == records.size()))
        emit q->taskComplited(DevicesListTasks::DeviceList, true);
    else
        emit q->changedDevices(records);
}

void DevicesListDbManagerPrivate::dbUpdateDevicesInfoList(const PBDevicesInfoList *message)
{
    if (!message || message->list_size() == 0) {
        emit q->taskComplited(DevicesListTasks::InfoRows, false);
        return;
    }
    WriteBatch batch(&db, QStringLiteral("dbUpdateDevicesInfoList"));
    SqlQuery *clear = batch.prepare(QStringLiteral("delete from object_info where id_dev = ?"));
    SqlQuery *placeholder = batch.prepare(QStringLiteral("insert or ignore into device (id_dev) values (?)"));
    SqlQuery *insert = batch.prepare(
        QStringLiteral("insert into object_info (id, id_dev, id_field, value) values (?, ?, ?, ?)"));
    SqlQuery *version = batch.prepare(QStringLiteral("update device set id_update_info = ? where id_dev = ?"));

    QJsonArray records;
    for (const PBDeviceInfoRows &entry : message->list()) {
        if (!batch.ok())
            break;
        const int idDev = entry.iddev();
        clear->addBindValue(idDev);
        batch.exec(clear);
        placeholder->addBindValue(idDev);
        batch.exec(placeholder);
        for (const PBDeviceInfoRow &row : entry.rows()) {
            if (!batch.ok())
                break;
            insert->addBindValue(row.id());
            insert->addBindValue(idDev);
            insert->addBindValue(row.idfield());
            insert->addBindValue(text(row.value()));
            batch.exec(insert);
        }
        if (!batch.ok())
            break;
        version->addBindValue(entry.idupdate());
        version->addBindValue(idDev);
        batch.exec(version);
        records.append(changeRecord(idDev, DevicesListDbManager::ChangeInfo));
    }
    if (!batch.finish()) {
        emit q->taskComplited(DevicesListTasks::InfoRows, false);
        return;
    }
    emit q->changedDevices(records);
    emit q->taskComplited(DevicesListTasks::InfoRows, true);
}

namespace {

enum StateParts { PartGps = 1, PartMisc = 2, PartIo = 4, AllParts = 8 };

int partsOf(const PBDevState &state)
{
    return (state.has_gps() ? PartGps : 0) | (state.has_misc() ? PartMisc : 0) | (state.has_io() ? PartIo : 0);
}

QString stateUpdateStatement(int parts)
{
    QString statement = QStringLiteral("update device set ");
    if (parts & PartGps)
        statement += QStringLiteral("tm_gps=?,lon=?,lat=?,speed=?,sat=?,curs=?,alt=?,odometer=?,"
                                    "tm_move=?,is_moving=?,");
    if (parts & PartMisc)
        statement += QStringLiteral("tm_event=?,tm_misc=?,battery=?,power=?,gsm=?,temp=?,status=?,");
    if (parts & PartIo)
        statement += QStringLiteral("d_inputs=?,d_outputs=?,a_inputs=?,a_inputs_raw=?,motometer=?,");
    return statement + QStringLiteral("id_update=? where id_dev=?");
}

void bindState(SqlQuery *query, const PBDevState &state)
{
    using CacheValues::roundSignificant;
    if (state.has_gps()) {
        const PBDevStateGPS &gps = state.gps();
        query->addBindValue(qint64(gps.time()));
        query->addBindValue(roundSignificant(gps.lon(), 8));
        query->addBindValue(roundSignificant(gps.lat(), 8));
        query->addBindValue(roundSignificant(double(gps.speed()), 6));
        query->addBindValue(gps.sat());
        query->addBindValue(gps.curs());
        query->addBindValue(gps.alt());
        query->addBindValue(roundSignificant(gps.odometercr(), 6));
        query->addBindValue(qint64(gps.timemoving()));
        query->addBindValue(CacheValues::movingText(gps.ismoving()));
    }
    if (state.has_misc()) {
        const PBDevStateMisc &misc = state.misc();
        query->addBindValue(qint64(misc.time()));
        query->addBindValue(qint64(misc.time()));
        query->addBindValue(roundSignificant(double(misc.battery()), 6));
        query->addBindValue(roundSignificant(double(misc.power()), 6));
        query->addBindValue(misc.gsm());
        query->addBindValue(misc.temp());
        query->addBindValue(misc.status());
    }
    if (state.has_io()) {
        const PBDevStateIO &io = state.io();
        query->addBindValue(io.dinputs());
        query->addBindValue(io.doutputs());
        query->addBindValue(CacheValues::analogInputs(io.ainput()));
        query->addBindValue(CacheValues::analogInputs(io.ainputraw()));
        query->addBindValue(qint64(io.motometercr()));
    }
    query->addBindValue(DeviceRules::stateCounter(state));
    query->addBindValue(state.iddev());
}

// Where ObjectRows::stateKeys() puts each state column after tm_event.
struct StateSlots
{
    static const StateSlots &instance()
    {
        static const StateSlots table;
        return table;
    }

    int count;
    int lon, lat, speed, sat, curs, odometer, tmMove, isMoving;
    int battery, power, gsm, status;
    int dInputs, dOutputs, aInputs, aInputsRaw, motometer, ignition, guard, alarm, engineLock;
    int version;

private:
    StateSlots()
    {
        const QStringList &keys = ObjectRows::stateKeys();
        const auto at = [&keys](const char *key) { return keys.indexOf(QLatin1String(key)); };
        count = keys.size();
        lon = at("lon");
        lat = at("lat");
        speed = at("speed");
        sat = at("sat");
        curs = at("curs");
        odometer = at("odometer");
        tmMove = at("tm_move");
        isMoving = at("is_moving");
        battery = at("battery");
        power = at("power");
        gsm = at("gsm");
        status = at("status");
        dInputs = at("d_inputs");
        dOutputs = at("d_outputs");
        aInputs = at("a_inputs");
        aInputsRaw = at("a_inputs_raw");
        motometer = at("motometer");
        ignition = at("f_ignition");
        guard = at("f_guard");
        alarm = at("f_alarm");
        engineLock = at("f_engine_lock");
        version = at("id_update");
    }
};

// The text the cache gives back for a real stored from value: SQLite keeps
// NaN as NULL, and a stored real reads back as the same double.
QString realText(double value)
{
    return qIsNaN(value) ? QString() : QVariant(value).toString();
}

// SQLite's round(x) with no digits: halves away from zero, as a real.
double sqliteRound(double value)
{
    if (qIsNaN(value) || qAbs(value) >= 4503599627370496.0)
        return value;
    return double(qint64(value + (value < 0 ? -0.5 : 0.5)));
}

QString flagText(bool set)
{
    return set ? QStringLiteral("1") : QStringLiteral("0");
}

// The state of an object as a reload reads it after the update: the parts the
// push carries from its values, in the forms bindState stores them in; the
// columns it does not carry (the other parts, f_block of the object record)
// from the row the update returned, which holds ObjectRows::stateColumnList().
ObjectStateValues storedState(const PBDevState &state, const QSqlQuery &returned)
{
    using CacheValues::roundSignificant;
    const StateSlots &at = StateSlots::instance();
    ObjectStateValues values;
    values.columns.resize(at.count);
    for (int column = 0; column < at.count; ++column)
        values.columns[column] = ObjectRows::textValue(returned.value(1 + column));
    values.eventTime = returned.value(0).toLongLong();
    const QVariant lon = returned.value(1 + at.lon);
    const QVariant lat = returned.value(1 + at.lat);
    const QVariant speed = returned.value(1 + at.speed);
    values.lon = lon.isNull() ? qQNaN() : lon.toDouble();
    values.lat = lat.isNull() ? qQNaN() : lat.toDouble();
    values.speed = speed.isNull() ? qQNaN() : speed.toDouble();
    values.course = returned.value(1 + at.curs).toInt();

    QString *columns = values.columns.data();
    if (state.has_gps()) {
        const PBDevStateGPS &gps = state.gps();
        values.lon = roundSignificant(gps.lon(), 8);
        values.lat = roundSignificant(gps.lat(), 8);
        const double stored = roundSignificant(double(gps.speed()), 6);
        values.speed = sqliteRound(stored);
        values.course = gps.curs();
        columns[at.lon] = realText(values.lon);
        columns[at.lat] = realText(values.lat);
        columns[at.speed] = realText(values.speed);
        columns[at.sat] = QString::number(gps.sat());
        columns[at.curs] = QString::number(gps.curs());
        columns[at.odometer] = realText(roundSignificant(gps.odometercr(), 6));
        columns[at.tmMove] = QString::number(qint64(gps.timemoving()));
        columns[at.isMoving] = CacheValues::movingText(gps.ismoving());
    }
    if (state.has_misc()) {
        const PBDevStateMisc &misc = state.misc();
        values.eventTime = qint64(misc.time());
        columns[at.battery] = realText(roundSignificant(double(misc.battery()), 6));
        columns[at.power] = realText(roundSignificant(double(misc.power()), 6));
        columns[at.gsm] = QString::number(misc.gsm());
        columns[at.status] = QString::number(misc.status());
    }
    if (state.has_io()) {
        const PBDevStateIO &io = state.io();
        columns[at.dInputs] = QString::number(io.dinputs());
        columns[at.dOutputs] = QString::number(io.doutputs());
        columns[at.aInputs] = CacheValues::analogInputs(io.ainput());
        columns[at.aInputsRaw] = CacheValues::analogInputs(io.ainputraw());
        columns[at.motometer] = QString::number(qint64(io.motometercr()));
        columns[at.ignition] = flagText(DeviceRules::isIgnitionOn(io.dinputs()));
        columns[at.guard] = flagText(DeviceRules::isGuardOn(io.dinputs()));
        columns[at.alarm] = flagText(DeviceRules::isAlarm(io.dinputs()));
        columns[at.engineLock] = flagText(DeviceRules::isEngineBlocked(io.doutputs()));
    }
    columns[at.version] = QString::number(DeviceRules::stateCounter(state));
    return values;
}

ObjectSensorValue storedSensor(const PBDevStateSensor &sensor)
{
    ObjectSensorValue value;
    value.name = text(sensor.name());
    value.units = text(sensor.units());
    value.hasMessage = sensor.has_message();
    if (value.hasMessage)
        value.message = text(sensor.message());
    if (sensor.has_value())
        value.value = CacheValues::roundDecimals(sensor.value(), 6);
    value.type = sensor.type();
    value.idIcon = sensor.idicon();
    value.hasColor = sensor.has_color();
    value.color = sensor.color();
    value.hasEvent = sensor.has_idevent();
    value.idEvent = sensor.idevent();
    value.hidden = sensor.ishidden();
    return value;
}

// The tag list a reload reads from the rows written for an object, given in
// the order they were inserted: ordered by time (ties in insertion order), a
// tag of id 0 dropping the ones before it.
QVector<ObjectTagValue> storedTags(const std::vector<const PBDevStateTag *> &inserted)
{
    std::vector<const PBDevStateTag *> ordered = inserted;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PBDevStateTag *a, const PBDevStateTag *b) { return a->time() < b->time(); });
    QVector<ObjectTagValue> tags;
    for (const PBDevStateTag *tag : ordered) {
        if (tag->id() == 0) {
            tags.clear();
            continue;
        }
        tags.append(ObjectTagValue{tag->id(), tag->type(), tag->color(), text(tag->name())});
    }
    return tags;
}

}

void DevicesListDbManagerPrivate::dbUpdateDevStates(const PBDevStates *message, bool isSubscribe)
{
    if (!message || message->states_size() == 0)
        return;
    writeStates(std::vector<const PBDevState *>(message->states().pointer_begin(), message->states().pointer_end()),
                isSubscribe);
}

void DevicesListDbManagerPrivate::writeStates(const std::vector<const PBDevState *> &states, bool isSubscribe)
{
    WriteBatch batch(&db, QStringLiteral("dbUpdateDevStates"));
    SqlQuery *placeholder = batch.prepare(QStringLiteral("insert into device (id_dev) values (?)"));
    // One statement per combination of the parts present, prepared when first
    // met and reused for the rest of the task. Each returns the state columns
    // as stored, of which the change takes those the push does not carry.
    SqlQuery *updates[AllParts] = {};
    const QString returning = QStringLiteral(" returning ") + ObjectRows::stateColumnList();
    const bool decode = changes && !firstReply;
    ObjectChangeBatch written;
    QVariantList ids;
    ids.reserve(int(states.size()));
    for (const PBDevState *entry : states) {
        const PBDevState &state = *entry;
        if (!batch.ok())
            break;
        const int parts = partsOf(state);
        if (!updates[parts])
            updates[parts] = batch.prepare(stateUpdateStatement(parts) + returning);
        SqlQuery *update = updates[parts];
        if (!update)
            break;
        bindState(update, state);
        // Almost every state is for a known object, so the placeholder is
        // only made when the update found no row.
        bool found = batch.exec(update) && update->next();
        if (batch.ok() && !found) {
            placeholder->addBindValue(state.iddev());
            batch.exec(placeholder);
            bindState(update, state);
            found = batch.exec(update) && update->next();
        }
        if (found && decode) {
            ObjectChange &change = written.entry(state.iddev());
            change.parts |= ObjectChange::StatePart;
            change.state = storedState(state, *update);
        }
        ids.append(state.iddev());
    }
    const bool stored = batch.finish();
    if (stored && !isSubscribe)
        qDebug() << "dbUpdateDevStates" << ids;
    if (stored)
        collect(ObjectChange::StatePart, isSubscribe, written);
    reportStates(DevicesListTasks::States, stored, isSubscribe, ids);
}

void DevicesListDbManagerPrivate::dbUpdateDevStatesSensors(const PBDevStatesSensors *message,
                                                           bool isSubscribe)
{
    if (!message || message->states_size() == 0)
        return;
    writeSensors(std::vector<const PBDevStateSensors *>(message->states().pointer_begin(),
                                                        message->states().pointer_end()),
                 isSubscribe);
}

void DevicesListDbManagerPrivate::writeSensors(const std::vector<const PBDevStateSensors *> &entries,
                                               bool isSubscribe)
{
    WriteBatch batch(&db, QStringLiteral("dbUpdateDevStatesSensors"));
    SqlQuery *clear = batch.prepare(QStringLiteral("delete from sensor_events where id_dev = ?"));
    SqlQuery *insert = batch.prepare(QStringLiteral(
        "insert into sensor_events (id_dev,id_sensor,name,type,f_hidden,value,id_event,color,message,"
        "order_num,id_icon,units) values (?,?,?,?,?,?,?,?,?,?,?,?)"));
    SqlQuery *version = batch.prepare(QStringLiteral("update device set id_update_sensors = ? where id_dev = ?"));
    const bool decode = changes && !firstReply;
    ObjectChangeBatch written;
    QVariantList ids;
    for (const PBDevStateSensors *sensorsOfObject : entries) {
        const PBDevStateSensors &entry = *sensorsOfObject;
        if (!batch.ok())
            break;
        const int idDev = entry.iddev();
        // The list replaces the stored one whole; insertion order is
        // order_num, which a reload reads first.
        if (decode) {
            ObjectChange &change = written.entry(idDev);
            change.parts |= ObjectChange::SensorsPart;
            change.sensors.clear();
            change.sensors.reserve(entry.sensors_size());
            for (const PBDevStateSensor &sensor : entry.sensors())
                change.sensors.append(storedSensor(sensor));
        }
        clear->addBindValue(idDev);
        batch.exec(clear);
        int order = 0;
        for (const PBDevStateSensor &sensor : entry.sensors()) {
            if (!batch.ok())
                break;
            insert->addBindValue(idDev);
            insert->addBindValue(sensor.id());
            insert->addBindValue(text(sensor.name()));
            insert->addBindValue(sensor.type());
            insert->addBindValue(int(sensor.ishidden()));
            insert->addBindValue(sensor.has_value() ? QVariant(CacheValues::roundDecimals(sensor.value(), 6))
                                                    : QVariant(QVariant::Double));
            insert->addBindValue(nullableInt(sensor.has_idevent(), sensor.idevent()));
            insert->addBindValue(nullableInt(sensor.has_color(), sensor.color()));
            insert->addBindValue(sensor.has_message() ? QVariant(text(sensor.message()))
                                                      : QVariant(QVariant::String));
            insert->addBindValue(order++);
            insert->addBindValue(sensor.idicon());
            insert->addBindValue(text(sensor.units()));
            batch.exec(insert);
        }
        if (!batch.ok())
            break;
        version->addBindValue(qint64(entry.idupdate()));
        version->addBindValue(idDev);
        batch.exec(version);
        ids.append(idDev);
    }
    const bool stored = batch.finish();
    if (stored)
        collect(ObjectChange::SensorsPart, isSubscribe, written);
    reportStates(DevicesListTasks::Sensors, stored, isSubscribe, ids);
}

void DevicesListDbManagerPrivate::dbUpdateDevStatesTags(const PBDevStatesTags *message, bool isSubscribe)
{
    if (!message || message->states_size() == 0)
        return;
    quint64 counter = 0;
    {
        QMutexLocker lock(&mutex);
        counter = tagCounter;
    }
    WriteBatch batch(&db, QStringLiteral("dbUpdateDevStatesTags"));
    SqlQuery *clear = batch.prepare(QStringLiteral("delete from tags_events where id_dev = ?"));
    SqlQuery *insert = batch.prepare(QStringLiteral(
        "insert into tags_events(id_dev,id_tag,tm,type,name,color,id_update) values (?,?,?,?,?,?,?)"));
    QVariantList ids;
    QSet<int> cleared;
    // The rows inserted for each object, in insertion order.
    QHash<int, std::vector<const PBDevStateTag *>> inserted;
    for (const PBDevStateTags &entry : message->states()) {
        const int idDev = entry.iddev();
        for (const PBDevStateTag &tag : entry.tags()) {
            if (!batch.ok())
                break;
            if (!cleared.contains(idDev)) {
                clear->addBindValue(idDev);
                batch.exec(clear);
                cleared.insert(idDev);
                ids.append(idDev);
            }
            inserted[idDev].push_back(&tag);
            insert->addBindValue(idDev);
            insert->addBindValue(tag.id());
            insert->addBindValue(tag.time());
            insert->addBindValue(tag.type());
            insert->addBindValue(text(tag.name()));
            insert->addBindValue(tag.color());
            insert->addBindValue(qint64(++counter));
            batch.exec(insert);
        }
    }
    const bool written = batch.finish();
    // The numbers of a rolled-back task were never stored, so the next task
    // hands them out again.
    if (written) {
        QMutexLocker lock(&mutex);
        tagCounter = counter;
    }
    if (written) {
        ObjectChangeBatch changed;
        if (!firstReply) {
            for (const QVariant &id : qAsConst(ids)) {
                ObjectChange &change = changed.entry(id.toInt());
                change.parts |= ObjectChange::TagsPart;
                change.tags = storedTags(inserted.value(id.toInt()));
            }
        }
        collect(ObjectChange::TagsPart, isSubscribe, changed);
    }
    reportStates(DevicesListTasks::Tags, written, isSubscribe, ids);
}

void DevicesListDbManagerPrivate::dbUpdateMonitoringConsts(const PBMonitoringConfig *message)
{
    bool wrote = false;
    bool written = true;
    if (message) {
        WriteBatch batch(&db, QStringLiteral("dbUpdateMonitoringConsts"));
        wrote = dbUpdateDevTypes(batch, *message);
        wrote = dbUpdateObjectInfoFields(batch, *message) || wrote;
        wrote = dbUpdateProfileParking(batch, *message) || wrote;
        written = batch.finish();
    }
    const bool updated = written && wrote;
    qDebug() << "dbUpdateMonitoringConsts" << updated;
    emit q->taskComplited(DevicesListTasks::MonitoringConfig, updated);
}

void DevicesListDbManagerPrivate::stampList(WriteBatch &batch, int id)
{
    // The stamp marks that the list was written; its value is fixed.
    const QVariant stamp = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    SqlQuery *existing = batch.select(QStringLiteral("select id from tm_updates where id = ?"), {id});
    if (!existing)
        return;
    const bool found = existing->next();
    existing->finish();
    SqlQuery *write = batch.prepare(found ? QStringLiteral("update tm_updates set tm_upd = ? where id = ?")
                                          : QStringLiteral("insert into tm_updates (tm_upd, id) values (?, ?)"));
    if (!write)
        return;
    write->addBindValue(stamp);
    write->addBindValue(id);
    batch.exec(write);
}

bool DevicesListDbManagerPrivate::dbUpdateDevTypes(WriteBatch &batch, const PBMonitoringConfig &message)
{
    if (message.devtypes_size() == 0)
        return false;
    batch.replaceTable("dev_types", QStringLiteral("insert into dev_types (id_dev_type, name) values (?,?)"),
                       message.devtypes(), [](SqlQuery *insert, const PBDevType &type) {
                           insert->addBindValue(type.id());
                           insert->addBindValue(text(type.name()));
                       });
    stampList(batch, 4);
    return true;
}

bool DevicesListDbManagerPrivate::dbUpdateObjectInfoFields(WriteBatch &batch, const PBMonitoringConfig &message)
{
    if (message.infofields_size() == 0)
        return false;
    batch.replaceTable("object_info_fields",
                       QStringLiteral("insert into object_info_fields (id_field, name, field_type) values (?, ?, ?)"),
                       message.infofields(), [](SqlQuery *insert, const PBInfoField &field) {
                           insert->addBindValue(field.id());
                           insert->addBindValue(text(field.name()));
                           insert->addBindValue(field.type());
                       });
    stampList(batch, 1);
    return true;
}

bool DevicesListDbManagerPrivate::dbUpdateProfileParking(WriteBatch &batch, const PBMonitoringConfig &message)
{
    if (message.parkingconfigs_size() == 0)
        return false;
    batch.replaceTable(
        "profile_parking",
        QStringLiteral("insert into profile_parking (id, name, max_speed, max_radius, min_satellites, "
                       "move_interval, park_interval, min_distance) values (?,?,?,?,?,?,?,?)"),
        message.parkingconfigs(), [](SqlQuery *insert, const PBParkingConfig &profile) {
            insert->addBindValue(profile.id());
            insert->addBindValue(text(profile.name()));
            insert->addBindValue(double(profile.maxspeed()));
            insert->addBindValue(double(profile.maxradius()));
            insert->addBindValue(profile.minsatellites());
            insert->addBindValue(qint64(profile.moveinterval()));
            insert->addBindValue(qint64(profile.parkinterval()));
            insert->addBindValue(double(profile.mindistance()));
        });
    stampList(batch, 5);
    return true;
}

void DevicesListDbManagerPrivate::dbUpdateGprsCommands(const PBTable *message)
{
    if (!message) {
        emit q->taskComplited(DevicesListTasks::GprsCommands, false);
        return;
    }
    // Cells are read by position; a short row stores the defaults of the
    // cells it lacks.
    WriteBatch batch(&db, QString());
    batch.replaceTable(
        "gprs_commands",
        QStringLiteral("insert into gprs_commands (id, name, tag, data, payload_mode) values (?,?,?,?,?)"),
        message->rows(), [](SqlQuery *insert, const PBTableRow &row) {
            insert->addBindValue(TableCells::intAt(row, 0));
            insert->addBindValue(TableCells::stringAt(row, 1));
            insert->addBindValue(TableCells::stringAt(row, 2));
            insert->addBindValue(TableCells::stringAt(row, 3));
            insert->addBindValue(TableCells::intAt(row, 4));
        });
    emit q->taskComplited(DevicesListTasks::GprsCommands, batch.finish());
}

void DevicesListDbManagerPrivate::dbUpdateGprsDevTypes(const PBTable *message)
{
    if (!message) {
        emit q->taskComplited(DevicesListTasks::GprsDevTypes, false);
        return;
    }
    WriteBatch batch(&db, QString());
    batch.replaceTable("gprs_devtypes",
                       QStringLiteral("insert into gprs_devtypes (id, id_gprs, id_dev_type) values (?,?,?)"),
                       message->rows(), [](SqlQuery *insert, const PBTableRow &row) {
                           insert->addBindValue(TableCells::intAt(row, 0));
                           insert->addBindValue(TableCells::intAt(row, 1));
                           insert->addBindValue(TableCells::intAt(row, 2));
                       });
    emit q->taskComplited(DevicesListTasks::GprsDevTypes, batch.finish());
}

void DevicesListDbManagerPrivate::writePushes(const std::vector<Task> &pushes)
{
    // A later state of an object replaces an earlier one whose parts it all
    // carries (it sets every column the earlier one set, and the version);
    // a later sensor list of an object replaces the earlier one whole.
    std::vector<const PBDevState *> states;
    QHash<int, std::vector<size_t>> statesOfObject;
    std::vector<const PBDevStateSensors *> sensors;
    QHash<int, size_t> sensorsOfObject;
    std::vector<const PBDevStatesTags *> tags;
    for (const Task &task : pushes) {
        if (const auto *message = task.payloadAs<PBDevStates>()) {
            for (const PBDevState &state : message->states()) {
                const int parts = partsOf(state);
                std::vector<size_t> &earlier = statesOfObject[state.iddev()];
                for (size_t index : earlier) {
                    if (states[index] && (partsOf(*states[index]) & ~parts) == 0)
                        states[index] = nullptr;
                }
                earlier.push_back(states.size());
                states.push_back(&state);
            }
        } else if (const auto *message = task.payloadAs<PBDevStatesSensors>()) {
            for (const PBDevStateSensors &entry : message->states()) {
                const auto earlier = sensorsOfObject.constFind(entry.iddev());
                if (earlier != sensorsOfObject.cend())
                    sensors[*earlier] = nullptr;
                sensorsOfObject.insert(entry.iddev(), sensors.size());
                sensors.push_back(&entry);
            }
        } else if (const auto *message = task.payloadAs<PBDevStatesTags>()) {
            tags.push_back(message);
        }
    }
    states.erase(std::remove(states.begin(), states.end(), nullptr), states.end());
    sensors.erase(std::remove(sensors.begin(), sensors.end(), nullptr), sensors.end());
    if (!states.empty())
        writeStates(states, true);
    if (!sensors.empty())
        writeSensors(sensors, true);
    // Tags are numbered as they are inserted: each push is written as it came.
    for (const PBDevStatesTags *message : tags)
        dbUpdateDevStatesTags(message, true);
}
