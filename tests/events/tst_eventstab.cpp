/*
 * Works the events page as a user would: it finds the form's widgets by object name, sets dates,
 * presses buttons and keys, and then checks the fields, hints, requests and QML rows that result.
 * init() builds a new EventsTab per test on top of the fixture server, a geocoder and a hint
 * layout, with the shared CommonData put back to fixed values. setPeriod() brings the form to a
 * known state without its date rules, so the next change is what triggers them. loadTree() presses
 * the load button and waits for the list to be built; tests about a running or refused load press
 * it themselves.
 */
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QtTest>

#include <QApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTableView>

#include "formchild.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "eventsfixture.h"
#include "general/commondata.h"
#include "general/useraccount.h"
#include "geocode.pb.h"
#include "events.pb.h"
#include "geocoder/geocoder.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"
#include "widgets/calendarpopup.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "widgets/waitingspinnerwidget.h"
#include "quiet.h"

namespace {

// A fixed day in the past, so the period rules give the same results whenever the tests run.
const QDate D(2024, 3, 15);

// Local time on the day D plus dayOffset, as the date fields hold it: at(-2, 8, 0) is 08:00 two
// days before D.
QDateTime at(int dayOffset, int h, int m, int s = 0)
{
    return QDateTime(D.addDays(dayOffset), QTime(h, m, s));
}

}

class TestEventsTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initNeedsAccount();
    void formAtStart();
    void periodRules_data();
    void periodRules();
    void uncheckingPeriodBringsEndBack();
    void calendarPicksWithTheKeyboard_data();
    void calendarPicksWithTheKeyboard();
    void loadWithoutObjectShowsHint();
    void loadRunsOnceAndEnds();
    void refusedRequestEndsAtOnce();
    void chartsButton();
    void listShowsRows();
    void rowClickMakesRowCurrent();

private:
    void createTab(WebSocketClient *client);
    void showPage();
    // Texts of the hints now in the layout, in its order; an empty list means that the form raised
    // none.
    QStringList hintTexts() const;
    // Sets both fields without running the form's rules.
    void setPeriod(bool interval, const QDateTime &start, const QDateTime &end);
    bool loadTree(const QByteArray &reply);
    // Searches from the page's root item on each call, so rows the view has created since the last
    // call are found as well.
    QList<QQuickItem *> items(const QString &name) const
    {
        return QuickItems::find(field<QQuickWidget>("eventsListView")->rootObject(), name);
    }
    // The page's widgets by the names its form gives them.
    template<class T>
    T *field(const char *name) const { return formChild<T>(m_tab->widget(), name); }

    EventsServer m_server;
    CommonData m_common;
    UserAccount m_account;
    std::unique_ptr<QWidget> m_map;
    // Not owned here: it is created with m_map as its parent, and init() replaces it together with
    // the map.
    HintLayout *m_hints = nullptr;
    std::unique_ptr<Geocoder> m_geocoder;
    std::unique_ptr<EventsTab> m_tab;
};

void TestEventsTab::initTestCase()
{
    HintLabel::setDurationsForTest(1, 1);
    QVERIFY(m_server.start());
    m_account.idUser = 1;
    m_account.idOrg = 1;
}

// idDev and timeOffset are set again because some tests change them, and m_common lives as long as
// the test object.
void TestEventsTab::init()
{
    m_server.reset();
    m_common.idDev = 7;
    m_common.timeOffset = 0;
    m_map = std::make_unique<QWidget>();
    m_hints = new HintLayout(m_map.get());
    m_geocoder = std::make_unique<Geocoder>(m_server.client.get());
    createTab(m_server.client.get());
}

// Takes the client as a parameter so that a test can swap in one that is not connected. The
// assignment destroys the tab init() made. The geocoder is set before init(), and the fixed size
// keeps the text wrapping in the list the same from run to run.
void TestEventsTab::createTab(WebSocketClient *client)
{
    m_tab = std::make_unique<EventsTab>(client, nullptr, &m_account, &m_common, m_hints);
    m_tab->setGeocoder(m_geocoder.get());
    QVERIFY(m_tab->init());
    m_tab->widget()->resize(362, 600);
}

