/*
 * Runs the Geocoder over a real connection against a demo server in the same process. The server
 * and the logged-in client are made once, while each test gets a new Geocoder and leaves the
 * server with its normal address handler again. Tests of the reply text swap that handler for one
 * with a fixed reply; the demo tests keep it and compare what arrives with a direct call of
 * AddressHandlers::addressAt(). Answers come back later through a callback, so tests wait for them
 * in the event loop and often check that no second one follows.
 */
#include <QtTest>

#include <QJsonArray>
#include <QQuickWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <memory>

#include "addresshandlers.h"
#include "dashboard/devicedashboard.h"
#include "democlient.h"
#include "demoserver.h"
#include "demosession.h"
#include "general/commondata.h"
#include "geocode.pb.h"
#include "geocoder/geocoder.h"
#include "geozonehandlers.h"
#include "packet.pb.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

namespace {

// A non-empty geozones list is what makes the Geocoder put "Геозона: " before the label; leaving
// it out gives a plain street address.
PBAddress address(const char *label, const QVector<int> &geozones = {})
{
    PBAddress a;
    a.set_label(label);
    for (int id : geozones)
        a.add_idgeolist(id);
    return a;
}

QByteArray bytesOf(const google::protobuf::MessageLite &message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

// The answers one reverse() call gave.
struct Answers
{
    // One entry per call of the callback, empty texts included, so the size tells how often an
    // answer came. The callback holds a pointer to this object, which therefore has to outlive the
    // lookup.
    QStringList texts;
    Geocoder::Answer callback()
    {
        return [this](const QString &text) { texts << text; };
    }
};

}

// QtTest keeps table values in QVariant, which needs the type declared before it can serve as a
// column.
Q_DECLARE_METATYPE(PBAddresses)

class TestGeocoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replyTexts_data();
    void replyTexts();
    void garbageReplyGivesEmptyText();
    void requestCarriesOnePointOnly();
    void twoCallsSendTwoRequests();
    void errorReplyGivesEmptyTextOnce();
    void refusedRequestGivesEmptyTextOnce();
    void destroyedGeocoderIsNotCalledBack();
    void settersChangeNothing();

    void demoStreetAddress();
    void demoGeozoneAddress();
    void demoAddressWithoutGeozones();
    void demoBadPositions();
    void dashboardShowsServerAddress();

private:
    // Replaces the demo server's address handler by one that answers reply.
    void answerWith(const QByteArray &data);
    QString lookUp(double lon, double lat);
    const DemoGeozone *geozoneNamed(const QString &name);

    // Members are destroyed from the last to the first: the geocoder goes before the client it
    // points to, and the client before the server it is connected to. Keep this order.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    std::unique_ptr<Geocoder> m_geocoder;
};

void TestGeocoder::initTestCase()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    // Listening starts after the fixture is loaded, and the login needs the url of the listening
    // server. If a step fails here, QtTest skips the tests.
    QVERIFY(m_server->listen());
    QVERIFY(DemoClient::login(m_client, m_server->url()));
}

void TestGeocoder::init()
{
    // A new object per test, so settings and open requests of one test cannot reach the next.
    m_geocoder = std::make_unique<Geocoder>(m_client.get());
}

void TestGeocoder::cleanup()
{
    m_geocoder.reset();
    m_server->clearErrorReplies();
    // Puts the demo handler back in place of the one answerWith() may have registered; the demo
    // tests rely on it, whatever ran before them.
    AddressHandlers::install(*m_server);
}

void TestGeocoder::answerWith(const QByteArray &data)
{
    // The data is captured by value because the handler is called long after answerWith() has
    // returned.
    m_server->registerHandler(PTGetAddresses, [data](DemoSession &session, const PBPacket &request) {
        PBPacket reply;
        // The client matches a reply to its request by the uid, so it has to be copied from the
        // request.
        reply.set_uid(request.uid());
        reply.set_type(PTAddresses);
        // The bytes go out unchecked, which lets a test send something that is no valid message.
        reply.set_data(data.toStdString());
        session.sendPacket(reply);
    });
}

