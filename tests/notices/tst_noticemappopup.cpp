/*
 * Drives NoticeMapPopup against a live page and a demo server, and judges it by what the page
 * itself reports: the calls it got and the notice it shows. The server, client, geocoder and web
 * view are built once and shared, so the page's list of calls grows from test to test; init notes
 * its length and callNames gives only what came after. Address requests are answered at once, or
 * kept in m_held while m_holdAddresses is set, so that a test can choose when and in which order
 * the answers arrive.
 */
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "addresshandlers.h"
#include "democlient.h"
#include "demosession.h"
#include "geocode.pb.h"
#include "geocoder/geocoder.h"
#include "mappagefixture.h"
#include "notices/noticemappopup.h"
#include "webmap/mywebview.h"
#include "quiet.h"

// The notice pop-up on the real map page in a web view: the two statements
// the page records, the texts it then shows, and the address of the
// notice's position from the geocoder.
class TestNoticeMapPopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void opensPopupThenAddsAddress();
    void hostileTextsStayText_data();
    void hostileTextsStayText();
    void lateAddressOfAnEarlierNoticeIsDropped();
    void positionReadFromTexts_data();
    void positionReadFromTexts();
    void withoutGeocoderNoAddress();

private:
    void settle();
    QJsonObject page() { return MapPage::dump(*m_manager); }
    QStringList callNames();
    void answerAddress(int index, const QString &label);

    // Members are destroyed from the bottom up, so what is built on the server and the client goes
    // before them.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    std::unique_ptr<Geocoder> m_geocoder;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    // Taken from m_view and not owned here: it must not be used once cleanupTestCase has dropped
    // the view.
    WebKitScriptsManager *m_manager = nullptr;
    std::unique_ptr<NoticeMapPopup> m_popup;
    bool m_holdAddresses = false;
    // Length of the page's call list as the test starts. With 4 calls recorded earlier, the test's
    // first call is the one at index 4.
    int m_callBase = 0;
    // A request left unanswered, with the session it came on. The session is not owned, so the
    // entry can be answered only while that connection lasts.
    struct Held
    {
        DemoSession *session;
        PBPacket request;
    };
    QList<Held> m_held;
};

void TestNoticeMapPopup::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
    QVERIFY(m_server->listen());
    // Address requests are answered by the demo's map, or held for the test.
    m_server->registerHandler(PTGetAddresses, [this](DemoSession &session, const PBPacket &request) {
        if (m_holdAddresses) {
            m_held.append({&session, request});
            return;
        }
        PBGetAddresses asked;
        asked.ParseFromString(request.data());
        PBAddresses reply;
        // One address for each point, in the order asked. opensPopupThenAddsAddress works out its
        // expected text with the same function and the same first arguments.
        for (const PBAddressRequest &point : asked.requests())
            *reply.add_addresses() = AddressHandlers::addressAt(*m_server, 1, point.lon(), point.lat());
        session.reply(request, PTAddresses, &reply);
    });
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    m_geocoder = std::make_unique<Geocoder>(m_client.get());
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_view = std::make_unique<MyWebView>(m_settings.get());
    m_manager = m_view->scriptsManager();
    m_manager->setReadyDelay(0);
    m_view->resize(800, 600);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // The spy must exist before start(), as the page may report itself ready before the wait
    // begins. wait() sees only signals still to come, hence the look at count() first.
    QSignalSpy ready(m_manager, &AbstractWebScriptsManager::ready);
    m_view->start(MapPage::pageUrl(*m_server).toString());
    QVERIFY(ready.count() || ready.wait(10000));
    m_popup = std::make_unique<NoticeMapPopup>(m_manager, m_geocoder.get());
}

void TestNoticeMapPopup::cleanupTestCase()
{
    // The pop-up holds plain pointers to the view's script manager and to the geocoder, so it goes
    // before both. The geocoder in turn goes before the client it was built on.
    m_popup.reset();
    m_view.reset();
    m_geocoder.reset();
}

void TestNoticeMapPopup::init()
{
    m_holdAddresses = false;
    m_held.clear();
    // withoutGeocoderNoAddress takes the geocoder away, so it is put back for whichever test or
    // data row runs next.
    m_popup->setGeocoder(m_geocoder.get());
    // Calls still on their way from the test before must land before the list is measured, or they
    // would be counted as this test's.
    settle();
    m_callBase = page().value(QStringLiteral("calls")).toArray().size();
}

