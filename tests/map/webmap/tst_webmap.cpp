#include <QDateTime>
#include <QJSEngine>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWidget>
#include <QtTest>

#include "webmapfixture.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "quiet.h"

using namespace WebMapFixture;
using MapPage::Call;

// The set of object markers against the real map page: which objects a
// choice in the object tree puts on the map, how the set is walked and sent,
// the switches and the home view.
class TestWebMap : public QObject, public Fixture
{
    Q_OBJECT
private slots:
    void initTestCase() { openPage(); }
    void cleanupTestCase() { closePage(); }
    void init() { startLayer(); }
    void cleanup() { stopLayer(); }

    void silentObjects_data();
    void silentObjects();
    void markerFields_data();
    void markerFields();
    void hiddenFilteredAndFavouriteObjects();
    void rootSelectionSentInPieces();
    void selectionsWithinThePauseGiveOneRedraw();
    void objectSelectionCentresTheMap();
    void newPageAttachRedraws();
    void switchesReachThePage();
    void largeRedrawGoesPieceByPiece();
    void redrawWalkedInSlicesGivesTheSameSet_data();
    void redrawWalkedInSlicesGivesTheSameSet();
    void redrawWalkOvertaken_data();
    void redrawWalkOvertaken();
    void homeViewToasts();
    void homeViewOf_data();
    void homeViewOf();
    void layerHoldingTheLastListReferenceGoesQuietly();
};

void TestWebMap::silentObjects_data()
{
    QTest::addColumn<QJsonValue>("tmEvent");
    QTest::addColumn<bool>("silent");
    const qint64 now = 1700000000;
    QTest::newRow("future-event") << QJsonValue(now + 3600) << false;
    QTest::newRow("far-future-event") << QJsonValue(now + 4000000000LL) << false;
    QTest::newRow("a-minute-ago") << QJsonValue(now - 60) << false;
    QTest::newRow("exactly-a-day") << QJsonValue(now - 86400) << false;
    QTest::newRow("a-day-and-a-second") << QJsonValue(now - 86401) << true;
    QTest::newRow("as-text") << QJsonValue(QString::number(now - 90000)) << true;
    QTest::newRow("no-state") << QJsonValue(QJsonValue::Undefined) << true;
}

void TestWebMap::silentObjects()
{
    QFETCH(QJsonValue, tmEvent);
    QFETCH(bool, silent);
    QJsonObject row{{"tag", "1"}};
    if (!tmEvent.isUndefined())
        row.insert("tm_event", tmEvent);
    QCOMPARE(WebMap::isSilent(QmlTreeRow::fromJson(row), 1700000000), silent);
}

