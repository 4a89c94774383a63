#include <QFile>
#include <QJsonArray>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QStyleHints>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "webmap/mywebview.h"
#include "quiet.h"

// The map page's functions as the program calls them: statements queued on
// the runner, text arguments written by the one literal helper, and what the
// page then holds and reports back on "qtConnector".
// The pause between the events of a person's double click or drag.
constexpr int HandPace = 20;

class TestMapScriptInterface : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void everyStatementIsAFunction_data();
    void everyStatementIsAFunction();
    void pageAttachesOncePerLoad();
    void markersAddedUpdatedAndCleared_data();
    void markersAddedUpdatedAndCleared();
    void markersRemovedByIds_data();
    void markersRemovedByIds();
    void clusterChoiceFollowsLabels();
    void plainMarkersHaveElementsOnlyNearTheView();
    void clusteredMarkersHaveElementsOnlyForWhatIsSeen();
    void crowdedPlainViewDrawsDots();
    void manyObjectsHaveElementsOnlyNearTheView_data();
    void clusterUpdatesMatchAFreshLayout_data();
    void clusterUpdatesMatchAFreshLayout();
    void manyObjectsHaveElementsOnlyNearTheView();
    void updatedMarkerShowsItsNewLook_data();
    void updatedMarkerShowsItsNewLook();
    void recordedCallsStayWithinTheirBudget();
    void homeViewSavedAndRestored();
    void homeViewNotStoredGivesFalse();
    void viewKeptAcrossReload();
    void viewChosenBeforeTheObjectsStays_data();
    void viewChosenBeforeTheObjectsStays();
    void centerShowsMarkerOnRequest();
    void trackDrawnAndCleared();
    void geozonesDrawnSelectedRemovedAndCleared();
    void geozoneClickReported();
    void drawingReportsOneGeometry_data();
    void drawingReportsOneGeometry();
    void drawingCancelledWithEscape();
    void editingReportsMovedVertexAndReverts();
    void noticePopupShowsTextAndAddress();
    void noticePopupCentresItsPlace_data();
    void noticePopupCentresItsPlace();
    void hostileTextsArriveUnchanged_data();
    void hostileTextsArriveUnchanged();

private:
    // A new page load; the page's session storage (the view it keeps) is
    // cleared first unless keepSession, so each test starts on a new page.
    void reload(bool keepSession = false);
    void run(const QString &statement);
    QJsonObject page() { return MapPage::dump(*m_manager); }
    QPoint pointOf(double lat, double lon);
    void click(const QPoint &at);
    void doubleClick(const QPoint &at);
    static QString polygonRow(int id, const QString &name);
    static QJsonObject markerRow(int id, double lat, double lon, const QString &textA);
    // count markers from id first on a square grid, step degrees apart.
    static QJsonArray markerGrid(int first, int count, double lat, double lon, double step);
    static int sum(const QJsonArray &counts);
    // The scripts the page's own index.html loads.
    static int pageScripts();
    // The marker elements in the document, as they read.
    QList<QJsonObject> drawn();
    QStringList drawnTexts();

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    WebKitScriptsManager *m_manager = nullptr;
};

void TestMapScriptInterface::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_view = MapView::open(m_settings.get(), QSize(800, 600));
    QVERIFY(m_view);
    m_manager = m_view->scriptsManager();
}

void TestMapScriptInterface::cleanupTestCase()
{
    m_view.reset();
}

void TestMapScriptInterface::init()
{
    reload();
}

void TestMapScriptInterface::reload(bool keepSession)
{
    if (!keepSession)
        m_view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("try { sessionStorage.clear(); } catch (e) {}"));
    QSignalSpy ready(m_manager, &AbstractWebScriptsManager::ready);
    m_view->reset();
    m_view->start(MapPage::pageUrl(*m_server).toString());
    QVERIFY(ready.count() || ready.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength(), 0, 2000);
}

void TestMapScriptInterface::run(const QString &statement)
{
    m_manager->runScript(statement);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 3000);
}

QPoint TestMapScriptInterface::pointOf(double lat, double lon)
{
    const QJsonObject p = QJsonDocument::fromJson(
        MapPage::eval(*m_manager, QStringLiteral("pointOf(%1, %2)").arg(lat, 0, 'f', 6).arg(lon, 0, 'f', 6))
            .toString().toUtf8()).object();
    return QPoint(p.value(QStringLiteral("x")).toInt(), p.value(QStringLiteral("y")).toInt());
}

void TestMapScriptInterface::click(const QPoint &at)
{
    QTest::mouseMove(m_view.get(), at);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    // A next click within the double-click interval would make a double click of the two.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void TestMapScriptInterface::doubleClick(const QPoint &at)
{
    // The events a person's double click gives, a little apart in time.
    const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    for (QEvent::Type type : types) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, m_view->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &event);
        QTest::qWait(HandPace);
    }
}

QString TestMapScriptInterface::polygonRow(int id, const QString &name)
{
    const QJsonObject geometry{
        {QStringLiteral("type"), QStringLiteral("Polygon")},
        {QStringLiteral("coordinates"),
         QJsonArray{QJsonArray{QJsonArray{49.10, 55.79}, QJsonArray{49.12, 55.79}, QJsonArray{49.12, 55.80},
                               QJsonArray{49.10, 55.80}}}}};
    return ScriptLiteral::json(QJsonObject{{QStringLiteral("id"), id},
                                           {QStringLiteral("name"), name},
                                           {QStringLiteral("type"), 1},
                                           {QStringLiteral("radius"), 0},
                                           {QStringLiteral("isBorder"), false},
                                           {QStringLiteral("idGroup"), 0},
                                           {QStringLiteral("geozone"), geometry}});
}

QJsonObject TestMapScriptInterface::markerRow(int id, double lat, double lon, const QString &textA)
{
    return QJsonObject{{QStringLiteral("id"), id},         {QStringLiteral("lat"), lat},
                       {QStringLiteral("lon"), lon},       {QStringLiteral("speed"), 0},
                       {QStringLiteral("icon"), 1},        {QStringLiteral("f_alarm"), 0},
                       {QStringLiteral("f_offline"), false}, {QStringLiteral("f_favorite"), false},
                       {QStringLiteral("textA"), textA},   {QStringLiteral("textB"), QStringLiteral("Стоит")}};
}

QJsonArray TestMapScriptInterface::markerGrid(int first, int count, double lat, double lon, double step)
{
    QJsonArray rows;
    const int side = int(std::ceil(std::sqrt(double(count))));
    for (int i = 0; i < count; ++i)
        rows.append(markerRow(first + i, lat + (i / side) * step, lon + (i % side) * step, QStringLiteral("grid %1").arg(first + i)));
    return rows;
}

int TestMapScriptInterface::sum(const QJsonArray &counts)
{
    int total = 0;
    for (const QJsonValue &count : counts)
        total += count.toInt();
    return total;
}

