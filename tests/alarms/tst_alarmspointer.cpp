#include <QCursor>
#include <QDockWidget>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "alarmhandlers.h"
#include "demoserver.h"
#include "guardconsole.h"
#include "quiet.h"
#include "shell/presssettle.h"
#include "websocketclient/websocketclient.h"

using namespace GuardConsole;

// The guard console under the operator's pointer, in the main window against
// the demo server on a real X server (Xvfb), the pointer moved as the
// operator's: new alarms arriving while it rests on a row leave the rows in
// place, and a press acts only on the row that stood under it; and the
// crews' tasks after the server restarted from scratch.
class TestAlarmsPointer : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void newAlarmsWaitWhileThePointerRestsOnARow();
    void aPressSoonAfterTheRowsMovedSendsNothing();
    void theSignCountsOnlyRowsOutOfViewBelow();
    void aClickOnARowThatMovedSelectsNothing();
    void crewTasksAreTheServersAfterARestart();

private:
    qint64 m_now = 0;
};

namespace {

// The delegate of the alarm row of the object, null when none is made.
QQuickItem *rowOf(QQuickWidget *view, int idDev)
{
    for (QQuickItem *row : QuickItems::find(view->rootObject(), QStringLiteral("alarmDelegate"))) {
        if (row->property("settleKey").toString() == QStringLiteral("row:%1").arg(idDev))
            return row;
    }
    return nullptr;
}

QQuickItem *buttonOf(QQuickWidget *view, int idDev, const QString &name)
{
    QQuickItem *row = rowOf(view, idDev);
    const QList<QQuickItem *> found = row ? QuickItems::find(row, name) : QList<QQuickItem *>();
    return found.isEmpty() ? nullptr : found.first();
}

// The row's button stands at the point of the view, the only row there.
bool standsAt(QQuickWidget *view, const QPoint &at, QQuickItem *button, int idDev)
{
    if (!button->isVisible() || !QRectF(button->mapToScene(QPointF(0, 0)), button->size()).contains(at))
        return false;
    for (QQuickItem *row : QuickItems::find(view->rootObject(), QStringLiteral("alarmDelegate"))) {
        const bool there = QRectF(row->mapToScene(QPointF(0, 0)), row->size()).contains(at);
        if (there != (row->property("settleKey").toString() == QStringLiteral("row:%1").arg(idDev)))
            return false;
    }
    return true;
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Wholly in the list's view.
bool inSight(QQuickItem *list, QQuickItem *item)
{
    const QRectF inList = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
    return inList.top() >= -0.5 && inList.bottom() <= list->height() + 0.5;
}

// The row of the object is made and wholly in the list's view.
bool rowInSight(QQuickWidget *view, QQuickItem *list, int idDev)
{
    QQuickItem *row = rowOf(view, idDev);
    return row && row->x() == 0 && inSight(list, row);
}

// Where the list shows the row, in the view's terms.
QRectF placeOf(QQuickItem *item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size());
}

QString signText(QQuickWidget *view)
{
    QQuickItem *sign = QuickItems::find(view->rootObject(), QStringLiteral("waitingSign")).value(0);
    if (!sign || !sign->isVisible())
        return QString();
    return QuickItems::find(sign, QStringLiteral("waitingSignText")).first()->property("text").toString();
}

// The operator's click: the pointer goes there (the list sees it come),
// then presses.
void pointAndClick(QQuickWidget *view, const QPoint &at)
{
    QCursor::setPos(view->mapToGlobal(at));
    QTRY_COMPARE_WITH_TIMEOUT(qRound(view->rootObject()->property("pointerY").toReal()), at.y(), 5000);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
}

bool refusalShown(QQuickWidget *view)
{
    QQuickItem *refusal = QuickItems::find(view->rootObject(), QStringLiteral("pressRefused")).value(0);
    return refusal && refusal->isVisible();
}

// The guard console at 1280x720 with the first alarms listed and the newest
// of them in view, its details in.
struct Console
{
    AppFixture app;
    std::unique_ptr<MainWindow> window;
    AlarmsManager *manager = nullptr;
    QQuickWidget *view = nullptr;
    QmlTreeProxyModel *model = nullptr;
    QQuickItem *list = nullptr;