void TestWebMap::markerFields_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<int>("timeOffset");
    QTest::addColumn<bool>("hideOffline");
    // Expected marker keys over the standing marker; "-" removes a key.
    // An empty object: the object is not on the map.
    QTest::addColumn<QJsonObject>("expected");

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QTest::newRow("standing") << QJsonObject{{"speed", "0"}, {"curs", "90"}} << 0 << false << QJsonObject();
    QTest::newRow("moving") << QJsonObject{{"speed", "45"}, {"curs", "270"}} << 0 << false
                            << QJsonObject{{"speed", 45}, {"curs", 270}, {"textB", "45км/ч"}};
    QTest::newRow("speed-not-a-number") << QJsonObject{{"speed", "fast"}} << 0 << false << QJsonObject();
    QTest::newRow("offline-whatever-its-tags")
        << QJsonObject{{"f_offline", 1}, {"speed", "30"}, {"tagsList", QJsonArray{QJsonObject{{"color", 0xFF0000}}}}}
        << 0 << false
        << QJsonObject{{"f_offline", true}, {"speed", 30}, {"curs", 90}, {"textB", "Нет связи"},
                       {"fillStyle", "rgba(70, 70, 70, 0.70)"}};
    QTest::newRow("first-tag-colour")
        << QJsonObject{{"tagsList", QJsonArray{QJsonObject{{"id", 5}, {"color", 0x12AB34}},
                                               QJsonObject{{"id", 6}, {"color", 0x00FF00}}}}}
        << 0 << false << QJsonObject{{"fillStyle", "rgba(18,171,52,0.7)"}};
    QTest::newRow("empty-tags-list") << QJsonObject{{"tagsList", QJsonArray()}} << 0 << false << QJsonObject();
    QTest::newRow("quote-and-backslash-in-name") << QJsonObject{{"name", "Кран \"Ивановец\" 5\\2"}} << 0 << false
                                                 << QJsonObject{{"textA", "Кран -Ивановец- 5-2"}};
    QTest::newRow("hostile-name-arrives-as-text")
        << QJsonObject{{"name", "%1 </script><b>x</b>');alert(1);//\u2028"}} << 0 << false
        << QJsonObject{{"textA", "%1 </script><b>x</b>');alert(1);//\u2028"}};
    QTest::newRow("favourite-alarm-icon-as-text")
        << QJsonObject{{"f_favorite", 1}, {"f_alarm", "1"}, {"id_icon", "12"}} << 0 << false
        << QJsonObject{{"f_favorite", true}, {"f_alarm", 1}, {"icon", 12}};
    QTest::newRow("time-offset") << QJsonObject{{"tm_event", now - 60}} << 10800 << false
                                 << QJsonObject{{"tm_event", isoUtc(now - 60 + 10800)}};
    QTest::newRow("future-event-stays-shown") << QJsonObject{{"tm_event", now + 7200}} << 0 << true
                                              << QJsonObject{{"tm_event", isoUtc(now + 7200)}};
    QTest::newRow("silent-for-two-days-hidden") << QJsonObject{{"tm_event", now - 2 * 86400}} << 0 << true
                                                << QJsonObject{{"hidden", true}};
    QTest::newRow("silent-shown-without-hiding") << QJsonObject{{"tm_event", now - 2 * 86400}} << 0 << false
                                                 << QJsonObject{{"tm_event", isoUtc(now - 2 * 86400)}};
}

void TestWebMap::markerFields()
{
    QFETCH(QJsonObject, fields);
    QFETCH(int, timeOffset);
    QFETCH(bool, hideOffline);
    QFETCH(QJsonObject, expected);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    m_common.timeOffset = timeOffset;
    QmlTreeModelItem *root = addRow(ObjectRow::RootTag, QStringLiteral("Все объекты"), nullptr);
    QmlTreeModelItem *group = addRow(-1, QStringLiteral("Группа"), root);
    QJsonObject row = objectRow(7, QStringLiteral("Самосвал"), now - 60);
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    addRow(7, row.value("name").toString(), group, row);
    addRow(8, QStringLiteral("Сосед"), group, objectRow(8, QStringLiteral("Сосед"), now - 60));
    m_map->setHideOfflineDevices(hideOffline);
    waitForRedraw();

    const int start = mark();
    select(-1);
    waitForRedraw();
    const QList<Call> labels = callsNamed(start, QStringLiteral("addDeviceLabels"));
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().args.at(1).toInt(), 1);
    const QJsonArray sent = QJsonDocument::fromJson(labels.first().args.at(0).toString().toUtf8()).array();
    QJsonObject marker;
    for (const QJsonValue &value : sent) {
        if (value.toObject().value("id").toInt() == 7)
            marker = value.toObject();
    }

    if (expected.value("hidden").toBool()) {
        QCOMPARE(sent.size(), 1);
        QVERIFY(marker.isEmpty());
        QVERIFY(pageMarker(7).isEmpty());
        return;
    }
    QJsonObject want{{"id", 7},
                     {"type", "device"},
                     {"f_favorite", false},
                     {"tm_event", isoUtc(now - 60)},
                     {"lon", 49.1007},
                     {"lat", 55.7007},
                     {"speed", 0},
                     {"icon", 3},
                     {"f_alarm", 0},
                     {"f_offline", false},
                     {"textA", row.value("name").toString()},
                     {"textB", "Стоит"}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        want.insert(it.key(), it.value());
    QCOMPARE(compact(marker), compact(want));

    // What a person sees on the page: the two lines as text.
    const QJsonObject shown = pageMarker(7);
    QCOMPARE(shown.value("textA").toString(), want.value("textA").toString());
    QCOMPARE(shown.value("textB").toString(), want.value("textB").toString());
    QCOMPARE(callsNamed(start, QStringLiteral("alert")).size(), 0);
}

