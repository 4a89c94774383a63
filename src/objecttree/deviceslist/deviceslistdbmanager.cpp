#include "deviceslist/deviceslistdbmanager.h"

#include <QDebug>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "configs.pb.h"
#include "device.pb.h"
#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/heaprelease.h"
#include "general/disposeonpool.h"
#include "general/sharednames.h"
#include "general/threadconnection.h"
#include "stores/objectcachewriter.h"
#include "stores/objectchanges.h"
#include "stores/objectstateswriter.h"
#include "stores/writebatch.h"
#include "table.pb.h"

namespace {

const QString MainConnection = SharedNames::MainDatabase;
const QString WriterConnection = SharedNames::ListDatabase;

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

QJsonObject changeRecord(int idDev, int kind)
{
    return QJsonObject{{QStringLiteral("idDev"), idDev}, {QStringLiteral("type"), kind}};
}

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
    // Set with abortFlag: the task being written stops at its next statement
    // and is rolled back, so that a reset does not wait for a round of every
    // object to be committed first.
    std::atomic_bool cancel{false};
    QWaitCondition wakeUp;

    // Writer thread only. The writers look at the connection only when they
    // write, after the thread has opened it.
    ThreadConnection connection{WriterConnection};
    ObjectCacheWriter lists{&connection.database()};
    ObjectStatesWriter states{&connection.database()};
    // The changes of the task or group of pushes being written; the task is
    // the first reply of its subscription.
    ObjectChangeBatch *changes = nullptr;
    bool firstReply = false;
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
    d->cancel = true;
    d->wakeUp.wakeAll();
}

void DevicesListDbManager::setAccout(int idUser)
{
    QMutexLocker lock(&d->mutex);
    d->idUser = idUser;
    d->abortFlag = false;
    d->cancel = false;
    d->queue.clear();

    d->tagCounter = ObjectCacheWriter::prepareFile(MainConnection);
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
    addTask(Task{type, std::move(payload), isSubscribe, false, {}});
}

void DevicesListDbManager::run()
{
    qDebug() << "DB manager started";
    WriteBatch::setCancelFlag(&d->cancel);
    DatabaseSource source;
    {
        QMutexLocker lock(&d->mutex);
        source = d->source;
    }
    if (!d->connection.open(source)) {
        qWarning() << "[DevicesListDbManager] cannot open the cache:" << d->connection.lastError();
    } else {
        ObjectCacheWriter::tuneConnection(&d->connection.database());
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
        // Parsed here, out of the window thread; a reply that does not parse
        // is dropped whole, as if it had not come.
        tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                                   [this](Task &task) { return d->cancel || (task.data && !task.parse()); }),
                    tasks.end());
        if (tasks.empty())
            continue;
        // Counted before the write, which may take a message over.
        int entries = 0;
        for (const Task &task : tasks)
            entries += entriesOf(task);
        ObjectChangeBatch changes;
        d->changes = &changes;
        if (tasks.size() == 1)
            d->write(tasks.front());
        else
            d->writePushes(tasks);
        d->changes = nullptr;
        d->firstReply = false;
        if (d->cancel) {
            // Rolled back for a reset that waits for this thread: what the
            // tasks held is freed on a pool thread, not while it waits.
            ObjectChangeBatch::dispose(std::move(changes));
            if (entries >= BigTaskEntries)
                disposeOnPool(std::move(tasks));
            continue;
        }
        if (!changes.isEmpty())
            emit changesWritten(changes);
        tasks.clear();
        if (entries >= BigTaskEntries)
            HeapRelease::request();
    }

    d->connection.close();
    WriteBatch::setCancelFlag(nullptr);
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
    case ForgetVersions:
        emit q->taskComplited(ForgetVersions, lists.forgetVersions());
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
    emit q->taskComplited(DevicesListTasks::Groups, lists.writeGroups(*message));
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
    const ObjectCacheWriter::ObjectListWrite written = lists.writeObjectList(*message, user);
    if (!written.stored) {
        emit q->taskComplited(DevicesListTasks::DeviceList, false);
        return;
    }
    // A full list that only repeats the cache (a reconnect, a restart) leaves
    // the tree that was read from it as it is: no second reload of every row.
    if (isFull) {
        emit q->taskComplited(DevicesListTasks::DeviceList, written.changed);
        return;
    }
    if (written.count != 0 && written.count == written.records.size()) {
        emit q->taskComplited(DevicesListTasks::DeviceList, true);
        return;
    }
    QJsonArray records;
    for (const ObjectCacheWriter::ObjectChangeRecord &record : written.records)
        records.append(changeRecord(record.idDev, record.kind));
    emit q->changedDevices(records);
}

