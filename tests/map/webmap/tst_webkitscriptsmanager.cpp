/*
 * Drives a script manager and the web page it hands out, shown in a real view, and checks what
 * reaches the page and what comes back over the bridge. A fresh manager, settings object and view
 * are built for every test row, while the local server and temporary directory last for the whole
 * run. Most tests attach the map page first, then define a page function that leaves scripts
 * unanswered, so the test itself decides when a result arrives. It can then count scripts in
 * flight and queued, answer by id and count again.
 */
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebView>
#include <QtTest>

#include "mappagefixture.h"
#include "quiet.h"

// The script runner against the real map page in a QWebView: the queue
// before and after the attach, the in-flight limit, the burst brake, the
// time-out and the bridge's origin rule.
class TestWebKitScriptsManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void queuedScriptsRunAfterAttach_data();
    void queuedScriptsRunAfterAttach();
    void idsAreAppendedToOpenCalls();
    void inFlightLimit_data();
    void inFlightLimit();
    void burstOfResultsIsBraked();
    void timeoutGivesInvalidValueAndLateResultIsIgnored();
    void secondAttachGivesSecondReadyAndResultsOnce();
    void bridgeVersion();
    void geocoderNameSentAtAttach();
    void bridgeOnlyForMapOrigin_data();
    void bridgeOnlyForMapOrigin();
    void navigationElsewhereRefused_data();
    void navigationElsewhereRefused();

private:
    // A manager reading its limits from a settings file of this test.
    void makeManager(int maxOperations = 10, int delay = 25);
    void loadPage(const QUrl &url);
    void attach(int readyDelay = 0);
    // Defines __hold(value, id): remembers the id and never answers.
    void installHold();
    int heldCount();

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    // The manager gets a plain pointer to these settings, so they are declared before it and
    // replaced only after cleanup() has destroyed it.
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QWebView> m_view;
    std::unique_ptr<WebKitScriptsManager> m_manager;
};

void TestWebKitScriptsManager::initTestCase()
{
    m_server = MapPage::startServer();
    // A failure in initTestCase() makes Qt Test skip the test functions, so they can use the
    // server without checking it.
    QVERIFY(m_server);
    QVERIFY(m_dir.isValid());
}

void TestWebKitScriptsManager::init()
{
    makeManager();
}

void TestWebKitScriptsManager::cleanup()
{
    // The page comes from the manager, so the view lets go of it before the view and then the
    // manager are destroyed.
    if (m_view)
        m_view->setPage(nullptr);
    m_view.reset();
    m_manager.reset();
}

void TestWebKitScriptsManager::makeManager(int maxOperations, int delay)
{
    // init() has already built a set when a test calls this for other limits, so the old one goes
    // first, in the order cleanup() keeps.
    cleanup();
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    // Both limits must be in the settings before the manager is constructed from them.
    m_settings->setValue(QStringLiteral("WebScriptsMaxOperations"), maxOperations);
    m_settings->setValue(QStringLiteral("WebScriptsDelay"), delay);
    m_manager = std::make_unique<WebKitScriptsManager>(m_settings.get());
    m_view = std::make_unique<QWebView>();
    m_view->setPage(m_manager->page());
    m_view->resize(640, 480);
}

void TestWebKitScriptsManager::loadPage(const QUrl &url)
{
    // The spy exists before load() starts, so the signal cannot be missed. A failed check here
    // leaves this helper only; the calling test runs on, already marked as failed.
    QSignalSpy loaded(m_view.get(), &QWebView::loadFinished);
    m_view->load(url);
    QVERIFY(loaded.wait(10000));
}

void TestWebKitScriptsManager::attach(int readyDelay)
{
    m_manager->setReadyDelay(readyDelay);
    // The origin has to be set before loading, since the bridge is given only to pages of that
    // origin.
    m_manager->setPageOrigin(MapPage::pageUrl(*m_server));
    QSignalSpy ready(m_manager.get(), &AbstractWebScriptsManager::ready);
    loadPage(MapPage::pageUrl(*m_server));
    // With a short delay, ready may already have arrived while loadPage() was waiting, so the
    // count is looked at before waiting for another one.
    QVERIFY(ready.count() || ready.wait(10000));
    QVERIFY(m_manager->isReady());
}