    // countAhead: changes the server counts before the alarms, as a server
    // that has run for a while has.
    void open(const QList<int> &ids, int countAhead = 0)
    {
        openGuardConsole(app, {}, &window, QSize(1280, 720));
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < countAhead; ++i)
            app.server.account().nextUpdate();
        manager = alarmsManager(*window);
        QVERIFY(manager);
        // The hold after a click (the engine question) is short here.
        manager->setOperatorHoldForTest(100);
        for (int idDev : ids)
            QVERIFY(AlarmHandlers::raiseAlarm(app.server, idDev, QStringLiteral("Тревога %1").arg(idDev)));
        QTRY_VERIFY_WITH_TIMEOUT(manager->dock(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->dock()->windowTitle(),
                                  QStringLiteral("Активные тревоги [%1]").arg(ids.size()), 15000);
        view = manager->quickWidget();
        model = manager->alarmModel();
        list = QuickItems::find(view->rootObject(), QStringLiteral("alarmsListView")).first();
        QTRY_COMPARE_WITH_TIMEOUT(currentTag(model), ids.last(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(model->treeModel()->itemByTag(ids.last())->data(QStringLiteral("alarmName")).toString(),
                                  QStringLiteral("Тревога %1").arg(ids.last()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(view, ids.last()) && inSight(list, buttonOf(view, ids.last(), "btnLock")), 5000);
    }

    // The pointer somewhere off the list (the status bar's corner).
    void pointerAway()
    {
        QCursor::setPos(window->mapToGlobal(QPoint(window->width() - 3, window->height() - 3)));
    }
};

} // namespace

void TestAlarmsPointer::cleanup()
{
    PressSettle::setClockForTest(nullptr);
    PressSettle::setSettleTimeForTest(PressSettle::SettleMs);
}

// The pointer rests on "Заблокировать" of the newest row while two more
// alarms arrive: the rows stay where they are, the newest waits, counted by
// the sign at the list's edge, and a press acts on the row under the
// pointer. Once the pointer leaves, the newest is brought into view.
void TestAlarmsPointer::newAlarmsWaitWhileThePointerRestsOnARow()
{
    Console console;
    console.open({5, 6, 7});
    if (QTest::currentTestFailed())
        return;
    QQuickWidget *view = console.view;
    QQuickItem *lock = buttonOf(view, 7, QStringLiteral("btnLock"));
    const QPoint at = centreOf(lock);
    QCursor::setPos(view->mapToGlobal(at));
    QTRY_COMPARE_WITH_TIMEOUT(view->rootObject()->property("pointerHold").toBool(), true, 5000);
    const QPointF lockAt = lock->mapToScene(QPointF(0, 0));

    for (int idDev : {8, 9})
        QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, idDev, QStringLiteral("Тревога %1").arg(idDev)));
    QTRY_COMPARE_WITH_TIMEOUT(console.model->rowCount(), 5, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(console.manager->waitingAlarms(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(signText(view), QStringLiteral("\u25BC Новые тревоги ниже: 2"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(
        console.model->treeModel()->itemByTag(9)->data(QStringLiteral("alarmName")).toString(),
        QStringLiteral("Тревога 9"), 15000);
    Quiet::wait(Quiet::animations);
    QCOMPARE(currentTag(console.model), 7);
    // The rows above may have grown with their addresses meanwhile: the row
    // under the pointer kept its place all the same.
    QCOMPARE(lock->mapToScene(QPointF(0, 0)), lockAt);
    QVERIFY(standsAt(view, at, lock, 7));
    QVERIFY(view->rootObject()->property("pointerHold").toBool());

    // The press takes the row that stood under the pointer.
    QTRY_VERIFY_WITH_TIMEOUT(pressTakes(view, lock), 10000);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    QTRY_VERIFY_WITH_TIMEOUT(console.manager->questionBox() && console.manager->questionBox()->isVisible(), 5000);
    QPointer<QMessageBox> question = console.manager->questionBox();
    QVERIFY2(question->text().contains(QStringLiteral("[7] ")), qPrintable(question->text()));
    QVERIFY(!refusalShown(view));
    question->button(QMessageBox::No)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!question, 5000);
    QCOMPARE(console.app.server.account().object(7)->state.dOutputs & 1, 0);
    // Still resting there: still waiting.
    QCursor::setPos(view->mapToGlobal(at));
    Quiet::wait(Quiet::events);
    QCOMPARE(currentTag(console.model), 7);
    QCOMPARE(console.manager->waitingAlarms(), 2);

    // The pointer leaves: the newest comes into view and becomes current.
    console.pointerAway();
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(console.model), 9, 5000);
    QCOMPARE(console.manager->waitingAlarms(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(signText(view), QString(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(inSight(console.list, buttonOf(view, 9, QStringLiteral("btnLock"))), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(
        console.window->monitoringWidget()->devicesList()->model()->currentItem()->tag().toInt(), 9, 5000);
}

// The rows move (the newest brought into view) and the operator presses a
// button and a crew link a moment later, sooner than the rows stood: nothing
// is asked or sent, and the list says why. The same presses once the rows
// have stood are taken.
void TestAlarmsPointer::aPressSoonAfterTheRowsMovedSendsNothing()
{
    Console console;
    console.open({5, 6});
    if (QTest::currentTestFailed())
        return;
    QQuickWidget *view = console.view;
    console.pointerAway();
    // The program's clock stops: whatever moves from now on has not stood.
    m_now = PressSettle::now();
    PressSettle::setClockForTest([this] { return m_now; });
    QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, 7, QStringLiteral("Тревога 7")));
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(console.model), 7, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(inSight(console.list, buttonOf(view, 7, QStringLiteral("btnLock"))), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(rowOf(view, 7), QStringLiteral("guardName")).size() > 0, true, 15000);
    Quiet::wait(Quiet::animations);
    QQuickItem *lock = buttonOf(view, 7, QStringLiteral("btnLock"));
    QQuickItem *crew = QuickItems::find(rowOf(view, 7), QStringLiteral("guardName")).first();
    QVERIFY(inSight(console.list, crew));

    m_now += PressSettle::SettleMs - 1;
    QVERIFY(!pressTakes(view, lock));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(lock));
    QTRY_VERIFY_WITH_TIMEOUT(refusalShown(view), 5000);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(crew));
    Quiet::wait(Quiet::events);
    QVERIFY(!console.manager->questionBox());
    QVERIFY(!console.window->findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")));
    QCOMPARE(AlarmHandlers::crewTasks(console.app.server).size(), 0);
    QCOMPARE(console.app.server.account().object(7)->state.dOutputs & 1, 0);
    QCOMPARE(QuickItems::find(view->rootObject(), QStringLiteral("pressRefusedText")).first()->property("text").toString(),
             QStringLiteral("Строки только что сдвинулись под указателем — нажмите ещё раз"));

    // A second later they are the operator's to press.
    m_now += 1;
    QVERIFY(pressTakes(view, lock));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(lock));
    QTRY_VERIFY_WITH_TIMEOUT(console.manager->questionBox() && console.manager->questionBox()->isVisible(), 5000);
    QPointer<QMessageBox> question = console.manager->questionBox();
    QVERIFY2(question->text().contains(QStringLiteral("[7] ")), qPrintable(question->text()));
    question->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(console.app.server.account().object(7)->state.dOutputs & 1, 1, 15000);
}

// A crew is sent to an alarm; the server restarts from scratch. After the
// login the crew-task dock lists what the server holds (nothing), and the
// crew is sent again to a new alarm. A task the server no longer knows
// leaves the dock, when taken back, with a line instead of an error box.
void TestAlarmsPointer::crewTasksAreTheServersAfterARestart()
{
    Console console;
    // The client tells a server restarted from scratch by its counters,
    // below those of the cache: the first server has run for a while (else
    // the few changes the fresh one makes while the client logs in could
    // count past the one change this test made).
    console.open({14}, 10000);
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *console.window;
    console.pointerAway();
    QQuickWidget *view = console.view;
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(rowOf(view, 14), QStringLiteral("guardName")).size() > 0, true, 15000);
    QQuickItem *crew = QuickItems::find(rowOf(view, 14), QStringLiteral("guardName")).first();
    const QString crewName = crew->property("text").toString();
    click(view, crew);
    QMessageBox *ask = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(console.app.server).size(), 1, 15000);
    const int crewId = AlarmHandlers::crewTasks(console.app.server).first().value(QStringLiteral("guardIdDev")).toInt();
    QDockWidget *crewDock = window.findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crewDock, "the guard-crew plug-in is not loaded");
    auto *tasks = crewDock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks"));
    auto *status = crewDock->findChild<QLabel *>(QStringLiteral("guardCrewStatus"));
    QVERIFY(tasks && status);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->item(0, 1)->text(), QStringLiteral("Тревога 14"), 15000);

