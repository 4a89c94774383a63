#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

#include "alarmhandlers.h"
#include "demoserver.h"
#include "demosimulation.h"
#include "guardconsole.h"
#include "quiet.h"
#include "websocketclient/websocketclient.h"

using namespace GuardConsole;

// The alarm rows of the guard console in the main window against the demo
// server, on a real X server (Xvfb): the newest alarm brought into view at
// the dock's smallest height, and the cancel report across a restart of the
// server. A picture of the dock with four alarms is kept in the build tree
// for a person to look at.
class TestAlarmsRows : public QObject
{
    Q_OBJECT

private slots:
    void newestAlarmInViewAtTheSmallestDockHeight();
    void alarmsTheServerNoLongerHasLeaveAtTheLogin_data();
    void alarmsTheServerNoLongerHasLeaveAtTheLogin();
    void cancelReportAfterAServerRestartCarriesTheRealAlarm();
};

namespace {

// The objects whose rows in the object tree do not show the server's state:
// its counter, its inputs and the alarm flag read from them.
QStringList rowsUnlikeTheServer(DemoServer &server, QmlTreeModel *tree)
{
    QStringList unlike;
    for (const DemoObject &object : qAsConst(server.account().objects)) {
        QmlTreeModelItem *item = tree->itemByTag(object.idDev);
        if (!item || !item->tag().isValid()) {
            unlike << QStringLiteral("%1: no row").arg(object.idDev);
            continue;
        }
        const DemoState &state = object.state;
        const qint64 counter = qMax(state.gpsUpdate, qMax(state.miscUpdate, state.ioUpdate));
        const QString alarm = AlarmHandlers::hasAlarm(server, object.idDev) ? QStringLiteral("1") : QStringLiteral("0");
        const qint64 version = item->data(QStringLiteral("id_update")).toLongLong();
        const int inputs = item->data(QStringLiteral("d_inputs")).toInt();
        const QString flag = item->data(QStringLiteral("f_alarm")).toString();
        if (version != counter || inputs != state.dInputs || flag != alarm)
            unlike << QStringLiteral("%1: row %2 inputs %3 alarm %4, server %5 inputs %6 alarm %7")
                          .arg(object.idDev)
                          .arg(version)
                          .arg(inputs)
                          .arg(flag)
                          .arg(counter)
                          .arg(state.dInputs)
                          .arg(alarm);
    }
    return unlike;
}

} // namespace

// At 1280x720 with the dock as low as it goes (the header and two rows),
// each new alarm is brought into view: the newest row becomes current and
// the list scrolls to it. While the operator has a question open on another
// row, the next alarm waits, and follows as soon as the question is closed.
void TestAlarmsRows::newestAlarmInViewAtTheSmallestDockHeight()
{
    const QString output = QStringLiteral(QT_TESTCASE_BUILDDIR "/tests/alarms/alarms-newest.png");
    AppFixture app;
    std::unique_ptr<MainWindow> opened;
    openGuardConsole(app, {}, &opened, QSize(1280, 720));
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *opened;
    AlarmsManager *manager = alarmsManager(window);
    QVERIFY(manager);
    // The click that opens the question holds the list only briefly here.
    manager->setOperatorHoldForTest(100);

    const QList<int> ids{5, 6, 7, 8};
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, ids.first(), QStringLiteral("Тревога 1")));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    AlarmsWidget *dock = window.findChild<AlarmsWidget *>();
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    QVERIFY(view);
    QmlTreeProxyModel *alarmModel = alarmModelOf(view);
    QVERIFY(alarmModel);
    QQuickItem *list = QuickItems::find(view->rootObject(), QStringLiteral("alarmsListView")).first();
    window.resizeDocks({dock}, {1}, Qt::Vertical);
    QTRY_COMPARE_WITH_TIMEOUT(dock->height(), dock->minimumSizeHint().height(), 5000);

    for (int i = 1; i < ids.size(); ++i)
        QVERIFY(AlarmHandlers::raiseAlarm(app.server, ids.at(i), QStringLiteral("Тревога %1").arg(i + 1)));
    QTRY_COMPARE_WITH_TIMEOUT(dock->windowTitle(), QStringLiteral("Активные тревоги [4]"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(alarmModel), ids.last(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(list->property("currentIndex").toInt(), 3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(list, 3), 5000);
    QVERIFY(list->property("contentY").toReal() > 0);
    QVERIFY(!rowInSight(list, 0));
    QTRY_COMPARE_WITH_TIMEOUT(alarmModel->treeModel()->itemByTag(ids.last())->data(QStringLiteral("alarmName")).toString(),
                              QStringLiteral("Тревога 4"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(list, 3), 5000);
    Quiet::wait(Quiet::animations);
    const QImage image = window.grab().toImage();
    QVERIFY(image.save(output));
    qInfo().noquote() << "Screenshot:" << output << image.size();

    // The operator asks to lock the first row's engine: the question stays
    // open while the fifth alarm arrives.
    alarmModel->onRowClicked(0, 0, AlarmsManager::EngineLock);
    QPointer<QMessageBox> question = manager->questionBox();
    QVERIFY(question);
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(list, 0), 5000);
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, 9, QStringLiteral("Тревога 5")));
    QTRY_COMPARE_WITH_TIMEOUT(alarmModel->rowCount(), 5, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(manager->newestAlarmWaiting(), true, 15000);
    QCOMPARE(currentTag(alarmModel), ids.first());
    QCOMPARE(list->property("currentIndex").toInt(), 0);
    QVERIFY(rowInSight(list, 0));

    // Answered: the newest alarm follows at once.
    question->button(QMessageBox::No)->click();
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(alarmModel), 9, 5000);
    QCOMPARE(manager->newestAlarmWaiting(), false);
    QTRY_COMPARE_WITH_TIMEOUT(list->property("currentIndex").toInt(), 4, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(list, 4), 5000);
    QCOMPARE(AlarmHandlers::hasAlarm(app.server, ids.first()), true);
    QCOMPARE(app.server.account().object(ids.first())->state.dOutputs & 1, 0);
}