int TestMapScriptInterface::pageScripts()
{
    QFile file(QStringLiteral(DEMOSERVER_MAP_DIR "/index.html"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count("<script");
}

QList<QJsonObject> TestMapScriptInterface::drawn()
{
    QList<QJsonObject> result;
    for (const QJsonValue &value : page().value(QStringLiteral("drawn")).toArray())
        result.append(value.toObject());
    return result;
}

QStringList TestMapScriptInterface::drawnTexts()
{
    QStringList texts;
    for (const QJsonObject &marker : drawn())
        texts.append(marker.value(QStringLiteral("textA")).toString());
    texts.sort();
    return texts;
}

void TestMapScriptInterface::everyStatementIsAFunction_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"updateMarkers", "addDeviceLabels", "clearDevMarkers", "centerMapView", "saveMapPosition", "setAnimation",
          "drawTrack", "clearTrack", "clearGeoZonesLayer", "drawGeoZone", "removeGeoZone", "beginDrawGeoZone",
          "cancelDrawGeoZone", "beginEditGeoZone", "endEditGeoZone", "centerOnGeoZone", "setSelectedStyle",
          "setGeocoderName", "openNoticePopup", "appendAddressToNoticePopup", "setHomeView", "removeDevMarkers"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMapScriptInterface::everyStatementIsAFunction()
{
    QFETCH(QString, name);
    QCOMPARE(MapPage::eval(*m_manager, QStringLiteral("typeof ") + name).toString(), QStringLiteral("function"));
}

void TestMapScriptInterface::pageAttachesOncePerLoad()
{
    QSignalSpy attached(m_manager->webBridge(), &WebBridge::firedInitComplited);
    QSignalSpy loaded(m_view.get(), &QWebView::loadFinished);
    m_view->reload();
    QVERIFY(loaded.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(attached.count(), 1, 3000);
    Quiet::wait();
    QCOMPARE(attached.count(), 1);
}

void TestMapScriptInterface::markersAddedUpdatedAndCleared_data()
{
    QTest::addColumn<int>("cluster");
    QTest::newRow("plain") << 0;
    QTest::newRow("clustered") << 1;
}

void TestMapScriptInterface::markersAddedUpdatedAndCleared()
{
    QFETCH(int, cluster);
    QJsonArray markers;
    for (int id = 1; id <= 3; ++id) {
        markers.append(QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("type"), QStringLiteral("device")},
                                   {QStringLiteral("f_favorite"), id == 1},
                                   {QStringLiteral("lon"), 49.1 + id * 0.01},
                                   {QStringLiteral("lat"), 55.79},
                                   {QStringLiteral("speed"), 0},
                                   {QStringLiteral("icon"), id},
                                   {QStringLiteral("f_alarm"), 0},
                                   {QStringLiteral("f_offline"), id == 3},
                                   {QStringLiteral("textA"), QStringLiteral("Объект %1").arg(id)},
                                   {QStringLiteral("textB"), id == 3 ? QStringLiteral("Нет связи") : QStringLiteral("Стоит")}});
    }
    QJsonObject grey = markers.at(2).toObject();
    grey.insert(QStringLiteral("fillStyle"), QStringLiteral("rgba(70, 70, 70, 0.70)"));
    markers.replace(2, grey);
    run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(markers))).arg(cluster));
    QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("markers")).toArray().size(), 3);
    QCOMPARE(state.value(QStringLiteral("cluster")).toBool(), cluster == 1);

    const QJsonArray moved{QJsonObject{{QStringLiteral("id"), 2},
                                       {QStringLiteral("lon"), 49.2},
                                       {QStringLiteral("lat"), 55.81},
                                       {QStringLiteral("speed"), 45},
                                       {QStringLiteral("curs"), 90},
                                       {QStringLiteral("textA"), QStringLiteral("Объект 2")},
                                       {QStringLiteral("textB"), QStringLiteral("45км/ч")}},
                           QJsonObject{{QStringLiteral("id"), 99}, {QStringLiteral("lon"), 1}, {QStringLiteral("lat"), 1}}};
    run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(moved))));
    state = page();
    const QJsonArray shown = state.value(QStringLiteral("markers")).toArray();
    QCOMPARE(shown.size(), 3);
    for (const QJsonValue &value : shown) {
        const QJsonObject m = value.toObject();
        const int id = m.value(QStringLiteral("id")).toInt();
        QCOMPARE(m.value(QStringLiteral("textA")).toString(), QStringLiteral("Объект %1").arg(id));
        if (id == 2) {
            QCOMPARE(m.value(QStringLiteral("textB")).toString(), QStringLiteral("45км/ч"));
            QCOMPARE(m.value(QStringLiteral("lat")).toDouble(), 55.81);
        }
        if (id == 3)
            QCOMPARE(m.value(QStringLiteral("fillStyle")).toString(), QStringLiteral("rgba(70, 70, 70, 0.701961)"));
    }

    run(QStringLiteral("clearDevMarkers();"));
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 0);
}

void TestMapScriptInterface::markersRemovedByIds_data()
{
    QTest::addColumn<int>("cluster");
    QTest::newRow("plain") << 0;
    QTest::newRow("clustered") << 1;
}

// Objects that leave the map take their marker, element and place in a
// cluster with them; the others stay as they were.
void TestMapScriptInterface::markersRemovedByIds()
{
    QFETCH(int, cluster);
    QJsonArray markers = markerGrid(1, 6, 55.79, 49.10, 0.0005);
    run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(markers))).arg(cluster));
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 6);

    // Unknown ids, garbage and a repeated id are passed over.
    run(QStringLiteral("removeDevMarkers(%1);").arg(ScriptLiteral::string(QStringLiteral("[2,5,77,\"x\",2]"))));
    run(QStringLiteral("removeDevMarkers(%1);").arg(ScriptLiteral::string(QStringLiteral("not json"))));
    const QJsonObject state = page();
    QList<int> left;
    for (const QJsonValue &value : state.value(QStringLiteral("markers")).toArray())
        left.append(value.toObject().value(QStringLiteral("id")).toInt());
    std::sort(left.begin(), left.end());
    QCOMPARE(left, (QList<int>{1, 3, 4, 6}));
    // What is drawn counts the four that are left, alone or in clusters.
    const int drawnCount = state.value(QStringLiteral("drawn")).toArray().size();
    QCOMPARE(drawnCount + sum(state.value(QStringLiteral("clusters")).toArray()), 4);
    for (const QJsonValue &value : state.value(QStringLiteral("drawn")).toArray()) {
        const QString text = value.toObject().value(QStringLiteral("textA")).toString();
        QVERIFY2(text != QLatin1String("grid 2") && text != QLatin1String("grid 5"), qPrintable(text));
    }
}

void TestMapScriptInterface::clusterChoiceFollowsLabels()
{
    const QJsonArray one{QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("lon"), 49.1}, {QStringLiteral("lat"), 55.8},
                                     {QStringLiteral("textA"), QStringLiteral("a")}, {QStringLiteral("textB"), QStringLiteral("b")}}};
    run(QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(one))));
    QCOMPARE(page().value(QStringLiteral("cluster")).toBool(), true);
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(one))));
    const QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("cluster")).toBool(), false);
    QCOMPARE(state.value(QStringLiteral("markers")).toArray().size(), 1);
}