void TestWebMap::hiddenFilteredAndFavouriteObjects()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QmlTreeModelItem *root = addRow(ObjectRow::RootTag, QStringLiteral("Все объекты"), nullptr);
    QmlTreeModelItem *first = addRow(-1, QStringLiteral("Первая"), root);
    QmlTreeModelItem *sub = addRow(-3, QStringLiteral("Вложенная"), first);
    QmlTreeModelItem *second = addRow(-2, QStringLiteral("Вторая"), root);
    auto object = [&](int id, QmlTreeModelItem *parent, const QJsonObject &fields) {
        QJsonObject row = objectRow(id, QStringLiteral("Объект %1").arg(id), now - 60);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            row.insert(it.key(), it.value());
        addRow(id, row.value("name").toString(), parent, row);
    };
    object(1, first, {});
    object(2, first, {{"perms", 1}});                    // hidden on the map
    object(3, first, {{"perms", "5"}});                  // hidden, the flag in text
    object(4, first, {{"f_favorite", 1}});               // favourite inside the group
    object(5, sub, {});                                  // in a sub-group
    object(6, first, {{"name", "Отфильтрованный"}});     // filtered out of the tree
    object(7, second, {{"f_favorite", 1}, {"perms", 1}}); // favourite, hidden, elsewhere
    object(8, second, {});
    object(9, second, {{"f_favorite", 1}, {"name", "Отфильтрованный"}}); // favourite, filtered
    model()->addFilter([](const QmlTreeModelItem *item) { return item->name() != QStringLiteral("Отфильтрованный"); });
    model()->applyFilters();
    waitForRedraw();

    const int start = mark();
    select(-1);
    waitForRedraw();
    // Favourites first, in row order, then the group's own objects; each once.
    QCOMPARE(m_map->labelIds(), (QList<int>{4, 7, 9, 5, 1}));
    const QList<Call> calls = callsSince(start);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).name, QStringLiteral("clearDevMarkers"));
    QCOMPARE(calls.at(1).name, QStringLiteral("addDeviceLabels"));
    QCOMPARE(MapPage::dump(*m_manager).value("markers").toArray().size(), 5);

    // With no current item nothing is drawn, favourites neither.
    const int cleared = mark();
    model()->setCurrentItem(nullptr);
    waitForRedraw();
    QCOMPARE(m_map->labelIds(), QList<int>());
    const QList<Call> after = callsSince(cleared);
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().name, QStringLiteral("clearDevMarkers"));
}

void TestWebMap::rootSelectionSentInPieces()
{
    // Pieces as full as they may be, however slowly their markers are made.
    m_map->setLabelsSliceBudget(60000);
    buildTree(500);
    waitForRedraw();
    const int start = mark();
    select(ObjectRow::RootTag);
    QVERIFY(m_map->isReloadPending());
    QCOMPARE(m_map->reloadDelay(), WebMap::RootReloadDelayMs);
    waitForRedraw();

    const QList<Call> calls = callsSince(start);
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).name, QStringLiteral("clearDevMarkers"));
    QList<int> pieces;
    QList<int> ids;
    for (int i = 1; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).name, QStringLiteral("addDeviceLabels"));
        QCOMPARE(calls.at(i).args.at(1).toInt(), 1);
        const QJsonArray piece = QJsonDocument::fromJson(calls.at(i).args.at(0).toString().toUtf8()).array();
        pieces.append(piece.size());
        for (const QJsonValue &value : piece)
            ids.append(value.toObject().value("id").toInt());
    }
    QCOMPARE(pieces, (QList<int>{501, 499}));
    QList<int> inOrder;
    for (int id = 1; id <= 1000; ++id)
        inOrder.append(id);
    QCOMPARE(ids, inOrder);
    QCOMPARE(MapPage::dump(*m_manager).value("markers").toArray().size(), 1000);
}

