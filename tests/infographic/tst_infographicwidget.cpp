/*
 * Drives an InfographicWidget and its web view the way a user would, by selections, clicks and
 * dialogs, and reads back what the demo server received and what the page shows. Most tests build
 * their own fixture, log in, fill the device tree, open the dock and then select; the selection
 * leads to a report request, whose result is handed to the page's setChartsData. The fixture's
 * page() gives a snapshot of the page's state, and requests() the requests sent so far. Results
 * arrive through the event loop, so positive checks poll with a timeout, while checks that nothing
 * happens first wait quietly.
 */
#include <QFileDialog>
#include <QWebFrame>
#include <QWebPage>
#include <QMessageBox>
#include <QImage>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QToolButton>
#include <QWebSettings>

#include <algorithm>

#include "infographicfixture.h"
#include "webscriptsmanager/mywebpage.h"
#include "quiet.h"

// The infographic dock and its web view against the demo server and the
// charts page: when requests go out, what the page is told, the result
// cache, the messages after empty or failed results and saving the picture.
class TstInfographicWidget : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests in the order declared, with initTestCase once before
    // them. A slot named with the suffix _data supplies the rows for the slot of the same name, so
    // the two names must change together.
    void initTestCase();
    void periodAndRequest_data();
    void periodAndRequest();
    void offlinePageAndItsRetry();
    void firstRequestAfterReadyAndDebounce();
    void quickSelectionsSendOneRequest();
    void objectLimit_data();
    void objectLimit();
    void titleArrivesExactly_data();
    void titleArrivesExactly();
    void shiftsDrawnBesideDays_data();
    void shiftsDrawnBesideDays();
    void shiftBarsAddUpToTheHeadline_data();
    void shiftBarsAddUpToTheHeadline();
    void cachedChartWithoutRequestAndRefresh();
    void emptyResultShowsMessageAndSendsPending();
    void failedResultShowsMessage_data();
    void failedResultShowsMessage();
    void savingProposesNameAndRemembersFolder();
    void fileNameCarriesTheHeadingsPeriod_data();
    void fileNameCarriesTheHeadingsPeriod();
    void resizeUpdatesOnlyAReadyPage();
};

void TstInfographicWidget::initTestCase()
{
    // Points the standard writable locations at test folders, so that a run does not read or
    // change the user's own files. It has to happen before code under test looks up such a
    // location.
    QStandardPaths::setTestModeEnabled(true);
}

void TstInfographicWidget::periodAndRequest_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("start");
    // The three rows expect the same Monday, the one of the week before the week that holds today.
    // Sunday 19 May still belongs to the week of 13 to 19 May, so its previous week starts on the
    // 6th, just as for Monday the 13th.
    QTest::newRow("sunday") << QDate(2024, 5, 19) << QDate(2024, 5, 6);
    QTest::newRow("monday") << QDate(2024, 5, 13) << QDate(2024, 5, 6);
    QTest::newRow("wednesday") << QDate(2024, 5, 15) << QDate(2024, 5, 6);
}

void TstInfographicWidget::periodAndRequest()
{
    QFETCH(QDate, today);
    QFETCH(QDate, start);
    QCOMPARE(InfographicWidget::defaultPeriodStart(today), start);

    // The whole-day duty starts at the chosen zone's midnight, in 0..86399.
    QCOMPARE(InfographicWidget::dutyStart(0, 3 * 3600), 86400 - 3 * 3600);
    // The four results fit one rule: the negated sum of both offsets, wrapped into one day. For 4
    // h and 3 h the sum is 25200 s, and -25200 wraps to 61200, which is 17:00; for -2 h and -1 h
    // it is 10800 without wrapping.
    QCOMPARE(InfographicWidget::dutyStart(0, 0), 0);
    QCOMPARE(InfographicWidget::dutyStart(-7200, -3600), 10800);
    QCOMPARE(InfographicWidget::dutyStart(4 * 3600, 3 * 3600), 86400 - 7 * 3600);

    CommonData common;
    common.timeOffset = 3600;
    QSettings settings(QDir::temp().filePath(QStringLiteral("infographic-request.ini")), QSettings::IniFormat);
    QMainWindow window;
    // A null client is enough here, because the test builds the request with makeGetter and never
    // sends it.
    InfographicWidget widget(&window, nullptr, &common, &settings);
    widget.setPeriodStart(start);
    const PBGetDeviceReportList request = widget.makeGetter();
    QCOMPARE(QString::fromStdString(request.name()), QStringLiteral("Infographic"));
    QCOMPARE(QString::fromStdString(request.script()), QStringLiteral("rep_summary_duties.js"));
    // The chosen zone's offset is taken off local midnight, so 3600 moves both ends of the period
    // one hour earlier. The expected end is the midnight seven calendar days on, not the start
    // plus a fixed number of seconds.
    QCOMPARE(qint64(request.timestart()), QDateTime(start, QTime(0, 0)).toSecsSinceEpoch() - 3600);
    QCOMPARE(qint64(request.timeend()), QDateTime(start.addDays(7), QTime(0, 0)).toSecsSinceEpoch() - 3600);
    QVERIFY(request.subscribeprogress());
    QCOMPARE(request.dutylist_size(), 1);
    QCOMPARE(request.dutylist(0).duration(), 86400u);
    QVERIFY(!request.dutylist(0).has_id());
    QCOMPARE(widget.saveButton()->isEnabled(), false);

    // Switching the length runs with the old length first, then the new one.
    widget.fourteenDaysButton()->click();
    QCOMPARE(widget.days(), 14);
    QCOMPARE(widget.sevenDaysButton()->isChecked(), false);
    QCOMPARE(widget.periodEnd(), widget.periodStart().addDays(14));
    // Clicking the length that is already chosen switches back to the other one, so a second click
    // on the 14-day button gives 7 days again.
    widget.fourteenDaysButton()->click();
    QCOMPARE(widget.days(), 7);
    QCOMPARE(widget.sevenDaysButton()->isChecked(), true);
}

