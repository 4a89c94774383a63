#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QPointF>
#include <QSettings>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "cachedatabase.h"
#include "democlient.h"
#include "demosimulation.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "general/commondata.h"
#include "general/useraccount.h"
#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "qmltreemodel/qmltreemodel.h"
#include "webmap/mywebview.h"
#include "webmap/webmap.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

// The object markers end to end: the demo server in-process, the object list
// filled over the connection, the map view with the demo server's page and
// tiles, and the server's simulation moving the objects.
class TestWebMapEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void objectsAppearAndMove();

private:
    int objectRowsWithPosition() const;
    QHash<int, QPointF> pageMarkers();
    int updateCalls();
    bool tilesSettled();
    void screenshot(const QString &name);

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebSocketClient> m_client;
    UserAccount m_account;
    CommonData m_common;
    QSharedPointer<DevicesList> m_list;
    std::unique_ptr<MyWebView> m_view;
    std::unique_ptr<WebMap> m_map;
};

void TestWebMapEndToEnd::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
    QVERIFY(m_server->listen());
    QVERIFY(m_dir.isValid());
    QVERIFY(CacheDatabase::open(m_dir.path()));
    // The map page, and the sensor icons the object list fetches beside it,
    // come from the demo server.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(QDir().mkpath(dataFolder));
    m_settings = std::make_unique<QSettings>(dataFolder + QStringLiteral("/options.ini"), QSettings::IniFormat);
    m_settings->setValue(QStringLiteral("Map/Url"), MapPage::pageUrl(*m_server).toString());
    m_settings->sync();

    QVERIFY(DemoClient::login(m_client, m_server->url()));
    m_account.login = QStringLiteral("tovik");
    m_account.idUser = m_client->lastAuth().iduser();
    m_list = QSharedPointer<DevicesList>::create(m_client.get(), &m_account);
    m_list->init();
    m_list->worker()->setBatchInterval(20);

    m_view = MapView::open(m_settings.get(), QSize(1000, 700));
    QVERIFY(m_view);
    m_map = std::make_unique<WebMap>(m_view->scriptsManager(), &m_common);
    m_map->setDevicesList(m_list);
}

void TestWebMapEndToEnd::cleanupTestCase()
{
    m_server->simulation()->stop();
    m_map.reset();
    m_view.reset();
    m_list.reset();
    m_client.reset();
    m_server.reset();
    CacheDatabase::close();
}

int TestWebMapEndToEnd::objectRowsWithPosition() const
{
    int count = 0;
    QmlTreeModel *model = m_list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QmlTreeModelItem *item = model->item(row);
        count += item->tag().toInt() > 0 && item->jsonObject().contains(QStringLiteral("lat")) ? 1 : 0;
    }
    return count;
}

QHash<int, QPointF> TestWebMapEndToEnd::pageMarkers()
{
    QHash<int, QPointF> markers;
    for (const QJsonValue &value : MapPage::dump(*m_view->scriptsManager()).value("markers").toArray()) {
        const QJsonObject marker = value.toObject();
        markers.insert(marker.value("id").toInt(), QPointF(marker.value("lon").toDouble(), marker.value("lat").toDouble()));
    }
    return markers;
}

int TestWebMapEndToEnd::updateCalls()
{
    int count = 0;
    for (const QJsonValue &call : MapPage::dump(*m_view->scriptsManager()).value("calls").toArray())
        count += call.toObject().value("name").toString() == QStringLiteral("updateMarkers") ? 1 : 0;
    return count;
}

bool TestWebMapEndToEnd::tilesSettled()
{
    WebKitScriptsManager &manager = *m_view->scriptsManager();
    const int loaded =
        MapPage::eval(manager, QStringLiteral("document.querySelectorAll('.leaflet-tile-loaded').length")).toInt();
    const int pending = MapPage::eval(manager, QStringLiteral(
                                                   "document.querySelectorAll('.leaflet-tile:not(.leaflet-tile-loaded)').length"))
                            .toInt();
    return loaded >= 6 && pending == 0;
}

