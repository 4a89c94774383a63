#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class DemoServer;

// The guard console's side of the demo server. An alarm is an object state
// with the alarm input (bit 2 of the digital inputs) set, raised on demand or
// by the simulation now and then; "mod_security.get_device_alarm" answers its
// details, "client.pr_cancel_alarm" clears the input (pushed as a state) and
// "mod_security.set_report_alarm" keeps the operator's report and logs it;
// "mod_lgs.set_alarm_task" (from the guard-crew plug-in) logs a crew sent to
// an alarm and answers the task with its names, refusing a crew already on
// that alarm; "mod_lgs.get_alarm_tasks" lists the tasks of the user's
// organisation; "mod_lgs.del_alarm_task" takes a task back (its answer says
// whether there was one), and a cancelled alarm ends its tasks.
// The engine lock (PTRunMotorBlock) is the object handlers' own.
namespace AlarmHandlers {

void install(DemoServer &server);

// The alarm input bit of the digital inputs.
constexpr int AlarmInput = 4;

// Sets the object's alarm input, records the alarm (now, the object's
// position, eventCode and name) and pushes the state; false for an unknown
// object.
bool raiseAlarm(DemoServer &server, int idDev, const QString &name = QStringLiteral("Тревожная кнопка"),
                int eventCode = 100);
bool hasAlarm(DemoServer &server, int idDev);
// While the object's alarm button is held, a cancel of its alarm ends that
// alarm (and its crews' tasks) and raises a new one at once, as a unit whose
// button is still pressed does: its state is pushed once, the alarm input
// still set, so a client never sees the alarm go false in between.
void holdButton(DemoServer &server, int idDev, bool held);

// Every this many simulation steps an object without alarm that is online
// and no guard crew raises one (0: never, the default).
void setSimulatedAlarmSteps(DemoServer &server, int steps);
// The simulation raises at most this many alarms (0: no limit, the default).
void setSimulatedAlarmLimit(DemoServer &server, int limit);

// Held details replies wait until released (a lost or late reply); a
// release sends every held reply in order.
void holdDetails(DemoServer &server, bool hold);
void releaseDetails(DemoServer &server);
int heldDetails(DemoServer &server);

// The reports taken, oldest first: {"idDev", "time", "alarmTime", "idEvent", "report"}.
QList<QJsonObject> reports(DemoServer &server);
// The objects whose alarms were cancelled, in order.
QList<int> cancelled(DemoServer &server);
// The crews on alarms now, oldest first: {"guardIdDev", "targetIdDev", "alarm", "time"}.
QList<QJsonObject> crewTasks(DemoServer &server);
// The server loses its crews' tasks without telling anyone (a test's
// stand-in for a restore that kept the alarms but not the tasks).
void forgetCrewTasks(DemoServer &server);

} // namespace AlarmHandlers