void TstInfographicWidget::offlinePageAndItsRetry()
{
    InfographicWebView view;
    view.init();
    QCOMPARE(view.reloadInterval(), 5000);
    // With the network there, a reset leaves the page alone.
    QCOMPARE(view.isReloadPending(), false);
    QVERIFY(view.url().isEmpty());

    // A short interval lets the waits below span several retries without slowing the test; with
    // the default of 5000 ms they would end before the first one.
    const int reloadInterval = 100;
    view.setReloadInterval(reloadInterval);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    view.scriptsManager()->page()->networkAccessManager()->setNetworkAccessible(QNetworkAccessManager::NotAccessible);
    QT_WARNING_POP
    QCOMPARE(view.scriptsManager()->isNetworkAccessible(), false);
    // The spy must exist before reset, or the load of the offline page would go uncounted and the
    // later checks for exactly one load would fail.
    QSignalSpy loads(&view, &QWebView::loadStarted);
    view.reset();
    QTRY_COMPARE_WITH_TIMEOUT(view.url(), QUrl(QStringLiteral("qrc:/offline.html")), 15000);
    QCOMPARE(view.isReloadPending(), true);
    QCOMPARE(loads.count(), 1);
    // The retry runs again and again but does not load the shown page again.
    Quiet::wait(3 * reloadInterval + Quiet::events);
    QCOMPARE(view.isReloadPending(), true);
    QCOMPARE(loads.count(), 1);

    // Pages from files reach nothing else; addresses that are no page are not loaded.
    QCOMPARE(view.page()->settings()->testAttribute(QWebSettings::LocalContentCanAccessFileUrls), false);
    QCOMPARE(view.page()->settings()->testAttribute(QWebSettings::LocalContentCanAccessRemoteUrls), false);
    // A script address is handed to start while the offline page is shown. Both the unchanged
    // address and the unchanged load count are checked, since either alone could hide a load that
    // was begun.
    view.start(QUrl(QStringLiteral("javascript:alert(1)")));
    Quiet::wait();
    QCOMPARE(view.url(), QUrl(QStringLiteral("qrc:/offline.html")));
    QCOMPARE(loads.count(), 1);

    // start ends the retries and loads the page whatever the network says.
    view.start(QUrl(QStringLiteral("http://127.0.0.1:1/charts/index.html")));
    QCOMPARE(view.isReloadPending(), false);
    // The allowed origin is compared straight after start, before the load can finish, so it has
    // to be set by start itself and not by a successful load.
    QCOMPARE(view.scriptsManager()->page()->allowedOrigin().port(), 1);
    // Waits for two more intervals, so that a retry timer left running by start would have had
    // time to act.
    Quiet::wait(2 * reloadInterval + Quiet::events);
    QCOMPARE(view.isReloadPending(), false);
}

// The widget is put together by hand instead of through the fixture's open, because the signal
// handlers must be connected before start sets the page loading.
void TstInfographicWidget::firstRequestAfterReadyAndDebounce()
{
    InfographicFixture f;
    QVERIFY(f.login());
    f.addGroup(-1, QStringLiteral("Автопарк"), {1, 2, 3});
    // The selection is made before the widget exists, so no change signal reaches it later. The
    // widget has to pick up the item already chosen once the page is ready.
    f.select(2);
    f.widget = new InfographicWidget(&f.window, f.client.get(), &f.common, f.settings.get());
    f.widget->setDevicesList(f.devices);
    QElapsedTimer sinceAttach;
    QObject::connect(f.widget->webView()->scriptsManager()->webBridge(), &WebBridge::firedInitComplited, &f.window,
                     [&sinceAttach] { sinceAttach.start(); });
    // Nothing is asked before the page says it is ready; the request follows after the debounce.
    int requestsAtReady = -1;
    QObject::connect(f.widget->webView()->scriptsManager(), &AbstractWebScriptsManager::ready, &f.window,
                     [&f, &requestsAtReady] { requestsAtReady = f.requests().size(); });
    f.widget->start();
    QTRY_VERIFY_WITH_TIMEOUT(f.requests().size() == 1, 30000);
    const qint64 elapsed = sinceAttach.elapsed();
    QCOMPARE(requestsAtReady, 0);
    // Coarse timers may fire up to 5 % early: 3 s ready delay + 1 s debounce, less the slack.
    QVERIFY2(elapsed >= 3600, qPrintable(QString::number(elapsed)));
    QCOMPARE(InfographicFixture::ids(f.requests().first()), QList<int>{2});
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), f.server->account().object(2)->name)));
    QCOMPARE(f.requests().size(), 1);
    QCOMPARE(f.widget->saveButton()->isEnabled(), true);
}

