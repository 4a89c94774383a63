/*
 * Keeps the demo server's alarms in memory and answers the guard console's calls about them. An
 * alarm lives in two places: the AlarmInput bit of the object's state, which is pushed, and a
 * DemoAlarm record with the details. raiseAlarm writes both; a cancel drops both, or raises a new
 * alarm if the button is held. The shared state is one DemoAlarms object per server, reached
 * through state(). install registers the calls and connects two signals: a replaced account prunes
 * records and tasks, and simulation steps raise alarms in turn.
 */
#include "alarmhandlers.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QObject>
#include <QSet>
#include <QPointer>

#include <algorithm>
#include <functional>

#include "democalltable.h"
#include "demoserver.h"
#include "demosession.h"
#include "demosimulation.h"
#include "devicehandlers.h"
#include "packet.pb.h"
#include "table.pb.h"

namespace AlarmHandlers {
namespace {

struct DemoAlarm
{
    quint32 time = 0;
    quint32 serverTime = 0;
    int eventCode = 0;
    double lon = 0;
    double lat = 0;
    QString name;
};

// What the server keeps of alarms, as a child object of the server.
class DemoAlarms : public QObject
{
public:
    explicit DemoAlarms(DemoServer &server)
        : QObject(&server)
    {
        // state() finds the object by this name, so the two strings must stay the same; otherwise
        // each call would create a new, empty store.
        setObjectName(QStringLiteral("demoAlarms"));
    }

