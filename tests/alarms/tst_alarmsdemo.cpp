#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

#include "appfixture.h"
#include "guardconsole.h"
#include "alarmhandlers.h"
#include "alarms/alarmswidget.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "general/appinfo.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"
#include "widgets/hintlabel.h"
#include "wireschema.h"
#include "quiet.h"

// The guard console in the main window against the demo server, on a real X
// server (Xvfb): an alarm raised by the server is shown, the engine locked,
// a crew sent through the guard-crew plug-in beside the test program, and the
// alarm cancelled with a report. Pictures of the alarm row and of the
// plug-in's tasks are kept in the build tree for a person to look at.
using namespace GuardConsole;

class TestAlarmsDemo : public QObject
{
    Q_OBJECT

private slots:
    void alarmRaisedShownLockedCrewSentAndCancelled();
    void crewOnAnotherAlarmIsAskedForAndTheEmptiedDockStaysWhole();
    void alarmCancelledAndRaisedAgainAtOnceStartsClean();
    void theOperatorsStarOutlivesAnAlarm();

};

void TestAlarmsDemo::alarmRaisedShownLockedCrewSentAndCancelled()
{
    const QString output = QDir::current().filePath(QStringLiteral("alarm-row.png"));
    const QString crewOutput = QDir::current().filePath(QStringLiteral("crew-tasks.png"));
    AppFixture app;
    std::unique_ptr<MainWindow> opened;
    openGuardConsole(app, {{QStringLiteral("ModSecurity/UseReportForm"), true}}, &opened);
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *opened;
    const QSharedPointer<DevicesList> list = window.monitoringWidget()->devicesList();
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->itemByTag(5)->data(QStringLiteral("tm_event")).toDouble() > 0, 10000);
    QAbstractButton *mute = window.monitoringWidget()->devicesTab()->muteButton();
    QVERIFY(mute->isVisible());
    QVERIFY(!window.findChild<AlarmsWidget *>());

    // The server raises an alarm on object 5.
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, 5, QStringLiteral("Нападение")));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    QPointer<AlarmsWidget> dock = window.findChild<AlarmsWidget *>();
    QCOMPARE(window.dockWidgetArea(dock), Qt::TopDockWidgetArea);
    QTRY_COMPARE_WITH_TIMEOUT(dock->windowTitle(), QStringLiteral("Активные тревоги [1]"), 15000);
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    QVERIFY(view);
    auto *alarmModel = qobject_cast<QmlTreeProxyModel *>(view->rootContext()->contextProperty("alarmModel").value<QObject *>());
    QVERIFY(alarmModel);
    QmlTreeModelItem *row = alarmModel->treeModel()->itemByTag(5);
    QVERIFY(row);
    QCOMPARE(list->model()->itemByTag(5)->data(QStringLiteral("f_favorite")).toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(row->data(QStringLiteral("alarmName")).toString(), QStringLiteral("Нападение"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!row->data(QStringLiteral("alarmAddress")).toString().isEmpty(), 15000);
    // The guard crews of "ГБР", all online in the demo account.
    QCOMPARE(row->jsonObject().value(QStringLiteral("guards")).toArray().size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(view->rootObject(), QStringLiteral("guardName")).size(), 3, 15000);
    // The row became current: the object is selected and its card shown.
    QTRY_COMPARE_WITH_TIMEOUT(list->model()->currentItem()->tag().toInt(), 5, 15000);

    // Mute from the objects page.
    mute->click();
    QCOMPARE(mute->isChecked(), true);

    // Lock the engine from the row.
    click(view, QuickItems::find(view->rootObject(), QStringLiteral("btnLock")).first());
    QMessageBox *question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((question = dock->findChild<QMessageBox *>()) != nullptr, 15000);
    QCOMPARE(question->windowTitle(), QStringLiteral("Блокировка двигателя"));
    question->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(app.server.account().object(5)->state.dOutputs & 1, 1, 15000);
    // The state push reaches the object list after its gathering delay.
    QTRY_COMPARE_WITH_TIMEOUT(row->data(QStringLiteral("devIsEngineLock")).toInt(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(QuickItems::find(view->rootObject(), QStringLiteral("engineLockStatus")).first()->isVisible(),
                             3000);

    Quiet::wait(Quiet::animations);
    const QImage image = dock->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(output));
    qInfo().noquote() << "Screenshot:" << output << image.size() << "platform" << QGuiApplication::platformName();

    // A crew picked in the row: the guard-crew plug-in lists the task, the
    // server logs it and answers its names.
    QDockWidget *crewDock = window.findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crewDock, "the guard-crew plug-in is not loaded");
    QCOMPARE(crewDock->isHidden(), true);
    QQuickItem *crew = QuickItems::find(view->rootObject(), QStringLiteral("guardName")).first();
    const QString crewName = crew->property("text").toString();
    // The operator is asked first; nothing goes before the answer. The
    // question names the crew and the object also when the list shows
    // neither (their groups collapsed).
    for (int row = list->model()->rowCount() - 1; row >= 0; --row) {
        if (list->model()->item(row)->hasChildren())
            list->model()->collapseItem(list->model()->index(row));
    }
    QVERIFY(list->proxyModel()->match(list->proxyModel()->index(0, 0), QmlTreeModel::TagRole, 5, 1,
                                      Qt::MatchExactly)
                .isEmpty());
    click(view, crew);
    QMessageBox *ask = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    QCOMPARE(ask->windowTitle(), QStringLiteral("Отправка экипажа"));
    QVERIFY2(ask->text().contains(crewName), qPrintable(ask->text()));
    QVERIFY2(ask->text().contains(app.server.account().object(5)->name), qPrintable(ask->text()));
    QCOMPARE(ask->defaultButton(), ask->button(QMessageBox::No));
    Quiet::wait();
    QCOMPARE(AlarmHandlers::crewTasks(app.server).size(), 0);
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(app.server).size(), 1, 15000);
    const QJsonObject task = AlarmHandlers::crewTasks(app.server).first();
    QCOMPARE(task.value(QStringLiteral("targetIdDev")).toInt(), 5);
    QCOMPARE(task.value(QStringLiteral("alarm")).toString(), QStringLiteral("Нападение"));
    const int crewId = task.value(QStringLiteral("guardIdDev")).toInt();
    QCOMPARE(app.server.account().object(crewId)->name, crewName);
    QCOMPARE(list->model()->currentItem()->tag().toInt(), crewId);
    QTRY_COMPARE_WITH_TIMEOUT(crewDock->isVisible(), true, 5000);
    auto *tasks = crewDock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks"));
    QVERIFY(tasks);
    QCOMPARE(tasks->rowCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->item(0, 1)->text(), QStringLiteral("Нападение"), 15000);
    QCOMPARE(tasks->item(0, 0)->text(), app.server.account().object(5)->name);
    QCOMPARE(tasks->item(0, 2)->text(), crewName);
    QVERIFY(QDateTime::fromString(tasks->item(0, 3)->text(), QStringLiteral("dd.MM.yyyy HH:mm:ss")).isValid());
    Quiet::wait(Quiet::animations);
    const QImage crewImage = crewDock->grab().toImage();
    QVERIFY(crewImage.save(crewOutput));
    qInfo().noquote() << "Screenshot:" << crewOutput << crewImage.size();

    // The same crew again: the operator is told it is on its way already,
    // and no second task is made.
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), 5000);
    click(view, crew);
    QMessageBox *told = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((told = window.findChild<QMessageBox *>(QStringLiteral("guardCrewMessage"))), 5000);
    QCOMPARE(told->windowTitle(), QStringLiteral("Экипаж уже направлен"));
    told->button(QMessageBox::Ok)->click();
    Quiet::wait();
    QCOMPARE(AlarmHandlers::crewTasks(app.server).size(), 1);
    QCOMPARE(tasks->rowCount(), 1);

    // A second crew, then taken back by the operator from the dock.
    QQuickItem *second = QuickItems::find(view->rootObject(), QStringLiteral("guardName")).at(1);
    const QString secondName = second->property("text").toString();
    click(view, second);
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(app.server).size(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->item(1, 1)->text(), QStringLiteral("Нападение"), 15000);
    QCOMPARE(tasks->item(1, 2)->text(), secondName);
    auto *takeBack = crewDock->findChild<QPushButton *>(QStringLiteral("guardCrewRemove"));
    QVERIFY(takeBack);
    QCOMPARE(takeBack->isEnabled(), false);
    tasks->selectRow(1);
    QCOMPARE(takeBack->isEnabled(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), 5000);
    takeBack->click();
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    QCOMPARE(ask->windowTitle(), QStringLiteral("Снятие задачи"));
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 1, 15000);
    QCOMPARE(AlarmHandlers::crewTasks(app.server).size(), 1);
    QCOMPARE(tasks->item(0, 2)->text(), crewName);
    QCOMPARE(AlarmHandlers::crewTasks(app.server).first().value(QStringLiteral("guardIdDev")).toInt(), crewId);

    // Cancel with a report.
    click(view, QuickItems::find(view->rootObject(), QStringLiteral("btnCancel")).first());
    QTRY_VERIFY_WITH_TIMEOUT(dock->dialog(), 15000);
    QDialog *dialog = dock->dialog();
    QCOMPARE(dialog->findChild<QCheckBox *>(QStringLiteral("chBoxReport"))->isChecked(), true);
    dialog->findChild<QComboBox *>(QStringLiteral("cmBoxResult"))->setCurrentIndex(1);
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::reports(app.server).size(), 1, 15000);
    QCOMPARE(AlarmHandlers::reports(app.server).first().value(QStringLiteral("report")).toObject()
                 .value(QStringLiteral("solution")).toString(),
             QStringLiteral("Реагирование ГБР"));
    QCOMPARE(AlarmHandlers::cancelled(app.server), QList<int>{5});
    // The server's state push clears the alarm: the row, the dock, the mute,
    // the favourite and the crews' tasks go.
    QTRY_VERIFY_WITH_TIMEOUT(!dock, 15000);
    QCOMPARE(AlarmHandlers::crewTasks(app.server).size(), 0);
    QCOMPARE(tasks->rowCount(), 0);
    QCOMPARE(mute->isChecked(), false);
    QCOMPARE(list->model()->itemByTag(5)->data(QStringLiteral("f_favorite")).toInt(), 0);
    QCOMPARE(alarmModel->rowCount(), 0);
}