// The page keeps the latest calls for a look at what was sent; whole-account
// marker updates every second must not pile up in it.
// Without clusters only markers in and around the view have elements; the
// others get theirs when the view or the object comes near.
void TestMapScriptInterface::plainMarkersHaveElementsOnlyNearTheView()
{
    const QJsonArray near{markerRow(1, 55.79, 49.10, QStringLiteral("near 1")),
                          markerRow(2, 55.80, 49.12, QStringLiteral("near 2"))};
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(near))));
    const QJsonArray far{markerRow(3, 59.93, 30.31, QStringLiteral("far"))};
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(far))));
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 3);
    QCOMPARE(drawnTexts(), (QStringList{QStringLiteral("near 1"), QStringLiteral("near 2")}));

    run(QStringLiteral("centerMapView('{\"lat\":59.93,\"lon\":30.31}', 0);"));
    QCOMPARE(drawnTexts(), QStringList{QStringLiteral("far")});

    // An object that drives into the view is drawn there, and clicks on it.
    const QJsonArray moved{markerRow(1, 59.931, 30.312, QStringLiteral("near 1"))};
    run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(moved))));
    QCOMPARE(drawnTexts(), (QStringList{QStringLiteral("far"), QStringLiteral("near 1")}));
    QSignalSpy clicked(m_manager->webBridge(), &WebBridge::firedWbDevMarkerClicked);
    click(pointOf(59.931, 30.312));
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 3000);
    QCOMPARE(clicked.at(0).at(0).toInt(), 1);

    // One that leaves the view loses its element but stays on the map.
    const QJsonArray gone{markerRow(3, 55.70, 49.00, QStringLiteral("far"))};
    run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(gone))));
    QCOMPARE(drawnTexts(), QStringList{QStringLiteral("near 1")});
    run(QStringLiteral("centerMapView('{\"lat\":55.70,\"lon\":49.00}', 0);"));
    QCOMPARE(drawnTexts(), QStringList{QStringLiteral("far")});
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 3);
}

// With clusters, a crowd in the view is a few cluster elements that count
// every object in it; objects far away have no element at all, and get one
// when the view goes there. A click on a cluster zooms into it.
void TestMapScriptInterface::clusteredMarkersHaveElementsOnlyForWhatIsSeen()
{
    const QJsonArray crowd = markerGrid(1, 2000, 55.70, 49.00, 0.004);
    run(QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(crowd))));
    QJsonArray far;
    for (int i = 0; i < 3; ++i)
        far.append(markerRow(5001 + i, 59.93, 30.20 + i * 0.1, QStringLiteral("far %1").arg(i + 1)));
    run(QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(far))));
    QTRY_COMPARE_WITH_TIMEOUT(sum(page().value(QStringLiteral("clusters")).toArray()) + drawn().size(), 2000, 5000);
    QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("markers")).toArray().size(), 2003);
    QVERIFY2(state.value(QStringLiteral("clusters")).toArray().size() + drawn().size() < 200,
             qPrintable(QString::number(state.value(QStringLiteral("clusters")).toArray().size())));
    for (const QString &text : drawnTexts())
        QVERIFY2(text.startsWith(QLatin1String("grid")), qPrintable(text));

    run(QStringLiteral("centerMapView('{\"lat\":59.93,\"lon\":30.30}', 0);"));
    QTRY_COMPARE_WITH_TIMEOUT(drawnTexts(), (QStringList{QStringLiteral("far 1"), QStringLiteral("far 2"), QStringLiteral("far 3")}), 5000);
    QCOMPARE(page().value(QStringLiteral("clusters")).toArray().size(), 0);

    // Back to the crowd: a click on a cluster shows it closer.
    run(QStringLiteral("centerMapView('{\"lat\":55.79,\"lon\":49.09}', 0);"));
    QTRY_VERIFY_WITH_TIMEOUT(!page().value(QStringLiteral("clusters")).toArray().isEmpty(), 5000);
    const int zoom = page().value(QStringLiteral("view")).toObject().value(QStringLiteral("zoom")).toInt();
    const QVariant at = MapPage::eval(*m_manager, QStringLiteral(
        "(function () { var r = document.getElementsByClassName('marker-cluster')[0].getBoundingClientRect();"
        " return JSON.stringify({ x: r.left + r.width / 2, y: r.top + r.height / 2 }); })()"));
    const QJsonObject point = QJsonDocument::fromJson(at.toString().toUtf8()).object();
    click(QPoint(point.value(QStringLiteral("x")).toInt(), point.value(QStringLiteral("y")).toInt()));
    QTRY_VERIFY_WITH_TIMEOUT(page().value(QStringLiteral("view")).toObject().value(QStringLiteral("zoom")).toInt() > zoom, 5000);
}

// Without clusters, more objects near the view than elements are worth are
// dots on one canvas, and a click on a dot names its object; when fewer are
// left near the view they have their elements again.
void TestMapScriptInterface::crowdedPlainViewDrawsDots()
{
    const QJsonArray crowd = markerGrid(1, 1100, 55.70, 49.00, 0.004);
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(crowd))));
    QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("markers")).toArray().size(), 1100);
    QCOMPARE(state.value(QStringLiteral("dots")).toInt(), 1100);
    QCOMPARE(drawn().size(), 0);

    QSignalSpy clicked(m_manager->webBridge(), &WebBridge::firedWbDevMarkerClicked);
    // Marker 1 is the grid's south-west corner, marker 2 east of it.
    click(pointOf(55.70, 49.00));
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 3000);
    QCOMPARE(clicked.at(0).at(0).toInt(), 1);
    click(pointOf(55.70, 49.004));
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 2, 3000);
    QCOMPARE(clicked.at(1).at(0).toInt(), 2);

    QJsonArray away;
    for (int id = 1; id <= 200; ++id)
        away.append(markerRow(id, 59.93, 30.31, QStringLiteral("away")));
    run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(away))));
    state = page();
    QCOMPARE(state.value(QStringLiteral("dots")).toInt(), 0);
    QCOMPARE(drawn().size(), 900);
}

void TestMapScriptInterface::manyObjectsHaveElementsOnlyNearTheView_data()
{
    QTest::addColumn<int>("cluster");
    QTest::newRow("clustered") << 1;
    QTest::newRow("plain") << 0;
}

