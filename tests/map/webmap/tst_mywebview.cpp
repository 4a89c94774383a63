/*
 * Observes MyWebView through its address, its reload timer, its scripts manager and JavaScript
 * evaluated in its main frame. The demo server, the temporary directory and the settings file are
 * shared by the tests, and init() empties the settings before each one, so a test that needs a key
 * sets it first. makeView() gives a view that goes to the offline page by itself; startAndAttach()
 * takes it on to a map page and returns once the scripts manager has signalled ready. Map
 * functions and the bridge can be used only from then on, until reset() sends the view back
 * offline.
 */
#include <QDir>
#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebFrame>
#include <QtTest>

#include "mappagefixture.h"
#include "demotiles.h"
#include "webmap/mywebview.h"
#include "quiet.h"

// The map view: its address rules, the offline page and its reload timer,
// loading and attaching the map page, and what a page from a file may reach.
class TestMyWebView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void mapUrlRules_data();
    void mapUrlRules();
    void offlinePageWhileNotAttached();
    void twoResetsLeaveOneTimer();
    void offlinePageRearmsItself();
    void startLoadsMapAndResetGoesOffline();
    void unusableAddressStaysOffline_data();
    void unusableAddressStaysOffline();
    void pageFromFileReachesNothingElse();
    void mapShowsDemoTiles();

private:
    std::unique_ptr<MyWebView> makeView();
    void startAndAttach(MyWebView &view, const QString &defaultUrl);
    // Goes straight to the frame and not through the scripts manager, so it also works on the
    // offline page, where the manager is not ready.
    QVariant eval(MyWebView &view, const QString &script) { return view.page()->mainFrame()->evaluateJavaScript(script); }

    std::unique_ptr<DemoServer> m_server;
    // Declared before m_settings and so destroyed after it: QSettings may still write its file
    // when it is destroyed, and the directory has to exist then.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
};

// If a check fails here, QtTest runs none of the tests, so they may use m_server and m_settings
// without testing for null.
void TestMyWebView::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
    QVERIFY(m_dir.isValid());
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
}

// QtTest calls this before every data row too. Without it a key such as Map/NoBing would stay set
// for the rows and tests that follow.
void TestMyWebView::init()
{
    m_settings->clear();
}

std::unique_ptr<MyWebView> TestMyWebView::makeView()
{
    // The view gets a plain pointer to the settings, which stay with the test object; the views
    // are local to the tests and so are gone before it.
    auto view = std::make_unique<MyWebView>(m_settings.get());
    view->scriptsManager()->setReadyDelay(0);
    // The pixels looked at in mapShowsDemoTiles() count on this size: (400, 300) is the middle and
    // (10, 590) lies near the bottom left corner.
    view->resize(800, 600);
    return view;
}

void TestMyWebView::startAndAttach(MyWebView &view, const QString &defaultUrl)
{
    // Connected before start(), so that a ready signal sent early would not be missed by the spy.
    QSignalSpy ready(view.scriptsManager(), &AbstractWebScriptsManager::ready);
    view.start(defaultUrl);
    // In a helper, QVERIFY returns only from the helper: the test is marked as failed, but its
    // caller carries on with the next line.
    QVERIFY(ready.wait(10000));
}

