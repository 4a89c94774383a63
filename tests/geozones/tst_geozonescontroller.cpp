/*
 * Runs the geozones controller against a test server, with a runner that records map scripts in
 * place of a map. The tests judge it by its dock and layer, the scripts it ran, the packets it
 * sent and the questions it asked. Each test starts with a new controller and an emptied packet
 * list, but the server is shared. Closing the dock ends in a deferred deletion, so tests watch it
 * through guarded pointers and let the event loop run before they expect it gone.
 */
#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTabWidget>

#include "geoeditfixture.h"
#include "geozones/geozones.h"
#include "geozones/geozonesdockwidget.h"
#include "geozones/geozoneslayer.h"
#include "geozones/pagegeozones.h"
#include "geozones/pageroutes.h"
#include "packet.pb.h"
#include "scriptrunnerstub.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "widgets/qtwaitingspinner.h"
#include "quiet.h"

class TestGeoZonesController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openingTwiceReloadsOnce();
    void closingWithGeozonesHiddenClearsTheLayer();
    void hidingWhileOpenKeepsTheLayerUntilClosed();
    void hiddenThenReloadDrawsNothing();
    void oneRedrawPerLoadAfterRecreation();
    void withoutMapTheManagerStillOpens();
    void dockTabsAndTabified();
    void spinnerEndsAtDoneOrCap();
    void menuActionsAndStoredChoice();
    void enabledFollowsLogin();
    void closingWithUnsavedChangesAsks_data();
    void closingWithUnsavedChangesAsks();

private:
    int countSent(int type) const { return packetsOf(m_sent, type).size(); }
    // Matches whole scripts, so an expected text must be exact down to the semicolon.
    int count(const QString &script) const { return m_runner->scripts.count(script); }
    // Closes the dock and waits until it is gone.
    void closeDock();

    // Started once for the whole class, so a change a test makes to its organisation is still
    // there for the next test unless it is put back.
    GeoEditServer m_server;
    std::unique_ptr<RecordingRunner> m_runner;
    std::unique_ptr<GeoZones> m_geozones;
    // Filled through a pointer given to recordSent() in init(), and emptied there for each test.
    QList<PBPacket> m_sent;
    std::unique_ptr<QObject> m_context;
    FakePrompts m_prompts;
};

void TestGeoZonesController::initTestCase()
{
    QVERIFY(m_server.start());
}

void TestGeoZonesController::init()
{
    QVERIFY(m_server.openCache());
    // The controller gets a plain pointer to the runner, so the runner is made first and outlives
    // it in cleanup().
    m_runner = std::make_unique<RecordingRunner>();
    m_geozones = std::make_unique<GeoZones>(m_runner.get(), m_server.connection.get(), &m_server.account);
    m_prompts.clear();
    // Questions are kept in m_prompts and answered by the test, so no dialog blocks the run.
    m_geozones->setPrompts(m_prompts.prompts());
    m_context = std::make_unique<QObject>();
    m_sent.clear();
    // Recording starts after the controller is built, so the counts cover only what the test
    // itself causes.
    DemoClient::recordSent(m_server.connection.get(), m_context.get(), &m_sent);
}

void TestGeoZonesController::cleanup()
{
    m_geozones.reset();
    // The dock, the client and the layer go later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Released only once the deferred deletions have run, so that nothing deleted there is left
    // holding a pointer to a dead runner.
    m_runner.reset();
    m_context.reset();
    m_server.closeCache();
}

// The guarded pointer turns null when the dock is destroyed, and QTRY_VERIFY runs the event loop
// that lets this happen. Use it only with no unsaved edits: otherwise closing asks a question, and
// the dock stays until it is answered.
void TestGeoZonesController::closeDock()
{
    QPointer<GeoZonesDockWidget> dock = m_geozones->dock();
    QVERIFY(dock);
    m_geozones->showWidget(false);
    QTRY_VERIFY(dock.isNull());
    QVERIFY(!m_geozones->dock());
}

