/*
 * Drives a GeoZonesLayer in both directions and checks the exact scripts it hands to a recording
 * runner. A test fills the layer with setGeoZones, triggers a redraw with reload, showGeoZone or
 * the runner's ready signal, and reads runner.scripts. Where quoting or contents matter, the
 * scripts also run in a JavaScript engine and the parsed arguments are compared. The opposite
 * direction goes through runner.bridge, whose calls must come out as signals of the layer. Each
 * test builds its own runner and layer, so nothing carries over between tests.
 */
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "geozones/geozoneslayer.h"
#include "scriptrunnerstub.h"

namespace {

// A null name is replaced by a numbered default, so row(2) is named "Зона 2"; a name that is empty
// but not null is kept. Tests compare this whole object with what the page parsed, so a field lost
// on the way shows up.
QJsonObject row(int id, const QString &name = QString())
{
    return QJsonObject{
        {"id", id},
        {"name", name.isNull() ? QStringLiteral("Зона %1").arg(id) : name},
        {"type", 0},
        {"radius", 100.0},
        {"isBorder", false},
        {"idGroup", 0},
        {"geozone", QJsonObject{{"type", "Point"}, {"coordinates", QJsonArray{49.1, 55.8}}}},
    };
}

// Ids start at 1 because 0 is used as "the whole list" in showGeoZone and in the leading
// removeGeoZone(0).
QList<QJsonObject> rows(int count)
{
    QList<QJsonObject> list;
    for (int i = 1; i <= count; ++i)
        list << row(i);
    return list;
}

// Runs recorded scripts the way a page would and returns what each page
// function received, so a test sees the arguments after JavaScript parsing.
QJsonArray pageCalls(const QStringList &scripts)
{
    // A new engine for each call means the recorded calls start empty.
    QJSEngine engine;
    // Just these four page functions exist here. A script that calls another one ends in an error
    // and records nothing for that call. drawGeoZone parses its argument, so a badly quoted row
    // fails instead of being recorded.
    engine.evaluate(QStringLiteral(
        "var calls = [];"
        "function drawGeoZone(text) { calls.push(['drawGeoZone', JSON.parse(text)]); }"
        "function removeGeoZone(id) { calls.push(['removeGeoZone', id]); }"
        "function beginDrawGeoZone(type) { calls.push(['beginDrawGeoZone', type]); }"
        "function clearGeoZonesLayer() { calls.push(['clearGeoZonesLayer']); }"));
    for (const QString &script : scripts) {
        const QJSValue result = engine.evaluate(script);
        // A failing script is only logged; the tests notice it through the number of recorded
        // calls.
        if (result.isError())
            qWarning() << "script failed:" << result.toString() << script.left(200);
    }
    // The array crosses from JavaScript to Qt as JSON text.
    return QJsonDocument::fromJson(engine.evaluate(QStringLiteral("JSON.stringify(calls)")).toString().toUtf8()).array();
}

}

class TestGeoZonesLayer : public QObject
{
    Q_OBJECT

private slots:
    void fullRedrawJoinsTwentySixPerScript();
    void redrawRemovesWhatIsNoLongerThere_data();
    void redrawRemovesWhatIsNoLongerThere();
    void hostileNamesReachThePageUnchanged_data();
    void hostileNamesReachThePageUnchanged();
    void statements();
    void pageReturnsDispatch_data();
    void pageReturnsDispatch();
    void pageAttachRedrawsAndSavedGeozoneIsEdited();
    void deletingClearsTheLayerOnce();
    void runnerGoneFirst();
    void withoutRunnerNothingIsSent();
};

void TestGeoZonesLayer::fullRedrawJoinsTwentySixPerScript()
{
    RecordingRunner runner;
    GeoZonesLayer layer(&runner);
    layer.setGeoZones(rows(60));
    // Setting the list sends nothing by itself; the redraw does.
    QVERIFY(runner.scripts.isEmpty());
    layer.reload();

    // One removal script, then 60 zones in groups of 26, 26 and 8.
    QCOMPARE(runner.scripts.size(), 4);
    QCOMPARE(runner.scripts.at(0), QStringLiteral("removeGeoZone(0);"));
    QList<int> perScript;
    // Starts at 1 to pass over the removal script.
    for (int i = 1; i < runner.scripts.size(); ++i)
        perScript << runner.scripts.at(i).count(QStringLiteral("drawGeoZone("));
    QCOMPARE(perScript, QList<int>({26, 26, 8}));

    const QJsonArray calls = pageCalls(runner.scripts);
    // The removal is call 0, so zone n is call n, and calls 1 and 60 are the first and last zones
    // of the list.
    QCOMPARE(calls.size(), 61);
    QCOMPARE(calls.at(1).toArray().at(1).toObject(), row(1));
    QCOMPARE(calls.at(60).toArray().at(1).toObject(), row(60));
}

