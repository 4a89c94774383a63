/*
 * Checks the alarm handling of a demo server from two sides: calls go over the wire through
 * MyWebSocketClient, and their effect is read straight from the server's account and through
 * AlarmHandlers. One server and one logged-in connection serve the whole run, made in
 * initTestCase. What a test leaves behind is undone in cleanup, which drops crew tasks, clears
 * alarm inputs and releases buttons. Replies arrive through the event loop, so a call is followed
 * by a wait before its result is compared.
 */
#include <QDateTime>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include "alarmhandlers.h"
#include "democlient.h"
#include "demoserver.h"
#include "demosimulation.h"
#include "general/namedcall.h"
#include "packet.pb.h"
#include "table.pb.h"
#include "websocketclient/mywebsocketclient.h"

// Takes the answers of named calls made through the connection's
// meta-object, as a plug-in does: (errorCode, text) each.
class CrewCallAnswers : public QObject
{
    Q_OBJECT
public:
    // Filled together with rows, one entry per answer: got.at(i) and rows.at(i) belong to the same
    // call.
    QList<QPair<int, QString>> got;
    QList<QVariantList> rows;
    // Invokable because callNamed is given the method as the text "answered" and finds it through
    // the meta-object. Renaming it compiles but cuts off the answers.
    Q_INVOKABLE void answered(int errorCode, const QVariantList &answer, const QString &text)
    {
        got.append({errorCode, text});
        rows.append(answer);
    }
};

// The guard console's side of the demo server, called over loopback by the
// program's own connection: simulated alarms, the crews' tasks, the cancel
// of an alarm whose button is held, and calls it refuses.
class TestDemoServerAlarms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void simulationRaisesAlarmsOutsideTheGuardGroup();
    void keepsOneTaskPerCrewAndAlarm();
    void heldButtonRaisesANewAlarmAtTheCancel();
    void refusesBadCalls_data();
    void refusesBadCalls();

private:
    // The details the server answers for the object: (active, alarm time).
    QPair<int, quint32> details(int idDev);

    // Declared ahead of the client, so it is destroyed after it: members go in reverse order, and
    // the connection ends while its server still exists.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
};

void TestDemoServerAlarms::initTestCase()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    // Fills m_client with a connection that is already logged in, so the tests can send their
    // calls at once.
    QVERIFY(DemoClient::login(m_client, m_server->url()));
}

// Runs after each test and data row. The server lives on, so an alarm or a held button left behind
// would change what the next test finds.
void TestDemoServerAlarms::cleanup()
{
    AlarmHandlers::forgetCrewTasks(*m_server);
    for (DemoObject &object : m_server->account().objects) {
        // Clears the alarm bit alone and leaves the object's other inputs as they are.
        object.state.dInputs &= ~AlarmHandlers::AlarmInput;
        AlarmHandlers::holdButton(*m_server, object.idDev, false);
    }
}

// Returns {-1, 0} when no answer comes in 3 seconds or the table has no row or fewer than three
// values. The -1 keeps a failed call apart from 0, an object without an active alarm.
QPair<int, quint32> TestDemoServerAlarms::details(int idDev)
{
    NamedCall call(QStringLiteral("mod_security.get_device_alarm"));
    // Arguments are matched by position: the user first, then the object. The row
    // "details-without-user" sends them the other way round and is refused.
    call.addUser().addInt(idDev);
    PBTable table;
    bool answered = false;
    m_client->request(PTGetTable, call.message(), this, [&](const PBPacket &reply) {
        // Becomes true only when the reply parses, so an error reply without a table ends as a
        // timeout, not as an empty result.
        answered = table.ParseFromString(reply.data());
    });
    if (!QTest::qWaitFor([&answered] { return answered; }, 3000) || table.rows_size() == 0
        || table.rows(0).values_size() < 3)
        return {-1, 0};
    return {table.rows(0).values(1).vint(), table.rows(0).values(2).vunixtime()};
}

