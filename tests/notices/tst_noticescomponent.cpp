#include <QApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QtTest>

#include "appfixture.h"
#include "noticesfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "mainwindow/mainwindow.h"
#include "mapview/mapviewcomponent.h"
#include "monitoringwidget/monitoringwidget.h"
#include "notices/noticemappopup.h"
#include "noticehandlers.h"
#include "notices/importantnoticewindow.h"
#include "notices/noticescomponent.h"
#include "notices/noticesmanager.h"
#include "notices/noticeswidget.h"
#include "notices/noticesfiltermodel.h"
#include "notices/noticesmodel.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlabel.h"
#include "quiet.h"

namespace {

// An alarm as the demo server raises it: important, with a lifetime.
PBNotice alarm(int n)
{
    PBNotice notice;
    notice.set_channel("ovlex.alarm");
    notice.set_type(3);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_ttl(600);
    notice.set_title(QStringLiteral("Тревога %1").arg(n).toStdString());
    notice.set_message(QStringLiteral("Нажата тревожная кнопка").toStdString());
    notice.set_senderdata(R"({"name":"Проверка","important":true,"idEvent":"701"})");
    return notice;
}

// The alarms the dock lists (the simulation publishes other notices meanwhile).
int alarmRows(const NoticesWidget *widget)
{
    int rows = 0;
    for (int row = 0; row < widget->model()->rowCount(); ++row)
        rows += widget->model()->at(row).channel == QLatin1String("ovlex.alarm") ? 1 : 0;
    return rows;
}

}

// The notices in the main window against the demo server: the dock, its
// status-bar button and "Вид" entry, selecting a notice's object, and the
// dock stopped by a lost connection and by the teardown.
class TestNoticesComponent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noticesArriveAfterLogin();
    void resetStopsTheThreadAndEmptiesTheDock();
    void alarmStormIsOneWindowAndAcknowledgedAlarmsStayQuiet();
    void alarmOfAServerRestartedFromScratchPopsUp();
    void acknowledgingTakesOnlyWhatTheWindowListed();

private:
    // Drops the connection and waits for the next login.
    void reconnect();
    ImportantNoticeWindow *importantWindow() const { return m_window->findChild<ImportantNoticeWindow *>(); }
    MainWindow *startWindow();
    QAction *viewEntry(const QString &text) const;
    NoticesWidget *dock() const { return m_window->findChild<NoticesWidget *>(); }

    std::unique_ptr<AppFixture> m_app;
    MainWindow *m_window = nullptr;
    // The important-notice window's clock in the tests that set it.
    qint64 m_now = 0;
};

void TestNoticesComponent::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
    // The window's buttons take what it shows at once, unless a test says otherwise.
    ImportantNoticeWindow::setSettleTimeForTest(0);
}

void TestNoticesComponent::init()
{
    AppFixture::clearDataFolder();
    m_app.reset(new AppFixture);
    QVERIFY(m_app->startServer());
}

