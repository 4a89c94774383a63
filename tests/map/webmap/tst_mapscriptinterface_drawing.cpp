// The map page's functions, continued: the track, geozones and their drawing,
// the notice pop-up and hostile texts.
#include "mapscriptinterfacetest.h"

// Calls functions of the map page through run() and reads their effect back as the JSON state that
// page() returns. What the page reports of its own accord, such as a click, a finished drawing or
// a moved vertex, comes through signals of the web bridge, so a QSignalSpy is set up before the
// step that should fire them. Payloads go in as JSON text inside a JavaScript string, except for
// openNoticePopup(), which gets the object itself. Positions in the payloads are written longitude
// first, while pointOf() takes latitude first. Mouse tests centre the map beforehand, so that the
// pixels they press lie in the view.
void TestMapScriptInterface::trackDrawnAndCleared()
{
    // The line's three points are the places of the three events, and "size" is told separately.
    // Line points are [lon, lat] pairs: 49.10, 55.79 is the event with lon 49.10 and lat 55.79.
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
    // Encoded twice: json() makes the text of the object and string() turns that text into a
    // quoted literal, so drawTrack() receives one string and not an object.
    run(QStringLiteral("drawTrack(%1);").arg(ScriptLiteral::string(ScriptLiteral::json(track))));
    const QJsonObject shown = page().value(QStringLiteral("track")).toObject();
    QCOMPARE(shown.value(QStringLiteral("size")).toInt(), 3);
    const QJsonArray events = shown.value(QStringLiteral("events")).toArray();
    QCOMPARE(events.size(), 3);
    // The payload has no "kind", and all three events have the type "event", so the page has to
    // tell the start and the finish apart itself.
    QCOMPARE(events.at(0).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("ev-start"));
    QCOMPARE(events.at(1).toObject().value(QStringLiteral("textB")).toString(), QStringLiteral("1час 2мин"));
    QCOMPARE(events.at(2).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("ev-finish"));

    run(QStringLiteral("clearTrack();"));
    // isNull() is false for a key that is absent, because QJsonObject then gives an undefined
    // value. The page has to report "track" as an explicit null once it is cleared.
    QVERIFY(page().value(QStringLiteral("track")).isNull());
}

// Follows one set of zones through its whole life on the page. The counts depend on the order of
// steps: four rows are sent, three zones are drawn, two are left after the removal and none after
// the clear.
void TestMapScriptInterface::geozonesDrawnSelectedRemovedAndCleared()
{
    // A circle and a point of interest have the same "Point" geometry; the radius alone differs,
    // 300 here and 0 in the next row.
    const QString circle = ScriptLiteral::json(QJsonObject{
        {QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("Круг")}, {QStringLiteral("radius"), 300.0},
        {QStringLiteral("geozone"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                                 {QStringLiteral("coordinates"), QJsonArray{49.15, 55.78}}}}});
    const QString poi = ScriptLiteral::json(QJsonObject{
        {QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Точка")}, {QStringLiteral("radius"), 0},
        {QStringLiteral("geozone"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                                 {QStringLiteral("coordinates"), QJsonArray{49.16, 55.77}}}}});
    // A row with no "geozone" key has nothing to draw. It must add no zone and must not undo the
    // three drawn before it in the same script.
    const QString broken = ScriptLiteral::json(QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("name"), QStringLiteral("Без формы")}});
    // Several zones in one script, as the layer sends them.
    run(QStringLiteral("drawGeoZone(%1);drawGeoZone(%2);drawGeoZone(%3);drawGeoZone(%4);")
            .arg(ScriptLiteral::string(polygonRow(1, QStringLiteral("Склад"))), ScriptLiteral::string(circle),
                 ScriptLiteral::string(poi), ScriptLiteral::string(broken)));
    // Ids 1, 2 and 3 are expected, in the order they were sent, so the polygon comes first.
    QJsonArray zones = page().value(QStringLiteral("zones")).toArray();
    QCOMPARE(zones.size(), 3);
    QCOMPARE(zones.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Склад"));

    run(QStringLiteral("setSelectedStyle(2)"));
    run(QStringLiteral("centerOnGeoZone(2)"));
    // One snapshot serves both the selection and the view checks, so they describe the same
    // moment.
    QJsonObject state = page();
    // Selection is exclusive: the comparison asks for true on id 2 and equally for false on ids 1
    // and 3.
    for (const QJsonValue &z : state.value(QStringLiteral("zones")).toArray())
        QCOMPARE(z.toObject().value(QStringLiteral("selected")).toBool(), z.toObject().value(QStringLiteral("id")).toInt() == 2);
    const QJsonObject view = state.value(QStringLiteral("view")).toObject();
    // 55.78 is the latitude of the circle's centre. The hundredth of a degree leaves room for
    // rounding to pixels, yet is narrow enough to notice a view centred on the other point, at
    // 55.77, only when it is off by more than that.
    QVERIFY(qAbs(view.value(QStringLiteral("lat")).toDouble() - 55.78) < 0.01);

    run(QStringLiteral("removeGeoZone(1);"));
    // No zone with id 0 was drawn, so this call must change nothing: three zones less id 1 leave
    // two.
    run(QStringLiteral("removeGeoZone(0);"));
    QCOMPARE(page().value(QStringLiteral("zones")).toArray().size(), 2);

    // Created only now, so that the count of 1 below covers the clear alone and not what the
    // earlier calls may have reported.
    QSignalSpy layer(m_manager->webBridge(), &WebBridge::firedGeoLayerReturn);
    run(QStringLiteral("clearGeoZonesLayer();"));
    QCOMPARE(page().value(QStringLiteral("zones")).toArray().size(), 0);
    // Compared without waiting: the report has to be in by the time the page's state has been
    // read.
    QCOMPARE(layer.count(), 1);
    QCOMPARE(layer.at(0).at(0).toString(), QStringLiteral("cleared"));
}