// The tab goes first, as it was given raw pointers to the geocoder and to the hint layout on the
// map.
void TestEventsTab::cleanup()
{
    m_tab.reset();
    m_geocoder.reset();
    m_map.reset();
}

QStringList TestEventsTab::hintTexts() const
{
    QStringList texts;
    for (HintLabel *hint : m_hints->hints())
        texts << hint->text();
    return texts;
}

// The blockers last until the function returns and cover the two date fields. The check box is not
// blocked, so that it still enables or disables the end field; it is set first, and any date its
// handler changes is then overwritten.
void TestEventsTab::setPeriod(bool interval, const QDateTime &start, const QDateTime &end)
{
    const QSignalBlocker a(field<QDateTimeEdit>("deEventsStart"));
    const QSignalBlocker b(field<QDateTimeEdit>("deEventsEnd"));
    field<QCheckBox>("btnTimeInterval")->setChecked(interval);
    field<QDateTimeEdit>("deEventsStart")->setDateTime(start);
    field<QDateTimeEdit>("deEventsEnd")->setDateTime(end);
}

// Mouse and key events need a window that is really on screen, so tests that send them or look at
// QML rows call this first.
void TestEventsTab::showPage()
{
    QWidget *page = m_tab->widget();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
}

// Returns false if updated does not come within 5 s, and also if it is emitted during the click,
// before wait() starts. The reply is sent whatever period the form asks for, so the tree's dates
// need not match the fields.
bool TestEventsTab::loadTree(const QByteArray &reply)
{
    m_server.nextEvents = reply;
    QSignalSpy updated(m_tab->eventsList().data(), &EventsList::updated);
    field<QPushButton>("btnGetEvents")->click();
    return updated.wait(5000);
}

// Without an account init() refuses and no list is created, yet the page widget and the filter
// setting must still work.
void TestEventsTab::initNeedsAccount()
{
    EventsTab tab(nullptr, nullptr, nullptr, nullptr, nullptr);
    QVERIFY(!tab.init());
    QVERIFY(tab.eventsList().isNull());
    QCOMPARE(tab.widget()->objectName(), QStringLiteral("PageEventsList"));
    tab.setEventsFilter(false);
    QVERIFY(!tab.eventsFilter());
}

void TestEventsTab::formAtStart()
{
    const QDate today = QDate::currentDate();
    QCOMPARE(field<QDateTimeEdit>("deEventsStart")->dateTime(), QDateTime(today, QTime(0, 0)));
    QCOMPARE(field<QDateTimeEdit>("deEventsEnd")->dateTime(), QDateTime(today, QTime(23, 59, 59)));
    QVERIFY(!field<QDateTimeEdit>("deEventsEnd")->isEnabled());
    QVERIFY(!field<QPushButton>("btnTimeEndCalendar")->isEnabled());
    QVERIFY(!field<QCheckBox>("btnTimeInterval")->isChecked());
    QCOMPARE(field<QPushButton>("btnGetEvents")->text(), QStringLiteral("Загрузить"));
    QCOMPARE(field<QPushButton>("btnCharts")->text(), QStringLiteral(" Графики"));
    QCOMPARE(field<QPushButton>("btnCharts")->toolTip(), QStringLiteral("Графики"));
    QVERIFY(field<QPushButton>("btnCharts")->isCheckable());
    QCOMPARE(field<QDateTimeEdit>("deEventsStart")->displayFormat(), QStringLiteral("HH:mm dd.MM.yyyy"));
    QCOMPARE(field<QDateTimeEdit>("deEventsStart")->minimumDate(), QDate(2010, 1, 1));
    QVERIFY(!m_tab->isBusy());
    QVERIFY(field<QQuickWidget>("eventsListView")->rootObject());
    // The view must get the proxy model, which leaves out collapsed rows, not the source model.
    // Both sides are compared as QObject pointers because that is how the context property stores
    // it.
    QCOMPARE(field<QQuickWidget>("eventsListView")->rootContext()->contextProperty("eventsModel").value<QObject *>(),
             static_cast<QObject *>(m_tab->eventsList()->proxyModel()));

    m_tab->updateMaximumDate();
    QCOMPARE(field<QDateTimeEdit>("deEventsStart")->maximumDate(), today);
    QCOMPARE(field<QDateTimeEdit>("deEventsEnd")->maximumDate(), today);
}

