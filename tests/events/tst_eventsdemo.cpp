/*
 * Drives the events page as an operator would, against a demo server in the same process.
 * initTestCase builds the server, client, geocoder and page and sets the period from yesterday to
 * today; the tests then click the load button through load() and inspect the list, its model and
 * the tree behind it. The object asked for is taken from m_common.idDev, which the last test
 * switches for a while. Periods follow the real clock, so expected times are worked out from the
 * current date.
 */
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <QQuickItem>
#include <QQuickWidget>

#include <memory>

#include "formchild.h"
#include "addresshandlers.h"
#include "democlient.h"
#include "democourse.h"
#include "demoserver.h"
#include "demosimulation.h"
#include "events-tree.pb.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "general/commondata.h"
#include "general/useraccount.h"
#include "geocode.pb.h"
#include "geocoder/geocoder.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

// The events road against the demo server: the page asks for an object's
// events of yesterday and today, the demo server answers from its simulated
// routes and its map names the parkings.
class TestEventsDemo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order they are declared. The test of the silent object stands
    // last because it changes the server's account and sets the simulation's clock.
    void initTestCase();
    void cleanupTestCase();
    void yesterdayAndToday();
    void sameRequestSameDays();
    void silentServerTimesOutAndCanBeAskedAgain();
    void silentObjectEndsAtItsLastReport();

private:
    bool load();

    // The page is given plain pointers to the client, the account, the common data and the hints.
    // Some of those members are declared after m_tab and would be destroyed before it, which is
    // why cleanupTestCase resets the page by hand.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    std::unique_ptr<Geocoder> m_geocoder;
    std::unique_ptr<EventsTab> m_tab;
    QWidget m_hintHost;
    HintLayout *m_hints = nullptr;
    CommonData m_common;
    UserAccount m_account;
    // Points into the server's account, so it stays valid only while that object list is not
    // changed or reallocated.
    const DemoObject *m_object = nullptr;
};

void TestEventsDemo::initTestCase()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    // Takes the first object with a route; one that stands still would have no trips or ignition
    // events to check.
    for (const DemoObject &o : m_server->account().objects) {
        if (o.routeSpeed > 0) {
            m_object = &o;
            break;
        }
    }
    QVERIFY(m_object);

    m_account.idUser = 1;
    m_account.idOrg = 1;
    // The page reads the object to ask for from here, so changing this field is enough to switch
    // objects.
    m_common.idDev = m_object->idDev;
    m_geocoder = std::make_unique<Geocoder>(m_client.get());
    m_hints = new HintLayout(&m_hintHost);
    m_tab = std::make_unique<EventsTab>(m_client.get(), nullptr, &m_account, &m_common, m_hints);
    m_tab->setGeocoder(m_geocoder.get());
    QVERIFY(m_tab->init());
    m_tab->updateMaximumDate();
    formChild<QLabel>(m_tab->widget(), "lblEventsDeviceName")->setText(m_object->name);
    m_tab->widget()->resize(380, 720);
    m_tab->widget()->show();
    // The last step of yesterdayAndToday clicks on drawn rows, so the window must really be on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_tab->widget()));

    // Yesterday 00:00 to today 23:59.
    const QDate today = QDate::currentDate();
    formChild<QCheckBox>(m_tab->widget(), "btnTimeInterval")->setChecked(true);
    formChild<QDateTimeEdit>(m_tab->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    formChild<QDateTimeEdit>(m_tab->widget(), "deEventsStart")->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0)));
}

// Resets the page first, then the geocoder it uses, while the client and the data they point to
// still exist.
void TestEventsDemo::cleanupTestCase()
{
    m_tab.reset();
    m_geocoder.reset();
}