// A big account's 20,000 objects, sent in pieces as the program sends them:
// close up only what is in and around the view has elements, with clusters
// or without; from afar they are clusters or dots, never an element each.
void TestMapScriptInterface::manyObjectsHaveElementsOnlyNearTheView()
{
    QFETCH(int, cluster);
    const int count = 20000;
    // A street view in the middle of the objects, taken before they come so
    // that the page keeps it.
    run(QStringLiteral("setHomeView('{\"lat\":55.76,\"lon\":49.07,\"zoom\":16}', 1);"));
    const QJsonArray all = markerGrid(1, count, 55.69, 49.00, 0.001);
    for (int first = 0; first < count; first += 500) {
        QJsonArray piece;
        for (int i = first; i < first + 500; ++i)
            piece.append(all.at(i));
        run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(piece))).arg(cluster));
    }
    QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("markers")).toArray().size(), count);
    QCOMPARE(state.value(QStringLiteral("dots")).toInt(), 0);
    // Every marker and cluster element lies in the view or its margin.
    const auto elements = [this] {
        return QJsonDocument::fromJson(MapPage::eval(*m_manager, QStringLiteral(
            "(function () { var w = window.innerWidth, h = window.innerHeight, all = 0, out = 0;"
            " var list = document.querySelectorAll('.dev-marker, .marker-cluster');"
            " for (var i = 0; i < list.length; ++i) { var r = list[i].getBoundingClientRect();"
            "   var x = r.left + r.width / 2, y = r.top + r.height / 2; all += 1;"
            "   if (x < -0.3 * w || x > 1.3 * w || y < -0.3 * h || y > 1.3 * h) out += 1; }"
            " return JSON.stringify({ all: all, out: out }); })()")).toString().toUtf8()).object();
    };
    QJsonObject shown = elements();
    QCOMPARE(shown.value(QStringLiteral("out")).toInt(), 0);
    QVERIFY2(shown.value(QStringLiteral("all")).toInt() > 50 && shown.value(QStringLiteral("all")).toInt() < 600,
             qPrintable(QString::number(shown.value(QStringLiteral("all")).toInt())));
    QCOMPARE(drawnTexts().contains(QStringLiteral("grid 1")), false);

    // From afar every object is counted in a cluster or drawn as a dot.
    run(QStringLiteral("setHomeView('{\"lat\":55.76,\"lon\":49.07,\"zoom\":11}', 1);"));
    state = page();
    shown = elements();
    QCOMPARE(shown.value(QStringLiteral("out")).toInt(), 0);
    QVERIFY2(shown.value(QStringLiteral("all")).toInt() < 200, qPrintable(QString::number(shown.value(QStringLiteral("all")).toInt())));
    if (cluster) {
        QCOMPARE(sum(state.value(QStringLiteral("clusters")).toArray()) + drawn().size(), count);
    } else {
        QCOMPARE(state.value(QStringLiteral("dots")).toInt(), count);
        QCOMPARE(drawn().size(), 0);
    }
}

void TestMapScriptInterface::clusterUpdatesMatchAFreshLayout_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("step");
    QTest::newRow("city-small-moves") << 12 << 0.0003;
    QTest::newRow("district-moves-across-cells") << 14 << 0.003;
    QTest::newRow("street-crowd-splits") << 16 << 0.002;
    QTest::newRow("beyond-clusters") << 17 << 0.001;
}

// An update moves its objects between the clusters' cells without laying
// the grid anew: what it shows is what a fresh layout of the view shows.
void TestMapScriptInterface::clusterUpdatesMatchAFreshLayout()
{
    QFETCH(int, zoom);
    QFETCH(double, step);
    run(QStringLiteral("setHomeView('{\"lat\":55.72,\"lon\":49.02,\"zoom\":%1}', 1);").arg(zoom));
    const QJsonArray crowd = markerGrid(1, 900, 55.70, 49.00, 0.0015);
    run(QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(crowd))));
    const auto shown = [this] {
        QList<int> counts;
        for (const QJsonValue &count : page().value(QStringLiteral("clusters")).toArray())
            counts.append(count.toInt());
        std::sort(counts.begin(), counts.end());
        QStringList texts = drawnTexts();
        texts.sort();
        return qMakePair(counts, texts);
    };
    for (int round = 1; round <= 3; ++round) {
        // Some stay, some move a little, some far; a third of them gather.
        QJsonArray moved;
        for (int i = 0; i < crowd.size(); i += 2) {
            QJsonObject row = crowd.at(i).toObject();
            const int kind = (i / 2 + round) % 4;
            row.insert(QStringLiteral("lon"), row.value(QStringLiteral("lon")).toDouble() + kind * step * round);
            if (kind == 3)
                row.insert(QStringLiteral("lat"), 55.72);
            moved.append(row);
        }
        run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(moved))));
        const auto updated = shown();
        QVERIFY(!updated.first.isEmpty() || !updated.second.isEmpty());
        // Away and back: the view's grid is laid anew.
        run(QStringLiteral("centerMapView('{\"lat\":59.93,\"lon\":30.31}', 0);"));
        run(QStringLiteral("centerMapView('{\"lat\":55.72,\"lon\":49.02}', 0);"));
        const auto fresh = shown();
        QCOMPARE(updated.first, fresh.first);
        QCOMPARE(updated.second, fresh.second);
    }
}

// A marker kept across updates shows the update's texts, looks and place,
// whether only its look changed or it moved too.
void TestMapScriptInterface::updatedMarkerShowsItsNewLook_data()
{
    QTest::addColumn<int>("cluster");
    QTest::addColumn<double>("lat");
    QTest::addColumn<bool>("moving");
    // Markers far away that stay put: with them one marker in many moves.
    QTest::addColumn<int>("others");
    QTest::newRow("plain-look-only") << 0 << 55.79 << true << 0;
    QTest::newRow("plain-moved") << 0 << 55.791 << true << 0;
    QTest::newRow("plain-stopped") << 0 << 55.791 << false << 0;
    QTest::newRow("clustered-look-only") << 1 << 55.79 << true << 0;
    QTest::newRow("clustered-moved") << 1 << 55.791 << true << 0;
    QTest::newRow("clustered-stopped") << 1 << 55.791 << false << 0;
    QTest::newRow("clustered-one-of-many-moved") << 1 << 55.791 << true << 20;
}