    // Keyed by idDev, so an object has at most one alarm and a newer one replaces the older.
    QHash<int, DemoAlarm> alarms;
    QList<QJsonObject> reports;
    QList<int> cancelled;
    QList<QJsonObject> crewTasks;
    // Objects whose alarm button is held down.
    QSet<int> heldButtons;
    // simulatedRaised counts the alarms raised by the simulation, not those raised on demand.
    // Changing the limit does not reset it: with two raised, a new limit of 5 leaves room for
    // three more.
    int simulatedSteps = 0;
    int simulatedLimit = 0;
    int simulatedRaised = 0;
    quint64 steps = 0;
    bool hold = false;
    QList<std::function<void()>> held;
};

// Creates the store on first use, so the public functions work even before install. The class has
// no Q_OBJECT, so findChild cannot tell its type from a plain QObject; no other direct child of
// the server may carry this name.
DemoAlarms &state(DemoServer &server)
{
    auto *alarms = server.findChild<DemoAlarms *>(QStringLiteral("demoAlarms"), Qt::FindDirectChildrenOnly);
    if (!alarms)
        alarms = new DemoAlarms(server);
    return *alarms;
}

// Takes the argument only if it was sent as a unix time; a plain integer is refused. On failure
// value keeps what it had.
bool unixTimeArg(const PBGetTable &call, int index, quint32 *value)
{
    if (index >= call.values_size() || call.values(index).Value_case() != PBTableCell::kVUnixTime)
        return false;
    *value = call.values(index).vunixtime();
    return true;
}

// Appends a cell at the end of the row, so the order of the calls is the order of the columns the
// client reads.
void addCell(PBTableRow *row, const std::function<void(PBTableCell *)> &fill)
{
    fill(row->add_values());
}

int targetOf(const QJsonObject &task)
{
    return task.value(QStringLiteral("targetIdDev")).toInt();
}

// The index of the crew's task for the object's alarm, or -1.
int findTask(const DemoAlarms &alarms, int guard, int target)
{
    for (int i = 0; i < alarms.crewTasks.size(); ++i) {
        const QJsonObject &task = alarms.crewTasks.at(i);
        if (task.value(QStringLiteral("guardIdDev")).toInt() == guard && targetOf(task) == target)
            return i;
    }
    return -1;
}

// A task's row: the alarmed object and its name, the alarm, the crew and
// its name, the time of the assignment.
void addTaskRow(PBTable &table, const DemoObject &object, const DemoObject &crew, const QJsonObject &task)
{
    PBTableRow *row = table.add_rows();
    const QString alarm = task.value(QStringLiteral("alarm")).toString();
    // Read as a double because toInt() cannot return times above 2147483647; a double holds any
    // 32-bit value exactly.
    const quint32 time = quint32(task.value(QStringLiteral("time")).toDouble());
    addCell(row, [&object](PBTableCell *c) { c->set_vint(object.idDev); });
    addCell(row, [&object](PBTableCell *c) { c->set_vstring(object.name.toStdString()); });
    addCell(row, [&alarm](PBTableCell *c) { c->set_vstring(alarm.toStdString()); });
    addCell(row, [&crew](PBTableCell *c) { c->set_vint(crew.idDev); });
    addCell(row, [&crew](PBTableCell *c) { c->set_vstring(crew.name.toStdString()); });
    addCell(row, [time](PBTableCell *c) { c->set_vunixtime(time); });
}

// The name of the object's group alone decides this. The simulation asks it so that it does not
// raise alarms on crews.
bool isGuardCrew(DemoServer &server, const DemoObject &object)
{
    return server.account().groups.value(object.idDevGroup).name == QStringLiteral("ГБР");
}

void installCalls(DemoServer &server)
{
    DemoCallTable &calls = server.calls();

    calls.registerCall(QStringLiteral("mod_security.get_device_alarm"),
                       [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int idDev = 0;
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &idDev)) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        DemoAlarms &alarms = state(server);
        PBTable table;
        table.set_name("device_alarm");
        PBTableRow *row = table.add_rows();
        const DemoObject *object = server.account().object(idDev);
        // Both the input and the record are needed: the input may be set in a state that has no
        // record here, and then the alarm is reported as not active.
        const bool active = object && (object->state.dInputs & AlarmInput) && alarms.alarms.contains(idDev);
        // Without a record this is a default DemoAlarm, so the row still has its eight cells, with
        // zeros and an empty name.
        const DemoAlarm alarm = alarms.alarms.value(idDev);
        addCell(row, [idDev](PBTableCell *c) { c->set_vint(idDev); });
        addCell(row, [active](PBTableCell *c) { c->set_vint(active ? 1 : 0); });
        addCell(row, [alarm](PBTableCell *c) { c->set_vunixtime(alarm.time); });
        addCell(row, [alarm](PBTableCell *c) { c->set_vunixtime(alarm.serverTime); });
        addCell(row, [alarm](PBTableCell *c) { c->set_vint(alarm.eventCode); });
        addCell(row, [alarm](PBTableCell *c) { c->set_vdouble(alarm.lon); });
        addCell(row, [alarm](PBTableCell *c) { c->set_vdouble(alarm.lat); });
        addCell(row, [alarm](PBTableCell *c) { c->set_vstring(alarm.name.toStdString()); });
        // A held reply is sent after this handler has returned. The request is therefore copied,
        // and the session is watched by a QPointer, so a reply to a session deleted meanwhile is
        // dropped. The table is filled now, so a late reply shows the alarm as it was when asked.
        QPointer<DemoSession> target(&session);
        const PBPacket question = request;
        auto send = [target, question, table] {
            if (target)
                DemoCallTable::reply(*target, question, table);
        };
        if (alarms.hold)
            alarms.held.append(send);
        else
            send();
    });

    calls.registerCall(QStringLiteral("client.pr_cancel_alarm"),
                       [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int idDev = 0;
        DemoObject *object = nullptr;
        // The object is looked up last, inside the condition, once its id has been read. An
        // unknown object is answered like a bad argument.
        if (!DemoCallTable::intArg(call, 0, &idDev) || !DemoCallTable::userArg(call, 1)
            || !(object = server.account().object(idDev))) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        DemoAlarms &alarms = state(server);
        // take() removes the record and returns it, as its name and code are needed again if the
        // button is held. Without a record it returns a default one, and the cancel is still noted
        // and answered.
        const DemoAlarm ended = alarms.alarms.take(idDev);
        alarms.cancelled.append(idDev);
        // The crews sent to the alarm are free again.
        const int before = alarms.crewTasks.size();
        alarms.crewTasks.erase(std::remove_if(alarms.crewTasks.begin(), alarms.crewTasks.end(),
                                              [idDev](const QJsonObject &task) { return targetOf(task) == idDev; }),
                               alarms.crewTasks.end());
        qInfo().noquote() << "[DemoServer] alarm cancelled:" << idDev << "crew tasks ended:"
                          << before - alarms.crewTasks.size();
        // The answer is sent before any state is pushed, in both branches below.
        DemoCallTable::reply(session, request, PBTable());
        if (alarms.heldButtons.contains(idDev)) {
            // The button is still held: the unit raises a new alarm at once,
            // and no state in between shows the alarm input cleared.
            raiseAlarm(server, idDev, ended.name.isEmpty() ? QStringLiteral("Тревожная кнопка") : ended.name,
                       ended.eventCode ? ended.eventCode : 100);
        } else if (object->state.dInputs & AlarmInput) {
            // Clears this one bit and leaves the other inputs alone: 5 becomes 1. The update stamp
            // is renewed before the push. If the input was already clear, nothing is pushed.
            object->state.dInputs &= ~AlarmInput;
            object->state.ioUpdate = server.account().nextUpdate();
            DeviceHandlers::pushStates(server, {idDev});
        }
    });

