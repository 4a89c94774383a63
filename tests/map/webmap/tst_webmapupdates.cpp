#include <QDateTime>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QJsonArray>
#include <QtTest>

#include <algorithm>

#include "webmapfixture.h"
#include "quiet.h"

using namespace WebMapFixture;
using MapPage::Call;

// Changed object rows against the real map page: batched marker updates,
// what they leave out, and the objects that leave and come back while hiding.
class TestWebMapUpdates : public QObject, public Fixture
{
    Q_OBJECT
private slots:
    void initTestCase() { openPage(); }
    void cleanupTestCase() { closePage(); }
    void init() { startLayer(); }
    void cleanup() { stopLayer(); }

    void rowChangesBatchedOncePerSecond();
    void slowPageGetsFewerMarkerUpdates();
    void changesThePageDoesNotShowSendNothing();
    void changesOutsideTheMap();
    void nothingSentWhileTrackShown();
    void objectGoingOfflineLeavesTheMapWhileHiding();
    void pageKeepsInStepWhileObjectsComeAndGo_data();
    void pageKeepsInStepWhileObjectsComeAndGo();
    void largeUpdateGoesInSeveralStatements();
};

void TestWebMapUpdates::rowChangesBatchedOncePerSecond()
{
    buildTree(10);
    waitForRedraw();
    select(-1);
    waitForRedraw();
    QCOMPARE(m_map->labelIds().size(), 10);
    const int start = mark();

    // 50 changes of the ten objects: four rounds in row order, then a last
    // round in reverse, each change with a new position.
    QList<int> order;
    for (int round = 0; round < 4; ++round) {
        for (int id = 1; id <= 10; ++id)
            order.append(id);
    }
    for (int id = 10; id >= 1; --id)
        order.append(id);
    QCOMPARE(order.size(), 50);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < order.size(); ++i) {
        const int id = order.at(i);
        changeRow(id, {{"lon", QString::number(49.2 + i * 0.001, 'f', 4)}, {"speed", QString::number(i)},
                       {"curs", "45"}});
    }
    QCOMPARE(m_map->pendingCount(), 10);
    QVERIFY(m_map->isMarkersFlushPending());
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 3000);
    QVERIFY(clock.elapsed() >= 900);
    settle();

    const QList<Call> updates = callsNamed(start, QStringLiteral("updateMarkers"));
    QCOMPARE(updates.size(), 1);
    const QJsonArray sent = QJsonDocument::fromJson(updates.first().args.at(0).toString().toUtf8()).array();
    // One marker per object, in the order of their last changes, with their last state.
    QList<int> ids;
    for (const QJsonValue &value : sent)
        ids.append(value.toObject().value("id").toInt());
    QCOMPARE(ids, (QList<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    for (const QJsonValue &value : sent) {
        const QJsonObject marker = value.toObject();
        const int last = order.lastIndexOf(marker.value("id").toInt());
        QCOMPARE(marker.value("lon").toDouble(), QString::number(49.2 + last * 0.001, 'f', 4).toDouble());
        QCOMPARE(marker.value("speed").toInt(), last);
    }
    QCOMPARE(m_map->pendingCount(), 0);
    // The page moved the markers.
    QCOMPARE(pageMarker(1).value("lon").toDouble(), QString::number(49.2 + 49 * 0.001, 'f', 4).toDouble());

    // Nothing more without new changes.
    // Longer than the marker interval: an update due would have gone out.
    Quiet::wait(WebMap::MarkersIntervalMs + Quiet::settle);
    QCOMPARE(callsNamed(start, QStringLiteral("updateMarkers")).size(), 1);
    QCOMPARE(callsSince(start).size(), 1);
}

void TestWebMapUpdates::slowPageGetsFewerMarkerUpdates()
{
    HeldRunner runner;
    m_map = std::make_unique<WebMap>(&runner, &m_common);
    m_map->setDevicesList(m_list);
    m_map->setMarkersInterval(50);
    buildTree(3);
    select(-1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isReloadPending(), 3000);
    runner.answerAll();

    changeRow(1, {{"lon", "49.3"}});
    QTRY_COMPARE_WITH_TIMEOUT(runner.named("updateMarkers").size(), 1, 3000);
    // While the page has not answered, changes gather, one per object, and nothing more is sent.
    changeRow(1, {{"lon", "49.4"}});
    changeRow(2, {{"lon", "49.5"}});
    const int pageTime = 300;
    QTest::qWait(pageTime);
    QCOMPARE(runner.named("updateMarkers").size(), 1);
    QCOMPARE(m_map->pendingCount(), 2);

    // The page took pageTime and more: the next update waits four times that.
    QElapsedTimer clock;
    clock.start();
    runner.answerAll();
    QVERIFY2(m_map->markersInterval() >= 4 * pageTime, qPrintable(QString::number(m_map->markersInterval())));
    QVERIFY(m_map->markersInterval() <= WebMap::MaxMarkersIntervalMs);
    QVERIFY(m_map->isMarkersFlushPending());
    QTRY_COMPARE_WITH_TIMEOUT(runner.named("updateMarkers").size(), 2, 15000);
    QVERIFY(clock.elapsed() >= 1100);
    const QString second = runner.named("updateMarkers").last();
    QVERIFY(second.contains(QLatin1String("49.4")) && second.contains(QLatin1String("49.5")));
    QVERIFY(!second.contains(QLatin1String("49.3")));
    QCOMPARE(m_map->pendingCount(), 0);

    // A quick answer brings the interval back down.
    runner.answerAll();
    QVERIFY2(m_map->markersInterval() < 4 * pageTime, qPrintable(QString::number(m_map->markersInterval())));
    m_map.reset();
}

// A row change that leaves the marker's texts, looks and place as they are
// (a new event time, a value the marker does not carry) sends nothing.
void TestWebMapUpdates::changesThePageDoesNotShowSendNothing()
{
    buildTree(3);
    waitForRedraw();
    select(-1);
    waitForRedraw();
    const int start = mark();
    changeRow(1, {{"tm_event", "1700000000"}, {"odometer", "1234"}});
    QCOMPARE(m_map->pendingCount(), 0);
    QVERIFY(!m_map->isMarkersFlushPending());

    changeRow(1, {{"lon", "49.7"}});
    changeRow(2, {{"name", "Переименован"}});
    QCOMPARE(m_map->pendingCount(), 2);
    // Only a later event time: the waiting change stays as it was.
    changeRow(1, {{"tm_event", "1700000100"}});
    QCOMPARE(m_map->pendingCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 3000);
    settle();
    QCOMPARE(callsNamed(start, QStringLiteral("updateMarkers")).size(), 1);
    QCOMPARE(pageMarker(1).value("lon").toDouble(), 49.7);
    QCOMPARE(pageMarker(2).value("textA").toString(), QStringLiteral("Переименован"));

    // The same place once more: nothing; a place sent before but not the
    // latest: sent again.
    changeRow(1, {{"lon", "49.7"}});
    QCOMPARE(m_map->pendingCount(), 0);
    changeRow(1, {{"lon", "49.8"}});
    changeRow(1, {{"lon", "49.7"}});
    QCOMPARE(m_map->pendingCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 3000);
    settle();
    QCOMPARE(pageMarker(1).value("lon").toDouble(), 49.7);
    QCOMPARE(callsNamed(start, QStringLiteral("updateMarkers")).size(), 2);
}

void TestWebMapUpdates::changesOutsideTheMap()
{
    buildTree(3);
    waitForRedraw();
    select(-1);
    waitForRedraw();
    const int start = mark();
    // An object of the other group, a group row and the root: nothing.
    changeRow(5, {{"lon", "49.5"}});
    changeRow(-2, {{"totalDevices", 7}});
    changeRow(ObjectRow::RootTag, {{"onlineDevices", 3}});
    QVERIFY(!m_map->isMarkersFlushPending());
    QVERIFY(!m_map->isReloadPending());
    // Longer than the marker interval: an update due would have gone out.
    Quiet::wait(WebMap::MarkersIntervalMs + Quiet::settle);
    QCOMPARE(callsSince(start).size(), 0);

    // A favourite that is not on the map yet brings a redraw that shows it.
    changeRow(5, {{"f_favorite", 1}});
    QVERIFY(m_map->isReloadPending());
    waitForRedraw();
    QCOMPARE(m_map->labelIds(), (QList<int>{5, 1, 2, 3}));
    QCOMPARE(callsNamed(start, QStringLiteral("addDeviceLabels")).size(), 1);

    // A redraw drops the changes still waiting: the new labels carry them.
    changeRow(1, {{"lon", "49.6"}});
    QCOMPARE(m_map->pendingCount(), 1);
    select(-2);
    QCOMPARE(m_map->pendingCount(), 0);
    QVERIFY(!m_map->isMarkersFlushPending());
}

void TestWebMapUpdates::nothingSentWhileTrackShown()
{
    buildTree(3);
    waitForRedraw();
    select(-1);
    waitForRedraw();
    changeRow(1, {{"lon", "49.3"}});
    QCOMPARE(m_map->pendingCount(), 1);

    const QJsonObject track{
        {"track", QJsonObject{{"type", "Feature"},
                              {"properties", QJsonObject{{"style", QJsonObject{{"color", "#0000FF"}}}}},
                              {"geometry", QJsonObject{{"type", "LineString"},
                                                       {"coordinates", QJsonArray{QJsonArray{49.1, 55.7},
                                                                                  QJsonArray{49.2, 55.8}}}}}}},
        {"size", 2},
        {"events", QJsonArray()}};
    int start = mark();
    m_map->showTrack(track);
    QVERIFY(m_map->isTrackShown());
    QCOMPARE(m_map->pendingCount(), 0);
    QList<Call> calls = callsSince(start);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).name, QStringLiteral("clearDevMarkers"));
    QCOMPARE(calls.at(1).name, QStringLiteral("drawTrack"));
    QCOMPARE(MapPage::dump(*m_manager).value("track").toObject().value("size").toInt(), 2);
    QCOMPARE(MapPage::dump(*m_manager).value("markers").toArray().size(), 0);

    start = mark();
    for (int i = 0; i < 10; ++i)
        changeRow(1 + i % 3, {{"lon", QString::number(49.4 + i * 0.01)}});
    changeRow(5, {{"f_favorite", 1}});
    QVERIFY(!m_map->isMarkersFlushPending());
    QVERIFY(!m_map->isReloadPending());
    // Longer than the marker interval: an update due would have gone out.
    Quiet::wait(WebMap::MarkersIntervalMs + Quiet::settle);
    QCOMPARE(callsSince(start).size(), 0);

    // A label reload only clears the markers.
    select(-2);
    waitForRedraw();
    calls = callsSince(start);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().name, QStringLiteral("clearDevMarkers"));
    QCOMPARE(m_map->labelIds(), QList<int>());

    // Clearing the track brings the markers back; the chart tracer's dot
    // leaves with the track.
    m_map->centerMapView(49.2f, 55.8f, true);
    settle();
    QVERIFY(!MapPage::dump(*m_manager).value("centerMarker").isNull());
    start = mark();
    m_map->clearTrack();
    QVERIFY(!m_map->isTrackShown());
    waitForRedraw();
    QCOMPARE(callsNamed(start, QStringLiteral("clearTrack")).size(), 1);
    QCOMPARE(m_map->labelIds(), (QList<int>{5, 4, 6}));
    QCOMPARE(MapPage::dump(*m_manager).value("markers").toArray().size(), 3);
    QVERIFY(MapPage::dump(*m_manager).value("centerMarker").isNull());
    start = mark();
    m_map->clearTrack();
    QVERIFY(!m_map->isReloadPending());
    QCOMPARE(callsSince(start).size(), 0);
    select(-1);
    waitForRedraw();
    QCOMPARE(m_map->labelIds(), (QList<int>{5, 1, 2, 3}));

    // A track without points draws nothing and keeps the markers.
    start = mark();
    m_map->showTrack(QJsonObject{{"size", 0}});
    QVERIFY(!m_map->isTrackShown());
    QCOMPARE(callsSince(start).size(), 0);
}