void TestMapScriptInterface::updatedMarkerShowsItsNewLook()
{
    QFETCH(int, cluster);
    QFETCH(double, lat);
    QFETCH(bool, moving);
    QFETCH(int, others);
    QJsonObject first = markerRow(5, 55.79, 49.10, QStringLiteral("Объект 5"));
    first.insert(QStringLiteral("speed"), 30);
    first.insert(QStringLiteral("curs"), 45);
    run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(QJsonArray{first}))).arg(cluster));
    QJsonArray far;
    for (int i = 0; i < others; ++i)
        far.append(markerRow(100 + i, 59.93 + i * 0.01, 30.31, QStringLiteral("far")));
    if (others)
        run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(far))).arg(cluster));
    QTRY_COMPARE_WITH_TIMEOUT(drawn().size(), 1, 2000);
    QCOMPARE(drawn().at(0).value(QStringLiteral("arrow")).toString(), QStringLiteral("rotate(45deg)"));

    QJsonObject next = markerRow(5, lat, 49.10, QStringLiteral("Объект 5 (новое имя)"));
    next.insert(QStringLiteral("speed"), moving ? 60 : 0);
    next.insert(QStringLiteral("curs"), 180);
    next.insert(QStringLiteral("textB"), moving ? QStringLiteral("60км/ч") : QStringLiteral("Стоит"));
    next.insert(QStringLiteral("f_alarm"), 1);
    next.insert(QStringLiteral("f_favorite"), true);
    next.insert(QStringLiteral("fillStyle"), QStringLiteral("rgba(10,20,30,0.7)"));
    run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(QJsonArray{next}))));
    QTRY_COMPARE_WITH_TIMEOUT(drawn().size(), 1, 2000);
    const QJsonObject shown = drawn().at(0);
    QCOMPARE(shown.value(QStringLiteral("textA")).toString(), QStringLiteral("Объект 5 (новое имя)"));
    QCOMPARE(shown.value(QStringLiteral("textB")).toString(), next.value(QStringLiteral("textB")).toString());
    QCOMPARE(shown.value(QStringLiteral("classes")).toString(), QStringLiteral("dev-body dev-alarm dev-favorite"));
    QCOMPARE(shown.value(QStringLiteral("arrow")).toString(), moving ? QStringLiteral("rotate(180deg)") : QString());
    QCOMPARE(shown.value(QStringLiteral("fillStyle")).toString(), QStringLiteral("rgba(10, 20, 30, 0.701961)"));
    const QJsonArray markers = page().value(QStringLiteral("markers")).toArray();
    QCOMPARE(markers.size(), 1 + others);
    for (const QJsonValue &value : markers) {
        if (value.toObject().value(QStringLiteral("id")).toInt() == 5)
            QCOMPARE(value.toObject().value(QStringLiteral("lat")).toDouble(), lat);
    }
}

void TestMapScriptInterface::recordedCallsStayWithinTheirBudget()
{
    // A JSON list the page reads and finds no marker in.
    const QString big = QStringLiteral("[\"") + QString(3 * 1024 * 1024, QLatin1Char('x'));
    const int before = page().value(QStringLiteral("callCount")).toInt();
    for (int i = 0; i < 5; ++i)
        run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(big + QString::number(i) + QStringLiteral("\"]"))));
    const QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("callCount")).toInt(), before + 5);
    const QJsonArray calls = state.value(QStringLiteral("calls")).toArray();
    qint64 text = 0;
    for (const QJsonValue &call : calls) {
        for (const QJsonValue &arg : call.toObject().value(QStringLiteral("args")).toArray())
            text += arg.toString().size();
    }
    QVERIFY2(text <= 8 * 1024 * 1024, qPrintable(QString::number(text)));
    // The newest call is kept whole.
    QCOMPARE(calls.last().toObject().value(QStringLiteral("args")).toArray().at(0).toString(), big + QStringLiteral("4\"]"));

    run(QStringLiteral("clearDevMarkers();"));
    QCOMPARE(page().value(QStringLiteral("calls")).toArray().last().toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("clearDevMarkers"));
}

void TestMapScriptInterface::homeViewSavedAndRestored()
{
    run(QStringLiteral("centerMapView(%1,0);")
            .arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.7,"lon":49.3})"))));
    QVariant saved;
    m_manager->runScript(QStringLiteral("saveMapPosition();"), false, false, [&saved](const QVariant &v) { saved = v; });
    QTRY_VERIFY_WITH_TIMEOUT(saved.isValid(), 3000);
    // The page hands the view over; the program keeps it.
    const QJsonObject handed = QJsonDocument::fromJson(saved.toString().toUtf8()).object();
    QVERIFY(qAbs(handed.value(QStringLiteral("lat")).toDouble() - 55.7) < 1e-3);
    QVERIFY(qAbs(handed.value(QStringLiteral("lon")).toDouble() - 49.3) < 1e-3);
    QVERIFY(handed.value(QStringLiteral("zoom")).toInt() > 0);

    // A new page knows no home view of its own: it goes where the program sends it.
    reload();
    QVERIFY(page().value(QStringLiteral("home")).isNull());
    run(QStringLiteral("setHomeView(%1,1);").arg(ScriptLiteral::string(saved.toString())));
    const QJsonObject view = page().value(QStringLiteral("view")).toObject();
    // Within a pixel: the map keeps its centre in whole pixels.
    QVERIFY(qAbs(view.value(QStringLiteral("lat")).toDouble() - 55.7) < 1e-3);
    QVERIFY(qAbs(view.value(QStringLiteral("lon")).toDouble() - 49.3) < 1e-3);
    QCOMPARE(view.value(QStringLiteral("zoom")).toInt(), handed.value(QStringLiteral("zoom")).toInt());
    QVERIFY(!page().value(QStringLiteral("home")).isNull());
}

void TestMapScriptInterface::homeViewNotStoredGivesFalse()
{
    // A home view that is no view is refused and the map stays put.
    const QJsonObject before = page().value(QStringLiteral("view")).toObject();
    run(QStringLiteral("setHomeView(%1,1);").arg(ScriptLiteral::string(QStringLiteral(R"({"lat":500,"lon":1,"zoom":3})"))));
    run(QStringLiteral("setHomeView(%1,1);").arg(ScriptLiteral::string(QStringLiteral("not json"))));
    QVERIFY(page().value(QStringLiteral("home")).isNull());
    QCOMPARE(page().value(QStringLiteral("view")).toObject(), before);
}

void TestMapScriptInterface::viewKeptAcrossReload()
{
    const auto viewOf = [this] { return page().value(QStringLiteral("view")).toObject(); };
    const auto addObjects = [this] {
        const QJsonArray objects = markerGrid(1, 4, 55.79, 49.10, 0.01);
        run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(objects))));
    };
    // The first load fits the objects; the operator then looks elsewhere.
    addObjects();
    run(QStringLiteral("centerMapView(%1,0);").arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.6,"lon":48.9})"))));
    const QJsonObject looked = viewOf();

    // A lost connection loads the page anew: the program's attach call sends
    // it home and the objects come again, yet the operator's view stays.
    reload(true);
    const QString home = QStringLiteral(R"({"lat":56.2,"lon":50.5,"zoom":9})");
    run(QStringLiteral("setHomeView(%1,1);").arg(ScriptLiteral::string(home)));
    addObjects();
    QJsonObject view = viewOf();
    QVERIFY(qAbs(view.value(QStringLiteral("lat")).toDouble() - 55.6) < 1e-3);
    QVERIFY(qAbs(view.value(QStringLiteral("lon")).toDouble() - 48.9) < 1e-3);
    QCOMPARE(view.value(QStringLiteral("zoom")).toInt(), looked.value(QStringLiteral("zoom")).toInt());

    // Going home afterwards is the operator's own wish and moves the map.
    run(QStringLiteral("setHomeView(%1,1);").arg(ScriptLiteral::string(home)));
    view = viewOf();
    QVERIFY(qAbs(view.value(QStringLiteral("lat")).toDouble() - 56.2) < 1e-3);
    QCOMPARE(view.value(QStringLiteral("zoom")).toInt(), 9);

    // A page of a new program run (nothing kept) fits the objects again.
    reload();
    addObjects();
    view = viewOf();
    QVERIFY(qAbs(view.value(QStringLiteral("lat")).toDouble() - 55.8) < 0.05);
    QVERIFY(qAbs(view.value(QStringLiteral("lon")).toDouble() - 49.11) < 0.05);
}