void TestDemoServerAlarms::simulationRaisesAlarmsOutsideTheGuardGroup()
{
    // Reads the inputs afresh on each call, so its result follows the simulation from step to
    // step.
    const auto alarmed = [this] {
        QList<int> ids;
        for (const DemoObject &object : m_server->account().objects)
            if (object.state.dInputs & AlarmHandlers::AlarmInput)
                ids.append(object.idDev);
        return ids;
    };
    QCOMPARE(alarmed(), QList<int>());
    // A step with no alarm interval set raises nothing; the simulation alone does not create
    // alarms.
    m_server->simulation()->step();
    QCOMPARE(alarmed(), QList<int>());
    // With an interval of 3, three steps bring exactly one alarm. The interval then goes back to
    // 0, which turns the raising off.
    AlarmHandlers::setSimulatedAlarmSteps(*m_server, 3);
    for (int i = 0; i < 3; ++i)
        m_server->simulation()->step();
    AlarmHandlers::setSimulatedAlarmSteps(*m_server, 0);
    const QList<int> ids = alarmed();
    QCOMPARE(ids.size(), 1);
    const DemoObject *object = m_server->account().object(ids.first());
    // An object without a link could not have reported the alarm, so the simulation has to choose
    // one that is online.
    QVERIFY(!object->offline);
    QVERIFY(m_server->account().groups.value(object->idDevGroup).name != QStringLiteral("ГБР"));

    // An alarm every step, each object in turn: every object's turn comes,
    // and the crews of "ГБР" raise none.
    const int steps = m_server->account().objects.size();
    AlarmHandlers::setSimulatedAlarmSteps(*m_server, 1);
    for (int i = 0; i < steps; ++i)
        m_server->simulation()->step();
    AlarmHandlers::setSimulatedAlarmSteps(*m_server, 0);
    int raised = 0;
    for (int idDev : alarmed()) {
        const QString group = m_server->account().groups.value(m_server->account().object(idDev)->idDevGroup).name;
        QVERIFY2(group != QStringLiteral("ГБР"), qPrintable(QStringLiteral("%1 of %2").arg(idDev).arg(group)));
        ++raised;
    }
    // Not every turn yields an alarm, as the crews of "ГБР" raise none, so more than half is asked
    // for. With 25 objects, 25 / 2 is 12 and at least 13 alarms are needed.
    QVERIFY2(raised > steps / 2, qPrintable(QStringLiteral("%1 alarms in %2 steps").arg(raised).arg(steps)));
    for (int crew : {51, 52, 53})
        QCOMPARE(AlarmHandlers::hasAlarm(*m_server, crew), false);
}

void TestDemoServerAlarms::keepsOneTaskPerCrewAndAlarm()
{
    // The calls as the guard-crew plug-in makes them, through the
    // connection's meta-object.
    CrewCallAnswers answers;
    // Sends one call for a crew and an object and waits until the list of answers grows. The
    // result is the newest (code, text), or (-1, empty) after 3 seconds, which equals none of the
    // expected answers.
    auto call = [&](const char *name, int guard, int target) {
        const int before = answers.got.size();
        m_client->callNamed(QLatin1String(name), {guard, target}, &answers, "answered");
        return QTest::qWaitFor([&] { return answers.got.size() > before; }, 3000) ? answers.got.last()
                                                                                 : qMakePair(-1, QString());
    };
    QVERIFY(AlarmHandlers::raiseAlarm(*m_server, 5, QStringLiteral("Нападение")));
    QCOMPARE(call("mod_lgs.set_alarm_task", 52, 5), qMakePair(0, QString()));
    // The pair of crew and alarm is what must be unique. Crew 52 is refused a second time for
    // object 5, while crew 53 is accepted for the same object, which makes two tasks.
    QCOMPARE(call("mod_lgs.set_alarm_task", 52, 5), qMakePair(int(PEOther), QStringLiteral("Экипаж уже направлен на эту тревогу")));
    QCOMPARE(call("mod_lgs.set_alarm_task", 53, 5), qMakePair(0, QString()));
    QCOMPARE(AlarmHandlers::crewTasks(*m_server).size(), 2);
    // The tasks of the organisation, a row each as a task is answered.
    m_client->callNamed(QStringLiteral("mod_lgs.get_alarm_tasks"), {}, &answers, "answered");
    // Three answers came from the calls above, so the fourth is the one to this call.
    QTRY_COMPARE_WITH_TIMEOUT(answers.got.size(), 4, 3000);
    QCOMPARE(answers.got.last(), qMakePair(0, QString()));
    QCOMPARE(answers.rows.last().size(), 2);
    for (int i = 0; i < 2; ++i) {
        // A row is itself a list of six values. Those checked are the object at 0, the alarm's
        // text at 2, the crew at 3 and the crew's name at 4; the rows come in the order in which
        // the crews were sent.
        const QVariantList task = answers.rows.last().at(i).toList();
        QCOMPARE(task.size(), 6);
        QCOMPARE(task.at(0).toInt(), 5);
        QCOMPARE(task.at(2).toString(), QStringLiteral("Нападение"));
        QCOMPARE(task.at(3).toInt(), i == 0 ? 52 : 53);
        QCOMPARE(task.at(4).toString(), m_server->account().object(i == 0 ? 52 : 53)->name);
    }
    // Taken back, a crew may be sent again; taken back twice, the answer
    // says there was none.
    QCOMPARE(call("mod_lgs.del_alarm_task", 53, 5), qMakePair(0, QString()));
    // The answer is one row with one number, the count of tasks removed. A repeated call gives 0
    // there and still no error, so taking back twice does no harm.
    QCOMPARE(answers.rows.last(), (QVariantList{QVariantList{1}}));
    QCOMPARE(call("mod_lgs.del_alarm_task", 53, 5), qMakePair(0, QString()));
    QCOMPARE(answers.rows.last(), (QVariantList{QVariantList{0}}));
    QCOMPARE(AlarmHandlers::crewTasks(*m_server).size(), 1);
    // A cancelled alarm ends its crews' tasks.
    NamedCall cancel(QStringLiteral("client.pr_cancel_alarm"));
    // This call takes the object first and the user second, the reverse of the details call.
    cancel.addInt(5).addUser();
    bool cancelled = false;
    m_client->request(PTGetTable, cancel.message(), this, [&cancelled](const PBPacket &) { cancelled = true; });
    QTRY_VERIFY_WITH_TIMEOUT(cancelled, 3000);
    QCOMPARE(AlarmHandlers::crewTasks(*m_server).size(), 0);
    // The same pair was refused as a duplicate earlier. It is accepted now, so the cancel really
    // removed the task and did not just hide it.
    QCOMPARE(call("mod_lgs.set_alarm_task", 52, 5), qMakePair(0, QString()));
    QCOMPARE(call("mod_lgs.del_alarm_task", 52, 5), qMakePair(0, QString()));
}