void TestNoticesComponent::cleanup()
{
    ImportantNoticeWindow::setSettleTimeForTest(0);
    ImportantNoticeWindow::setClockForTest(nullptr);
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

MainWindow *TestNoticesComponent::startWindow()
{
    AppFixture::writeSettings(m_app->operatorSettings());
    m_window = new MainWindow;
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    [&] { QVERIFY(authSuccess.wait(20000)); }();
    return m_window;
}

QAction *TestNoticesComponent::viewEntry(const QString &text) const
{
    for (QAction *top : m_window->menuBar()->actions()) {
        if (top->text() != QStringLiteral("Вид"))
            continue;
        for (QAction *entry : top->menu()->actions()) {
            if (entry->text() == text)
                return entry;
        }
    }
    return nullptr;
}

void TestNoticesComponent::noticesArriveAfterLogin()
{
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    auto *button = m_window->statusBar()->findChild<QPushButton *>(QStringLiteral("noticesButton"));
    QVERIFY(button);
    QCOMPARE(button, widget->button());
    QTRY_COMPARE_WITH_TIMEOUT(button->isEnabled(), true, 3000);
    // The demo server's examples arrive in the dock.
    QTRY_VERIFY_WITH_TIMEOUT(widget->proxy()->rowCount() > 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral(" %1").arg(widget->proxy()->rowCount()), 3000);
    QCOMPARE(widget->isFloating(), true);

    QAction *entry = viewEntry(QStringLiteral("Уведомления"));
    QVERIFY(entry);
    QCOMPARE(entry->isEnabled(), true);
    entry->trigger();
    QCOMPARE(button->isChecked(), true);
    QTRY_COMPARE_WITH_TIMEOUT(widget->isVisible(), true, 2000);
    button->setChecked(false);
    QCOMPARE(entry->isChecked(), false);
    QCOMPARE(widget->isVisible(), false);

    // A title click selects the notice's object.
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    QTRY_VERIFY_WITH_TIMEOUT(devices->devicesList() && devices->devicesList()->model()->rowCount() > 3, 5000);
    // The last object row of the operator's tree.
    QmlTreeModel *tree = devices->devicesList()->model();
    int idDev = 0;
    for (int row = tree->rowCount() - 1; row >= 0 && idDev == 0; --row) {
        QmlTreeModelItem *item = tree->item(row);
        if (item && !item->hasChildren() && item->tag().toInt() > 0) {
            idDev = item->tag().toInt();
        }
    }
    QVERIFY(idDev > 0);
    const QString receiver = QStringLiteral("{\"idDev\":%1}").arg(idDev);
    QSignalSpy requested(m_window->findChild<NoticesComponent *>(), &NoticesComponent::objectRequested);
    emit widget->onNoticeClicked(QJsonObject{{"id", 1}, {"receiverData", receiver}});
    QCOMPARE(requested.size(), 1);
    QVERIFY(tree->currentItem());
    QCOMPARE(tree->currentItem()->tag().toInt(), idDev);
    // Notices without a usable object select nothing.
    emit widget->onNoticeClicked(QJsonObject{{"id", 3}, {"receiverData", "garbage"}});
    emit widget->onNoticeClicked(QJsonObject{{"id", 4}});
    QCOMPARE(requested.size(), 1);
    QCOMPARE(tree->currentItem()->tag().toInt(), idDev);
    // A notice naming an object the tree does not hold leaves the row.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[DevicesTab\\] Object 987654 is not")));
    emit widget->onNoticeClicked(QJsonObject{{"id", 5}, {"receiverData", "{\"idDev\":987654}"}});
    QCOMPARE(requested.size(), 2);
    QCOMPARE(tree->currentItem()->tag().toInt(), idDev);
    QCOMPARE(m_window->commonData()->idDev, idDev);

    // The map link goes to the map page's script runner of the window.
    NoticesComponent *notices = m_window->findChild<NoticesComponent *>();
    MapViewComponent *map = m_window->findChild<MapViewComponent *>();
    QVERIFY(map && map->scriptsManager());
    QCOMPARE(notices->mapPopup()->runner(), map->scriptsManager());
    emit widget->showNoticePopup(QJsonObject{{"id", 1}});
}

void TestNoticesComponent::resetStopsTheThreadAndEmptiesTheDock()
{
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget->proxy()->rowCount() > 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);

    // The server goes away: the window resets every component.
    QSignalSpy threadFinished(widget->manager(), &NoticesManager::threadFinished);
    m_app->server.close();
    QTRY_COMPARE_WITH_TIMEOUT(widget->button()->isEnabled(), false, 5000);
    QCOMPARE(widget->proxy()->rowCount(), 0);
    QCOMPARE(widget->button()->text(), QStringLiteral(" 0"));
    QCOMPARE(widget->manager()->isRunning(), false);
    QCOMPARE(widget->manager()->subscriptionUid(), 0);

    // The teardown deletes the dock with its thread and connection.
    QPointer<NoticesWidget> guard(widget);
    m_window->close();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isTerminated(), 5000);
    QCOMPARE(guard.isNull(), true);
    QCOMPARE(QSqlDatabase::contains(SharedNames::NoticesDatabase), false);
    QCOMPARE(m_window->statusBar()->findChild<QPushButton *>(QStringLiteral("noticesButton")), nullptr);
}

void TestNoticesComponent::reconnect()
{
    m_window->client()->setReconnectTimeout(100);
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    m_app->server.dropConnections();
    QVERIFY(authSuccess.wait(10000));
}