void TestAlarmsDemo::crewOnAnotherAlarmIsAskedForAndTheEmptiedDockStaysWhole()
{
    AppFixture app;
    std::unique_ptr<MainWindow> opened;
    openGuardConsole(app, {}, &opened);
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *opened;

    // Two alarms; one crew sent to the first.
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, 5, QStringLiteral("Нападение")));
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, 6, QStringLiteral("Тревожная кнопка")));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    AlarmsWidget *dock = window.findChild<AlarmsWidget *>();
    QTRY_COMPARE_WITH_TIMEOUT(dock->windowTitle(), QStringLiteral("Активные тревоги [2]"), 15000);
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    QVERIFY(view);
    auto *alarmModel =
        qobject_cast<QmlTreeProxyModel *>(view->rootContext()->contextProperty("alarmModel").value<QObject *>());
    QTRY_COMPARE_WITH_TIMEOUT(alarmModel->treeModel()->itemByTag(6) != nullptr, true, 15000);
    // The crew links of a row: the row of object 5 comes first.
    auto crewLinks = [view](int row) {
        QList<QQuickItem *> rows = QuickItems::find(view->rootObject(), QStringLiteral("alarmRow"));
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return rows.size() > row ? QuickItems::find(rows.at(row), QStringLiteral("guardName")) : QList<QQuickItem *>();
    };
    QTRY_COMPARE_WITH_TIMEOUT(crewLinks(0).size(), 3, 15000);
    // The newest alarm takes the selection first (and the view follows it);
    // then the operator works on the first row.
    QTRY_VERIFY_WITH_TIMEOUT(alarmModel->rowIndex() >= 0, 5000);
    alarmModel->onRowClicked(0, 0);
    Quiet::wait(Quiet::animations);
    QQuickItem *crew = crewLinks(0).first();
    const QString crewName = crew->property("text").toString();
    const QString first = app.server.account().object(5)->name;
    const QString second = app.server.account().object(6)->name;
    click(view, crew);
    QMessageBox *ask = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    QCOMPARE(ask->text(), QStringLiteral("Направить экипаж «%1» на тревогу по объекту «%2»?").arg(crewName, first));
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(app.server).size(), 1, 15000);

    // The same crew picked for the second alarm: the question names the
    // alarm it is on; nothing goes before the answer.
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), 5000);
    QQuickItem *again = nullptr;
    for (QQuickItem *link : crewLinks(1)) {
        if (link->property("text").toString() == crewName)
            again = link;
    }
    QVERIFY(again);
    alarmModel->onRowClicked(1, 0);
    Quiet::wait(Quiet::animations);
    click(view, again);
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    QCOMPARE(ask->windowTitle(), QStringLiteral("Отправка экипажа"));
    QCOMPARE(ask->text(), QStringLiteral("Экипаж «%1» уже направлен на тревогу по объекту «%2».\n"
                                         "Направить экипаж «%1» на тревогу по объекту «%3»?")
                              .arg(crewName, first, second));
    QCOMPARE(ask->defaultButton(), ask->button(QMessageBox::No));
    Quiet::wait();
    QCOMPARE(AlarmHandlers::crewTasks(app.server).size(), 1);
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(app.server).size(), 2, 15000);

    QDockWidget *crewDock = window.findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY(crewDock);
    auto *tasks = crewDock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks"));
    QVERIFY(tasks);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->item(1, 1)->text(), QStringLiteral("Тревожная кнопка"), 15000);
    Quiet::wait(Quiet::events);
    const int widthWithTasks = crewDock->width();

    // Both taken back: the dock keeps a usable width and every column whole.
    auto *takeBack = crewDock->findChild<QPushButton *>(QStringLiteral("guardCrewRemove"));
    for (int left = 1; left >= 0; --left) {
        tasks->selectRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), 5000);
        takeBack->click();
        QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
        ask->button(QMessageBox::Yes)->click();
        QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), left, 15000);
    }
    QCOMPARE(AlarmHandlers::crewTasks(app.server).size(), 0);
    Quiet::wait(Quiet::events);
    QCOMPARE(crewDock->isVisible(), true);
    QVERIFY2(crewDock->width() >= widthWithTasks * 9 / 10,
             qPrintable(QStringLiteral("%1 wide with its tasks, %2 without").arg(widthWithTasks).arg(crewDock->width())));
    QHeaderView *header = tasks->horizontalHeader();
    for (int column = 0; column < tasks->columnCount(); ++column) {
        QVERIFY(header->sectionSize(column) >= header->sectionSizeHint(column));
        QVERIFY2(header->sectionViewportPosition(column) + header->sectionSize(column) <= tasks->viewport()->width(),
                 qPrintable(tasks->horizontalHeaderItem(column)->text()));
    }
}