void DevicesListDbManagerPrivate::dbUpdateDevicesInfoList(const PBDevicesInfoList *message)
{
    if (!message || message->list_size() == 0) {
        emit q->taskComplited(DevicesListTasks::InfoRows, false);
        return;
    }
    const ObjectCacheWriter::InfoRowsWrite written = lists.writeInfoRows(*message);
    if (!written.stored) {
        emit q->taskComplited(DevicesListTasks::InfoRows, false);
        return;
    }
    QJsonArray records;
    for (int idDev : written.ids)
        records.append(changeRecord(idDev, DevicesListDbManager::ChangeInfo));
    emit q->changedDevices(records);
    emit q->taskComplited(DevicesListTasks::InfoRows, true);
}

void DevicesListDbManagerPrivate::dbUpdateDevStates(const PBDevStates *message, bool isSubscribe)
{
    if (!message || message->states_size() == 0)
        return;
    writeStates(std::vector<const PBDevState *>(message->states().pointer_begin(), message->states().pointer_end()),
                isSubscribe);
}

void DevicesListDbManagerPrivate::writeStates(const std::vector<const PBDevState *> &entries, bool isSubscribe)
{
    const ObjectStatesWriter::Write written = states.writeStates(entries, changes && !firstReply);
    if (written.stored && !isSubscribe)
        qDebug() << "dbUpdateDevStates" << written.ids;
    if (written.stored)
        collect(ObjectChange::StatePart, isSubscribe, written.changes);
    reportStates(DevicesListTasks::States, written.stored, isSubscribe, written.ids);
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
    const ObjectStatesWriter::Write written = states.writeSensors(entries, changes && !firstReply);
    if (written.stored)
        collect(ObjectChange::SensorsPart, isSubscribe, written.changes);
    reportStates(DevicesListTasks::Sensors, written.stored, isSubscribe, written.ids);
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
    const ObjectStatesWriter::TagsWrite written = states.writeTags(*message, counter, !firstReply);
    if (written.stored) {
        QMutexLocker lock(&mutex);
        tagCounter = written.lastNumber;
    }
    if (written.stored)
        collect(ObjectChange::TagsPart, isSubscribe, written.changes);
    reportStates(DevicesListTasks::Tags, written.stored, isSubscribe, written.ids);
}

void DevicesListDbManagerPrivate::dbUpdateMonitoringConsts(const PBMonitoringConfig *message)
{
    bool updated = false;
    if (message) {
        const ObjectCacheWriter::ConfigWrite written = lists.writeMonitoringConfig(*message);
        updated = written.stored && written.changed;
    }
    qDebug() << "dbUpdateMonitoringConsts" << updated;
    emit q->taskComplited(DevicesListTasks::MonitoringConfig, updated);
}

void DevicesListDbManagerPrivate::dbUpdateGprsCommands(const PBTable *message)
{
    emit q->taskComplited(DevicesListTasks::GprsCommands, message && lists.writeGprsCommands(*message));
}

void DevicesListDbManagerPrivate::dbUpdateGprsDevTypes(const PBTable *message)
{
    emit q->taskComplited(DevicesListTasks::GprsDevTypes, message && lists.writeGprsDevTypes(*message));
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
                const int parts = ObjectStatesWriter::partsOf(state);
                std::vector<size_t> &earlier = statesOfObject[state.iddev()];
                for (size_t index : earlier) {
                    if (states[index] && (ObjectStatesWriter::partsOf(*states[index]) & ~parts) == 0)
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