// Clicks the button and waits up to ten seconds for the list to report new data; false means that
// no update came. The spy is connected before the click so that the signal cannot be missed.
bool TestEventsDemo::load()
{
    QSignalSpy updated(m_tab->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(m_tab->widget(), "btnGetEvents")->click();
    return updated.wait(10000);
}

void TestEventsDemo::yesterdayAndToday()
{
    QVERIFY(load());
    EventsList *list = m_tab->eventsList().data();
    QmlTreeModel *model = list->model();
    const QDate today = QDate::currentDate();

    // The header and the two days, the header current.
    QCOMPARE(list->proxyModel()->rowCount(), 3);
    // Row 0 is the header for the whole period, and it is the current item until a day is chosen.
    QCOMPARE(model->currentItem(), model->item(0));
    QCOMPARE(model->item(0)->data("timeStart").toString(),
             QString::number(QDateTime(today.addDays(-1), QTime(0, 0)).toSecsSinceEpoch()));
    // The editor was set to 23:59, but the period runs to the last second of that minute.
    QCOMPARE(model->item(0)->data("timeEnd").toString(),
             QString::number(QDateTime(today, QTime(23, 59, 59)).toSecsSinceEpoch()));
    const PBEventsTree *tree = list->eventsTree();
    QVERIFY(tree);
    QCOMPARE(tree->iddev(), quint32(m_object->idDev));
    QCOMPARE(tree->root().children_size(), 2);
    QCOMPARE(tree->sensorsconfig_size(), m_object->sensors.size());
    // Asked of yesterday alone: today is cut at the present and may hold few segments shortly
    // after midnight.
    QVERIFY(tree->root().children(0).children_size() >= 20);
    QVERIFY(model->item(0)->data("trip").toDouble() > 0);

    // Every parking with points is named by the demo server's map.
    QList<QmlTreeModelItem *> parkings;
    QStringList eventNames;
    // Goes through the source model, not the proxy. The days are still collapsed, so the proxy has
    // just three rows and none of the segments.
    for (int row = 0; row < model->rowCount(); ++row) {
        QmlTreeModelItem *item = model->item(row);
        const PBEventsTreeNode *node = EventsList::node(item);
        QVERIFY(node);
        if (item->data("type").toString() == QLatin1String("segment") && !node->ismoving() && node->points_size() > 0)
            parkings << item;
        for (const QJsonValue &e : item->jsonObject().value("events").toArray())
            eventNames << e.toObject().value("name").toString();
    }
    // Yesterday's twenty or more alternating segments already contain at least ten parkings.
    QVERIFY(parkings.size() >= 10);
    QVERIFY(eventNames.contains(QStringLiteral("Включено зажигание")));
    QVERIFY(eventNames.contains(QStringLiteral("Выключено зажигание")));
    for (QmlTreeModelItem *parking : qAsConst(parkings)) {
        const PBGPSPoint &first = EventsList::node(parking)->points(0);
        // The expected text comes from the server's own address lookup at the parking's first
        // point, so the test holds no fixed addresses.
        const PBAddress expected = AddressHandlers::addressAt(*m_server, 1, first.lon(), first.lat());
        // An address that lies in at least one geozone gets the prefix: a label "Склад" would be
        // shown as "Геозона: Склад".
        const QString text = (expected.idgeolist_size() > 0 ? QStringLiteral("Геозона: ") : QString())
            + QString::fromStdString(expected.label());
        // Names arrive through the geocoder after the list is already filled, so each one is
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(parking->name(), text, 10000);
    }

    // Choosing yesterday makes its node current and shows its trips and parkings.
    QQuickWidget *view = formChild<QQuickWidget>(m_tab->widget(), "eventsListView");
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(view->rootObject(), "dayRow").size(), 2, 3000);
    QQuickItem *yesterday = QuickItems::find(view->rootObject(), "dayRow").first();
    // Scene coordinates of the root item match the widget's own coordinates in a QQuickWidget, so
    // the mapped centre can be clicked directly.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      yesterday->mapToScene(QPointF(yesterday->width() / 2, yesterday->height() / 2)).toPoint());
    QCOMPARE(list->currentNode(), &tree->root().children(0));
    QQuickItem *expand = QuickItems::find(yesterday, "expandButton").first();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      expand->mapToScene(QPointF(expand->width() / 2, expand->height() / 2)).toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(QuickItems::find(view->rootObject(), "segmentRow").size() > 3, 3000);
    // Expanding a day shows its segments without changing which node is current.
    QCOMPARE(list->currentNode(), &tree->root().children(0));

    // Written into the build tree for a person to look at; not compared with anything.
    Quiet::wait(Quiet::animations);
    QVERIFY(m_tab->widget()->grab().save(QStringLiteral("eventstab-demo.png")));
}

void TestEventsDemo::sameRequestSameDays()
{
    QVERIFY(load());
    // The bytes are copied out before the second load, since that load may replace the tree they
    // came from.
    const QByteArray first =
        QByteArray::fromStdString(m_tab->eventsList()->eventsTree()->root().children(0).SerializeAsString());
    QVERIFY(load());
    const QByteArray second =
        QByteArray::fromStdString(m_tab->eventsList()->eventsTree()->root().children(0).SerializeAsString());
    // Yesterday lies wholly in the past: the same request gives the same day,
    // totals written by the client included.
    QCOMPARE(second, first);
}

// Makes the server withhold its answer, then checks that the page gives up, says so and works
// again afterwards.
void TestEventsDemo::silentServerTimesOutAndCanBeAskedAgain()
{
    EventsList *list = m_tab->eventsList().data();
    // A short limit keeps the test quick; the signal is still given five seconds to come.
    list->setReplyTimeout(300);
    QPushButton *button = formChild<QPushButton>(m_tab->widget(), "btnGetEvents");
    QSignalSpy timedOut(list, &EventsList::timedOut);
    m_server->setSilent(true);
    button->click();
    // Checked straight after the click, before the event loop runs again, so the button must
    // change at once and stay disabled while waiting.
    QCOMPARE(button->text(), QStringLiteral("Загрузка..."));
    QVERIFY(!button->isEnabled());
    QVERIFY(timedOut.wait(5000));
    m_server->setSilent(false);

    // The page tells that no answer came and lets the operator ask again.
    QCOMPARE(button->text(), QStringLiteral("Загрузить"));
    QVERIFY(button->isEnabled());
    QVERIFY(!list->isBusy());
    QStringList hints;
    for (HintLabel *hint : m_hints->hints())
        hints << hint->text();
    QVERIFY2(hints.contains(QStringLiteral("Сервер не ответил на запрос событий, повторите запрос")),
             qPrintable(hints.join('|')));
    // Written into the build tree for a person to look at; not compared with anything.
    QVERIFY(m_tab->widget()->grab().save(QStringLiteral("eventstab-timeout.png")));

    // Restores a long limit before asking again; 300 ms could be too short for a real answer, here
    // and in the test that follows.
    list->setReplyTimeout(10000);
    QVERIFY(load());
    QVERIFY(list->eventsTree());
    // Still the one timeout from before: the answered request must not raise another.
    QCOMPARE(timedOut.count(), 1);
}