// Each row sets a valid period, changes one field to value, and gives both fields as the rules
// should leave them. The field that was changed keeps its day; it is the other one that moves.
void TestEventsTab::periodRules_data()
{
    QTest::addColumn<bool>("interval");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("changeEnd");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QDateTime>("expectedStart");
    QTest::addColumn<QDateTime>("expectedEnd");
    QTest::addColumn<bool>("hint");

    // Without an interval the end follows the start's date and keeps its own time of day,
    // 23:59:59.
    QTest::newRow("single-day-end-follows-start")
        << false << at(0, 0, 0) << at(0, 23, 59, 59) << false << at(-3, 10, 0) << at(-3, 10, 0) << at(-3, 23, 59, 59)
        << false;
    // An end at 08:00 on the start's day would lie before 10:00, so it goes to the next day: -3
    // becomes -2.
    QTest::newRow("single-day-end-goes-to-next-day")
        << false << at(0, 0, 0) << at(0, 8, 0) << false << at(-3, 10, 0) << at(-3, 10, 0) << at(-2, 8, 0) << false;
    // Over the limit the end moves to 31 days after the new start, -40 + 31 = -9, keeping its
    // time, and a hint is shown.
    QTest::newRow("start-40-days-before-end")
        << true << at(-10, 0, 0) << at(0, 23, 59, 59) << false << at(-40, 0, 0) << at(-40, 0, 0) << at(-9, 23, 59, 59)
        << true;
    // The same limit from the other side: the start moves to 0 - 31 = -31 and keeps 00:00.
    QTest::newRow("end-40-days-after-start")
        << true << at(-40, 0, 0) << at(-39, 23, 59, 59) << true << at(0, 23, 59) << at(-31, 0, 0)
        << at(0, 23, 59, 59) << true;
    // From -31 00:00 to 0 23:59:59 is almost 32 times 24 hours, yet it is allowed: the limit
    // compares dates, not elapsed seconds.
    QTest::newRow("start-31-days-before-end-kept")
        << true << at(-10, 0, 0) << at(0, 23, 59, 59) << false << at(-31, 0, 0) << at(-31, 0, 0)
        << at(0, 23, 59, 59) << false;
    // The end moves to the first 12:00 after the new start. On day -2 that would be before 13:00,
    // so it is day -1. No hint, as this is not about the limit.
    QTest::newRow("start-moved-past-end")
        << true << at(-5, 0, 0) << at(-3, 12, 0) << false << at(-2, 13, 0) << at(-2, 13, 0) << at(-1, 12, 0) << false;
    // The field shows no seconds, so 23:59 is taken as the end of the day and gets 59 s; any other
    // time gets 0 s, as the next row shows with 10:30:45.
    QTest::newRow("end-2359-means-end-of-day")
        << true << at(-1, 0, 0) << at(0, 10, 0) << true << at(0, 23, 59) << at(-1, 0, 0) << at(0, 23, 59, 59)
        << false;
    QTest::newRow("end-other-time-drops-seconds")
        << true << at(-1, 0, 0) << at(0, 10, 0) << true << at(0, 10, 30, 45) << at(-1, 0, 0) << at(0, 10, 30)
        << false;
    // The mirror case: the start keeps 10:00 and goes to the last one before the new end. On day
    // -4 that would be after 09:00, so it is day -5.
    QTest::newRow("end-moved-before-start")
        << true << at(-2, 10, 0) << at(0, 12, 0) << true << at(-4, 9, 0) << at(-5, 10, 0) << at(-4, 9, 0) << false;
}

