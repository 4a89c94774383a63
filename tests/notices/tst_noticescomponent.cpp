#include <QAbstractItemModelTester>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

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
#include "demosimulation.h"
#include "noticehandlers.h"
#include "elidedlabel.h"
#include "notices/importantnoticeband.h"
#include "shell/presssettle.h"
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
#include "quickitems.h"
#include "quiet.h"

using namespace NoticesFixture;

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

// The dock's row of the notice with this title, -1 for none.
int rowTitled(const NoticesWidget *widget, const QString &title)
{
    for (int row = 0; row < widget->model()->rowCount(); ++row) {
        if (widget->model()->at(row).title == title)
            return row;
    }
    return -1;
}

// A widget's rectangle on the screen.
QRect onScreen(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString shownTitle(const ImportantNoticeBand *band)
{
    return band->findChild<ElidedLabel *>(QStringLiteral("importantNoticeTitle"))->text();
}

// When, against the client's reconnection, the restarted server publishes.
enum class Moment { BeforeTheClientReconnects, WhileItResubscribes, AfterItResubscribed };

// How the server comes back after an outage.
enum class Return { SameServer, RestartedFromScratch, RestoredFromItsCopy };

// What happened to the front of three waiting alarms before the program was
// started again.
enum class Front { FirstArrived, OthersRepeated, ChosenFromTheList, AcknowledgedAndChosenOffline, WithdrawnWhileClosed };

// Counts the times a widget was hidden.
class HideCounter : public QObject
{
public:
    explicit HideCounter(QWidget *watched) : QObject(watched) { watched->installEventFilter(this); }
    int hides = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

// A notice of a lost link as the demo server raises it, told apart by n.
PBNotice lostLink(int n)
{
    PBNotice notice;
    notice.set_channel("offline.link");
    notice.set_type(2);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_title(QStringLiteral("Нет связи").toStdString());
    notice.set_message(QStringLiteral("Объект %1 не выходит на связь").arg(n).toStdString());
    notice.set_senderdata(QStringLiteral(R"({"name":"Объект %1","lon":"49.1","lat":"55.8"})").arg(n).toStdString());
    return notice;
}

QQuickItem *listView(const NoticesWidget *widget)
{
    return QuickItems::find(widget->quickWidget()->rootObject(), QStringLiteral("noticesListView")).first();
}

// The rows in the view of the dock's list, top down, as "uid@y" (y in the
// view): the display uid of the notice each delegate stands for, followed by
// what it shows when that is not its notice's title and message.
QStringList rowsInView(const NoticesWidget *widget)
{
    QQuickItem *view = listView(widget);
    const qreal contentY = view->property("contentY").toReal();
    QList<QPair<qreal, QString>> rows;
    for (QQuickItem *entry : QuickItems::find(widget->quickWidget()->rootObject(), QStringLiteral("noticeEntry"))) {
        const qreal top = entry->y() - contentY;
        if (!entry->isVisible() || top + entry->height() <= 0 || top >= view->height())
            continue;
        const int uid = entry->property("uid").toInt();
        const int row = widget->model()->rowOfUid(uid);
        const QString title = QuickItems::find(entry, QStringLiteral("noticeTitle")).first()->property("text").toString();
        const QString message =
            QuickItems::find(entry, QStringLiteral("noticeMessage")).first()->property("text").toString();
        QString shown = QString::number(uid);
        if (row < 0 || widget->model()->at(row).title != title || widget->model()->at(row).message != message)
            shown += QLatin1Char('/') + title + QLatin1Char('/') + message;
        rows.append({top, shown});
    }
    std::sort(rows.begin(), rows.end());
    QStringList shown;
    for (const auto &row : rows)
        shown << QStringLiteral("%1@%2").arg(row.second).arg(qRound(row.first));
    return shown;
}

// Until no row grows in and the list stands still.
bool listStill(const NoticesWidget *widget)
{
    if (listView(widget)->property("moving").toBool())
        return false;
    const auto entries = QuickItems::find(widget->quickWidget()->rootObject(), QStringLiteral("noticeEntry"));
    return std::all_of(entries.begin(), entries.end(), [](QQuickItem *entry) { return entry->scale() == 1.0; });
}

}

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Return)
Q_DECLARE_METATYPE(Front)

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
    void alarmStormIsOneBandAndAcknowledgedAlarmsStayQuiet();
    void alarmOfAServerRestartedFromScratchPopsUp_data();
    void alarmOfAServerRestartedFromScratchPopsUp();
    void restoredServerKeepsWhatTheOperatorDid();
    void newVersionOfAClosedAlarmPopsUp_data();
    void newVersionOfAClosedAlarmPopsUp();
    void acknowledgingTakesOnlyWhatTheBandListed();
    void pendingAlarmsStayInViewThroughAnOutage_data();
    void pendingAlarmsStayInViewThroughAnOutage();
    void pressDuringTheSettleTimeCountsAfterIt();
    void closingRowsLeavesTheAlarmsWaiting_data();
    void closingRowsLeavesTheAlarmsWaiting();
    void frontStaysInFrontAfterARestart_data();
    void frontStaysInFrontAfterARestart();
    void scrolledListKeepsItsRowsThroughAStorm();