// Goes the opposite way to the drawing tests: a mouse click on a drawn zone has to come back to
// the program as a signal carrying that zone's id.
void TestMapScriptInterface::geozoneClickReported()
{
    run(QStringLiteral("drawGeoZone(%1);").arg(ScriptLiteral::string(polygonRow(17, QStringLiteral("Зона")))));
    // The zone has to be in the view before pointOf() turns its position into a pixel; a pixel
    // outside the widget could not be clicked.
    run(QStringLiteral("centerOnGeoZone(17)"));
    QSignalSpy layer(m_manager->webBridge(), &WebBridge::firedGeoLayerReturn);
    click(pointOf(55.795, 49.11));
    // The click passes through the page's own event handling before it is reported, hence a wait
    // of up to three seconds.
    QTRY_COMPARE_WITH_TIMEOUT(layer.count(), 1, 3000);
    QCOMPARE(layer.at(0).at(0).toString(), QStringLiteral("clicked"));
    QCOMPARE(layer.at(0).at(1).toString(), QStringLiteral("17"));
}

// "kind" is what the page is asked to draw and "type" is the geometry it reports, which differ for
// a POI. "coordinates" is the length of the outer array: the number of corners for a polygon, but
// the two numbers lon and lat for a point.
void TestMapScriptInterface::drawingReportsOneGeometry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("endWithDoubleClick");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("coordinates");
    QTest::addColumn<bool>("hasRadius");

    // The ring is reported open: three corners give three points, without the first one repeated
    // at the end.
    QTest::newRow("polygon-three-clicks-and-double-click") << "Polygon" << 3 << true << "Polygon" << 3 << false;
    // The 2 under "coordinates" is not the two clicks. Only the centre is reported as a position;
    // the second click shows up as a radius above zero.
    QTest::newRow("circle-centre-and-edge") << "Point" << 2 << false << "Point" << 2 << true;
    QTest::newRow("point-one-click") << "POI" << 1 << false << "Point" << 2 << false;
}

