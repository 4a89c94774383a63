/*
 * The map page is loaded from a local server into a real web view and driven the way the program
 * drives it, by script statements, while the tests read back the state the page reports and the
 * signals of its bridge. The server, settings and view are made once, and the page is loaded
 * afresh before every test and data row, so no markers or views carry over. A typical test builds
 * rows with markerRow or markerGrid, sends them with run, which waits until the page has answered,
 * and then checks page() or drawn(). Mouse tests turn coordinates into pixels with pointOf first
 * and watch the bridge with a QSignalSpy.
 */
#include "mapscriptinterfacetest.h"

// The order matters: the view is opened with the settings, and the script manager comes from the
// view. A failed check here makes QtTest skip all the tests, so they use the three without
// checking them again.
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
    // The view goes first, while the server and the settings it was opened with still exist.
    // m_manager came from this view and must not be used afterwards.
    m_view.reset();
}

// QtTest calls this before every test function and again before each row of a data-driven one, so
// each row starts on a page without markers.
void TestMapScriptInterface::init()
{
    reload();
}

// Loads the page anew and returns once it is ready for statements. With keepSession the page finds
// its session storage as it left it, as after a lost connection; without it the page starts as in
// a new run of the program.
void TestMapScriptInterface::reload(bool keepSession)
{
    // Has to run on the old page, before the view leaves it. The catch covers a page that refuses
    // access to its session storage, such as a view that has loaded nothing yet.
    if (!keepSession)
        m_view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("try { sessionStorage.clear(); } catch (e) {}"));
    // The spy is set before the load starts, so a signal sent during start is not lost.
    QSignalSpy ready(m_manager, &AbstractWebScriptsManager::ready);
    m_view->reset();
    m_view->start(MapPage::pageUrl(*m_server).toString());
    // wait() only sees signals that come after it is called. Without the count, a page that got
    // ready during start would make this wait the full ten seconds and fail.
    QVERIFY(ready.count() || ready.wait(10000));
    // Statements that were queued during the load go out first, so a test's own statements do not
    // mix with them.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength(), 0, 2000);
}

// Sends one statement and returns when nothing is queued or under way, so the page's state can be
// read right after it. On a timeout the check leaves only this helper: the test is marked as
// failed, but its next lines still run.
void TestMapScriptInterface::run(const QString &statement)
{
    m_manager->runScript(statement);
    // Both numbers count: a statement that has left the queue may still be running in the page.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 3000);
}

// Asks the page where a place lies in the view now. The result holds only until the map moves or
// zooms, so it is taken just before the click. Fixed notation with six decimals keeps small
// numbers from being written with an exponent.
QPoint TestMapScriptInterface::pointOf(double lat, double lon)
{
    const QJsonObject p = QJsonDocument::fromJson(
        MapPage::eval(*m_manager, QStringLiteral("pointOf(%1, %2)").arg(lat, 0, 'f', 6).arg(lon, 0, 'f', 6))
            .toString().toUtf8()).object();
    // toInt gives 0 for a missing or fractional value, so the page has to answer in whole pixels.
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
        // In a release event the released button is no longer among those held down, though it is
        // still the button the event is about.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, m_view->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &event);
        // Waiting here runs the event loop, so the page can handle each event before the next one
        // comes.
        QTest::qWait(HandPace);
    }
}

// Gives the JSON text of a geozone, not an object, so it can go straight into
// ScriptLiteral::string. The coordinates are longitude first, and the middle of the rectangle is
// latitude 55.795, longitude 49.11, which viewChosenBeforeTheObjectsStays expects as the map's
// centre.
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

// A standing, online marker without course or fillStyle. Tests that need a moving or coloured one
// insert the fields over it, and textB has to be changed along with the speed, since it is not
// worked out here.
QJsonObject TestMapScriptInterface::markerRow(int id, double lat, double lon, const QString &textA)
{
    return QJsonObject{{QStringLiteral("id"), id},         {QStringLiteral("lat"), lat},
                       {QStringLiteral("lon"), lon},       {QStringLiteral("speed"), 0},
                       {QStringLiteral("icon"), 1},        {QStringLiteral("f_alarm"), 0},
                       {QStringLiteral("f_offline"), false}, {QStringLiteral("f_favorite"), false},
                       {QStringLiteral("textA"), textA},   {QStringLiteral("textB"), QStringLiteral("Стоит")}};
}