void TestGeoZonesController::openingTwiceReloadsOnce()
{
    QSignalSpy loaded(m_geozones->client(), &GeoZonesClient::geozonesLoaded);
    m_geozones->showWidget(true);
    GeoZonesDockWidget *dock = m_geozones->dock();
    QVERIFY(dock);
    QVERIFY(dock->isVisible());
    QVERIFY(m_geozones->layer());
    m_geozones->showWidget(true);
    QCOMPARE(m_geozones->dock(), dock);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 5000); // the cache, then the server's set
    // Gives a surplus second reload time to show up, so that a count of one below means something.
    Quiet::wait();
    QCOMPARE(countSent(PTGetGeoGroupsList), 1);
    QCOMPARE(countSent(PTGetGeozoneList), 1);
    // The account's geozones are drawn and listed.
    QCOMPARE(m_geozones->layer()->drawMode(), int(GeoZonesLayer::Idle));
    QCOMPARE(drawnGeozoneIds(m_runner->scripts).size() > 0, true);
    QVERIFY(drawnGeozoneIds(m_runner->scripts).contains(m_server.geozoneId(QStringLiteral("Аэропорт"))));
    QVERIFY(dock->pageGeozones()->geozonesWidget()->treeView.indexOfId(m_server.geozoneId(QStringLiteral("Аэропорт")))
                .isValid());
    QCOMPARE(dock->pageRoutes()->routesModel()->rowCount(), m_server.org().routes.size());
}

void TestGeoZonesController::closingWithGeozonesHiddenClearsTheLayer()
{
    QSignalSpy closed(m_geozones.get(), &GeoZones::widgetClosed);
    // Triggering the action ticks it and opens the dock, the same result as showWidget(true).
    m_geozones->managerAction()->trigger();
    QVERIFY(m_geozones->dock());
    QVERIFY(m_geozones->managerAction()->isChecked());
    QPointer<GeoZonesLayer> layer = m_geozones->layer();
    QVERIFY(layer);
    closeDock();
    QVERIFY(layer.isNull());
    // The geozones were never switched on, so the dock was the layer's only reason to exist and
    // closing it clears the map once.
    QCOMPARE(count(QStringLiteral("clearGeoZonesLayer();")), 1);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.first().first().toBool(), false);
    QVERIFY(!m_geozones->managerAction()->isChecked());

    // Opened anew: a new dock and layer.
    m_geozones->showWidget(true);
    QVERIFY(m_geozones->dock());
    QVERIFY(m_geozones->layer());
}

// The layer lives while either the geozones are switched on or the dock is open. It goes when the
// last of the two ends.
void TestGeoZonesController::hidingWhileOpenKeepsTheLayerUntilClosed()
{
    m_geozones->setGeozonesVisible(true);
    QPointer<GeoZonesLayer> layer = m_geozones->layer();
    QVERIFY(layer);
    m_geozones->showWidget(true);
    // Opening the dock takes over the layer already there and does not make a second one.
    QCOMPARE(m_geozones->layer(), layer.data());
    m_geozones->setGeozonesVisible(false);
    QVERIFY(layer);
    QCOMPARE(count(QStringLiteral("clearGeoZonesLayer();")), 0);
    closeDock();
    QVERIFY(layer.isNull());
    QCOMPARE(count(QStringLiteral("clearGeoZonesLayer();")), 1);

    // Shown and open, then closed: the layer stays and redraws.
    m_geozones->setGeozonesVisible(true);
    m_geozones->showWidget(true);
    layer = m_geozones->layer();
    // Forgets the earlier scripts, so the checks below see only what closing causes.
    m_runner->scripts.clear();
    closeDock();
    QVERIFY(layer);
    QVERIFY(count(QStringLiteral("removeGeoZone(0);")) >= 1);
    QCOMPARE(count(QStringLiteral("clearGeoZonesLayer();")), 0);
}