    calls.registerCall(QStringLiteral("mod_security.set_report_alarm"),
                       [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int idDev = 0;
        quint32 now = 0;
        quint32 alarmTime = 0;
        int idEvent = 0;
        QString text;
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &idDev) || !unixTimeArg(call, 2, &now)
            || !unixTimeArg(call, 3, &alarmTime) || !DemoCallTable::intArg(call, 4, &idEvent)
            || !DemoCallTable::stringArg(call, 5, &text)) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        QJsonParseError error;
        const QJsonDocument report = QJsonDocument::fromJson(text.toUtf8(), &error);
        // The report must be a JSON object; valid JSON of another kind, such as an array, is
        // refused as well.
        if (error.error != QJsonParseError::NoError || !report.isObject()) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        // Times are stored as doubles, since a JSON integer read back with toInt() would lose
        // those above 2147483647.
        const QJsonObject entry{{QStringLiteral("idDev"), idDev},
                                {QStringLiteral("time"), double(now)},
                                {QStringLiteral("alarmTime"), double(alarmTime)},
                                {QStringLiteral("idEvent"), idEvent},
                                {QStringLiteral("report"), report.object()}};
        state(server).reports.append(entry);
        qInfo().noquote() << "[DemoServer] alarm report:"
                          << QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        DemoCallTable::reply(session, request, PBTable());
    });

    // The crews' tasks of the user's organisation, a row each as
    // "mod_lgs.set_alarm_task" answers it.
    calls.registerCall(QStringLiteral("mod_lgs.get_alarm_tasks"),
                       [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        if (!DemoCallTable::userArg(call, 0)) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        PBTable table;
        table.set_name("alarm_tasks");
        for (const QJsonObject &task : qAsConst(state(server).crewTasks)) {
            const DemoObject *crew = server.account().object(task.value(QStringLiteral("guardIdDev")).toInt());
            const DemoObject *object = server.account().object(targetOf(task));
            // The crew's organisation decides who sees the task. A task whose crew or target is no
            // longer in the account is left out of the answer but stays in the list.
            if (crew && object && crew->idOrg == session.user().idOrg)
                addTaskRow(table, *object, *crew, task);
        }
        qInfo().noquote() << "[DemoServer] crew tasks read:" << table.rows_size();
        DemoCallTable::reply(session, request, table);
    });

    // The task's row: the alarmed object and its name, the alarm, the crew
    // and its name, the time of the assignment.
    calls.registerCall(QStringLiteral("mod_lgs.set_alarm_task"),
                       [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int guard = 0;
        int target = 0;
        const DemoObject *crew = nullptr;
        const DemoObject *object = nullptr;
        // The checks run left to right and set crew and object on the way, so the organisation
        // tests at the end can rely on both pointers. Crew and target must both belong to the
        // user's organisation.
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &guard)
            || !DemoCallTable::intArg(call, 2, &target) || !(crew = server.account().object(guard))
            || !(object = server.account().object(target)) || crew->idOrg != session.user().idOrg
            || object->idOrg != session.user().idOrg) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        DemoAlarms &alarms = state(server);
        // One crew goes to one alarm once.
        if (findTask(alarms, guard, target) >= 0) {
            qInfo().noquote() << QStringLiteral("[DemoServer] crew %1 is already on the alarm of %2").arg(guard).arg(target);
            session.replyError(request, PEOther, QStringLiteral("Экипаж уже направлен на эту тревогу"));
            return;
        }
        // The name is copied at the time of assignment and does not follow later alarms. A crew
        // may also be sent to an object without an alarm; the name is then empty.
        const QString alarm = alarms.alarms.contains(target) ? alarms.alarms.value(target).name : QString();
        const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
        const QJsonObject task{{QStringLiteral("guardIdDev"), guard},
                               {QStringLiteral("targetIdDev"), target},
                               {QStringLiteral("alarm"), alarm},
                               {QStringLiteral("time"), double(now)}};
        alarms.crewTasks.append(task);
        qInfo().noquote() << QStringLiteral("[DemoServer] crew %1 (%2) sent to the alarm of %3 (%4): %5")
                                 .arg(crew->name)
                                 .arg(guard)
                                 .arg(object->name)
                                 .arg(target)
                                 .arg(alarm.isEmpty() ? QStringLiteral("no active alarm") : alarm);
        PBTable table;
        table.set_name("alarm_task");
        addTaskRow(table, *object, *crew, task);
        DemoCallTable::reply(session, request, table);
    });

    // The operator takes a crew's task back: the crew, the alarmed object.
    // The answer's row says whether there was such a task (1) or not (0).
    calls.registerCall(QStringLiteral("mod_lgs.del_alarm_task"),
                       [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int guard = 0;
        int target = 0;
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &guard)
            || !DemoCallTable::intArg(call, 2, &target)) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        DemoAlarms &alarms = state(server);
        const DemoObject *crew = server.account().object(guard);
        // A crew of another organisation gets the same error as an unknown one, so the answer does
        // not reveal that it exists. The target is not looked up, so a task can be taken back even
        // if its object is gone.
        if (!crew || crew->idOrg != session.user().idOrg) {
            session.replyError(request, PEOther, QStringLiteral("Экипаж не найден"));
            return;
        }
        const int index = findTask(alarms, guard, target);
        if (index >= 0)
            alarms.crewTasks.removeAt(index);
        if (index >= 0) {
            qInfo().noquote() << QStringLiteral("[DemoServer] crew %1 (%2) called off the alarm of %3")
                                     .arg(crew->name)
                                     .arg(guard)
                                     .arg(target);
        } else {
            qInfo().noquote() << QStringLiteral("[DemoServer] no task of crew %1 for the alarm of %2").arg(guard).arg(target);
        }
        PBTable table;
        table.set_name("alarm_task_removed");
        // A missing task is not an error: taking the same task back twice answers 1 and then 0.
        addCell(table.add_rows(), [index](PBTableCell *c) { c->set_vint(index >= 0 ? 1 : 0); });
        DemoCallTable::reply(session, request, table);
    });
}

} // namespace