void TestEventsTab::periodRules()
{
    QFETCH(bool, interval);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, changeEnd);
    QFETCH(QDateTime, value);
    QFETCH(QDateTime, expectedStart);
    QFETCH(QDateTime, expectedEnd);
    QFETCH(bool, hint);

    // The signals are blocked just inside setPeriod(), so the setDateTime() below is the one
    // change the rules react to.
    setPeriod(interval, start, end);
    (changeEnd ? field<QDateTimeEdit>("deEventsEnd") : field<QDateTimeEdit>("deEventsStart"))->setDateTime(value);
    QCOMPARE(field<QDateTimeEdit>("deEventsStart")->dateTime(), expectedStart);
    QCOMPARE(field<QDateTimeEdit>("deEventsEnd")->dateTime(), expectedEnd);
    QCOMPARE(hintTexts(), hint ? QStringList{QStringLiteral("Период запроса не может превышать 31 суток")}
                               : QStringList());
    if (hint)
        QCOMPARE(m_hints->hints().first()->kind(), 0);
}

void TestEventsTab::uncheckingPeriodBringsEndBack()
{
    field<QCheckBox>("btnTimeInterval")->setChecked(true);
    QVERIFY(field<QDateTimeEdit>("deEventsEnd")->isEnabled());
    QVERIFY(field<QPushButton>("btnTimeEndCalendar")->isEnabled());
    // The end is put two days before the start, which the rules would not allow through the
    // fields, so unchecking has something to repair.
    setPeriod(true, at(0, 10, 0), at(-2, 9, 0));
    field<QCheckBox>("btnTimeInterval")->setChecked(false);
    QVERIFY(!field<QDateTimeEdit>("deEventsEnd")->isEnabled());
    QVERIFY(!field<QPushButton>("btnTimeEndCalendar")->isEnabled());
    // The end returns to the start's day with its own time; 09:00 there is before 10:00, so it
    // lands on the next day.
    QCOMPARE(field<QDateTimeEdit>("deEventsEnd")->dateTime(), at(1, 9, 0));
    QCOMPARE(field<QDateTimeEdit>("deEventsStart")->dateTime(), at(0, 10, 0));
}

// Qt reports the main Enter key and the keypad's as different key codes, so a handler for one
// would miss the other.
void TestEventsTab::calendarPicksWithTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("keypad-enter") << int(Qt::Key_Enter);
}

void TestEventsTab::calendarPicksWithTheKeyboard()
{
    QFETCH(int, key);
    showPage();
    // Three days back leaves room under the latest allowed date, and 07:30 is unlike any default,
    // so it shows whether the time is kept.
    const QDateTime start = QDateTime(QDate::currentDate().addDays(-3), QTime(7, 30));
    setPeriod(false, start, start.addSecs(86399));
    field<QPushButton>("btnTimeStartCalendar")->click();
    // A guarded pointer, because the popup deletes itself when it closes and the last check relies
    // on it turning null.
    QPointer<CalendarPopup> popup;
    // The popup is a window of its own, so it is looked for among the top-level widgets.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *calendar = qobject_cast<CalendarPopup *>(widget))
            popup = calendar;
    }
    QVERIFY(popup);
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 2000);
    QWidget *grid = popup->findChild<QTableView *>();
    QVERIFY(grid);
    grid->setFocus();
    // One day back with the arrow, then picked with the key: the field takes
    // the day (its time stays) and the calendar closes as after a click.
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key(key));
    QCOMPARE(field<QDateTimeEdit>("deEventsStart")->dateTime(), QDateTime(start.date().addDays(-1), QTime(7, 30)));
    // Null means that the popup was destroyed, not merely hidden, so popups do not pile up with
    // each use.
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 2000);
}

void TestEventsTab::loadWithoutObjectShowsHint()
{
    // With idDev 0 no object is chosen. The tab must stop before it locks the form or sends
    // anything.
    m_common.idDev = 0;
    field<QPushButton>("btnGetEvents")->click();
    QCOMPARE(hintTexts(), QStringList{QStringLiteral("Выберите объект в списке")});
    QCOMPARE(m_hints->hints().first()->kind(), 1);
    QCOMPARE(field<QPushButton>("btnGetEvents")->text(), QStringLiteral("Загрузить"));
    QVERIFY(field<QDateTimeEdit>("deEventsStart")->isEnabled());
    QVERIFY(!m_tab->isBusy());
    QVERIFY(!field<QQuickWidget>("eventsListView")->findChild<WaitingSpinnerWidget *>());
    // An unwanted request would reach the server a little later, so the count is read after a
    // pause.
    Quiet::wait();
    QCOMPARE(m_server.eventsRequests.size(), 0);
}