private:
    // Drops the connection and waits for the next login.
    void reconnect();
    // Stops the server and starts it again on the same port, its notices
    // from scratch (no stateFile) or restored from stateFile; whileDown runs
    // before it listens again. Waits for the client's next login.
    void restartServer(const QString &stateFile, const std::function<void(DemoNotices *)> &whileDown = {});
    ImportantNoticeBand *importantBand() const { return m_window->findChild<ImportantNoticeBand *>(); }
    MainWindow *startWindow();
    QAction *viewEntry(const QString &text) const;
    NoticesWidget *dock() const { return m_window->findChild<NoticesWidget *>(); }
    // The window logged in with the server's alarms switched off, its notices
    // subscribed; null (the test failed) otherwise.
    NoticesWidget *startSubscribed()
    {
        DemoNotices::of(m_app->server)->setAlarmChance(0);
        startWindow();
        NoticesWidget *widget = dock();
        if (!widget || !QTest::qWaitFor([widget] { return widget->manager()->subscriptionUid() != 0; }, 5000))
            return nullptr;
        return widget;
    }

    std::unique_ptr<AppFixture> m_app;
    MainWindow *m_window = nullptr;
    // The important-notice band's clock in the tests that set it.
    qint64 m_now = 0;
};

void TestNoticesComponent::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
    // The band's buttons take what it shows at once, unless a test says otherwise.
    PressSettle::setSettleTimeForTest(0);
}

void TestNoticesComponent::init()
{
    AppFixture::clearDataFolder();
    m_app.reset(new AppFixture);
    QVERIFY(m_app->startServer());
}

void TestNoticesComponent::cleanup()
{
    PressSettle::setSettleTimeForTest(0);
    PressSettle::setClockForTest(nullptr);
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

void TestNoticesComponent::alarmStormIsOneBandAndAcknowledgedAlarmsStayQuiet()
{
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget->model()->rowCount() > 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);
    ImportantNoticeBand *band = importantBand();
    QVERIFY(band);
    QCOMPARE(band->isVisible(), false);

    // A storm: 40 alarms in 8 pushes.
    for (int push = 0; push < 8; ++push) {
        QList<PBNotice> alarms;
        for (int i = 0; i < 5; ++i)
            alarms.append(alarm(push * 5 + i));
        store->publish(alarms, 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds().size(), 40, 5000);
    QCOMPARE(band->isVisible(), true);
    QCOMPARE(m_window->findChildren<ImportantNoticeBand *>().size(), 1);
    // A band of the main window, no window of its own: no dialog opens.
    QCOMPARE(band->window(), m_window);
    int shownDialogs = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        shownDialogs += (qobject_cast<QDialog *>(top) && top->isVisible()) ? 1 : 0;
    QCOMPARE(shownDialogs, 0);
    // It takes nothing away from the main window.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // One acknowledged, the rest waiting.
    const int acknowledged = band->currentId();
    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    QCOMPARE(band->heldIds().size(), 39);
    QCOMPARE(band->isVisible(), true);
    QCOMPARE(alarmRows(widget), 40);

    // After a reconnect the list comes back whole and quiet; only what was
    // not acknowledged pops up again.
    reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(widget), 40, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds().size(), 39, 5000);
    QVERIFY(!band->heldIds().contains(acknowledged));
    QVERIFY(widget->model()->rowOfId(acknowledged) >= 0);
    QCOMPARE(int(widget->model()->at(widget->model()->rowOfId(acknowledged)).isNew), 0);
    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll")),
                      Qt::LeftButton);
    QCOMPARE(band->isVisible(), false);

    // Acknowledged: nothing pops up after the next reconnect.
    reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(widget), 40, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 5000);
    QCOMPARE(band->heldIds(), QList<int>());
    QCOMPARE(band->isVisible(), false);

    // Nor after a restart of the program on the same data.
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(dock()), 40, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dock()->manager()->queuedTasks().isEmpty(), true, 5000);
    QCOMPARE(importantBand()->heldIds(), QList<int>());
    QCOMPARE(importantBand()->isVisible(), false);

    // A new alarm still pops up.
    store->publish(alarm(41), 0);
    QTRY_COMPARE_WITH_TIMEOUT(importantBand()->heldIds().size(), 1, 5000);
    QCOMPARE(importantBand()->isVisible(), true);
}

void TestNoticesComponent::restartServer(const QString &stateFile, const std::function<void(DemoNotices *)> &whileDown)
{
    m_window->client()->setReconnectTimeout(100);
    const quint16 port = m_app->server.port();
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    m_app->server.close();
    DemoNotices *store = DemoNotices::of(m_app->server);
    QVERIFY(store->restart(stateFile));
    store->setAlarmChance(0);
    if (whileDown)
        whileDown(store);
    QVERIFY(m_app->server.listen(port));
    QVERIFY(authSuccess.wait(10000));
}

void TestNoticesComponent::alarmOfAServerRestartedFromScratchPopsUp_data()
{
    QTest::addColumn<Moment>("moment");
    // The server holds it when the client comes back: no push will tell.
    QTest::newRow("before-the-client-reconnects") << Moment::BeforeTheClientReconnects;
    // Published as the subscription request arrives, before it is answered.
    QTest::newRow("while-it-resubscribes") << Moment::WhileItResubscribes;
    // Published once the client has subscribed and asked for what the server holds.
    QTest::newRow("after-it-resubscribed") << Moment::AfterItResubscribed;
}

