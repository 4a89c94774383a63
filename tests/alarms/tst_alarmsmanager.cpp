/*
 * Runs the alarms manager against a demo server and an object tree, and checks the rows, requests,
 * dock, siren and selection that follow. An alarm flag set on an object in the tree makes a row;
 * its details are then asked from the server, one object at a time, and the reply fills the row
 * in. The server starts once, the tree is built for each run, and each test makes the manager
 * itself, after changing any settings or objects the manager should start with. Delays are
 * shortened through the ...ForTest setters. What must happen is polled for, while what must not
 * happen is checked after a quiet wait.
 */
#include <QtTest>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QWheelEvent>

#include <memory>

#include "alarmhandlers.h"
#include "alarms/alarmsmanager.h"
#include "alarms/alarmswidget.h"
#include "alarmsfixture.h"
#include "managerfixture.h"
#include "demoserver.h"
#include "device.pb.h"
#include "general/commondata.h"
#include "general/utils.h"
#include "quickitems.h"
#include "geocoder/geocoder.h"
#include "table.pb.h"
#include "websocketclient/mywebsocketclient.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "quiet.h"

using namespace AlarmsFixture;

// The guard console against the demo server (see ManagerFixture): alarm
// rows with their details, the engine commands, the crews, the operator's
// selection and the list.
class TestAlarmsManager : public ManagerFixture
{
    Q_OBJECT

private slots:
    // One server serves all the tests, while init() and cleanup() surround every single run, data
    // rows included. Making the manager is left to the tests, because noGuardGroupsGiveNoGuards
    // has to write a setting first.
    void initTestCase() { startServer(); }
    void init() { buildTree(); }
    void cleanup() { tearDown(); }

    void alarmRaisesRowDockDetailsAndSiren();
    void secondAlarmWaitsForTheFirstReply();
    void nextAlarmIsNotDropped();
    void lostDetailsReplyFreesTheQueue();
    void engineCommandTargetsTheAskedObject_data();
    void engineCommandTargetsTheAskedObject();
    void engineCommandErrorShowsToast();
    void muteAndLastAlarmCleared();
    void guardCrewsListedAndFollowed();
    void noGuardGroupsGiveNoGuards();
    void treeResetBringsAlarmsBack();
    void rebuiltTreeKeepsTheOperatorsSelection();
    void removalSelectsTheNextRow();
    void addedRowWaitsWhileTheOperatorWorksOnARow();
    void newestAlarmWaitsForAnOpenQuestion_data();
    void newestAlarmWaitsForAnOpenQuestion();
    void detailsAskedAgain_data();
    void detailsAskedAgain();
    void everyRowReachedAtTheSmallestDockHeight();
    void guardLinkHandsTaskToPlugin();
};

// Follows one alarm from the flag in the tree to the selected object. The checks up to the siren
// are not polled: row, dock and sound must be there as soon as raise() returns.
void TestAlarmsManager::alarmRaisesRowDockDetailsAndSiren()
{
    makeManager();
    QSignalSpy shown(m_manager.get(), &AlarmsManager::showObjectInfo);
    raise(5);

    QCOMPARE(m_manager->alarmModel()->rowCount(), 1);
    // The model keeps the name as it is, angle brackets included. Escaping is left to the places
    // that show it, as the engine question does.
    QCOMPARE(rowText(5, "name"), QStringLiteral("МАЗ <Е192АН16>"));
    // An alarm marks its object as a favourite; muteAndLastAlarmCleared checks that the mark goes
    // away with the alarm.
    QCOMPARE(m_tree->model()->itemByTag(5)->data(QStringLiteral("f_favorite")).toInt(), 1);
    QVERIFY(m_manager->dock());
    QCOMPARE(m_manager->dock()->windowTitle(), QStringLiteral("Активные тревоги [1]"));
    QCOMPARE(m_window->dockWidgetArea(m_manager->dock()), Qt::TopDockWidgetArea);
    // The cast gives both sides the same pointer type, which QCOMPARE needs.
    QCOMPARE(m_manager->dock()->widget(), static_cast<QWidget *>(m_manager->quickWidget()));
    QCOMPARE(rowText(5, "alarmName"), Requesting);
    QCOMPARE(m_playing, true);

    // The details call: the user, then the object.
    QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("mod_security.get_device_alarm")).size(), 1, 2000);
    const PBGetTable call = calls(QStringLiteral("mod_security.get_device_alarm")).first().call;
    QCOMPARE(call.values_size(), 2);
    // The user is sent as a predefined value that the receiver resolves, not as a number; only the
    // object's id is a plain integer.
    QCOMPARE(int(call.values(0).vdefined()), int(DFIdUser));
    QCOMPARE(call.values(1).vint(), 5);

    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A minute of tolerance, since the alarm's time was set when it was raised and not when it is
    // compared.
    QVERIFY(qAbs(rowText(5, "alarmTime").toLongLong() - now) < 60);
    // The server's time lies 3 seconds after the alarm's, and that difference is what the next
    // field spells out as "3сек".
    QCOMPARE(rowText(5, "alarmTimeServ").toLongLong() - rowText(5, "alarmTime").toLongLong(), 3);
    QCOMPARE(rowText(5, "alarmIntrevalDelay"), QStringLiteral("3сек"));
    QCOMPARE(alarmRow(5)->data(QStringLiteral("alarmIdEvent")).toInt(), 100);
    // The addresses are polled for separately, because they may arrive after the other details.
    QTRY_VERIFY_WITH_TIMEOUT(!rowText(5, "alarmAddress").isEmpty(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!rowText(5, "devAddress").isEmpty(), 3000);
    QCOMPARE(rowText(5, "devIsGuard"), QStringLiteral("1"));

    // The newest row becomes current and selects its object.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 2000);
    QCOMPARE(shown.first().first().toInt(), 5);
    // currentItem() can be null while polling, and 0 stands in for it then.
    QTRY_COMPARE_WITH_TIMEOUT(m_tree->model()->currentItem() ? m_tree->model()->currentItem()->tag().toInt() : 0, 5,
                              2000);
}

