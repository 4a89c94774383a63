#include "noticeswindowtest.h"

using namespace NoticesFixture;
using namespace NoticesWindow;

// The notices in the main window through the server's outages and restarts
// (the same server back, restarted from scratch, restored from its copy) and
// through the program's own restart: alarms pop up, wait and keep their front
// as the operator left them.
class TestNoticesRestarts : public QObject, public NoticesWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase() { startUpCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void alarmOfAServerRestartedFromScratchPopsUp_data();
    void alarmOfAServerRestartedFromScratchPopsUp();
    void restoredServerKeepsWhatTheOperatorDid();
    void newVersionOfAClosedAlarmPopsUp_data();
    void newVersionOfAClosedAlarmPopsUp();
    void pendingAlarmsStayInViewThroughAnOutage_data();
    void pendingAlarmsStayInViewThroughAnOutage();
    void frontStaysInFrontAfterARestart_data();
    void frontStaysInFrontAfterARestart();
};

void TestNoticesRestarts::alarmOfAServerRestartedFromScratchPopsUp_data()
{
    QTest::addColumn<Moment>("moment");
    // The server holds it when the client comes back: no push will tell.
    QTest::newRow("before-the-client-reconnects") << Moment::BeforeTheClientReconnects;
    // Published as the subscription request arrives, before it is answered.
    QTest::newRow("while-it-resubscribes") << Moment::WhileItResubscribes;
    // Published once the client has subscribed and asked for what the server holds.
    QTest::newRow("after-it-resubscribed") << Moment::AfterItResubscribed;
}

void TestNoticesRestarts::alarmOfAServerRestartedFromScratchPopsUp()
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

void TestNoticesRestarts::restoredServerKeepsWhatTheOperatorDid()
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

void TestNoticesRestarts::newVersionOfAClosedAlarmPopsUp_data()
{
    QTest::addColumn<bool>("clearAll");
    QTest::newRow("closed-by-its-button") << false;
    QTest::newRow("cleared-with-clear-all") << true;
}

void TestNoticesRestarts::newVersionOfAClosedAlarmPopsUp()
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

void TestNoticesRestarts::pendingAlarmsStayInViewThroughAnOutage_data()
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
void TestNoticesRestarts::pendingAlarmsStayInViewThroughAnOutage()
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

void TestNoticesRestarts::frontStaysInFrontAfterARestart_data()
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
void TestNoticesRestarts::frontStaysInFrontAfterARestart()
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

QTEST_MAIN(TestNoticesRestarts)
#include "tst_noticesrestarts.moc"