// Draws with the mouse as a user would, then checks both signals that end a drawing: the save with
// the geometry and the layer's own report. Each must come exactly once, however many clicks the
// shape took.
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

    // Pixels in the view, taken by index, so a row may ask for three clicks at most. A circle uses
    // the first two, about 201 pixels apart, which gives it a radius well above zero.
    const QPoint corners[] = {QPoint(300, 200), QPoint(500, 220), QPoint(420, 380)};
    for (int i = 0; i < clicks; ++i) {
        // The last corner is left to the block below. For the polygon the loop clicks corners 0
        // and 1 and stops at i = 2.
        if (endWithDoubleClick && i == clicks - 1)
            break;
        click(corners[i]);
    }
    // The third corner is clicked and then double-clicked at the same pixel. The double click must
    // only finish the shape: if it also added a point, the ring would have four points and not
    // three.
    if (endWithDoubleClick) {
        click(corners[clicks - 1]);
        doubleClick(corners[clicks - 1]);
    }
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 3000);
    // A shape just drawn is reported under id 0, whereas an edited zone is reported under its own
    // id. The arguments that follow are the name, the geometry as JSON text and the radius.
    QCOMPARE(saved.at(0).at(0).toInt(), 0);
    const QJsonObject geometry = QJsonDocument::fromJson(saved.at(0).at(2).toString().toUtf8()).object();
    QCOMPARE(geometry.value(QStringLiteral("type")).toString(), type);
    const QJsonArray coords = geometry.value(QStringLiteral("coordinates")).toArray();
    QCOMPARE(coords.size(), coordinates);
    if (type == QLatin1String("Polygon"))
        QVERIFY(coords.at(0).isArray() && coords.at(0).toArray().at(0).isDouble()); // one ring of points
    // Works in both directions: the circle must have a radius above zero, and the polygon and the
    // POI must not.
    QCOMPARE(saved.at(0).at(3).toFloat() > 0, hasRadius);
    QTRY_COMPARE_WITH_TIMEOUT(layer.count(), 1, 2000);
    // Matched letter for letter, so this spelling and the page's can only change together.
    QCOMPARE(layer.at(0).at(0).toString(), QStringLiteral("drawComplited"));
    const QJsonObject state = page();
    QVERIFY(state.value(QStringLiteral("drawing")).isNull());
    QCOMPARE(state.value(QStringLiteral("zones")).toArray().size(), 1); // the draft, id 0
}

// Covers the two ways to abandon a drawing. Escape is the user's choice, and the program has to be
// told of it; cancelDrawGeoZone() is the program's own call.
void TestMapScriptInterface::drawingCancelledWithEscape()
{
    QSignalSpy saved(m_manager->webBridge(), &WebBridge::firedWbSaveGeoZone);
    QSignalSpy layer(m_manager->webBridge(), &WebBridge::firedGeoLayerReturn);
    run(QStringLiteral("beginDrawGeoZone(\"Polygon\");"));
    // One corner is placed first, so that Escape has an unfinished shape to drop.
    click(QPoint(300, 200));
    // The view takes the focus before the key is sent, so that the key press does not depend on
    // where an earlier step left the focus.
    m_view->setFocus();
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(layer.count(), 1, 3000);
    QCOMPARE(layer.at(0).at(0).toString(), QStringLiteral("drawCanceled"));
    // Read after the cancel report has arrived, so a save sent ahead of that report would be
    // counted here.
    QCOMPARE(saved.count(), 0);
    QVERIFY(page().value(QStringLiteral("drawing")).isNull());

    // A cancel from the program ends drawing without a report.
    run(QStringLiteral("beginDrawGeoZone(\"Point\");"));
    run(QStringLiteral("cancelDrawGeoZone();"));
    QVERIFY(page().value(QStringLiteral("drawing")).isNull());
    // Still the single report from Escape: the spy has been counting since the start of the test
    // and was not reset.
    QCOMPARE(layer.count(), 1);
}

// Drags one corner of a zone and checks the change in two places, in the saved geometry and in the
// page's own shape, before endEditGeoZone(true) takes it back.
void TestMapScriptInterface::editingReportsMovedVertexAndReverts()
{
    run(QStringLiteral("drawGeoZone(%1);").arg(ScriptLiteral::string(polygonRow(5, QStringLiteral("Двор")))));
    run(QStringLiteral("centerOnGeoZone(5)"));
    run(QStringLiteral("beginEditGeoZone(5);"));
    QCOMPARE(page().value(QStringLiteral("editing")).toInt(), 5);

    QSignalSpy saved(m_manager->webBridge(), &WebBridge::firedWbSaveGeoZone);
    // The drag has to start exactly on a vertex, and this is the zone's first corner. It is worked
    // out after the map was centred, since moving the map would shift the pixel.
    const QPoint from = pointOf(55.79, 49.10);
    // Left and down on the screen is west and south on the map, so the corner's longitude must
    // fall below 49.10.
    const QPoint to = from + QPoint(-40, 30);
    QTest::mouseMove(m_view.get(), from);
    QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, from);
    // The path is cut into five equal moves, the first to (-8, 6) from the start and the last
    // exactly to the end point, so the page sees a drag and not a jump.
    for (int step = 1; step <= 5; ++step) {
        const QPoint at = from + (to - from) * step / 5;
        // Built by hand because QTest::mouseMove() has no parameter for a held button. NoButton
        // says that no button caused this event, LeftButton that the left one is still down.
        QMouseEvent move(QEvent::MouseMove, at, m_view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &move);
        QTest::qWait(HandPace);
    }
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, to);
    // One save for the whole drag: a report for every move would have taken the count past 1
    // before the release.
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 3000);
    QCOMPARE(saved.at(0).at(0).toInt(), 5);
    QCOMPARE(saved.at(0).at(1).toString(), QStringLiteral("Двор"));
    const QJsonArray ring = QJsonDocument::fromJson(saved.at(0).at(2).toString().toUtf8())
                                .object().value(QStringLiteral("coordinates")).toArray();
    // The ring must come back with four points and the dragged one still first; a drag that
    // inserted a vertex would change the count.
    QCOMPARE(ring.size(), 4);
    QVERIFY(ring.at(0).toArray().at(0).toDouble() < 49.10);

    // Reads the page afresh on every call, so the same lambda shows the corner both after the drag
    // and after the revert.
    const auto firstCorner = [this] {
        const QJsonArray zones = page().value(QStringLiteral("zones")).toArray();
        return zones.at(0).toObject().value(QStringLiteral("shape")).toArray().at(0).toArray();
    };
    QVERIFY(firstCorner().at(0).toDouble() < 49.10);

    run(QStringLiteral("endEditGeoZone(true);"));
    QVERIFY(page().value(QStringLiteral("editing")).isNull());
    // Compared exactly, with no tolerance: the revert has to bring back the stored coordinates,
    // and values worked out again from pixels would differ.
    QCOMPARE(firstCorner(), (QJsonArray{49.10, 55.79}));
}