// The replies are held back, which makes the state between request and reply visible: one row, one
// call, and the second alarm known only to the queue.
void TestAlarmsManager::secondAlarmWaitsForTheFirstReply()
{
    makeManager();
    AlarmHandlers::holdDetails(*m_server, true);
    raise(5);
    raise(7);
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::heldDetails(*m_server), 1, 2000);
    // Details go one at a time: 7 waits without a row.
    QCOMPARE(m_manager->alarmModel()->rowCount(), 1);
    // One call for two alarms shows that 7 has not even been asked for yet.
    QCOMPARE(calls(QStringLiteral("mod_security.get_device_alarm")).size(), 1);

    AlarmHandlers::releaseDetails(*m_server);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 2, 2000);
    QCOMPARE(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"));
    // Answering 5 gives 7 its row, which starts with the placeholder text because its own reply is
    // still held.
    QCOMPARE(rowText(7, "alarmName"), Requesting);
    QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("mod_security.get_device_alarm")).size(), 2, 2000);
    QCOMPARE(calls(QStringLiteral("mod_security.get_device_alarm")).last().call.values(1).vint(), 7);
    QCOMPARE(m_manager->dock()->windowTitle(), QStringLiteral("Активные тревоги [2]"));

    // Holding stays switched on after a release, so the reply for 7 is caught as well and has to
    // be released separately.
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::heldDetails(*m_server), 1, 2000);
    AlarmHandlers::releaseDetails(*m_server);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(7, "alarmName"), QStringLiteral("Тревожная кнопка"), 2000);
}

void TestAlarmsManager::nextAlarmIsNotDropped()
{
    // A new row once made the next alarm of any object be dropped.
    makeManager();
    raise(5);
    // With 5 answered the queue is empty, so the next alarm must get its row at once; that is why
    // the row count below is not polled.
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    raise(7);
    QCOMPARE(m_manager->alarmModel()->rowCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(7, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
}

// A reply that never comes must not block the alarms behind it, and one that comes after the
// time-out must not overwrite what the row says by then.
void TestAlarmsManager::lostDetailsReplyFreesTheQueue()
{
    makeManager();
    // 200 milliseconds, so the test need not sit through the normal time-out. The reply for 7 has
    // to arrive within the same limit.
    m_manager->setDetailsTimeoutForTest(200);
    AlarmHandlers::holdDetails(*m_server, true);
    raise(5);
    raise(7);
    // No reply for 5: the queue moves on after the time-out.
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Нет данных о тревоге"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 2, 2000);
    // Both replies are now held: the one for 5, already given up, and the one for 7, still
    // expected.
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::heldDetails(*m_server), 2, 2000);
    // 7's reply comes in time; 5's late reply changes nothing.
    AlarmHandlers::holdDetails(*m_server, false);
    // Holding was switched off first, so this lets both replies go and nothing sent later is
    // caught.
    AlarmHandlers::releaseDetails(*m_server);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(7, "alarmName"), QStringLiteral("Тревожная кнопка"), 2000);
    // That nothing changes cannot be polled for: the comparison would succeed at once, before the
    // late reply had a chance to arrive.
    Quiet::wait();
    QCOMPARE(rowText(5, "alarmName"), QStringLiteral("Нет данных о тревоге"));
}

void TestAlarmsManager::engineCommandTargetsTheAskedObject_data()
{
    // type is the number the row's button sends, and isOn is the value expected in the command to
    // the server.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("isOn");
    QTest::addColumn<QString>("title");
    QTest::newRow("lock") << 1 << true << QStringLiteral("Блокировка двигателя");
    QTest::newRow("unlock") << 2 << false << QStringLiteral("Разблокировка двигателя");
}