// Lays the markers in a square from the south-west corner, filling each row eastwards before going
// one step north. For count 6 the side is 3 (the square root 2.45 rounded up), so ids 1 to 3 form
// the southern row and 4 to 6 the one above it. The last row may be shorter, and a count of 0
// gives an empty list.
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

// Counts the opening script tags in the page's file on disk. A closing tag has a slash after the
// bracket and does not match. -1 tells a file that cannot be opened from one without scripts.
int TestMapScriptInterface::pageScripts()
{
    QFile file(QStringLiteral(DEMOSERVER_MAP_DIR "/index.html"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count("<script");
}

// The markers that have an element of their own at this moment. Markers gathered in a cluster,
// drawn as dots or too far from the view are missing here, though they are still in the page's
// "markers" list.
QList<QJsonObject> TestMapScriptInterface::drawn()
{
    QList<QJsonObject> result;
    for (const QJsonValue &value : page().value(QStringLiteral("drawn")).toArray())
        result.append(value.toObject());
    return result;
}

// Sorted, because the order in which the page lists its elements is of no interest to the tests.
// Expected lists have to be written in sorted order too.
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

// typeof gives "undefined" for an unknown name instead of throwing, so a function missing from the
// page fails as a plain comparison in the row that bears its name.
void TestMapScriptInterface::everyStatementIsAFunction()
{
    QFETCH(QString, name);
    QCOMPARE(MapPage::eval(*m_manager, QStringLiteral("typeof ") + name).toString(), QStringLiteral("function"));
}

void TestMapScriptInterface::pageAttachesOncePerLoad()
{
    // Both spies have to exist before the reload. The view's own reload is used here, not the
    // helper, because the test needs to count the signals of exactly one load.
    QSignalSpy attached(m_manager->webBridge(), &WebBridge::firedInitComplited);
    QSignalSpy loaded(m_view.get(), &QWebView::loadFinished);
    m_view->reload();
    QVERIFY(loaded.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(attached.count(), 1, 3000);
    // A second attach could come late. The quiet time gives it the chance before the count is
    // checked again.
    Quiet::wait();
    QCOMPARE(attached.count(), 1);
}

void TestMapScriptInterface::markersAddedUpdatedAndCleared_data()
{
    // A number and not a bool, since it is put into the statement as the 0 or 1 that the page
    // expects.
    QTest::addColumn<int>("cluster");
    QTest::newRow("plain") << 0;
    QTest::newRow("clustered") << 1;
}

void TestMapScriptInterface::markersAddedUpdatedAndCleared()
{
    QFETCH(int, cluster);
    QJsonArray markers;
    // The three differ on purpose: 1 is a favourite, 2 will be moved, and 3 is offline. Each text
    // holds the id, so mixed-up markers would be noticed.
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
    // The array hands out copies, so the changed object has to be put back in place of the old
    // one.
    QJsonObject grey = markers.at(2).toObject();
    grey.insert(QStringLiteral("fillStyle"), QStringLiteral("rgba(70, 70, 70, 0.70)"));
    markers.replace(2, grey);
    // Encoded twice: the list becomes JSON text, and that text becomes a string literal of the
    // script. The page gets a string and parses it itself.
    run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(markers))).arg(cluster));
    QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("markers")).toArray().size(), 3);
    QCOMPARE(state.value(QStringLiteral("cluster")).toBool(), cluster == 1);

    // Marker 2 moves and starts to drive, while id 99 was never added. An update must not create
    // markers, so the page still has three afterwards.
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
        // Marker 3 was not in the update and keeps its colour. The alpha reads back as 0.701961
        // because it is held in eight bits: 0.70 of 255 is rounded to 179, and 179 / 255 =
        // 0.701961.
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
    // Six markers within about 0.001 degrees of each other, so with clusters on they lie close
    // enough to be gathered, and removal has to correct the cluster's count.
    QJsonArray markers = markerGrid(1, 6, 55.79, 49.10, 0.0005);
    run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(markers))).arg(cluster));
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 6);

    // Unknown ids, garbage and a repeated id are passed over.
    run(QStringLiteral("removeDevMarkers(%1);").arg(ScriptLiteral::string(QStringLiteral("[2,5,77,\"x\",2]"))));
    // Text that is no JSON must leave both the markers and the script queue in order.
    run(QStringLiteral("removeDevMarkers(%1);").arg(ScriptLiteral::string(QStringLiteral("not json"))));
    const QJsonObject state = page();
    QList<int> left;
    for (const QJsonValue &value : state.value(QStringLiteral("markers")).toArray())
        left.append(value.toObject().value(QStringLiteral("id")).toInt());
    std::sort(left.begin(), left.end());
    QCOMPARE(left, (QList<int>{1, 3, 4, 6}));
    // What is drawn counts the four that are left, alone or in clusters.
    const int drawnCount = state.value(QStringLiteral("drawn")).toArray().size();
    // The cluster row and the plain row share this check: a marker is either drawn alone or
    // counted in one cluster, so the two numbers add up to 4 in both.
    QCOMPARE(drawnCount + sum(state.value(QStringLiteral("clusters")).toArray()), 4);
    for (const QJsonValue &value : state.value(QStringLiteral("drawn")).toArray()) {
        const QString text = value.toObject().value(QStringLiteral("textA")).toString();
        QVERIFY2(text != QLatin1String("grid 2") && text != QLatin1String("grid 5"), qPrintable(text));
    }
}