    // The server restarts from scratch on the same port.
    window.client()->setReconnectTimeout(100);
    QSignalSpy authSuccess(&window, &MainWindow::authSuccess);
    const quint16 port = console.app.server.port();
    console.app.server.closeSockets();
    QVERIFY(console.app.server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QCOMPARE(AlarmHandlers::crewTasks(console.app.server).size(), 0);
    QVERIFY(console.app.server.listen(port));
    QVERIFY(authSuccess.wait(15000));
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 0, 10000);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Задача, которой нет на сервере, убрана из списка."));
    // The object list, built again from the cache, takes the server's
    // states: the alarm the server no longer has leaves.
    QmlTreeModel *tree = window.monitoringWidget()->devicesList()->model();
    QTRY_COMPARE_WITH_TIMEOUT(tree->itemByTag(14) ? tree->itemByTag(14)->data(QStringLiteral("f_alarm")).toString()
                                                  : QStringLiteral("(no row)"),
                              QStringLiteral("0"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(console.manager->alarmModel()->rowCount(), 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!console.manager->dock(), 15000);
    QCOMPARE(tasks->rowCount(), 0);

    // A new alarm: the same crew is sent, and the server logs it.
    QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, 6, QStringLiteral("Нападение")));
    QTRY_VERIFY_WITH_TIMEOUT(console.manager->dock(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(view, 6), 15000);
    QQuickItem *again = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QQuickItem *link : QuickItems::find(rowOf(view, 6), QStringLiteral("guardName"))) {
                if (link->property("text").toString() == crewName)
                    again = link;
            }
            return again != nullptr;
        }(),
        15000);
    click(view, again);
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    QCOMPARE(ask->text(), QStringLiteral("Направить экипаж «%1» на тревогу по объекту «%2»?")
                              .arg(crewName, console.app.server.account().object(6)->name));
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(console.app.server).size(), 1, 15000);
    const QJsonObject task = AlarmHandlers::crewTasks(console.app.server).first();
    QCOMPARE(task.value(QStringLiteral("guardIdDev")).toInt(), crewId);
    QCOMPARE(task.value(QStringLiteral("targetIdDev")).toInt(), 6);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->item(0, 1)->text(), QStringLiteral("Нападение"), 15000);
    QVERIFY(!status->isVisible());

    // The server forgets the task meanwhile: taken back, it leaves with a line.
    AlarmHandlers::forgetCrewTasks(console.app.server);
    tasks->selectRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), 5000);
    crewDock->findChild<QPushButton *>(QStringLiteral("guardCrewRemove"))->click();
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 0, 15000);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Задачи экипажа «%1» по тревоге объекта «%2» на сервере уже нет: она убрана из списка.")
                                 .arg(crewName, console.app.server.account().object(6)->name));
    Quiet::wait(Quiet::events);
    QVERIFY(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewMessage")));
}

