/*
 * Builds protobuf messages for tests of the cache writer and declares the test class that uses
 * them. The builder functions derive most field values from ids or row numbers, so a test can work
 * out the expected numbers from what it passed in. Apart from addDevice(), which extends a list it
 * is given, they return a message allocated with new, matching the raw pointer that run() takes
 * together with a task type.
 */
#pragma once

#include <QtTest>

#include <QJsonArray>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include "configs.pb.h"
#include "device.pb.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "table.pb.h"

using Task = DevicesListTasks::Type;

namespace DbManagerTest {

inline constexpr int UserId = 7;

// The list owns the returned device, so the pointer must not be deleted and is good only while the
// list lives. The update number is ten times the id: object 3 carries 30.
inline PBDevice *addDevice(PBDeviceList &list, int idDev, const QString &name, int idDevGroup = 0)
{
    PBDevice *device = list.add_device();
    device->set_iddev(idDev);
    device->set_name(name.toStdString());
    device->set_iddevgroup(idDevGroup);
    device->set_idupdate(idDev * 10);
    return device;
}

// Ownership of the new list passes to the caller. Empty ids give a message without devices that
// still carries the isFull flag.
inline PBDeviceList *makeList(const QList<int> &ids, bool isFull)
{
    auto *list = new PBDeviceList;
    for (int id : ids)
        addDevice(*list, id, QStringLiteral("Объект %1").arg(id));
    list->set_isfull(isFull);
    return list;
}

// One object with just a GPS part, whose version is idUpdate; the other parts of the state stay
// unset. The caller owns the message.
inline PBDevStates *stateOf(int idDev, qint64 idUpdate)
{
    auto *states = new PBDevStates;
    PBDevState *state = states->add_states();
    state->set_iddev(idDev);
    PBDevStateGPS *gps = state->mutable_gps();
    gps->set_idupdate(idUpdate);
    gps->set_sat(9);
    return states;
}

// Each tag's time follows from its id, so tag 5 gets 1005, and all tags share one name. With empty
// tagIds the message still holds an entry for the object, with no tags in it.
inline PBDevStatesTags *tagsOf(int idDev, const QList<int> &tagIds, const QString &name = QStringLiteral("метка"))
{
    auto *message = new PBDevStatesTags;
    PBDevStateTags *entry = message->add_states();
    entry->set_iddev(idDev);
    for (int id : tagIds) {
        PBDevStateTag *tag = entry->add_tags();
        tag->set_id(id);
        tag->set_time(1000 + id);
        tag->set_name(name.toStdString());
    }
    return message;
}

// Cells are told apart by position alone, so the order of the five add_values() calls is the
// column order. Rows are numbered from 1, and zero rows give an empty table.
inline PBTable *gprsCommands(int rows)
{
    auto *table = new PBTable;
    for (int i = 1; i <= rows; ++i) {
        PBTableRow *row = table->add_rows();
        row->add_values()->set_vint(i);
        row->add_values()->set_vstring("команда");
        row->add_values()->set_vstring("tag");
        row->add_values()->set_vstring("data");
        row->add_values()->set_vint(1);
    }
    return table;
}

} // namespace DbManagerTest

using namespace DbManagerTest;

// The object list's cache writer on a copy of the reference cache: what each
// task writes and reports, and how a task that fails or is stopped leaves the
// cache.
class TstDevicesListDbManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelledBatchIsRolledBack();

    void deviceList_data();
    void deviceList();
    void placeholderBecomesAddedObject_data();
    void placeholderBecomesAddedObject();
    void removedObjectLeavesNoRows_data();
    void removedObjectLeavesNoRows();
    void favouriteSurvivesRecordUpdate();
    void missingGroupStampsUserGroups();
    void groups();
    void stateNumberForms();
    void stateWithoutPartsResetsVersion();
    void statesReportOneShotAndSubscription();
    void forgottenVersionsKeepTheValues();
    void pushesWaitingTogetherWrittenAsOne();
    void bigWritesGiveMemoryBack();
    void sensorsStoredWithNulls();
    void tags();
    void monitoringConfigKeepsEmptyLists();
    void gprsTables();
    void errorReplyNeverReachesWriter();
    void failingStatementRollsBackTask_data();
    void failingStatementRollsBackTask();
    void failedTagsTaskKeepsNumbering();
    void restartAfterAbort();

private:
    // Queues the task and waits until every task queued so far is written.
    void run(int type, google::protobuf::Message *payload, bool isSubscribe = true);
    void flush();
    QVariant scalar(const QString &statement);
    QVariantList column(const QString &statement);
    QString snapshot();
    void exec(const QString &statement);

    QTemporaryDir *m_dir = nullptr;
    DevicesListDbManager *m_manager = nullptr;
    QList<QPair<int, bool>> m_completed;
    QList<QJsonArray> m_changes;
    QList<QPair<int, QVariantList>> m_states;
};