void TstInfographicWidget::quickSelectionsSendOneRequest()
{
    InfographicFixture f;
    QVERIFY(f.login());
    f.addGroup(-1, QStringLiteral("Автопарк"), {1, 2, 3});
    const int requestDelay = 1000;
    QVERIFY(f.open(0, requestDelay));
    Quiet::wait();
    // Opening the dock with nothing selected must not send a request. This also makes the count of
    // one below belong to the selections alone.
    QCOMPARE(f.requests().size(), 0);
    // Each choice well inside the delay that gathers them.
    const int gap = requestDelay * 3 / 10;
    f.select(-1);
    QTest::qWait(gap);
    f.select(2);
    QTest::qWait(gap);
    f.select(-1);
    QTRY_COMPARE_WITH_TIMEOUT(f.requests().size(), 1, 15000);
    QCOMPARE(InfographicFixture::ids(f.requests().first()), (QList<int>{1, 2, 3}));
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Группа"), QStringLiteral("Автопарк"))));
    // The same item again (a signal without a change) asks nothing.
    emit f.devices->model()->currentItemChangedQML();
    Quiet::wait(requestDelay + Quiet::animations);
    QCOMPARE(f.requests().size(), 1);
}

void TstInfographicWidget::objectLimit_data()
{
    QTest::addColumn<int>("objects");
    QTest::addColumn<bool>("sent");
    // The two rows sit on either side of the limit: 1000 objects are still sent, 1001 are refused
    // before any request.
    QTest::newRow("1000-objects") << 1000 << true;
    QTest::newRow("1001-objects") << 1001 << false;
}

void TstInfographicWidget::objectLimit()
{
    QFETCH(int, objects);
    QFETCH(bool, sent);
    InfographicFixture f;
    QVERIFY(f.login());
    QList<int> ids;
    // Ids from 100001 upwards are unknown to the demo server. The size of the request can be
    // tested without a thousand real objects, at the price that the accepted request ends in the
    // failure message instead of a chart.
    for (int id = 1; id <= objects; ++id)
        ids.append(100000 + id);
    f.addGroup(-7, QStringLiteral("Большая"), ids);
    QVERIFY(f.open());
    f.select(-7);
    if (sent) {
        QTRY_COMPARE_WITH_TIMEOUT(f.requests().size(), 1, 15000);
        QCOMPARE(f.requests().first().iddevlist_size(), objects);
        // Objects the server does not know: the loader gives way to a message.
        QTRY_COMPARE_WITH_TIMEOUT(f.page().value(QStringLiteral("message")).toString(),
                                  InfographicWidget::FailedMessage, 5000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(f.page().value(QStringLiteral("message")).toString(),
                                  InfographicWidget::TooManyObjectsMessage, 5000);
        // The line break is the page's own element; the lines stay text.
        QCOMPARE(f.page().value(QStringLiteral("messageText")).toString(),
                 QStringLiteral("Выберите группу, содержащуюне более 1000 объектов"));
        // One element inside the message is the line break. It adds nothing to the text content,
        // which is why the two lines run together in the expected string above.
        QCOMPARE(f.page().value(QStringLiteral("messageElements")).toInt(), 1);
        Quiet::wait();
        QCOMPARE(f.requests().size(), 0);
    }
}

// Each name holds characters that are special to one step on the way to the page: quotes and
// backslashes in script strings, numbered markers in QString::arg, line separators in script
// source, and tags in HTML. For instance, a name with %1 would be altered if a later arg call ran
// over text that already contains it.
void TstInfographicWidget::titleArrivesExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("apostrophe-backslash") << QStringLiteral("O'Brien\\x");
    QTest::newRow("percent-markers") << QStringLiteral("Тягач %2 и %3 %1");
    QTest::newRow("line-separators") << QStringLiteral("A\u2028B\u2029C\r\nD");
    QTest::newRow("markup-and-quotes") << QStringLiteral("</script><b>\"x\"</b>');alert(1);//");
}

void TstInfographicWidget::titleArrivesExactly()
{
    QFETCH(QString, name);
    InfographicFixture f;
    QVERIFY(f.login());
    f.devices->model()->appendItem(new QmlTreeModelItem(1, name));
    QVERIFY(f.open());
    f.select(1);
    const QString title = f.titleFor(QStringLiteral("Объект"), name);
    QVERIFY2(f.waitForChart(title), qPrintable(f.page().value(QStringLiteral("title")).toString()));
    QCOMPARE(f.widget->title(), title);
    // The report JSON reached the page as the exact text and nothing ran besides.
    const QJsonArray calls = f.page().value(QStringLiteral("calls")).toArray();
    // The loop keeps the last setChartsData call, because the page's record also holds other calls
    // and only the latest one belongs to the chart now shown.
    QJsonObject last;
    for (const QJsonValue &call : calls) {
        if (call.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("setChartsData"))
            last = call.toObject();
    }
    const QJsonArray args = last.value(QStringLiteral("args")).toArray();
    // The arguments are the title, the report as JSON text and one more value. The report travels
    // as a string, so it has to be parsed a second time here.
    QCOMPARE(args.size(), 3);
    QCOMPARE(args.at(0).toString(), title);
    const QJsonObject report = QJsonDocument::fromJson(args.at(1).toString().toUtf8()).object();
    QCOMPARE(report.value(QStringLiteral("name")).toString(), QStringLiteral("Infographic"));
    // "objects" and "days", and "shifts" once the first duty shift has begun.
    QCOMPARE(report.value(QStringLiteral("tables")).toArray().at(1).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("days"));
    // The heading shows the title with the name as it stands.
    QCOMPARE(f.widget->webView()->page()->mainFrame()->evaluateJavaScript(
                 QStringLiteral("document.getElementById('title').textContent")).toString(),
             title);
    // No child elements means that the markup in the name was not parsed as HTML; the text
    // comparison alone does not prove that, as text content leaves tags out.
    QCOMPARE(f.widget->webView()->page()->mainFrame()->evaluateJavaScript(
                 QStringLiteral("document.getElementById('title').children.length")).toInt(),
             0);
}