// The question is tied to the object it was asked about. Whatever row becomes current while it is
// open, the answer must act on that object.
void TestAlarmsManager::engineCommandTargetsTheAskedObject()
{
    QFETCH(int, type);
    QFETCH(bool, isOn);
    QFETCH(QString, title);
    makeManager();
    raise(5);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    // The button of row 0 (object 5).
    m_manager->alarmModel()->onRowClicked(0, 0, type);
    // The click returns while the question is still open, so the test can raise another alarm
    // before answering.
    QMessageBox *box = m_manager->questionBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), title);
    // A message box can interpret its text as markup, so the brackets in the object's name must
    // appear escaped here.
    QVERIFY2(box->text().contains(QStringLiteral("[5] МАЗ &lt;Е192АН16&gt;")), qPrintable(box->text()));
    // With No as the default, pressing Enter by reflex leaves the engine as it is.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));

    // Another alarm arrives and its row becomes current while the question is open.
    raise(7);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 2, 2000);
    // Without the third argument this is a plain click on the row: it becomes current and no
    // question opens.
    m_manager->alarmModel()->onRowClicked(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->treeModel()->currentItem()
                                  ? m_manager->alarmModel()->treeModel()->currentItem()->tag().toInt() : 0,
                              7, 2000);
    box->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(motorCommands().size(), 1, 2000);
    // Row 7 is current by now, yet the command names object 5.
    QCOMPARE(motorCommands().first().iddev(), 5);
    QCOMPARE(motorCommands().first().ison(), isOn);
    // The lowest bit of the object's outputs on the server follows the command, so it is set after
    // locking and clear after unlocking.
    QTRY_COMPARE_WITH_TIMEOUT(bool(m_server->account().object(5)->state.dOutputs & 1), isOn, 2000);

    // No: nothing is sent.
    m_manager->alarmModel()->onRowClicked(0, 0, type);
    QVERIFY(m_manager->questionBox());
    m_manager->questionBox()->button(QMessageBox::No)->click();
    Quiet::wait();
    // Still the one command from the first question; answering No added none.
    QCOMPARE(motorCommands().size(), 1);
}

void TestAlarmsManager::engineCommandErrorShowsToast()
{
    makeManager();
    m_window->show();
    raise(5);
    // Makes the server answer the next engine command with this error; its text has to reach the
    // operator together with the object's id.
    m_server->setErrorReply(PTRunMotorBlock, 3, QStringLiteral("Нет прав на управление"));
    m_manager->alarmModel()->onRowClicked(0, 0, 1);
    QVERIFY(m_manager->questionBox());
    m_manager->questionBox()->button(QMessageBox::Yes)->click();
    // Searches by text among all the hints in the window, since others may be showing at the same
    // time.
    const auto toastShown = [this] {
        for (HintLabel *label : m_window->findChildren<HintLabel *>())
            if (label->text().contains(QStringLiteral("[5] не выполнена: Нет прав на управление")))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(toastShown(), 3000);
}

// Covers the siren's switch and the way the dock ends. Muting lasts as long as there are alarms:
// new ones respect it, and the end of the last one lifts it.
void TestAlarmsManager::muteAndLastAlarmCleared()
{
    makeManager();
    QSignalSpy muted(m_manager.get(), &AlarmsManager::muteSoundChanged);
    raise(5);
    QCOMPARE(m_playing, true);
    m_manager->setMuteSound(true);
    QCOMPARE(m_playing, false);
    QCOMPARE(m_manager->property("mute").toBool(), true);
    // A new alarm does not restart a muted siren.
    raise(7);
    QCOMPARE(m_playing, false);
    m_manager->setMuteSound(false);
    // The alarms are still active, so unmuting starts the siren again without a new one.
    QCOMPARE(m_playing, true);
    // One signal for switching on and one for switching off; the alarm raised in between caused
    // none.
    QCOMPARE(muted.size(), 2);

    // Closing the dock is refused.
    QPointer<AlarmsWidget> dock = m_manager->dock();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    dock->close();
    QTRY_VERIFY_WITH_TIMEOUT(visibleBox(dock, QStringLiteral("Есть активные тревоги!")), 2000);
    QCOMPARE(visibleBox(dock, QStringLiteral("Есть активные тревоги!"))->windowTitle(),
             QStringLiteral("Невозможно закрыть окно"));
    QVERIFY(dock->isVisible());

    // Muted again so that the end of the last alarm has something to reset.
    m_manager->setMuteSound(true);
    m_tree->setAlarm(7, false);
    QCOMPARE(m_manager->alarmModel()->rowCount(), 1);
    QCOMPARE(m_tree->model()->itemByTag(7)->data(QStringLiteral("f_favorite")).toInt(), 0);
    // The first of the two removals leaves the dock in place and just lowers the count in its
    // title.
    QCOMPARE(dock->windowTitle(), QStringLiteral("Активные тревоги [1]"));
    // Cleared so that the last signal read below can come only from the final alarm's end.
    muted.clear();
    m_tree->setAlarm(5, false);
    QCOMPARE(m_manager->alarmModel()->rowCount(), 0);
    // Not polled: the dock must be deleted by the time setAlarm() returns.
    QVERIFY(!dock);
    QCOMPARE(m_playing, false);
    // Reset with the last alarm, so the next one is heard again.
    QCOMPARE(m_manager->mute(), false);
    QCOMPARE(muted.last().first().toBool(), false);
    QCOMPARE(m_tree->model()->itemByTag(5)->data(QStringLiteral("f_favorite")).toInt(), 0);
    // The list outlives the dock.
    QVERIFY(m_manager->quickWidget());
    // Qt deletes a widget together with its parent, so the list must have been detached before the
    // dock went.
    QCOMPARE(m_manager->quickWidget()->parent(), static_cast<QObject *>(nullptr));
}

// Object 5 gets crews 51 and 52, while 53 starts offline. The list is read again after each change
// in the tree, because the array taken from the row is a copy.
void TestAlarmsManager::guardCrewsListedAndFollowed()
{
    makeManager();
    raise(5);
    // Online crews of "ГБР" at creation; the offline one is left out.
    QJsonArray guards = alarmRow(5)->jsonObject().value(QStringLiteral("guards")).toArray();
    QCOMPARE(guards.size(), 2);
    QCOMPARE(guards.at(0).toObject().value(QStringLiteral("idDev")).toInt(), 51);
    QCOMPARE(guards.at(1).toObject().value(QStringLiteral("idDev")).toInt(), 52);
    QCOMPARE(guards.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("ГБР-1"));
    // The expected value runs from the alarmed object at 49.10 to the crew at 49.11, both on the
    // same latitude.
    QCOMPARE(guards.at(0).toObject().value(QStringLiteral("distance")).toDouble(),
             distanceMetres(49.10f, 55.79f, 49.11f, 55.79f));

    // A crew goes offline, comes back, moves.
    m_tree->set(52, QStringLiteral("f_offline"), 1);
    guards = alarmRow(5)->jsonObject().value(QStringLiteral("guards")).toArray();
    QCOMPARE(guards.size(), 1);
    m_tree->set(53, QStringLiteral("f_offline"), 0);
    guards = alarmRow(5)->jsonObject().value(QStringLiteral("guards")).toArray();
    QCOMPARE(guards.size(), 2);
    // Crew 53 was left out when the row was made and joins now, so crews are followed in the tree
    // and not fixed at creation.
    QCOMPARE(guards.at(1).toObject().value(QStringLiteral("idDev")).toInt(), 53);
    m_tree->set(51, QStringLiteral("lon"), QStringLiteral("49.20"));
    guards = alarmRow(5)->jsonObject().value(QStringLiteral("guards")).toArray();
    QCOMPARE(guards.at(0).toObject().value(QStringLiteral("distance")).toDouble(),
             distanceMetres(49.10f, 55.79f, 49.20f, 55.79f));

    // An alarmed crew is not its own guard.
    raise(51);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 2, 2000);
    const QJsonArray own = alarmRow(51)->jsonObject().value(QStringLiteral("guards")).toArray();
    // 51 is the alarmed object itself and 52 is offline, which leaves 53 alone.
    QCOMPARE(own.size(), 1);
    QCOMPARE(own.at(0).toObject().value(QStringLiteral("idDev")).toInt(), 53);
}