QString TestGeocoder::lookUp(double lon, double lat)
{
    Answers answers;
    m_geocoder->reverse(lon, lat, answers.callback());
    // Runs the event loop until the callback has been called. The text returned on a timeout
    // differs from an empty one, so a missing answer is not mistaken for "no address".
    if (!QTest::qWaitFor([&] { return !answers.texts.isEmpty(); }, 5000))
        return QStringLiteral("<no answer>");
    return answers.texts.first();
}

const DemoGeozone *TestGeocoder::geozoneNamed(const QString &name)
{
    // The result points into the server's own list for organisation 1 and is null if no geozone
    // has the name; callers check it before use.
    for (const DemoGeozone &g : DemoGeozones::of(*m_server)->org(1).geozones) {
        if (g.name == name)
            return &g;
    }
    return nullptr;
}

void TestGeocoder::replyTexts_data()
{
    QTest::addColumn<PBAddresses>("reply");
    QTest::addColumn<QString>("text");

    PBAddresses street;
    *street.add_addresses() = address("Казань, ул. Тукая, 12");
    QTest::newRow("street") << street << QStringLiteral("Казань, ул. Тукая, 12");

    PBAddresses geozone;
    *geozone.add_addresses() = address("Склад \"Восток\"", {7, 3});
    // The ids 7 and 3 do not show in the text; it only matters that there are some.
    QTest::newRow("geozone-prefix") << geozone << QStringLiteral("Геозона: Склад \"Восток\"");

    PBAddresses geozoneNoLabel;
    *geozoneNoLabel.add_addresses() = address("", {7});
    // The geozone list alone decides on the prefix, so it stays, with its blank, even before an
    // empty label.
    QTest::newRow("geozone-without-label") << geozoneNoLabel << QStringLiteral("Геозона: ");

    PBAddresses emptyLabel;
    *emptyLabel.add_addresses() = address("");
    QTest::newRow("empty-label") << emptyLabel << QString();

    PBAddresses two;
    *two.add_addresses() = address("ул. Баумана, 3");
    *two.add_addresses() = address("Центр города", {11});
    // The second address has a geozone, yet neither its label nor the prefix may leak into the
    // text.
    QTest::newRow("first-address-only") << two << QStringLiteral("ул. Баумана, 3");

    QTest::newRow("no-address") << PBAddresses() << QString();

    PBAddresses markup;
    *markup.add_addresses() = address("<b>ул. Мира</b> & 5");
    // The text is passed on unescaped; whoever shows it as rich text has to escape it.
    QTest::newRow("markup-kept-as-text") << markup << QStringLiteral("<b>ул. Мира</b> & 5");
}

void TestGeocoder::replyTexts()
{
    QFETCH(PBAddresses, reply);
    QFETCH(QString, text);
    answerWith(bytesOf(reply));
    Answers answers;
    // The position is of no interest here: the replaced handler gives the same reply to any
    // request.
    m_geocoder->reverse(49.1, 55.8, answers.callback());
    QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), 1, 5000);
    QCOMPARE(answers.texts.first(), text);
    // The first answer ends the wait above, so a second call could only show up in this extra
    // time.
    Quiet::wait(Quiet::events);
    QCOMPARE(answers.texts.size(), 1);
}

void TestGeocoder::garbageReplyGivesEmptyText()
{
    answerWith(QByteArray("\xff\xff\xff\x0f", 4));
    QCOMPARE(lookUp(49.1, 55.8), QString());
    // The same rule checked directly on the static function that turns reply bytes into text,
    // without the server.
    QCOMPARE(Geocoder::addressText(std::string("\x0a\x05\x12", 3)), QString());
}