// With hiding on, an object that stops reporting (marked "Нет связи" by the
// object list's offline check) leaves the map, and comes back when it
// reports again; a favourite stays whatever its link.
void TestWebMapUpdates::objectGoingOfflineLeavesTheMapWhileHiding()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    buildTree(4);
    m_map->setHideOfflineDevices(true);
    select(-1);
    waitForRedraw();
    QCOMPARE(m_map->labelIds(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(pageMarker(2).value("textB").toString(), QStringLiteral("Стоит"));

    // Object 2 has been silent for twenty minutes when the check runs; 4 is a
    // favourite. Without link is not yet inactive: both stay, marked so.
    changeRow(4, {{"f_favorite", 1}});
    changeRow(2, {{"tm_event", now - 1200}});
    changeRow(4, {{"tm_event", now - 1200}});
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 3000);
    m_list->checkOfflineDevicesAt(now);
    QCOMPARE(model()->itemByTag(2)->row().value("f_offline").toInteger(), qint64(1));
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 3000);
    settle();
    QCOMPARE(m_map->labelIds(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(pageMarker(2).value("textB").toString(), QStringLiteral("Нет связи"));

    // Most of a day later, with nothing pushed meanwhile, the minute's check
    // takes it off the map (silent a day and a little more by then); the
    // favourite stays, and the others, a minute silent when built, not yet.
    const int start = mark();
    m_map->hideSilentObjects(now + WebMap::HideOfflineAfterSeconds - 600);
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 3000);
    settle();
    QCOMPARE(m_map->labelIds(), (QList<int>{1, 3, 4}));
    QVERIFY(pageMarker(2).isEmpty());
    QCOMPARE(pageMarker(4).value("textB").toString(), QStringLiteral("Нет связи"));
    QCOMPARE(callsNamed(start, QStringLiteral("removeDevMarkers")).size(), 1);
    for (const Call &call : callsNamed(start, QStringLiteral("updateMarkers")))
        QVERIFY2(!call.args.at(0).toString().contains(QLatin1String("\"id\":2,")), qPrintable(call.args.at(0).toString()));

    // It reports again: back on the map with its new state.
    changeRow(2, {{"tm_event", now}, {"f_offline", 0}, {"speed", "30"}, {"lon", "49.9"}});
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 3000);
    settle();
    QCOMPARE(m_map->labelIds(), (QList<int>{1, 3, 4, 2}));
    QCOMPARE(pageMarker(2).value("textB").toString(), QStringLiteral("30км/ч"));
    QCOMPARE(pageMarker(2).value("lon").toDouble(), 49.9);

    // Silent for more than a day as a pushed row says: it leaves as well, and
    // its later changes while it stays silent send nothing.
    changeRow(3, {{"tm_event", now - 2 * 86400}});
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 3000);
    settle();
    QCOMPARE(m_map->labelIds(), (QList<int>{1, 4, 2}));
    QVERIFY(pageMarker(3).isEmpty());
    QCOMPARE(MapPage::dump(*m_manager).value("markers").toArray().size(), 3);
    changeRow(3, {{"lon", "49.8"}});
    QCOMPARE(m_map->pendingCount(), 0);
    QVERIFY(!m_map->isMarkersFlushPending());

    // Without hiding the silent ones are all shown again.
    m_map->setHideOfflineDevices(false);
    waitForRedraw();
    QCOMPARE(m_map->labelIds(), (QList<int>{4, 1, 2, 3}));
}