void TestNoticesComponent::alarmStormIsOneWindowAndAcknowledgedAlarmsStayQuiet()
{
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget->model()->rowCount() > 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);
    ImportantNoticeWindow *window = importantWindow();
    QVERIFY(window);
    QCOMPARE(window->isVisible(), false);

    // A storm: 40 alarms in 8 pushes.
    for (int push = 0; push < 8; ++push) {
        QList<PBNotice> alarms;
        for (int i = 0; i < 5; ++i)
            alarms.append(alarm(push * 5 + i));
        store->publish(alarms, 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->heldIds().size(), 40, 5000);
    QCOMPARE(window->isVisible(), true);
    QCOMPARE(m_window->findChildren<ImportantNoticeWindow *>().size(), 1);
    int shownDialogs = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        shownDialogs += (qobject_cast<QDialog *>(top) && top->isVisible()) ? 1 : 0;
    QCOMPARE(shownDialogs, 1);
    // It takes nothing away from the main window.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // One acknowledged, the window closed with the rest waiting.
    const int acknowledged = window->currentId();
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    QCOMPARE(window->heldIds().size(), 39);
    QTest::keyClick(window, Qt::Key_Escape);
    QCOMPARE(window->isVisible(), false);
    QCOMPARE(alarmRows(widget), 40);

    // After a reconnect the list comes back whole and quiet; only what was
    // not acknowledged pops up again.
    reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(widget), 40, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window->heldIds().size(), 39, 5000);
    QVERIFY(!window->heldIds().contains(acknowledged));
    QVERIFY(widget->model()->rowOfId(acknowledged) >= 0);
    QCOMPARE(int(widget->model()->at(widget->model()->rowOfId(acknowledged)).isNew), 0);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll")),
                      Qt::LeftButton);
    QCOMPARE(window->isVisible(), false);

    // Acknowledged: nothing pops up after the next reconnect.
    reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(widget), 40, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 5000);
    QCOMPARE(window->heldIds(), QList<int>());
    QCOMPARE(window->isVisible(), false);

    // Nor after a restart of the program on the same data.
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(dock()), 40, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dock()->manager()->queuedTasks().isEmpty(), true, 5000);
    QCOMPARE(importantWindow()->heldIds(), QList<int>());
    QCOMPARE(importantWindow()->isVisible(), false);

    // A new alarm still pops up.
    store->publish(alarm(41), 0);
    QTRY_COMPARE_WITH_TIMEOUT(importantWindow()->heldIds().size(), 1, 5000);
    QCOMPARE(importantWindow()->isVisible(), true);
}

void TestNoticesComponent::alarmOfAServerRestartedFromScratchPopsUp()
{
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);
    ImportantNoticeWindow *window = importantWindow();
    QVERIFY(window);

    // An alarm acknowledged while the first server ran.
    PBNotice first = alarm(1);
    first.set_title("КАМАЗ У249МО16");
    const int id = store->publish(first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->heldIds(), QList<int>{id}, 5000);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    QCOMPARE(window->heldIds(), QList<int>());

    // The server restarts from scratch on the same port (no notices file):
    // its ids and counters begin again, and an alarm of it gets the id of
    // the acknowledged one.
    m_window->client()->setReconnectTimeout(100);
    const quint16 port = m_app->server.port();
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    QSignalSpy wentBack(widget->manager(), &NoticesManager::countersWentBack);
    m_app->server.close();
    DemoServer restarted;
    QVERIFY(restarted.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(restarted.listen(port));
    DemoNotices *fresh = DemoNotices::of(restarted);
    fresh->setAlarmChance(0);
    QVERIFY(authSuccess.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 5000);
    PBNotice second = alarm(2);
    second.set_id(id);
    second.set_title("МАЗ О794СУ16");
    second.set_time(first.time() + 60);
    QCOMPARE(fresh->publish(second, 0), id);
    QVERIFY(fresh->lastIdUpdate() <= store->lastIdUpdate());

    // It pops up, to be acknowledged, and replaces the old alarm in the list.
    QTRY_COMPARE_WITH_TIMEOUT(window->heldIds(), QList<int>{id}, 5000);
    QCOMPARE(window->isVisible(), true);
    QCOMPARE(wentBack.size(), 1);
    const int row = widget->model()->rowOfId(id);
    QVERIFY(row >= 0);
    QCOMPARE(widget->model()->at(row).title, QStringLiteral("МАЗ О794СУ16"));
    QCOMPARE(widget->model()->at(row).acknowledged, false);
    QCOMPARE(int(widget->model()->at(row).isNew), 1);
}