void TestGeoZonesController::hiddenThenReloadDrawsNothing()
{
    m_geozones->setGeozonesVisible(true);
    // With no dock open, hiding drops the layer within the call, so no wait is needed.
    m_geozones->setGeozonesVisible(false);
    QVERIFY(!m_geozones->layer());
    m_runner->scripts.clear();
    QSignalSpy loaded(m_geozones->client(), &GeoZonesClient::geozonesLoaded);
    m_geozones->reload();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 5000);
    // The client does hold geozones, which shows that the missing scripts come from the missing
    // layer and not from an empty list.
    QVERIFY(!m_geozones->client()->geoZones().isEmpty());
    QCOMPARE(m_runner->scripts, QStringList());
}

// Showing, hiding and showing again makes a second layer. If the first were still listening to the
// client, one load would run the redraw script twice.
void TestGeoZonesController::oneRedrawPerLoadAfterRecreation()
{
    m_geozones->setGeozonesVisible(true);
    m_geozones->setGeozonesVisible(false);
    m_geozones->setGeozonesVisible(true);
    m_runner->scripts.clear();
    // Reading the cache announces its list before returning, so the scripts can be counted at
    // once.
    m_geozones->client()->loadGeoZonesFromDatabase();
    QCOMPARE(count(QStringLiteral("removeGeoZone(0);")), 1);
}

void TestGeoZonesController::withoutMapTheManagerStillOpens()
{
    // With a null runner there is nothing to draw on, so no layer is made even when one is asked
    // for, but the dock must work as usual.
    GeoZones noMap(nullptr, m_server.connection.get(), &m_server.account);
    noMap.setGeozonesVisible(true);
    QVERIFY(!noMap.layer());
    noMap.showWidget(true);
    QVERIFY(noMap.dock());
    QVERIFY(!noMap.layer());
    noMap.showWidget(false);
    QTRY_VERIFY(!noMap.dock());
}

void TestGeoZonesController::dockTabsAndTabified()
{
    QMainWindow window;
    auto *monitoring = new QDockWidget(QStringLiteral("Мониторинг"), &window);
    window.addDockWidget(Qt::LeftDockWidgetArea, monitoring);
    window.setCentralWidget(new QWidget);
    window.resize(1000, 700);
    window.show();
    // The window and the dock to tabify with are set before showWidget(), because that call
    // creates the dock and places it.
    m_geozones->setMainWindow(&window);
    m_geozones->setTabifyDock(monitoring);
    m_geozones->showWidget(true);
    GeoZonesDockWidget *dock = m_geozones->dock();
    QCOMPARE(dock->parent(), &window);
    QCOMPARE(dock->windowTitle(), QStringLiteral("Менеджер геозон/маршрутов"));
    // Qt lists the other docks of the tab group and not the one asked about, so only the manager
    // is expected.
    QCOMPARE(window.tabifiedDockWidgets(monitoring), QList<QDockWidget *>{dock});
    QCOMPARE(dock->tabWidget()->count(), 2);
    QCOMPARE(dock->tabWidget()->tabText(0), QStringLiteral("Геозоны"));
    QCOMPARE(dock->tabWidget()->tabText(1), QStringLiteral("Маршруты"));
    QCOMPARE(dock->widget()->sizeHint(), QSize(300, 350));
    // The dock is a child of the local window, so it is closed before the window is destroyed and
    // takes its children with it.
    closeDock();
}

