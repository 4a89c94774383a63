#pragma once

#include <QJsonArray>
#include <QThread>
#include <QVariantList>

#include <memory>

#include "deviceslist/deviceslisttasks.h"
#include "stores/objectcachewriter.h"
#include "stores/objectchanges.h"

class DevicesListDbManagerPrivate;

// The one writer of the local object cache. The controller hands it every
// parsed reply and push of the object list as a numbered task
// (DevicesListTasks::Type); the tasks are written one at a time, in the order
// they were added, on this thread through its own connection "LISTDB" (a
// clone of SharedNames::MainDatabase), each task in one transaction. A task whose statement
// fails is rolled back whole and reported with updated false. Subscription
// pushes of states, sensors and tags that waited in the queue one after
// another are written as one task of each kind, an object's later sensors or
// fuller state replacing what came before, so that pushes faster than the
// writer do not pile up in memory; the cache ends as if each was written.
// The one task without a payload, ForgetVersions, sets the cache's update
// counters to 0 in its place in the queue, before the replies queued after it.
class DevicesListDbManager : public QThread
{
    Q_OBJECT

public:
    // Kinds of the change records of changedDevices ("type" of each entry).
    enum ChangeKind {
        ChangeDeleted = ObjectCacheWriter::Deleted,
        ChangeAdded = ObjectCacheWriter::Added,
        ChangeBase = ObjectCacheWriter::Base,
        ChangeInfo = ObjectCacheWriter::Info,
    };

    explicit DevicesListDbManager(QObject *parent = nullptr);
    ~DevicesListDbManager() override;

    // GUI thread. Queues a reply, parsed or as its bytes (parsed in the
    // writer's thread; an absent payload stands for an absent message), and
    // starts the thread when it is not running. The writer holds the payload
    // until the task is written or discarded.
    void addTask(const DevicesListTasks::Task &task);
    void addTask(int type, std::unique_ptr<google::protobuf::Message> payload, bool isSubscribe = true);

public slots:
    // GUI thread. The task being written is finished, no other is taken and
    // the thread ends; the caller then waits for it (QThread::wait).
    void abort();
    // GUI thread, while the thread is stopped: prepares a new run of the
    // object list for the logged-in user. Discards queued tasks, clears the
    // abort flag, sets the journal mode of SharedNames::MainDatabase and seeds the tag
    // numbering from the stored tags.
    void setAccout(int idUser);

signals:
    // Emitted on the writer thread. Records {"idDev": id, "type": ChangeKind}
    // of an incremental object list or of information rows.
    void changedDevices(QJsonArray idDevList);
    // A task is written. updated: the cache changed so that the tree needs a
    // rebuild or refresh; false as well when the task failed and was rolled
    // back.
    void taskComplited(int task, bool updated);
    // A one-shot states (6), sensors (7) or tags (8) reply is written; the ids
    // of the objects written, in message order.
    void statesUpdated(int task, QVariantList idDevList);
    // Emitted on the writer thread once per written states, sensors or tags
    // task, or per group of pushes written together, after the reports
    // above: the objects' stored values as their rows show them.
    void changesWritten(const ObjectChangeBatch &changes);

protected:
    void run() override;

private:
    std::unique_ptr<DevicesListDbManagerPrivate> d;
};