// The flag of the latest addDeviceLabels call decides for the whole map. Sending the same id again
// while switching must replace marker 7, not add a second one.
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
    // These come first and alone because the page fits its view to the first objects it gets. With
    // the far one among them the view would take in all three.
    const QJsonArray near{markerRow(1, 55.79, 49.10, QStringLiteral("near 1")),
                          markerRow(2, 55.80, 49.12, QStringLiteral("near 2"))};
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(near))));
    const QJsonArray far{markerRow(3, 59.93, 30.31, QStringLiteral("far"))};
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(far))));
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 3);
    // All three are on the map, but only the two in view have elements.
    QCOMPARE(drawnTexts(), (QStringList{QStringLiteral("near 1"), QStringLiteral("near 2")}));

    run(QStringLiteral("centerMapView('{\"lat\":59.93,\"lon\":30.31}', 0);"));
    QCOMPARE(drawnTexts(), QStringList{QStringLiteral("far")});

    // An object that drives into the view is drawn there, and clicks on it.
    const QJsonArray moved{markerRow(1, 59.931, 30.312, QStringLiteral("near 1"))};
    run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(moved))));
    QCOMPARE(drawnTexts(), (QStringList{QStringLiteral("far"), QStringLiteral("near 1")}));
    // The spy is set just before the click, so the only signal it can count is that of the marker
    // which has just driven in.
    QSignalSpy clicked(m_manager->webBridge(), &WebBridge::firedWbDevMarkerClicked);
    click(pointOf(59.931, 30.312));
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 3000);
    QCOMPARE(clicked.at(0).at(0).toInt(), 1);

    // One that leaves the view loses its element but stays on the map.
    const QJsonArray gone{markerRow(3, 55.70, 49.00, QStringLiteral("far"))};
    run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(gone))));
    QCOMPARE(drawnTexts(), QStringList{QStringLiteral("near 1")});
    // Going to the place where marker 3 went shows that its new position was kept while it had no
    // element.
    run(QStringLiteral("centerMapView('{\"lat\":55.70,\"lon\":49.00}', 0);"));
    QCOMPARE(drawnTexts(), QStringList{QStringLiteral("far")});
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 3);
}