void TestNoticesComponent::alarmOfAServerRestartedFromScratchPopsUp()
{
    QFETCH(Moment, moment);
    DemoNotices *store = DemoNotices::of(m_app->server);
    NoticesWidget *widget = startSubscribed();
    QVERIFY(widget);
    ImportantNoticeBand *band = importantBand();
    QVERIFY(band);

    // An alarm acknowledged while the first server ran.
    PBNotice first = alarm(1);
    first.set_title("КАМАЗ У249МО16");
    const int id = store->publish(first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{id}, 5000);
    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    QCOMPARE(band->heldIds(), QList<int>());
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(QStringLiteral("id = %1").arg(id)), 1, 5000);

    // The server restarts from scratch on the same port (no notices file):
    // its ids and counters begin again, and an alarm of it gets the id of
    // the acknowledged one.
    PBNotice second = alarm(2);
    second.set_id(id);
    second.set_title("МАЗ О794СУ16");
    second.set_time(first.time() + 60);
    QSignalSpy wentBack(widget->manager(), &NoticesManager::countersWentBack);
    const int counterBefore = store->lastIdUpdate();
    QObject context;
    bool published = false;
    restartServer(QString(), [&](DemoNotices *fresh) {
        switch (moment) {
        case Moment::BeforeTheClientReconnects:
            QCOMPARE(fresh->publish(second, 0), id);
            published = true;
            break;
        case Moment::WhileItResubscribes:
            connect(fresh, &DemoNotices::requestReceived, &context, [&, fresh](bool subscribe) {
                if (subscribe && !published) {
                    published = true;
                    QCOMPARE(fresh->publish(second, 0), id);
                }
            });
            break;
        case Moment::AfterItResubscribed:
            // The census is the last request of the client's start: once it
            // is answered.
            connect(fresh, &DemoNotices::requestReceived, &context, [&, fresh](bool subscribe) {
                if (!subscribe && !published) {
                    published = true;
                    QMetaObject::invokeMethod(
                        &context, [&, fresh] { QCOMPARE(fresh->publish(second, 0), id); }, Qt::QueuedConnection);
                }
            });
            break;
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(published, 10000);
    // Nothing numbered above what the client resumes after.
    QVERIFY(store->lastIdUpdate() <= counterBefore);

    // It pops up, to be acknowledged, however the moments fell.
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{id}, 10000);
    QCOMPARE(shownTitle(band), QStringLiteral("МАЗ О794СУ16"));
    QCOMPARE(band->isVisible(), true);
    QCOMPARE(wentBack.size(), 1);
    // The list shows it as new beside the old alarm, which keeps its
    // acknowledgement in a row of its own.
    const int row = widget->model()->rowOfId(id);
    QVERIFY(row >= 0);
    QCOMPARE(widget->model()->at(row).title, QStringLiteral("МАЗ О794СУ16"));
    QCOMPARE(widget->model()->at(row).acknowledged, false);
    QCOMPARE(int(widget->model()->at(row).isNew), 1);
    const int old = rowTitled(widget, QStringLiteral("КАМАЗ У249МО16"));
    QVERIFY(old >= 0);
    QCOMPARE(widget->model()->at(old).acknowledged, true);
    QVERIFY(widget->model()->at(old).localId != widget->model()->at(row).localId);
}

void TestNoticesComponent::restoredServerKeepsWhatTheOperatorDid()
{
    // The server keeps its notices in a file.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("notices.state"));
    DemoNotices *store = DemoNotices::of(m_app->server);
    QVERIFY(store->restart(file));
    store->setAlarmChance(0);
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    ImportantNoticeBand *band = importantBand();
    QTRY_VERIFY_WITH_TIMEOUT(widget->model()->rowCount() > 0, 5000);

    // Run 1: an alarm acknowledged, then every notice cleared ("Очистить всё").
    const QString acknowledgedTitle = QStringLiteral("ГАЗель К703НН16: нажата тревожная кнопка");
    PBNotice k703 = alarm(1);
    k703.set_title(acknowledgedTitle.toStdString());
    const int id = store->publish(k703, 0);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{id}, 5000);
    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    QSet<int> cleared;
    for (int row = 0; row < widget->model()->rowCount(); ++row)
        cleared.insert(widget->model()->at(row).localId);
    QVERIFY(QMetaObject::invokeMethod(widget, "clearAll"));
    QCOMPARE(widget->model()->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("f_closed = 0")), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(QStringLiteral("id = %1").arg(id)), 1, 5000);

    // Run 2, from scratch: an alarm under the acknowledged one's id waits.
    const QString pendingTitle = QStringLiteral("ГАЗель О989ВО16: нажата тревожная кнопка");
    restartServer(QString());
    PBNotice o989 = alarm(2);
    o989.set_id(id);
    o989.set_title(pendingTitle.toStdString());
    o989.set_time(k703.time() + 3600);
    QCOMPARE(DemoNotices::of(m_app->server)->publish(o989, 0), id);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{id}, 10000);
    QCOMPARE(shownTitle(band), pendingTitle);
    QTRY_VERIFY_WITH_TIMEOUT(rowTitled(widget, pendingTitle) >= 0, 5000);
    const int pending = widget->model()->at(rowTitled(widget, pendingTitle)).localId;

    // Run 3, restored from the file: it sends run 1's notices again as they
    // were, among them the acknowledged alarm under the pending one's id.
    QSignalSpy wentBack(widget->manager(), &NoticesManager::countersWentBack);
    restartServer(file);
    QTRY_COMPARE_WITH_TIMEOUT(wentBack.size(), 1, 10000);
    // Run 1's notices are the server's again, still acknowledged and closed.
    QTRY_COMPARE_WITH_TIMEOUT(
        count(QStringLiteral("title = '%1' and f_stale = 0 and f_closed = 1").arg(acknowledgedTitle)), 1, 10000);
    QCOMPARE(acknowledgedCount(QStringLiteral("title = '%1'").arg(acknowledgedTitle)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 10000);
    // The pending alarm still waits, alone, in its own row.
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{id}, 10000);
    QCOMPARE(shownTitle(band), pendingTitle);
    QCOMPARE(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll"))->isVisible(), false);
    QCOMPARE(count(QStringLiteral("local_id = %1 and title = '%2' and f_closed = 0").arg(pending).arg(pendingTitle)),
             1);
    QCOMPARE(acknowledgedCount(QStringLiteral("local_id = %1").arg(pending)), 0);
    // Nothing cleared in run 1 came back to the list.
    QCOMPARE(rowTitled(widget, acknowledgedTitle), -1);
    for (int row = 0; row < widget->model()->rowCount(); ++row)
        QVERIFY2(!cleared.contains(widget->model()->at(row).localId), qPrintable(widget->model()->at(row).title));
    QVERIFY(rowTitled(widget, pendingTitle) >= 0);

    // Acknowledged, it is kept so.
    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    QCOMPARE(band->isVisible(), false);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(QStringLiteral("local_id = %1").arg(pending)), 1, 5000);
}