void TstInfographicWidget::shiftsDrawnBesideDays_data()
{
    QTest::addColumn<QStringList>("shifts");
    QTest::newRow("no-shifts") << QStringList();
    QTest::newRow("day-and-night") << QStringList{QStringLiteral("Дневная смена"), QStringLiteral("Ночная смена")};
    QTest::newRow("markup-in-a-name") << QStringList{QStringLiteral("<b>Смена</b>"), QStringLiteral("Вторая")};
}

// Calls the page's setChartsData directly with a handmade report instead of selecting an object,
// so the shift names and the presence of the shifts table are under the test's control.
void TstInfographicWidget::shiftsDrawnBesideDays()
{
    QFETCH(QStringList, shifts);
    InfographicFixture f;
    QVERIFY(f.login());
    QVERIFY(f.open());
    const auto field = [](const char *name, int type) {
        return QJsonObject{{QStringLiteral("name"), QLatin1String(name)}, {QStringLiteral("type"), type}};
    };
    // Cell values go as strings, numbers included; the type numbers in the field descriptions go
    // with them. The order of the values must follow the order of the fields in the table.
    const auto row = [](const QStringList &values) {
        return QJsonObject{{QStringLiteral("values"), QJsonArray::fromStringList(values)}};
    };
    const qint64 day = 1767214800; // a Monday, 00:00 at UTC+3
    QJsonArray days;
    QJsonArray shiftRows;
    for (int i = 0; i < 3; ++i) {
        const QString start = QString::number(day + i * 86400);
        days.append(row({"1", start, "120.5", "36000", "4", "5", "30"}));
        // Two shifts over three days make six rows. Their mileages are 40 and 60, which do not add
        // up to the day's 120.5; this test looks at the number, order and names of the charts and
        // not at sums.
        for (int s = 0; s < shifts.size(); ++s)
            shiftRows.append(row({"1", start, shifts.at(s), start, QString::number(40 + s * 20), "18000", "2", "2", "15"}));
    }
    QJsonArray tables{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("objects")},
                    {QStringLiteral("fields"), QJsonArray{field("id", 1), field("object", 0)}},
                    {QStringLiteral("rows"), QJsonArray{row({"1", "Тягач"})}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("days")},
                    {QStringLiteral("fields"), QJsonArray{field("id", 1), field("day", 5), field("mileage", 3),
                                                          field("engine_hours", 6), field("trips", 1),
                                                          field("parkings", 1), field("fuel", 3)}},
                    {QStringLiteral("rows"), days}}};
    // Without shifts the table is left out entirely instead of being sent with no rows, so the
    // page has to cope with a report of two tables.
    if (!shifts.isEmpty()) {
        tables.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("shifts")},
            {QStringLiteral("fields"), QJsonArray{field("id", 1), field("day", 5), field("shift", 0), field("start", 5),
                                                  field("mileage", 3), field("engine_hours", 6), field("trips", 1),
                                                  field("parkings", 1), field("fuel", 3)}},
            {QStringLiteral("rows"), shiftRows}});
    }
    const QByteArray report = QJsonDocument(QJsonObject{{QStringLiteral("tables"), tables}}).toJson(QJsonDocument::Compact);
    // The last argument matches the zone in which the days begin: 1767214800 + 10800 is an exact
    // multiple of 86400, so the first day starts at midnight at UTC+3.
    const QJsonArray args{QStringLiteral("Смены"), QString::fromUtf8(report), 10800};
    QWebFrame *frame = f.widget->webView()->page()->mainFrame();
    // The arguments are written as a JSON array, which doubles as a script literal, and apply
    // spreads them over the parameters. The inner report is escaped by the outer JSON step, so it
    // needs no quoting of its own.
    frame->evaluateJavaScript(QStringLiteral("setChartsData.apply(null, %1)")
                                  .arg(QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))));
    // No polling is needed here: evaluateJavaScript returns after the script has run, and the
    // charts are expected to be drawn within that call.
    const QJsonObject page = f.page();
    // Shifts add two charts, one for mileage and one for engine hours, to the five that are drawn
    // without them: 5 + 2 = 7.
    QCOMPARE(page.value(QStringLiteral("shiftCharts")).toInt(), shifts.isEmpty() ? 0 : 2);
    QCOMPARE(page.value(QStringLiteral("charts")).toInt(), shifts.isEmpty() ? 5 : 7);
    QStringList shown;
    for (const QJsonValue &name : page.value(QStringLiteral("shifts")).toArray())
        shown << name.toString();
    QCOMPARE(shown, shifts);
    // Each per-shift chart follows the per-day chart of its figure; names stay text.
    const QStringList captions = frame->evaluateJavaScript(QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('.caption'), function (c) { return c.textContent; })"))
                                     .toStringList();
    if (shifts.isEmpty()) {
        QCOMPARE(captions.indexOf(QStringLiteral("Пробег по сменам, км")), -1);
    } else {
        QCOMPARE(captions.indexOf(QStringLiteral("Пробег по сменам, км")),
                 captions.indexOf(QStringLiteral("Пробег по дням, км")) + 1);
        QCOMPARE(captions.indexOf(QStringLiteral("Моточасы по сменам, ч")),
                 captions.indexOf(QStringLiteral("Моточасы по дням, ч")) + 1);
    }
    // Matters for the row whose shift name contains a bold tag: had the name been inserted as
    // markup, a b element would appear among the charts.
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.querySelectorAll('#charts b').length")).toInt(), 0);
}