void TestMapScriptInterface::viewChosenBeforeTheObjectsStays_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("geozone-shown") << QStringLiteral("drawGeoZone(%1);centerOnGeoZone(17);")
                                          .arg(ScriptLiteral::string(polygonRow(17, QStringLiteral("Аэропорт"))))
                                   << 55.795 << 49.11;
    QTest::newRow("place-centred") << QStringLiteral("centerMapView(%1,0);")
                                          .arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.6,"lon":48.9})")))
                                   << 55.6 << 48.9;
}

// The page fits the first objects it gets, but a view asked for before they
// came (a slow start, the operator quicker) is not taken away from them.
void TestMapScriptInterface::viewChosenBeforeTheObjectsStays()
{
    QFETCH(QString, choice);
    QFETCH(double, lat);
    QFETCH(double, lon);
    const auto centredOnChoice = [this, lat, lon] {
        const QJsonObject view = page().value(QStringLiteral("view")).toObject();
        return qAbs(view.value(QStringLiteral("lat")).toDouble() - lat) < 0.005
               && qAbs(view.value(QStringLiteral("lon")).toDouble() - lon) < 0.005;
    };
    run(choice);
    QTRY_VERIFY_WITH_TIMEOUT(centredOnChoice(), 5000);
    const QJsonArray objects = markerGrid(1, 4, 56.3, 50.2, 0.01);
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(objects))));
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 4);
    QVERIFY(centredOnChoice());
}

void TestMapScriptInterface::centerShowsMarkerOnRequest()
{
    run(QStringLiteral("centerMapView(%1,1);").arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.75,"lon":49.2})"))));
    QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("centerMarker")).toArray().at(0).toDouble(), 55.75);
    QVERIFY(qAbs(state.value(QStringLiteral("view")).toObject().value(QStringLiteral("lon")).toDouble() - 49.2) < 1e-3);
    run(QStringLiteral("centerMapView(%1,0);").arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.7,"lon":49.1})"))));
    QVERIFY(page().value(QStringLiteral("centerMarker")).isNull());
}

void TestMapScriptInterface::trackDrawnAndCleared()
{
    const QJsonObject track{
        {QStringLiteral("track"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                     {QStringLiteral("properties"),
                      QJsonObject{{QStringLiteral("style"), QJsonObject{{QStringLiteral("color"), QStringLiteral("#0000FF")},
                                                                        {QStringLiteral("opacity"), 0.8},
                                                                        {QStringLiteral("weight"), 3}}}}},
                     {QStringLiteral("geometry"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("LineString")},
                                  {QStringLiteral("coordinates"),
                                   QJsonArray{QJsonArray{49.10, 55.79}, QJsonArray{49.11, 55.795}, QJsonArray{49.12, 55.80}}}}}}},
        {QStringLiteral("size"), 3},
        {QStringLiteral("events"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("event")}, {QStringLiteral("lon"), 49.10},
                                {QStringLiteral("lat"), 55.79}, {QStringLiteral("icon"), QStringLiteral("start_flag.png")},
                                {QStringLiteral("textA"), QStringLiteral("Начало маршрута")}, {QStringLiteral("textB"), QStringLiteral("10:00")}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("event")}, {QStringLiteral("lon"), 49.11},
                                {QStringLiteral("lat"), 55.795}, {QStringLiteral("icon"), QStringLiteral("parking.png")},
                                {QStringLiteral("textA"), QStringLiteral("10:10 - 11:12")}, {QStringLiteral("textB"), QStringLiteral("1час 2мин")}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("event")}, {QStringLiteral("lon"), 49.12},
                                {QStringLiteral("lat"), 55.80}, {QStringLiteral("icon"), QStringLiteral("finish_flag.png")},
                                {QStringLiteral("textA"), QStringLiteral("Конец маршрута")}, {QStringLiteral("textB"), QStringLiteral("11:30")}}}}};
    run(QStringLiteral("drawTrack(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(track))));
    const QJsonObject shown = page().value(QStringLiteral("track")).toObject();
    QCOMPARE(shown.value(QStringLiteral("size")).toInt(), 3);
    const QJsonArray events = shown.value(QStringLiteral("events")).toArray();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(0).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("ev-start"));
    QCOMPARE(events.at(1).toObject().value(QStringLiteral("textB")).toString(), QStringLiteral("1час 2мин"));
    QCOMPARE(events.at(2).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("ev-finish"));

    run(QStringLiteral("clearTrack();"));
    QVERIFY(page().value(QStringLiteral("track")).isNull());
}

void TestMapScriptInterface::geozonesDrawnSelectedRemovedAndCleared()
{
    const QString circle = ScriptLiteral::json(QJsonObject{
        {QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("Круг")}, {QStringLiteral("radius"), 300.0},
        {QStringLiteral("geozone"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                                 {QStringLiteral("coordinates"), QJsonArray{49.15, 55.78}}}}});
    const QString poi = ScriptLiteral::json(QJsonObject{
        {QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Точка")}, {QStringLiteral("radius"), 0},
        {QStringLiteral("geozone"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                                 {QStringLiteral("coordinates"), QJsonArray{49.16, 55.77}}}}});
    const QString broken = ScriptLiteral::json(QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("name"), QStringLiteral("Без формы")}});
    // Several zones in one script, as the layer sends them.
    run(QStringLiteral("drawGeoZone(%1);drawGeoZone(%2);drawGeoZone(%3);drawGeoZone(%4);")
            .arg(ScriptLiteral::string(polygonRow(1, QStringLiteral("Склад"))), ScriptLiteral::string(circle),
                 ScriptLiteral::string(poi), ScriptLiteral::string(broken)));
    QJsonArray zones = page().value(QStringLiteral("zones")).toArray();
    QCOMPARE(zones.size(), 3);
    QCOMPARE(zones.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Склад"));

    run(QStringLiteral("setSelectedStyle(2)"));
    run(QStringLiteral("centerOnGeoZone(2)"));
    QJsonObject state = page();
    for (const QJsonValue &z : state.value(QStringLiteral("zones")).toArray())
        QCOMPARE(z.toObject().value(QStringLiteral("selected")).toBool(), z.toObject().value(QStringLiteral("id")).toInt() == 2);
    const QJsonObject view = state.value(QStringLiteral("view")).toObject();
    QVERIFY(qAbs(view.value(QStringLiteral("lat")).toDouble() - 55.78) < 0.01);

    run(QStringLiteral("removeGeoZone(1);"));
    run(QStringLiteral("removeGeoZone(0);"));
    QCOMPARE(page().value(QStringLiteral("zones")).toArray().size(), 2);

    QSignalSpy layer(m_manager->webBridge(), &WebBridge::firedGeoLayerReturn);
    run(QStringLiteral("clearGeoZonesLayer();"));
    QCOMPARE(page().value(QStringLiteral("zones")).toArray().size(), 0);
    QCOMPARE(layer.count(), 1);
    QCOMPARE(layer.at(0).at(0).toString(), QStringLiteral("cleared"));
}