void TestWebMapUpdates::pageKeepsInStepWhileObjectsComeAndGo_data()
{
    QTest::addColumn<uint>("seed");
    QTest::newRow("one-course") << 7u;
    QTest::newRow("another-course") << 1234u;
    QTest::newRow("a-third-course") << 99991u;
}

// Many objects going silent, reporting again and moving, in rounds that
// overlap the marker updates: the page shows exactly the set the layer keeps.
void TestWebMapUpdates::pageKeepsInStepWhileObjectsComeAndGo()
{
    QFETCH(uint, seed);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    buildTree(600);
    m_map->setMarkersInterval(20);
    m_map->setHideOfflineDevices(true);
    select(ObjectRow::RootTag);
    waitForRedraw();
    QCOMPARE(m_map->labelIds().size(), 1200);
    const auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(bound));
    };
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 150; ++i) {
            const int id = 1 + next(1200);
            switch (next(3)) {
            case 0:
                changeRow(id, {{"tm_event", now - WebMap::HideOfflineAfterSeconds - 1 - next(100)}});
                break;
            case 1:
                changeRow(id, {{"tm_event", now}, {"f_offline", 0}});
                break;
            default:
                changeRow(id, {{"lon", QString::number(49.0 + next(1000) * 1e-4, 'f', 4)}});
                break;
            }
        }
        m_list->checkOfflineDevicesAt(now);
        if (round % 3 == 0)
            QTest::qWait(30);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isMarkersFlushPending(), 5000);
    settle();
    QList<int> shown;
    for (const QJsonValue &value : MapPage::dump(*m_manager).value("markers").toArray())
        shown.append(value.toObject().value("id").toInt());
    std::sort(shown.begin(), shown.end());
    QList<int> kept = m_map->labelIds();
    std::sort(kept.begin(), kept.end());
    QCOMPARE(shown, kept);
    QList<int> active;
    for (int id = 1; id <= 1200; ++id) {
        if (!WebMap::isSilent(model()->itemByTag(id)->row(), now))
            active.append(id);
    }
    QCOMPARE(kept, active);
    QVERIFY(active.size() > 100 && active.size() < 1100);
}

