/*
 * Lays out markers, clusters and track events on the real map page in a shown window, then
 * measures what is on screen. Statements go through the runner's queue with run(), while view
 * changes and measurements are evaluated directly in the page's frame. Tests choose places in
 * pixels and placeAt() turns them into coordinates, so overlaps come out the same each time. All
 * tests share one page, so each clears the markers, or the track too, before it draws its own.
 * topAt() and the page's dump() then tell what is visible and what lies on top.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointF>
#include <QRectF>
#include <QWindow>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QtTest>

#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "webmap/mywebview.h"

// The labels on the map page as a person reads them: a name too long for
// its label ends in "…" within the map, and its tool tip is the whole name;
// the chosen object's marker and label stand above the clusters around it;
// the labels of a track's events give way to each other.
class TestMapLabels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void longNameEndsInEllipsisWithWholeNameInTip_data();
    void longNameEndsInEllipsisWithWholeNameInTip();
    void chosenObjectStandsAboveClusters_data();
    void chosenObjectStandsAboveClusters();
    void trackLabelsGiveWay_data();
    void trackLabelsGiveWay();

private:
    void run(const QString &statement);
    // Takes a new dump on every call, so the waiting macros see the page change.
    QJsonArray drawn() { return MapPage::dump(*m_manager).value(QStringLiteral("drawn")).toArray(); }
    static QString markers(int id, const QString &name);
    static QJsonObject markerAt(int id, const QPointF &at);
    void setView(const QPointF &at, int zoom);
    // The place at a point of the map (x: longitude, y: latitude), at the
    // view's zoom or at another one.
    QPointF placeAt(const QPointF &point, int zoom = -1);
    // What a person sees on top at a point: "object:ID", "cluster:COUNT",
    // "event:TEXT" (a track event's first text) or "".
    QString topAt(const QPointF &point);
    QRectF partOf(int id, const QString &className);
    void hover(const QPointF &point);

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    // Declared before the view, which was given a pointer to it, so that it is destroyed after the
    // view.
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    // Taken from the view, so it must not be used once m_view is reset.
    WebKitScriptsManager *m_manager = nullptr;
};

void TestMapLabels::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    // The tests rely on this size: (320, 240) is taken as the middle of the map and (5, 470) as a
    // corner away from the events.
    m_view = MapView::open(m_settings.get(), QSize(640, 480));
    QVERIFY(m_view);
    m_manager = m_view->scriptsManager();
    // Created before start() so that a ready signal sent during the call is counted too; wait()
    // alone would only see a later one.
    QSignalSpy ready(m_manager, &AbstractWebScriptsManager::ready);
    m_view->start(MapPage::pageUrl(*m_server).toString());
    QVERIFY(ready.count() || ready.wait(10000));
}

void TestMapLabels::cleanupTestCase()
{
    // The view goes first, while its settings and the server behind its page still exist.
    m_view.reset();
}

// Returns once nothing is queued or in flight, so the page has run the statement before the test
// looks at it. On a timeout the macro marks the test as failed but leaves only this function.
void TestMapLabels::run(const QString &statement)
{
    m_manager->runScript(statement);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 3000);
}

// A list of one marker, written as JSON and then as a JavaScript string literal, ready to paste
// into a statement. The place is fixed, so a second call with the same id and another name acts as
// a rename on the spot.
QString TestMapLabels::markers(int id, const QString &name)
{
    const QJsonObject marker{{QStringLiteral("id"), id},           {QStringLiteral("lat"), 55.79},
                             {QStringLiteral("lon"), 49.10},       {QStringLiteral("speed"), 0},
                             {QStringLiteral("icon"), 1},          {QStringLiteral("f_alarm"), 0},
                             {QStringLiteral("f_offline"), false}, {QStringLiteral("f_favorite"), false},
                             {QStringLiteral("textA"), name},      {QStringLiteral("textB"), QStringLiteral("Стоит")}};
    return ScriptLiteral::string(ScriptLiteral::json(QJsonArray{marker}));
}

// Here x is the longitude and y the latitude. The name carries the id in three digits: id 8 gives
// "ПАЗ В008ХМ16".
QJsonObject TestMapLabels::markerAt(int id, const QPointF &at)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("lat"), at.y()},
                       {QStringLiteral("lon"), at.x()},
                       {QStringLiteral("speed"), 0},
                       {QStringLiteral("icon"), 1},
                       {QStringLiteral("f_alarm"), 0},
                       {QStringLiteral("f_offline"), false},
                       {QStringLiteral("f_favorite"), false},
                       {QStringLiteral("textA"), QStringLiteral("ПАЗ В%1ХМ16").arg(id, 3, 10, QLatin1Char('0'))},
                       {QStringLiteral("textB"), QStringLiteral("Стоит")}};
}

// Goes straight to the frame, not through the queue. Without animation the new view can be
// measured at once. Seven decimals keep a place to about a centimetre; the default six significant
// digits would shift markers by whole pixels at close zoom.
void TestMapLabels::setView(const QPointF &at, int zoom)
{
    MapPage::eval(*m_manager, QStringLiteral("QuillmarMap.state.map.setView([%1, %2], %3, {animate: false});")
                                  .arg(at.y(), 0, 'f', 7)
                                  .arg(at.x(), 0, 'f', 7)
                                  .arg(zoom));
}

// With a negative zoom the point is read in the current view. Otherwise its distance from the
// middle of the map is applied in the pixels of the given zoom: on a map 640 wide, x = 330 is 10
// pixels east of the centre at that zoom, whatever the view shows. The page returns longitude
// first, which becomes x.
QPointF TestMapLabels::placeAt(const QPointF &point, int zoom)
{
    const QString script = QStringLiteral(
        "(function (x, y, zoom) { var map = QuillmarMap.state.map;"
        " var p = zoom < 0 ? map.containerPointToLatLng([x, y])"
        " : map.unproject(map.project(map.getCenter(), zoom).add([x - map.getSize().x / 2, y - map.getSize().y / 2]), zoom);"
        " return JSON.stringify([p.lng, p.lat]); })(%1, %2, %3)");
    const QJsonArray at = QJsonDocument::fromJson(
        MapPage::eval(*m_manager, script.arg(point.x()).arg(point.y()).arg(zoom)).toString().toUtf8()).array();
    return QPointF(at.at(0).toDouble(), at.at(1).toDouble());
}

// elementFromPoint returns the innermost element on top, often a label or icon, so the loop climbs
// to the marker that holds it. The document has no className, which ends the climb with "" when no
// marker was met.
QString TestMapLabels::topAt(const QPointF &point)
{
    const QString script = QStringLiteral(
        "(function (x, y) { var e = document.elementFromPoint(x, y);"
        " for (; e && e.className !== undefined; e = e.parentNode) {"
        "  var c = String(e.className);"
        "  if (/\\bdev-marker\\b/.test(c)) return 'object:' + e._quillmarId;"
        "  if (/\\bmarker-cluster\\b/.test(c)) return 'cluster:' + e.textContent;"
        "  if (/\\bev-marker\\b/.test(c)) return 'event:' + e.getElementsByClassName('ev-a')[0].textContent;"
        " } return ''; })(%1, %2)");
    return MapPage::eval(*m_manager, script.arg(point.x()).arg(point.y())).toString();
}

// Gives the box of one part of an object's marker in window pixels. An object with no element
// gives "{}", which boxOf turns into an empty rectangle, so callers test isEmpty(). The class name
// is pasted between quotes as it is, so it must be a plain one.
QRectF TestMapLabels::partOf(int id, const QString &className)
{
    const QString script = QStringLiteral(
        "(function (id, name) { var all = document.getElementsByClassName('dev-marker');"
        " for (var i = 0; i < all.length; ++i) { if (all[i]._quillmarId !== id) continue;"
        "  var r = all[i].getElementsByClassName(name)[0].getBoundingClientRect();"
        "  return JSON.stringify({left: r.left, top: r.top, right: r.right, bottom: r.bottom}); }"
        " return '{}'; })(%1, '%2')");
    return MapPage::boxOf(
        QJsonDocument::fromJson(MapPage::eval(*m_manager, script.arg(id).arg(className)).toString().toUtf8()).object());
}

// Sends a mouse move to the window, rounded to whole pixels, so the page reacts as it does to a
// real pointer.
void TestMapLabels::hover(const QPointF &point)
{
    QTest::mouseMove(m_view->windowHandle(), point.toPoint());
}

void TestMapLabels::longNameEndsInEllipsisWithWholeNameInTip_data()
{
    QTest::addColumn<int>("clustered");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");
    // The phrase has 42 characters; five of them make 210, cut to 190.
    const QString longName = QStringLiteral("Автоколонна №7 Северный Центральный округ ").repeated(5).left(190);
    // Each name is tried with both values of the second argument of addDeviceLabels.
    for (int clustered = 0; clustered < 2; ++clustered) {
        const char *kind = clustered ? "clustered" : "plain";
        QTest::addRow("%s-short", kind) << clustered << QStringLiteral("Камаз 12") << false;
        QTest::addRow("%s-190-characters", kind) << clustered << longName << true;
        // Tags and entities must show as typed: the test compares both the label's text and the
        // tip with this very string.
        QTest::addRow("%s-markup", kind) << clustered << QStringLiteral("<b>&amp;</b> ") + longName.left(170) << true;
        // One letter 190 times, with no space where the text could be broken.
        QTest::addRow("%s-one-long-word", kind) << clustered << QString(190, QChar(0x0416)) << true;
    }
}

void TestMapLabels::longNameEndsInEllipsisWithWholeNameInTip()
{
    QFETCH(int, clustered);
    QFETCH(QString, name);
    QFETCH(bool, cut);
    run(QStringLiteral("clearDevMarkers();"));
    // The marker starts with a short name, so the long one has to go through the update path.
    run(QStringLiteral("addDeviceLabels(%1,%2);").arg(markers(5, QStringLiteral("x"))).arg(clustered));
    // The same place as in markers(), which puts the marker in the middle and leaves its label
    // half the map's width.
    run(QStringLiteral("centerMapView('{\"lat\":55.79,\"lon\":49.10}', 0);"));
    // The name comes with an update, as a rename does.
    run(QStringLiteral("updateMarkers(%1);").arg(markers(5, name)));
    QTRY_COMPARE_WITH_TIMEOUT(drawn().size(), 1, 3000);
    // Waits for the new name; the tip, the cut and the label's edge are read only after that.
    QTRY_COMPARE_WITH_TIMEOUT(drawn().at(0).toObject().value(QStringLiteral("textA")).toString(), name, 3000);
    const QJsonObject shown = drawn().at(0).toObject();
    QCOMPARE(shown.value(QStringLiteral("title")).toString(), name);
    QCOMPARE(shown.value(QStringLiteral("nameCut")).toBool(), cut);
    // The limit is the map's own width as the page reports it, not the window's size.
    const int mapWidth =
        MapPage::eval(*m_manager, QStringLiteral("document.getElementById('map').clientWidth")).toInt();
    const double right = shown.value(QStringLiteral("labelRight")).toDouble();
    QVERIFY2(right <= mapWidth, qPrintable(QStringLiteral("the label ends at %1 of %2").arg(right).arg(mapWidth)));
}

void TestMapLabels::chosenObjectStandsAboveClusters_data()
{
    QTest::addColumn<QPointF>("bubble");
    QTest::addColumn<QString>("covered");
    QTest::addColumn<QString>("order");
    // Where two objects on one spot make a cluster, from the chosen object's
    // place in pixels, and the part of its marker the cluster's bubble reaches.
    const struct
    {
        const char *name;
        // Pixels right and down from the chosen object: {48, -8} is 48 to the right and 8 up.
        QPointF bubble;
        const char *covered;
    } places[] = {{"bubble-on-the-state", {44, 10}, "dev-label"},
                  {"bubble-on-the-name", {48, -8}, "dev-label"},
                  {"bubble-on-the-sign", {3, 8}, "dev-icon"},
                  {"bubble-on-the-spot", {0, 0}, "dev-icon"}};
    // Four places times three orders make twelve rows.
    for (const auto &place : places) {
        for (const char *order : {"chosen-first", "chosen-after", "moved-under"})
            QTest::addRow("%s-%s", place.name, order) << place.bubble << QString::fromLatin1(place.covered)
                                                      << QString::fromLatin1(order);
    }
}

// The chosen object never becomes a share of a cluster, and its marker and
// label are on top wherever a cluster's bubble reaches them, whether it was
// chosen before its marker came, after, or drove under the bubble.
void TestMapLabels::chosenObjectStandsAboveClusters()
{
    QFETCH(QPointF, bubble);
    QFETCH(QString, covered);
    QFETCH(QString, order);
    const int chosen = 8;
    run(QStringLiteral("clearDevMarkers();"));
    setView(QPointF(49.10, 55.79), 14);
    // The middle of the 640 by 480 view.
    const QPointF middle(320, 240);
    const QPointF spot = placeAt(middle);
    const QPointF crowd = placeAt(middle + bubble);
    // Objects 9 and 40 share one spot and form the cluster. In the "moved-under" order the chosen
    // object starts far away at (80, 400) and is brought to its spot by an update later.
    QJsonArray all{markerAt(chosen, order == QLatin1String("moved-under") ? placeAt(QPointF(80, 400)) : spot),
                   markerAt(9, crowd), markerAt(40, crowd)};
    const QString labels =
        QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(all)));
    const QString choose = QStringLiteral("selectDevMarker(%1);").arg(chosen);
    // In the other two orders the object is chosen before its marker exists, so the page has to
    // remember the choice until the marker comes.
    if (order == QLatin1String("chosen-after")) {
        run(labels);
        run(choose);
    } else {
        run(choose);
        run(labels);
    }
    if (order == QLatin1String("moved-under")) {
        run(QStringLiteral("updateMarkers(%1);")
                .arg(ScriptLiteral::string(ScriptLiteral::json(QJsonArray{markerAt(chosen, spot)}))));
    }

    const QJsonObject page = MapPage::dump(*m_manager);
    // Exactly one cluster of two: a 3 would mean that the chosen object had been taken in.
    QCOMPARE(page.value(QStringLiteral("clusters")).toArray(), QJsonArray{2});
    QCOMPARE(page.value(QStringLiteral("selected")).toInt(), chosen);
    const QRectF part = partOf(chosen, covered);
    QVERIFY2(!part.isEmpty(), "the chosen object has no element");
    const QRectF cluster = MapPage::boxOf(QJsonDocument::fromJson(
        MapPage::eval(*m_manager, QStringLiteral(
                                      "(function () { var r = document.getElementsByClassName('marker-cluster')[0]"
                                      ".getBoundingClientRect(); return JSON.stringify({left: r.left, top: r.top,"
                                      " right: r.right, bottom: r.bottom}); })()")).toString().toUtf8()).object());
    // The test looks at the middle of the overlap, where both could be on top. An empty overlap
    // fails the test, since the answer would then prove nothing.
    const QRectF shared = part.intersected(cluster);
    QVERIFY2(!shared.isEmpty(), "the bubble does not reach the marker: the case shows nothing");
    QCOMPARE(topAt(shared.center()), QStringLiteral("object:%1").arg(chosen));
    // Once no longer chosen it shares the cluster of its spot again.
    run(QStringLiteral("selectDevMarker(0);"));
    QCOMPARE(MapPage::dump(*m_manager).value(QStringLiteral("selected")).toInt(), 0);
    // Only with no offset do all three objects stand on one spot, so only then is a cluster of
    // three certain.
    if (bubble.isNull())
        QCOMPARE(MapPage::dump(*m_manager).value(QStringLiteral("clusters")).toArray(), QJsonArray{3});
}

void TestMapLabels::trackLabelsGiveWay_data()
{
    QTest::addColumn<QVector<QPointF>>("spots");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("lookZoom");
    QTest::addColumn<QString>("placement");
    // The events' places in pixels from the first at zoom, seen at lookZoom;
    // the labels then all stand "right" of their signs, or are all shown
    // with some "shifted", or "some-away" have given way.
    QVector<QPointF> column;
    // Twenty events 6 pixels apart, 114 pixels from first to last.
    for (int i = 0; i < 20; ++i)
        column << QPointF(0, 6 * i);
    QTest::newRow("apart") << QVector<QPointF>{{0, 0}, {0, 120}, {220, 0}} << 15 << 15 << "right";
    // The second sign stands 24 pixels right of the first, where the first one's label would
    // normally be.
    QTest::newRow("start-and-parking-side-by-side") << QVector<QPointF>{{0, 0}, {24, 6}, {200, 100}} << 15 << 15
                                                    << "shifted";
    QTest::newRow("parkings-of-a-morning") << QVector<QPointF>{{0, 0}, {10, 26}, {36, -14}, {160, 90}} << 15 << 15
                                           << "shifted";
    // The finish is one pixel from the start, and both must still keep their labels.
    QTest::newRow("finish-on-the-start") << QVector<QPointF>{{0, 0}, {40, 12}, {1, 1}} << 15 << 15 << "shifted";
    QTest::newRow("signs-almost-on-one-spot") << QVector<QPointF>{{0, 0}, {4, 3}, {12, -6}, {70, 50}} << 15 << 15
                                              << "some-away";
    QTest::newRow("all-on-one-spot") << QVector<QPointF>(6, QPointF(0, 0)) << 15 << 15 << "some-away";
    QTest::newRow("twenty-in-a-tight-column") << column << 12 << 12 << "some-away";
    // Six zoom levels closer, distances grow 64 times: 6 pixels become 384, so each label fits in
    // its usual place again.
    QTest::newRow("twenty-in-a-tight-column-seen-closer") << column << 12 << 18 << "right";
}

// Track labels that would overlap give way: each takes a place beside its
// sign that covers no other label and no sign, or, with none left, shows
// only while the pointer is on its sign or one over it; at another zoom they
// are laid out anew.
void TestMapLabels::trackLabelsGiveWay()
{
    QFETCH(QVector<QPointF>, spots);
    QFETCH(int, zoom);
    QFETCH(int, lookZoom);
    QFETCH(QString, placement);
    // While a track is shown the objects are off the map.
    run(QStringLiteral("clearDevMarkers();"));
    const QPointF centre(49.10, 55.79);
    // Fixes the map's centre, from which placeAt() counts the spots' pixels.
    setView(centre, zoom);
    QJsonArray coordinates;
    QJsonArray events;
    for (int i = 0; i < spots.size(); ++i) {
        // The first event, with spot (0, 0), lands in the middle of the map and the others at
        // their offsets from it.
        const QPointF at = placeAt(QPointF(320, 240) + spots.at(i), zoom);
        coordinates.append(QJsonArray{at.x(), at.y()});
        // The first event is the start and the last one the finish; those between are parkings
        // named by their number, as in "01:00 - 01:40" for i = 1. The names differ within a track,
        // which lets the hover check find each label by its text.
        const bool first = i == 0;
        const bool last = i == spots.size() - 1;
        const QString icon = first ? QStringLiteral("start_flag.png")
                                   : last ? QStringLiteral("finish_flag.png") : QStringLiteral("parking.png");
        const QString textA = first ? QStringLiteral("Начало маршрута")
                                    : last ? QStringLiteral("Конец маршрута")
                                           : QStringLiteral("%1:00 - %1:40").arg(i, 2, 10, QLatin1Char('0'));
        events.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("event")},
                                  {QStringLiteral("lon"), at.x()},
                                  {QStringLiteral("lat"), at.y()},
                                  {QStringLiteral("icon"), icon},
                                  {QStringLiteral("textA"), textA},
                                  {QStringLiteral("textB"), QStringLiteral("40мин")}});
    }
    // The line is a GeoJSON feature with longitude before latitude. Its points are the events' own
    // places.
    const QJsonObject track{
        {QStringLiteral("track"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                     {QStringLiteral("geometry"), QJsonObject{{QStringLiteral("type"), QStringLiteral("LineString")},
                                                              {QStringLiteral("coordinates"), coordinates}}}}},
        {QStringLiteral("size"), coordinates.size()},
        {QStringLiteral("events"), events}};
    // Takes away the track left by the previous row.
    run(QStringLiteral("clearTrack();"));
    run(QStringLiteral("drawTrack(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(track))));
    // Comes after the drawing on purpose: where lookZoom differs from zoom, the labels laid out
    // first must be laid out again.
    setView(centre, lookZoom);

    // Dumps the page anew on each call, which the waits below depend on.
    const auto drawnTrack = [this] { return MapPage::dump(*m_manager).value(QStringLiteral("track")).toObject(); };
    const QJsonArray shown = drawnTrack().value(QStringLiteral("events")).toArray();
    QCOMPARE(shown.size(), spots.size());
    // Holds for every row, whatever placement it expects: no shown label may cover a sign or
    // another shown label.
    const QStringList covering = MapPage::coveringTrackLabels(drawnTrack());
    QVERIFY2(covering.isEmpty(), qPrintable(covering.join(QStringLiteral("; "))));
    QList<int> away;
    int right = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const QJsonObject event = shown.at(i).toObject();
        // A label is either shown or marked as away, never both or neither.
        QCOMPARE(event.value(QStringLiteral("labelShown")).toBool(), !event.value(QStringLiteral("away")).toBool());
        if (event.value(QStringLiteral("away")).toBool()) {
            away << i;
            continue;
        }
        // Where it always stood: right of its sign.
        const QRectF sign = MapPage::boxOf(event.value(QStringLiteral("sign")));
        const QRectF label = MapPage::boxOf(event.value(QStringLiteral("label")));
        // Counts the label if it starts 0 to 4 pixels right of the sign and their tops differ by
        // less than one pixel. With the sign ending at 330, a label from 332 counts and one from
        // 336 does not.
        right += label.left() >= sign.right() && label.left() - sign.right() <= 4 && qAbs(label.top() - sign.top()) < 1;
    }
    // One label away is enough for "some-away", even if others were shifted. "right" needs every
    // label in its usual place, and anything else is "shifted".
    const QString found = !away.isEmpty() ? QStringLiteral("some-away")
                          : right == shown.size() ? QStringLiteral("right") : QStringLiteral("shifted");
    QCOMPARE(found, placement);
    // The start and finish flags keep their labels.
    QVERIFY(!away.contains(0) && !away.contains(spots.size() - 1));

    // Every label that gave way shows, on top, while the pointer is on its
    // sign (or the sign over it), and goes again when the pointer leaves.
    for (const int i : qAsConst(away)) {
        // The boxes come from the earlier dump, which stays valid because the view does not move
        // while the pointer does.
        const QJsonObject event = shown.at(i).toObject();
        const QString name = event.value(QStringLiteral("textA")).toString();
        const QPointF onSign = MapPage::boxOf(event.value(QStringLiteral("sign"))).center();
        // With several signs on one spot this may be another event's sign, so only the kind is
        // checked here; the event's own name must then appear among the texts of the stack.
        const QString top = topAt(onSign);
        QVERIFY2(top.startsWith(QLatin1String("event:")), qPrintable(top));
        hover(onSign);
        QTRY_VERIFY2_WITH_TIMEOUT(drawnTrack().value(QStringLiteral("stack")).toObject().value(QStringLiteral("texts"))
                                      .toArray().contains(name),
                                  qPrintable(name), 3000);
        const QRectF stack = MapPage::boxOf(drawnTrack().value(QStringLiteral("stack")).toObject().value("box"));
        // The stack must belong to the same marker that was on top under the pointer, and nothing
        // may cover its middle.
        QCOMPARE(topAt(stack.center()), top);
        // Moves the pointer to the lower left corner, away from the signs, and waits until the
        // stack has gone, so the next event starts without one.
        hover(QPointF(5, 470));
        QTRY_VERIFY_WITH_TIMEOUT(drawnTrack().value(QStringLiteral("stack")).isNull(), 3000);
    }
}

QTEST_MAIN(TestMapLabels)
#include "tst_maplabels.moc"