// With clusters, a crowd in the view is a few cluster elements that count
// every object in it; objects far away have no element at all, and get one
// when the view goes there. A click on a cluster zooms into it.
void TestMapScriptInterface::clusteredMarkersHaveElementsOnlyForWhatIsSeen()
{
    // 2000 markers give a side of 45 and a spread of about 0.18 degrees, so they crowd the view
    // that the page fits to them.
    const QJsonArray crowd = markerGrid(1, 2000, 55.70, 49.00, 0.004);
    run(QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(crowd))));
    QJsonArray far;
    for (int i = 0; i < 3; ++i)
        far.append(markerRow(5001 + i, 59.93, 30.20 + i * 0.1, QStringLiteral("far %1").arg(i + 1)));
    run(QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(far))));
    // 2000 and not 2003: every marker of the crowd is counted once, in a cluster or alone, while
    // the three far ones are on the map but in neither number.
    QTRY_COMPARE_WITH_TIMEOUT(sum(page().value(QStringLiteral("clusters")).toArray()) + drawn().size(), 2000, 5000);
    QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("markers")).toArray().size(), 2003);
    QVERIFY2(state.value(QStringLiteral("clusters")).toArray().size() + drawn().size() < 200,
             qPrintable(QString::number(state.value(QStringLiteral("clusters")).toArray().size())));
    for (const QString &text : drawnTexts())
        QVERIFY2(text.startsWith(QLatin1String("grid")), qPrintable(text));

    // The middle one of the three, at longitudes 30.20, 30.30 and 30.40, so that all of them fall
    // near the view.
    run(QStringLiteral("centerMapView('{\"lat\":59.93,\"lon\":30.30}', 0);"));
    QTRY_COMPARE_WITH_TIMEOUT(drawnTexts(), (QStringList{QStringLiteral("far 1"), QStringLiteral("far 2"), QStringLiteral("far 3")}), 5000);
    QCOMPARE(page().value(QStringLiteral("clusters")).toArray().size(), 0);

    // Back to the crowd: a click on a cluster shows it closer.
    run(QStringLiteral("centerMapView('{\"lat\":55.79,\"lon\":49.09}', 0);"));
    QTRY_VERIFY_WITH_TIMEOUT(!page().value(QStringLiteral("clusters")).toArray().isEmpty(), 5000);
    const int zoom = page().value(QStringLiteral("view")).toObject().value(QStringLiteral("zoom")).toInt();
    // The page's state gives only the counts of the clusters, so the place to click is taken from
    // the first cluster element itself.
    const QVariant at = MapPage::eval(*m_manager, QStringLiteral(
        "(function () { var r = document.getElementsByClassName('marker-cluster')[0].getBoundingClientRect();"
        " return JSON.stringify({ x: r.left + r.width / 2, y: r.top + r.height / 2 }); })()"));
    const QJsonObject point = QJsonDocument::fromJson(at.toString().toUtf8()).object();
    click(QPoint(point.value(QStringLiteral("x")).toInt(), point.value(QStringLiteral("y")).toInt()));
    // Only a closer zoom is asked for, not a certain one, and it is polled since the click reaches
    // the page outside the script queue.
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
    // It is all or nothing: when the view is too crowded, every marker becomes a dot and none
    // keeps an element.
    QCOMPARE(state.value(QStringLiteral("dots")).toInt(), 1100);
    QCOMPARE(drawn().size(), 0);

    QSignalSpy clicked(m_manager->webBridge(), &WebBridge::firedWbDevMarkerClicked);
    // Marker 1 is the grid's south-west corner, marker 2 east of it.
    click(pointOf(55.70, 49.00));
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 3000);
    QCOMPARE(clicked.at(0).at(0).toInt(), 1);
    // One step of 0.004 degrees east of the corner. Dots have no elements to receive a click, so
    // this shows that the page finds the right object among close neighbours.
    click(pointOf(55.70, 49.004));
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 2, 3000);
    QCOMPARE(clicked.at(1).at(0).toInt(), 2);

    // 200 of the 1100 move far away, which leaves 900 near the view. The page's limit therefore
    // has to lie between 900 and 1100 for both halves of this test to hold.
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
    // The side is 142, so the objects reach from 55.69 to 55.83 north and from 49.00 to 49.141
    // east, with the chosen view near the middle.
    const QJsonArray all = markerGrid(1, count, 55.69, 49.00, 0.001);
    // The count has to stay a multiple of 500, because the inner loop takes 500 objects without
    // checking for the end. 20000 gives 40 pieces.
    for (int first = 0; first < count; first += 500) {
        QJsonArray piece;
        for (int i = first; i < first + 500; ++i)
            piece.append(all.at(i));
        run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(piece))).arg(cluster));
    }
    QJsonObject state = page();
    QCOMPARE(state.value(QStringLiteral("markers")).toArray().size(), count);
    // Holds without clusters as well: the crowding is judged by the objects near the view, not by
    // all those on the map.
    QCOMPARE(state.value(QStringLiteral("dots")).toInt(), 0);
    // Every marker and cluster element lies in the view or its margin.
    const auto elements = [this] {
        // Measured in the browser by the middle of each element. The margin is 0.3 of the view on
        // each side, so in a window 800 wide the middle may lie from -240 to 1040.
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
    // The lower bound matters as much as the upper one: without it a page that draws nothing would
    // pass.
    QVERIFY2(shown.value(QStringLiteral("all")).toInt() > 50 && shown.value(QStringLiteral("all")).toInt() < 600,
             qPrintable(QString::number(shown.value(QStringLiteral("all")).toInt())));
    // Marker 1 is the south-west corner of the grid, far outside a view this close.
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
    // The zoom sets how much ground a cell covers and the step how far the objects go, so the rows
    // range from moves within a cell to moves across several.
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
    // A grid of 30 by 30 that spans about 0.044 degrees each way, around and beyond the place the
    // view was set to.
    const QJsonArray crowd = markerGrid(1, 900, 55.70, 49.00, 0.0015);
    run(QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(crowd))));
    // Counts and texts are sorted, so two layouts are equal when they show the same groups,
    // whatever order the page lists them in. Positions of the clusters are not compared.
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
        // Every second marker is sent, 450 in all; the others stand still and share cells with the
        // moving ones. Each row starts from the original grid, so the moves of earlier rounds do
        // not add up.
        for (int i = 0; i < crowd.size(); i += 2) {
            QJsonObject row = crowd.at(i).toObject();
            // Runs through 0 to 3 and shifts by one each round, so a marker gets a different move
            // every time. With i = 4 and round 1 it is (2 + 1) % 4 = 3: with a step of 0.0003 the
            // marker goes 0.0009 degrees east. Kind 0 puts the marker back at its original
            // longitude.
            const int kind = (i / 2 + round) % 4;
            row.insert(QStringLiteral("lon"), row.value(QStringLiteral("lon")).toDouble() + kind * step * round);
            // Kind 3 also goes to one common latitude, so markers from many rows of the grid meet
            // on a line and cells fill up while others empty.
            if (kind == 3)
                row.insert(QStringLiteral("lat"), 55.72);
            moved.append(row);
        }
        run(QStringLiteral("updateMarkers(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(moved))));
        const auto updated = shown();
        // Two empty results would be equal, so an empty view must not count as a match.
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
    // The latitude tells the cases apart: 55.79 is where the marker already is, so only its look
    // changes, and 55.791 moves it.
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
    // Starts out moving with a course of 45, so the later checks can tell a changed arrow and a
    // removed one from an arrow that was never there.
    QJsonObject first = markerRow(5, 55.79, 49.10, QStringLiteral("Объект 5"));
    first.insert(QStringLiteral("speed"), 30);
    first.insert(QStringLiteral("curs"), 45);
    run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(QJsonArray{first}))).arg(cluster));
    QJsonArray far;
    for (int i = 0; i < others; ++i)
        far.append(markerRow(100 + i, 59.93 + i * 0.01, 30.31, QStringLiteral("far")));
    if (others)
        run(QStringLiteral("addDeviceLabels(%1,%2);").arg(ScriptLiteral::string(ScriptLiteral::json(far))).arg(cluster));
    // The other markers are far from the view that was fitted to the first one, so exactly one
    // element is expected however many there are.
    QTRY_COMPARE_WITH_TIMEOUT(drawn().size(), 1, 2000);
    QCOMPARE(drawn().at(0).value(QStringLiteral("arrow")).toString(), QStringLiteral("rotate(45deg)"));

    // Every visible part changes at once. The course of 180 is sent even when the marker has
    // stopped, and the page must then show no arrow.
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
    // Compared as one text, so the order of the classes counts, and a leftover class from the old
    // look would fail as well.
    QCOMPARE(shown.value(QStringLiteral("classes")).toString(), QStringLiteral("dev-body dev-alarm dev-favorite"));
    QCOMPARE(shown.value(QStringLiteral("arrow")).toString(), moving ? QStringLiteral("rotate(180deg)") : QString());
    QCOMPARE(shown.value(QStringLiteral("fillStyle")).toString(), QStringLiteral("rgba(10, 20, 30, 0.701961)"));
    const QJsonArray markers = page().value(QStringLiteral("markers")).toArray();
    // Updating must replace the marker and not add another, and the others have to be still there.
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
    // The count goes on for every call, even those whose record has been dropped to stay within
    // the budget.
    QCOMPARE(state.value(QStringLiteral("callCount")).toInt(), before + 5);
    const QJsonArray calls = state.value(QStringLiteral("calls")).toArray();
    qint64 text = 0;
    for (const QJsonValue &call : calls) {
        for (const QJsonValue &arg : call.toObject().value(QStringLiteral("args")).toArray())
            text += arg.toString().size();
    }
    // Five calls of 3 Mi characters make 15 Mi, nearly twice the limit of 8 Mi, so at most two of
    // them can be kept whole.
    QVERIFY2(text <= 8 * 1024 * 1024, qPrintable(QString::number(text)));
    // The newest call is kept whole.
    QCOMPARE(calls.last().toObject().value(QStringLiteral("args")).toArray().at(0).toString(), big + QStringLiteral("4\"]"));

    // A small call after the big ones must still be recorded as the newest.
    run(QStringLiteral("clearDevMarkers();"));
    QCOMPARE(page().value(QStringLiteral("calls")).toArray().last().toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("clearDevMarkers"));
}