void TestWebMap::selectionsWithinThePauseGiveOneRedraw()
{
    buildTree(5);
    waitForRedraw();
    const int start = mark();
    select(1);
    QCOMPARE(m_map->reloadDelay(), WebMap::ItemReloadDelayMs);
    select(2);
    select(-2);
    QCOMPARE(m_map->reloadDelay(), WebMap::ItemReloadDelayMs);
    waitForRedraw();
    QCOMPARE(callsNamed(start, QStringLiteral("clearDevMarkers")).size(), 1);
    const QList<Call> labels = callsNamed(start, QStringLiteral("addDeviceLabels"));
    QCOMPARE(labels.size(), 1);
    QCOMPARE(m_map->labelIds(), (QList<int>{6, 7, 8, 9, 10}));
    // Nothing of the first two selections reached the page.
    QCOMPARE(callsNamed(start, QStringLiteral("centerMapView")).size(), 0);

    // The root waits longer, and an object chosen right after it does not.
    select(ObjectRow::RootTag);
    QCOMPARE(m_map->reloadDelay(), WebMap::RootReloadDelayMs);
    select(3);
    QCOMPARE(m_map->reloadDelay(), WebMap::ItemReloadDelayMs);
    waitForRedraw();
    QCOMPARE(m_map->labelIds(), QList<int>{3});
}

void TestWebMap::objectSelectionCentresTheMap()
{
    buildTree(3);
    waitForRedraw();
    const int start = mark();
    select(2);
    waitForRedraw();
    const QList<Call> calls = callsSince(start);
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls.at(0).name, QStringLiteral("clearDevMarkers"));
    QCOMPARE(calls.at(1).name, QStringLiteral("centerMapView"));
    QCOMPARE(calls.at(2).name, QStringLiteral("selectDevMarker"));
    QCOMPARE(calls.at(3).name, QStringLiteral("addDeviceLabels"));
    // Centred without a marker, on the object's position as 32-bit floats.
    const QJsonObject at = QJsonDocument::fromJson(calls.at(1).args.at(0).toString().toUtf8()).object();
    QCOMPARE(at.value("lat").toDouble(), double(55.7002f));
    QCOMPARE(at.value("lon").toDouble(), double(49.1002f));
    QCOMPARE(calls.at(1).args.at(1).toInt(), 0);
    const QJsonObject page = MapPage::dump(*m_manager);
    const QJsonObject view = page.value("view").toObject();
    QVERIFY(qAbs(view.value("lat").toDouble() - 55.7002) < 1e-3);
    QVERIFY(qAbs(view.value("lon").toDouble() - 49.1002) < 1e-3);
    // The page draws the chosen object as the chosen one, which its marker
    // reached after the choice.
    QCOMPARE(calls.at(2).args, QJsonArray{2});
    QCOMPARE(page.value("selected").toInt(), 2);
    const QJsonArray drawn = page.value("drawn").toArray();
    QCOMPARE(drawn.size(), 1);
    QCOMPARE(drawn.first().toObject().value("id").toInt(), 2);
    QCOMPARE(drawn.first().toObject().value("selected").toBool(), true);

    // A group chosen next has no chosen object.
    const int group = mark();
    select(-2);
    waitForRedraw();
    QCOMPARE(callsNamed(group, QStringLiteral("selectDevMarker")).size(), 0);
    QCOMPARE(MapPage::dump(*m_manager).value("selected").toInt(), 0);
    for (const QJsonValue &marker : MapPage::dump(*m_manager).value("drawn").toArray())
        QCOMPARE(marker.toObject().value("selected").toBool(), false);

    // The chart tracer's centring shows a marker there.
    const int tracer = mark();
    m_map->centerMapView(49.25f, 55.75f);
    const QList<Call> centred = callsSince(tracer);
    QCOMPARE(centred.size(), 1);
    QCOMPARE(centred.first().args.at(1).toInt(), 1);
    QCOMPARE(MapPage::dump(*m_manager).value("centerMarker").toArray(), (QJsonArray{double(55.75f), double(49.25f)}));
}