void TstInfographicWidget::shiftBarsAddUpToTheHeadline_data()
{
    // The period's start, in days before today (-1: the default, the
    // previous week), and its length.
    QTest::addColumn<int>("daysBack");
    QTest::addColumn<bool>("fortnight");
    QTest::newRow("previous-week") << -1 << false;
    // Fourteen days from 20 days back end 6 days before today, so this period is wholly past.
    QTest::newRow("past-fortnight") << 20 << true;
    // Seven days from 3 days back end 4 days after today. This is the row that takes the branches
    // for a period that is still running.
    QTest::newRow("week-up-to-now") << 3 << false;
}

// The bus' shift bars against the headline, over periods whose start and
// end cut a night shift: the night before the period counts its morning and
// the last night its evening, each drawn and marked as partial, and the bars
// add up to the headline's mileage and engine hours.
void TstInfographicWidget::shiftBarsAddUpToTheHeadline()
{
    QFETCH(int, daysBack);
    QFETCH(bool, fortnight);
    InfographicFixture f;
    QVERIFY(f.login());
    const DemoObject *bus = f.server->account().object(25);
    QVERIFY(bus);
    // Stops early with a clear message if id 25 is no longer the bus with day and night shifts on
    // which the expectations below rest.
    QCOMPARE(bus->name, QStringLiteral("ПАЗ В845ЕО16"));
    f.addGroup(-1, QStringLiteral("Автобусы"), {25});
    QVERIFY(f.open());
    // Start and length are set before the selection, so the request already carries the final
    // period and the chart awaited is the right one.
    if (daysBack >= 0)
        f.widget->setPeriodStart(QDate::currentDate().addDays(-daysBack));
    if (fortnight)
        f.widget->fourteenDaysButton()->click();
    f.select(25);
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), bus->name), 20000));
    const QJsonObject page = f.page();
    QCOMPARE(page.value(QStringLiteral("shiftCharts")).toInt(), 2);

    const QJsonObject totals = page.value(QStringLiteral("totals")).toObject();
    const QJsonObject shifts = page.value(QStringLiteral("shiftTotals")).toObject();
    const double km = totals.value(QStringLiteral("mileage")).toDouble();
    const double hours = totals.value(QStringLiteral("hours")).toDouble();
    // The tolerance below is relative, for example 0.001 km at 1000 km. With a total of 0 the
    // comparison would be 0 < 0 and fail, so this check names the real cause first. The same
    // relative limit makes the engine hours need a total above 0.
    QVERIFY(km > 0);
    QVERIFY(page.value(QStringLiteral("summaryText")).toString().contains(QString::number(km, 'f', 1)));
    QVERIFY2(qAbs(shifts.value(QStringLiteral("mileage")).toDouble() - km) < 1e-6 * km,
             qPrintable(QStringLiteral("shifts %1 km, headline %2 km")
                            .arg(shifts.value(QStringLiteral("mileage")).toDouble(), 0, 'f', 6)
                            .arg(km, 0, 'f', 6)));
    QVERIFY(qAbs(shifts.value(QStringLiteral("hours")).toDouble() - hours) < 1e-6 * hours);

    // The partial bars, per chart: the night before the start, and the last
    // night (or, with the period reaching today, the shift running now).
    const QDate start = f.widget->periodStart().date();
    // The end is the midnight after the last day, so the last night belongs to the day before it.
    // For 6 to 13 May the expected partial nights are 05.05 and 12.05.
    const QDate end = f.widget->periodEnd().date();
    // Each entry joins chart, day and series with spaces, such as "Пробег по сменам, км 05.05
    // Ночная смена", so that one string comparison covers all three.
    QStringList partial;
    for (const QJsonValue &bar : page.value(QStringLiteral("partialBars")).toArray()) {
        const QJsonObject o = bar.toObject();
        partial << o.value(QStringLiteral("chart")).toString() + QLatin1Char(' ') + o.value(QStringLiteral("day")).toString()
                + QLatin1Char(' ') + o.value(QStringLiteral("series")).toString();
    }
    const QString before = start.addDays(-1).toString(QStringLiteral("dd.MM")) + QStringLiteral(" Ночная смена");
    const QString last = end.addDays(-1).toString(QStringLiteral("dd.MM")) + QStringLiteral(" Ночная смена");
    QVERIFY2(partial.contains(QStringLiteral("Пробег по сменам, км ") + before), qPrintable(partial.join("; ")));
    QVERIFY2(partial.contains(QStringLiteral("Моточасы по сменам, ч ") + before), qPrintable(partial.join("; ")));
    // A period whose closing midnight has passed has exactly four partial bars: two nights on each
    // of two charts. The comparison also fixes their order, mileage before engine hours and the
    // earlier night first.
    if (end <= QDate::currentDate()) {
        QCOMPARE(partial, (QStringList{QStringLiteral("Пробег по сменам, км ") + before,
                                       QStringLiteral("Пробег по сменам, км ") + last,
                                       QStringLiteral("Моточасы по сменам, ч ") + before,
                                       QStringLiteral("Моточасы по сменам, ч ") + last}));
    } else {
        // The shift running now is partial too, unless one has just ended.
        QVERIFY2(partial.size() == 4 || partial.size() == 2, qPrintable(partial.join(QStringLiteral("; "))));
    }
    // Each partial bar is hatched and tells which part it counts; the
    // legend explains the hatching.
    QWebFrame *frame = f.widget->webView()->page()->mainFrame();
    // Fill and tooltip text are joined into one string, so the start of each tip shows the
    // hatching and its end shows the counted part of the shift.
    const QStringList tips = frame->evaluateJavaScript(QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('rect.bar.partial'), function (r) {"
        " return r.getAttribute('fill') + ' ' + r.textContent; })")).toStringList();
    QCOMPARE(tips.size(), partial.size());
    for (const QString &tip : tips)
        QVERIFY2(tip.startsWith(QStringLiteral("url(#hatch-")), qPrintable(tip));
    // One matching tip is enough. The parameter named end hides the period's end date inside this
    // lambda.
    const auto tipEndingWith = [&tips](const QString &end) {
        return std::any_of(tips.cbegin(), tips.cend(), [&end](const QString &tip) { return tip.endsWith(end); });
    };
    // The night shift runs from 20:00 to 08:00 and the period begins at midnight, so the night
    // before it counts from 00:00 to 08:00. At the other end the cut leaves 20:00 to 00:00, which
    // is expected only once that night is over.
    QVERIFY2(tipEndingWith(QStringLiteral("(неполная смена: учтено 00:00–08:00)")), qPrintable(tips.join("; ")));
    if (end <= QDate::currentDate())
        QVERIFY2(tipEndingWith(QStringLiteral("(неполная смена: учтено 20:00–00:00)")), qPrintable(tips.join("; ")));
    const QStringList legends = frame->evaluateJavaScript(QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('.legend text'), function (t) { return t.textContent; })"))
                                    .toStringList();
    // Two entries, one in the legend of each shift chart.
    QCOMPARE(legends.count(QStringLiteral("неполная смена (обрезана периодом)")), 2);
}

