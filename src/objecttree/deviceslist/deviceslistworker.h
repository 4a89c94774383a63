#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QThread>
#include <QVariantMap>

#include "deviceslist/treebatch.h"
#include "qmltreemodel/qmltreemodelitem.h"

#include <memory>

class DevicesListWorkerPrivate;
struct UserAccount;

Q_DECLARE_METATYPE(QmlTreeModelItem *)

// A partial object row read by a state, sensor or tag pass: the keys it
// holds replace the row's ("sensors" and "tagsList" whole), the others stay.
struct ObjectRowUpdate
{
    int idDev = 0;
    QmlTreeRow values;
};
using ObjectRowUpdates = QVector<ObjectRowUpdate>;
Q_DECLARE_METATYPE(ObjectRowUpdates)

// The thread that builds the rows of the object tree from the local cache.
// The controller queues numbered tasks: a full reload (3, 4, 9) builds every
// row here and hands the finished tree over in batches; the state (6), sensor
// (7) and tag (8) passes send a partial row per changed object, many objects
// to a signal (UpdatesPerSignal); 13 asks for
// a state and sensor pass after the batch interval, so that a burst of pushes
// costs one pass. Rows cross to the GUI thread only in the batches of
// addItems, which own them until the receiver takes them, and are never
// touched here once emitted. An abort ends a reload early; its rows go with
// their batches.
class DevicesListWorker : public QThread
{
    Q_OBJECT

public:
    static constexpr int DefaultBatchIntervalMs = 5000;
    // Partial rows handed over in one updateItems signal at most.
    static constexpr int UpdatesPerSignal = 500;

    DevicesListWorker();
    ~DevicesListWorker() override;

    // GUI thread. Takes effect at the next reload.
    void setHideEmptyGroups(bool hide);
    // GUI thread. Queues a task (or starts the batch timer for 13) and starts
    // or wakes the thread. Task 4 discards everything queued before it; a task
    // without parameters already waiting is not queued twice.
    void addTask(int task, const QVariantMap &params = QVariantMap());
    // Refills the sensor icon table through the calling thread's connection
    // (SharedNames::MainDatabase on the GUI thread).
    void loadSensorIcons();
    // GUI thread. The object rows the tree shows now, by id_dev: the next
    // reload hands out the shown row of an object whose row it would write
    // unchanged (the two share their storage) instead of a new one, so a
    // reload of a mostly unchanged tree takes little new memory. Taken by the
    // next reload; an abort or a new run drops them.
    void setShownRows(QHash<int, QmlTreeRow> rows);
    // A copy of the object type names by id, as of the last reload.
    QHash<int, QString> devTypes() const;

    // Shortens the interval between a task 13 and its passes; meant for tests.
    void setBatchInterval(int ms);
    // The interval between a task 13 and its passes, which the controller
    // also waits before applying the state and sensor pushes it gathers.
    int batchInterval() const;
    // A copy of the sensor icons' source paths by id, as last loaded.
    QHash<int, QString> sensorIcons() const;
    // The task numbers waiting, first to last; meant for tests.
    QList<int> queuedTasks() const;
    bool isBatchPending() const;

signals:
    void clearModel();
    // A batch of new rows, all children of the batch's parent. The receiver
    // takes the rows from the batch; rows left in it are freed with it.
    void addItems(const TreeBatch &batch);
    // A row of an earlier batch of the same reload is not shown: the model
    // that took it removes and deletes it. Not owning.
    void delItem(QmlTreeModelItem *item);
    // Partial rows of a pass, in the order read.
    void updateItems(const ObjectRowUpdates &updates);
    void taskComplited(int task);
    void reloaded(bool showGroups, bool hasUnknownGroups);

public slots:
    // Ends the thread after the task it runs, or sooner in a reload, whose
    // rows are then dropped; the queue is kept.
    void abort();
    // Starts a run for the logged-in account (not owned; null reads as no
    // administrator): clears the abort flag. For an administrator every
    // object row carries the name of its object type.
    void startRun(UserAccount *account);

protected:
    void run() override;

private:
    std::unique_ptr<DevicesListWorkerPrivate> d;
};