void TestWebMap::newPageAttachRedraws()
{
    buildTree(3);
    select(-1);
    waitForRedraw();
    // A page that attaches again (a reconnect) gets the whole set again.
    m_view->reset();
    QVERIFY(MapView::start(*m_view, MapPage::pageUrl(*m_server).toString()));
    waitForRedraw();
    QCOMPARE(MapPage::dump(*m_manager).value("markers").toArray().size(), 3);

    // A shown track is drawn again instead.
    m_map->showTrack(QJsonObject{{"track", QJsonObject{{"type", "Feature"},
                                                       {"geometry", QJsonObject{{"type", "LineString"},
                                                                                {"coordinates", QJsonArray{QJsonArray{49.1, 55.7}, QJsonArray{49.2, 55.8}}}}}}},
                                 {"size", 2},
                                 {"events", QJsonArray()}});
    settle();
    m_view->reset();
    QVERIFY(MapView::start(*m_view, MapPage::pageUrl(*m_server).toString()));
    settle();
    QVERIFY(!m_map->isReloadPending());
    const QJsonObject page = MapPage::dump(*m_manager);
    QCOMPARE(page.value("track").toObject().value("size").toInt(), 2);
    QCOMPARE(page.value("markers").toArray().size(), 0);
}

void TestWebMap::switchesReachThePage()
{
    buildTree(3);
    select(-1);
    waitForRedraw();

    int start = mark();
    m_map->enableGroupsCluster(false);
    waitForRedraw();
    QList<Call> labels = callsNamed(start, QStringLiteral("addDeviceLabels"));
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().args.at(1).toInt(), 0);
    QCOMPARE(MapPage::dump(*m_manager).value("cluster").toBool(), false);
    m_map->enableGroupsCluster(true);
    waitForRedraw();
    QCOMPARE(MapPage::dump(*m_manager).value("cluster").toBool(), true);

    start = mark();
    m_map->setAnimation(true);
    settle();
    QCOMPARE(MapPage::dump(*m_manager).value("animation").toBool(), true);
    m_map->setAnimation(false);
    const QList<Call> calls = callsSince(start);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).args, (QJsonArray{true, true}));
    QCOMPARE(calls.at(1).args, (QJsonArray{false, true}));
    QCOMPARE(MapPage::dump(*m_manager).value("animation").toBool(), false);

    // Hiding silent objects redraws without them.
    changeRow(2, {{"tm_event", QDateTime::currentSecsSinceEpoch() - 3 * 86400}});
    m_map->setHideOfflineDevices(true);
    waitForRedraw();
    QCOMPARE(m_map->labelIds(), (QList<int>{1, 3}));
    // Their later changes are not batched either.
    changeRow(2, {{"lon", "49.9"}});
    QCOMPARE(m_map->pendingCount(), 0);
    m_map->setHideOfflineDevices(false);
    waitForRedraw();
    QCOMPARE(m_map->labelIds(), (QList<int>{1, 2, 3}));
}