// One alarm on screen, a second one arrives as the operator clicks
// "Подтвердить": the buttons keep their places, the click takes the shown
// alarm alone. "Подтвердить все" takes what the window listed: an alarm
// that came in the last moment before the press waits for its own
// acknowledgement, in the window and in the cache.
void TestNoticesComponent::acknowledgingTakesOnlyWhatTheWindowListed()
{
    const int settle = ImportantNoticeWindow::SettleMs;
    ImportantNoticeWindow::setSettleTimeForTest(settle);
    m_now = 1000000;
    ImportantNoticeWindow::setClockForTest([this] { return m_now; });
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 5000);
    // The window laid out as it stays (the object list loaded), so that the
    // notice window has no dock to give way to while the test runs.
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    QTRY_VERIFY_WITH_TIMEOUT(devices->devicesList() && devices->devicesList()->model()->rowCount() > 3, 10000);
    Quiet::wait(Quiet::events);
    ImportantNoticeWindow *window = importantWindow();
    QVERIFY(window);
    auto *acknowledge = window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));
    auto *acknowledgeAll = window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll"));
    const auto inWindow = [window](QWidget *button) {
        return QRect(button->mapTo(window, QPoint(0, 0)), button->size());
    };
    const auto acknowledged = [](int id) {
        return NoticesFixture::acknowledgedCount(QStringLiteral("id = %1").arg(id));
    };

    PBNotice first = alarm(1);
    first.set_title("ГАЗель К703НН16: нажата тревожная кнопка");
    const int firstId = store->publish(first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->heldIds(), QList<int>{firstId}, 5000);
    QCOMPARE(window->isVisible(), true);
    const QRect single = inWindow(acknowledge);
    const QSize size = window->size();
    QCOMPARE(acknowledgeAll->isVisible(), false);

    // The second comes as the operator presses "Подтвердить".
    m_now += settle;
    PBNotice second = alarm(2);
    second.set_title("Сотрудник 42: нажата тревожная кнопка");
    const int secondId = store->publish(second, 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->heldIds(), (QList<int>{firstId, secondId}), 5000);
    QCOMPARE(inWindow(acknowledge), single);
    QCOMPARE(acknowledge->text(), QStringLiteral("Подтвердить"));
    QCOMPARE(window->size(), size);
    QCOMPARE(acknowledgeAll->isVisible(), true);
    QCOMPARE(acknowledgeAll->text(), QStringLiteral("Подтвердить все (2)"));
    QVERIFY(!inWindow(acknowledgeAll).intersects(single));
    QCOMPARE(window->currentListed(), true);
    QTest::mouseClick(window->childAt(single.center()), Qt::LeftButton);
    QCOMPARE(window->heldIds(), QList<int>{secondId});
    QCOMPARE(window->currentId(), secondId);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged(firstId), 1, 5000);
    QCOMPARE(acknowledged(secondId), 0);

    // A third comes right before the press on "Подтвердить все".
    m_now += settle;
    PBNotice third = alarm(3);
    third.set_title("ГАЗель О989ВО16: нажата тревожная кнопка");
    const int thirdId = store->publish(third, 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->heldIds(), (QList<int>{secondId, thirdId}), 5000);
    QCOMPARE(window->listedIds(), QList<int>{secondId});
    QTest::mouseClick(acknowledgeAll, Qt::LeftButton);
    QCOMPARE(window->heldIds(), QList<int>{thirdId});
    QCOMPARE(window->isVisible(), true);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged(secondId), 1, 5000);
    QCOMPARE(acknowledged(thirdId), 0);

    // It waits for its own acknowledgement, and gets it.
    m_now += settle;
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(window->heldIds(), QList<int>());
    QCOMPARE(window->isVisible(), false);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged(thirdId), 1, 5000);
}

QTEST_MAIN(TestNoticesComponent)
#include "tst_noticescomponent.moc"