void TestMapScriptInterface::homeViewSavedAndRestored()
{
    run(QStringLiteral("centerMapView(%1,0);")
            .arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.7,"lon":49.3})"))));
    QVariant saved;
    // The statement's result comes through the callback, later than this line returns. A variant
    // stays invalid until then, which is what the next line waits for.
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
    // The text goes back exactly as the page gave it, which shows that the program can store it
    // without understanding it.
    run(QStringLiteral("setHomeView(%1,1);").arg(ScriptLiteral::string(saved.toString())));
    const QJsonObject view = page().value(QStringLiteral("view")).toObject();
    // Within a pixel: the map keeps its centre in whole pixels.
    QVERIFY(qAbs(view.value(QStringLiteral("lat")).toDouble() - 55.7) < 1e-3);
    QVERIFY(qAbs(view.value(QStringLiteral("lon")).toDouble() - 49.3) < 1e-3);
    QCOMPARE(view.value(QStringLiteral("zoom")).toInt(), handed.value(QStringLiteral("zoom")).toInt());
    QVERIFY(!page().value(QStringLiteral("home")).isNull());
}

// The first text is valid JSON with an impossible latitude, the second is no JSON at all. Neither
// may become the home view, and the view is compared whole, so even a changed zoom would fail.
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
        // Four markers around 55.795 and 49.105. A view fitted to them is far from both the
        // operator's place and the home view, so the centre alone tells which of the three the map
        // shows.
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
    // A wide tolerance, since only the fitting is of interest here. It is still much smaller than
    // the distance to 55.6 or 56.2.
    QVERIFY(qAbs(view.value(QStringLiteral("lat")).toDouble() - 55.8) < 0.05);
    QVERIFY(qAbs(view.value(QStringLiteral("lon")).toDouble() - 49.11) < 0.05);
}