void TstInfographicWidget::cachedChartWithoutRequestAndRefresh()
{
    InfographicFixture f;
    QVERIFY(f.login());
    f.addGroup(-1, QStringLiteral("Автопарк"), {1, 2, 3});
    QVERIFY(f.open());
    const QString first = f.server->account().object(1)->name;
    const QString second = f.server->account().object(2)->name;
    f.select(1);
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), first)));
    f.select(2);
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), second)));
    QCOMPARE(f.requests().size(), 2);
    // Waiting for both charts beforehand ensures that their results have arrived, so the return to
    // the first object can be served from the cache. The quiet wait then gives an unwanted request
    // time to appear.
    f.select(1);
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), first)));
    Quiet::wait();
    QCOMPARE(f.requests().size(), 2);
    // The other length is asked once; back to 7 days comes from the cache.
    f.widget->fourteenDaysButton()->click();
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), first)));
    QTRY_COMPARE_WITH_TIMEOUT(f.requests().size(), 3, 15000);
    QCOMPARE(f.requests().last().timeend() - f.requests().last().timestart(), 14u * 86400u);
    f.widget->sevenDaysButton()->click();
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), first)));
    Quiet::wait();
    QCOMPARE(f.requests().size(), 3);
    // Refresh asks again for what is cached.
    f.widget->refreshButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.requests().size(), 4, 15000);
    // Refresh asks for the current selection alone, not for the other object that is cached too.
    QCOMPARE(InfographicFixture::ids(f.requests().last()), QList<int>{1});
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), first)));
}

void TstInfographicWidget::emptyResultShowsMessageAndSendsPending()
{
    InfographicFixture f;
    QVERIFY(f.login());
    f.addGroup(-1, QStringLiteral("Автопарк"), {1, 2, 3});
    // Stretches the report over several steps, so that the first one is still running when the
    // second object is chosen. If it ended sooner, the check for a single request after the quiet
    // wait would fail.
    f.reports->setStepInterval(150);
    QVERIFY(f.open());
    // A period that has not begun: the server lists nothing.
    f.widget->setPeriodStart(QDate::currentDate().addDays(14));
    f.select(1);
    QTRY_COMPARE_WITH_TIMEOUT(f.requests().size(), 1, 15000);
    QCOMPARE(f.widget->isBusy(), true);
    QTRY_COMPARE_WITH_TIMEOUT(f.page().value(QStringLiteral("loader")).toBool(), true, 15000);
    // Chosen while the first runs: it waits, and goes out when the first ends empty.
    f.select(2);
    Quiet::wait();
    QCOMPARE(f.requests().size(), 1);
    // Nothing is clicked or selected between the two counts, so the second request can come only
    // from the widget sending the choice it had kept.
    QTRY_COMPARE_WITH_TIMEOUT(f.requests().size(), 2, 15000);
    QCOMPARE(InfographicFixture::ids(f.requests().last()), QList<int>{2});
    QTRY_COMPARE_WITH_TIMEOUT(f.page().value(QStringLiteral("message")).toString(), InfographicWidget::NoDataMessage,
                              5000);
    QCOMPARE(f.page().value(QStringLiteral("loader")).toBool(), false);
    QCOMPARE(f.widget->isBusy(), false);
    QCOMPARE(f.requests().size(), 2);
}

void TstInfographicWidget::failedResultShowsMessage_data()
{
    QTest::addColumn<QList<int>>("objects");
    // With an empty list the loop in the test adds no children, so the selected group has nothing
    // to report on. The other row gives the group one child that the server does not know. Both
    // must end in the same message.
    QTest::newRow("group-without-objects") << QList<int>();
    QTest::newRow("unknown-object") << QList<int>{987654};
}

