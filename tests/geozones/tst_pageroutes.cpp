/*
 * Drives a PageRoutes form against a demo server with scripted prompts, then checks what the form
 * shows, which save calls go out and what the server ends up holding. Each test calls openPage
 * itself, so that it can first change the server's data, and then picks a route with selectRoute
 * and edits the form's widgets or, through editPoints, its points. Packets are recorded from the
 * end of openPage on, and saveCalls picks the route saves out of them. Requests and replies travel
 * asynchronously: expected results are polled with a timeout, while the absence of a save is
 * checked after a quiet wait.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>

#include "geoeditfixture.h"
#include "geozones/dialogrouteeditor.h"
#include "geozones/pageroutes.h"
#include "packet.pb.h"
#include "simplegeozoneslistwidget/simplegeozonestreeview.h"
#include "table.pb.h"
#include "quiet.h"

namespace {

// The arguments of the routes' save calls among the packets sent.
QList<PBGetTable> saveCalls(const QList<PBPacket> &sent)
{
    // Sending order is kept. Packets that fail to parse or carry another table call are skipped,
    // so an empty list means that no route save was recorded.
    QList<PBGetTable> calls;
    for (const PBPacket &packet : packetsOf(sent, PTGetTable)) {
        PBGetTable call;
        if (call.ParseFromString(packet.data()) && call.name() == "geozones.cl_routes_save")
            calls << call;
    }
    return calls;
}

}

// The server is started once and shared by the tests; the cache, client, page and recorded packets
// are renewed around each of them.
class TestPageRoutes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these three slots by name: initTestCase runs once, init and cleanup run around
    // each test and each of its data rows.
    void initTestCase();
    void init();
    void cleanup();

    void pointsListed();
    void emptyPointsListIsEmpty();
    void saveChecks_data();
    void saveChecks();
    void limitsSentWhole_data();
    void limitsSentWhole();
    void failedSaveKeepsForm();
    void addWhileModifiedAsks_data();
    void addWhileModifiedAsks();
    void newRouteStartsEmptyAndCancelRemovesIt();
    void otherRouteWhileModifiedAsks();
    void otherRouteAfterFormEditAsks_data();
    void otherRouteAfterFormEditAsks();
    void unchangedFormAsksNothing();
    void maxLengthRange();
    void deleteRoute();
    void controlGeozoneDialog();

private:
    // The helpers that use QVERIFY or QFAIL return void because those macros leave the function
    // with a plain return on failure.
    void openPage();
    int routeId(const QString &name);
    void selectRoute(int id);
    // Opens the route editor, has fn change its points and presses OK.
    void editPoints(const std::function<void(DialogRouteEditor *)> &fn);
    // Finds a child by object name and type and gives null if either differs, so the names in the
    // form and the strings in these tests must change together.
    template<typename T> T *field(const char *name) const { return m_page->findChild<T *>(QLatin1String(name)); }
    QPushButton *button(const char *name) const { return field<QPushButton>(name); }
    // Skipping empty parts makes an empty text give an empty list; a plain split would give one
    // empty string.
    QStringList pointLines() const
    {
        return field<QTextEdit>("tEdGeozones")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    GeoEditServer m_server;
    // Answers questions from the queued answers. With none queued, a question stays open in
    // pendingQuestion until the test calls it with true or false.
    FakePrompts m_prompts;
    std::unique_ptr<GeoZonesClient> m_client;
    // Works on the raw pointer of m_client, so it is declared after the client and reset before
    // it.
    std::unique_ptr<PageRoutes> m_page;
    QList<PBPacket> m_sent;
    // Context object for the recording that writes into m_sent. It is declared after the list, so
    // it is destroyed first.
    std::unique_ptr<QObject> m_context;
};

void TestPageRoutes::initTestCase()
{
    QVERIFY(m_server.start());
}

void TestPageRoutes::init()
{
    // Runs before each data row too, so neither prompts nor packets of the previous row can
    // satisfy a check in the next.
    QVERIFY(m_server.openCache());
    m_prompts.clear();
    m_server.messages.clear();
    m_sent.clear();
}

void TestPageRoutes::cleanup()
{
    // The page goes before the client it points to, and the cache is closed last, once neither of
    // them exists any more.
    m_page.reset();
    m_client.reset();
    m_context.reset();
    m_server.closeCache();
}

void TestPageRoutes::openPage()
{
    // The client is loaded before the page is built, so server data changed after this call does
    // not show up without another reload.
    m_client = m_server.newClient();
    QVERIFY(GeoEditServer::reload(m_client.get()));
    m_page = std::make_unique<PageRoutes>(m_client.get());
    // The fake prompts must be in place before a test triggers a question, a warning or a text
    // input, since the tests answer and inspect them there.
    m_page->setPrompts(m_prompts.prompts());
    m_page->init();
    m_page->resize(348, 673);
    m_page->show();
    m_page->reloadRoutes();
    m_context = std::make_unique<QObject>();
    // Recording starts last, which keeps the packets of the initial load out of m_sent.
    DemoClient::recordSent(m_server.connection.get(), m_context.get(), &m_sent);
}

int TestPageRoutes::routeId(const QString &name)
{
    // Looks the name up in the server's data, not in the page. An unknown name gives 0, which is
    // also the id the page reports for a route not saved yet.
    for (const DemoRoute &route : m_server.org().routes) {
        if (route.name == name)
            return route.id;
    }
    return 0;
}

void TestPageRoutes::selectRoute(int id)
{
    // Rows carry the route id in Qt::UserRole. Setting the current index of the list takes the
    // same path as a user's choice, so with a modified form the page may ask first and stay on the
    // old route.
    QStandardItemModel *model = m_page->routesModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row)->data(Qt::UserRole).toInt() == id) {
            field<QListView>("listRoutes")->setCurrentIndex(model->index(row, 0));
            return;
        }
    }
    QFAIL("no such route");
}

void TestPageRoutes::editPoints(const std::function<void(DialogRouteEditor *)> &fn)
{
    // The click returns with the editor open, so the dialog can be looked up and driven from here
    // although it is modal.
    button("btnEdit")->click();
    auto *editor = m_page->findChild<DialogRouteEditor *>();
    QVERIFY(editor);
    QVERIFY(editor->isModal());
    fn(editor);
    editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // Waits until the editor is no longer a child of the page. Otherwise a later findChild could
    // return the closed dialog instead of a new one.
    QTRY_VERIFY(!m_page->findChild<DialogRouteEditor *>());
}

void TestPageRoutes::pointsListed()
{
    // The data is changed before openPage so that the page loads it. The list holds the geozone
    // with a minus sign and an id that no geozone has, to cover both kinds of line.
    const int store = m_server.geozoneId(QStringLiteral("Склад Запад"));
    m_server.org().geozones[store].name = QStringLiteral("Склад <b>Запад</b>");
    DemoRoute &route = m_server.org().routes.first();
    route.geozonesList = QStringLiteral("-%1,88888").arg(store);
    openPage();
    selectRoute(route.id);
    QCOMPARE(m_page->routePoints(), QList<int>({-store, 88888}));
    QCOMPARE(pointLines(), QStringList({QStringLiteral("1. Склад <b>Запад</b>"),
                                        QStringLiteral("2. Нет данных: ID 88888")}));
    // The tags in the name must be text, not formatting: the plain text shows them as typed and
    // the HTML holds them escaped.
    const QString html = field<QTextEdit>("tEdGeozones")->toHtml();
    QVERIFY(html.contains(QStringLiteral("&lt;b&gt;Запад&lt;/b&gt;")));
}

void TestPageRoutes::emptyPointsListIsEmpty()
{
    // Splitting an empty string at commas gives one empty part, which converts to 0, so an empty
    // list needs its own handling.
    DemoRoute &route = m_server.org().routes.first();
    route.geozonesList = QString();
    openPage();
    selectRoute(route.id);
    // No point 0 and no root "Все геозоны" taken for a geozone.
    QCOMPARE(m_page->routePoints(), QList<int>());
    QCOMPARE(pointLines(), QStringList());
    button("btnEdit")->click();
    auto *editor = m_page->findChild<DialogRouteEditor *>();
    QVERIFY(editor);
    QCOMPARE(editor->pointsModel()->rowCount(), 0);
    // Rejecting closes the editor without taking over its points.
    editor->reject();
    QTRY_VERIFY(!m_page->findChild<DialogRouteEditor *>());
}

void TestPageRoutes::saveChecks_data()
{
    // Each row breaks one rule only: the first has an empty name but keeps its points, the second
    // has a name but no points. The warning therefore tells which check stopped the save.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("noPoints");
    QTest::addColumn<QString>("warning");
    QTest::newRow("empty-name") << QString() << false << QStringLiteral("Название маршрута не может быть пустым.");
    QTest::newRow("no-points") << QStringLiteral("Маршрут") << true << QStringLiteral("Маршрут не содержит точек.");
}

void TestPageRoutes::saveChecks()
{
    QFETCH(QString, name);
    QFETCH(bool, noPoints);
    QFETCH(QString, warning);
    openPage();
    // The points are cleared before the name is set, through the editor, as a user would do it.
    if (noPoints)
        editPoints([](DialogRouteEditor *editor) { editor->pointsModel()->clear(); });
    field<QLineEdit>("edName")->setText(name);
    button("btnSave")->click();
    QCOMPARE(m_prompts.texts(QStringLiteral("warning")), QStringList{warning});
    QCOMPARE(m_prompts.shown.last().title, QStringLiteral("Ошибка"));
    // A missing packet cannot be polled for. The wait gives a wrongly sent save the time to be
    // recorded before the list is checked.
    Quiet::wait(Quiet::events);
    QVERIFY(saveCalls(m_sent).isEmpty());
}

void TestPageRoutes::limitsSentWhole_data()
{
    // An invalid time marks a row that leaves the stored limits untouched; a valid one is typed
    // into the form.
    QTest::addColumn<QString>("route");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("length");
    // 30 h and 1200 km survive a save of the route.
    QTest::newRow("thirty-hours-kept") << QStringLiteral("Междугородний рейс") << QTime() << 108000 << 1200;
    // 1 h 30 min is 3600 + 1800 = 5400 s. The length of 40 is the stored one, which the test does
    // not edit.
    QTest::newRow("ninety-minutes") << QStringLiteral("Объезд центра") << QTime(1, 30) << 5400 << 40;
}

void TestPageRoutes::limitsSentWhole()
{
    QFETCH(QString, route);
    QFETCH(QTime, time);
    QFETCH(int, duration);
    QFETCH(int, length);
    openPage();
    const int id = routeId(route);
    selectRoute(id);
    // Days are set to 0 so that the duration consists of the time field alone.
    if (time.isValid()) {
        field<QSpinBox>("spBoxMaxDurationDays")->setValue(0);
        field<QTimeEdit>("teMaxDuration")->setTime(time);
    } else {
        // The stored 108000 s are split over two fields: 1 day is 86400 s, and the remaining 21600
        // s are 6:00. Saving has to add them up again.
        QCOMPARE(field<QSpinBox>("spBoxMaxDurationDays")->value(), 1);
        QCOMPARE(field<QTimeEdit>("teMaxDuration")->time(), QTime(6, 0));
        QCOMPARE(field<QSpinBox>("spBoxMaxLength")->value(), 1200);
    }
    // The new name gives the save a change to carry, and shows below that the form still holds the
    // saved route.
    field<QLineEdit>("edName")->setText(route + QStringLiteral(" 2"));
    button("btnSave")->click();
    QTRY_COMPARE_WITH_TIMEOUT(saveCalls(m_sent).size(), 1, 5000);
    const PBGetTable call = saveCalls(m_sent).first();
    // Positions in the save call that these tests rely on: 1 is the route id, 2 the name, 4 the
    // duration in seconds, 5 the length, 6 the control geozone.
    QCOMPARE(call.values(1).vint(), id);
    QCOMPARE(call.values(4).vint(), duration);
    QCOMPARE(call.values(5).vint(), length);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.org().routes.value(id).maxDuration, duration, 5000);
    // The route must still be current after the save, with its new name in the form.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->currentRouteId(), id, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(field<QLineEdit>("edName")->text(), route + QStringLiteral(" 2"), 5000);
}

void TestPageRoutes::failedSaveKeepsForm()
{
    openPage();
    // From here on the server answers the save with an error, while the other calls work as
    // before.
    m_server.server->calls().setErrorReply(QStringLiteral("geozones.cl_routes_save"), PEOther,
                                           QStringLiteral("Маршрут занят"));
    const int id = routeId(QStringLiteral("Объезд центра"));
    selectRoute(id);
    // Changes both the points and the name, so the checks at the end show that neither is lost by
    // the failed save.
    editPoints([](DialogRouteEditor *editor) { editor->pointsModel()->removeRow(0); });
    QVERIFY(m_page->isModified());
    field<QLineEdit>("edName")->setText(QStringLiteral("Новое имя"));
    // The spy has to exist before the click, because the signal is expected by the time the click
    // returns.
    QSignalSpy spinner(m_page.get(), &PageRoutes::startSpinner);
    button("btnSave")->click();
    QCOMPARE(spinner.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.messages, QStringList{QStringLiteral("Ошибка: Маршрут занят")}, 5000);
    // The wait lets anything that follows the error, such as a reload of the form, happen before
    // the form is checked.
    Quiet::wait();
    QCOMPARE(m_page->currentRouteId(), id);
    QVERIFY(m_page->isModified());
    QCOMPARE(field<QLineEdit>("edName")->text(), QStringLiteral("Новое имя"));
    // The route starts with three points and the editor removed one, so two left means that the
    // edit is still there.
    QCOMPARE(m_page->routePoints().size(), 2);
}

void TestPageRoutes::addWhileModifiedAsks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes-saves-the-shown-route") << true;
    QTest::newRow("no-drops-changes-then-adds") << false;
}

void TestPageRoutes::addWhileModifiedAsks()
{
    // The same question is answered both ways: yes saves the shown route and stops there, no drops
    // its changes and goes on to the new one.
    QFETCH(bool, yes);
    openPage();
    const int id = routeId(QStringLiteral("Объезд центра"));
    selectRoute(id);
    editPoints([](DialogRouteEditor *editor) { editor->pointsModel()->removeRow(0); });
    const int rows = m_page->routesModel()->rowCount();

    // Both answers are queued before the click, because the prompts are answered while it runs.
    // With yes the text answer stays unused, since no name is asked for.
    m_prompts.answers << yes;
    m_prompts.textAnswers << qMakePair(true, QStringLiteral("Новый маршрут"));
    button("btnAdd")->click();
    QCOMPARE(m_prompts.texts(QStringLiteral("question")), QStringList{QStringLiteral("Сохранить изменения маршрута?")});
    if (yes) {
        // The shown route is saved under its own id; nothing is added.
        QTRY_COMPARE_WITH_TIMEOUT(saveCalls(m_sent).size(), 1, 5000);
        QCOMPARE(saveCalls(m_sent).first().values(1).vint(), id);
        // Three points are stored with two commas, so one comma shows that the shortened list has
        // reached the server.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.org().routes.value(id).geozonesList.count(','), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->isModified(), 5000);
        QCOMPARE(m_page->routesModel()->rowCount(), rows);
        QCOMPARE(m_server.org().routes.size(), rows);
    } else {
        QCOMPARE(m_page->routesModel()->rowCount(), rows + 1);
        // A new route has id 0 until it is saved and counts as modified from the start.
        QCOMPARE(m_page->currentRouteId(), 0);
        QVERIFY(m_page->isModified());
        // Still two commas: the dropped edit of the old route has not changed the server.
        QCOMPARE(m_server.org().routes.value(id).geozonesList.count(','), 2);
        Quiet::wait(Quiet::events);
        QVERIFY(saveCalls(m_sent).isEmpty());
    }
}

void TestPageRoutes::newRouteStartsEmptyAndCancelRemovesIt()
{
    openPage();
    // Limits and a control geozone on the shown route.
    const int id = routeId(QStringLiteral("Доставка по центру"));
    selectRoute(id);
    // The chosen geozone is kept in the button's dynamic property idGeo; an invalid value means
    // that none is chosen.
    QVERIFY(button("btnContolGeoZone")->property("idGeo").isValid());
    QCOMPARE(field<QTimeEdit>("teMaxDuration")->time(), QTime(2, 0));
    const int rows = m_page->routesModel()->rowCount();

    m_prompts.textAnswers << qMakePair(true, QStringLiteral("Ночной рейс"));
    button("btnAdd")->click();
    QCOMPARE(m_prompts.shown.last().title, QStringLiteral("Создание маршрута"));
    QCOMPARE(m_prompts.shown.last().initial, QStringLiteral("Новый маршрут"));
    QCOMPARE(m_page->routesModel()->rowCount(), rows + 1);
    QCOMPARE(m_page->currentRouteId(), 0);
    QCOMPARE(field<QLineEdit>("edName")->text(), QStringLiteral("Ночной рейс"));
    QCOMPARE(field<QTimeEdit>("teMaxDuration")->time(), QTime(0, 0));
    QCOMPARE(field<QSpinBox>("spBoxMaxDurationDays")->value(), 0);
    QCOMPARE(field<QSpinBox>("spBoxMaxLength")->value(), 0);
    QCOMPARE(button("btnContolGeoZone")->text(), QStringLiteral(" Выбрать"));
    QVERIFY(!button("btnContolGeoZone")->property("idGeo").isValid());
    QVERIFY(m_page->routePoints().isEmpty());
    // The list is locked while the new route is unsaved, so no other route can be picked before it
    // is saved or cancelled.
    QVERIFY(!field<QWidget>("wgtRoutes")->isEnabled());

    button("btnCancel")->click();
    QCOMPARE(m_page->routesModel()->rowCount(), rows);
    QVERIFY(!m_page->isModified());
    QVERIFY(field<QWidget>("wgtRoutes")->isEnabled());
    // Cancelling returns to a stored route, as stored ones have ids above 0.
    QVERIFY(m_page->currentRouteId() > 0);
}

void TestPageRoutes::otherRouteWhileModifiedAsks()
{
    // No answer is queued here, so the question stays open and the state in between can be
    // checked.
    openPage();
    const int first = routeId(QStringLiteral("Объезд центра"));
    const int second = routeId(QStringLiteral("Доставка по центру"));
    selectRoute(first);
    editPoints([](DialogRouteEditor *editor) { editor->pointsModel()->removeRow(0); });

    // Held open: the shown route stays selected meanwhile.
    selectRoute(second);
    QVERIFY(m_prompts.pendingQuestion);
    QCOMPARE(m_page->currentRouteId(), first);
    QCOMPARE(field<QListView>("listRoutes")->currentIndex().data(Qt::UserRole).toInt(), first);
    // Answering no drops the edit and completes the switch: page and list both move to the second
    // route.
    m_prompts.pendingQuestion(false);
    QCOMPARE(m_page->currentRouteId(), second);
    QVERIFY(!m_page->isModified());
    QCOMPARE(field<QListView>("listRoutes")->currentIndex().data(Qt::UserRole).toInt(), second);
}

void TestPageRoutes::otherRouteAfterFormEditAsks_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("yes");
    // Four kinds of edit with two answers each give eight rows. Qt Test stores a streamed C string
    // as a QString, which matches the column type.
    for (const char *edit : {"name", "duration", "length", "control-geozone"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1-no-drops-it").arg(QLatin1String(edit)))) << edit << false;
        QTest::newRow(qPrintable(QStringLiteral("%1-yes-saves-it").arg(QLatin1String(edit)))) << edit << true;
    }
}

// An edit of the name, a limit or the control geozone alone is asked about
// like an edit of the points, the way the geozone page asks.
void TestPageRoutes::otherRouteAfterFormEditAsks()
{
    // Each row changes a single field, so a field left out of the page's comparison fails its own
    // row.
    QFETCH(QString, edit);
    QFETCH(bool, yes);
    openPage();
    const int first = routeId(QStringLiteral("Объезд центра"));
    const int second = routeId(QStringLiteral("Доставка по центру"));
    const int airport = m_server.geozoneId(QStringLiteral("Аэропорт"));
    selectRoute(first);
    QVERIFY(!m_page->isModified());
    if (edit == QLatin1String("name"))
        field<QLineEdit>("edName")->setText(QStringLiteral("Объезд центра ночью"));
    else if (edit == QLatin1String("duration"))
        field<QTimeEdit>("teMaxDuration")->setTime(QTime(3, 15));
    else if (edit == QLatin1String("length"))
        field<QSpinBox>("spBoxMaxLength")->setValue(77);
    else
        button("btnContolGeoZone")->setProperty("idGeo", airport);
    QVERIFY(m_page->isModified());

    selectRoute(second);
    QCOMPARE(m_prompts.texts(QStringLiteral("question")), QStringList{QStringLiteral("Сохранить изменения маршрута?")});
    QVERIFY(m_prompts.pendingQuestion);
    QCOMPARE(m_page->currentRouteId(), first);
    // The highlight stays on the route the form shows while the question is open.
    const auto highlighted = [this] {
        const QModelIndexList rows = field<QListView>("listRoutes")->selectionModel()->selectedIndexes();
        return rows.size() == 1 ? rows.first().data(Qt::UserRole).toInt() : -1;
    };
    // Polled, so that the page may put the highlight back after the click has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(highlighted(), first, 1000);
    m_prompts.pendingQuestion(yes);
    if (!yes) {
        QCOMPARE(m_page->currentRouteId(), second);
        QVERIFY(!m_page->isModified());
        Quiet::wait(Quiet::events);
        QVERIFY(saveCalls(m_sent).isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(saveCalls(m_sent).size(), 1, 5000);
    const PBGetTable call = saveCalls(m_sent).first();
    // The save must carry the id of the route that was edited, not of the one just clicked.
    QCOMPARE(call.values(1).vint(), first);
    if (edit == QLatin1String("name"))
        QCOMPARE(QString::fromStdString(call.values(2).vstring()), QStringLiteral("Объезд центра ночью"));
    else if (edit == QLatin1String("duration"))
        QCOMPARE(call.values(4).vint(), 3 * 3600 + 15 * 60);
    else if (edit == QLatin1String("length"))
        QCOMPARE(call.values(5).vint(), 77);
    else
        QCOMPARE(call.values(6).vint(), airport);
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->isModified(), 5000);
}

void TestPageRoutes::unchangedFormAsksNothing()
{
    // Whether the form is modified depends on its values compared with the stored ones; a flag set
    // at the first change would make this test fail.
    openPage();
    selectRoute(routeId(QStringLiteral("Объезд центра")));
    // Typed and typed back: nothing to ask about.
    field<QLineEdit>("edName")->setText(QStringLiteral("другое"));
    field<QLineEdit>("edName")->setText(QStringLiteral("Объезд центра"));
    const int second = routeId(QStringLiteral("Доставка по центру"));
    selectRoute(second);
    QVERIFY(m_prompts.shown.isEmpty());
    QCOMPARE(m_page->currentRouteId(), second);
}

// The form offers 0 to 1000 km; a route stored with more keeps its length.
void TestPageRoutes::maxLengthRange()
{
    openPage();
    auto *length = field<QSpinBox>("spBoxMaxLength");
    selectRoute(routeId(QStringLiteral("Объезд центра")));
    QCOMPARE(length->minimum(), 0);
    QCOMPARE(length->maximum(), 1000);
    // The spin box cuts 5000 down to its maximum of 1000. That differs from the stored 40, so
    // leaving the route asks a question, and the queued no answers it.
    length->setValue(5000);
    QCOMPARE(length->value(), 1000);
    m_prompts.answers << false;
    selectRoute(routeId(QStringLiteral("Междугородний рейс")));
    // The maximum has to be raised before the stored 1200 is set, or the spin box would cut it to
    // 1000 and the next save would shorten the route.
    QCOMPARE(length->value(), 1200);
    selectRoute(routeId(QStringLiteral("Доставка по центру")));
    // The raised maximum belongs to the one route; the next one gets the normal range back.
    QCOMPARE(length->maximum(), 1000);
}

void TestPageRoutes::deleteRoute()
{
    const int id = routeId(QStringLiteral("Объезд центра"));
    // Renamed before openPage so that the page loads a name with angle brackets. They must reach
    // the prompt escaped, or a rich text prompt would take them for a tag.
    m_server.org().routes[id].name = QStringLiteral("Объезд <центра>");
    openPage();
    selectRoute(id);
    m_prompts.answers << true;
    button("btnDel")->click();
    QCOMPARE(m_prompts.shown.first().title, QStringLiteral("Удаление маршрута"));
    QCOMPARE(m_prompts.shown.first().text, QStringLiteral("Вы действительно хотите удалить Объезд &lt;центра&gt;"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_server.org().routes.contains(id), 5000);
    // The list follows the server once the deletion has gone through, so both counts are polled
    // until they agree.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->routesModel()->rowCount(), m_server.org().routes.size(), 5000);
}

void TestPageRoutes::controlGeozoneDialog()
{
    openPage();
    const int id = routeId(QStringLiteral("Объезд центра"));
    selectRoute(id);
    QCOMPARE(button("btnContolGeoZone")->text(), QStringLiteral(" Выбрать"));
    button("btnContolGeoZone")->click();
    // As with the points editor, the click returns while the dialog is open, and the dialog is
    // found as a child of the page.
    auto *dialog = m_page->findChild<QDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Контрольная геозона"));
    auto *tree = dialog->findChild<SimpleGeozonesTreeView *>();
    auto *buttons = dialog->findChild<QDialogButtonBox *>();

    // Groups have negated ids in the tree. OK on a group only warns and leaves the dialog open, so
    // the same tree is used for the second try.
    tree->setCurrentIndex(tree->indexOfId(-m_server.groupId(QStringLiteral("Клиенты"))));
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(m_prompts.texts(QStringLiteral("warning")), QStringList{QStringLiteral("Геозона не выбрана.")});
    const int airport = m_server.geozoneId(QStringLiteral("Аэропорт"));
    tree->setCurrentIndex(tree->indexOfId(airport));
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(button("btnContolGeoZone")->text(), QStringLiteral(" Аэропорт"));
    QCOMPARE(button("btnContolGeoZone")->property("idGeo").toInt(), airport);

    button("btnSave")->click();
    QTRY_COMPARE_WITH_TIMEOUT(saveCalls(m_sent).size(), 1, 5000);
    // Seven values, with the control geozone as the last one at position 6.
    QCOMPARE(saveCalls(m_sent).first().values_size(), 7);
    QCOMPARE(saveCalls(m_sent).first().values(6).vint(), airport);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.org().routes.value(id).controlGeozone, airport, 5000);
}

// The class is defined in this source file, so its moc output is included below the class for
// Q_OBJECT to link.
QTEST_MAIN(TestPageRoutes)
#include "tst_pageroutes.moc"