void TestGeoZonesController::spinnerEndsAtDoneOrCap()
{
    m_geozones->showWidget(true);
    GeoZonesDockWidget *dock = m_geozones->dock();
    const int cap = 300;
    dock->setSpinnerTimeout(cap);
    PageRoutes *routes = dock->pageRoutes();

    // Ended by the client's requestDone.
    emit routes->startSpinner(routes);
    QPointer<QtWaitingSpinner> spinner = dock->spinner();
    QVERIFY(spinner);
    QVERIFY(spinner->isSpinning());
    QCOMPARE(spinner->parentWidget(), routes);
    QCOMPARE(spinner->color(), QColor(12, 69, 125));
    // A second start while one is shown changes nothing.
    emit dock->pageGeozones()->startSpinner(dock->pageGeozones());
    QCOMPARE(dock->spinner(), spinner.data());
    emit m_geozones->client()->requestDone();
    // The spinner is gone as soon as the signal returns, with no turn of the event loop.
    QVERIFY(spinner.isNull());

    // A lost reply: the cap ends it.
    emit routes->startSpinner(routes);
    QVERIFY(dock->spinner());
    QTRY_VERIFY_WITH_TIMEOUT(!dock->spinner(), 2000);

    // An earlier spinner's cap does not end a later one early.
    // The second spinner outlives the first one's cap.
    emit routes->startSpinner(routes);
    // With a cap of 300 ms the first spinner is stopped at about 200 and the second starts then.
    // The next wait ends near 400, past the first cap at 300 but before the second's own at 500,
    // so the spinner must still be there.
    QTest::qWait(cap * 2 / 3);
    dock->stopSpinner();
    emit routes->startSpinner(routes);
    spinner = dock->spinner();
    QTest::qWait(cap * 2 / 3);
    QVERIFY(spinner);
    QTRY_VERIFY_WITH_TIMEOUT(spinner.isNull(), 2000);
}

void TestGeoZonesController::menuActionsAndStoredChoice()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("GeoZonesLayer"), true);
    // A controller that keeps its shown state in these settings.
    m_geozones.reset();
    // Lets the objects of the controller built by init() go before a new one takes its place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_geozones = std::make_unique<GeoZones>(m_runner.get(), m_server.connection.get(), &m_server.account, &settings);
    // The prompts belong to a controller, so the new one needs them again.
    m_geozones->setPrompts(m_prompts.prompts());
    QMenu view;
    QMenu map;
    m_geozones->addManagerAction(&view);
    m_geozones->addVisibilityAction(&map);
    QCOMPARE(view.actions().value(0)->text(), QStringLiteral("Менеджер геозон/маршрутов"));
    QCOMPARE(map.actions().value(0)->text(), QStringLiteral("Отображать геозоны"));
    QVERIFY(view.actions().value(0)->isCheckable());

    // The stored choice ticks the switch and makes the layer, without a reload.
    m_geozones->applyStoredVisibility();
    QVERIFY(m_geozones->visibilityAction()->isChecked());
    QVERIFY(m_geozones->isGeozonesVisible());
    QVERIFY(m_geozones->layer());
    QCOMPARE(countSent(PTGetGeoGroupsList), 0);

    // Switching it off removes the layer and reloads.
    m_geozones->visibilityAction()->trigger();
    // Triggering a ticked action unticks it, and with no dock open the layer goes at once.
    QVERIFY(!m_geozones->layer());
    QVERIFY(!m_geozones->isGeozonesVisible());
    QTRY_COMPARE_WITH_TIMEOUT(countSent(PTGetGeoGroupsList), 1, 5000);
    QCOMPARE(count(QStringLiteral("clearGeoZonesLayer();")), 1);
    // Writes the choice now in force, replacing the true stored at the start.
    m_geozones->storeVisibility();
    QCOMPARE(settings.value(QStringLiteral("GeoZonesLayer")).toBool(), false);
}

void TestGeoZonesController::enabledFollowsLogin()
{
    // No dock exists yet, so the state has to be remembered and applied when one is created. The
    // second call below then has to reach the dock already open.
    m_geozones->setWidgetEnabled(false);
    m_geozones->showWidget(true);
    QVERIFY(!m_geozones->dock()->isEnabled());
    m_geozones->setWidgetEnabled(true);
    QVERIFY(m_geozones->dock()->isEnabled());
}