void TstInfographicWidget::failedResultShowsMessage()
{
    QFETCH(QList<int>, objects);
    InfographicFixture f;
    QVERIFY(f.login());
    f.addGroup(-1, QStringLiteral("Автопарк"), {1});
    auto *group = new QmlTreeModelItem(-5, QStringLiteral("Пустая"));
    f.devices->model()->appendItem(group);
    for (int id : objects)
        f.devices->model()->appendItem(new QmlTreeModelItem(id, QStringLiteral("?")), group);
    QVERIFY(f.open());
    f.select(-5);
    QTRY_COMPARE_WITH_TIMEOUT(f.page().value(QStringLiteral("message")).toString(), InfographicWidget::FailedMessage,
                              5000);
    QCOMPARE(f.page().value(QStringLiteral("loader")).toBool(), false);
    QCOMPARE(f.widget->isBusy(), false);
    // The dock still works afterwards.
    f.select(1);
    QVERIFY(f.waitForChart(f.titleFor(QStringLiteral("Объект"), f.server->account().object(1)->name)));
}

void TstInfographicWidget::savingProposesNameAndRemembersFolder()
{
    InfographicFixture f;
    QVERIFY(f.login());
    // The slash in the name would act as a folder separator in a file name, so it checks the
    // replacement on the whole path from title to dialog.
    f.addGroup(-3, QStringLiteral("Ф/1"), {1, 2});
    QVERIFY(f.open());
    f.widget->setPeriodStart(QDate(2024, 5, 6));
    f.select(-3);
    const QString title = QStringLiteral("Группа: 'Ф/1', период: 06.05.24 - 13.05.24");
    QVERIFY(f.waitForChart(title));
    QCOMPARE(InfographicWidget::imageFileName(title), QStringLiteral("Группа- 'Ф-1', период- 06.05.24 - 13.05.24.png"));
    // Traced: the outer spaces are trimmed, the backslash is dropped, the double quote becomes an
    // apostrophe, and the six characters < > | ? * : become six hyphens.
    QCOMPARE(InfographicWidget::imageFileName(QStringLiteral(" a\\b\"c<>|?*: ")), QStringLiteral("ab'c------.png"));

    QTRY_COMPARE(f.widget->saveButton()->isEnabled(), true);
    f.widget->saveButton()->click();
    // The dialog can be looked up right after the click because the click returns while it is
    // open. A dialog that ran its own event loop would block the test here.
    auto *dialog = f.widget->findChild<QFileDialog *>(QStringLiteral("infographicSaveDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Сохранение"));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Формат PNG (*.png)")});
    // An existing folder is proposed, whether or not there is a documents folder.
    const QString proposed = InfographicWidget::proposedFolder(QString());
    QVERIFY2(QDir(proposed).exists(), qPrintable(proposed));
    QCOMPARE(dialog->selectedFiles().value(0),
             proposed + QStringLiteral("/Группа- 'Ф-1', период- 06.05.24 - 13.05.24.png"));
    const QString target = f.dir.filePath(QStringLiteral("pictures/chart.png"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    dialog->selectFile(target);
    // The page's size as laid out when it was saved (a pending layout is done first).
    QSize page;
    QObject::connect(dialog, &QFileDialog::fileSelected, &f.window, [&f, &page] {
        page = f.widget->webView()->page()->mainFrame()->contentsSize();
    });
    // The cast is needed to call accept from outside: QFileDialog makes its override protected,
    // while QDialog declares it public. The call is virtual, so the file dialog's version still
    // runs.
    static_cast<QDialog *>(dialog)->accept();
    QTRY_VERIFY(QFileInfo::exists(target));
    QImage picture(target);
    QVERIFY(!picture.isNull());
    // The whole page, the part below the view's edge included.
    QCOMPARE(picture.size(), page.expandedTo(f.widget->webView()->size()));
    // Drawing the whole page must not leave the viewport enlarged, or the view on screen would be
    // laid out for the wrong size.
    QCOMPARE(f.widget->webView()->page()->viewportSize(), f.widget->webView()->size());
    QCOMPARE(f.settings->value(QStringLiteral("Infographic/SavePath")).toString(), QFileInfo(target).absolutePath());

    // The next save starts in that folder; cancelling saves nothing.
    QTRY_VERIFY(!f.widget->findChild<QFileDialog *>(QStringLiteral("infographicSaveDialog")));
    f.widget->saveButton()->click();
    dialog = f.widget->findChild<QFileDialog *>(QStringLiteral("infographicSaveDialog"));
    QVERIFY(dialog);
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).absolutePath(), QFileInfo(target).absolutePath());
    dialog->reject();
    QCOMPARE(f.settings->value(QStringLiteral("Infographic/SavePath")).toString(), QFileInfo(target).absolutePath());

    // A folder that went away is not proposed; a save that fails says so in a box.
    QVERIFY(QDir(QFileInfo(target).absolutePath()).removeRecursively());
    QVERIFY(QDir(InfographicWidget::proposedFolder(QFileInfo(target).absolutePath())).exists());
    QTRY_VERIFY(!f.widget->findChild<QFileDialog *>(QStringLiteral("infographicSaveDialog")));
    f.widget->saveButton()->click();
    dialog = f.widget->findChild<QFileDialog *>(QStringLiteral("infographicSaveDialog"));
    QVERIFY(dialog);
    QVERIFY(QDir(QFileInfo(dialog->selectedFiles().value(0)).absolutePath()).exists());
    // The target lies in the folder just removed, so writing the picture fails and the error box
    // is the expected outcome.
    dialog->selectFile(target);
    static_cast<QDialog *>(dialog)->accept();
    QMessageBox *box = nullptr;
    // The assignment inside the condition is repeated on each poll and leaves the box in the
    // variable for the checks below.
    QTRY_VERIFY((box = f.widget->findChild<QMessageBox *>(QStringLiteral("infographicSaveError"))));
    QVERIFY(box->text().contains(target));
    QVERIFY(!QFileInfo::exists(target));
    box->accept();
}