// While a load runs the form is locked and further starts are ignored; once the answer is built
// everything is released. The held answer keeps the load running for as long as the checks need.
void TestEventsTab::loadRunsOnceAndEnds()
{
    m_common.timeOffset = 3600;
    setPeriod(true, at(-1, 0, 0), at(0, 23, 59, 59));
    m_server.holdEvents = true;
    field<QPushButton>("btnGetEvents")->click();
    field<QPushButton>("btnGetEvents")->click();
    // The second click meets a disabled button. Calling the slot directly gets past that, so it
    // tests the tab's own guard against a second load.
    m_tab->metaObject()->invokeMethod(m_tab.get(), "getDeviceEvents");

    QCOMPARE(field<QPushButton>("btnGetEvents")->text(), QStringLiteral("Загрузка..."));
    QVERIFY(!field<QPushButton>("btnGetEvents")->isEnabled());
    QVERIFY(!field<QDateTimeEdit>("deEventsStart")->isEnabled());
    QVERIFY(!field<QDateTimeEdit>("deEventsEnd")->isEnabled());
    QVERIFY(field<QPushButton>("btnTimeStartCalendar")->isEnabled());
    QVERIFY(m_tab->isBusy());
    // The spinner exists as a child of the view just during a load, so finding it, or not finding
    // it, tells the state.
    auto *spinner = field<QQuickWidget>("eventsListView")->findChild<WaitingSpinnerWidget *>();
    QVERIFY(spinner);
    QVERIFY(spinner->isSpinning());
    QCOMPARE(spinner->numberOfLines(), 15);
    QCOMPARE(spinner->lineWidth(), 4);
    QCOMPARE(spinner->color(), QColor("#0C457D"));

    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldEvents.size(), 1, 5000);
    Quiet::wait();
    QCOMPARE(m_server.eventsRequests.size(), 1);
    PBGetEvents request;
    QVERIFY(request.ParseFromString(m_server.eventsRequests.first().data()));
    QCOMPARE(request.iddev(), 7u);
    // The fields show time in the chosen zone, so the offset is taken off for the request: with
    // 3600 s, 00:00 in the field is sent as 23:00 of the day before.
    QCOMPARE(qint64(request.timestart()), at(-1, 0, 0).toSecsSinceEpoch() - 3600);
    QCOMPARE(qint64(request.timeend()), at(0, 23, 59, 59).toSecsSinceEpoch() - 3600);

    QSignalSpy updated(m_tab->eventsList().data(), &EventsList::updated);
    TreeBuilder b;
    TreeBuilder::segment(b.day(1700000000), true, 1700000000, 1700000600, {0, 100});
    EventsServer::answer(*m_server.heldEvents.first().session, m_server.heldEvents.first().request, b.bytes());
    QVERIFY(updated.wait(5000));
    QCOMPARE(field<QPushButton>("btnGetEvents")->text(), QStringLiteral("Загрузить"));
    QVERIFY(field<QPushButton>("btnGetEvents")->isEnabled());
    QVERIFY(field<QDateTimeEdit>("deEventsStart")->isEnabled());
    QVERIFY(field<QDateTimeEdit>("deEventsEnd")->isEnabled());
    QVERIFY(!m_tab->isBusy());
    QVERIFY(!field<QQuickWidget>("eventsListView")->findChild<WaitingSpinnerWidget *>());

    // Without "Период" the end field stays disabled after a load.
    m_server.holdEvents = false;
    // Releasing the form must not simply enable both date fields: the end field follows the check
    // box.
    field<QCheckBox>("btnTimeInterval")->setChecked(false);
    QVERIFY(loadTree(b.bytes()));
    QVERIFY(field<QDateTimeEdit>("deEventsStart")->isEnabled());
    QVERIFY(!field<QDateTimeEdit>("deEventsEnd")->isEnabled());
}

