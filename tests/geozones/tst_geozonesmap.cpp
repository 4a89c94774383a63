/*
 * Drives a real web page in MyWebView and the geozones dock beside it, and compares three sides of
 * each change: the widgets, the demo server's store and the page's own state, read as JSON from
 * its dump() function. Server, cache, window and page are set up once, and the single test is one
 * long scenario in which later steps build on earlier ones. The page answers asynchronously, so
 * steps are separated by waits for the script queue, for a map at rest or for an expected value.
 * GeoZones works on the view's script manager, so it is torn down before the window that owns the
 * view.
 */
#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStyleHints>
#include <QWebFrame>

#include "geoeditfixture.h"
#include "geozones/geozones.h"
#include "geozones/geozonesdockwidget.h"
#include "geozones/pagegeozones.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "webmap/mywebview.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/webkitscriptsmanager.h"
#include "quiet.h"

// The manager beside the real map page of the demo server: the account's
// geozones drawn there, a polygon drawn by clicks and saved, and a geozone
// being edited on the map (kept as a screenshot).
// The pause between the events of a person's double click or drag.
constexpr int HandPace = 20;

class TestGeoZonesMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void managerBesideTheMap();

private:
    QJsonObject page() const;
    void waitForScripts() const;
    void click(const QPoint &at);
    void doubleClick(const QPoint &at);

    GeoEditServer m_server;
    FakePrompts m_prompts;
    QTemporaryDir m_dir;
    // Declared before the window because the view inside it is built on this raw pointer; members
    // are destroyed in reverse order, so the settings outlive the view.
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QMainWindow> m_window;
    // Belongs to the window as its central widget, so it must not be used once m_window is reset.
    MyWebView *m_view = nullptr;
    QDockWidget *m_monitoring = nullptr;
    std::unique_ptr<GeoZones> m_geozones;
};

void TestGeoZonesMap::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_server.server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    QVERIFY(m_server.openCache());

    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_window = std::make_unique<QMainWindow>();
    m_view = new MyWebView(m_settings.get());
    m_view->scriptsManager()->setReadyDelay(0);
    m_window->setCentralWidget(m_view);
    m_monitoring = new QDockWidget(QStringLiteral("Мониторинг"), m_window.get());
    m_monitoring->setWidget(new QLabel(QStringLiteral("Объекты")));
    m_window->addDockWidget(Qt::LeftDockWidgetArea, m_monitoring);
    m_window->resize(1280, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // The spy exists before start(), so an early signal is counted. wait() sees new emissions
    // alone and would time out if ready had already fired, hence the check of count() first.
    QSignalSpy ready(m_view->scriptsManager(), &AbstractWebScriptsManager::ready);
    m_view->start(m_server.server->urls().value(QStringLiteral("maps")));
    QVERIFY(ready.count() || ready.wait(15000));
}

void TestGeoZonesMap::cleanupTestCase()
{
    m_geozones.reset();
    // No event loop runs at this point, so objects released with deleteLater() would linger.
    // Delivering their deletion now removes them while the window and its view still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_window.reset();
    m_server.closeCache();
}

QJsonObject TestGeoZonesMap::page() const
{
    // Text that is not a JSON object ends up as an empty object, so lookups give defaults such as
    // 0 or an empty array. A polling caller sees that as "not yet" and tries again.
    const QVariant text = m_view->scriptsManager()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("dump()"));
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

void TestGeoZonesMap::waitForScripts() const
{
    WebKitScriptsManager *manager = m_view->scriptsManager();
    // A script that has left the queue may still be running, so both numbers have to reach zero
    // together.
    QTRY_COMPARE_WITH_TIMEOUT(manager->queueLength() + manager->inFlightCount(), 0, 5000);
}

void TestGeoZonesMap::click(const QPoint &at)
{
    QTest::mouseMove(m_view, at);
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, at);
    // A next click within the double-click interval would make a double click of the two.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void TestGeoZonesMap::doubleClick(const QPoint &at)
{
    const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    for (QEvent::Type type : types) {
        // The buttons argument is the state after the event, so a release carries NoButton while a
        // press or double click carries LeftButton. The five events with HandPace between them
        // take about 100 ms.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, m_view->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view, &event);
        QTest::qWait(HandPace);
    }
}