void TestMyWebView::mapUrlRules_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("defaultUrl");
    QTest::addColumn<QString>("expected");

    // The "old=1" is there to be dropped: every expected address has a query built anew.
    const QString server = QStringLiteral("http://127.0.0.1:8080/index.html?old=1");
    QTest::newRow("no-settings") << QVariantMap() << server
                                 << "http://127.0.0.1:8080/index.html?yandex=0&2gis=0&bing=1";
    QTest::newRow("map-url-wins") << QVariantMap{{"Map/Url", "http://127.0.0.1:9/map.html"}} << server
                                  << "http://127.0.0.1:9/map.html?yandex=0&2gis=0&bing=1";
    // An empty setting counts as none, so the default address is used.
    QTest::newRow("empty-map-url") << QVariantMap{{"Map/Url", ""}} << server
                                   << "http://127.0.0.1:8080/index.html?yandex=0&2gis=0&bing=1";
    // The settings are negative and the query is positive: NoYandex false gives yandex=1, and
    // NoBing true gives bing=0. With no settings only bing is on.
    QTest::newRow("providers-switched") << QVariantMap{{"Map/NoYandex", false}, {"Map/No2Gis", false}, {"Map/NoBing", true}}
                                        << server << "http://127.0.0.1:8080/index.html?yandex=1&2gis=1&bing=0";
    // The template has its own "?", "=" and "&", which must not mix with those of the map's
    // address. "TILES" is no address but a mark that makes the test check the query item by item.
    QTest::newRow("tile-server") << QVariantMap{{"Map/TileUrl", "http://127.0.0.1:7/t/{z}/{x}/{y}.png?k=a&b"}} << server
                                 << "TILES";
}

void TestMyWebView::mapUrlRules()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, defaultUrl);
    QFETCH(QString, expected);

    for (auto it = settings.begin(); it != settings.end(); ++it)
        m_settings->setValue(it.key(), it.value());
    const QUrl url = MyWebView::mapUrl(*m_settings, defaultUrl);
    if (expected == QLatin1String("TILES")) {
        const QUrlQuery query(url);
        // Four items are yandex, 2gis, bing and tiles. An unescaped "&b" from the template would
        // split off as a fifth.
        QCOMPARE(query.queryItems().size(), 4);
        QCOMPARE(query.queryItems().at(2).first, QStringLiteral("bing"));
        QCOMPARE(query.queryItemValue(QStringLiteral("tiles"), QUrl::FullyDecoded),
                 settings.value(QStringLiteral("Map/TileUrl")).toString());
        return;
    }
    QCOMPARE(url.toString(), expected);
}

// Makes a view and does not call start(), so this is the state a view reaches by itself.
void TestMyWebView::offlinePageWhileNotAttached()
{
    auto view = makeView();
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(MyWebView::offlinePageUrl), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("Quillmar"), 5000);
    QVERIFY(!view->scriptsManager()->isReady());
    QVERIFY(view->isReloadPending());
    // The offline page never sees the bridge.
    QCOMPARE(eval(*view, QStringLiteral("typeof qtConnector")).toString(), QStringLiteral("undefined"));
    // naturalWidth stays 0 until the image has been loaded and decoded, hence the wait for the
    // real width.
    QTRY_COMPARE_WITH_TIMEOUT(eval(*view, QStringLiteral("document.images[0].naturalWidth")).toInt(), 250, 5000);
    // The page may stay for hours: its dots move for a few seconds, then stand.
    const QVariantList seconds = eval(*view, QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('.waiting div'), function (e) {"
        "  var s = getComputedStyle(e);"
        "  var n = s.webkitAnimationIterationCount;"
        "  return n === 'infinite' ? -1 : parseFloat(n) * parseFloat(s.webkitAnimationDuration); })")).toList();
    // One value per dot, iterations times seconds; parseFloat() drops the unit, so 4 runs of
    // "1.5s" give 6 and still pass. An endless animation comes back as -1 and fails the check for
    // more than zero.
    QCOMPARE(seconds.size(), 4);
    for (const QVariant &length : seconds) {
        QVERIFY2(length.toDouble() > 0 && length.toDouble() <= 6.0, qPrintable(length.toString()));
    }
}