void TestWebMapEndToEnd::screenshot(const QString &name)
{
    QTRY_VERIFY_WITH_TIMEOUT(tilesSettled(), 10000);
    // No new tiles asked for after a last move of the view.
    Quiet::wait(Quiet::animations);
    QTRY_VERIFY_WITH_TIMEOUT(tilesSettled(), 10000);
    QVERIFY(m_view->grab().toImage().save(QDir::current().filePath(name)));
}

void TestWebMapEndToEnd::objectsAppearAndMove()
{
    const int objects = m_server->account().objects.size();
    QCOMPARE(objects, 53);
    m_list->start();
    QTRY_COMPARE_WITH_TIMEOUT(objectRowsWithPosition(), objects, 15000);
    QVERIFY(!m_list->isReloading());
    // The root row is current after the first reload: every object is due.
    QCOMPARE(m_list->model()->currentItem()->tag().toInt(), -1234567890);

    // The map page starts once the objects are there, as after a login.
    QVERIFY(MapView::start(*m_view, m_server->urls().value(QStringLiteral("maps"))));
    QTRY_COMPARE_WITH_TIMEOUT(pageMarkers().size(), objects, 5000);
    QCOMPARE(m_map->labelIds().size(), objects);
    const QHash<int, QPointF> before = pageMarkers();
    for (const DemoObject &object : qAsConst(m_server->account().objects)) {
        QVERIFY(before.contains(object.idDev));
        QVERIFY(qAbs(before.value(object.idDev).x() - object.state.lon) < 1e-5);
        QVERIFY(qAbs(before.value(object.idDev).y() - object.state.lat) < 1e-5);
    }
    screenshot(QStringLiteral("webmap-markers-1.png"));

    // The server's objects drive on: each step is half a minute of their time.
    const int updatesBefore = updateCalls();
    QElapsedTimer clock;
    clock.start();
    m_server->simulation()->setSpeed(30);
    m_server->simulation()->setInterval(200);
    m_server->simulation()->start();
    const auto moved = [&] {
        const QHash<int, QPointF> now = pageMarkers();
        int count = 0;
        for (auto it = before.begin(); it != before.end(); ++it)
            count += now.contains(it.key()) && now.value(it.key()) != it.value() ? 1 : 0;
        return count;
    };
    // Several batched updates have reached the page. On a busy machine the
    // map spaces its updates out, up to WebMap::MaxMarkersIntervalMs apart,
    // so the wait allows three of the longest and more.
    QTRY_VERIFY_WITH_TIMEOUT(moved() >= 10 && updateCalls() - updatesBefore >= 3, 4 * WebMap::MaxMarkersIntervalMs);
    m_server->simulation()->stop();

    // What the page shows is where the server has the objects, once the last
    // changes have gone out.
    const auto onPlace = [&] {
        const QHash<int, QPointF> after = pageMarkers();
        int count = 0;
        for (const DemoObject &object : qAsConst(m_server->account().objects)) {
            const QPointF at = after.value(object.idDev, QPointF(-1000, -1000));
            count += qAbs(at.x() - object.state.lon) < 1e-5 && qAbs(at.y() - object.state.lat) < 1e-5 ? 1 : 0;
        }
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(onPlace(), objects, 10000);
    QCOMPARE(pageMarkers().size(), objects);
    // Row changes went out batched: at most one "updateMarkers" a second.
    const int updates = updateCalls() - updatesBefore;
    QVERIFY(updates >= 2);
    QVERIFY2(updates <= clock.elapsed() / 1000 + 1, qPrintable(QString::number(updates)));
    screenshot(QStringLiteral("webmap-markers-2.png"));
}

QTEST_MAIN(TestWebMapEndToEnd)
#include "tst_webmap_e2e.moc"