// An object whose unit went silent yesterday afternoon: the page shows its
// trips and parkings up to its last report and nothing after it, and its
// mileage is the distance to there.
void TestEventsDemo::silentObjectEndsAtItsLastReport()
{
    // Not const, unlike m_object, because the test moves this object's last report.
    DemoObject *silent = nullptr;
    for (DemoObject &o : m_server->account().objects) {
        if (o.offline && o.routeSpeed > 0 && o.idOrg == 1) {
            silent = &o;
            break;
        }
    }
    QVERIFY(silent);
    const qint64 from = QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0)).toSecsSinceEpoch();
    // 13:17:05 yesterday, which is 46800 + 1020 + 5 = 47825 seconds after local midnight.
    const quint32 lastReport = quint32(from + 13 * 3600 + 17 * 60 + 5);
    silent->state.gpsTime = lastReport;
    // The simulation puts a silent unit where it last reported.
    m_server->simulation()->setClock(quint32(QDateTime::currentSecsSinceEpoch()));
    // Moving the clock to the present must leave the report time of a silent unit alone; the
    // checks below all build on it.
    QCOMPARE(silent->state.gpsTime, lastReport);
    m_common.idDev = silent->idDev;
    // The guard puts the shared object id back even when a failing check returns from the test
    // early.
    const auto restore = qScopeGuard([this] { m_common.idDev = m_object->idDev; });
    QVERIFY(load());

    EventsList *list = m_tab->eventsList().data();
    const PBEventsTree *tree = list->eventsTree();
    QVERIFY(tree);
    QCOMPARE(tree->iddev(), quint32(silent->idDev));
    // Yesterday up to the last report; today holds nothing.
    QCOMPARE(tree->root().children_size(), 1);
    QmlTreeModel *model = list->model();
    // Sums the lengths of all segments. Together with the end times checked below, a sum of 47825
    // s shows that they fill the time from midnight to the last report.
    qint64 covered = 0;
    QmlTreeModelItem *lastSegment = nullptr;
    const PBGPSPoint *firstPoint = nullptr;
    const PBGPSPoint *lastPoint = nullptr;
    for (int row = 0; row < model->rowCount(); ++row) {
        QmlTreeModelItem *item = model->item(row);
        if (item->data("type").toString() == QLatin1String("day"))
            QCOMPARE(item->data("timeEnd").toString(), QString::number(lastReport));
        if (item->data("type").toString() != QLatin1String("segment"))
            continue;
        // The model holds times as strings, so they are turned into numbers before subtracting.
        covered += item->data("timeEnd").toString().toLongLong() - item->data("timeStart").toString().toLongLong();
        lastSegment = item;
        const PBEventsTreeNode *node = EventsList::node(item);
        for (const PBGPSPoint &point : node->points()) {
            QVERIFY2(point.time() <= lastReport, qPrintable(QString::number(point.time())));
            if (!firstPoint)
                firstPoint = &point;
            lastPoint = &point;
        }
        for (const PBStatEvent &event : node->events())
            QVERIFY2(event.time() <= lastReport, qPrintable(QString::number(event.idevent())));
    }
    QVERIFY(lastSegment && firstPoint && lastPoint);
    QCOMPARE(covered, qint64(lastReport) - from);
    QCOMPARE(lastSegment->data("timeEnd").toString(), QString::number(lastReport));
    QCOMPARE(lastPoint->time(), lastReport);

    // The mileage runs to the last report, where the object tree shows the unit.
    const DemoCourse course(*silent);
    // Mileage is the difference of two odometer readings in metres, each with the cycle of its own
    // moment. Readings of 120 km at midnight and 185.5 km at the report would give 65500.
    const double metres = course.odometerKm(course.segmentAt(lastReport).cycle, lastReport) * 1000
        - course.odometerKm(course.segmentAt(from).cycle, from) * 1000;
    QCOMPARE(model->item(0)->data("trip").toDouble(), metres);
    QCOMPARE(firstPoint->time(), quint32(from));
    // The track must end exactly where the simulation placed the unit when the clock was set
    // above.
    QCOMPARE(lastPoint->lon(), silent->state.lon);
    QCOMPARE(lastPoint->lat(), silent->state.lat);

    Quiet::wait(Quiet::animations);
    QVERIFY(m_tab->widget()->grab().save(QStringLiteral("eventstab-silent.png")));
}

// The test object has a QWidget member, so the application has to exist before it is built;
// QTEST_MAIN creates them in that order.
QTEST_MAIN(TestEventsDemo)
#include "tst_eventsdemo.moc"