void TestNoticesComponent::newVersionOfAClosedAlarmPopsUp_data()
{
    QTest::addColumn<bool>("clearAll");
    QTest::newRow("closed-by-its-button") << false;
    QTest::newRow("cleared-with-clear-all") << true;
}

void TestNoticesComponent::newVersionOfAClosedAlarmPopsUp()
{
    QFETCH(bool, clearAll);
    DemoNotices *store = DemoNotices::of(m_app->server);
    NoticesWidget *widget = startSubscribed();
    QVERIFY(widget);
    ImportantNoticeBand *band = importantBand();

    // An alarm acknowledged, then closed in the list.
    PBNotice first = alarm(1);
    first.set_title("ГБР-3 Экипаж Приволжский");
    first.set_message("Тревожная кнопка нажата");
    const int id = store->publish(first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{id}, 5000);
    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    const int row = widget->model()->rowOfId(id);
    QVERIFY(row >= 0);
    if (clearAll)
        QVERIFY(QMetaObject::invokeMethod(widget, "clearAll"));
    else
        QVERIFY(QMetaObject::invokeMethod(widget, "onRowClicked", Q_ARG(int, widget->model()->at(row).uid),
                                          Q_ARG(QVariant, 0)));
    QCOMPARE(widget->model()->rowOfId(id), -1);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("id = %1 and f_closed = 1").arg(id)), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(QStringLiteral("id = %1").arg(id)), 1, 5000);

    // The server changes it: pressed again.
    PBNotice again = first;
    again.set_id(id);
    again.set_time(first.time() + 60);
    again.set_message("Тревожная кнопка нажата повторно");
    QCOMPARE(store->publish(again, 0), id);

    // It pops up to be acknowledged, is listed again (the status-bar count
    // with it) and stands open, not acknowledged, in the cache.
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{id}, 10000);
    QCOMPARE(band->isVisible(), true);
    QCOMPARE(band->findChild<ElidedLabel *>(QStringLiteral("importantNoticeMessage"))->text(),
             QStringLiteral("Тревожная кнопка нажата повторно"));
    QTRY_VERIFY_WITH_TIMEOUT(widget->model()->rowOfId(id) >= 0, 5000);
    QCOMPARE(widget->model()->at(widget->model()->rowOfId(id)).message, QStringLiteral("Тревожная кнопка нажата повторно"));
    QTRY_COMPARE_WITH_TIMEOUT(widget->button()->text(), QStringLiteral(" %1").arg(widget->proxy()->rowCount()), 5000);
    QCOMPARE(count(QStringLiteral("id = %1 and f_closed = 0").arg(id)), 1);
    QCOMPARE(acknowledgedCount(QStringLiteral("id = %1").arg(id)), 0);

    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(QStringLiteral("id = %1").arg(id)), 1, 5000);
}

// One alarm on screen, a second one arrives as the operator clicks
// "Подтвердить": the buttons keep their places, the click takes the shown
// alarm alone. "Подтвердить все" takes what the band listed: an alarm
// that came in the last moment before the press waits for its own
// acknowledgement, in the band and in the cache.
void TestNoticesComponent::acknowledgingTakesOnlyWhatTheBandListed()
{
    const int settle = PressSettle::SettleMs;
    PressSettle::setSettleTimeForTest(settle);
    m_now = 1000000;
    PressSettle::setClockForTest([this] { return m_now; });
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 5000);
    // The window laid out as it stays (the object list loaded).
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    QTRY_VERIFY_WITH_TIMEOUT(devices->devicesList() && devices->devicesList()->model()->rowCount() > 3, 10000);
    Quiet::wait(Quiet::events);
    ImportantNoticeBand *band = importantBand();
    QVERIFY(band);
    auto *acknowledge = band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));
    auto *acknowledgeAll = band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll"));
    const auto inWindow = [this](QWidget *button) {
        return QRect(button->mapTo(m_window, QPoint(0, 0)), button->size());
    };
    const auto acknowledged = [](int id) {
        return NoticesFixture::acknowledgedCount(QStringLiteral("id = %1").arg(id));
    };

    PBNotice first = alarm(1);
    first.set_title("ГАЗель К703НН16: нажата тревожная кнопка");
    const int firstId = store->publish(first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{firstId}, 5000);
    QCOMPARE(band->isVisible(), true);
    const QRect single = inWindow(acknowledge);
    const QSize size = band->size();
    QCOMPARE(acknowledgeAll->isVisible(), false);

    // The second comes as the operator presses "Подтвердить".
    m_now += settle;
    band->updateButtons();
    PBNotice second = alarm(2);
    second.set_title("Сотрудник 42: нажата тревожная кнопка");
    const int secondId = store->publish(second, 0);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), (QList<int>{firstId, secondId}), 5000);
    QCOMPARE(inWindow(acknowledge), single);
    QCOMPARE(acknowledge->text(), QStringLiteral("Подтвердить"));
    QCOMPARE(band->size(), size);
    QCOMPARE(acknowledgeAll->isVisible(), true);
    // It counts what a press takes now: the second has just come.
    QCOMPARE(acknowledgeAll->text(), QStringLiteral("Подтвердить все (1)"));
    QVERIFY(!inWindow(acknowledgeAll).intersects(single));
    QCOMPARE(band->currentListed(), true);
    QTest::mouseClick(m_window->childAt(single.center()), Qt::LeftButton);
    QCOMPARE(band->heldIds(), QList<int>{secondId});
    QCOMPARE(band->currentId(), secondId);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged(firstId), 1, 5000);
    QCOMPARE(acknowledged(secondId), 0);

    // A third comes right before the press on "Подтвердить все".
    m_now += settle;
    band->updateButtons();
    PBNotice third = alarm(3);
    third.set_title("ГАЗель О989ВО16: нажата тревожная кнопка");
    const int thirdId = store->publish(third, 0);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), (QList<int>{secondId, thirdId}), 5000);
    QCOMPARE(band->listedIds(), QList<int>{secondId});
    QTest::mouseClick(acknowledgeAll, Qt::LeftButton);
    QCOMPARE(band->heldIds(), QList<int>{thirdId});
    QCOMPARE(band->isVisible(), true);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged(secondId), 1, 5000);
    QCOMPARE(acknowledged(thirdId), 0);

    // It waits for its own acknowledgement, and gets it.
    m_now += settle;
    band->updateButtons();
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(band->heldIds(), QList<int>());
    QCOMPARE(band->isVisible(), false);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged(thirdId), 1, 5000);
}