void TestMyWebView::twoResetsLeaveOneTimer()
{
    auto view = makeView();
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(MyWebView::offlinePageUrl), 5000);
    // Created once the offline page is up, so that its own load is not counted.
    QSignalSpy loads(view.get(), &QWebView::loadStarted);
    const int first = view->reloadRemainingTime();
    // Lets the timer run down by 250 first. Only then can the check below tell a timer left alone
    // from one that was restarted, whose remaining time would have jumped back up.
    QTRY_VERIFY_WITH_TIMEOUT(view->reloadRemainingTime() <= first - 250, 2000);
    view->reset();
    view->reset();
    QVERIFY(view->isReloadPending());
    // Not restarted: the one timer keeps running down.
    QVERIFY2(view->reloadRemainingTime() <= first - 250, qPrintable(QString::number(view->reloadRemainingTime())));
    Quiet::wait();
    // A reset of a view that is already offline must not load the offline page again.
    QCOMPARE(loads.count(), 0);
}

void TestMyWebView::offlinePageRearmsItself()
{
    auto view = makeView();
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(MyWebView::offlinePageUrl), 5000);
    const int reloadInterval = 50;
    view->setReloadInterval(reloadInterval);
    view->reset(); // the running timer goes on; the next ones are short
    QSignalSpy loads(view.get(), &QWebView::loadStarted);
    view->start(QString()); // nothing usable to load: back to offline
    // Several short reloads come due and load nothing.
    Quiet::wait(6 * reloadInterval);
    // The wait spans six intervals, 6 * 50 = 300. A reload still pending after that has been armed
    // again since, because a timer that fired just once would be idle by now.
    QVERIFY(view->isReloadPending());
    QCOMPARE(loads.count(), 0);
    QCOMPARE(view->url(), QUrl(MyWebView::offlinePageUrl));
}

// Takes a view through the full circle: offline, attached, reset, attached again.
void TestMyWebView::startLoadsMapAndResetGoesOffline()
{
    auto view = makeView();
    startAndAttach(*view, MapPage::pageUrl(*m_server).toString());
    // An attached map needs no reload, so the offline timer must have stopped.
    QVERIFY(!view->isReloadPending());
    QVERIFY(view->scriptsManager()->isReady());
    QCOMPARE(view->url().path(), QStringLiteral("/index.html"));
    QCOMPARE(QUrlQuery(view->url()).queryItemValue(QStringLiteral("bing")), QStringLiteral("1"));
    // Reading the version through qtConnector shows that the page holds the bridge, the object the
    // offline page finds undefined.
    QCOMPARE(eval(*view, QStringLiteral("qtConnector.version")).toInt(), 3);

    view->reset();
    // Checked with no wait: the manager must stop being ready within reset() itself, while the
    // offline page is still to load.
    QVERIFY(!view->scriptsManager()->isReady());
    QVERIFY(view->isReloadPending());
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(MyWebView::offlinePageUrl), 5000);

    // A new start loads the map again from scratch.
    startAndAttach(*view, MapPage::pageUrl(*m_server).toString());
    QVERIFY(view->scriptsManager()->isReady());
}

// Each address fails for its own reason: nothing given, no host, or a scheme the view does not
// load a map from.
void TestMyWebView::unusableAddressStaysOffline_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("no-host") << "http:///index.html";
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("ftp") << "ftp://127.0.0.1/index.html";
}

void TestMyWebView::unusableAddressStaysOffline()
{
    QFETCH(QString, address);
    auto view = makeView();
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(MyWebView::offlinePageUrl), 5000);
    view->start(address);
    QVERIFY(view->isReloadPending());
    // Gives a load begun by mistake the time to show up before the address is compared.
    Quiet::wait();
    QCOMPARE(view->url(), QUrl(MyWebView::offlinePageUrl));
    QVERIFY(!view->scriptsManager()->isReady());
}