void TestAlarmsManager::noGuardGroupsGiveNoGuards()
{
    // An empty list is stored rather than no key at all, and before the manager is made, which
    // takes the group names from the settings.
    m_options->settings.setValue(QStringLiteral("ModSecurity/GuardsGroupNames"), QStringList());
    makeManager();
    QCOMPARE(m_manager->guardGroupNames(), QStringList());
    raise(5);
    // The key itself is absent, not an empty array.
    QVERIFY(!alarmRow(5)->jsonObject().contains(QStringLiteral("guards")));
    // A crew coming online is the change that would add it to a row; without groups it must pass
    // unnoticed.
    m_tree->set(52, QStringLiteral("f_offline"), 0);
    QVERIFY(!alarmRow(5)->jsonObject().contains(QStringLiteral("guards")));
}

void TestAlarmsManager::treeResetBringsAlarmsBack()
{
    // A reset of the object tree used to drop alarms whose rows did not change again.
    makeManager();
    raise(5);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    // Emptying the tree takes the rows and the dock with it.
    m_tree->model()->clear();
    QCOMPARE(m_manager->alarmModel()->rowCount(), 0);
    QVERIFY(!m_manager->dock());
    // The tree is built again with the object's alarm still set.
    auto *root = new QmlTreeModelItem(-1234567890, QStringLiteral("Все объекты"));
    auto *fleet = new QmlTreeModelItem(-1, QStringLiteral("Автопарк"), root);
    auto *object = new QmlTreeModelItem(5, QStringLiteral("МАЗ Е192АН16"), fleet);
    // The flag is set before the object enters the tree, so no later change announces the alarm;
    // it has to be noticed as the batch is added.
    object->setData(QStringLiteral("f_alarm"), QStringLiteral("1"));
    object->setData(QStringLiteral("lon"), QStringLiteral("49.1"));
    object->setData(QStringLiteral("lat"), QStringLiteral("55.79"));
    m_tree->model()->beginPrepare();
    // Parents stand before their children in the list, and the whole batch lies between
    // beginPrepare() and endPrepare().
    QVERIFY(m_tree->model()->addPreparedItems({root, fleet, object}));
    m_tree->model()->endPrepare();
    // Not polled: the row must be back as soon as the batch is finished.
    QCOMPARE(m_manager->alarmModel()->rowCount(), 1);
    QVERIFY(m_manager->dock());
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
}