void TestNoticesComponent::pendingAlarmsStayInViewThroughAnOutage_data()
{
    QTest::addColumn<Return>("back");
    QTest::newRow("the-same-server-back") << Return::SameServer;
    QTest::newRow("restarted-from-scratch") << Return::RestartedFromScratch;
    QTest::newRow("restored-from-its-copy") << Return::RestoredFromItsCopy;
}

// The server goes away with three alarms waiting: the band stays on screen
// through the outage, the reconnect and the next login, with the same alarm
// in front and what it counts true; a press while the server is away
// acknowledges as it does online, stored once the cache is open again.
void TestNoticesComponent::pendingAlarmsStayInViewThroughAnOutage()
{
    QFETCH(Return, back);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("notices.state"));
    DemoNotices *store = DemoNotices::of(m_app->server);
    QVERIFY(store->restart(back == Return::RestoredFromItsCopy ? file : QString()));
    store->setAlarmChance(0);
    startWindow();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 5000);
    ImportantNoticeBand *band = importantBand();
    QVERIFY(band);

    const QStringList titles{QStringLiteral("ГАЗель К703НН16: нажата тревожная кнопка"),
                             QStringLiteral("УАЗ А474ВР16: нажата тревожная кнопка"),
                             QStringLiteral("КАМАЗ У249МО16: нажата тревожная кнопка")};
    QList<int> ids;
    for (int i = 0; i < titles.size(); ++i) {
        PBNotice notice = alarm(i + 1);
        notice.set_title(titles.at(i).toStdString());
        notice.set_time(notice.time() - 60 * quint32(titles.size() - i));
        ids << store->publish(notice, 0);
        QTRY_COMPARE_WITH_TIMEOUT(band->heldIds().size(), i + 1, 5000);
    }
    QCOMPARE(band->heldIds(), ids);
    // The operator has the second in front.
    QTRY_VERIFY_WITH_TIMEOUT(widget->model()->rowOfId(ids.at(1)) >= 0, 5000);
    band->showNotice(widget->model()->at(widget->model()->rowOfId(ids.at(1))).localId);
    QCOMPARE(shownTitle(band), titles.at(1));
    const QRect frame = onScreen(band);
    auto *hides = new HideCounter(band);
    auto *acknowledgeAll = band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll"));
    QCOMPARE(acknowledgeAll->text(), QStringLiteral("Подтвердить все (3)"));

    // The server stops; the client resets every component.
    m_window->client()->setReconnectTimeout(100);
    const quint16 port = m_app->server.port();
    m_app->server.close();
    QTRY_COMPARE_WITH_TIMEOUT(widget->button()->isEnabled(), false, 10000);
    QCOMPARE(widget->model()->rowCount(), 0);
    QCOMPARE(band->isVisible(), true);
    QCOMPARE(band->heldIds(), ids);
    QCOMPARE(shownTitle(band), titles.at(1));
    QCOMPARE(acknowledgeAll->text(), QStringLiteral("Подтвердить все (3)"));
    // Acknowledged while the server is away: the newest waiting one comes.
    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")), Qt::LeftButton);
    QCOMPARE(band->heldIds(), (QList<int>{ids.at(0), ids.at(2)}));
    QCOMPARE(shownTitle(band), titles.at(2));
    QCOMPARE(band->isVisible(), true);

    // The server comes back on the same port.
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    if (back != Return::SameServer) {
        QVERIFY(store->restart(back == Return::RestoredFromItsCopy ? file : QString()));
        store->setAlarmChance(0);
    }
    QVERIFY(m_app->server.listen(port));
    QVERIFY(authSuccess.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(widget->button()->isEnabled(), true, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rowTitled(widget, titles.at(0)) >= 0 && rowTitled(widget, titles.at(2)) >= 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 10000);
    Quiet::wait(Quiet::events);

    // The same two wait, the same one in front, in the same place, and the
    // band was never off the screen.
    QCOMPARE(band->heldIds(), (QList<int>{ids.at(0), ids.at(2)}));
    QCOMPARE(shownTitle(band), titles.at(2));
    QCOMPARE(acknowledgeAll->text(), QStringLiteral("Подтвердить все (2)"));
    QCOMPARE(band->isVisible(), true);
    QCOMPARE(onScreen(band).topLeft(), frame.topLeft());
    QCOMPARE(hides->hides, 0);
    // The press made offline is in the cache.
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(QStringLiteral("title = '%1'").arg(titles.at(1))), 1, 5000);
    QCOMPARE(acknowledgedCount(QStringLiteral("title = '%1'").arg(titles.at(0))), 0);
}