void TestMapScriptInterface::viewChosenBeforeTheObjectsStays_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    // Two statements in one run: the geozone has to be drawn before the map can go to it by its
    // id. The expected centre is the middle of polygonRow's rectangle.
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
    // Polled, so that a map still on its way has time to arrive before the objects are sent.
    QTRY_VERIFY_WITH_TIMEOUT(centredOnChoice(), 5000);
    // About half a degree north of either choice, a hundred times the tolerance of 0.005, so a
    // view fitted to these objects could not pass for the chosen one.
    const QJsonArray objects = markerGrid(1, 4, 56.3, 50.2, 0.01);
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(objects))));
    QCOMPARE(page().value(QStringLiteral("markers")).toArray().size(), 4);
    QVERIFY(centredOnChoice());
}

void TestMapScriptInterface::centerShowsMarkerOnRequest()
{
    run(QStringLiteral("centerMapView(%1,1);").arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.75,"lon":49.2})"))));
    QJsonObject state = page();
    // The marker's place is a list with the latitude first.
    QCOMPARE(state.value(QStringLiteral("centerMarker")).toArray().at(0).toDouble(), 55.75);
    QVERIFY(qAbs(state.value(QStringLiteral("view")).toObject().value(QStringLiteral("lon")).toDouble() - 49.2) < 1e-3);
    // With 0 the map moves without a marker, and the one left by the earlier call has to go as
    // well.
    run(QStringLiteral("centerMapView(%1,0);").arg(ScriptLiteral::string(QStringLiteral(R"({"lat":55.7,"lon":49.1})"))));
    QVERIFY(page().value(QStringLiteral("centerMarker")).isNull());
}

// The web view is a widget, so this test needs the full application object and a display platform,
// not just an event loop.
QTEST_MAIN(TestMapScriptInterface)