void TestWebKitScriptsManager::installHold()
{
    // Tests pass an open call such as "__hold(0" and the manager completes it to "__hold(0,1);",
    // which is how the id lands in __held. A test later answers by that id.
    MapPage::eval(*m_manager, QStringLiteral("window.__held = []; window.__hold = function (v, id) { __held.push(id); };"));
}

int TestWebKitScriptsManager::heldCount()
{
    // The count is read by direct evaluation, which takes no id and no in-flight slot, so asking
    // does not disturb the numbers under test.
    return MapPage::eval(*m_manager, QStringLiteral("__held.length")).toInt();
}

void TestWebKitScriptsManager::queuedScriptsRunAfterAttach_data()
{
    QTest::addColumn<bool>("queueAfterAttach");
    QTest::newRow("queued-before-only") << false;
    QTest::newRow("one-more-after-attach") << true;
}

void TestWebKitScriptsManager::queuedScriptsRunAfterAttach()
{
    QFETCH(bool, queueAfterAttach);
    // Long enough to tell a queue started by a new script from one started by the ready signal.
    // The lower bound checked below is 600 * 85 / 100 = 510 ms.
    const int readyDelay = 600;

    MapPage::LogCapture log;
    for (int i = 0; i < 10; ++i)
        m_manager->runScript(QStringLiteral("setAnimation(true, true)"));
    // Ten scripts queued before the attach give one warning between them, not ten.
    QCOMPARE(log.count(QStringLiteral("[WebKitScriptsManager] WebBridge not ready")), 1);
    QCOMPARE(m_manager->queueLength(), 10);

    m_manager->setReadyDelay(readyDelay);
    m_manager->setPageOrigin(MapPage::pageUrl(*m_server));
    QSignalSpy attached(m_manager->webBridge(), &WebBridge::firedInitComplited);
    QSignalSpy ready(m_manager.get(), &AbstractWebScriptsManager::ready);
    m_view->load(MapPage::pageUrl(*m_server));
    QVERIFY(attached.wait(10000));
    QElapsedTimer sinceAttach;
    sinceAttach.start();
    // The manager counts as ready from the attach on, while the ready signal follows after the
    // delay. Until then the ten scripts stay queued and the page has seen no call.
    QVERIFY(m_manager->isReady());
    QCOMPARE(m_manager->queueLength(), 10);
    QCOMPARE(MapPage::dump(*m_manager).value(QStringLiteral("callCount")).toInt(), 0);

    if (queueAfterAttach) {
        // A script added after the attach sets the whole queue going without waiting for the
        // signal: 10 + 1 = 11 calls, with ready still not emitted.
        m_manager->runScript(QStringLiteral("setAnimation(false, true)"));
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength(), 0, 2000);
        QVERIFY(sinceAttach.elapsed() < readyDelay);
        QCOMPARE(MapPage::dump(*m_manager).value(QStringLiteral("callCount")).toInt(), 11);
        QCOMPARE(ready.count(), 0);
    }

    QVERIFY(ready.wait(5000));
    // A coarse timer may fire a little early.
    QVERIFY2(sinceAttach.elapsed() >= readyDelay * 85 / 100, qPrintable(QString::number(sinceAttach.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength(), 0, 2000);
    const QJsonObject page = MapPage::dump(*m_manager);
    QCOMPARE(page.value(QStringLiteral("callCount")).toInt(), queueAfterAttach ? 11 : 10);
    // The last script to run decides the state. The eleventh one switches animation off, so true
    // here would mean that it had overtaken the queued ones.
    QCOMPARE(page.value(QStringLiteral("animation")).toBool(), !queueAfterAttach);
}

void TestWebKitScriptsManager::idsAreAppendedToOpenCalls()
{
    m_manager->setPageOrigin(MapPage::pageUrl(*m_server));
    m_manager->setReadyDelay(0);
    loadPage(MapPage::pageUrl(*m_server));
    installHold();
    m_manager->runScript(QStringLiteral("__hold('a'"), true, false, {});
    m_manager->runScript(QStringLiteral("__hold('b'"), true, false, {});
    // This test does not wait for ready, so the two scripts may still be queued at first and the
    // count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(heldCount(), 2, 5000);
    // Ids start at 1 and follow the order of the calls; the evaluation in installHold() used none
    // up.
    QCOMPARE(MapPage::eval(*m_manager, QStringLiteral("__held.join(',')")).toString(), QStringLiteral("1,2"));
    QCOMPARE(m_manager->inFlightCount(), 2);
}

void TestWebKitScriptsManager::inFlightLimit_data()
{
    QTest::addColumn<bool>("exclusiveHead");
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<int>("inFlightAfterOneResult");

    // The limit of three is separate from the WebScriptsMaxOperations setting, which is 10 here.
    // Of five scripts three start and two wait; one result lets the fourth start, leaving 5 - 1 -
    // 3 = 1 queued.
    QTest::newRow("three-at-most") << false << 3 << 3;
    // An exclusive script at the head runs alone with four waiting behind it. Its result frees the
    // way for three at once, again leaving one queued.
    QTest::newRow("exclusive-head-alone") << true << 1 << 3;
}

void TestWebKitScriptsManager::inFlightLimit()
{
    QFETCH(bool, exclusiveHead);
    QFETCH(int, inFlight);
    QFETCH(int, inFlightAfterOneResult);

    attach();
    installHold();
    QList<QVariant> results;
    for (int i = 0; i < 5; ++i) {
        m_manager->runScript(QStringLiteral("__hold(%1").arg(i), true, exclusiveHead && i == 0,
                             [&results](const QVariant &value) { results.append(value); });
    }
    QCOMPARE(m_manager->inFlightCount(), inFlight);
    QCOMPARE(m_manager->queueLength(), 5 - inFlight);
    QCOMPARE(heldCount(), inFlight);

    // The id goes back as text and must still match. The callback has run by the time eval()
    // returns, so the results are compared without waiting.
    MapPage::eval(*m_manager, QStringLiteral("qtConnector.returnResult(String(__held[0]), 'first')"));
    QCOMPARE(results, QList<QVariant>{QStringLiteral("first")});
    QCOMPARE(m_manager->inFlightCount(), inFlightAfterOneResult);
    QCOMPARE(m_manager->queueLength(), 5 - 1 - inFlightAfterOneResult);
}

void TestWebKitScriptsManager::burstOfResultsIsBraked()
{
    const int delay = 300;
    // Two results per window and a window of 300 ms; under the default of 10, three results would
    // not meet the brake.
    makeManager(2, delay);
    attach();
    installHold();
    for (int i = 0; i < 3; ++i)
        m_manager->runScript(QStringLiteral("__hold(%1").arg(i), true, false, {});
    QCOMPARE(m_manager->inFlightCount(), 3);

    // Two results per window release their slot at once; the third waits.
    QElapsedTimer clock;
    clock.start();
    // All three answers come from one evaluation and so fall into one window: the count drops from
    // 3 to 1 at once, and the last slot is freed at the next tick.
    MapPage::eval(*m_manager, QStringLiteral("__held.forEach(function (id) { qtConnector.wbResult(id, 1); })"));
    QCOMPARE(m_manager->inFlightCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->inFlightCount(), 0, 3000);
    QVERIFY2(clock.elapsed() >= delay - 10, qPrintable(QString::number(clock.elapsed())));

    // The window counter starts again at the next tick: two more go at once.
    QTest::qWait(2 * delay + Quiet::events);
    for (int i = 0; i < 2; ++i)
        m_manager->runScript(QStringLiteral("__hold(%1").arg(i), true, false, {});
    // The first three ids in __held were answered above, so slice(3) picks just the two new
    // scripts.
    MapPage::eval(*m_manager, QStringLiteral("__held.slice(3).forEach(function (id) { qtConnector.wbResult(id, 1); })"));
    QCOMPARE(m_manager->inFlightCount(), 0);
}

void TestWebKitScriptsManager::timeoutGivesInvalidValueAndLateResultIsIgnored()
{
    attach();
    installHold();
    // Short limits bring the time-out well inside the three-second wait below.
    m_manager->setScriptTimeout(200);
    m_manager->setTimeoutCheckInterval(50);
    MapPage::LogCapture log;

    int calls = 0;
    // Starts as a valid value, so an invalid one afterwards must have been passed by the callback.
    QVariant received(QStringLiteral("unset"));
    m_manager->runScript(QStringLiteral("__hold('slow'"), true, false, [&](const QVariant &value) {
        ++calls;
        received = value;
    });
    QCOMPARE(m_manager->inFlightCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 3000);
    QVERIFY(!received.isValid());
    QCOMPARE(m_manager->inFlightCount(), 0);
    QVERIFY2(log.lines().contains(QStringLiteral("Error: JS Script timeouted: __hold('slow',1);")),
             qPrintable(log.lines().join('\n')));

    // The page answers after all: no second call, no slot released twice.
    MapPage::eval(*m_manager, QStringLiteral("qtConnector.returnResult(1, 'late')"));
    QCOMPARE(calls, 1);
    QCOMPARE(m_manager->inFlightCount(), 0);
    // Ids run on from the timed-out script's 1, so these get 2 to 5: three start and 5 stays
    // queued, which is the id answered early below. A slot released twice would have let the
    // fourth start too.
    for (int i = 0; i < 4; ++i)
        m_manager->runScript(QStringLiteral("__hold(%1").arg(i), true, false, {});
    QCOMPARE(m_manager->inFlightCount(), 3);
    QCOMPARE(m_manager->queueLength(), 1);

    // An answer for a queued script that never started changes nothing either.
    MapPage::eval(*m_manager, QStringLiteral("qtConnector.wbResult(5, 'early')"));
    QCOMPARE(m_manager->inFlightCount(), 3);
    QCOMPARE(m_manager->queueLength(), 1);
}

void TestWebKitScriptsManager::secondAttachGivesSecondReadyAndResultsOnce()
{
    attach(100);
    installHold();
    QSignalSpy ready(m_manager.get(), &AbstractWebScriptsManager::ready);
    // The page announces itself again without a reload. The spy was made after the first ready, so
    // it sees the second one alone.
    MapPage::eval(*m_manager, QStringLiteral("qtConnector.initComplited()"));
    QVERIFY(ready.wait(3000));

    int calls = 0;
    m_manager->runScript(QStringLiteral("__hold(0"), true, false, [&calls](const QVariant &) { ++calls; });
    MapPage::eval(*m_manager, QStringLiteral("qtConnector.returnResult(__held[0], true)"));
    // A second attach that connected the bridge's signals again would deliver this result twice.
    QCOMPARE(calls, 1);
    QCOMPARE(m_manager->inFlightCount(), 0);
}

void TestWebKitScriptsManager::bridgeVersion()
{
    attach();
    // The page and the C++ side must read the same version from the bridge object.
    QCOMPARE(MapPage::eval(*m_manager, QStringLiteral("qtConnector.version")).toInt(), 3);
    QCOMPARE(m_manager->webBridge()->property("version").toInt(), 3);
}

void TestWebKitScriptsManager::geocoderNameSentAtAttach()
{
    // Non-Latin letters, both kinds of quote, a backslash, a line break and a closing script tag:
    // the name must survive being written into a script unchanged.
    const QString name = QStringLiteral("Гео'\"\\\n</script>");
    m_manager->setGeocoderName(name);
    attach();
    const QJsonArray calls = MapPage::dump(*m_manager).value(QStringLiteral("calls")).toArray();
    // The name is the only call the page records at the attach; with no name set, the queue test
    // above sees none.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("setGeocoderName"));
    QCOMPARE(calls.at(0).toObject().value(QStringLiteral("args")).toArray().at(0).toString(), name);
}

void TestWebKitScriptsManager::bridgeOnlyForMapOrigin_data()
{
    // "allowed" is the origin given to the manager and "base" the address the second page claims.
    // MAP and FILE are placeholders resolved in the test; other texts are used as URLs directly.
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("refused");

    // Embedded and empty pages may be shown but never see the bridge;
    // pages of any other origin are not even shown.
    QTest::newRow("embedded-page") << "MAP" << "qrc:/page.html" << false;
    QTest::newRow("empty-page") << "MAP" << "" << false;
    QTest::newRow("other-port") << "http://127.0.0.1:1/index.html" << "MAP" << true;
    QTest::newRow("other-host") << "MAP" << "http://127.0.0.2:80/" << true;
    QTest::newRow("no-origin-set") << "" << "MAP" << true;
    QTest::newRow("file-page-for-http-map") << "MAP" << "FILE" << true;
}

void TestWebKitScriptsManager::bridgeOnlyForMapOrigin()
{
    QFETCH(QString, allowed);
    QFETCH(QString, base);
    QFETCH(bool, refused);

    const auto resolve = [this](const QString &text) {
        if (text == QLatin1String("MAP"))
            return MapPage::pageUrl(*m_server);
        if (text == QLatin1String("FILE"))
            return MapPage::fileUrl();
        return QUrl(text);
    };
    // The same page text the map origin gets the bridge with.
    m_manager->setPageOrigin(MapPage::pageUrl(*m_server));
    QSignalSpy loaded(m_view.get(), &QWebView::loadFinished);
    m_view->setHtml(QStringLiteral("<html><body>map</body></html>"), MapPage::pageUrl(*m_server));
    QVERIFY(loaded.count() || loaded.wait(5000));
    // Proves that the bridge was there first, so its absence later comes from the change of page
    // or origin.
    QCOMPARE(MapPage::eval(*m_manager, QStringLiteral("typeof qtConnector")).toString(), QStringLiteral("object"));

    m_manager->setPageOrigin(resolve(allowed));
    MapPage::LogCapture log;
    // Drops the first page's signal, which would otherwise pass for the second page's load.
    loaded.clear();
    m_view->setHtml(QStringLiteral("<html><body>other</body></html>"), resolve(base));
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[MyWebPage] Navigation refused:")), 1, 3000);
        // A refused page leaves the map page's address in the view.
        QCOMPARE(m_view->url(), MapPage::pageUrl(*m_server));
    } else {
        QVERIFY(loaded.count() || loaded.wait(5000));
        QCOMPARE(MapPage::eval(*m_manager, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("other"));
        QCOMPARE(MapPage::eval(*m_manager, QStringLiteral("typeof qtConnector")).toString(), QStringLiteral("undefined"));
    }
}

void TestWebKitScriptsManager::navigationElsewhereRefused_data()
{
    QTest::addColumn<QString>("target");
    // Says whether the request gets as far as the page class that logs the refusal; where it is
    // false, no log line is expected.
    QTest::addColumn<bool>("reachesPage");
    QTest::newRow("other-origin") << "http://127.0.0.2:9/x.html" << true;
    QTest::newRow("other-port") << "http://127.0.0.1:1/index.html" << true;
    QTest::newRow("data-url") << "data:text/html,<p>x</p>" << true;
    // WebKit itself keeps a web page away from local files.
    QTest::newRow("local-file") << "file:///etc/hostname" << false;
}

void TestWebKitScriptsManager::navigationElsewhereRefused()
{
    QFETCH(QString, target);
    QFETCH(bool, reachesPage);
    attach();
    MapPage::LogCapture log;
    const QUrl before = m_view->url();
    // The target is turned into a script literal so that its characters cannot break the
    // statement.
    MapPage::eval(*m_manager, QStringLiteral("window.location.href = %1;").arg(ScriptLiteral::string(target)));
    if (reachesPage)
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[MyWebPage] Navigation refused:")), 1, 3000);
    // Gives a navigation that was wrongly let through time to show before the address is compared.
    Quiet::wait();
    QCOMPARE(m_view->url(), before);
    QCOMPARE(MapPage::eval(*m_manager, QStringLiteral("typeof qtConnector")).toString(), QStringLiteral("object"));
}

// The view needs a full widget application, which this macro creates. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestWebKitScriptsManager)
#include "tst_webkitscriptsmanager.moc"