void TestMapScriptInterface::geozoneClickReported()
{
    run(QStringLiteral("drawGeoZone(%1);").arg(ScriptLiteral::string(polygonRow(17, QStringLiteral("Зона")))));
    run(QStringLiteral("centerOnGeoZone(17)"));
    QSignalSpy layer(m_manager->webBridge(), &WebBridge::firedGeoLayerReturn);
    click(pointOf(55.795, 49.11));
    QTRY_COMPARE_WITH_TIMEOUT(layer.count(), 1, 3000);
    QCOMPARE(layer.at(0).at(0).toString(), QStringLiteral("clicked"));
    QCOMPARE(layer.at(0).at(1).toString(), QStringLiteral("17"));
}

void TestMapScriptInterface::drawingReportsOneGeometry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("endWithDoubleClick");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("coordinates");
    QTest::addColumn<bool>("hasRadius");

    QTest::newRow("polygon-three-clicks-and-double-click") << "Polygon" << 3 << true << "Polygon" << 3 << false;
    QTest::newRow("circle-centre-and-edge") << "Point" << 2 << false << "Point" << 2 << true;
    QTest::newRow("point-one-click") << "POI" << 1 << false << "Point" << 2 << false;
}

void TestMapScriptInterface::drawingReportsOneGeometry()
{
    QFETCH(QString, kind);
    QFETCH(int, clicks);
    QFETCH(bool, endWithDoubleClick);
    QFETCH(QString, type);
    QFETCH(int, coordinates);
    QFETCH(bool, hasRadius);

    run(QStringLiteral("centerMapView(%1,0);").arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.79,"lon":49.1})"))));
    QSignalSpy saved(m_manager->webBridge(), &WebBridge::firedWbSaveGeoZone);
    QSignalSpy layer(m_manager->webBridge(), &WebBridge::firedGeoLayerReturn);
    run(QStringLiteral("beginDrawGeoZone(%1);").arg(ScriptLiteral::string(kind)));

    const QPoint corners[] = {QPoint(300, 200), QPoint(500, 220), QPoint(420, 380)};
    for (int i = 0; i < clicks; ++i) {
        if (endWithDoubleClick && i == clicks - 1)
            break;
        click(corners[i]);
    }
    if (endWithDoubleClick) {
        click(corners[clicks - 1]);
        doubleClick(corners[clicks - 1]);
    }
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 3000);
    QCOMPARE(saved.at(0).at(0).toInt(), 0);
    const QJsonObject geometry = QJsonDocument::fromJson(saved.at(0).at(2).toString().toUtf8()).object();
    QCOMPARE(geometry.value(QStringLiteral("type")).toString(), type);
    const QJsonArray coords = geometry.value(QStringLiteral("coordinates")).toArray();
    QCOMPARE(coords.size(), coordinates);
    if (type == QLatin1String("Polygon"))
        QVERIFY(coords.at(0).isArray() && coords.at(0).toArray().at(0).isDouble()); // one ring of points
    QCOMPARE(saved.at(0).at(3).toFloat() > 0, hasRadius);
    QTRY_COMPARE_WITH_TIMEOUT(layer.count(), 1, 2000);
    QCOMPARE(layer.at(0).at(0).toString(), QStringLiteral("drawComplited"));
    const QJsonObject state = page();
    QVERIFY(state.value(QStringLiteral("drawing")).isNull());
    QCOMPARE(state.value(QStringLiteral("zones")).toArray().size(), 1); // the draft, id 0
}

void TestMapScriptInterface::drawingCancelledWithEscape()
{
    QSignalSpy saved(m_manager->webBridge(), &WebBridge::firedWbSaveGeoZone);
    QSignalSpy layer(m_manager->webBridge(), &WebBridge::firedGeoLayerReturn);
    run(QStringLiteral("beginDrawGeoZone(\"Polygon\");"));
    click(QPoint(300, 200));
    m_view->setFocus();
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(layer.count(), 1, 3000);
    QCOMPARE(layer.at(0).at(0).toString(), QStringLiteral("drawCanceled"));
    QCOMPARE(saved.count(), 0);
    QVERIFY(page().value(QStringLiteral("drawing")).isNull());

    // A cancel from the program ends drawing without a report.
    run(QStringLiteral("beginDrawGeoZone(\"Point\");"));
    run(QStringLiteral("cancelDrawGeoZone();"));
    QVERIFY(page().value(QStringLiteral("drawing")).isNull());
    QCOMPARE(layer.count(), 1);
}

void TestMapScriptInterface::editingReportsMovedVertexAndReverts()
{
    run(QStringLiteral("drawGeoZone(%1);").arg(ScriptLiteral::string(polygonRow(5, QStringLiteral("Двор")))));
    run(QStringLiteral("centerOnGeoZone(5)"));
    run(QStringLiteral("beginEditGeoZone(5);"));
    QCOMPARE(page().value(QStringLiteral("editing")).toInt(), 5);

    QSignalSpy saved(m_manager->webBridge(), &WebBridge::firedWbSaveGeoZone);
    const QPoint from = pointOf(55.79, 49.10);
    const QPoint to = from + QPoint(-40, 30);
    QTest::mouseMove(m_view.get(), from);
    QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 5; ++step) {
        const QPoint at = from + (to - from) * step / 5;
        QMouseEvent move(QEvent::MouseMove, at, m_view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &move);
        QTest::qWait(HandPace);
    }
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, to);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 3000);
    QCOMPARE(saved.at(0).at(0).toInt(), 5);
    QCOMPARE(saved.at(0).at(1).toString(), QStringLiteral("Двор"));
    const QJsonArray ring = QJsonDocument::fromJson(saved.at(0).at(2).toString().toUtf8())
                                .object().value(QStringLiteral("coordinates")).toArray();
    QCOMPARE(ring.size(), 4);
    QVERIFY(ring.at(0).toArray().at(0).toDouble() < 49.10);

    const auto firstCorner = [this] {
        const QJsonArray zones = page().value(QStringLiteral("zones")).toArray();
        return zones.at(0).toObject().value(QStringLiteral("shape")).toArray().at(0).toArray();
    };
    QVERIFY(firstCorner().at(0).toDouble() < 49.10);

    run(QStringLiteral("endEditGeoZone(true);"));
    QVERIFY(page().value(QStringLiteral("editing")).isNull());
    QCOMPARE(firstCorner(), (QJsonArray{49.10, 55.79}));
}