// A redraw of many objects sends its first piece at once and each further
// piece in a later turn of the event loop, every marker read from its row
// when its piece goes.
void TestWebMap::largeRedrawGoesPieceByPiece()
{
    RecordingRunner runner;
    m_map = std::make_unique<WebMap>(&runner, &m_common);
    m_map->setDevicesList(m_list);
    // The walk for the set in one stretch, however busy the machine.
    m_map->setLabelsSliceBudget(60000);
    buildTree(750);
    model()->setCurrentItemByTag(ObjectRow::RootTag);
    m_map->reloadDeviceLabelsEx();
    QCOMPARE(runner.scripts.size(), 2);
    QVERIFY(runner.scripts.at(0).startsWith(QLatin1String("clearDevMarkers(")));
    QVERIFY(runner.scripts.at(1).startsWith(QLatin1String("addDeviceLabels(")));
    QVERIFY(m_map->isReloadPending());
    QCOMPARE(m_map->labelIds().size(), 1500);

    // An object of a later piece changes meanwhile: its piece carries the change, nothing else does.
    changeRow(1400, {{"lon", "50.25"}, {"name", "Переименован"}});
    QCOMPARE(m_map->pendingCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isReloadPending(), 3000);
    QCOMPARE(runner.scripts.size(), 4);

    QJSEngine engine;
    QList<int> pieces;
    QList<int> ids;
    for (int i = 1; i < runner.scripts.size(); ++i) {
        const QString &script = runner.scripts.at(i);
        QVERIFY(script.startsWith(QLatin1String("addDeviceLabels(")) && script.endsWith(QLatin1String(",1);")));
        // The argument as the page's JavaScript receives it.
        const QString text = engine.evaluate(script.mid(16, script.size() - 16 - 4)).toString();
        const QJsonArray piece = QJsonDocument::fromJson(text.toUtf8()).array();
        pieces.append(piece.size());
        for (const QJsonValue &value : piece) {
            const QJsonObject marker = value.toObject();
            ids.append(marker.value("id").toInt());
            if (marker.value("id").toInt() == 1400) {
                QCOMPARE(marker.value("lon").toDouble(), 50.25);
                QCOMPARE(marker.value("textA").toString(), QStringLiteral("Переименован"));
            }
        }
    }
    QCOMPARE(pieces, (QList<int>{501, 501, 498}));
    QCOMPARE(ids, m_map->labelIds());

    // A new choice drops the rest of a redraw under way.
    runner.scripts.clear();
    m_map->reloadDeviceLabelsEx();
    QCOMPARE(runner.scripts.size(), 2);
    select(1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isReloadPending(), 3000);
    QCOMPARE(runner.scripts.filter(QRegularExpression("^addDeviceLabels\\(")).size(), 2);
    QCOMPARE(m_map->labelIds(), QList<int>{1});
    m_map.reset();
}

void TestWebMap::redrawWalkedInSlicesGivesTheSameSet_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("hiding");
    QTest::newRow("root") << int(ObjectRow::RootTag) << false;
    QTest::newRow("group") << -2 << false;
    QTest::newRow("object") << 700 << false;
    QTest::newRow("root-hiding-silent-objects") << int(ObjectRow::RootTag) << true;
}

// A redraw's walk over the tree in the smallest time slices (a step of rows
// per turn of the event loop) finds the set that one stretch finds, in the
// same order, and sends it in the same pieces; the redraw is pending until
// its last piece.
void TestWebMap::redrawWalkedInSlicesGivesTheSameSet()
{
    QFETCH(int, chosen);
    QFETCH(bool, hiding);
    RecordingRunner runner;
    m_map = std::make_unique<WebMap>(&runner, &m_common);
    m_map->setDevicesList(m_list);
    m_map->setHideOfflineDevices(hiding);
    buildTree(900);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int id = 7; id <= 1800; id += 97)
        changeRow(id, {{"f_favorite", 1}});
    for (int id = 3; id <= 1800; id += 11)
        changeRow(id, {{"tm_event", now - WebMap::HideOfflineAfterSeconds - 60}});
    model()->setCurrentItemByTag(chosen);

    const auto redraw = [&](int budget) {
        runner.scripts.clear();
        m_map->setLabelsSliceBudget(budget);
        m_map->reloadDeviceLabelsEx();
        int turns = 0;
        while (m_map->isReloadPending() && turns < 10000) {
            QCoreApplication::processEvents();
            ++turns;
        }
        return turns;
    };
    redraw(60000);
    const QList<int> whole = m_map->labelIds();
    const QStringList wholeScripts = runner.scripts;
    QVERIFY(!whole.isEmpty());

    const int turns = redraw(0);
    QCOMPARE(m_map->labelIds(), whole);
    // The pieces are shorter (each has one step's time), their markers the same.
    QCOMPARE(labelledIds(runner.scripts), labelledIds(wholeScripts));
    QCOMPARE(labelledIds(runner.scripts), whole);
    QCOMPARE(otherStatements(runner.scripts), otherStatements(wholeScripts));
    // 1,800 rows a step at a time, the hundreds of markers in more pieces.
    if (chosen <= 0) {
        QVERIFY2(turns >= 7, qPrintable(QString::number(turns)));
        QVERIFY(runner.scripts.size() > wholeScripts.size());
    }
}