// A lost connection empties the object tree and the next login rebuilds it
// with the same alarms: they are not new, so neither the object list's
// current row nor the closed information card follow them; an alarm that
// is really new still takes the selection.
void TestAlarmsManager::rebuiltTreeKeepsTheOperatorsSelection()
{
    makeManager();
    raise(5);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    // The alarm takes the selection the first time. This has to be over before the operator's
    // choice below, or it would undo that choice.
    QTRY_COMPARE_WITH_TIMEOUT(m_tree->model()->currentItem()->tag().toInt(), 5, 2000);
    // The operator goes back to the whole list.
    m_tree->model()->setCurrentItem(m_tree->root);

    m_tree->model()->clear();
    auto *root = new QmlTreeModelItem(-1234567890, QStringLiteral("Все объекты"));
    auto *fleet = new QmlTreeModelItem(-1, QStringLiteral("Автопарк"), root);
    auto *alarmed = new QmlTreeModelItem(5, QStringLiteral("МАЗ Е192АН16"), fleet);
    alarmed->setData(QStringLiteral("f_alarm"), QStringLiteral("1"));
    // A second object without an alarm, needed later for the one that is really new.
    auto *calm = new QmlTreeModelItem(7, QStringLiteral("ПАЗ А788ОА16"), fleet);
    calm->setData(QStringLiteral("f_alarm"), QStringLiteral("0"));
    m_tree->model()->beginPrepare();
    QVERIFY(m_tree->model()->addPreparedItems({root, fleet, alarmed, calm}));
    m_tree->model()->endPrepare();
    m_tree->model()->setCurrentItem(root);
    // Created after the rebuild, so it counts what the returning alarm causes from here on, not
    // its first appearance.
    QSignalSpy shown(m_manager.get(), &AlarmsManager::showObjectInfo);
    QCOMPARE(m_manager->alarmModel()->rowCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    // The selection follows an alarm after SelectDelay. A shorter wait would pass even if a
    // selection were still on its way.
    Quiet::wait(SelectDelay + Quiet::events);
    QCOMPARE(shown.count(), 0);
    // The row is back in the list, but no row is current.
    QCOMPARE(m_manager->alarmModel()->rowIndex(), -1);
    QCOMPARE(m_tree->model()->currentItem()->tag().toInt(), -1234567890);

    // A new alarm is shown to the operator as before.
    QVERIFY(AlarmHandlers::raiseAlarm(*m_server, 7));
    calm->setData(QStringLiteral("f_alarm"), QStringLiteral("1"));
    calm->update();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 3000);
    QCOMPARE(shown.first().first().toInt(), 7);
}