// Changes of more objects than one statement takes reach the page in several
// "updateMarkers", each after the page has run the one before, one per turn
// of the event loop; together they hold each object once, in the order of
// the objects' last changes.
void TestWebMapUpdates::largeUpdateGoesInSeveralStatements()
{
    HeldRunner runner;
    m_map = std::make_unique<WebMap>(&runner, &m_common);
    m_map->setDevicesList(m_list);
    m_map->setMarkersInterval(10);
    buildTree(1100);
    select(ObjectRow::RootTag);
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isReloadPending(), 3000);
    runner.answerAll();
    QCOMPARE(m_map->labelIds().size(), 2200);

    QList<int> order;
    for (int id = 2200; id >= 1; --id)
        order.append(id);
    for (int id = 1; id <= 100; ++id)
        order.append(id);
    for (int i = 0; i < order.size(); ++i)
        changeRow(order.at(i), {{"lon", QString::number(50 + i * 1e-4, 'f', 4)}});
    QCOMPARE(m_map->pendingCount(), 2200);
    QTRY_COMPARE_WITH_TIMEOUT(runner.named("updateMarkers").size(), 1, 3000);
    // The next waits for the page's answer.
    QTest::qWait(50);
    QCOMPARE(runner.named("updateMarkers").size(), 1);
    QVERIFY(m_map->isMarkersFlushPending());
    for (int statement = 2; statement <= 3; ++statement) {
        runner.answerAll();
        QCOMPARE(runner.named("updateMarkers").size(), statement - 1);
        QTRY_COMPARE_WITH_TIMEOUT(runner.named("updateMarkers").size(), statement, 3000);
    }
    runner.answerAll();
    QVERIFY(!m_map->isMarkersFlushPending());

    QJSEngine engine;
    QList<int> sizes;
    QList<int> ids;
    for (const QString &script : runner.named("updateMarkers")) {
        const QString text = engine.evaluate(script.mid(14, script.size() - 14 - 2)).toString();
        const QJsonArray piece = QJsonDocument::fromJson(text.toUtf8()).array();
        sizes.append(piece.size());
        for (const QJsonValue &value : piece)
            ids.append(value.toObject().value("id").toInt());
    }
    QCOMPARE(sizes, (QList<int>{WebMap::MarkersPerUpdate, WebMap::MarkersPerUpdate, 200}));
    QList<int> lastChanges;
    for (int id = 2200; id > 100; --id)
        lastChanges.append(id);
    for (int id = 1; id <= 100; ++id)
        lastChanges.append(id);
    QCOMPARE(ids, lastChanges);
    m_map.reset();
}

QTEST_MAIN(TestWebMapUpdates)
#include "tst_webmapupdates.moc"