void TestEventsTab::refusedRequestEndsAtOnce()
{
    // Never connected, so the request is refused at once and no answer will come.
    MyWebSocketClient offline(QStringLiteral("ws://127.0.0.1:1/ws"), QStringLiteral("tovik"), QStringLiteral("tovik"));
    createTab(&offline);
    QSignalSpy updated(m_tab->eventsList().data(), &EventsList::updated);
    QTest::ignoreMessage(QtWarningMsg, "Empty events loaded");
    field<QPushButton>("btnGetEvents")->click();
    // No waiting: updated has to be emitted within the click, so the form is released without
    // depending on an answer.
    QCOMPARE(updated.count(), 1);
    QCOMPARE(field<QPushButton>("btnGetEvents")->text(), QStringLiteral("Загрузить"));
    QVERIFY(field<QPushButton>("btnGetEvents")->isEnabled());
    QVERIFY(!m_tab->isBusy());
    QVERIFY(!field<QQuickWidget>("eventsListView")->findChild<WaitingSpinnerWidget *>());
    // The client is a local variable, so the tab that uses it must go before the function returns
    // instead of waiting for cleanup().
    m_tab.reset();
}

void TestEventsTab::chartsButton()
{
    QSignalSpy charts(m_tab.get(), &EventsTab::chartsRequested);
    field<QPushButton>("btnCharts")->setChecked(true);
    field<QPushButton>("btnCharts")->setChecked(false);
    QCOMPARE(charts.count(), 2);
    QCOMPARE(charts.at(0).first().toBool(), true);
    QCOMPARE(charts.at(1).first().toBool(), false);

    TreeBuilder b;
    TreeBuilder::segment(b.day(1700000000), true, 1700000000, 1700000600, {0, 100});
    QVERIFY(loadTree(b.bytes()));
    // A load with the button unchecked asks for no charts. With it checked the load asks again, so
    // the charts follow the new data: one signal for the check and one for the load make 4.
    QCOMPARE(charts.count(), 2);
    field<QPushButton>("btnCharts")->setChecked(true);
    QVERIFY(loadTree(b.bytes()));
    QCOMPARE(charts.count(), 4);
    QCOMPARE(charts.last().first().toBool(), true);

    // The charts dock's tracer reaches the map through the page.
    QSignalSpy tracer(m_tab.get(), &EventsTab::currentTracerPointChanged);
    emit m_tab->currentTracerPointChanged(49.1f, 55.8f);
    QCOMPARE(tracer.count(), 1);
}

