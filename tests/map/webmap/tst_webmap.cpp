#include <QDateTime>
#include <QJSEngine>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include <algorithm>
#include <utility>

#include "deviceslist/deviceslist.h"
#include "deviceslist/objectrow.h"
#include "general/commondata.h"
#include "../geozones/scriptrunnerstub.h"
#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "qmltreemodel/qmltreemodel.h"
#include "webmap/mywebview.h"
#include "webmap/webmap.h"
#include "webscriptsmanager/webbridge.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "quiet.h"

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString isoUtc(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

// An object row as the object tree holds it: numbers where the builder
// writes numbers, text where it writes text.
QJsonObject objectRow(int id, const QString &name, qint64 tmEvent)
{
    return QJsonObject{{"tag", QString::number(id)},
                       {"name", name},
                       {"f_offline", 0},
                       {"id_icon", 3},
                       {"f_favorite", 0},
                       {"perms", 0},
                       {"tm_event", tmEvent},
                       {"lon", QStringLiteral("49.%1").arg(1000 + id)},
                       {"lat", QStringLiteral("55.%1").arg(7000 + id)},
                       {"speed", "0"},
                       {"curs", "90"},
                       {"f_alarm", "0"}};
}

using MapPage::Call;

// The object ids that the "addDeviceLabels" statements among scripts hand to
// the page, in order, as the page's JavaScript receives them.
QList<int> labelledIds(const QStringList &scripts)
{
    QJSEngine engine;
    QList<int> ids;
    for (const QString &script : scripts) {
        if (!script.startsWith(QLatin1String("addDeviceLabels(")))
            continue;
        const QString text = engine.evaluate(script.mid(16, script.size() - 16 - 4)).toString();
        for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
            ids << value.toObject().value("id").toInt();
    }
    return ids;
}

// The statements among scripts other than "addDeviceLabels".
QStringList otherStatements(const QStringList &scripts)
{
    QStringList other;
    for (const QString &script : scripts) {
        if (!script.startsWith(QLatin1String("addDeviceLabels(")))
            other << script;
    }
    return other;
}

// A page that answers only when told: every statement waits with its callback.
class HeldRunner : public RecordingRunner
{
public:
    using RecordingRunner::runScript;

    void runScript(const QString &script, bool, bool, const ResultCallback &callback) override
    {
        scripts << script;
        if (callback)
            held << callback;
    }

    void answerAll()
    {
        const QList<ResultCallback> callbacks = std::exchange(held, {});
        for (const ResultCallback &callback : callbacks)
            callback(QVariant());
    }
    QStringList named(const QString &name) const
    {
        return scripts.filter(QRegularExpression(QStringLiteral("^") + name + QStringLiteral("\\(")));
    }

    QList<ResultCallback> held;
};

} // namespace

// The object markers against the real map page in a QWebView: what the page
// records of every statement the layer sends, with the object tree filled
// by hand.
class TestWebMap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void silentObjects_data();
    void silentObjects();
    void markerFields_data();
    void markerFields();
    void hiddenFilteredAndFavouriteObjects();
    void rootSelectionSentInPieces();
    void selectionsWithinThePauseGiveOneRedraw();
    void objectSelectionCentresTheMap();
    void rowChangesBatchedOncePerSecond();
    void slowPageGetsFewerMarkerUpdates();
    void changesThePageDoesNotShowSendNothing();
    void changesOutsideTheMap();
    void nothingSentWhileTrackShown();
    void newPageAttachRedraws();
    void switchesReachThePage();
    void objectGoingOfflineLeavesTheMapWhileHiding();
    void pageKeepsInStepWhileObjectsComeAndGo_data();
    void pageKeepsInStepWhileObjectsComeAndGo();
    void largeRedrawGoesPieceByPiece();
    void redrawWalkedInSlicesGivesTheSameSet_data();
    void redrawWalkedInSlicesGivesTheSameSet();
    void redrawWalkOvertaken_data();
    void redrawWalkOvertaken();
    void largeUpdateGoesInSeveralStatements();
    void homeViewToasts();
    void homeViewOf_data();
    void homeViewOf();
    void layerHoldingTheLastListReferenceGoesQuietly();

private:
    QmlTreeModel *model() const { return m_list->model(); }
    QmlTreeModelItem *addRow(int tag, const QString &name, QmlTreeModelItem *parent,
                             const QJsonObject &fields = QJsonObject());
    // Root, "Группа 1" (-1) with objects 1..perGroup, "Группа 2" (-2) with the next perGroup.
    void buildTree(int perGroup);
    void select(int tag) { model()->setCurrentItem(model()->itemByTag(tag)); }
    void settle();
    int mark() { settle(); return MapPage::dump(*m_manager).value("callCount").toInt(); }
    QList<Call> callsSince(int mark);
    QList<Call> callsNamed(int mark, const QString &name);
    // Waits until the layer's pending reload has run and the page has everything.
    void waitForRedraw();
    QJsonObject pageMarker(int id);
    void changeRow(int id, const QJsonObject &fields);

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    WebKitScriptsManager *m_manager = nullptr;
    CommonData m_common;
    QSharedPointer<DevicesList> m_list;
    std::unique_ptr<WebMap> m_map;
};

