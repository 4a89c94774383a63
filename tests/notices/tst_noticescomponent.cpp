#include "noticeswindowtest.h"

using namespace NoticesFixture;
using namespace NoticesWindow;

// The notices in the main window against the demo server: the dock, its
// status-bar button and "Вид" entry, selecting a notice's object, and the
// dock stopped by a lost connection and by the teardown.
class TestNoticesComponent : public QObject, public NoticesWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase() { startUpCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void noticesArriveAfterLogin();
    void resetStopsTheThreadAndEmptiesTheDock();
    void alarmStormIsOneBandAndAcknowledgedAlarmsStayQuiet();
    void acknowledgingTakesOnlyWhatTheBandListed();
    void pressDuringTheSettleTimeCountsAfterIt();
    void closingRowsLeavesTheAlarmsWaiting_data();
    void closingRowsLeavesTheAlarmsWaiting();
    void scrolledListKeepsItsRowsThroughAStorm();
};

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
