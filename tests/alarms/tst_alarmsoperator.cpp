#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlContext>
#include <QScreen>
#include <QTableWidget>
#include <QtTest>

#include "alarmhandlers.h"
#include "demoserver.h"
#include "guardconsole.h"
#include "operatorconsole.h"
#include "operatorhand.h"
#include "quiet.h"
#include "shell/presssettle.h"
#include "windowmanager.h"

using namespace GuardConsole;
using OperatorConsole::Console;
using OperatorConsole::shoot;

// The guard console as an operator works it: maximized on a 1280x720
// screen under a window manager (openbox in Xvfb), the pointer moved and
// pressed by the X server, against the demo server. Crews are sent and
// their tasks taken back without the crews' dock changing its width;
// a cancelled alarm's row goes and the next one stands wholly in view.
class TestAlarmsOperator : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void crewTasksKeepTheirDockWidthAsTasksComeAndGo();
    void theNewCurrentRowIsWholeAfterACancel_data();
    void theNewCurrentRowIsWholeAfterACancel();
    void aRefusedPressIsToldOverNoRow_data();
    void aRefusedPressIsToldOverNoRow();

private:
    qint64 m_now = 0;
};


void TestAlarmsOperator::cleanup()
{
    PressSettle::setClockForTest(nullptr);
}