void TestNoticeMapPopup::settle()
{
    // Both numbers have to be zero: a statement may have left the queue and still be running in
    // the page.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 3000);
}

QStringList TestNoticeMapPopup::callNames()
{
    QStringList names;
    const QJsonArray calls = page().value(QStringLiteral("calls")).toArray();
    // The dump is read afresh on each call, so a QTRY macro around callNames sees calls as they
    // arrive.
    for (int i = m_callBase; i < calls.size(); ++i)
        names << calls.at(i).toObject().value(QStringLiteral("name")).toString();
    return names;
}

void TestNoticeMapPopup::answerAddress(int index, const QString &label)
{
    PBAddresses reply;
    reply.add_addresses()->set_label(label.toStdString());
    // The index counts requests in order of arrival. The stored request is handed back with the
    // reply so that the answer belongs to that request and not to another one waiting.
    m_held.at(index).session->reply(m_held.at(index).request, PTAddresses, &reply);
}

void TestNoticeMapPopup::opensPopupThenAddsAddress()
{
    const QJsonObject notice{{"id", 12},
                             {"title", QStringLiteral("Вход в геозону")},
                             {"message", QStringLiteral("УАЗ вошёл в геозону")},
                             {"timeString", QStringLiteral("10:15 01.02.26")},
                             {"senderData", QStringLiteral(R"({"name":"УАЗ","lon":"49.1221","lat":"55.7887"})")}};
    m_popup->show(notice);
    const PBAddress expected = AddressHandlers::addressAt(*m_server, 1, 49.1221, 55.7887);
    // The text to expect carries a prefix only when the address lies in at least one geozone;
    // otherwise it is the bare label.
    const QString address = (expected.idgeolist_size() > 0 ? QStringLiteral("Геозона: ") : QString())
        + QString::fromStdString(expected.label());
    // The notice must open without waiting for its address, so the order of the two calls matters
    // as much as their names.
    QTRY_COMPARE_WITH_TIMEOUT(callNames(), (QStringList{"openNoticePopup", "appendAddressToNoticePopup"}), 5000);
    const QJsonArray calls = page().value(QStringLiteral("calls")).toArray();
    // The notice reaches the page as an object, the address as a string.
    QVERIFY(calls.at(m_callBase).toObject().value("args").toArray().at(0).isObject());
    QCOMPARE(calls.at(m_callBase + 1).toObject().value("args").toArray().at(0).toString(), address);
    const QJsonObject shown = page().value(QStringLiteral("notice")).toObject();
    QCOMPARE(shown.value("open").toBool(), true);
    QCOMPARE(shown.value("title").toString(), QStringLiteral("Вход в геозону"));
    QCOMPARE(shown.value("sender").toString(), QStringLiteral("УАЗ"));
    QCOMPARE(shown.value("time").toString(), QStringLiteral("10:15 01.02.26"));
    QCOMPARE(shown.value("addresses").toArray(), QJsonArray{address});
}

void TestNoticeMapPopup::hostileTextsStayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote-and-call") << QStringLiteral("');alert(1);//");
    QTest::newRow("double-quote-and-call") << QStringLiteral("\");alert(1);//");
    QTest::newRow("markup") << QStringLiteral("<img src=x onerror=alert(2)><script>alert(3)</script>");
    // U+2028 and U+2029 may stand unescaped in JSON, but older JavaScript takes them as line ends,
    // which break a string literal just as a plain line feed does.
    QTest::newRow("line-breaks") << QStringLiteral("a\nb\r\\c\u2028d\u2029e");
    QTest::newRow("closing-brace") << QStringLiteral("});alert(4);({");
}

void TestNoticeMapPopup::hostileTextsStayText()
{
    QFETCH(QString, text);
    m_holdAddresses = true;
    // The inner JSON is built by QJsonDocument, which escapes quotes and line breaks. Gluing the
    // text in by hand would make senderData unreadable, and the sender's name would never reach
    // the page.
    m_popup->show({{"id", 1}, {"title", text}, {"message", text},
                   {"senderData", QJsonDocument(QJsonObject{{"name", text}, {"lon", "49.1"}, {"lat", "55.8"}})
                                      .toJson(QJsonDocument::Compact).constData()}});
    QTRY_COMPARE_WITH_TIMEOUT(m_held.size(), 1, 3000);
    answerAddress(0, text);
    QTRY_COMPARE_WITH_TIMEOUT(callNames().size(), 2, 3000);
    QCOMPARE(callNames(), (QStringList{"openNoticePopup", "appendAddressToNoticePopup"}));
    const QJsonObject shown = page().value(QStringLiteral("notice")).toObject();
    QCOMPARE(shown.value("title").toString(), text);
    QCOMPARE(shown.value("message").toString(), text);
    QCOMPARE(shown.value("sender").toString(), text);
    // Exactly one address: the page is the same for each row, so opening a notice must also clear
    // the address the row before had added.
    QCOMPARE(shown.value("addresses").toArray(), QJsonArray{text});
}

