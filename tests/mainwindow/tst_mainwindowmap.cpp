#include <QDockWidget>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QWebFrame>
#include <QtTest>

#include "appfixture.h"
#include "demoaccount.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/objectrow.h"
#include "events/eventslist.h"
#include "general/appinfo.h"
#include "general/useraccount.h"
#include "geozonehandlers.h"
#include "geozones/geozones.h"
#include "geozones/geozonescomponent.h"
#include "geozones/geozonesdockwidget.h"
#include "mainwindow/mainwindow.h"
#include "mapview/maplayercomponent.h"
#include "mapview/mapviewcomponent.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "reports/reportscomponent.h"
#include "reports/reportstab.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "webmap/mywebview.h"
#include "webmap/webmap.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/webkitscriptsmanager.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "quiet.h"

// The map in the real main window against the demo server: the map page in
// the central area under the toasts with the account's markers, a chosen
// events day's track, the geozones and their manager beside the monitoring
// dock, the map's switches, and the offline page while the connection is
// lost (and only then). Pictures of the window are kept in the build tree.
class TestMainWindowMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mapPageWithTheAccountsMarkers();
    void chosenEventsDayDrawsItsTrack();
    void geozonesAndTheirManagerBesideTheMonitoringDock();
    void reportsGeozoneDoubleClickShowsItOnTheMap();
    void mapSwitchesFollowTheirSettings();
    void lostConnectionShowsTheOfflinePageUntilTheNextLogin();
    void newLoginOnALiveConnectionKeepsThePage();
    void generatedAccountOpensOnItsObjects_data();
    void generatedAccountOpensOnItsObjects();

private:
    // The window logged in to the demo server with its map page attached.
    void startWindow(const QVariantMap &extra = {});
    QJsonObject page() const;
    QAction *action(const QString &menu, const QString &entry) const;
    void saveShot(const QString &name);

    QString m_output;
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
    MapViewComponent *m_map = nullptr;
    WebMap *m_webMap = nullptr;
};

void TestMainWindowMap::initTestCase()
{
    m_output = QDir::currentPath();
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void TestMainWindowMap::init()
{
    AppFixture::clearDataFolder();
    m_app = std::make_unique<AppFixture>();
    QVERIFY(m_app->startServer());
}

void TestMainWindowMap::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_map = nullptr;
    m_webMap = nullptr;
    m_app.reset();
}

void TestMainWindowMap::startWindow(const QVariantMap &extra)
{
    // No "Map/Url": the page comes from the "maps" address of the login.
    QVariantMap settings = m_app->operatorSettings();
    settings.remove(QStringLiteral("Map/Url"));
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        settings.insert(it.key(), it.value());
    AppFixture::writeSettings(settings);

    m_window = std::make_unique<MainWindow>();
    QSignalSpy authSuccess(m_window.get(), &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(20000));
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_map = m_window->findChild<MapViewComponent *>();
    QVERIFY(m_map);
    auto *layer = m_window->findChild<MapLayerComponent *>();
    QVERIFY(layer);
    m_webMap = layer->webMap();
    QVERIFY(m_webMap);

    // The login's page StartDelayMs later; its runner is ready 3000 ms after the attach.
    QCOMPARE(m_map->isStartPending(), true);
    QSignalSpy ready(m_map->scriptsManager(), &AbstractWebScriptsManager::ready);
    QVERIFY(ready.wait(15000));
    const QUrl maps(m_app->server.urls().value(QStringLiteral("maps")));
    QCOMPARE(m_map->view()->url().adjusted(QUrl::RemoveQuery), maps);
}

QJsonObject TestMainWindowMap::page() const
{
    const QVariant text =
        m_map->view()->scriptsManager()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("dump()"));
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

QAction *TestMainWindowMap::action(const QString &menu, const QString &entry) const
{
    return AppFixture::menuAction(m_window.get(), menu, entry);
}

void TestMainWindowMap::saveShot(const QString &name)
{
    // Let the tiles arrive and the toasts settle.
    Quiet::wait(Quiet::animations);
    const QString file = QDir(m_output).filePath(name);
    QVERIFY(m_window->grab().save(file));
    qInfo().noquote() << "Screenshot:" << file;
}