// The operator sends a crew to an alarm and cancels it with a report; the
// server ends the alarm and, the button still held, raises a new one at
// once, so the object list never sees the alarm go false. The cancelled
// alarm's crew task leaves the crews' dock, the row shows the new alarm's
// time, and the same crew is sent to the new alarm, the server taking it.
// A task the dock still lists but the server no longer holds refuses no crew.
void TestAlarmsDemo::alarmCancelledAndRaisedAgainAtOnceStartsClean()
{
    AppFixture app;
    std::unique_ptr<MainWindow> opened;
    openGuardConsole(app, {{QStringLiteral("ModSecurity/UseReportForm"), true}}, &opened);
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *opened;
    AlarmsManager *manager = alarmsManager(window);
    QVERIFY(manager);
    const QString object = app.server.account().object(5)->name;
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, 5, QStringLiteral("Нападение")));
    QTRY_VERIFY_WITH_TIMEOUT(manager->dock(), 15000);
    QQuickWidget *view = manager->quickWidget();
    QmlTreeModel *alarms = manager->alarmModel()->treeModel();
    const auto alarmText = [alarms](const char *key) {
        QmlTreeModelItem *row = alarms->itemByTag(5);
        return row && row->tag().isValid() ? row->data(QLatin1String(key)).toString() : QStringLiteral("(no row)");
    };
    QTRY_COMPARE_WITH_TIMEOUT(alarmText("alarmName"), QStringLiteral("Нападение"), 15000);
    const qint64 cancelledTime = alarmText("alarmTime").toLongLong();
    QVERIFY(cancelledTime > 0);

    // A crew is sent to the alarm.
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(view->rootObject(), QStringLiteral("guardName")).size(), 3, 15000);
    QQuickItem *crew = QuickItems::find(view->rootObject(), QStringLiteral("guardName")).first();
    const QString crewName = crew->property("text").toString();
    click(view, crew);
    QMessageBox *ask = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(app.server).size(), 1, 15000);
    const int crewId = AlarmHandlers::crewTasks(app.server).first().value(QStringLiteral("guardIdDev")).toInt();
    QDockWidget *crewDock = window.findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crewDock, "the guard-crew plug-in is not loaded");
    auto *tasks = crewDock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks"));
    auto *status = crewDock->findChild<QLabel *>(QStringLiteral("guardCrewStatus"));
    QVERIFY(tasks && status);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->item(0, 1)->text(), QStringLiteral("Нападение"), 15000);

    // Cancelled with a report, a second after the alarm came (so that the
    // new alarm's time tells it apart), the button still held.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > alarmText("alarmTimeServ").toLongLong(), 5000);
    AlarmHandlers::holdButton(app.server, 5, true);
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), 5000);
    click(view, QuickItems::find(view->rootObject(), QStringLiteral("btnCancel")).first());
    QTRY_VERIFY_WITH_TIMEOUT(manager->dock()->dialog(), 15000);
    QDialog *dialog = manager->dock()->dialog();
    dialog->findChild<QComboBox *>(QStringLiteral("cmBoxResult"))->setCurrentIndex(0);
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::reports(app.server).size(), 1, 15000);
    QCOMPARE(AlarmHandlers::reports(app.server).first().value(QStringLiteral("report")).toObject()
                 .value(QStringLiteral("solution")).toString(),
             QStringLiteral("Ложная тревога"));
    QCOMPARE(AlarmHandlers::cancelled(app.server), QList<int>{5});
    QVERIFY(AlarmHandlers::hasAlarm(app.server, 5));

    // The cancelled alarm's task is gone; the new alarm has its own time.
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(alarmText("alarmTime").toLongLong() > cancelledTime, 15000);
    QCOMPARE(alarmText("alarmName"), QStringLiteral("Нападение"));
    QTRY_COMPARE_WITH_TIMEOUT(manager->dock() ? manager->dock()->windowTitle() : QString(),
                              QStringLiteral("Активные тревоги [1]"), 15000);

    // The same crew goes to the new alarm.
    QQuickItem *again = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QQuickItem *link : QuickItems::find(view->rootObject(), QStringLiteral("guardName"))) {
                if (link->property("text").toString() == crewName)
                    again = link;
            }
            return again != nullptr;
        }(),
        15000);
    click(view, again);
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 5000);
    QCOMPARE(ask->text(), QStringLiteral("Направить экипаж «%1» на тревогу по объекту «%2»?").arg(crewName, object));
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(app.server).size(), 1, 15000);
    QCOMPARE(AlarmHandlers::crewTasks(app.server).first().value(QStringLiteral("guardIdDev")).toInt(), crewId);
    QCOMPARE(AlarmHandlers::crewTasks(app.server).first().value(QStringLiteral("alarm")).toString(),
             QStringLiteral("Нападение"));
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->item(0, 1)->text(), QStringLiteral("Нападение"), 15000);

    // The server loses the task unseen: the dock still lists it, but the
    // crew picked again is refused only by what the server holds.
    AlarmHandlers::forgetCrewTasks(app.server);
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), 5000);
    click(view, again);
    QTRY_VERIFY_WITH_TIMEOUT((ask = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 15000);
    QCOMPARE(ask->text(), QStringLiteral("Направить экипаж «%1» на тревогу по объекту «%2»?").arg(crewName, object));
    QVERIFY(!window.findChild<QMessageBox *>(QStringLiteral("guardCrewMessage")));
    QCOMPARE(status->text(), QStringLiteral("Задача, которой нет на сервере, убрана из списка."));
    ask->button(QMessageBox::Yes)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::crewTasks(app.server).size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), 1, 5000);
}