// The cancel of an object whose button is held ends its alarm and its
// crews' tasks, and raises a new alarm at once: one state pushed, the alarm
// input still set, the new alarm with its own time.
void TestDemoServerAlarms::heldButtonRaisesANewAlarmAtTheCancel()
{
    CrewCallAnswers answers;
    QVERIFY(AlarmHandlers::raiseAlarm(*m_server, 5, QStringLiteral("Нападение"), 110));
    // The first alarm's time as a client sees it, kept for comparison with the alarm that follows
    // the cancel.
    const quint32 first = details(5).second;
    QVERIFY(first > 0);
    m_client->callNamed(QStringLiteral("mod_lgs.set_alarm_task"), {52, 5}, &answers, "answered");
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(*m_server).size(), 1, 3000);
    // Alarm times are whole seconds, so two alarms close together could share one. The wait ends
    // once the clock is at least 4 seconds past the first: for 1000 it passes at 1004, as 1004 - 3
    // is greater than 1000.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() - 3 > qint64(first), 5000);
    // Held only now, after the first alarm is up, so that the cancel is what sets off the second
    // one.
    AlarmHandlers::holdButton(*m_server, 5, true);
    // Read just before the cancel, so a later value shows that the cancel itself updated the
    // object's inputs.
    const qint64 before = m_server->account().object(5)->state.ioUpdate;

    NamedCall cancel(QStringLiteral("client.pr_cancel_alarm"));
    cancel.addInt(5).addUser();
    // Starts at -1, which the server's answer replaces; 0 then means an answer without an error,
    // not merely no answer yet.
    int errorCode = -1;
    m_client->request(PTGetTable, cancel.message(), this, [&errorCode](const PBPacket &reply) { errorCode = reply.errorcode(); });
    QTRY_COMPARE_WITH_TIMEOUT(errorCode, 0, 3000);
    QCOMPARE(AlarmHandlers::cancelled(*m_server).last(), 5);
    QCOMPARE(AlarmHandlers::crewTasks(*m_server).size(), 0);
    // The input is set again although the cancel succeeded and crew 52's task is gone: the old
    // alarm ended and another took its place.
    QVERIFY(AlarmHandlers::hasAlarm(*m_server, 5));
    QVERIFY(m_server->account().object(5)->state.ioUpdate > before);
    const QPair<int, quint32> again = details(5);
    QCOMPARE(again.first, 1);
    QVERIFY2(again.second > first, qPrintable(QStringLiteral("%1 after %2").arg(again.second).arg(first)));
    // The crew is free for the new alarm.
    m_client->callNamed(QStringLiteral("mod_lgs.set_alarm_task"), {52, 5}, &answers, "answered");
    // The first answer belongs to the task given before the cancel, the second to this one.
    QTRY_COMPARE_WITH_TIMEOUT(answers.got.size(), 2, 3000);
    QCOMPARE(answers.got.last(), qMakePair(0, QString()));
    // The new alarm keeps the text of the first, and the new task takes it over.
    QCOMPARE(AlarmHandlers::crewTasks(*m_server).first().value(QStringLiteral("alarm")).toString(),
             QStringLiteral("Нападение"));

    // Let go, the button raises nothing more: the next cancel clears the alarm.
    AlarmHandlers::holdButton(*m_server, 5, false);
    // Set back before the second cancel. The 0 from the first one would let the wait below pass
    // before any answer had come.
    errorCode = -1;
    m_client->request(PTGetTable, cancel.message(), this, [&errorCode](const PBPacket &reply) { errorCode = reply.errorcode(); });
    QTRY_COMPARE_WITH_TIMEOUT(errorCode, 0, 3000);
    QCOMPARE(AlarmHandlers::hasAlarm(*m_server, 5), false);
    // The server's own state and the answer over the wire must agree that the alarm is over. A
    // call that failed would give -1 here, not 0.
    QCOMPARE(details(5).first, 0);
}