void TestGeocoder::requestCarriesOnePointOnly()
{
    QObject context;
    QList<PBPacket> sent;
    // Recording has to start before the lookup, or the request would be gone already.
    DemoClient::recordSent(m_client.get(), &context, &sent);
    lookUp(49.123456, 55.654321);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(int(sent.first().type()), int(PTGetAddresses));
    // Field 1 with lon (tag 0x11) and lat (tag 0x19), nothing else.
    QCOMPARE(int(sent.first().data().size()), 20);
    PBGetAddresses request;
    QVERIFY(request.ParseFromString(sent.first().data()));
    QCOMPARE(request.requests_size(), 1);
    // Exact comparison is right: the coordinates travel as doubles and lose no digits.
    QCOMPARE(request.requests(0).lon(), 49.123456);
    QCOMPARE(request.requests(0).lat(), 55.654321);
    // Checks presence and not value, since an unset field would read as its default anyway.
    QVERIFY(!request.requests(0).has_id());
    QVERIFY(!request.has_includegeozones());
    QVERIFY(!request.has_url());
}

// Equal positions are neither merged nor answered from a cache: each call sends its own packet.
void TestGeocoder::twoCallsSendTwoRequests()
{
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_client.get(), &context, &sent);
    Answers first;
    Answers second;
    m_geocoder->reverse(49.1, 55.8, first.callback());
    m_geocoder->reverse(49.1, 55.8, second.callback());
    QTRY_COMPARE_WITH_TIMEOUT(first.texts.size() + second.texts.size(), 2, 5000);
    QCOMPARE(sent.size(), 2);
    // Also proves that each callback ran once. Had one run twice and the other not at all, the
    // total would still be 2 but the lists would differ.
    QCOMPARE(first.texts, second.texts);
    QVERIFY(!first.texts.first().isEmpty());
}

void TestGeocoder::errorReplyGivesEmptyTextOnce()
{
    // Stays in force for this packet type until cleanup() clears it.
    m_server->setErrorReply(PTGetAddresses, PEOther, QStringLiteral("Геокодер недоступен"));
    Answers answers;
    m_geocoder->reverse(49.1, 55.8, answers.callback());
    QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), 1, 5000);
    QCOMPARE(answers.texts.first(), QString());
    Quiet::wait(Quiet::events);
    QCOMPARE(answers.texts.size(), 1);
}

void TestGeocoder::refusedRequestGivesEmptyTextOnce()
{
    // Never connected: the connection refuses the request at once.
    MyWebSocketClient offline(QStringLiteral("ws://127.0.0.1:1/ws"), QStringLiteral("tovik"), QStringLiteral("tovik"));
    Geocoder geocoder(&offline);
    Answers answers;
    geocoder.reverse(49.1, 55.8, answers.callback());
    // There is no waiting in between: the refusal calls the callback inside reverse(), so callers
    // must be ready for an answer before the call returns.
    QCOMPARE(answers.texts, QStringList{QString()});

    // A Geocoder without a client is allowed and behaves like a refused one. The same Answers
    // object is used again, hence two entries in the end.
    Geocoder withoutClient(nullptr);
    withoutClient.reverse(49.1, 55.8, answers.callback());
    QCOMPARE(answers.texts, QStringList({QString(), QString()}));
}

void TestGeocoder::destroyedGeocoderIsNotCalledBack()
{
    // The spy sits on the server, because the client side gives no sign once the geocoder is gone.
    QSignalSpy received(m_server.get(), &DemoServer::packetReceived);
    Answers answers;
    m_geocoder->reverse(49.1, 55.8, answers.callback());
    // The request is still open here: the event loop has not run since reverse(), so no reply can
    // have been handled.
    m_geocoder.reset();
    QVERIFY(received.wait(5000));
    // Gives the reply time to travel back; only then does an empty list mean anything.
    Quiet::wait();
    QCOMPARE(answers.texts, QStringList());

    // The lookup handed to views asks nothing once the geocoder is gone.
    auto geocoder = std::make_unique<Geocoder>(m_client.get());
    // Views may keep the lookup longer than the geocoder lives. After that it does not call back
    // at all, unlike a refused request, which gives an empty text.
    const Geocoder::Lookup lookup = Geocoder::lookupFor(geocoder.get());
    geocoder.reset();
    lookup(49.1, 55.8, answers.callback());
    Quiet::wait();
    QCOMPARE(answers.texts, QStringList());
}