// A press in the moment a notice appears takes nothing, and the button looks
// it; the button comes back by itself, and then the press counts.
void TestNoticesComponent::pressDuringTheSettleTimeCountsAfterIt()
{
    PressSettle::setSettleTimeForTest(PressSettle::SettleMs);
    m_now = 1000000;
    PressSettle::setClockForTest([this] { return m_now; });
    DemoNotices *store = DemoNotices::of(m_app->server);
    NoticesWidget *widget = startSubscribed();
    QVERIFY(widget);
    ImportantNoticeBand *band = importantBand();
    auto *acknowledge = band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));

    const int id = store->publish(alarm(1), 0);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), QList<int>{id}, 5000);
    QCOMPARE(band->isVisible(), true);
    QCOMPARE(band->currentListed(), false);
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(band->heldIds(), QList<int>{id});
    QCOMPARE(acknowledgedCount(QStringLiteral("id = %1").arg(id)), 0);
    QVERIFY(!band->notTakenText().isEmpty());

    m_now += PressSettle::SettleMs;
    QTRY_COMPARE_WITH_TIMEOUT(band->currentListed(), true, 5000);
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(band->heldIds(), QList<int>());
    QCOMPARE(band->isVisible(), false);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(QStringLiteral("id = %1").arg(id)), 1, 5000);
}

void TestNoticesComponent::closingRowsLeavesTheAlarmsWaiting_data()
{
    QTest::addColumn<bool>("clearAll");
    QTest::newRow("clear-all") << true;
    QTest::newRow("each-rows-close-button") << false;
}