// New alarms arrive while the pointer rests on a row: those whose rows are
// wholly in view are not counted, and no sign shows while none is below;
// the sign counts the rows out of view below, at the list's foot, taking no
// room from the rows and covering none of their buttons or links. Once the pointer leaves, the newest row is wholly in view,
// and stays so when the sign comes back.
void TestAlarmsPointer::theSignCountsOnlyRowsOutOfViewBelow()
{
    Console console;
    console.open({5});
    if (QTest::currentTestFailed())
        return;
    QQuickWidget *view = console.view;
    QQuickItem *list = console.list;
    QCursor::setPos(view->mapToGlobal(centreOf(QuickItems::find(rowOf(view, 5), QStringLiteral("alarmName")).first())));
    QTRY_COMPARE_WITH_TIMEOUT(view->rootObject()->property("pointerHold").toBool(), true, 5000);

    // A second alarm, its row wholly in view below the first: waiting, but
    // not out of view.
    QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, 6, QStringLiteral("Тревога 6")));
    QTRY_COMPARE_WITH_TIMEOUT(console.manager->waitingAlarms(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(view, list, 6), 5000);
    Quiet::wait(Quiet::animations);
    QVERIFY(rowInSight(view, list, 6));
    QCOMPARE(signText(view), QString());
    QCOMPARE(currentTag(console.model), 5);
    const qreal listHeight = list->height();

    // More than the view holds: the sign counts those not wholly in view.
    const QList<int> more{7, 8, 9, 10};
    for (int idDev : more)
        QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, idDev, QStringLiteral("Тревога %1").arg(idDev)));
    QTRY_COMPARE_WITH_TIMEOUT(console.manager->waitingAlarms(), 1 + more.size(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(
        console.model->treeModel()->itemByTag(10)->data(QStringLiteral("alarmName")).toString(),
        QStringLiteral("Тревога 10"), 15000);
    Quiet::wait(Quiet::animations);
    int below = 0;
    for (int idDev : QList<int>{6} + more)
        below += rowInSight(view, list, idDev) ? 0 : 1;
    QVERIFY2(below > 0, "every row fits: the test needs a lower dock");
    QTRY_COMPARE_WITH_TIMEOUT(signText(view), QStringLiteral("\u25BC Новые тревоги ниже: %1").arg(below), 5000);
    // The sign stands at the list's foot, taking no room from the rows:
    // below the headings, over no row's buttons or crews' links.
    QQuickItem *sign = QuickItems::find(view->rootObject(), QStringLiteral("waitingSign")).first();
    const QRectF signAt = placeOf(sign);
    QVERIFY2(signAt.top() >= placeOf(list).top() && signAt.bottom() <= placeOf(list).bottom()
                 && signAt.bottom() >= placeOf(list).bottom() - 8,
             qPrintable(QStringLiteral("sign from %1 to %2, rows from %3 to %4")
                            .arg(signAt.top())
                            .arg(signAt.bottom())
                            .arg(placeOf(list).top())
                            .arg(placeOf(list).bottom())));
    QStringList covered;
    for (const char *name : {"btnLock", "btnUnlock", "btnCancel", "guardName"}) {
        for (QQuickItem *item : QuickItems::find(view->rootObject(), QLatin1String(name))) {
            const QRectF place = placeOf(item).intersected(placeOf(list));
            if (item->isVisible() && place.intersects(signAt))
                covered << QStringLiteral("%1 at %2,%3").arg(QLatin1String(name)).arg(place.x()).arg(place.y());
        }
    }
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QStringLiteral(", "))));
    QCOMPARE(list->height(), listHeight);
    QCOMPARE(currentTag(console.model), 5);

    // The pointer leaves: the newest becomes current, wholly in view, and
    // stays so as the rows settle.
    console.pointerAway();
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(console.model), 10, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(signText(view), QString(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(view, list, 10), 5000);
    Quiet::wait(Quiet::animations);
    QVERIFY(rowInSight(view, list, 10));

    // The pointer rests on it and one more alarm comes: the sign shows, and
    // the row stays whole where it is.
    QQuickItem *newest = rowOf(view, 10);
    QCursor::setPos(view->mapToGlobal(centreOf(QuickItems::find(newest, QStringLiteral("alarmName")).first())));
    QTRY_COMPARE_WITH_TIMEOUT(view->rootObject()->property("pointerHold").toBool(), true, 5000);
    const QRectF newestAt = placeOf(newest);
    QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, 11, QStringLiteral("Тревога 11")));
    QTRY_COMPARE_WITH_TIMEOUT(signText(view), QStringLiteral("\u25BC Новые тревоги ниже: 1"), 15000);
    Quiet::wait(Quiet::animations);
    QCOMPARE(placeOf(newest), newestAt);
    QVERIFY(rowInSight(view, list, 10));
    QCOMPARE(currentTag(console.model), 10);
}