void TestWebMap::redrawWalkOvertaken_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("other-row-chosen") << "choice";
    QTest::newRow("new-filter") << "filter";
    QTest::newRow("object-added") << "added";
    QTest::newRow("object-removed") << "removed";
}

// Whatever overtakes a walk under way, the set the page gets is the one of
// the tree as it is once the walk is done, each object once.
void TestWebMap::redrawWalkOvertaken()
{
    QFETCH(QString, by);
    RecordingRunner runner;
    m_map = std::make_unique<WebMap>(&runner, &m_common);
    m_map->setDevicesList(m_list);
    m_map->setReloadDelays(0, 0);
    m_map->setLabelsSliceBudget(0);
    buildTree(900);
    model()->setCurrentItemByTag(ObjectRow::RootTag);
    m_map->reloadDeviceLabelsEx();
    // A step of rows per turn: the favourites among all 1,803 rows take 8
    // turns, then the walk below the root is 5 steps past the rows changed below.
    for (int turn = 0; turn < 13; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(m_map->isReloadPending());

    QList<int> expected;
    if (by == QLatin1String("choice")) {
        select(-2);
        for (int id = 901; id <= 1800; ++id)
            expected << id;
    } else if (by == QLatin1String("filter")) {
        model()->addFilter([](const QmlTreeModelItem *item) { return item->tag().toInt() % 2 == 0; });
        model()->applyFilters();
        m_map->reloadDeviceLabels();
        for (int id = 2; id <= 1800; id += 2)
            expected << id;
    } else {
        if (by == QLatin1String("added")) {
            const QString name = QStringLiteral("Объект 1801");
            addRow(1801, name, model()->itemByTag(-1),
                   objectRow(1801, name, QDateTime::currentSecsSinceEpoch() - 60));
        } else {
            model()->removeItem(model()->itemByTag(5), true);
        }
        for (int id = 1; id <= 900; ++id)
            expected << id;
        if (by == QLatin1String("added"))
            expected << 1801;
        else
            expected.removeOne(5);
        for (int id = 901; id <= 1800; ++id)
            expected << id;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isReloadPending(), 5000);
    QCOMPARE(m_map->labelIds(), expected);
    // The pieces after the last clearing hold exactly that set.
    int cleared = runner.scripts.size() - 1;
    while (cleared >= 0 && !runner.scripts.at(cleared).startsWith(QLatin1String("clearDevMarkers(")))
        --cleared;
    QVERIFY(cleared >= 0);
    QCOMPARE(labelledIds(runner.scripts.mid(cleared + 1)), expected);
}

void TestWebMap::homeViewToasts()
{
    QWidget host;
    host.resize(400, 300);
    HintLayout hints(&host);
    HintLabel::setDurationsForTest(10, 10);
    m_settings->remove(QStringLiteral("Map/HomeView"));
    m_map.reset();
    m_map = std::make_unique<WebMap>(m_manager, &m_common, m_settings.get(), &hints);
    m_map->setDevicesList(m_list);
    const auto at = [this](double lat, double lon) {
        const QJsonObject view = MapPage::dump(*m_manager).value("view").toObject();
        return qAbs(view.value("lat").toDouble() - lat) < 1e-3 && qAbs(view.value("lon").toDouble() - lon) < 1e-3;
    };
    const auto centre = [this](double lat, double lon) {
        m_map->centerMapView(float(lon), float(lat), false);
        settle();
    };

    // "Домой" without a stored view says so and moves nothing.
    int start = mark();
    m_map->goHome();
    QCOMPARE(hints.hints().size(), 1);
    QVERIFY(hints.hints().last()->text().startsWith(QStringLiteral("Домашний вид карты не задан")));
    QCOMPARE(callsNamed(start, QStringLiteral("setHomeView")).size(), 0);

    // The page hands its view over and the program keeps it in its settings.
    centre(55.7, 49.3);
    m_map->saveMapPosition();
    QTRY_COMPARE_WITH_TIMEOUT(hints.hints().size(), 2, 3000);
    HintLabel *saved = hints.hints().last();
    QCOMPARE(saved->text(), QStringLiteral("Текущий вид карты установлен как домашний"));
    QCOMPARE(saved->kind(), 0);
    QCOMPARE(saved->showTime(), 5000);
    const QJsonObject home = m_map->homeView();
    QVERIFY(qAbs(home.value("lat").toDouble() - 55.7) < 1e-3);
    QVERIFY(qAbs(home.value("lon").toDouble() - 49.3) < 1e-3);
    QVERIFY(m_settings->contains(QStringLiteral("Map/HomeView")));

    // "Домой" goes there; a page loaded anew after a reconnect keeps the
    // operator's view, and the page of a new program run opens at home.
    centre(56.2, 50.1);
    m_map->goHome();
    settle();
    QVERIFY(at(55.7, 49.3));
    centre(56.2, 50.1);
    m_view->reset();
    QVERIFY(MapView::start(*m_view, MapPage::pageUrl(*m_server).toString()));
    settle();
    QVERIFY(at(56.2, 50.1));
    m_view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("sessionStorage.clear();"));
    m_view->reset();
    QVERIFY(MapView::start(*m_view, MapPage::pageUrl(*m_server).toString()));
    settle();
    QVERIFY(at(55.7, 49.3));

    // A page that hands over no usable view: the error toast, the stored view stays.
    MapPage::eval(*m_manager, QStringLiteral("window.saveMapPosition = function () { return false; };"));
    m_map->saveMapPosition();
    QTRY_COMPARE_WITH_TIMEOUT(hints.hints().size(), 3, 3000);
    HintLabel *failed = hints.hints().last();
    QCOMPARE(failed->text(), QStringLiteral("Ошибка сохранения вида карты"));
    QCOMPARE(failed->kind(), 0);
    QCOMPARE(failed->showTime(), 5000);
    QCOMPARE(m_map->homeView(), home);

    // The layer gone before the page answers: nothing happens.
    m_manager->reset();
    m_map->saveMapPosition();
    m_map.reset();
    QVERIFY(MapView::start(*m_view, MapPage::pageUrl(*m_server).toString()));
    settle();
    QCOMPARE(hints.hints().size(), 3);
    m_settings->remove(QStringLiteral("Map/HomeView"));
}