// The operator stars an object in the object list; alarms of it and of an
// object without a star come and are cancelled. While listed, both rows show
// the alarm's star; once over, each takes back the operator's own mark, the
// one the cache keeps.
void TestAlarmsDemo::theOperatorsStarOutlivesAnAlarm()
{
    AppFixture app;
    std::unique_ptr<MainWindow> opened;
    openGuardConsole(app, {}, &opened);
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *opened;
    const QSharedPointer<DevicesList> list = window.monitoringWidget()->devicesList();
    const auto starred = [&list](int idDev) {
        return list->model()->itemByTag(idDev)->data(QStringLiteral("f_favorite")).toInt();
    };
    const auto stored = [](int idDev) {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        query.prepare(QStringLiteral("select f_favorite from device where id_dev = ?"));
        query.addBindValue(idDev);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    };
    // The star of object 5 clicked in the object list (its group opened).
    list->model()->setCurrentItemByTag(5);
    const QModelIndexList found =
        list->proxyModel()->match(list->proxyModel()->index(0, 0), QmlTreeModel::TagRole, 5, 1, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    list->proxyModel()->onRowClicked(found.first().row(), 0, QStringLiteral("favorite"));
    QCOMPARE(starred(5), 1);
    QTRY_COMPARE_WITH_TIMEOUT(stored(5), 1, 5000);
    QCOMPARE(starred(6), 0);
    QCOMPARE(stored(6), 0);

    QVERIFY(AlarmHandlers::raiseAlarm(app.server, 5, QStringLiteral("Нападение")));
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, 6, QStringLiteral("Тревожная кнопка")));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>(), 15000);
    QPointer<AlarmsWidget> dock = window.findChild<AlarmsWidget *>();
    QTRY_COMPARE_WITH_TIMEOUT(dock->windowTitle(), QStringLiteral("Активные тревоги [2]"), 15000);
    QCOMPARE(starred(5), 1);
    QCOMPARE(starred(6), 1);
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    QVERIFY(view);
    cancelAlarm(view, dock, 1);
    QTRY_COMPARE_WITH_TIMEOUT(dock->windowTitle(), QStringLiteral("Активные тревоги [1]"), 15000);
    cancelAlarm(view, dock, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!dock, 15000);
    QCOMPARE(AlarmHandlers::cancelled(app.server).size(), 2);
    QCOMPARE(starred(5), 1);
    QCOMPARE(starred(6), 0);
    QCOMPARE(stored(5), 1);
    QCOMPARE(stored(6), 0);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestAlarmsDemo>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_alarmsdemo.moc"