void TestMainWindowMap::mapPageWithTheAccountsMarkers()
{
    startWindow();
    if (QTest::currentTestFailed())
        return;
    // The view fills the central area, under the toasts stacked over it.
    MyWebView *view = m_map->view();
    QWidget *area = m_window->mapView();
    QCOMPARE(view->parentWidget(), area);
    QCOMPARE(view->geometry(), area->rect());
    QCOMPARE(view->isVisible(), true);

    // The whole account chosen in the object tree: every object on the map.
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    QTRY_COMPARE_WITH_TIMEOUT(list->isReloading(), false, 10000);
    const int objects = m_app->server.account().objects.size();
    list->model()->setCurrentItemByTag(ObjectRow::RootTag);
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("markers")).toArray().size(), objects, 10000);
    QCOMPARE(m_webMap->labelIds().size(), objects);

    // A toast lies over the map (a child of its window, above the view), not beside it.
    HintLabel *hint = m_window->hintLayout()->addHint(QStringLiteral("Проверка"), 0, 0, 200);
    QVERIFY(hint);
    QWidget *window = area->window();
    QCOMPARE(hint->parentWidget(), window);
    QTRY_VERIFY_WITH_TIMEOUT(window->childAt(hint->geometry().center()) == hint, 2000);
    QVERIFY(QRect(view->mapTo(window, QPoint(0, 0)), view->size()).contains(hint->geometry()));
    m_window->hintLayout()->removeHint(hint);

    // One object chosen: its marker alone (with the favourites), the map centred on it.
    const DemoObject &first = m_app->server.account().objects.first();
    list->model()->setCurrentItemByTag(first.idDev);
    QTRY_COMPARE_WITH_TIMEOUT(m_webMap->labelIds().contains(first.idDev), true, 5000);
    list->model()->setCurrentItemByTag(ObjectRow::RootTag);
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("markers")).toArray().size(), objects, 10000);
    saveShot(QStringLiteral("mainwindow-map.png"));
}

void TestMainWindowMap::chosenEventsDayDrawsItsTrack()
{
    startWindow();
    if (QTest::currentTestFailed())
        return;
    int idDev = 0;
    for (const DemoObject &object : m_app->server.account().objects) {
        if (object.routeSpeed > 0) {
            idDev = object.idDev;
            break;
        }
    }
    QVERIFY(idDev > 0);
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    QTRY_COMPARE_WITH_TIMEOUT(list->isReloading(), false, 10000);
    list->model()->setCurrentItemByTag(idDev);

    // The events of yesterday and today, as the events page asks for them.
    auto events = QSharedPointer<EventsList>::create(m_window->client(), m_window->account());
    events->init();
    m_webMap->setEventsList(events);
    const QDate today = QDate::currentDate();
    QSignalSpy updated(events.data(), &EventsList::updated);
    events->getEvents(idDev, int(QDateTime(today.addDays(-1), QTime(0, 0)).toSecsSinceEpoch()),
                      int(QDateTime(today, QTime(23, 59, 59)).toSecsSinceEpoch()));
    QVERIFY(updated.wait(10000));

    // Yesterday chosen: its track instead of the markers.
    QmlTreeModelItem *yesterday = events->model()->item(1);
    QCOMPARE(yesterday->data(QStringLiteral("type")).toString(), QStringLiteral("day"));
    events->model()->setCurrentItem(yesterday, true);
    QTRY_VERIFY_WITH_TIMEOUT(!page().value(QStringLiteral("track")).isNull(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_webMap->isTrackShown(), true, 5000);
    const QJsonObject track = page().value(QStringLiteral("track")).toObject();
    QVERIFY(track.value(QStringLiteral("size")).toInt() > 100);
    // Its parkings signed with their times and durations.
    QVERIFY(track.value(QStringLiteral("events")).toArray().size() >= 2);
    QVERIFY(track.value(QStringLiteral("events")).toArray().at(1).toObject().value(QStringLiteral("textA")).toString()
                .contains(QStringLiteral(" - ")));
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("markers")).toArray().size(), 0, 5000);
    saveShot(QStringLiteral("mainwindow-map-track.png"));

    // The objects page chosen in the monitoring dock: the track leaves the map.
    emit m_window->monitoringWidget()->clearTrack();
    QTRY_VERIFY_WITH_TIMEOUT(page().value(QStringLiteral("track")).isNull(), 5000);
    QCOMPARE(m_webMap->isTrackShown(), false);
}