// The pop-up is filled in stages: the notice opens it, and the address follows in a call of its
// own and must join the pop-up already open.
void TestMapScriptInterface::noticePopupShowsTextAndAddress()
{
    // "senderData" is JSON text within the JSON object, with its coordinates as strings. The page
    // has to parse it separately to show the sender's name.
    const QJsonObject notice{{QStringLiteral("id"), 12},
                             {QStringLiteral("title"), QStringLiteral("Превышение скорости")},
                             {QStringLiteral("message"), QStringLiteral("Скорость 95 км/ч")},
                             {QStringLiteral("timeString"), QStringLiteral("10:15 01.02.26")},
                             {QStringLiteral("senderData"), QStringLiteral(R"({"name":"УАЗ","lon":"49.12","lat":"55.79"})")}};
    // No ScriptLiteral::string() here: JSON text is itself a JavaScript expression, so the
    // function receives an object.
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
    // The zeros only fill the columns. With "placed" false the sender is sent without coordinates,
    // so they do not reach the page.
    QTest::newRow("no-place-stays-in-view") << 0.0 << 0.0 << false;
}

// A notice opened "on the map" shows its place in the middle of the map, not
// at the edge the map panned towards.
void TestMapScriptInterface::noticePopupCentresItsPlace()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, placed);
    // Taken before the pop-up opens, as the zoom to compare with afterwards.
    const QJsonObject before = page().value(QStringLiteral("view")).toObject();
    // arg() writes a double with six significant digits, which just holds 55.7963 and 49.1064; a
    // row with finer coordinates would reach the page rounded.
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
    // The place is given in pixels together with the size of the area it lies in, so the limits
    // below are fractions and hold for a view of any size.
    const QJsonObject place = shown.value(QStringLiteral("place")).toObject();
    const double x = place.value(QStringLiteral("x")).toDouble();
    const double y = place.value(QStringLiteral("y")).toDouble();
    const double width = place.value(QStringLiteral("width")).toDouble();
    const double height = place.value(QStringLiteral("height")).toDouble();
    const QString where = QStringLiteral("place at %1,%2 in %3x%4").arg(x).arg(y).arg(width).arg(height);
    // A tenth of the width to either side: in a view 800 wide, x must lie between 320 and 480. The
    // row without a place has to meet this too.
    QVERIFY2(qAbs(x - width / 2) <= width / 10, qPrintable(where));
    // The pop-up stands above its place: the place may sit a little below the middle, never near the edge.
    QVERIFY2(y >= height * 0.4 && y <= height * 0.8, qPrintable(where));
    // The map has to pan to the place and not zoom out until it fits.
    QCOMPARE(state.value(QStringLiteral("view")).toObject().value(QStringLiteral("zoom")).toInt(),
             before.value(QStringLiteral("zoom")).toInt());
    // Only the longitude is compared, because the place may sit below the middle and the centre's
    // latitude then differs from the place's.
    if (placed) {
        const QJsonObject view = state.value(QStringLiteral("view")).toObject();
        QVERIFY(qAbs(view.value(QStringLiteral("lon")).toDouble() - lon) < 0.05);
    }
}