// The sign is clicked and the rows move; a click on a row's plain part a
// moment later takes nothing (the row was not there a second ago): the list
// says why, the selection, the information card and the object list stay.
// The newest row, brought by the sign, is wholly in view. A second later the
// same click selects the row.
void TestAlarmsPointer::aClickOnARowThatMovedSelectsNothing()
{
    Console console;
    console.open({5});
    if (QTest::currentTestFailed())
        return;
    QQuickWidget *view = console.view;
    QQuickItem *list = console.list;
    QCursor::setPos(view->mapToGlobal(centreOf(QuickItems::find(rowOf(view, 5), QStringLiteral("alarmName")).first())));
    QTRY_COMPARE_WITH_TIMEOUT(view->rootObject()->property("pointerHold").toBool(), true, 5000);
    const QList<int> more{6, 7, 8, 9, 10};
    for (int idDev : more)
        QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, idDev, QStringLiteral("Тревога %1").arg(idDev)));
    QTRY_COMPARE_WITH_TIMEOUT(
        console.model->treeModel()->itemByTag(10)->data(QStringLiteral("alarmName")).toString(),
        QStringLiteral("Тревога 10"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!signText(view).isEmpty(), 5000);
    Quiet::wait(Quiet::animations);
    QCOMPARE(currentTag(console.model), 5);
    MonitoringWidget *monitoring = console.window->monitoringWidget();
    const auto objectListCurrent = [monitoring] {
        QmlTreeModelItem *item = monitoring->devicesList()->model()->currentItem();
        return item && item->tag().isValid() ? item->tag().toInt() : 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(objectListCurrent(), 5, 5000);

    // The program's clock stops once everything has stood: what moves from
    // now on has not.
    QQuickItem *sign = QuickItems::find(view->rootObject(), QStringLiteral("waitingSign")).first();
    QTRY_VERIFY_WITH_TIMEOUT(pressSettleOf(view)->takesNow(QStringLiteral("sign")), 10000);
    m_now = PressSettle::now();
    PressSettle::setClockForTest([this] { return m_now; });
    QHash<int, QRectF> before;
    for (int idDev : QList<int>{5} + more) {
        if (QQuickItem *row = rowOf(view, idDev))
            before.insert(idDev, placeOf(row));
    }
    pointAndClick(view, centreOf(sign));
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(console.model), 10, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rowInSight(view, list, 10), 5000);
    Quiet::wait(Quiet::animations);
    // The newest wholly in view, its last line ("Статус:") too.
    QVERIFY(rowInSight(view, list, 10));
    QTRY_COMPARE_WITH_TIMEOUT(objectListCurrent(), 10, 5000);

    // A row in view that moved and is not current: its plain part clicked
    // 250 ms after the rows moved.
    int moved = 0;
    for (int idDev : QList<int>{5} + more) {
        QQuickItem *row = rowOf(view, idDev);
        if (idDev != 10 && row && rowInSight(view, list, idDev) && before.value(idDev) != placeOf(row))
            moved = idDev;
    }
    QVERIFY2(moved != 0, "no row moved into the view");
    QQuickItem *plain = QuickItems::find(rowOf(view, moved), QStringLiteral("alarmName")).first();
    m_now += 250;
    QSignalSpy shown(console.manager, &AlarmsManager::showObjectInfo);
    pointAndClick(view, centreOf(plain));
    QTRY_VERIFY_WITH_TIMEOUT(refusalShown(view), 5000);
    QCOMPARE(currentTag(console.model), 10);
    // The object list would follow a selection 200 ms later.
    Quiet::wait(Quiet::animations);
    QCOMPARE(shown.size(), 0);
    QCOMPARE(objectListCurrent(), 10);

    // The row has stood a second: the click selects it.
    m_now += PressSettle::SettleMs;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(plain));
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(console.model), moved, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(objectListCurrent(), moved, 5000);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestAlarmsPointer>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_alarmspointer.moc"