// "Очистить всё" and a row's × take rows out of the list and acknowledge
// nothing: the important-notice band keeps both alarms where it stands,
// the same one in front, and after a restart of the program both still wait
// (in the band, not in the list).
void TestNoticesComponent::closingRowsLeavesTheAlarmsWaiting()
{
    QFETCH(bool, clearAll);
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    startWindow();
    m_window->show();
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget->model()->rowCount() > 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);
    ImportantNoticeBand *band = importantBand();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList titles;
    QList<int> ids;
    for (int n = 1; n <= 2; ++n) {
        PBNotice notice = alarm(n);
        notice.set_time(quint32(now - 60 + n));
        titles << QString::fromStdString(notice.title());
        ids << store->publish(notice, 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), ids, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(band->isVisible(), true, 5000);
    const int front = band->currentId();
    const QRect stood = onScreen(band);
    for (const QString &title : qAsConst(titles))
        QTRY_VERIFY_WITH_TIMEOUT(rowTitled(widget, title) >= 0, 5000);

    widget->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QQuickItem *root = widget->quickWidget()->rootObject();
    const auto click = [widget](QQuickItem *item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(widget->quickWidget(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    if (clearAll) {
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(root, "clearAllLink").size(), 1, 3000);
        click(QuickItems::find(root, "clearAllLink").first());
    } else {
        for (const QString &title : qAsConst(titles)) {
            // The alarm's row in view (the dock may be low in a cramped
            // window), grown in.
            int listed = -1;
            for (int row = 0; row < widget->proxy()->rowCount(); ++row) {
                if (widget->proxy()->noticeAt(row)->title == title)
                    listed = row;
            }
            QVERIFY(listed >= 0);
            QVERIFY(QMetaObject::invokeMethod(listView(widget), "positionViewAtIndex", Q_ARG(int, listed),
                                              Q_ARG(int, 4 /* ListView.Contain */)));
            QQuickItem *close = nullptr;
            const auto findClose = [&] {
                for (QQuickItem *row : QuickItems::find(root, "noticeRow")) {
                    QQuickItem *shown = QuickItems::find(row, "noticeTitle").value(0);
                    QQuickItem *entry = row->parentItem();
                    if (shown && shown->property("text").toString() == title && entry && entry->scale() == 1.0
                        && row->isVisible())
                        close = QuickItems::find(row, "noticeClose").value(0);
                }
                return close != nullptr;
            };
            QTRY_VERIFY_WITH_TIMEOUT(findClose(), 3000);
            click(close);
            QTRY_COMPARE_WITH_TIMEOUT(rowTitled(widget, title), -1, 3000);
        }
    }
    for (const QString &title : qAsConst(titles)) {
        QTRY_COMPARE_WITH_TIMEOUT(rowTitled(widget, title), -1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("title = '%1' and f_closed = 1").arg(title)), 1, 5000);
    }
    QCOMPARE(band->isVisible(), true);
    QCOMPARE(band->heldIds(), ids);
    QCOMPARE(band->currentId(), front);
    QCOMPARE(onScreen(band), stood);
    QCOMPARE(acknowledgedCount(QStringLiteral("channel = 'ovlex.alarm'")), 0);

    // The program is closed and started again: both still wait, in the
    // band only.
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    startWindow();
    m_window->show();
    band = importantBand();
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), ids, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(band->isVisible(), true, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(dock()->manager()->subscriptionUid() != 0, true, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(dock()->manager()->queuedTasks().isEmpty(), true, 5000);
    for (const QString &title : qAsConst(titles))
        QCOMPARE(rowTitled(dock(), title), -1);

    // Acknowledged there, they are done: the next start shows neither.
    QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll")),
                      Qt::LeftButton);
    QCOMPARE(band->isVisible(), false);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(QStringLiteral("channel = 'ovlex.alarm'")), 2, 5000);
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(dock()->manager()->subscriptionUid() != 0, true, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(dock()->manager()->queuedTasks().isEmpty(), true, 5000);
    QCOMPARE(importantBand()->heldIds(), QList<int>());
}

void TestNoticesComponent::frontStaysInFrontAfterARestart_data()
{
    QTest::addColumn<Front>("before");
    // The alarms waiting after the restart (indexes of the three published)
    // and the one in front.
    QTest::addColumn<QList<int>>("waiting");
    QTest::addColumn<int>("front");
    // The first to come took the empty band; the others, of the same
    // minute, wait behind it (after a restart the newest of them is the
    // band's own choice).
    QTest::newRow("first-arrived-in-front") << Front::FirstArrived << QList<int>{0, 1, 2} << 0;
    QTest::newRow("others-repeated-while-waiting") << Front::OthersRepeated << QList<int>{0, 1, 2} << 0;
    QTest::newRow("chosen-from-the-waiting-list") << Front::ChosenFromTheList << QList<int>{0, 1, 2} << 1;
    // Offline: the front acknowledged, then one chosen from the list, and
    // the program closed before the server came back.
    QTest::newRow("acknowledged-and-chosen-offline")
        << Front::AcknowledgedAndChosenOffline << QList<int>{1, 2} << 1;
    // Withdrawn by the server while the program was closed: it cannot come
    // back, the newest of the others is in front.
    QTest::newRow("front-withdrawn-while-closed") << Front::WithdrawnWhileClosed << QList<int>{1, 2} << 2;
}

// Three alarms of one minute wait in the important-notice band; the
// program is closed and started again: the one that was in front is in
// front again, the others wait in the same order, as after a reconnect.
void TestNoticesComponent::frontStaysInFrontAfterARestart()
{
    QFETCH(Front, before);
    QFETCH(QList<int>, waiting);
    QFETCH(int, front);
    DemoNotices *store = DemoNotices::of(m_app->server);
    NoticesWidget *widget = startSubscribed();
    QVERIFY(widget);
    ImportantNoticeBand *band = importantBand();

    const QStringList titles{QStringLiteral("Сотрудник 10: нажата тревожная кнопка"),
                             QStringLiteral("УАЗ Е843РУ16: нажата тревожная кнопка"),
                             QStringLiteral("ГАЗель С572ЕН16: нажата тревожная кнопка")};
    const quint32 minute = quint32(QDateTime::currentSecsSinceEpoch() - 60);
    QList<PBNotice> published;
    QList<int> ids;
    for (int i = 0; i < titles.size(); ++i) {
        PBNotice notice = alarm(i + 1);
        notice.set_title(titles.at(i).toStdString());
        notice.set_time(minute);
        ids << store->publish(notice, 0);
        notice.set_id(ids.last());
        published << notice;
        QTRY_COMPARE_WITH_TIMEOUT(band->heldIds().size(), i + 1, 5000);
    }
    QCOMPARE(shownTitle(band), titles.at(0));
    const auto localIdOf = [widget](int id) {
        const int row = widget->model()->rowOfId(id);
        return row >= 0 ? widget->model()->at(row).localId : 0;
    };
    for (int id : qAsConst(ids))
        QTRY_VERIFY_WITH_TIMEOUT(localIdOf(id) != 0, 5000);
    QList<int> localIds;
    for (int id : qAsConst(ids))
        localIds << localIdOf(id);

    switch (before) {
    case Front::FirstArrived:
        break;
    case Front::OthersRepeated: {
        // Pressed again: a new version of each waiting one, a second later.
        for (int i = 1; i < titles.size(); ++i) {
            PBNotice again = published.at(i);
            again.set_time(minute + 1);
            again.set_title(QStringLiteral("%1 повторно").arg(titles.at(i)).toStdString());
            store->publish(again, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rowTitled(widget, titles.at(2) + QStringLiteral(" повторно")) >= 0, true, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rowTitled(widget, titles.at(1) + QStringLiteral(" повторно")) >= 0, true, 5000);
        QCOMPARE(shownTitle(band), titles.at(0));
        break;
    }
    case Front::ChosenFromTheList:
        band->showNotice(localIds.at(1));
        QCOMPARE(shownTitle(band), titles.at(1));
        break;
    case Front::AcknowledgedAndChosenOffline: {
        m_window->client()->setReconnectTimeout(100);
        const quint16 port = m_app->server.port();
        m_app->server.close();
        QTRY_COMPARE_WITH_TIMEOUT(widget->button()->isEnabled(), false, 10000);
        QTest::mouseClick(band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")),
                          Qt::LeftButton);
        QCOMPARE(band->heldIds(), (QList<int>{ids.at(1), ids.at(2)}));
        band->showNotice(localIds.at(1));
        QCOMPARE(shownTitle(band), titles.at(1));
        // The program is closed while the server is away; it comes back for
        // the next start.
        delete m_window;
        m_window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_app->server.listen(port));
        break;
    }
    case Front::WithdrawnWhileClosed:
        break;
    }
    if (m_window) {
        // What the cache was told is written before the program closes.
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("f_front = 1")), 1, 5000);
        delete m_window;
        m_window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (before == Front::WithdrawnWhileClosed)
        QVERIFY(store->withdraw(ids.at(0)));

    startWindow();
    widget = dock();
    band = importantBand();
    QList<int> expected;
    for (int i : qAsConst(waiting))
        expected << ids.at(i);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), expected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 5000);
    Quiet::wait(Quiet::events);
    QCOMPARE(band->heldIds(), expected);
    QCOMPARE(band->currentId(), ids.at(front));
    QVERIFY2(shownTitle(band).startsWith(titles.at(front)), qPrintable(shownTitle(band)));
    QCOMPARE(band->waitingCount(), expected.size() - 1);
    QCOMPARE(band->isVisible(), true);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("f_front = 1 and id = %1").arg(ids.at(front))), 1, 5000);
    QCOMPARE(count(QStringLiteral("f_front = 1")), 1);

    // A reconnect keeps it in front too.
    reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->queuedTasks().isEmpty(), true, 5000);
    Quiet::wait(Quiet::events);
    QCOMPARE(band->heldIds(), expected);
    QCOMPARE(band->currentId(), ids.at(front));
}