void TestDemoServerAlarms::refusesBadCalls_data()
{
    QTest::addColumn<QByteArray>("call");
    // Turns a call into bytes, since QByteArray is a type that QtTest can hold in a data column
    // without further registration.
    auto bytes = [](const NamedCall &call) { return QByteArray::fromStdString(call.message().SerializeAsString()); };
    // Both arguments are there but in the wrong order: the number stands where the user belongs.
    QTest::newRow("details-without-user")
        << bytes(NamedCall(QStringLiteral("mod_security.get_device_alarm")).addInt(5).addUser());
    QTest::newRow("cancel-unknown-object")
        << bytes(NamedCall(QStringLiteral("client.pr_cancel_alarm")).addInt(9999).addUser());
    QTest::newRow("report-not-json")
        << bytes(NamedCall(QStringLiteral("mod_security.set_report_alarm")).addUser().addInt(5).addUnixTime(1).addUnixTime(1)
                     .addInt(100).addString(QStringLiteral("{solution")));
    // The same call as in the row above, short of its last argument, the text.
    QTest::newRow("report-missing-text")
        << bytes(NamedCall(QStringLiteral("mod_security.set_report_alarm")).addUser().addInt(5).addUnixTime(1).addUnixTime(1)
                     .addInt(100));
    QTest::newRow("take-back-from-an-unknown-crew")
        << bytes(NamedCall(QStringLiteral("mod_lgs.del_alarm_task")).addUser().addInt(9999).addInt(5));
    QTest::newRow("tasks-without-user") << bytes(NamedCall(QStringLiteral("mod_lgs.get_alarm_tasks")));
    QTest::newRow("take-back-without-user")
        << bytes(NamedCall(QStringLiteral("mod_lgs.del_alarm_task")).addInt(52).addInt(5));
}

void TestDemoServerAlarms::refusesBadCalls()
{
    QFETCH(QByteArray, call);
    PBGetTable message;
    // Rebuilds the message from the row's bytes, so the call goes out just as the data function
    // composed it.
    QVERIFY(message.ParseFromArray(call.constData(), call.size()));
    // Taken afresh for each row, so the comparison at the end does not depend on reports made
    // earlier in the run.
    const int reports = AlarmHandlers::reports(*m_server).size();
    int errorCode = -1;
    m_client->request(PTGetTable, message, this, [&errorCode](const PBPacket &reply) { errorCode = reply.errorcode(); });
    // A refusal has to be an answer. A server that silently dropped the call would fail here after
    // 2 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(errorCode != -1, 2000);
    QVERIFY(errorCode != 0);
    // A refused report must leave no trace: the error code alone would not show that it had been
    // stored before the refusal.
    QCOMPARE(AlarmHandlers::reports(*m_server).size(), reports);
}

QTEST_MAIN(TestDemoServerAlarms)
#include "tst_demoserveralarms.moc"