void install(DemoServer &server)
{
    state(server);
    installCalls(server);
    // A server restarted or restored knows the alarms its objects' states
    // show, as far as it kept them; the crews' tasks go with the alarms.
    QObject::connect(&server, &DemoServer::accountReplaced, &server, [&server] {
        DemoAlarms &alarms = state(server);
        // erase() returns the next entry, so the iterator moves on only when the record is kept;
        // advancing it after an erase would use an invalid iterator.
        for (auto it = alarms.alarms.begin(); it != alarms.alarms.end();) {
            if (hasAlarm(server, it.key()))
                ++it;
            else
                it = alarms.alarms.erase(it);
        }
        alarms.crewTasks.erase(std::remove_if(alarms.crewTasks.begin(), alarms.crewTasks.end(),
                                              [&server](const QJsonObject &task) {
                                                  // Looks at the target's input bit in the new
                                                  // account, so a task for an object whose input is
                                                  // clear is dropped too, whether or not it ever had
                                                  // an alarm.
                                                  return !hasAlarm(server, targetOf(task));
                                              }),
                               alarms.crewTasks.end());
    });
    QObject::connect(server.simulation(), &DemoSimulation::stepped, &server, [&server] {
        DemoAlarms &alarms = state(server);
        // Steps are counted even while simulated alarms are off, so switching them on joins the
        // running count: with a period of 10 and 37 steps done, the first attempt comes at step
        // 40.
        ++alarms.steps;
        // The test for zero has to stand before the modulo, which would otherwise divide by zero.
        if (alarms.simulatedSteps <= 0 || alarms.steps % quint64(alarms.simulatedSteps) != 0
            || (alarms.simulatedLimit > 0 && alarms.simulatedRaised >= alarms.simulatedLimit))
            return;
        // The next object in turn that can raise one.
        const QList<int> ids = server.account().objects.keys();
        for (int i = 0; i < ids.size(); ++i) {
            // The start moves on by one with each period. With 5 objects, a period of 10 and step
            // 30 it is 3, and the search tries 3, 4, 0, 1, 2; at step 40 it begins at 4. An empty
            // account never enters the loop, so the modulo has no zero divisor.
            const int turn = int((alarms.steps / quint64(alarms.simulatedSteps) + quint64(i)) % quint64(ids.size()));
            const DemoObject &o = server.account().objects[ids[turn]];
            if (o.removed || o.offline || isGuardCrew(server, o) || (o.state.dInputs & AlarmInput))
                continue;
            // Uses the default name and code. The return below it limits the simulation to one
            // alarm per period.
            raiseAlarm(server, o.idDev);
            ++alarms.simulatedRaised;
            return;
        }
    });
}

