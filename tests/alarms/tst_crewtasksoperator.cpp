#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#include "alarmhandlers.h"
#include "demoserver.h"
#include "guardconsole.h"
#include "operatorconsole.h"
#include "operatorhand.h"
#include "quiet.h"
#include "windowmanager.h"

using namespace GuardConsole;
using OperatorConsole::Console;
using OperatorConsole::shoot;

// The crews' tasks of the guard console as the operator works them:
// maximized on a 1280x720 screen under a window manager (openbox in Xvfb),
// clicked by the X server's pointer, against the demo server. A crew sent
// from an alarm row, then that row's alarm cancelled at once; the tasks'
// dock through a restart of the program (the window closed and the program
// started again on the same data folder): it comes back as the operator
// left it, its status button and its entry of the "Плагины" menu alike.
class TestCrewTasksOperator : public QObject
{
    Q_OBJECT

private slots:
    void theCancelRightAfterACrewIsSentIsTheRowsOwn_data();
    void theCancelRightAfterACrewIsSentIsTheRowsOwn();
    void theDockComesBackAsTheOperatorLeftIt_data();
    void theDockComesBackAsTheOperatorLeftIt();
};

namespace {

QDockWidget *crewDockOf(const MainWindow &window)
{
    return window.findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
}

QPushButton *statusButtonOf(const MainWindow &window)
{
    for (QPushButton *button : window.statusBar()->findChildren<QPushButton *>()) {
        if (button->toolTip() == QStringLiteral("Задачи экипажей ГБР"))
            return button;
    }
    return nullptr;
}

QAction *menuEntryOf(const MainWindow &window)
{
    return AppFixture::menuAction(&window, QStringLiteral("Плагины"), QStringLiteral("Экипажи ГБР [1.0]"));
}

// The window as the window manager shows it, maximized on the screen.
bool maximized(MainWindow *window)
{
    window->showMaximized();
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    return QTest::qWaitFor([window, screen] { return window->frameGeometry().size() == screen; }, 10000)
        && QTest::qWaitForWindowExposed(window);
}

} // namespace

void TestCrewTasksOperator::theCancelRightAfterACrewIsSentIsTheRowsOwn_data()
{
    // handStays: from "Да" the operator's hand goes straight to the row's
    // "Отбой тревоги"; else it rests off the window a moment first.
    // alarmWhileAsked: the new alarm comes while the question is open, else
    // right after it was answered.
    QTest::addColumn<bool>("handStays");
    QTest::addColumn<bool>("alarmWhileAsked");
    QTest::newRow("hand-straight-to-the-cancel") << true << true;
    QTest::newRow("hand-away-a-moment") << false << true;
    QTest::newRow("hand-away-a-moment-alarm-after-the-answer") << false << false;
}