// Checks what the QML rows actually show, from one day with a trip, a short stop and a longer
// parking.
void TestEventsTab::listShowsRows()
{
    m_common.timeOffset = 7200;
    // init() has already loaded the page; it is set up again because timeOffset has changed since
    // then.
    m_tab->initQuickWidget();
    showPage();
    const quint32 day = quint32(QDateTime(D, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    TreeBuilder b(day, day + 86399);
    PBEventsTreeNode *dayNode = b.day(day);
    PBEventsTreeNode *trip = TreeBuilder::segment(dayNode, true, day + 3600, day + 5400, {1000, 13500});
    TreeBuilder::event(trip, 9);
    // Code 904 is not listed, so the names below go straight from the ignition to the speed event.
    TreeBuilder::event(trip, 904);
    TreeBuilder::event(trip, 505, "95|60");
    // 100 s of standing gets the stop sign, while the 3500 s of the next segment get the parking
    // sign.
    PBEventsTreeNode *stop = TreeBuilder::segment(dayNode, false, day + 5400, day + 5500, {13500});
    TreeBuilder::event(stop, 906, "1|40.4");
    TreeBuilder::segment(dayNode, false, day + 5500, day + 9000, {13500});
    QVERIFY(loadTree(b.bytes()));

    // The view creates its rows some time after the model changes, so the counts are polled
    // instead of read once.
    QTRY_COMPARE_WITH_TIMEOUT(items("headerRow").size(), 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(items("dayRow").size(), 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(items("segmentRow").size(), 3, 3000);

    // Times are shown in the chosen zone: two hours on.
    const QString startText = QuickItems::find(items("headerRow").first(), "periodStart").first()->property("text").toString();
    const QDateTime shownStart = QDateTime::fromSecsSinceEpoch(day + 7200);
    QCOMPARE(startText, shownStart.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    QCOMPARE(QuickItems::find(items("dayRow").first(), "dayDate").first()->property("text").toString(),
             shownStart.toString(QStringLiteral("dd.MM.yyyy")));
    // 13500 - 1000 = 12500 m, shown in kilometres.
    QCOMPARE(QuickItems::find(items("headerRow").first(), "tripText").first()->property("text").toString(),
             QStringLiteral("12.5км"));

    QStringList names;
    QStringList events;
    QStringList signs;
    for (QQuickItem *row : items("segmentRow")) {
        names << QuickItems::find(row, "segmentName").first()->property("text").toString();
        // Just the file name is compared, so the folder of the icons does not matter.
        signs << QuickItems::find(row, "segmentSign").first()->property("source").toString().section('/', -1);
        for (QQuickItem *e : QuickItems::find(row, "eventName"))
            events << e->property("text").toString();
    }
    QCOMPARE(names, QStringList({"Поездка", "Стоянка", "Стоянка"}));
    QCOMPARE(signs, QStringList({"arrow-sign.svg", "stop-sign.svg", "park-sign.svg"}));
    QCOMPARE(events, QStringList({"Включено зажигание", "Максимум 95км/ч, ограничение 60км/ч", "Заправка 40л"}));
    QCOMPARE(QuickItems::find(items("segmentRow").at(1), "fillsText").first()->property("text").toString(),
             QStringLiteral("+40л"));

    // A parking's address replaces its name in the list; a long one makes the row taller.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldAddresses.size(), 2, 5000);
    QQuickItem *parking = items("segmentRow").at(2);
    const qreal before = parking->height();
    m_server.answerAddress(1, QStringLiteral("Республика Татарстан, город Казань, улица Габдуллы Тукая, дом 115, "
                                             "корпус 3, строение 2, подъезд 4"));
    // The row is looked up again at each try, since the view may create a new item for it.
    QTRY_VERIFY_WITH_TIMEOUT(
        QuickItems::find(items("segmentRow").at(2), "segmentName").first()->property("text").toString().startsWith(
            "Республика"),
        5000);
    QTRY_VERIFY_WITH_TIMEOUT(items("segmentRow").at(2)->height() > before, 3000);
}

// Two days open collapsed under the header, so both day rows are on screen and can be clicked.
void TestEventsTab::rowClickMakesRowCurrent()
{
    TreeBuilder b(1700000000, 1700000000 + 2 * 86400 - 1);
    TreeBuilder::segment(b.day(1700000000), true, 1700000000, 1700000600, {0, 100});
    TreeBuilder::segment(b.day(1700086400), true, 1700086400, 1700087000, {100, 300});
    showPage();
    QVERIFY(loadTree(b.bytes()));
    QTRY_COMPARE_WITH_TIMEOUT(items("dayRow").size(), 2, 3000);

    QmlTreeModel *model = m_tab->eventsList()->model();
    // Created after the load, which also sets a current row, so that just the click is counted.
    QSignalSpy fromQml(model, &QmlTreeModel::currentItemChangedQML);
    QQuickItem *secondDay = items("dayRow").at(1);
    // The scene of a QQuickWidget has the widget's own coordinates, so the mapped centre can be
    // used directly as the mouse position.
    const QPointF centre = secondDay->mapToScene(QPointF(secondDay->width() / 2, secondDay->height() / 2));
    QTest::mouseClick(field<QQuickWidget>("eventsListView"), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QCOMPARE(fromQml.count(), 1);
    QCOMPARE(model->currentItem()->data("type").toString(), QStringLiteral("day"));
    // Child 1 is the second day; the type alone would also match the first.
    QCOMPARE(m_tab->eventsList()->currentNode(), m_tab->eventsList()->eventsTree()->mutable_root()->mutable_children(1));
}

QTEST_MAIN(TestEventsTab)
#include "tst_eventstab.moc"