void TestWebMap::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_view = MapView::open(m_settings.get(), QSize(800, 600));
    QVERIFY(m_view);
    m_manager = m_view->scriptsManager();
    QVERIFY(MapView::start(*m_view, MapPage::pageUrl(*m_server).toString()));
}

void TestWebMap::cleanupTestCase()
{
    m_view.reset();
}

void TestWebMap::init()
{
    m_common.timeOffset = 0;
    m_list = QSharedPointer<DevicesList>::create();
    m_map = std::make_unique<WebMap>(m_manager, &m_common);
    m_map->setDevicesList(m_list);
}

void TestWebMap::cleanup()
{
    m_map.reset();
    m_list.reset();
    m_manager->runScript(QStringLiteral("clearDevMarkers();clearTrack();"));
    settle();
}

QmlTreeModelItem *TestWebMap::addRow(int tag, const QString &name, QmlTreeModelItem *parent, const QJsonObject &fields)
{
    auto *item = new QmlTreeModelItem(tag, name);
    item->setJsonObject(fields, true);
    model()->appendItem(item, parent);
    return item;
}

void TestWebMap::buildTree(int perGroup)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QmlTreeModelItem *root = addRow(ObjectRow::RootTag, QStringLiteral("Все объекты"), nullptr);
    for (int group = 1; group <= 2; ++group) {
        QmlTreeModelItem *groupRow = addRow(-group, QStringLiteral("Группа %1").arg(group), root);
        for (int i = 1; i <= perGroup; ++i) {
            const int id = (group - 1) * perGroup + i;
            const QString name = QStringLiteral("Объект %1").arg(id);
            addRow(id, name, groupRow, objectRow(id, name, now - 60));
        }
    }
}

void TestWebMap::settle()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 5000);
}

QList<Call> TestWebMap::callsSince(int mark)
{
    settle();
    return MapPage::callsSince(*m_manager, mark);
}

QList<Call> TestWebMap::callsNamed(int mark, const QString &name)
{
    settle();
    return MapPage::callsNamed(*m_manager, mark, name);
}

void TestWebMap::waitForRedraw()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isReloadPending(), 3000);
    settle();
}

QJsonObject TestWebMap::pageMarker(int id)
{
    for (const QJsonValue &value : MapPage::dump(*m_manager).value("markers").toArray()) {
        if (value.toObject().value("id").toInt() == id)
            return value.toObject();
    }
    return QJsonObject();
}

void TestWebMap::changeRow(int id, const QJsonObject &fields)
{
    QmlTreeModelItem *item = model()->itemByTag(id);
    item->setJsonObject(fields, true);
    item->update();
}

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
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).name, QStringLiteral("clearDevMarkers"));
    QCOMPARE(calls.at(1).name, QStringLiteral("centerMapView"));
    QCOMPARE(calls.at(2).name, QStringLiteral("addDeviceLabels"));
    // Centred without a marker, on the object's position as 32-bit floats.
    const QJsonObject at = QJsonDocument::fromJson(calls.at(1).args.at(0).toString().toUtf8()).object();
    QCOMPARE(at.value("lat").toDouble(), double(55.7002f));
    QCOMPARE(at.value("lon").toDouble(), double(49.1002f));
    QCOMPARE(calls.at(1).args.at(1).toInt(), 0);
    const QJsonObject view = MapPage::dump(*m_manager).value("view").toObject();
    QVERIFY(qAbs(view.value("lat").toDouble() - 55.7002) < 1e-3);
    QVERIFY(qAbs(view.value("lon").toDouble() - 49.1002) < 1e-3);

    // The chart tracer's centring shows a marker there.
    const int tracer = mark();
    m_map->centerMapView(49.25f, 55.75f);
    const QList<Call> centred = callsSince(tracer);
    QCOMPARE(centred.size(), 1);
    QCOMPARE(centred.first().args.at(1).toInt(), 1);
    QCOMPARE(MapPage::dump(*m_manager).value("centerMarker").toArray(), (QJsonArray{double(55.75f), double(49.25f)}));
}

void TestWebMap::rowChangesBatchedOncePerSecond()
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

void TestWebMap::slowPageGetsFewerMarkerUpdates()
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
void TestWebMap::changesThePageDoesNotShowSendNothing()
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

void TestWebMap::changesOutsideTheMap()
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

void TestWebMap::nothingSentWhileTrackShown()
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

// With hiding on, an object that stops reporting (marked "Нет связи" by the
// object list's offline check) leaves the map, and comes back when it
// reports again; a favourite stays whatever its link.
void TestWebMap::objectGoingOfflineLeavesTheMapWhileHiding()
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

void TestWebMap::pageKeepsInStepWhileObjectsComeAndGo_data()
{
    QTest::addColumn<uint>("seed");
    QTest::newRow("one-course") << 7u;
    QTest::newRow("another-course") << 1234u;
    QTest::newRow("a-third-course") << 99991u;
}

// Many objects going silent, reporting again and moving, in rounds that
// overlap the marker updates: the page shows exactly the set the layer keeps.
void TestWebMap::pageKeepsInStepWhileObjectsComeAndGo()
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

// Changes of more objects than one statement takes reach the page in several
// "updateMarkers", each after the page has run the one before, one per turn
// of the event loop; together they hold each object once, in the order of
// the objects' last changes.
void TestWebMap::largeUpdateGoesInSeveralStatements()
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