// Sets the record and the input together and pushes the state last, so a client that asks for
// details on seeing the push finds the record. Raising again on an object already in alarm
// replaces its record with a new time and position.
bool raiseAlarm(DemoServer &server, int idDev, const QString &name, int eventCode)
{
    DemoObject *object = server.account().object(idDev);
    if (!object || object->removed)
        return false;
    DemoAlarm alarm;
    alarm.serverTime = quint32(QDateTime::currentSecsSinceEpoch());
    // The unit's own clock is a little behind the server's.
    alarm.time = alarm.serverTime - 3;
    alarm.eventCode = eventCode;
    alarm.lon = object->state.lon;
    alarm.lat = object->state.lat;
    alarm.name = name;
    state(server).alarms.insert(idDev, alarm);
    object->state.dInputs |= AlarmInput;
    object->state.ioUpdate = server.account().nextUpdate();
    qInfo().noquote() << "[DemoServer] alarm raised:" << idDev << name;
    DeviceHandlers::pushStates(server, {idDev});
    return true;
}

// Looks at the input bit alone, not at the record, which is what lets the check after an account
// change find stale records.
bool hasAlarm(DemoServer &server, int idDev)
{
    const DemoObject *object = server.account().object(idDev);
    return object && (object->state.dInputs & AlarmInput);
}

// Only notes the button for the next cancel: holding it raises no alarm, and letting go clears
// none.
void holdButton(DemoServer &server, int idDev, bool held)
{
    if (held)
        state(server).heldButtons.insert(idDev);
    else
        state(server).heldButtons.remove(idDev);
}

void setSimulatedAlarmSteps(DemoServer &server, int steps)
{
    state(server).simulatedSteps = qMax(0, steps);
}

void setSimulatedAlarmLimit(DemoServer &server, int limit)
{
    state(server).simulatedLimit = qMax(0, limit);
}

// Switching the hold off does not send the replies already waiting; that takes releaseDetails.
void holdDetails(DemoServer &server, bool hold)
{
    state(server).hold = hold;
}

void releaseDetails(DemoServer &server)
{
    // The list is moved out before anything is sent, so a reply queued during the sending goes
    // into a fresh list and does not disturb this loop. The hold itself stays as it was, so later
    // requests may wait again.
    const QList<std::function<void()>> held = std::move(state(server).held);
    state(server).held.clear();
    for (const auto &send : held)
        send();
}

int heldDetails(DemoServer &server)
{
    // Counts replies whose session has gone as well, as they leave the list only on release.
    return state(server).held.size();
}

QList<QJsonObject> reports(DemoServer &server)
{
    return state(server).reports;
}

QList<QJsonObject> crewTasks(DemoServer &server)
{
    return state(server).crewTasks;
}

void forgetCrewTasks(DemoServer &server)
{
    // The alarms stay, so a crew can be sent to the same alarm again without being refused as a
    // duplicate.
    state(server).crewTasks.clear();
}

QList<int> cancelled(DemoServer &server)
{
    // An object appears once per cancel, so ids may repeat, and a cancel that found no alarm is in
    // the list too.
    return state(server).cancelled;
}

} // namespace AlarmHandlers