void TestMainWindowMap::geozonesAndTheirManagerBesideTheMonitoringDock()
{
    startWindow();
    if (QTest::currentTestFailed())
        return;
    QAction *shown = action(QStringLiteral("Карта"), QStringLiteral("Отображать геозоны"));
    QAction *manager = action(QStringLiteral("Вид"), QStringLiteral("Менеджер геозон/маршрутов"));
    QVERIFY(shown && manager);
    QCOMPARE(shown->isChecked(), false);
    QCOMPARE(manager->isChecked(), false);
    QCOMPARE(page().value(QStringLiteral("zones")).toArray().size(), 0);

    // Shown on the map: the account's geozones drawn.
    const int zones = DemoGeozones::of(m_app->server)->org(m_window->account()->idOrg).geozones.size();
    QVERIFY(zones > 0);
    shown->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("zones")).toArray().size(), zones, 10000);

    // The manager opens as a tab of the monitoring dock.
    manager->trigger();
    GeoZones *geoZones = m_window->findChild<GeoZonesComponent *>()->geoZones();
    QVERIFY(geoZones->dock());
    QCOMPARE(m_window->tabifiedDockWidgets(m_window->monitoringWidget()),
             QList<QDockWidget *>{geoZones->dock()});
    QTRY_COMPARE_WITH_TIMEOUT(geoZones->dock()->isVisible(), true, 2000);
    QCOMPARE(geoZones->dock()->isEnabled(), true);
    saveShot(QStringLiteral("mainwindow-map-geozones.png"));

    // Closed: the entry is unticked, the geozones stay on the map.
    geoZones->dock()->close();
    QTRY_COMPARE_WITH_TIMEOUT(manager->isChecked(), false, 2000);
    QCOMPARE(page().value(QStringLiteral("zones")).toArray().size(), zones);

    // The choice is kept for the next start.
    m_window->close();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isTerminated(), 5000);
    QSettings settings(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
    QTRY_COMPARE_WITH_TIMEOUT(settings.value(GeoZones::VisibleKey).toBool(), true, 5000);
}

void TestMainWindowMap::reportsGeozoneDoubleClickShowsItOnTheMap()
{
    startWindow();
    if (QTest::currentTestFailed())
        return;
    ReportsTab *reports = m_window->findChild<ReportsComponent *>()->reportsTab();
    QVERIFY(reports);
    SimpleGeozonesTreeView &tree = reports->geozonesWidget()->treeView;
    const QMap<int, DemoGeozone> zones = DemoGeozones::of(m_app->server)->org(m_window->account()->idOrg).geozones;
    QVERIFY(zones.size() > 1);
    const int id = zones.lastKey();
    reports->updateGeozonesTree();
    QTRY_VERIFY_WITH_TIMEOUT(tree.indexOfId(id).isValid(), 5000);
    const auto centreCalls = [this] {
        int count = 0;
        for (const QJsonValue &call : page().value(QStringLiteral("calls")).toArray())
            count += call.toObject().value(QStringLiteral("name")).toString() == QLatin1String("centerOnGeoZone");
        return count;
    };

    // Geozones not drawn: nothing to show.
    emit tree.doubleClicked(tree.indexOfId(id));
    QCOMPARE(centreCalls(), 0);

    action(QStringLiteral("Карта"), QStringLiteral("Отображать геозоны"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("zones")).toArray().size(), zones.size(), 10000);
    // A group row names no geozone.
    emit tree.doubleClicked(tree.model()->index(0, 0));
    QCOMPARE(centreCalls(), 0);
    emit tree.doubleClicked(tree.indexOfId(id));
    // Selected, and the map's centre comes to lie on it.
    const auto zoneShown = [this, id] {
        QJsonObject zone;
        for (const QJsonValue &each : page().value(QStringLiteral("zones")).toArray()) {
            if (each.toObject().value(QStringLiteral("id")).toInt() == id)
                zone = each.toObject();
        }
        if (!zone.value(QStringLiteral("selected")).toBool())
            return false;
        const QJsonObject view = page().value(QStringLiteral("view")).toObject();
        const double lat = view.value(QStringLiteral("lat")).toDouble();
        const double lon = view.value(QStringLiteral("lon")).toDouble();
        // A polygon's corners, or a circle's centre and radius.
        const QJsonArray shape = zone.value(QStringLiteral("shape")).toArray();
        if (shape.size() == 2 && shape.at(1).isDouble()) {
            const QJsonArray centre = shape.at(0).toArray();
            return qAbs(centre.at(0).toDouble() - lon) < 0.005 && qAbs(centre.at(1).toDouble() - lat) < 0.005;
        }
        double west = 180, east = -180, south = 90, north = -90;
        for (const QJsonValue &corner : shape) {
            west = qMin(west, corner.toArray().at(0).toDouble());
            east = qMax(east, corner.toArray().at(0).toDouble());
            south = qMin(south, corner.toArray().at(1).toDouble());
            north = qMax(north, corner.toArray().at(1).toDouble());
        }
        return lon >= west && lon <= east && lat >= south && lat <= north;
    };
    // The map's first objects may come after the click (a busy start): the
    // zone stays in view all the same.
    QTRY_VERIFY_WITH_TIMEOUT(zoneShown(), 30000);
    QCOMPARE(centreCalls(), 1);
}