void TestGeoZonesMap::managerBesideTheMap()
{
    m_geozones = std::make_unique<GeoZones>(m_view->scriptsManager(), m_server.connection.get(), &m_server.account);
    m_geozones->setMainWindow(m_window.get());
    m_geozones->setTabifyDock(m_monitoring);
    m_geozones->setPrompts(m_prompts.prompts());
    m_geozones->showWidget(true);
    GeoZonesDockWidget *dock = m_geozones->dock();
    QVERIFY(dock);
    QCOMPARE(m_window->tabifiedDockWidgets(m_monitoring), QList<QDockWidget *>{dock});

    // The account's geozones on the page.
    const int count = m_server.org().geozones.size();
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("zones")).toArray().size(), count, 10000);

    // Centred on a geozone, a polygon drawn by three clicks and a double click.
    PageGeozones *geozonesPage = dock->pageGeozones();
    SimpleGeozonesTreeView &tree = geozonesPage->geozonesWidget()->treeView;
    const int base = m_server.geozoneId(QStringLiteral("Центральная база"));
    tree.setCurrentIndex(tree.indexOfId(base));
    geozonesPage->findChild<QPushButton *>(QStringLiteral("btnShow"))->click();
    waitForScripts();
    // Clicks land where they should only once the map has stopped moving.
    QJsonObject view = page().value(QStringLiteral("view")).toObject();
    // The macro evaluates the lambda again on each try. One pass waits, takes a new snapshot,
    // compares it with the previous one and keeps it for the next pass, so success means two equal
    // snapshots in a row. An empty script queue alone would not show that the map is at rest.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            Quiet::wait(Quiet::animations);
            const QJsonObject now = page().value(QStringLiteral("view")).toObject();
            const bool still = now == view;
            view = now;
            return still;
        }(),
        5000);

    // Queued before the drawing starts, because the name is asked for as soon as the double click
    // finishes the polygon.
    m_prompts.textAnswers << qMakePair(true, QStringLiteral("Площадка у моста"));
    emit geozonesPage->addMenu()->triggered(geozonesPage->addMenu()->actions().value(1));
    waitForScripts();
    QCOMPARE(page().value(QStringLiteral("drawing")).toObject().value(QStringLiteral("type")).toString(),
             QStringLiteral("Polygon"));
    // Corners follow the view's size: a view of 1000 by 800 would give (350, 240), (600, 256) and
    // (500, 480).
    const QSize size = m_view->size();
    const QPoint corners[] = {QPoint(size.width() * 35 / 100, size.height() * 30 / 100),
                              QPoint(size.width() * 60 / 100, size.height() * 32 / 100),
                              QPoint(size.width() * 50 / 100, size.height() * 60 / 100)};
    click(corners[0]);
    click(corners[1]);
    click(corners[2]);
    doubleClick(corners[2]);
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts.shown.size(), 1, 5000);
    QCOMPARE(m_prompts.shown.first().title, QStringLiteral("Создание геозоны"));
    // The page reported one ring; the record keeps a list of rings.
    const QJsonObject geometry =
        QJsonDocument::fromJson(QByteArray::fromStdString(geozonesPage->geozone().geojson())).object();
    QCOMPARE(geometry.value(QStringLiteral("type")).toString(), QStringLiteral("Polygon"));
    QCOMPARE(geometry.value(QStringLiteral("coordinates")).toArray().size(), 1);
    const QJsonArray ring = geometry.value(QStringLiteral("coordinates")).toArray().first().toArray();
    // The double click repeats the third corner, so the check sets a lower bound and not an exact
    // number of points.
    QVERIFY(ring.size() >= 3);
    // The first corner lies where it was clicked.
    const QJsonObject first = QJsonDocument::fromJson(m_view->scriptsManager()->page()->mainFrame()
                                                          ->evaluateJavaScript(QStringLiteral("pointOf(%1, %2)")
                                                                                   .arg(ring.first().toArray().at(1).toDouble(), 0, 'f', 7)
                                                                                   .arg(ring.first().toArray().at(0).toDouble(), 0, 'f', 7))
                                                          .toString()
                                                          .toUtf8())
                                  .object();
    // GeoJSON puts longitude first, so element 1, the latitude, is passed to pointOf() ahead of
    // element 0. Seven fixed decimals keep the number out of exponent form, and two pixels of
    // slack absorb the rounding from screen to coordinates and back.
    QVERIFY(qAbs(first.value(QStringLiteral("x")).toInt() - corners[0].x()) <= 2);
    QVERIFY(qAbs(first.value(QStringLiteral("y")).toInt() - corners[0].y()) <= 2);

    geozonesPage->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    // The id stays 0 until the server has stored the geozone, so a positive id marks the end of
    // the save.
    QTRY_VERIFY_WITH_TIMEOUT(geozonesPage->currentId() > 0, 5000);
    const int id = geozonesPage->currentId();
    QCOMPARE(m_server.org().geozones.value(id).name, QStringLiteral("Площадка у моста"));
    QTRY_COMPARE_WITH_TIMEOUT(page().value(QStringLiteral("zones")).toArray().size(), count + 1, 10000);

    // Its geometry being edited on the map.
    geozonesPage->findChild<QPushButton *>(QStringLiteral("btnEditGeometry"))->click();
    waitForScripts();
    QCOMPARE(page().value(QStringLiteral("editing")).toInt(), id);
    QVERIFY(!geozonesPage->isEnabled());
    Quiet::wait(Quiet::animations);

    const QImage shot = m_window->grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QDir::current().filePath(QStringLiteral("geozones-manager.png"))));

    // Escape on the map reverts the edit and gives the page back.
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(geozonesPage->isEnabled(), 5000);
    // isNull() is false for a missing key, so the page has to report an explicit null; an empty
    // dump would fail here.
    QVERIFY(page().value(QStringLiteral("editing")).isNull());
}

QTEST_MAIN(TestGeoZonesMap)
#include "tst_geozonesmap.moc"