void TestAlarmsRows::alarmsTheServerNoLongerHasLeaveAtTheLogin_data()
{
    QTest::addColumn<bool>("fromScratch");
    // The fixture again: its counters from 1, no alarm.
    QTest::newRow("restarted-from-scratch") << true;
    // The account as it was before the alarms: its counters below the
    // client's newest, above the fixture's.
    QTest::newRow("restored-from-a-copy") << false;
}

// Four alarms are listed when the server restarts from scratch, or is
// restored from a copy taken before them: it holds those objects without an
// alarm, and none of them reports again. The rows go within seconds of the
// login, with the dock, and every row of the object tree shows the server's
// state.
void TestAlarmsRows::alarmsTheServerNoLongerHasLeaveAtTheLogin()
{
    QFETCH(bool, fromScratch);
    AppFixture app;
    std::unique_ptr<MainWindow> opened;
    openGuardConsole(app, {}, &opened);
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *opened;
    QmlTreeModel *tree = window.monitoringWidget()->devicesList()->model();
    // The objects move on a step, pushed, before the copy is taken.
    app.server.simulation()->step();
    const DemoAccount copy = app.server.account();
    const QList<int> ids{5, 6, 7, 8};
    for (int idDev : ids)
        QVERIFY(AlarmHandlers::raiseAlarm(app.server, idDev, QStringLiteral("Тревога %1").arg(idDev)));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    QPointer<AlarmsWidget> dock = window.findChild<AlarmsWidget *>();
    QTRY_COMPARE_WITH_TIMEOUT(dock->windowTitle(), QStringLiteral("Активные тревоги [4]"), 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(rowsUnlikeTheServer(app.server, tree).isEmpty(),
                              qPrintable(rowsUnlikeTheServer(app.server, tree).join("; ")), 15000);

    window.client()->setReconnectTimeout(100);
    QSignalSpy authSuccess(&window, &MainWindow::authSuccess);
    const quint16 port = app.server.port();
    app.server.closeSockets();
    if (fromScratch)
        QVERIFY(app.server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    else
        app.server.restoreAccount(copy);
    for (int idDev : ids)
        QCOMPARE(AlarmHandlers::hasAlarm(app.server, idDev), false);
    QVERIFY(app.server.listen(port));
    QVERIFY(authSuccess.wait(15000));
    QElapsedTimer sinceLogin;
    sinceLogin.start();
    // The tree is built again from the cache, with the four alarms, and then
    // holds the server's states: the alarm rows and the dock go.
    QTRY_VERIFY2_WITH_TIMEOUT(rowsUnlikeTheServer(app.server, tree).isEmpty(),
                              qPrintable(rowsUnlikeTheServer(app.server, tree).join("; ")), 10000);
    AlarmsManager *manager = alarmsManager(window);
    QVERIFY(manager);
    QTRY_COMPARE_WITH_TIMEOUT(manager->alarmModel()->rowCount(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!manager->dock() && !window.findChild<AlarmsWidget *>(), 5000);
    qInfo() << "The alarm rows left" << sinceLogin.elapsed() << "ms after the login";

    // A new alarm on one of them is listed as before.
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, ids.last(), QStringLiteral("Нападение")));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    dock = window.findChild<AlarmsWidget *>();
    QTRY_COMPARE_WITH_TIMEOUT(dock->windowTitle(), QStringLiteral("Активные тревоги [1]"), 15000);
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    QmlTreeProxyModel *alarmModel = alarmModelOf(view);
    QTRY_COMPARE_WITH_TIMEOUT(
        alarmModel->treeModel()->itemByTag(ids.last())->data(QStringLiteral("alarmName")).toString(),
        QStringLiteral("Нападение"), 15000);
}

// The server restarts from scratch while an alarm is listed: its unit still
// reports the alarm input, but the server keeps no record of the alarm, so
// that, asked again after the new login, it knows none ("Нет данных о
// тревоге"). A cancel then sends no report, and the operator is told why.
// When the server raises a real alarm on the same object, the row shows it,
// and its cancel report carries that alarm's time and event.
void TestAlarmsRows::cancelReportAfterAServerRestartCarriesTheRealAlarm()
{
    AppFixture app;
    std::unique_ptr<MainWindow> opened;
    openGuardConsole(app, {}, &opened);
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *opened;
    const int idDev = 5;
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, idDev, QStringLiteral("Нападение")));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    QPointer<AlarmsWidget> dock = window.findChild<AlarmsWidget *>();
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    QmlTreeProxyModel *alarmModel = alarmModelOf(view);
    auto rowText = [alarmModel, idDev](const char *key) {
        QmlTreeModelItem *row = alarmModel->treeModel()->itemByTag(idDev);
        return row && row->tag().isValid() ? row->data(QLatin1String(key)).toString() : QStringLiteral("(no row)");
    };
    QTRY_COMPARE_WITH_TIMEOUT(rowText("alarmName"), QStringLiteral("Нападение"), 15000);

    // The server restarts from scratch on the same port, its counters begun
    // anew: the object's alarm input is set, with no record of its alarm.
    window.client()->setReconnectTimeout(100);
    QSignalSpy authSuccess(&window, &MainWindow::authSuccess);
    const quint16 port = app.server.port();
    app.server.closeSockets();
    DemoServer fresh;
    QVERIFY(fresh.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    DemoObject *alarmed = fresh.account().object(idDev);
    alarmed->state.dInputs |= AlarmHandlers::AlarmInput;
    alarmed->state.ioUpdate = fresh.account().nextUpdate();
    QVERIFY(fresh.listen(port));
    QVERIFY(authSuccess.wait(15000));
    QTRY_COMPARE_WITH_TIMEOUT(rowText("alarmName"), QStringLiteral("Нет данных о тревоге"), 15000);
    QCOMPARE(rowText("alarmTime"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    dock = window.findChild<AlarmsWidget *>();
    QCOMPARE(dock->widget(), static_cast<QWidget *>(view));

    // Cancelled now, the alarm has nothing to report: the cancel goes, no
    // report, and the operator reads why.
    cancelAlarm(view, dock, 0);
    if (QTest::currentTestFailed())
        return;
    QMessageBox *told = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((told = window.findChild<QMessageBox *>(QStringLiteral("alarmReportNotSent"))), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(told->isVisible(), 5000);
    QCOMPARE(told->windowTitle(), QStringLiteral("Рапорт не отправлен"));
    QVERIFY2(told->text().contains(QStringLiteral("[5] %1").arg(fresh.account().object(idDev)->name)),
             qPrintable(told->text()));
    QVERIFY2(told->text().contains(QStringLiteral("сервер не знает тревоги")), qPrintable(told->text()));
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::cancelled(fresh), QList<int>{idDev}, 15000);
    QCOMPARE(AlarmHandlers::reports(fresh).size(), 0);
    told->button(QMessageBox::Ok)->click();
    // The server's state push ends that alarm: its row and the dock go.
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<AlarmsWidget *>(), 15000);
    QVERIFY(!dock);
    // Its row leaves the hidden list too, so the next alarm's dock shows that
    // alarm alone.
    const auto rowsShown = [view] { return QuickItems::find(view->rootObject(), QStringLiteral("alarmRow")).size(); };
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(), 0, 5000);

    // The server raises a real alarm on the same object: a new dock shows it,
    // in the same list.
    QVERIFY(AlarmHandlers::raiseAlarm(fresh, idDev, QStringLiteral("Тревожная кнопка"), 120));
    QTRY_COMPARE_WITH_TIMEOUT(rowText("alarmName"), QStringLiteral("Тревожная кнопка"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    dock = window.findChild<AlarmsWidget *>();
    QCOMPARE(dock->widget(), static_cast<QWidget *>(view));
    const qint64 alarmTime = rowText("alarmTime").toLongLong();
    QVERIFY(qAbs(alarmTime - QDateTime::currentSecsSinceEpoch()) < 60);

    // Its cancel report carries that alarm.
    cancelAlarm(view, dock, 0);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::reports(fresh).size(), 1, 15000);
    const QJsonObject report = AlarmHandlers::reports(fresh).first();
    QCOMPARE(report.value(QStringLiteral("idDev")).toInt(), idDev);
    QCOMPARE(qint64(report.value(QStringLiteral("alarmTime")).toDouble()), alarmTime);
    QCOMPARE(report.value(QStringLiteral("idEvent")).toInt(), 120);
    QCOMPARE(report.value(QStringLiteral("report")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Тревожная кнопка"));
    QCOMPARE(AlarmHandlers::cancelled(fresh), (QList<int>{idDev, idDev}));
    // The server's state push ends the alarm: the row and the dock go.
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<AlarmsWidget *>(), 15000);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestAlarmsRows>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_alarmsrows.moc"