// When the current row goes, the row that moves into its place is selected; if it was the last
// one, the row before it is.
void TestAlarmsManager::removalSelectsTheNextRow()
{
    makeManager();
    raise(5);
    raise(7);
    raise(9);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 3, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(9, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    m_manager->alarmModel()->onRowClicked(0, 0);
    QSignalSpy shown(m_manager.get(), &AlarmsManager::showObjectInfo);
    m_tree->setAlarm(5, false);
    QCOMPARE(m_manager->alarmModel()->rowCount(), 2);
    QCOMPARE(shown.size(), 1);
    // The rows were 5, 7, 9 with 5 current; after its removal 7 stands at index 0.
    QCOMPARE(shown.first().first().toInt(), 7);
    // Index 1 is now object 9, the last row.
    m_manager->alarmModel()->onRowClicked(1, 0);
    shown.clear();
    m_tree->setAlarm(9, false);
    QCOMPARE(shown.size(), 1);
    // Nothing follows 9, so the selection falls back to 7.
    QCOMPARE(shown.first().first().toInt(), 7);
}

// The operator picks a row and scrolls the list: new alarms wait while the
// click is recent, and then the newest is brought into view.
void TestAlarmsManager::addedRowWaitsWhileTheOperatorWorksOnARow()
{
    // Objects 11 to 16 come on top of those the tree already has, because the list must be long
    // enough to scroll.
    for (int idDev = 11; idDev <= 16; ++idDev)
        m_tree->addObject(idDev, QStringLiteral("Объект %1").arg(idDev), m_tree->fleet, 49.1 + idDev / 100.0, 55.8);
    makeManager();
    const QList<int> first{5, 7, 9, 11, 12, 13};
    for (int idDev : first)
        raise(idDev);
    // Each row waits for the details of the one before it, so six alarms take six replies in turn;
    // hence the longer limit.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), first.size(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(13, "alarmName"), QStringLiteral("Тревожная кнопка"), 5000);
    // Nobody was at work on the list: the newest alarm became current, and
    // its object in the object list.
    QTRY_COMPARE_WITH_TIMEOUT(currentAlarm(), 13, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(m_tree->model()->currentItem()->tag().toInt(), 13, 2000);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QQuickWidget *view = m_manager->quickWidget();
    // The root object is null until the QML has loaded.
    QTRY_VERIFY_WITH_TIMEOUT(view->rootObject(), 2000);
    QQuickItem *list = QuickItems::find(view->rootObject(), "alarmsListView").first();
    // The dock holds the header and two whole rows at least.
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(view->rootObject(), "alarmDelegate").size() >= 2, true, 3000);
    QVERIFY(view->height() >= AlarmsManager::ListMinimumHeight);
    QList<QQuickItem *> rows = QuickItems::find(view->rootObject(), "alarmDelegate");
    // The search does not promise the order on the screen, and the next check needs the top two
    // rows.
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    QTRY_VERIFY2_WITH_TIMEOUT(20 + rows.at(0)->height() + rows.at(1)->height() <= view->minimumHeight(),
             qPrintable(QStringLiteral("rows %1 and %2 high").arg(rows.at(0)->height()).arg(rows.at(1)->height())), 2000);

    // The operator picks the fourth row and scrolls the list; the click
    // holds new alarms back for as long as the test needs.
    m_manager->setOperatorHoldForTest(600000);
    m_manager->alarmModel()->onRowClicked(3, 0);
    // Index 3 in 5, 7, 9, 11, 12, 13 is object 11. The object list follows the click.
    QTRY_COMPARE_WITH_TIMEOUT(m_tree->model()->currentItem()->tag().toInt(), 11, 2000);
    list->setProperty("contentY", 90.0);
    QTRY_COMPARE_WITH_TIMEOUT(list->property("contentY").toReal(), 90.0, 2000);
    QSignalSpy shown(m_manager.get(), &AlarmsManager::showObjectInfo);

    // Two more alarms arrive and get their details; the newest waits.
    raise(14);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(14, "alarmName"), QStringLiteral("Тревожная кнопка"), 5000);
    raise(15);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(15, "alarmName"), QStringLiteral("Тревожная кнопка"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!rowText(15, "devAddress").isEmpty(), 3000);
    // The manager remembers that an alarm is waiting to be shown, rather than dropping it.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->newestAlarmWaiting(), true, 3000);
    QCOMPARE(m_manager->alarmModel()->rowCount(), first.size() + 2);
    // None of the places that could have moved did: the model's row, the QML list's row, the
    // object list and the scroll position all stay where the operator left them.
    QCOMPARE(m_manager->alarmModel()->rowIndex(), 3);
    QCOMPARE(list->property("currentIndex").toInt(), 3);
    QCOMPARE(currentAlarm(), 11);
    QCOMPARE(m_tree->model()->currentItem()->tag().toInt(), 11);
    QCOMPARE(shown.size(), 0);
    QCOMPARE(list->property("contentY").toReal(), 90.0);

    // The click is no longer recent: the newest alarm is brought into view.
    m_manager->setOperatorHoldForTest(10);
    QTRY_COMPARE_WITH_TIMEOUT(currentAlarm(), 15, 3000);
    QCOMPARE(m_manager->newestAlarmWaiting(), false);
    // Six first alarms and two more make eight rows, so the newest has index 7.
    QCOMPARE(m_manager->alarmModel()->rowIndex(), first.size() + 1);
    QTRY_COMPARE_WITH_TIMEOUT(list->property("currentIndex").toInt(), first.size() + 1, 2000);
    // The lambda is called on the spot, so it is evaluated again at each poll while the list is
    // still scrolling.
    QTRY_VERIFY_WITH_TIMEOUT(
        [list] {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item),
                                      Q_ARG(int, list->property("count").toInt() - 1));
            // The list creates delegates as it scrolls, so the last row may have none yet.
            if (!item)
                return false;
            const QRectF at = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
            // Half a pixel of slack at both edges allows for fractional scroll positions.
            return at.top() >= -0.5 && at.bottom() <= list->height() + 0.5;
        }(),
        3000);
    // Two alarms were waiting but only one is shown: 14 is passed over in favour of the newest.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 2000);
    QCOMPARE(shown.first().first().toInt(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(m_tree->model()->currentItem()->tag().toInt(), 15, 2000);
}

void TestAlarmsManager::newestAlarmWaitsForAnOpenQuestion_data()
{
    // One row for each kind of question; they live in different places, and each has to hold the
    // list back.
    QTest::addColumn<int>("button");
    QTest::newRow("engine-lock-question") << int(AlarmsManager::EngineLock);
    QTest::newRow("engine-unlock-question") << int(AlarmsManager::EngineUnlock);
    QTest::newRow("cancel-dialog") << int(AlarmsManager::AlarmCancel);
}

// A question on one row stays in front of the operator with its row: the
// next alarm is brought into view once it is answered, however long that
// takes.
void TestAlarmsManager::newestAlarmWaitsForAnOpenQuestion()
{
    QFETCH(int, button);
    makeManager();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Only the question holds the list here, not the click that opened it.
    m_manager->setOperatorHoldForTest(1);
    raise(5);
    raise(7);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(7, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(currentAlarm(), 7, 2000);

    m_manager->alarmModel()->onRowClicked(0, 0, button);
    // The cancel dialog belongs to the dock, the engine questions to the manager. Both are treated
    // as plain widgets from here on.
    QWidget *question = button == AlarmsManager::AlarmCancel ? static_cast<QWidget *>(m_manager->dock()->dialog())
                                                              : m_manager->questionBox();
    QVERIFY(question);
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 2000);
    // The click that opened the question also made its row current, taking over from 7.
    QCOMPARE(currentAlarm(), 5);
    raise(9);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(9, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->newestAlarmWaiting(), true, 3000);
    QCOMPARE(currentAlarm(), 5);
    QCOMPARE(m_manager->alarmModel()->rowIndex(), 0);

    // Both ways out are refusals, so the test can also check that nothing was sent to the server.
    if (auto *box = qobject_cast<QMessageBox *>(question))
        box->button(QMessageBox::No)->click();
    else
        question->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Cancel)->click();
    QTRY_COMPARE_WITH_TIMEOUT(currentAlarm(), 9, 3000);
    // Rows 5, 7, 9: the alarm that waited is at index 2.
    QCOMPARE(m_manager->alarmModel()->rowIndex(), 2);
    QCOMPARE(m_manager->newestAlarmWaiting(), false);
    QCOMPARE(motorCommands().size(), 0);
    QCOMPARE(calls(QStringLiteral("client.pr_cancel_alarm")).size(), 0);
}