void TestGeoZonesLayer::redrawRemovesWhatIsNoLongerThere_data()
{
    // The columns id and clear are the arguments of showGeoZone, newRows the ids in the list by
    // then, expected the scripts sent, and drawn the ids the layer should remember afterwards.
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QList<int>>("newRows");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<int>>("drawn");
    const QString draw = QStringLiteral("draw %1");
    // Zones 1 to 3 are already on the page. Id 99 matches no row, so nothing is drawn and clear
    // removes all three.
    QTest::newRow("unknown-id-with-clear") << 99 << true << QList<int>{1, 2, 3}
                                           << QStringList{"removeGeoZone(0);", "removeGeoZone(1);",
                                                          "removeGeoZone(2);", "removeGeoZone(3);"}
                                           << QList<int>{};
    // Without clear the three zones are left on the page, yet the layer's memory of drawn ids
    // still becomes empty.
    QTest::newRow("unknown-id-without-clear") << 99 << false << QList<int>{1, 2, 3}
                                              << QStringList{"removeGeoZone(0);"} << QList<int>{};
    QTest::newRow("empty-list-reload") << 0 << true << QList<int>{}
                                       << QStringList{"removeGeoZone(0);", "removeGeoZone(1);", "removeGeoZone(2);",
                                                      "removeGeoZone(3);"}
                                       << QList<int>{};
    // The remembered ids are those of the last redraw, not a running total: after this one only 2
    // is remembered.
    QTest::newRow("one-zone-without-clear") << 2 << false << QList<int>{1, 2, 3}
                                            << QStringList{"removeGeoZone(0);", draw.arg(2)} << QList<int>{2};
    // Both remaining zones travel in one script, and the removal of zone 2 comes after it.
    QTest::newRow("zone-gone-from-list") << 0 << true << QList<int>{1, 3}
                                         << QStringList{"removeGeoZone(0);", draw.arg(1) + ' ' + draw.arg(3),
                                                        "removeGeoZone(2);"}
                                         << QList<int>{1, 3};
}

void TestGeoZonesLayer::redrawRemovesWhatIsNoLongerThere()
{
    QFETCH(int, id);
    QFETCH(bool, clear);
    QFETCH(QList<int>, newRows);
    QFETCH(QStringList, expected);
    QFETCH(QList<int>, drawn);
    RecordingRunner runner;
    GeoZonesLayer layer(&runner);
    layer.setGeoZones(rows(3));
    layer.reload();
    // Drops the scripts of the first redraw, so that only the second one is compared.
    runner.scripts.clear();

    QList<QJsonObject> list;
    for (int rowId : newRows)
        list << row(rowId);
    layer.setGeoZones(list);
    layer.showGeoZone(id, clear);

    // Draw scripts are shown as the ids they draw.
    QStringList seen;
    for (const QString &script : qAsConst(runner.scripts)) {
        if (!script.startsWith(QLatin1String("drawGeoZone("))) {
            seen << script;
            continue;
        }
        // Several draws in one script become one entry, such as "draw 1 draw 3", so the comparison
        // also checks how draws are grouped.
        QStringList ids;
        for (const QJsonValue &call : pageCalls({script}))
            ids << QStringLiteral("draw %1").arg(call.toArray().at(1).toObject().value("id").toInt());
        seen << ids.join(' ');
    }
    QCOMPARE(seen, expected);

    // What was drawn last decides what the next redraw with clear removes.
    runner.scripts.clear();
    // With an empty list nothing can be drawn, so the scripts after the first show exactly which
    // ids were remembered.
    layer.setGeoZones({});
    layer.reload();
    QStringList removed;
    for (int drawnId : drawn)
        removed << QStringLiteral("removeGeoZone(%1);").arg(drawnId);
    QCOMPARE(runner.scripts.mid(1), removed);
}