void TestWebMap::homeViewOf_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("usable");
    QTest::newRow("view") << QVariant(QStringLiteral(R"({"lat":55.7,"lon":49.3,"zoom":11})")) << true;
    QTest::newRow("latitude-beyond-the-pole") << QVariant(QStringLiteral(R"({"lat":91,"lon":49.3,"zoom":11})"))
                                              << false;
    QTest::newRow("no-zoom") << QVariant(QStringLiteral(R"({"lat":55.7,"lon":49.3})")) << false;
    QTest::newRow("numbers-as-text") << QVariant(QStringLiteral(R"({"lat":"55.7","lon":"49.3","zoom":"11"})"))
                                     << false;
    QTest::newRow("not-json") << QVariant(QStringLiteral("{lat:55.7")) << false;
    QTest::newRow("an-old-page-answering-true") << QVariant(true) << false;
    QTest::newRow("no-answer") << QVariant() << false;
}

void TestWebMap::homeViewOf()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, usable);
    const QJsonObject view = WebMap::homeViewOf(answer);
    QCOMPARE(!view.isEmpty(), usable);
    if (usable)
        QCOMPARE(view, (QJsonObject{{"lat", 55.7}, {"lon", 49.3}, {"zoom", 11}}));
}

void TestWebMap::layerHoldingTheLastListReferenceGoesQuietly()
{
    buildTree(3);
    select(-1);
    waitForRedraw();
    const int start = mark();
    // The list's model announces its clearing while it goes with the layer.
    m_list.reset();
    m_map.reset();
    Quiet::wait();
    QCOMPARE(callsSince(start).size(), 0);
}

QTEST_MAIN(TestWebMap)
#include "tst_webmap.moc"