// The list scrolled to its top, the operator sends a crew to the first row
// ("Да" in the crew-task question, read for longer than a click holds the
// list) while new alarms arrive, then presses that row's "Отбой тревоги"
// where it was: nothing moved under the hand meanwhile (the question's
// answer is part of the operator's work on the list: the newest alarms
// wait), and the dialog asks about that row's object, the one whose alarm
// is then cancelled.
void TestCrewTasksOperator::theCancelRightAfterACrewIsSentIsTheRowsOwn()
{
    QFETCH(bool, handStays);
    QFETCH(bool, alarmWhileAsked);
    WindowManager windowManager;
    QVERIFY2(windowManager.started(), "openbox did not come up");
    Console console;
    const QList<int> ids{2, 3, 4, 5, 6};
    console.open(ids);
    if (QTest::currentTestFailed())
        return;
    QQuickWidget *view = console.view;
    const int target = ids.first();
    QMetaObject::invokeMethod(console.list, "positionViewAtBeginning");
    QTRY_VERIFY_WITH_TIMEOUT(console.rowWhole(target), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::find(console.rowOf(target), QStringLiteral("guardName")).isEmpty(), 15000);
    QQuickItem *crew = QuickItems::find(console.rowOf(target), QStringLiteral("guardName")).first();
    QQuickItem *cancel = console.itemOf(target, QStringLiteral("btnCancel"));
    QVERIFY(cancel);
    const QPoint cancelAt = OperatorHand::centreOf(cancel);
    const QPoint cancelOnScreen = view->mapToGlobal(cancelAt);
    const QString crewName = crew->property("text").toString();

    QTRY_VERIFY_WITH_TIMEOUT(pressTakes(view, crew), 10000);
    QVERIFY(OperatorHand::click(view, crew));
    const auto question = [&console]() -> QMessageBox * {
        QMessageBox *box = console.window->findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"));
        return box && box->isVisible() ? box : nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(question(), 5000);
    QVERIFY2(question()->text().contains(crewName), qPrintable(question()->text()));
    // The operator reads the question for longer than a click holds the
    // list: the click's hold runs out. From then on a hold no busy machine
    // outlasts, so that what would move the rows here is not a hold running
    // out while the test waits.
    console.manager->setOperatorHoldForTest(0);
    Quiet::wait(Quiet::events);
    console.manager->setOperatorHoldForTest(60000);
    const auto alarmComes = [&console](int idDev, int rows) {
        QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, idDev, QStringLiteral("Тревога %1").arg(idDev)));
        QTRY_COMPARE_WITH_TIMEOUT(console.model->rowCount(), rows, 15000);
        // It waits for the operator.
        QTRY_VERIFY_WITH_TIMEOUT(console.manager->newestAlarmWaiting(), 5000);
    };
    if (alarmWhileAsked)
        alarmComes(7, ids.size() + 1);
    if (QTest::currentTestFailed())
        return;

    const QPoint rest = handStays ? cancelOnScreen : QGuiApplication::primaryScreen()->geometry().bottomRight();
    QVERIFY(OperatorHand::clickButton(question()->button(QMessageBox::Yes), rest));
    QTRY_VERIFY_WITH_TIMEOUT(!question(), 5000);
    if (!alarmWhileAsked)
        alarmComes(7, ids.size() + 1);
    if (QTest::currentTestFailed())
        return;
    // The task reaches the server and the crews' dock, and one more alarm comes.
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(console.app.server).size(), 1, 15000);
    QDockWidget *crewDock = console.window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY(crewDock);
    auto *tasks = crewDock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks"));
    QTRY_VERIFY_WITH_TIMEOUT(crewDock->isVisible() && tasks->rowCount() == 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->item(0, 1)->text(), QStringLiteral("Тревога %1").arg(target), 15000);
    alarmComes(8, ids.size() + 2);
    if (QTest::currentTestFailed())
        return;
    if (!handStays) {
        Quiet::wait(Quiet::settle);
        QVERIFY(OperatorHand::moveTo(cancelOnScreen));
        QTRY_COMPARE_WITH_TIMEOUT(view->rootObject()->property("pointerHold").toBool(), true, 5000);
    }
    Quiet::wait(Quiet::animations);
    shoot(QStringLiteral("cancel-after-a-crew-") + QString::fromLatin1(QTest::currentDataTag()));
    // The row's button is where the hand went, the row the only one there.
    QQuickItem *under = console.itemOf(target, QStringLiteral("btnCancel"));
    QVERIFY2(under && OperatorHand::centreOf(under) == cancelAt,
             qPrintable(console.where(target) + QStringLiteral("; the newest: ") + console.where(8)));
    // The new alarms still wait, unselected.
    QVERIFY(console.manager->newestAlarmWaiting());
    QCOMPARE(currentTag(console.model), ids.last());

    QTRY_VERIFY_WITH_TIMEOUT(pressTakes(view, under), 10000);
    QVERIFY(OperatorHand::click(view, cancelAt));
    AlarmsWidget *dock = console.manager->dock();
    QTRY_VERIFY_WITH_TIMEOUT(dock->dialog() && dock->dialog()->isVisible(), 5000);
    auto *asked = dock->dialog()->findChild<QLabel *>(QStringLiteral("lbQuestion"));
    QVERIFY(asked);
    const QString name = console.app.server.account().object(target)->name;
    QVERIFY2(asked->text().contains(QStringLiteral("[%1] %2").arg(target).arg(name)), qPrintable(asked->text()));
    dock->dialog()->findChild<QCheckBox *>(QStringLiteral("chBoxReport"))->setChecked(false);
    QVERIFY(OperatorHand::clickButton(
        dock->dialog()->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)));
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::cancelled(console.app.server), QList<int>{target}, 15000);
}

void TestCrewTasksOperator::theDockComesBackAsTheOperatorLeftIt_data()
{
    // left: how the operator left the dock before closing the program;
    // shown: whether it is open after the restart.
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("shown");
    QTest::newRow("opened-by-its-button-empty") << QStringLiteral("opened") << true;
    QTest::newRow("opened-by-a-crew-sent") << QStringLiteral("crew-sent") << true;
    QTest::newRow("opened-from-the-windows-menu-of-docks") << QStringLiteral("docks-menu") << true;
    QTest::newRow("closed-by-its-own-close-button") << QStringLiteral("closed-by-the-dock") << false;
    QTest::newRow("closed-by-its-status-button") << QStringLiteral("closed-by-the-button") << false;
}