void TestGeoZonesLayer::hostileNamesReachThePageUnchanged_data()
{
    QTest::addColumn<QString>("name");
    // Pasted unescaped between single quotes, this name would close the literal and call
    // clearGeoZonesLayer, which the engine would record as an extra call.
    QTest::newRow("quote-close-and-call") << QStringLiteral("'); clearGeoZonesLayer(); ('");
    QTest::newRow("double-quote-and-backslash") << QStringLiteral("\"\\\");x(\"");
    // U+2028 and U+2029 may stand raw in JSON, but older JavaScript treats them as line ends that
    // break a string literal.
    QTest::newRow("line-and-paragraph-separators") << QString::fromUtf16(u"a\u2028b\u2029c\nd");
    QTest::newRow("script-tag") << QStringLiteral("</script><script>alert(1)</script>");
    // The text after a zero character must arrive too.
    QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("x");
}

void TestGeoZonesLayer::hostileNamesReachThePageUnchanged()
{
    QFETCH(QString, name);
    RecordingRunner runner;
    GeoZonesLayer layer(&runner);
    // The second zone shows that the script goes on correctly after the first one's name.
    layer.setGeoZones({row(1, name), row(2)});
    layer.reload();
    // Sends the same text by a second route, as the argument of beginDrawGeoZone.
    layer.draw(name);

    const QJsonArray calls = pageCalls(runner.scripts);
    // One removal, two draws and one beginDrawGeoZone; any more would mean that a name ran as
    // code.
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls.at(1).toArray().at(1).toObject().value("name").toString(), name);
    QCOMPARE(calls.at(2).toArray().at(1).toObject().value("id").toInt(), 2);
    QCOMPARE(calls.at(3).toArray(), QJsonArray({"beginDrawGeoZone", name}));
}

void TestGeoZonesLayer::statements()
{
    RecordingRunner runner;
    GeoZonesLayer layer(&runner);
    // The sequence shows the modes: 0 when idle, 1 while drawing, 2 while editing.
    QCOMPARE(layer.drawMode(), 0);
    layer.draw(QStringLiteral("Polygon"));
    QCOMPARE(layer.drawMode(), 1);
    layer.cancelDraw();
    QCOMPARE(layer.drawMode(), 0);
    layer.beginEdit(5);
    QCOMPARE(layer.drawMode(), 2);
    layer.endEdit(true);
    QCOMPARE(layer.drawMode(), 0);
    // Ending an edit sends its statement even when the mode is already 0.
    layer.endEdit(false);
    layer.remove(7);
    layer.centerOnGeoZone(3);
    layer.setSelectedStyle(4);
    // Whole texts are compared in order, so quoting and the closing semicolon count as well.
    QCOMPARE(runner.scripts, QStringList({"beginDrawGeoZone(\"Polygon\");", "cancelDrawGeoZone();",
                                          "beginEditGeoZone(5);", "endEditGeoZone(true);", "endEditGeoZone(false);",
                                          "removeGeoZone(7);", "centerOnGeoZone(3)", "setSelectedStyle(4)"}));
}

void TestGeoZonesLayer::pageReturnsDispatch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("signal");
    // An id of -1 means the expected signal carries no id. The test starts in drawing mode, so
    // modeAfter is 1 unless the call ends the drawing.
    QTest::addColumn<int>("clickedId");
    QTest::addColumn<int>("modeAfter");
    QTest::newRow("clicked") << "clicked" << "17" << "clicked" << 17 << 1;
    // "17a" is not read as 17: the signal still comes, with id 0.
    QTest::newRow("clicked-not-a-number") << "clicked" << "17a" << "clicked" << 0 << 1;
    QTest::newRow("cleared") << "cleared" << "" << "cleared" << -1 << 1;
    QTest::newRow("draw-canceled-ends-drawing") << "drawCanceled" << "" << "drawCanceled" << -1 << 0;
    QTest::newRow("draw-complited-keeps-drawing") << "drawComplited" << "" << "drawComplited" << -1 << 1;
    // An empty signal column means that no signal may be emitted.
    QTest::newRow("unknown-name") << "drawn" << "1" << "" << -1 << 1;
    QTest::newRow("empty-name") << "" << "" << "" << -1 << 1;
}