void TestNoticeMapPopup::lateAddressOfAnEarlierNoticeIsDropped()
{
    m_holdAddresses = true;
    m_popup->show({{"id", 1}, {"title", "Первое"}, {"senderData", R"({"lon":"49.1","lat":"55.8"})"}});
    m_popup->show({{"id", 2}, {"title", "Второе"}, {"senderData", R"({"lon":"49.2","lat":"55.9"})"}});
    QTRY_COMPARE_WITH_TIMEOUT(m_held.size(), 2, 3000);
    answerAddress(1, QStringLiteral("Адрес второго"));
    // The answers come in reverse: the second notice is on show when the first one's address
    // arrives, so that address has to be dropped.
    answerAddress(0, QStringLiteral("Адрес первого"));
    QTRY_COMPARE_WITH_TIMEOUT(callNames().size(), 3, 3000);
    // Three calls are reached as soon as the right address is in. A wrong fourth call could come
    // later, so the test waits on before it compares.
    Quiet::wait();
    settle();
    QCOMPARE(callNames(), (QStringList{"openNoticePopup", "openNoticePopup", "appendAddressToNoticePopup"}));
    const QJsonObject shown = page().value(QStringLiteral("notice")).toObject();
    QCOMPARE(shown.value("title").toString(), QStringLiteral("Второе"));
    QCOMPARE(shown.value("addresses").toArray(), QJsonArray{QStringLiteral("Адрес второго")});
}

void TestNoticeMapPopup::positionReadFromTexts_data()
{
    QTest::addColumn<QString>("senderData");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::newRow("texts") << R"({"lon":"104.3","lat":"52.25"})" << 104.3 << 52.25;
    // The coordinates are expected as texts. JSON numbers count as unreadable and give 0, even
    // though they look valid.
    QTest::newRow("numbers-read-as-zero") << R"({"lon":104.3,"lat":52.25})" << 0.0 << 0.0;
    QTest::newRow("missing") << R"({"name":"x"})" << 0.0 << 0.0;
    QTest::newRow("garbage") << "not json" << 0.0 << 0.0;
    // Each coordinate is read by itself: the bad longitude becomes 0 while the latitude keeps its
    // 52.25.
    QTest::newRow("non-numeric-text") << R"({"lon":"abc","lat":"52.25"})" << 0.0 << 52.25;
}

void TestNoticeMapPopup::positionReadFromTexts()
{
    QFETCH(QString, senderData);
    QFETCH(double, lon);
    QFETCH(double, lat);
    m_holdAddresses = true;
    m_popup->show({{"id", 1}, {"senderData", senderData}});
    // A request goes out for unreadable positions too, then for the point 0, 0. It is held and not
    // answered, since only its contents matter here.
    QTRY_COMPARE_WITH_TIMEOUT(m_held.size(), 1, 3000);
    PBGetAddresses asked;
    QVERIFY(asked.ParseFromString(m_held.first().request.data()));
    QCOMPARE(asked.requests_size(), 1);
    QCOMPARE(asked.requests(0).lon(), lon);
    QCOMPARE(asked.requests(0).lat(), lat);
}

void TestNoticeMapPopup::withoutGeocoderNoAddress()
{
    m_popup->setGeocoder(nullptr);
    m_popup->show({{"id", 1}, {"title", "Без адреса"}, {"senderData", R"({"lon":"49.1","lat":"55.8"})"}});
    settle();
    // An address would come only after the notice had opened, so an empty queue alone does not
    // prove that none follows.
    Quiet::wait();
    QCOMPARE(callNames(), QStringList{"openNoticePopup"});
    QCOMPARE(page().value(QStringLiteral("notice")).toObject().value("addresses").toArray(), QJsonArray());
}

// The web view is a widget shown in a real window, so the test needs an application object with a
// GUI.
QTEST_MAIN(TestNoticeMapPopup)
#include "tst_noticemappopup.moc"