void TestGeoZonesController::closingWithUnsavedChangesAsks_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("yes");
    QTest::newRow("route-no-drops-it") << "route" << false;
    QTest::newRow("route-yes-saves-then-closes") << "route" << true;
    QTest::newRow("geozone-no-drops-it") << "geozone" << false;
    QTest::newRow("geozone-yes-saves-then-closes") << "geozone" << true;
}

// Closing the manager is leaving the edited geozone or route: it asks, as
// choosing another one does, instead of dropping the edits.
void TestGeoZonesController::closingWithUnsavedChangesAsks()
{
    QFETCH(QString, page);
    QFETCH(bool, yes);
    QSignalSpy loaded(m_geozones->client(), &GeoZonesClient::routesLoaded);
    m_geozones->showWidget(true);
    // Guarded, because the dock is destroyed during the test and its end is what the test waits
    // for.
    QPointer<GeoZonesDockWidget> dock = m_geozones->dock();
    QVERIFY(dock);
    // Both pages must be filled first: the edits below need a current route or a geozone in the
    // tree.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1 && dock->pageRoutes()->routesModel()->rowCount() > 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        dock->pageGeozones()->geozonesWidget()->treeView.indexOfId(m_server.geozoneId(QStringLiteral("Аэропорт"))).isValid(),
        5000);
    const QString name = QStringLiteral("Переименовано");
    QString original;
    int id = 0;
    if (page == QLatin1String("route")) {
        dock->tabWidget()->setCurrentWidget(dock->pageRoutes());
        id = dock->pageRoutes()->currentRouteId();
        QVERIFY(id > 0);
        original = m_server.org().routes.value(id).name;
        // Both pages have a field of this name, so the search starts from the page and not from
        // the dock.
        dock->pageRoutes()->findChild<QLineEdit *>(QStringLiteral("edName"))->setText(name);
        QVERIFY(dock->pageRoutes()->isModified());
    } else {
        id = m_server.geozoneId(QStringLiteral("Аэропорт"));
        original = m_server.org().geozones.value(id).name;
        auto &tree = dock->pageGeozones()->geozonesWidget()->treeView;
        tree.setCurrentIndex(tree.indexOfId(id));
        QCOMPARE(dock->pageGeozones()->currentId(), id);
        dock->pageGeozones()->findChild<QLineEdit *>(QStringLiteral("edName"))->setText(name);
        QVERIFY(dock->pageGeozones()->hasUnsavedChanges());
    }

    // Closing only asks at this point. The dock stays visible and the action ticked until an
    // answer comes.
    m_geozones->showWidget(false);
    QCOMPARE(m_prompts.texts(QStringLiteral("question")), QStringList{QStringLiteral("Сохранить изменения?")});
    QVERIFY(m_prompts.pendingQuestion);
    QVERIFY(dock && dock->isVisible());
    QCOMPARE(m_geozones->managerAction()->isChecked(), true);
    // Runs the stored callback as the user's answer: no closes without saving, yes saves and then
    // closes.
    m_prompts.pendingQuestion(yes);
    QTRY_VERIFY_WITH_TIMEOUT(dock.isNull(), 5000);
    QVERIFY(!m_geozones->managerAction()->isChecked());
    // Looks at the server's own copy, so a yes counts as saved only if the new name arrived there.
    QString &stored = page == QLatin1String("route") ? m_server.org().routes[id].name
                                                      : m_server.org().geozones[id].name;
    // The result is kept before the name is restored, and compared last. A failing QCOMPARE
    // returns at once and would otherwise leave the shared server with the changed name.
    const bool saved = stored == name;
    // The other cases find their geozones and routes by name.
    stored = original;
    QCOMPARE(saved, yes);
}

// Supplies a main() with the application object that widgets need. The class is declared in a
// source file, so its moc output is included below.
QTEST_MAIN(TestGeoZonesController)
#include "tst_geozonescontroller.moc"