void TestMainWindowMap::mapSwitchesFollowTheirSettings()
{
    startWindow({{MapLayerComponent::ClusterKey, false},
                 {MapLayerComponent::AnimationKey, false},
                 {MapLayerComponent::HideOfflineKey, true}});
    if (QTest::currentTestFailed())
        return;
    QAction *cluster = action(QStringLiteral("Карта"), QStringLiteral("Группировать объекты"));
    QAction *animation = action(QStringLiteral("Карта"), QStringLiteral("Анимация на карте"));
    QAction *hide = action(QStringLiteral("Карта"), QStringLiteral("Скрывать неактивные объекты"));
    QVERIFY(cluster && animation && hide);
    QCOMPARE(cluster->isChecked(), false);
    QCOMPARE(animation->isChecked(), false);
    QCOMPARE(hide->isChecked(), true);
    // The stored states reached the page.
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("animation")).toBool(), false, 5000);

    cluster->trigger();
    animation->trigger();
    hide->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("animation")).toBool(), true, 5000);
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    QTRY_COMPARE_WITH_TIMEOUT(list->isReloading(), false, 10000);
    list->model()->setCurrentItemByTag(ObjectRow::RootTag);
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("cluster")).toBool(), true, 5000);

    // Clustering and hiding are stored; the animation starts from its setting again.
    QSettings settings(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
    QCOMPARE(settings.value(MapLayerComponent::ClusterKey).toBool(), true);
    QCOMPARE(settings.value(MapLayerComponent::HideOfflineKey).toBool(), false);
    QCOMPARE(settings.value(MapLayerComponent::AnimationKey).toBool(), false);
}

void TestMainWindowMap::lostConnectionShowsTheOfflinePageUntilTheNextLogin()
{
    startWindow();
    if (QTest::currentTestFailed())
        return;
    m_window->client()->setReconnectTimeout(200);
    m_map->setStartDelay(100);
    QSignalSpy authSuccess(m_window.get(), &MainWindow::authSuccess);
    QSignalSpy ready(m_map->scriptsManager(), &AbstractWebScriptsManager::ready);

    // The client's next login waits until the offline page has been looked at.
    m_app->server.setHolding(true);
    m_app->server.dropConnections();
    QTRY_COMPARE_WITH_TIMEOUT(m_map->view()->url(), QUrl(MyWebView::offlinePageUrl), 5000);
    QCOMPARE(m_map->scriptsManager()->isReady(), false);
    QCOMPARE(m_map->view()->isReloadPending(), true);

    // Back: the page of the new login.
    m_app->server.setHolding(false);
    QTRY_COMPARE_WITH_TIMEOUT(authSuccess.count(), 1, 20000);
    QVERIFY(ready.wait(15000));
    QCOMPARE(m_map->view()->url().adjusted(QUrl::RemoveQuery),
             QUrl(m_app->server.urls().value(QStringLiteral("maps"))));
    QCOMPARE(m_map->view()->isReloadPending(), false);
}