void TestAlarmsManager::detailsAskedAgain_data()
{
    // "report" and "login" start from a server that knows no alarm, "another" and "gone" from one
    // that does. A changed tm_event stands for the object's report, askDetailsAgain() for a login.
    QTest::addColumn<QString>("how");
    QTest::newRow("object-reports-after-none") << QStringLiteral("report");
    QTest::newRow("new-login-after-none") << QStringLiteral("login");
    QTest::newRow("new-login-finds-another-alarm") << QStringLiteral("another");
    QTest::newRow("new-login-finds-none") << QStringLiteral("gone");
}

// A row's details are asked for again when its object reports after the
// server knew no alarm, and at every login: the row shows the alarm the
// server holds now, or none.
void TestAlarmsManager::detailsAskedAgain()
{
    QFETCH(QString, how);
    makeManager();
    const QString details = QStringLiteral("mod_security.get_device_alarm");
    if (how == QLatin1String("another") || how == QLatin1String("gone")) {
        // Name and event number differ from those raised later, so the row shows which of the two
        // alarms it holds.
        QVERIFY(AlarmHandlers::raiseAlarm(*m_server, 5, QStringLiteral("Нападение"), 110));
        m_tree->setAlarm(5, true);
        QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Нападение"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!rowText(5, "alarmAddress").isEmpty(), 3000);
    } else {
        // The object's alarm flag is set, but the server (restarted) knows none.
        m_tree->setAlarm(5, true);
        QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Нет данных о тревоге"), 3000);
        QCOMPARE(rowText(5, "alarmTime"), QString());
    }
    QCOMPARE(calls(details).size(), 1);
    // A change of the object without a new report asks nothing.
    m_tree->set(5, QStringLiteral("speed"), QStringLiteral("12"));
    // A wait and not a poll, because the count is right already and the question is whether it
    // stays so.
    Quiet::wait();
    QCOMPARE(calls(details).size(), 1);

    if (how == QLatin1String("gone")) {
        // Clears the alarm's input bit in the server's own state. The flag in the tree stays set,
        // so the row remains while its details are gone.
        m_server->account().object(5)->state.dInputs &= ~AlarmHandlers::AlarmInput;
        m_manager->askDetailsAgain();
        QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Нет данных о тревоге"), 3000);
        QCOMPARE(calls(details).size(), 2);
        // Nothing of the alarm that was is left to be shown or reported.
        for (const char *key : {"alarmTime", "alarmTimeServ", "alarmIdEvent", "alarmAddress", "alarmLon"})
            QCOMPARE(rowText(5, key), QString());
        // The rest concerns an alarm that the server does hold.
        return;
    }
    // The server raises a (new) alarm on the object.
    QVERIFY(AlarmHandlers::raiseAlarm(*m_server, 5, QStringLiteral("Тревожная кнопка"), 120));
    // The two triggers end in the same second request, so the checks after them are shared.
    if (how == QLatin1String("report"))
        m_tree->set(5, QStringLiteral("tm_event"), 1700000060.0);
    else
        m_manager->askDetailsAgain();
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    QCOMPARE(calls(details).size(), 2);
    // 120 belongs to the alarm raised just now; in the "another" case the row held 110 before.
    QCOMPARE(alarmRow(5)->data(QStringLiteral("alarmIdEvent")).toInt(), 120);
    QVERIFY(qAbs(rowText(5, "alarmTime").toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
    QTRY_VERIFY_WITH_TIMEOUT(!rowText(5, "alarmAddress").isEmpty(), 3000);
    // Known now: further reports of the object ask nothing.
    m_tree->set(5, QStringLiteral("tm_event"), 1700000120.0);
    Quiet::wait();
    // A new report counts only while the row has no details. Otherwise every report of an alarmed
    // object would cost a request.
    QCOMPARE(calls(details).size(), 2);
}

void TestAlarmsManager::everyRowReachedAtTheSmallestDockHeight()
{
    // Two more objects make five rows, more than the smallest dock can show at once.
    m_tree->addObject(11, QStringLiteral("КАМАЗ У249МО16"), m_tree->fleet, 49.14, 55.81);
    m_tree->addObject(12, QStringLiteral("МАЗ О794СУ16"), m_tree->fleet, 49.15, 55.82);
    makeManager();
    const QList<int> raised{5, 7, 9, 11, 12};
    for (int idDev : raised)
        raise(idDev);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), raised.size(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(12, "alarmName"), QStringLiteral("Тревожная кнопка"), 5000);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    AlarmsWidget *dock = m_manager->dock();
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), QStringLiteral("Активные тревоги [5]"));

    // The dock dragged as low as it goes: the list stays inside it.
    m_window->resizeDocks({dock}, {1}, Qt::Vertical);
    QQuickWidget *view = m_manager->quickWidget();
    // A height of 1 was asked for, and the dock stops at its own minimum.
    QTRY_COMPARE_WITH_TIMEOUT(dock->height(), dock->minimumSizeHint().height(), 2000);
    QVERIFY2(dock->rect().contains(view->geometry()),
             qPrintable(QStringLiteral("list %1 high in a dock %2 high").arg(view->height()).arg(dock->height())));
    QQuickItem *root = view->rootObject();
    QQuickItem *list = QuickItems::find(root, "alarmsListView").first();
    QQuickItem *scrollBar = QuickItems::find(root, "alarmsScrollBar").first();
    QTRY_COMPARE_WITH_TIMEOUT(scrollBar->isVisible(), true, 2000);
    // Without more content than height there would be nothing to scroll, and the keyboard and
    // wheel checks below would prove little.
    QVERIFY(list->property("contentHeight").toReal() > list->height());

    auto rowInSight = [list](int row) { return QuickItems::rowInSight(list, row); };
    const int last = raised.size() - 1;

    // The keyboard: a click gives the list the focus, End goes to the last
    // row and makes it current, Home back to the first.
    const QPointF onFirst = list->mapToScene(QPointF(20, 10));
    // Near the top left corner of the list, which falls on the first row. The click also gives the
    // list the focus that the key presses need.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, onFirst.toPoint());
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowIndex() >= 0, true, 2000);
    QTest::keyClick(view, Qt::Key_End);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowIndex(), last, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(last), 2000);
    // The object list follows the current row with a delay, so it is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(m_tree->model()->currentItem()->tag().toInt(), 12, 2000);
    QTest::keyClick(view, Qt::Key_Home);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowIndex(), 0, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(0), 2000);
    // With the last row out of sight, Home has really scrolled back and not just changed the
    // current row.
    QTRY_VERIFY_WITH_TIMEOUT(!rowInSight(last), 2000);
    QTest::keyClick(view, Qt::Key_Down);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowIndex(), 1, 2000);

    // The wheel scrolls down to the last row.
    const QPoint over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
    // Each poll sends one wheel step down, -120 in Qt's units, and then looks whether the end is
    // reached; the number of steps does not matter.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QWheelEvent wheel(over, view->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            return rowInSight(last) && list->property("atYEnd").toBool();
        }(),
        5000);
}