void TestMapScriptInterface::noticePopupShowsTextAndAddress()
{
    const QJsonObject notice{{QStringLiteral("id"), 12},
                             {QStringLiteral("title"), QStringLiteral("Превышение скорости")},
                             {QStringLiteral("message"), QStringLiteral("Скорость 95 км/ч")},
                             {QStringLiteral("timeString"), QStringLiteral("10:15 01.02.26")},
                             {QStringLiteral("senderData"), QStringLiteral(R"({"name":"УАЗ","lon":"49.12","lat":"55.79"})")}};
    run(QStringLiteral("openNoticePopup(%1);").arg(ScriptLiteral::json(notice)));
    run(QStringLiteral("setGeocoderName(%1);").arg(ScriptLiteral::string(QStringLiteral("Геокодер"))));
    run(QStringLiteral("appendAddressToNoticePopup(%1);").arg(ScriptLiteral::string(QStringLiteral("ул. Баумана, 1"))));
    const QJsonObject shown = page().value(QStringLiteral("notice")).toObject();
    QCOMPARE(shown.value(QStringLiteral("open")).toBool(), true);
    QCOMPARE(shown.value(QStringLiteral("title")).toString(), QStringLiteral("Превышение скорости"));
    QCOMPARE(shown.value(QStringLiteral("sender")).toString(), QStringLiteral("УАЗ"));
    QCOMPARE(shown.value(QStringLiteral("time")).toString(), QStringLiteral("10:15 01.02.26"));
    QCOMPARE(shown.value(QStringLiteral("addresses")).toArray(), QJsonArray{QStringLiteral("ул. Баумана, 1")});
}

void TestMapScriptInterface::noticePopupCentresItsPlace_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("placed");
    // The map opens on 55.7963, 49.1064 at zoom 11.
    QTest::newRow("far-below-the-view") << 55.45 << 49.1064 << true;
    QTest::newRow("far-to-the-east") << 55.7963 << 50.2 << true;
    QTest::newRow("just-inside-the-bottom-edge") << 55.70 << 49.0 << true;
    QTest::newRow("no-place-stays-in-view") << 0.0 << 0.0 << false;
}

// A notice opened "on the map" shows its place in the middle of the map, not
// at the edge the map panned towards.
void TestMapScriptInterface::noticePopupCentresItsPlace()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, placed);
    const QJsonObject before = page().value(QStringLiteral("view")).toObject();
    const QString sender = placed ? QStringLiteral(R"({"name":"ПАЗ","lon":"%1","lat":"%2"})").arg(lon).arg(lat)
                                  : QStringLiteral(R"({"name":"ПАЗ"})");
    const QJsonObject notice{{QStringLiteral("id"), 31},
                             {QStringLiteral("title"), QStringLiteral("Тревога")},
                             {QStringLiteral("message"), QStringLiteral("Нажата тревожная кнопка")},
                             {QStringLiteral("senderData"), sender}};
    run(QStringLiteral("openNoticePopup(%1);").arg(ScriptLiteral::json(notice)));
    // Whatever panning the pop-up does for itself ends within a moment.
    QTest::qWait(400);
    const QJsonObject state = page();
    const QJsonObject shown = state.value(QStringLiteral("notice")).toObject();
    QCOMPARE(shown.value(QStringLiteral("open")).toBool(), true);
    const QJsonObject place = shown.value(QStringLiteral("place")).toObject();
    const double x = place.value(QStringLiteral("x")).toDouble();
    const double y = place.value(QStringLiteral("y")).toDouble();
    const double width = place.value(QStringLiteral("width")).toDouble();
    const double height = place.value(QStringLiteral("height")).toDouble();
    const QString where = QStringLiteral("place at %1,%2 in %3x%4").arg(x).arg(y).arg(width).arg(height);
    QVERIFY2(qAbs(x - width / 2) <= width / 10, qPrintable(where));
    // The pop-up stands above its place: the place may sit a little below the middle, never near the edge.
    QVERIFY2(y >= height * 0.4 && y <= height * 0.8, qPrintable(where));
    QCOMPARE(state.value(QStringLiteral("view")).toObject().value(QStringLiteral("zoom")).toInt(),
             before.value(QStringLiteral("zoom")).toInt());
    if (placed) {
        const QJsonObject view = state.value(QStringLiteral("view")).toObject();
        QVERIFY(qAbs(view.value(QStringLiteral("lon")).toDouble() - lon) < 0.05);
    }
}

void TestMapScriptInterface::hostileTextsArriveUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophe") << QStringLiteral("O'Brien's");
    QTest::newRow("backslash") << QStringLiteral("C:\\temp\\");
    QTest::newRow("double-quote") << QStringLiteral("\"quoted\"");
    QTest::newRow("line-break") << QStringLiteral("first\nsecond\r\nthird");
    QTest::newRow("line-separator") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029);
    QTest::newRow("script-end") << QStringLiteral("</script><script>alert(3)</script>");
    QTest::newRow("breakout") << QStringLiteral("');alert(1);//");
    QTest::newRow("double-breakout") << QStringLiteral("\");alert(2);//");
    QTest::newRow("markup") << QStringLiteral("<img src=x onerror=\"alert(4)\"><b>bold</b>");
}

void TestMapScriptInterface::hostileTextsArriveUnchanged()
{
    QFETCH(QString, text);

    run(QStringLiteral("openNoticePopup(%1);").arg(ScriptLiteral::json(QJsonObject{{QStringLiteral("title"), text},
                                                                                     {QStringLiteral("message"), text}})));
    const QJsonArray markers{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("lon"), 49.1}, {QStringLiteral("lat"), 55.79},
                                         {QStringLiteral("textA"), text}, {QStringLiteral("textB"), text}}};
    const int before = page().value(QStringLiteral("callCount")).toInt();
    run(QStringLiteral("appendAddressToNoticePopup(%1);").arg(ScriptLiteral::string(text)));
    run(QStringLiteral("setGeocoderName(%1);").arg(ScriptLiteral::string(text)));
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(markers))));
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("callCount")).toInt(), before + 3, 3000);

    const QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("callCount")).toInt(), before + 3);
    for (const QJsonValue &call : state.value(QStringLiteral("calls")).toArray())
        QVERIFY(call.toObject().value(QStringLiteral("name")).toString() != QLatin1String("alert"));
    const QJsonArray calls = state.value(QStringLiteral("calls")).toArray();
    QCOMPARE(calls.at(calls.size() - 3).toObject().value(QStringLiteral("args")).toArray().at(0).toString(), text);
    QCOMPARE(state.value(QStringLiteral("geocoderName")).toString(), text);
    const QJsonObject notice = state.value(QStringLiteral("notice")).toObject();
    QCOMPARE(notice.value(QStringLiteral("title")).toString(), text);
    QCOMPARE(notice.value(QStringLiteral("message")).toString(), text);
    QCOMPARE(notice.value(QStringLiteral("addresses")).toArray(), QJsonArray{text});
    const QJsonObject marker = state.value(QStringLiteral("markers")).toArray().at(0).toObject();
    QCOMPARE(marker.value(QStringLiteral("textA")).toString(), text);
    QCOMPARE(marker.value(QStringLiteral("textB")).toString(), text);
    // Leaflet and the page's own: nothing injected.
    QVERIFY(pageScripts() > 2);
    QCOMPARE(state.value(QStringLiteral("scripts")).toInt(), pageScripts());
}

QTEST_MAIN(TestMapScriptInterface)
#include "tst_mapscriptinterface.moc"