void TstInfographicWidget::fileNameCarriesTheHeadingsPeriod_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("timeOffset");
    QTest::addColumn<QString>("period");
    // Today is read once, so the start and the expected text of the last two rows cannot fall on
    // different days.
    const QDate today = QDate::currentDate();
    const auto text = [](const QDate &first, const QDate &last) {
        return first.toString(QStringLiteral("dd.MM.yy")) + QStringLiteral(" - ") + last.toString(QStringLiteral("dd.MM.yy"));
    };
    // Every period ends at 00:00 of the day after its last day, and its
    // title names that day as its end.
    QTest::newRow("week-ends-at-midnight") << QDate(2024, 5, 6) << 7 << 0 << QStringLiteral("06.05.24 - 13.05.24");
    QTest::newRow("fortnight") << QDate(2024, 5, 6) << 14 << 0 << QStringLiteral("06.05.24 - 20.05.24");
    QTest::newRow("across-the-year-end") << QDate(2025, 12, 29) << 7 << 0 << QStringLiteral("29.12.25 - 05.01.26");
    // The zone must not shift the dates in the title. The request for this row starts at 6 May
    // 00:00 less five hours, which is 5 May 19:00, yet the text still has to say 06.05.24.
    QTest::newRow("zone-ahead-of-local") << QDate(2024, 5, 6) << 7 << 5 * 3600 << QStringLiteral("06.05.24 - 13.05.24");
    QTest::newRow("zone-behind-local") << QDate(2024, 5, 6) << 7 << -10 * 3600 << QStringLiteral("06.05.24 - 13.05.24");
    QTest::newRow("ends-today") << today.addDays(-6) << 7 << 0 << text(today.addDays(-6), today.addDays(1));
    // The bars stop at today; the heading still names the whole period.
    QTest::newRow("reaches-past-today") << today.addDays(-2) << 7 << 0 << text(today.addDays(-2), today.addDays(5));
}

// The picture is saved under the name of the heading it shows: the same
// first and last day, whatever the period and the chosen time zone.
void TstInfographicWidget::fileNameCarriesTheHeadingsPeriod()
{
    QFETCH(QDate, start);
    QFETCH(int, days);
    QFETCH(int, timeOffset);
    QFETCH(QString, period);
    InfographicFixture f;
    // Set before the dock is opened, so the widget works with the chosen zone from its first
    // request on.
    f.common.timeOffset = timeOffset;
    QVERIFY(f.login());
    const QString name = f.server->account().object(1)->name;
    f.devices->model()->appendItem(new QmlTreeModelItem(1, name));
    QVERIFY(f.open());
    if (days == 14)
        f.widget->fourteenDaysButton()->click();
    f.widget->setPeriodStart(start);
    QCOMPARE(f.widget->days(), days);
    f.select(1);
    // The title is spelled out here instead of taken from the fixture's titleFor, so the expected
    // period comes from the data row alone.
    const QString title = QStringLiteral("Объект: '") + name + QStringLiteral("', период: ") + period;
    QVERIFY2(f.waitForChart(title), qPrintable(f.page().value(QStringLiteral("title")).toString()));
    const QString heading = f.widget->webView()->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("document.getElementById('title').textContent")).toString();
    QCOMPARE(heading, title);

    QTRY_COMPARE(f.widget->saveButton()->isEnabled(), true);
    f.widget->saveButton()->click();
    auto *dialog = f.widget->findChild<QFileDialog *>(QStringLiteral("infographicSaveDialog"));
    QVERIFY(dialog);
    // The proposed name is read before the dialog is dismissed, since the dialog may be deleted
    // after that.
    const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    dialog->reject();
    QCOMPARE(proposed, InfographicWidget::imageFileName(heading));
    // Checks the period on its own as well, because comparing with imageFileName alone would pass
    // if heading and file name shared the same wrong dates. The colon after the word has become a
    // hyphen.
    QVERIFY2(proposed.endsWith(QStringLiteral("период- ") + period + QStringLiteral(".png")), qPrintable(proposed));
}

void TstInfographicWidget::resizeUpdatesOnlyAReadyPage()
{
    InfographicFixture f;
    QVERIFY(f.login());
    // This widget is shown and resized but never started, so its page is not ready. A resize must
    // not even queue a script call, or it would run later against a page that already has its
    // size.
    f.widget = new InfographicWidget(&f.window, f.client.get(), &f.common, f.settings.get());
    f.widget->show();
    f.widget->resize(700, 500);
    QCOMPARE(f.widget->webView()->scriptsManager()->queueLength(), 0);
    // Removes the first widget before the fixture opens its own in the same window.
    delete f.widget.data();
    QVERIFY(f.open());
    f.widget->show();
    const auto updates = [&f] {
        int n = 0;
        for (const QJsonValue &call : f.page().value(QStringLiteral("calls")).toArray())
            n += call.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("updateInfographic") ? 1 : 0;
        return n;
    };
    // Opening and showing may already have caused updates, so the resize is measured against this
    // count and not against zero.
    const int before = updates();
    f.widget->resize(800, 560);
    QTRY_COMPARE_WITH_TIMEOUT(updates(), before + 1, 15000);
}

// Supplies main with an application object and runs the class. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and its generated code needs the full
// definition.
QTEST_MAIN(TstInfographicWidget)
#include "tst_infographicwidget.moc"