void TestAlarmsManager::guardLinkHandsTaskToPlugin()
{
    makeManager();
    // Gathers plug-in id and command of every call; argument keeps the latest call's data.
    QList<QStringList> tasks;
    QVariant argument;
    raise(5);
    // The same form as a crew link sends: the crew's id as a number, the alarmed object's as a
    // string.
    const QString payload = QStringLiteral("{\"guardIdDev\":52,\"targetIdDev\":\"5\"}");
    // Without a plug-in the crew is still made current.
    m_manager->alarmModel()->leftClick(1, payload);
    // Crew 52 has no row in the alarm list, so it is made current in the object tree.
    QCOMPARE(m_tree->model()->currentItem()->tag().toInt(), 52);

    // Takes the place of the plug-in manager and records what it is asked to do.
    m_manager->setPluginsManager([&](const QString &id, const QString &command, const QVariant &arg) {
        tasks.append({id, command});
        argument = arg;
    });
    m_manager->alarmModel()->leftClick(0, QStringLiteral("not json"));
    // A payload that does not parse is dropped without troubling the plug-in.
    QCOMPARE(tasks.size(), 0);
    m_manager->alarmModel()->leftClick(1, payload);
    QCOMPARE(tasks, (QList<QStringList>{{QStringLiteral("mod_lgs"), QStringLiteral("alarmTask")}}));
    QCOMPARE(argument.toJsonObject(),
             (QJsonObject{{QStringLiteral("guardIdDev"), 52}, {QStringLiteral("targetIdDev"), QStringLiteral("5")}}));

    // The alarm ends: the plug-in hears of it and drops the crews' tasks.
    raise(7);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 2, 3000);
    // Forgets the task handed over above, so that the count below starts with the end of the
    // alarm.
    tasks.clear();
    m_tree->setAlarm(5, false);
    QCOMPARE(tasks, (QList<QStringList>{{QStringLiteral("mod_lgs"), QStringLiteral("alarmEnded")}}));
    // Here the id is a number, while in the link's payload it is a string; comparing JSON objects
    // tells the two apart.
    QCOMPARE(argument.toJsonObject(), (QJsonObject{{QStringLiteral("targetIdDev"), 5}}));
    // A reset of the tree ends no alarm: the other alarm's tasks stay.
    m_tree->model()->clear();
    QCOMPARE(m_manager->alarmModel()->rowCount(), 0);
    // The row for 7 went with the tree, but no second "alarmEnded" followed, so the count stays at
    // the one sent for 5.
    QCOMPARE(tasks.size(), 1);
}

QTEST_MAIN(TestAlarmsManager)
#include "tst_alarmsmanager.moc"