void TestMainWindowMap::newLoginOnALiveConnectionKeepsThePage()
{
    startWindow();
    if (QTest::currentTestFailed())
        return;
    const QUrl shown = m_map->view()->url();
    QSignalSpy loads(m_map->view(), &QWebView::loadStarted);
    QSignalSpy authSuccess(m_window.get(), &MainWindow::authSuccess);

    // "Войти" of the login dialog on the connection that stays up: the
    // components reset and start again, the page stays.
    m_window->client()->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    QVERIFY(authSuccess.wait(10000));
    QCOMPARE(m_map->isStartPending(), false);
    QCOMPARE(m_map->view()->isReloadPending(), false);
    QCOMPARE(loads.count(), 0);
    QCOMPARE(m_map->view()->url(), shown);
    QCOMPARE(m_map->scriptsManager()->isReady(), true);

    // The markers of the new login's tree come back on that page.
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    QTRY_COMPARE_WITH_TIMEOUT(list->isReloading(), false, 10000);
    list->model()->setCurrentItemByTag(ObjectRow::RootTag);
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("markers")).toArray().size(),
                              m_app->server.account().objects.size(), 10000);
    QCOMPARE(loads.count(), 0);
}

void TestMainWindowMap::generatedAccountOpensOnItsObjects_data()
{
    QTest::addColumn<int>("objects");
    QTest::newRow("small-generated-account") << 200;
    QTest::newRow("big-generated-account") << 5000;
}

void TestMainWindowMap::generatedAccountOpensOnItsObjects()
{
    QFETCH(int, objects);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile fixture(dir.filePath(QStringLiteral("generated.json")));
    QVERIFY(fixture.open(QIODevice::WriteOnly));
    fixture.write(QJsonDocument(DemoAccount::generate(objects, 1)).toJson(QJsonDocument::Compact));
    fixture.close();
    m_app = std::make_unique<AppFixture>();
    QVERIFY(m_app->server.loadFixture(fixture.fileName()));
    QVERIFY(m_app->server.listen(0));
    QVERIFY(m_app->server.startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    QCOMPARE(m_app->server.account().objects.size(), objects);

    // The objects' whole extent: where they stand and the roads they drive.
    double south = 90, north = -90, west = 180, east = -180;
    const auto widen = [&](double lat, double lon) {
        south = qMin(south, lat);
        north = qMax(north, lat);
        west = qMin(west, lon);
        east = qMax(east, lon);
    };
    for (const DemoObject &o : m_app->server.account().objects) {
        widen(o.state.lat, o.state.lon);
        for (const QPointF &p : o.route)
            widen(p.y(), p.x());
    }

    // Nothing chosen in the tree: the first view is what the program opens on.
    startWindow();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(page().value(QStringLiteral("markers")).toArray().size() > 0, 60000);
    const QJsonObject view = page().value(QStringLiteral("view")).toObject();
    const double lat = view.value(QStringLiteral("lat")).toDouble();
    const double lon = view.value(QStringLiteral("lon")).toDouble();
    QVERIFY2(lat >= south && lat <= north && lon >= west && lon <= east,
             qPrintable(QStringLiteral("centre %1, %2 outside %3..%4, %5..%6 at zoom %7")
                            .arg(lat).arg(lon).arg(south).arg(north).arg(west).arg(east)
                            .arg(view.value(QStringLiteral("zoom")).toInt())));
    QVERIFY(view.value(QStringLiteral("zoom")).toInt() >= 8);
    // Objects whose position came later join the map; none stands at 0, 0.
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("markers")).toArray().size(), objects, 60000);
    for (const QJsonValue &marker : page().value(QStringLiteral("markers")).toArray()) {
        const QJsonObject m = marker.toObject();
        QVERIFY2(m.value(QStringLiteral("lat")).toDouble() >= south && m.value(QStringLiteral("lon")).toDouble() >= west,
                 qPrintable(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact))));
    }
    saveShot(QStringLiteral("mainwindow-map-generated-%1.png").arg(objects));
}

QTEST_MAIN(TestMainWindowMap)
#include "tst_mainwindowmap.moc"