void TestGeoZonesLayer::pageReturnsDispatch()
{
    QFETCH(QString, name);
    QFETCH(QString, payload);
    QFETCH(QString, signal);
    QFETCH(int, clickedId);
    QFETCH(int, modeAfter);
    QStringList seen; // outlives the layer, whose destructor emits cleared()
    RecordingRunner runner;
    GeoZonesLayer layer(&runner);
    // Puts the layer in mode 1 and records the one script that is counted at the end.
    layer.draw(QStringLiteral("POI"));
    connect(&layer, &GeoZonesLayer::clicked, this, [&](int id) { seen << QStringLiteral("clicked %1").arg(id); });
    connect(&layer, &GeoZonesLayer::cleared, this, [&] { seen << QStringLiteral("cleared"); });
    connect(&layer, &GeoZonesLayer::drawCanceled, this, [&] { seen << QStringLiteral("drawCanceled"); });
    connect(&layer, &GeoZonesLayer::drawComplited, this, [&] { seen << QStringLiteral("drawComplited"); });
    connect(&layer, &GeoZonesLayer::edited, this, [&] { seen << QStringLiteral("edited"); });

    runner.bridge.geoLayerReturn(name, payload);
    QStringList expected;
    // Zero counts as an id here, so the "17a" row expects "clicked 0".
    if (!signal.isEmpty())
        expected << (clickedId >= 0 ? QStringLiteral("%1 %2").arg(signal).arg(clickedId) : signal);
    QCOMPARE(seen, expected);
    QCOMPARE(layer.drawMode(), modeAfter);
    // Still just the script of draw(): handling a page's return sends nothing back.
    QCOMPARE(runner.scripts.size(), 1);
}

void TestGeoZonesLayer::pageAttachRedrawsAndSavedGeozoneIsEdited()
{
    RecordingRunner runner;
    GeoZonesLayer layer(&runner);
    layer.setGeoZones(rows(2));
    // The signal alone must cause a full redraw; reload is not called here.
    emit runner.ready();
    QCOMPARE(runner.scripts.size(), 2);
    QCOMPARE(runner.scripts.first(), QStringLiteral("removeGeoZone(0);"));
    QCOMPARE(runner.scripts.last().count(QStringLiteral("drawGeoZone(")), 2);

    QSignalSpy edited(&layer, &GeoZonesLayer::edited);
    // Both save functions of the bridge end in the same edited signal, and id 0 passes through
    // unchanged. 25.5 is exact in a float, so it can be compared directly.
    runner.bridge.saveGeoZone(0, QStringLiteral("x"), QStringLiteral("{\"type\":\"Point\"}"), 25.5f);
    runner.bridge.wbSaveGeoZone(12, QString(), QString(), 0.f);
    QCOMPARE(edited.count(), 2);
    QCOMPARE(edited.at(0), QVariantList({0, QStringLiteral("x"), QStringLiteral("{\"type\":\"Point\"}"), 25.5f}));
    QCOMPARE(edited.at(1).at(0).toInt(), 12);
}

void TestGeoZonesLayer::deletingClearsTheLayerOnce()
{
    RecordingRunner runner;
    auto *layer = new GeoZonesLayer(&runner);
    layer->setGeoZones(rows(3));
    layer->reload();
    runner.scripts.clear();
    // The spy keeps its recorded signals after the layer is deleted.
    QSignalSpy cleared(layer, &GeoZonesLayer::cleared);
    delete layer;
    // One statement clears all three zones, with no removal for each.
    QCOMPARE(runner.scripts, QStringList({"clearGeoZonesLayer();"}));
    QCOMPARE(cleared.count(), 1);
}

void TestGeoZonesLayer::runnerGoneFirst()
{
    auto *runner = new RecordingRunner;
    auto *layer = new GeoZonesLayer(runner);
    layer->setGeoZones(rows(3));
    layer->reload();
    // From here on the layer holds a runner that no longer exists; reload, draw and the destructor
    // must all do without it.
    delete runner;
    layer->reload();
    layer->draw(QStringLiteral("Point"));
    QSignalSpy cleared(layer, &GeoZonesLayer::cleared);
    delete layer;
    // The signal is emitted even though there is no page left to clear.
    QCOMPARE(cleared.count(), 1);
}

void TestGeoZonesLayer::withoutRunnerNothingIsSent()
{
    GeoZonesLayer layer(nullptr);
    layer.setGeoZones(rows(3));
    layer.reload();
    layer.draw(QStringLiteral("Polygon"));
    // The mode follows the calls even with no runner to send a script to.
    QCOMPARE(layer.drawMode(), 1);
    layer.endEdit(false);
    QCOMPARE(layer.drawMode(), 0);
}

QTEST_MAIN(TestGeoZonesLayer)
#include "tst_geozoneslayer.moc"