// The guard console's operator scrolled the notices list down with the
// wheel and went to the map while the server pushes notices in batches, as
// in a storm of alarms: the rows in view stay where they are, and every
// notice the cache holds open is shown once, in the cache's order, newest on
// top.
void TestNoticesComponent::scrolledListKeepsItsRowsThroughAStorm()
{
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    QVariantMap settings = m_app->operatorSettings();
    settings.insert(QStringLiteral("GuardMode"), true);
    AppFixture::writeSettings(settings);
    m_window = new MainWindow;
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(20000));
    NoticesWidget *widget = dock();
    QVERIFY(widget);
    QAbstractItemModelTester proxyTester(widget->proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE_WITH_TIMEOUT(widget->manager()->subscriptionUid() != 0, true, 3000);
    int n = 0;
    QList<PBNotice> backlog;
    while (n < 25)
        backlog << lostLink(++n);
    store->publish(backlog, 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowTitled(widget, QStringLiteral("Нет связи")) >= 0 && widget->model()->rowCount() >= 25,
                             5000);
    widget->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QTRY_VERIFY_WITH_TIMEOUT(listStill(widget), 3000);

    // Six notches down over the list, then the mouse to the map.
    QQuickWidget *quick = widget->quickWidget();
    QQuickItem *view = listView(widget);
    const QPoint over = view->mapToScene({view->width() / 2, view->height() / 2}).toPoint();
    QTest::mouseMove(quick, over);
    for (int notch = 0; notch < 6; ++notch) {
        QWheelEvent wheel(over, quick->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // The view takes a notch only from a later event than the last.
        wheel.setTimestamp(ulong(1000 * (notch + 1)));
        QApplication::sendEvent(quick, &wheel);
        QTRY_VERIFY_WITH_TIMEOUT(listStill(widget), 3000);
    }
    QTest::mouseMove(quick, QPoint(-50, -50));
    QVERIFY(view->property("contentY").toReal() > view->property("originY").toReal() + 1);
    const QStringList reading = rowsInView(widget);
    QVERIFY(!reading.isEmpty());

    // 20 notices in seven pushes, an alarm among them now and then; each
    // push is in the list before the next comes, or not yet.
    const QList<int> pushes{3, 1, 4, 2, 5, 1, 4};
    for (int push = 0; push < pushes.size(); ++push) {
        QList<PBNotice> notices;
        for (int i = 0; i < pushes.at(push); ++i)
            notices << (i == 1 ? alarm(++n) : lostLink(++n));
        const QString last = QString::fromStdString(notices.last().message());
        store->publish(notices, 0);
        if (push % 2 == 0)
            continue;
        QTRY_VERIFY_WITH_TIMEOUT(widget->model()->rowCount() > 0 && widget->model()->at(0).message == last, 5000);
        QCOMPARE(rowsInView(widget), reading);
    }
    // Everything the server pushed is in: a last one follows the rest.
    m_app->server.simulation()->stop();
    store->publish(lostLink(++n), 0);
    const QString lastMessage = QStringLiteral("Объект %1 не выходит на связь").arg(n);
    QTRY_VERIFY_WITH_TIMEOUT(widget->model()->rowCount() > 0 && widget->model()->at(0).message == lastMessage, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(listStill(widget), 3000);
    QCOMPARE(rowsInView(widget), reading);

    // The list holds what the cache holds open, in its order.
    QList<int> stored;
    {
        QSqlDatabase connection = NoticesFixture::db();
        SqlQuery query(&connection);
        QVERIFY(query.exec(QStringLiteral("select local_id from notices where f_closed = 0 and tm_removed is null"
                                          " order by seq desc, local_id desc")));
        while (query.next())
            stored << query.value(0).toInt();
    }
    QList<int> listed;
    QList<int> uids;
    for (int row = 0; row < widget->proxy()->rowCount(); ++row) {
        listed << widget->proxy()->noticeAt(row)->localId;
        uids << widget->proxy()->noticeAt(row)->uid;
    }
    QCOMPARE(listed, stored);

    // Read from the screen, top to bottom, a view at a time: each
    // notice once, in the list's order, the rows one below the other.
    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    int next = 0;
    for (int page = 0; page < 10 * uids.size(); ++page) {
        Quiet::wait(Quiet::events);
        const QStringList rows = rowsInView(widget);
        QVERIFY(!rows.isEmpty());
        const int first = uids.indexOf(rows.first().section('@', 0, 0).toInt());
        QVERIFY2(first >= 0 && first <= next, qPrintable(rows.join(' ')));
        for (int i = 0; i < rows.size(); ++i) {
            QVERIFY2(first + i < uids.size(), qPrintable(rows.join(' ')));
            QCOMPARE(rows.at(i).section('@', 0, 0), QString::number(uids.at(first + i)));
        }
        next = first + rows.size();
        if (view->property("atYEnd").toBool())
            break;
        // The row cut by the view's bottom edge is the next page's first.
        view->setProperty("contentY", view->property("contentY").toReal() + view->height() - 1);
    }
    QCOMPARE(next, uids.size());
}

QTEST_MAIN(TestNoticesComponent)
#include "tst_noticescomponent.moc"