void TestGeocoder::settersChangeNothing()
{
    const QString before = lookUp(49.1064, 55.7963);
    // Has to be set before the setter logs. It also makes the message compulsory: QtTest fails the
    // test if it does not appear.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Excluded geo names.*Казань")));
    m_geocoder->setExcludedWords({QStringLiteral("Казань"), QStringLiteral("Россия")});
    // Nothing would answer under this url, so a lookup that used it could not return the earlier
    // text.
    m_geocoder->setUrl(QStringLiteral("http://127.0.0.1:1/geocoder"));
    QCOMPARE(lookUp(49.1064, 55.7963), before);
}

void TestGeocoder::demoStreetAddress()
{
    // A point on the road an object drives on, away from every geozone.
    const QRegularExpression street(QStringLiteral("^(ул\\.|пр\\.) [^,]+, \\d+$"));
    int checked = 0;
    for (const DemoObject &object : m_server->account().objects) {
        const QPointF a = object.route.at(0);
        const QPointF b = object.route.at(1);
        // The middle of the first stretch of the route, so the point lies on the road between two
        // route points.
        const QPointF onRoad = a + (b - a) * 0.5;
        const PBAddress expected = AddressHandlers::addressAt(*m_server, 1, onRoad.x(), onRoad.y());
        // Points inside a geozone are answered with its name and a prefix, which the street
        // pattern would not match.
        if (expected.idgeolist_size() > 0)
            continue;
        const QString text = lookUp(onRoad.x(), onRoad.y());
        QVERIFY2(street.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(text, QString::fromStdString(expected.label()));
        // The same position gives the same address.
        QCOMPARE(lookUp(onRoad.x(), onRoad.y()), text);
        if (++checked == 3)
            break;
    }
    // Without this the test would also pass when every object was skipped.
    QCOMPARE(checked, 3);
}

void TestGeocoder::demoGeozoneAddress()
{
    const DemoGeozone *east = geozoneNamed(QStringLiteral("Склад \"Восток\""));
    QVERIFY(east);
    // The geozone's shape is GeoJSON, whose coordinates come as longitude, then latitude, the same
    // order lookUp() takes.
    const QJsonObject geometry = QJsonDocument::fromJson(east->geoJson.toUtf8()).object();
    const QJsonArray centre = geometry.value("coordinates").toArray();
    QCOMPARE(lookUp(centre.at(0).toDouble(), centre.at(1).toDouble()), QStringLiteral("Геозона: Склад \"Восток\""));

    // A shop inside the city centre: named after the smaller geozone, both listed.
    const DemoGeozone *shop = geozoneNamed(QStringLiteral("Магазин на Баумана"));
    const DemoGeozone *centreZone = geozoneNamed(QStringLiteral("Центр города"));
    QVERIFY(shop && centreZone);
    const QJsonArray shopAt = QJsonDocument::fromJson(shop->geoJson.toUtf8()).object().value("coordinates").toArray();
    const PBAddress inside = AddressHandlers::addressAt(*m_server, 1, shopAt.at(0).toDouble(), shopAt.at(1).toDouble());
    QCOMPARE(QString::fromStdString(inside.label()), shop->name);
    QCOMPARE(inside.idgeolist_size(), 2);
    // The order of the ids counts: the smaller geozone, which gives the label, comes first and the
    // surrounding one after it.
    QCOMPARE(inside.idgeolist(0), shop->id);
    QCOMPARE(inside.idgeolist(1), centreZone->id);
    QCOMPARE(lookUp(shopAt.at(0).toDouble(), shopAt.at(1).toDouble()), QStringLiteral("Геозона: Магазин на Баумана"));
}

void TestGeocoder::demoAddressWithoutGeozones()
{
    const DemoGeozone *east = geozoneNamed(QStringLiteral("Склад \"Восток\""));
    QVERIFY(east);
    const QJsonArray centre = QJsonDocument::fromJson(east->geoJson.toUtf8()).object().value("coordinates").toArray();
    PBGetAddresses request;
    PBAddressRequest *point = request.add_requests();
    // The server has to return the id, which lets a client with several points tell the addresses
    // apart.
    point->set_id(42);
    point->set_lon(centre.at(0).toDouble());
    point->set_lat(centre.at(1).toDouble());
    // Asked through the client directly, because the Geocoder leaves this field unset. At the same
    // spot demoGeozoneAddress() gets the warehouse's name.
    request.set_includegeozones(false);
    PBAddresses reply;
    bool answered = false;
    // Declared after reply and answered, so it is destroyed before the two variables the lambda
    // refers to.
    QObject context;
    m_client->request(PTGetAddresses, request, &context, [&](const PBPacket &packet) {
        answered = reply.ParseFromString(packet.data());
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
    QCOMPARE(reply.addresses_size(), 1);
    QCOMPARE(reply.addresses(0).id(), 42);
    QCOMPARE(reply.addresses(0).idgeolist_size(), 0);
    QVERIFY(!QString::fromStdString(reply.addresses(0).label()).contains(QStringLiteral("Склад")));
    // With geozones left out the server falls back to a street address instead of an empty label.
    QVERIFY(!reply.addresses(0).label().empty());
}

void TestGeocoder::demoBadPositions()
{
    // Not a number, a longitude beyond 180 and a latitude below -90. Each is still answered, with
    // an empty text; a lost answer would give "<no answer>" and fail.
    QCOMPARE(lookUp(std::nan(""), 55.8), QString());
    QCOMPARE(lookUp(250.0, 55.8), QString());
    QCOMPARE(lookUp(49.1, -91.0), QString());
}

void TestGeocoder::dashboardShowsServerAddress()
{
    const DemoObject &object = m_server->account().objects.first();
    // The row carries the position as text, which the dashboard reads back.
    const QString lon = QString::number(object.route.at(2).x(), 'f', 8);
    const QString lat = QString::number(object.route.at(2).y(), 'f', 8);
    // Computed from the rounded texts and not from the route point, so both sides look up exactly
    // the same position.
    const PBAddress expected = AddressHandlers::addressAt(*m_server, 1, lon.toDouble(), lat.toDouble());
    // Rebuilds the text by the Geocoder's rule, since the first object's point may or may not lie
    // in a geozone.
    const QString shown = (expected.idgeolist_size() > 0 ? QStringLiteral("Геозона: ") : QString())
        + QString::fromStdString(expected.label());

    CommonData common;
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    proxy.setSourceModel(&model);
    DeviceDashboard dashboard(nullptr, &common);
    dashboard.setModel(&proxy);
    // Set before a row becomes current, as that selection is what starts the lookup.
    dashboard.setAddressLookup(Geocoder::lookupFor(m_geocoder.get()));
    auto *row = new QmlTreeModelItem(object.idDev, object.name);
    row->setJsonObject(QJsonObject{{"tag", QString::number(object.idDev)},
                                   {"name", object.name},
                                   {"lon", lon},
                                   {"lat", lat}});
    model.appendItem(row);
    // The row has to be in the model by now, because it is looked up by its tag.
    model.setCurrentItemByTag(object.idDev);
    // Shown at once, before the event loop can deliver the reply; the real address then replaces
    // it.
    QCOMPARE(dashboard.address(), QStringLiteral("не найден"));
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.address(), shown, 5000);
    // An empty expected text would prove nothing about the server's address reaching the
    // dashboard.
    QVERIFY(!shown.isEmpty());
}

QTEST_MAIN(TestGeocoder)
#include "tst_geocoder.moc"