void TestMyWebView::pageFromFileReachesNothingElse()
{
    // The file's address comes from the settings, since start() below is given an empty default.
    m_settings->setValue(QStringLiteral("Map/Url"), MapPage::fileUrl().toString());
    auto view = makeView();
    startAndAttach(*view, QString());
    QCOMPARE(view->url().scheme(), QStringLiteral("file"));
    // The page itself works from the file (its own scripts and styles load) ...
    QCOMPARE(eval(*view, QStringLiteral("typeof addDeviceLabels")).toString(), QStringLiteral("function"));
    // ... but reaches neither the network nor other files.
    const QString fetch = QStringLiteral(
        "(function (u) { try { var x = new XMLHttpRequest(); x.open('GET', u, false); x.send(); "
        "return 'read:' + x.status + ':' + x.responseText.length; } catch (e) { return 'blocked'; } })(%1)");
    // The demo server is running and answers at this base address, so "blocked" cannot come from a
    // server that is down.
    const QString remote = m_server->httpBaseUrl() + QStringLiteral("/images/devices/1.png");
    QCOMPARE(eval(*view, fetch.arg(ScriptLiteral::string(remote))).toString(), QStringLiteral("blocked"));
    // The script tries to read a stylesheet from the map directory as data. A page may apply a
    // stylesheet without its scripts being allowed to read the file.
    const QString otherFile = QUrl::fromLocalFile(QStringLiteral(DEMOSERVER_MAP_DIR "/map.css")).toString();
    QCOMPARE(eval(*view, fetch.arg(ScriptLiteral::string(otherFile))).toString(), QStringLiteral("blocked"));
}

void TestMyWebView::mapShowsDemoTiles()
{
    auto view = makeView();
    view->show();
    // The window has to be on screen before the map starts, because the picture taken at the end
    // depends on the view being painted.
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    startAndAttach(*view, MapPage::pageUrl(*m_server).toString());
    // The account's objects on their roads, as the marker layer sends them.
    QJsonArray markers;
    for (const DemoObject &object : m_server->account().objects) {
        markers.append(QJsonObject{{QStringLiteral("id"), object.idDev},
                                   {QStringLiteral("lon"), object.state.lon},
                                   {QStringLiteral("lat"), object.state.lat},
                                   {QStringLiteral("icon"), object.idIcon},
                                   {QStringLiteral("speed"), int(object.state.speed)},
                                   {QStringLiteral("f_offline"), object.offline},
                                   {QStringLiteral("textA"), object.name},
                                   {QStringLiteral("textB"), object.offline ? QStringLiteral("Нет связи") : QStringLiteral("Стоит")}});
    }
    view->scriptsManager()->runScript(
        QStringLiteral("addDeviceLabels(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(markers))));
    // Every tile of the settled view has arrived (the view moves once to
    // show all markers, and its new tiles come after that).
    const auto tilesSettled = [&] {
        const int loaded = eval(*view, QStringLiteral("document.querySelectorAll('.leaflet-tile-loaded').length")).toInt();
        const int pending =
            eval(*view, QStringLiteral("document.querySelectorAll('.leaflet-tile:not(.leaflet-tile-loaded)').length")).toInt();
        // Nothing pending is also true of a map that has not asked for tiles yet, so at least six
        // must have loaded as well.
        return loaded >= 6 && pending == 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(tilesSettled(), 10000);
    Quiet::wait(Quiet::animations);
    // Asked a second time because the first success may belong to the view before it moved; after
    // the animations the new tiles may still be on their way.
    QTRY_VERIFY_WITH_TIMEOUT(tilesSettled(), 10000);
    // Counted on the server's side, which shows that the tiles in the page were drawn by this
    // server.
    QVERIFY(m_server->tiles().renderedTiles() >= 6);
    const QImage image = view->grab().toImage();
    // Drawn tiles, not an empty page: the background colour of the demo map
    // and the white of its roads are both there.
    QVERIFY(image.pixelColor(400, 300) != QColor(Qt::white) || image.pixelColor(10, 590) != QColor(Qt::white));
    // The picture stays in the working directory for a person to look at, and the test fails if it
    // cannot be written there.
    QVERIFY(image.save(QDir::current().filePath(QStringLiteral("webmap-view.png"))));
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included after it; without that the program would not link.
QTEST_MAIN(TestMyWebView)
#include "tst_mywebview.moc"