// Each text breaks a different kind of careless quoting: in a JavaScript string, in a script
// element or in HTML.
void TestMapScriptInterface::hostileTextsArriveUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophe") << QStringLiteral("O'Brien's");
    // The last backslash would escape the closing quote of a literal if it were not doubled.
    QTest::newRow("backslash") << QStringLiteral("C:\\temp\\");
    QTest::newRow("double-quote") << QStringLiteral("\"quoted\"");
    QTest::newRow("line-break") << QStringLiteral("first\nsecond\r\nthird");
    // U+2028 and U+2029 may stand unescaped in JSON, yet older JavaScript engines treat them as
    // line ends, which are not allowed inside a string literal.
    QTest::newRow("line-separator") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029);
    QTest::newRow("script-end") << QStringLiteral("</script><script>alert(3)</script>");
    // Put unescaped between single quotes, this closes the string and the call, runs alert(1) and
    // turns the rest into a comment. The next row does the same for double quotes.
    QTest::newRow("breakout") << QStringLiteral("');alert(1);//");
    QTest::newRow("double-breakout") << QStringLiteral("\");alert(2);//");
    QTest::newRow("markup") << QStringLiteral("<img src=x onerror=\"alert(4)\"><b>bold</b>");
}

// Sends one text by every route the page offers here: inside an object literal, as a plain string
// argument, and inside JSON that is itself a string argument. It must read back the same from
// each.
void TestMapScriptInterface::hostileTextsArriveUnchanged()
{
    QFETCH(QString, text);

    run(QStringLiteral("openNoticePopup(%1);").arg(ScriptLiteral::json(QJsonObject{{QStringLiteral("title"), text},
                                                                                     {QStringLiteral("message"), text}})));
    const QJsonArray markers{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("lon"), 49.1}, {QStringLiteral("lat"), 55.79},
                                         {QStringLiteral("textA"), text}, {QStringLiteral("textB"), text}}};
    // Taken after the pop-up has opened, so that exactly the next three calls are counted from
    // here.
    const int before = page().value(QStringLiteral("callCount")).toInt();
    run(QStringLiteral("appendAddressToNoticePopup(%1);").arg(ScriptLiteral::string(text)));
    run(QStringLiteral("setGeocoderName(%1);").arg(ScriptLiteral::string(text)));
    run(QStringLiteral("addDeviceLabels(%1,0);").arg(ScriptLiteral::string(ScriptLiteral::json(markers))));
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("callCount")).toInt(), before + 3, 3000);

    const QJsonObject state = page();
    // The wait above ends as soon as the count reaches three more. This second look, at the state
    // all later checks use, fails if a further call has been recorded since.
    QCOMPARE(state.value(QStringLiteral("callCount")).toInt(), before + 3);
    for (const QJsonValue &call : state.value(QStringLiteral("calls")).toArray())
        QVERIFY(call.toObject().value(QStringLiteral("name")).toString() != QLatin1String("alert"));
    const QJsonArray calls = state.value(QStringLiteral("calls")).toArray();
    // Counted from the end of the list: the last three entries are the three calls above, so size
    // - 3 is appendAddressToNoticePopup().
    QCOMPARE(calls.at(calls.size() - 3).toObject().value(QStringLiteral("args")).toArray().at(0).toString(), text);
    QCOMPARE(state.value(QStringLiteral("geocoderName")).toString(), text);
    const QJsonObject notice = state.value(QStringLiteral("notice")).toObject();
    QCOMPARE(notice.value(QStringLiteral("title")).toString(), text);
    QCOMPARE(notice.value(QStringLiteral("message")).toString(), text);
    QCOMPARE(notice.value(QStringLiteral("addresses")).toArray(), QJsonArray{text});
    // The marker's text went through two layers of escaping, JSON and then the string literal, and
    // both must have been undone exactly once.
    const QJsonObject marker = state.value(QStringLiteral("markers")).toArray().at(0).toObject();
    QCOMPARE(marker.value(QStringLiteral("textA")).toString(), text);
    QCOMPARE(marker.value(QStringLiteral("textB")).toString(), text);
    // Leaflet and the page's own: nothing injected.
    QVERIFY(pageScripts() > 2);
    // Text parsed as HTML would show up here: the "script-end" row would leave an additional
    // script element in the page.
    QCOMPARE(state.value(QStringLiteral("scripts")).toInt(), pageScripts());
}