// Crews sent from the alarm row and their tasks taken back from the crews'
// dock, again and again, by the operator's clicks: the dock keeps its left
// edge and width, and the map its width, whatever the dock lists; also once
// the operator has dragged the dock wider.
void TestAlarmsOperator::crewTasksKeepTheirDockWidthAsTasksComeAndGo()
{
    WindowManager windowManager;
    QVERIFY2(windowManager.started(), "openbox did not come up");
    Console console;
    console.open({5});
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *console.window;
    QQuickWidget *view = console.view;
    const auto crewLinks = [&console] { return QuickItems::find(console.rowOf(5), QStringLiteral("guardName")); };
    QTRY_COMPARE_WITH_TIMEOUT(crewLinks().size(), 3, 15000);
    QDockWidget *crewDock = window.findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crewDock, "the guard-crew plug-in is not loaded");
    auto *tasks = crewDock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks"));
    auto *takeBack = crewDock->findChild<QPushButton *>(QStringLiteral("guardCrewRemove"));
    QVERIFY(tasks && takeBack);
    const auto question = [&window]() -> QMessageBox * {
        QMessageBox *box = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"));
        return box && box->isVisible() ? box : nullptr;
    };
    const auto answerYes = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(question(), 5000);
        QVERIFY(OperatorHand::clickButton(question()->button(QMessageBox::Yes)));
        QTRY_VERIFY_WITH_TIMEOUT(!question(), 5000);
        QVERIFY(OperatorHand::moveAway());
    };
    const auto sendCrew = [&](int link) {
        QQuickItem *crew = crewLinks().at(link);
        QTRY_VERIFY_WITH_TIMEOUT(pressTakes(view, crew), 10000);
        QVERIFY(OperatorHand::click(view, crew));
        answerYes();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(tasks->item(0, 1)->text(), QStringLiteral("Тревога 5"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(crewDock->isVisible(), 5000);
        Quiet::wait(Quiet::events);
    };
    const auto takeTaskBack = [&] {
        QVERIFY(OperatorHand::click(tasks->viewport(), tasks->visualItemRect(tasks->item(0, 0)).center()));
        QTRY_VERIFY_WITH_TIMEOUT(takeBack->isEnabled(), 5000);
        QVERIFY(OperatorHand::click(takeBack, takeBack->rect().center()));
        answerYes();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 0, 15000);
        Quiet::wait(Quiet::events);
    };
    const auto place = [&] {
        return QStringLiteral("dock %1 wide at %2, map %3 wide")
            .arg(crewDock->width())
            .arg(crewDock->x())
            .arg(window.centralWidget()->width());
    };

    // The first task opens the dock at the width it asks for.
    sendCrew(0);
    if (QTest::currentTestFailed())
        return;
    Quiet::wait(Quiet::animations);
    const QString opened = place();
    shoot(QStringLiteral("crew-tasks-one-task"));
    QStringList seen{opened};
    for (int round = 0; round < 4; ++round) {
        if (round > 0) {
            sendCrew(round % 3);
            if (QTest::currentTestFailed())
                return;
            seen << place();
        }
        takeTaskBack();
        if (QTest::currentTestFailed())
            return;
        seen << place();
    }
    shoot(QStringLiteral("crew-tasks-taken-back"));
    QVERIFY2(seen.count(opened) == seen.size(), qPrintable(seen.join(QLatin1Char('\n'))));

    // The operator drags the dock's edge (the separator beside the map) to
    // make it wider; it keeps that width.
    const int between = (window.centralWidget()->geometry().right() + crewDock->geometry().left()) / 2;
    const QPoint edge = window.mapToGlobal(QPoint(between, crewDock->geometry().center().y()));
    const int wider = crewDock->width() + 120;
    QVERIFY(OperatorHand::moveTo(edge));
    // The window shows the separator's pointer: it has seen the hand come.
    QTRY_COMPARE_WITH_TIMEOUT(window.cursor().shape(), Qt::SplitHCursor, 5000);
    QVERIFY(OperatorHand::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // The press has reached the window (the window manager, which takes it
    // first, has passed it on): the hand moves.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::mouseButtons(), Qt::LeftButton, 5000);
    for (int step = 1; step <= 4; ++step)
        QVERIFY(OperatorHand::moveTo(edge - QPoint(30 * step, 0)));
    // The window moves the separator a moment after the hand: the hand lets
    // go once it has.
    QTRY_COMPARE_WITH_TIMEOUT(crewDock->width(), wider, 5000);
    QVERIFY(OperatorHand::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::mouseButtons(), Qt::NoButton, 5000);
    QVERIFY(OperatorHand::moveAway());
    Quiet::wait(Quiet::events);
    const QString given = place();
    seen = QStringList{given};
    for (int round = 0; round < 2; ++round) {
        sendCrew(round);
        if (QTest::currentTestFailed())
            return;
        seen << place();
        takeTaskBack();
        if (QTest::currentTestFailed())
            return;
        seen << place();
    }
    QVERIFY2(seen.count(given) == seen.size(), qPrintable(seen.join(QLatin1Char('\n'))));
}

void TestAlarmsOperator::theNewCurrentRowIsWholeAfterACancel_data()
{
    // cancelled: the row whose alarm the operator cancels, where the list
    // shows it: cut by the view's bottom edge (its buttons in view), wholly
    // in view, or the newest (the last: the row above it takes its place);
    // handStays: after "OK" the operator's hand rests on the list (where the
    // cancelled row's button was), else it goes off the window.
    QTest::addColumn<QString>("cancelled");
    QTest::addColumn<bool>("handStays");
    for (const char *where : {"cut-at-the-bottom", "in-view", "newest"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1-hand-on-the-list").arg(where))) << QString(where) << true;
        QTest::newRow(qPrintable(QStringLiteral("%1-hand-away").arg(where))) << QString(where) << false;
    }
}

// The operator cancels an alarm ("Отбой тревоги", then "OK" in the
// dialog); the server confirms, the row goes and the row now at its place
// (the next one, or the one above when it was the last) becomes current: it
// stands wholly in the list's view once the rows have settled, wherever the
// hand rests.
void TestAlarmsOperator::theNewCurrentRowIsWholeAfterACancel()
{
    QFETCH(QString, cancelled);
    QFETCH(bool, handStays);
    WindowManager windowManager;
    QVERIFY2(windowManager.started(), "openbox did not come up");
    Console console;
    const QList<int> ids{5, 6, 7, 8, 9};
    console.open(ids);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *list = console.list;
    // The operator scrolls the list: the row to cancel is cut by the bottom
    // edge just below its buttons, or stands wholly in view at the top.
    int target = ids.last();
    if (cancelled != QLatin1String("newest")) {
        target = ids.at(2);
        QQuickItem *row = console.rowOf(target);
        QQuickItem *cancel = console.itemOf(target, QStringLiteral("btnCancel"));
        QVERIFY(row && cancel);
        const qreal buttonsEnd = cancel->mapRectToItem(row, QRectF(0, 0, 1, cancel->height())).bottom();
        const qreal top = console.inList(row).top() + list->property("contentY").toReal();
        list->setProperty("contentY",
                          cancelled == QLatin1String("in-view") ? top : top + buttonsEnd + 4 - list->height());
        Quiet::wait(Quiet::animations);
        if (cancelled == QLatin1String("in-view"))
            QVERIFY2(console.rowWhole(target), qPrintable(console.where(target)));
        else
            QVERIFY2(console.inList(row).bottom() > list->height() + 0.5, qPrintable(console.where(target)));
    }
    QQuickItem *cancel = console.itemOf(target, QStringLiteral("btnCancel"));
    const QRectF cancelAt = console.inList(cancel);
    QVERIFY(cancelAt.top() >= 0 && cancelAt.bottom() <= list->height());
    QTRY_VERIFY_WITH_TIMEOUT(pressTakes(console.view, cancel), 10000);
    QVERIFY(OperatorHand::click(console.view, cancel));
    AlarmsWidget *dock = console.manager->dock();
    QTRY_VERIFY_WITH_TIMEOUT(dock->dialog() && dock->dialog()->isVisible(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(console.model), target, 5000);
    auto *ok = dock->dialog()->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok);
    const QPoint rest = handStays ? console.view->mapToGlobal(OperatorHand::centreOf(cancel))
                                  : QGuiApplication::primaryScreen()->geometry().bottomRight();
    const int at = ids.indexOf(target);
    const int next = at + 1 < ids.size() ? ids.at(at + 1) : ids.at(at - 1);
    QVERIFY(OperatorHand::clickButton(ok, rest));
    QTRY_COMPARE_WITH_TIMEOUT(console.model->rowCount(), ids.size() - 1, 15000);
    QCOMPARE(AlarmHandlers::cancelled(console.app.server), QList<int>{target});
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(console.model), next, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!console.rowOf(target), 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(console.rowWhole(next), qPrintable(console.where(next)), 5000);
    // And stays so as the rows settle; the view marks it as the current row.
    Quiet::wait(Quiet::animations);
    QVERIFY2(console.rowWhole(next), qPrintable(console.where(next)));
    shoot(QStringLiteral("after-a-cancel-") + QString::fromLatin1(QTest::currentDataTag()));
    QQuickItem *highlight = console.itemOf(next, QStringLiteral("alarmHighlight"));
    QVERIFY(highlight && highlight->isVisible());
    QCOMPARE(console.view->rootObject()->property("pointerHold").toBool(), handStays);
}

void TestAlarmsOperator::aRefusedPressIsToldOverNoRow_data()
{
    // pressed: what of the newest row the operator presses a moment after
    // the rows moved (the newest alarm brought into view).
    QTest::addColumn<QString>("pressed");
    QTest::newRow("lock-button") << QStringLiteral("btnLock");
    QTest::newRow("unlock-button") << QStringLiteral("btnUnlock");
    QTest::newRow("cancel-button") << QStringLiteral("btnCancel");
    QTest::newRow("crew-link") << QStringLiteral("guardName");
    QTest::newRow("plain-part-of-the-row") << QStringLiteral("alarmName");
}

// A press sooner than the rows stood is refused, and the list says so in
// its header, near the press: the line covers no row's buttons or links.
void TestAlarmsOperator::aRefusedPressIsToldOverNoRow()
{
    QFETCH(QString, pressed);
    WindowManager windowManager;
    QVERIFY2(windowManager.started(), "openbox did not come up");
    Console console;
    console.open({5, 6});
    if (QTest::currentTestFailed())
        return;
    QQuickWidget *view = console.view;
    // The program's clock stops: whatever moves from now on has not stood.
    m_now = PressSettle::now();
    PressSettle::setClockForTest([this] { return m_now; });
    QVERIFY(AlarmHandlers::raiseAlarm(console.app.server, 7, QStringLiteral("Тревога 7")));
    QTRY_COMPARE_WITH_TIMEOUT(currentTag(console.model), 7, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(console.rowWhole(7), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::find(console.rowOf(7), QStringLiteral("guardName")).isEmpty(), 15000);
    Quiet::wait(Quiet::animations);
    QQuickItem *target = console.itemOf(7, pressed);
    QVERIFY(target);
    QVERIFY(!pressTakes(view, target));
    QVERIFY(OperatorHand::click(view, target));
    QQuickItem *refusal = QuickItems::find(view->rootObject(), QStringLiteral("pressRefused")).value(0);
    QVERIFY(refusal);
    QTRY_VERIFY_WITH_TIMEOUT(refusal->isVisible(), 5000);
    QCOMPARE(QuickItems::find(refusal, QStringLiteral("pressRefusedText")).first()->property("text").toString(),
             QStringLiteral("Строки только что сдвинулись под указателем — нажмите ещё раз"));
    const QRectF told = refusal->mapRectToScene(QRectF(0, 0, refusal->width(), refusal->height()));
    // Above the rows, near the press.
    const QRectF rows = console.list->mapRectToScene(QRectF(0, 0, console.list->width(), console.list->height()));
    QVERIFY2(told.bottom() <= rows.top() + 0.5,
             qPrintable(QStringLiteral("the line ends at %1, the rows start at %2").arg(told.bottom()).arg(rows.top())));
    const QPointF pressAt = target->mapToScene(QPointF(target->width() / 2, 0));
    QVERIFY2(told.left() <= pressAt.x() + 0.5 && pressAt.x() <= told.right() + 0.5,
             qPrintable(QStringLiteral("the line from %1 to %2, the press at %3")
                            .arg(told.left())
                            .arg(told.right())
                            .arg(pressAt.x())));
    QStringList covered;
    for (const char *name : {"btnLock", "btnUnlock", "btnCancel", "guardName", "waitingSign"}) {
        for (QQuickItem *item : QuickItems::find(view->rootObject(), QLatin1String(name))) {
            const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (item->isVisible() && place.intersects(told))
                covered << QStringLiteral("%1 at %2,%3").arg(QLatin1String(name)).arg(place.x()).arg(place.y());
        }
    }
    shoot(QStringLiteral("press-refused-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QStringLiteral(", "))));
    // Nothing was asked or sent.
    QVERIFY(!console.manager->questionBox());
    QVERIFY(!console.window->findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")));
    QVERIFY(!console.manager->dock()->dialog());
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestAlarmsOperator>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_alarmsoperator.moc"