void TestCrewTasksOperator::theDockComesBackAsTheOperatorLeftIt()
{
    QFETCH(QString, left);
    QFETCH(bool, shown);
    WindowManager windowManager;
    QVERIFY2(windowManager.started(), "openbox did not come up");
    AppFixture app;
    std::unique_ptr<MainWindow> window;
    openGuardConsole(app, {}, &window);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(maximized(window.get()));
    QVERIFY(OperatorHand::moveAway());
    QDockWidget *dock = crewDockOf(*window);
    QPushButton *button = statusButtonOf(*window);
    QVERIFY2(dock && button, "the guard-crew plug-in is not loaded");
    QCOMPARE(dock->isVisible(), false);

    if (left == QLatin1String("crew-sent")) {
        AlarmsManager *manager = alarmsManager(*window);
        QVERIFY(manager);
        manager->setOperatorHoldForTest(100);
        QVERIFY(AlarmHandlers::raiseAlarm(app.server, 5, QStringLiteral("Тревога 5")));
        QTRY_VERIFY_WITH_TIMEOUT(manager->dock() && manager->dock()->isVisible(), 15000);
        QQuickWidget *view = manager->quickWidget();
        QQuickItem *crew = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::find(view->rootObject(), QStringLiteral("guardName")).isEmpty(), 15000);
        crew = QuickItems::find(view->rootObject(), QStringLiteral("guardName")).first();
        QTRY_VERIFY_WITH_TIMEOUT(pressTakes(view, crew), 10000);
        QVERIFY(OperatorHand::click(view, crew));
        QMessageBox *question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = window->findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")))
                                     && question->isVisible(),
                                 5000);
        QVERIFY(OperatorHand::clickButton(question->button(QMessageBox::Yes),
                                          QGuiApplication::primaryScreen()->geometry().bottomRight()));
        QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(app.server).size(), 1, 15000);
    } else if (left == QLatin1String("docks-menu")) {
        // The entry the window's menu of docks (a right click on a dock's
        // title) holds for it.
        dock->toggleViewAction()->trigger();
    } else {
        QVERIFY(OperatorHand::click(button, button->rect().center()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), 5000);
    QCOMPARE(button->isChecked(), true);
    if (left == QLatin1String("closed-by-the-dock")) {
        auto *close = dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
        QVERIFY(close);
        QVERIFY(OperatorHand::click(close, close->rect().center()));
    } else if (left == QLatin1String("closed-by-the-button")) {
        QVERIFY(OperatorHand::click(button, button->rect().center()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(dock->isVisible(), shown, 5000);
    QCOMPARE(button->isChecked(), shown);
    QVERIFY(OperatorHand::moveAway());

    // The operator closes the program and starts it again.
    QSignalSpy tornDown(window.get(), &MainWindow::teardownFinished);
    window->close();
    QVERIFY(tornDown.count() > 0 || tornDown.wait(15000));
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window = AppFixture::openWindow(QSize(), 30000);
    QVERIFY(window);
    QVERIFY(maximized(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(window->monitoringWidget()->devicesList()->model()->itemByTag(53) != nullptr, 15000);
    dock = crewDockOf(*window);
    button = statusButtonOf(*window);
    QAction *entry = menuEntryOf(*window);
    QVERIFY(dock && button && entry);
    if (shown) {
        QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), 5000);
        // Docked beside the map, as it opens from its button.
        QCOMPARE(dock->isFloating(), false);
        QCOMPARE(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    } else {
        Quiet::wait(Quiet::settle);
        QCOMPARE(dock->isVisible(), false);
    }
    QCOMPARE(button->isChecked(), shown);
    QCOMPARE(entry->isChecked(), shown);
    if (left == QLatin1String("crew-sent")) {
        // It lists what the server holds.
        auto *tasks = dock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks"));
        QVERIFY(tasks);
        QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(tasks->item(0, 1)->text(), QStringLiteral("Тревога 5"), 15000);
    }

    // And from there, the operator's button and the menu entry still work it.
    QVERIFY(OperatorHand::click(button, button->rect().center()));
    QTRY_COMPARE_WITH_TIMEOUT(dock->isVisible(), !shown, 5000);
    QCOMPARE(entry->isChecked(), !shown);
    QVERIFY(OperatorHand::moveAway());
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestCrewTasksOperator>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_crewtasksoperator.moc"
