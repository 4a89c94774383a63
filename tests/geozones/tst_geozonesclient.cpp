/*
 * Runs the geozones client against the demo server and follows its requests on three levels: the
 * packets sent, the signals emitted and the rows left in the cache. The login is done once, then
 * init() resets the server's store and opens a new cache with one login row, which holds the
 * update counters. Tests of editing first load the lists and only then start recording, so that
 * they count just the packets of the tested action. The server outlives each test, so forced
 * errors and silence have to be undone.
 */
#include <QSignalSpy>

#include "cachedatabase.h"
#include "configs.pb.h"
#include "democalltable.h"
#include "democlient.h"
#include "demosession.h"
#include "geoeditfixture.h"
#include "geozonesclienttest.h"
#include "packet.pb.h"
#include "table.pb.h"
#include "quiet.h"

namespace {

// Routes travel as named calls inside PTGetTable packets. Other packet types, and data that does
// not parse, give an empty name, so a comparison with an expected name simply fails.
QString namedCall(const PBPacket &packet)
{
    PBGetTable call;
    return packet.type() == PTGetTable && call.ParseFromString(packet.data()) ? QString::fromStdString(call.name())
                                                                               : QString();
}

QList<int> typesOf(const QList<PBPacket> &packets)
{
    QList<int> types;
    for (const PBPacket &p : packets)
        types << p.type();
    return types;
}

// A counter that was not set reads as 0, the protobuf default. The result is unsigned, so a
// negative counter shows up as a very large number.
quint64 requestedCounter(const PBPacket &packet)
{
    PBReqParams params;
    params.ParseFromString(packet.data());
    return params.idupdate();
}

}

void TestGeoZonesClient::initTestCase()
{
    // QSignalSpy can store the Command argument of requestFailed only if the type is registered.
    qRegisterMetaType<GeoZonesClient::Command>();
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    QVERIFY(DemoClient::login(m_connection, m_server->url()));
    m_account.login = QStringLiteral("tovik");
    // These ids match the login row that init() inserts and the organisation the tests read with
    // org(1).
    m_account.idUser = 1;
    m_account.idOrg = 1;
}

void TestGeoZonesClient::init()
{
    // Tests rename, add and delete records in the store, so each one starts from the loaded
    // fixture again.
    store().reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(CacheDatabase::open(m_dir->path()));
    // The three update counters are columns of this row. None is given here, so the first reload
    // of a test sends 0.
    QVERIFY(execSql("insert into logins (id_user, login, id_org, id_group) values (1, 'tovik', 1, 1)"));
    m_messages.clear();
}

void TestGeoZonesClient::cleanup()
{
    // The order matters: the client goes while its cache is still open, and the cache is closed
    // before its directory is deleted, since an open file cannot be removed on some platforms.
    m_client.reset();
    // Packet types and named calls keep their forced errors in separate places, and both must be
    // cleared or the next test would get them.
    m_server->clearErrorReplies();
    m_server->calls().clearErrorReplies();
    CacheDatabase::close();
    m_dir.reset();
}

GeoZonesClient *TestGeoZonesClient::newClient(WebSocketClient *connection)
{
    // Replaces the client of an earlier call. Without an argument it uses the shared logged-in
    // connection.
    m_client = std::make_unique<GeoZonesClient>(connection ? connection : m_connection.get(), &m_account);
    m_client->setMessageHook(
        [this](const QString &title, const QString &text) { m_messages.append(qMakePair(title, text)); });
    return m_client.get();
}

bool TestGeoZonesClient::reload(GeoZonesClient *client)
{
    return GeoEditServer::reload(client);
}

void TestGeoZonesClient::reloadOrderAndReplacement()
{
    GeoZonesClient *client = newClient();
    // The shared connection outlives the test, so the recorder is tied to this context and stops
    // writing to the local list when the context is destroyed.
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);

    // What had been sent, and what the lists held, at each signal.
    QStringList events;
    // Each event reads as the size of the list and the number of packets sent so far. The second
    // number shows whether a signal came before or after a request went out.
    connect(client, &GeoZonesClient::geozonesGroupsLoaded, &context, [&] {
        events << QStringLiteral("groups %1/%2").arg(client->groups().size()).arg(sent.size());
    });
    connect(client, &GeoZonesClient::geozonesLoaded, &context, [&] {
        events << QStringLiteral("geozones %1/%2").arg(client->geoZones().size()).arg(sent.size());
    });
    connect(client, &GeoZonesClient::routesLoaded, &context,
            [&] { events << QStringLiteral("routes %1").arg(client->routes().size()); });

    const DemoGeoOrg &org = store().org(1);
    QVERIFY(reload(client));

    // The cached (empty) lists come first; the groups reply is stored before
    // the geozones request goes out, and the geozones are stored before
    // geozonesLoaded. The routes chain runs beside it.
    QStringList chain = events;
    chain.removeAll(QStringLiteral("routes 0"));
    chain.removeAll(QStringLiteral("routes %1").arg(org.routes.size()));
    // In "groups N/2" the two packets are the groups and routes requests, so the geozones request
    // had not gone out when the groups were ready. It is the third packet, as "geozones N/3"
    // shows. Routes are filtered out of the chain because their reply may arrive at any point in
    // it.
    QCOMPARE(chain, QStringList({QStringLiteral("groups 0/0"), QStringLiteral("geozones 0/0"),
                                 QStringLiteral("groups %1/2").arg(org.groups.size()),
                                 QStringLiteral("geozones %1/3").arg(org.geozones.size())}));
    QCOMPARE(events.at(2), QStringLiteral("routes 0"));
    QVERIFY(events.contains(QStringLiteral("routes %1").arg(org.routes.size())));

    QCOMPARE(typesOf(sent), QList<int>({PTGetGeoGroupsList, PTGetTable, PTGetGeozoneList}));
    QCOMPARE(requestedCounter(sent.at(0)), quint64(0));
    QCOMPARE(namedCall(sent.at(1)), QStringLiteral("geozones.cl_routes_get"));
    QCOMPARE(requestedCounter(sent.at(2)), quint64(0));

    QCOMPARE(scalar("select count(*) from geozones where id_org = 1").toInt(), org.geozones.size());
    QCOMPARE(scalar("select count(*) from geozones_groups").toInt(), org.groups.size());
    QCOMPARE(scalar("select count(*) from routes where id_org = 1").toInt(), org.routes.size());
    // Each list's counter is stored along with its rows, and the next reload sends it. The
    // geozones' counter is read as 64-bit, the other two as 32-bit.
    QCOMPARE(scalar("select geozones_groups_upd from logins").toInt(), org.groupsUpdate);
    QCOMPARE(scalar("select geozones_upd from logins").toLongLong(), org.geozonesUpdate);
    QCOMPARE(scalar("select routes_upd from logins").toInt(), org.routesUpdate);

    // Rows: groups depth first, geozones by name with their geometry objects.
    QCOMPARE(client->groups().first().value("level").toInt(), 0);
    // The fixture must hold at least one group inside another, otherwise the levels would prove
    // nothing.
    bool sawSubgroup = false;
    for (const QJsonObject &group : client->groups())
        sawSubgroup = sawSubgroup || (group.value("level").toInt() == 1 && group.value("idParent").toInt() > 0);
    QVERIFY(sawSubgroup);
    QStringList names;
    for (const QJsonObject &row : client->geoZones()) {
        names << row.value("name").toString();
        // The cache keeps the geometry as text, while the row must hold a parsed object;
        // toObject() on a string would give an empty object without a type.
        QVERIFY(row.value("geozone").toObject().contains("type"));
    }
    // QString's operator< compares character codes, so the expected order is by code and not by
    // the rules of a language.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(names, sorted);
    QCOMPARE(client->geoZone(org.geozones.firstKey()).value("id").toInt(), org.geozones.firstKey());
    // An unknown id gives an empty object, not an error.
    QVERIFY(client->geoZone(-12345).isEmpty());
}

void TestGeoZonesClient::secondReloadKeepsTables()
{
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));
    const DemoGeoOrg &org = store().org(1);
    // A local mark shows that nothing was replaced.
    QVERIFY(execSql("update geozones set name = 'mark' where id = (select min(id) from geozones)"));

    // Recording starts after the first reload, so only the packets of the second one are counted.
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QSignalSpy groupsLoaded(client, &GeoZonesClient::geozonesGroupsLoaded);
    QVERIFY(reload(client));

    QCOMPARE(typesOf(sent), QList<int>({PTGetGeoGroupsList, PTGetTable, PTGetGeozoneList}));
    // The same three requests go out, but now with the stored counters. They equal the server's,
    // so no table is replaced: the local mark survives and the groups are announced once instead
    // of twice.
    QCOMPARE(requestedCounter(sent.at(0)), quint64(org.groupsUpdate));
    QCOMPARE(requestedCounter(sent.at(2)), quint64(org.geozonesUpdate));
    QCOMPARE(groupsLoaded.count(), 1); // from the cache only
    QCOMPARE(scalar("select count(*) from geozones where name = 'mark'").toInt(), 1);
    QCOMPARE(client->geoZones().size(), org.geozones.size());
}

void TestGeoZonesClient::storedCountersAreSent()
{
    // The geozones' counter is 64-bit on the wire and is kept whole; the
    // groups' is 32-bit and goes sign-extended.
    QVERIFY(execSql("update logins set geozones_groups_upd = -2, geozones_upd = 5000000000, routes_upd = 77"));
    GeoZonesClient *client = newClient();
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QVERIFY(reload(client));
    QCOMPARE(typesOf(sent), QList<int>({PTGetGeoGroupsList, PTGetTable, PTGetGeozoneList}));
    // Sign extension turns -2 into 18446744073709551614. Widened as an unsigned 32-bit number it
    // would have been 4294967294.
    QCOMPARE(requestedCounter(sent.at(0)), quint64(qint64(-2)));
    PBGetTable call;
    QVERIFY(call.ParseFromString(sent.at(1).data()));
    // The routes' counter is not in PBReqParams but is the second value of the named call.
    QCOMPARE(call.values(1).vint(), 77);
    // 5000000000 is above the 32-bit limit; cut to 32 bits it would arrive as 705032704.
    QCOMPARE(requestedCounter(sent.at(2)), quint64(5000000000LL));
}

void TestGeoZonesClient::unreachableServerEndsFromCache_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("refused-not-connected") << false;
    QTest::newRow("connection-drops-while-waiting") << true;
}

void TestGeoZonesClient::unreachableServerEndsFromCache()
{
    QFETCH(bool, dropped);
    // One geozone without a group and one route are put straight into the cache, so whatever the
    // client lists below can only come from there.
    QVERIFY(execSql("insert into geozones (id, name, geozone, id_org, id_group) values "
                    "(5, 'Кэш', '{\"type\":\"Point\",\"coordinates\":[49,55]}', 1, NULL)"));
    QVERIFY(execSql("insert into routes (id, name, geozones_list, id_org) values (8, 'Маршрут', '5', 1)"));
    QVERIFY(execSql("update logins set geozones_groups_upd = 3, geozones_upd = 4, routes_upd = 6"));

    std::unique_ptr<MyWebSocketClient> own;
    WebSocketClient offline;
    if (dropped) {
        // Uses a connection of its own, because dropping the shared one would disturb the tests
        // that follow. The server falls silent only after the login, which needs its replies.
        QVERIFY(DemoClient::login(own, m_server->url()));
        m_server->setSilent(true);
    }
    // Declared after its connection so that it goes first.
    GeoZonesClient client(dropped ? static_cast<WebSocketClient *>(own.get()) : &offline, &m_account);
    client.setMessageHook([this](const QString &title, const QString &text) { m_messages.append(qMakePair(title, text)); });
    QSignalSpy groups(&client, &GeoZonesClient::geozonesGroupsLoaded);
    QSignalSpy geozones(&client, &GeoZonesClient::geozonesLoaded);
    QSignalSpy routes(&client, &GeoZonesClient::routesLoaded);
    // Created after the login, so the login's packets are not counted. The two awaited packets are
    // the groups request and the routes request.
    QSignalSpy asked(m_server.get(), &DemoServer::packetReceived);
    client.getGeoZonesGroups(true);
    client.getRoutes(true);
    if (dropped) {
        // The requests reached the silent server and wait for their replies.
        QTRY_VERIFY_WITH_TIMEOUT(asked.count() >= 2, 5000);
        // Silence is lifted before the session is dropped, so that it does not carry over to other
        // tests.
        m_server->setSilent(false);
        // Only this client's session: the newest one.
        m_server->sessions().last()->abort();
    }
    // The groups request fails, and still its chain ends in geozonesLoaded with the cached rows.
    // geozonesGroupsLoaded is not emitted, so a listener must not rely on it to learn that loading
    // has ended.
    QTRY_COMPARE_WITH_TIMEOUT(geozones.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(routes.count(), 1, 5000);
    QCOMPARE(groups.count(), 0);
    QCOMPARE(client.geoZones().size(), 1);
    QCOMPARE(client.geoZones().first().value("name").toString(), QStringLiteral("Кэш"));
    QCOMPARE(client.routes().size(), 1);
    // The order is geozones, routes, groups. A failed reload leaves the counters alone, so the
    // next one asks from the same state.
    QCOMPARE(scalar("select geozones_upd || '/' || routes_upd || '/' || geozones_groups_upd from logins").toString(),
             QStringLiteral("4/6/3"));
    QVERIFY(m_messages.isEmpty());
    if (own)
        own->setIsActive(false);
}

void TestGeoZonesClient::saveRouteArguments_data()
{
    QTest::addColumn<bool>("withControl");
    QTest::addColumn<int>("values");
    QTest::newRow("no-control-geozone-six-values") << false << 6;
    QTest::newRow("control-geozone-seventh-value") << true << 7;
}

void TestGeoZonesClient::saveRouteArguments()
{
    QFETCH(bool, withControl);
    QFETCH(int, values);
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));
    const int routesBefore = client->routes().size();
    // 0 stands for no control geozone, and then the seventh value is left out of the call instead
    // of being sent as 0.
    const int control = withControl ? store().org(1).geozones.firstKey() : 0;
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QSignalSpy done(client, &GeoZonesClient::requestDone);
    QSignalSpy loaded(client, &GeoZonesClient::routesLoaded);
    // Id 0 creates a route, which is why one more is listed afterwards. The points are signed ids
    // in travel order, with -5 for a geozone to avoid.
    client->saveRoute(0, QStringLiteral("Ночной рейс"), QStringLiteral("12,-5,7"), 5400, 1200, control);
    // The routes are reloaded after the save, so once they have arrived requestDone must already
    // have been emitted, exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
    QCOMPARE(done.count(), 1);

    PBGetTable call;
    QVERIFY(call.ParseFromString(sent.first().data()));
    QCOMPARE(QString::fromStdString(call.name()), QStringLiteral("geozones.cl_routes_save"));
    QCOMPARE(call.values_size(), values);
    // The user goes as a DFIdUser mark and not as a number, while the new route's id is a plain 0.
    QCOMPARE(call.values(0).vdefined(), DFIdUser);
    QCOMPARE(call.values(1).vint(), 0);
    QCOMPARE(QString::fromStdString(call.values(2).vstring()), QStringLiteral("Ночной рейс"));
    QCOMPARE(QString::fromStdString(call.values(3).vstring()), QStringLiteral("12,-5,7"));
    QCOMPARE(call.values(4).vint(), 5400);
    QCOMPARE(call.values(5).vint(), 1200);
    if (control)
        QCOMPARE(call.values(6).vint(), control);
    QCOMPARE(namedCall(sent.last()), QStringLiteral("geozones.cl_routes_get"));

    QCOMPARE(client->routes().size(), routesBefore + 1);
    bool found = false;
    for (const QJsonObject &route : client->routes()) {
        if (route.value("name").toString() == QStringLiteral("Ночной рейс")) {
            found = true;
            QCOMPARE(route.value("max_duration").toInt(), 5400);
            QCOMPARE(route.value("max_length").toInt(), 1200);
            QCOMPARE(route.value("control_geozone").toInt(), control);
        }
    }
    QVERIFY(found);
}

void TestGeoZonesClient::editingErrorShowsServerText_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("serverText");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("doneSignals");
    // The text holds markup on purpose: it must reach the message and the signal exactly as the
    // server sent it.
    const QString denied = QStringLiteral("Нет прав на изменение <b>геозон</b>");
    QTest::newRow("save-geozone") << int(GeoZonesClient::SaveGeoZone) << denied << denied << 1;
    QTest::newRow("delete-geozone") << int(GeoZonesClient::DeleteGeoZone) << denied << denied << 1;
    // Saving a group is the exception: it emits no requestDone, neither here nor after a success.
    QTest::newRow("save-group-no-done") << int(GeoZonesClient::SaveGroup) << denied << denied << 0;
    QTest::newRow("delete-group") << int(GeoZonesClient::DeleteGroup) << denied << denied << 1;
    QTest::newRow("save-route") << int(GeoZonesClient::SaveRoute) << denied << denied << 1;
    QTest::newRow("delete-route") << int(GeoZonesClient::DeleteRoute) << denied << denied << 1;
    // With no text from the server the client makes its own message from the error code, so the
    // operator never sees an empty one.
    QTest::newRow("empty-text-names-code") << int(GeoZonesClient::SaveGeoZone) << QString()
                                           << QStringLiteral("Сервер отклонил запрос (код 3)") << 1;
}

void TestGeoZonesClient::editingErrorShowsServerText()
{
    QFETCH(int, command);
    QFETCH(QString, serverText);
    QFETCH(QString, shown);
    QFETCH(int, doneSignals);
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));
    const int geozoneId = store().org(1).geozones.firstKey();
    const int routeId = store().org(1).routes.firstKey();
    const int groupId = store().org(1).groups.lastKey();
    const int geozonesBefore = client->geoZones().size();

    // Geozone and group errors are set by packet type. Both route commands travel as PTGetTable,
    // so their errors are set by the name of the call, and the routes request stays unaffected.
    switch (command) {
    case GeoZonesClient::SaveGeoZone:
        m_server->setErrorReply(PTSetGeozone, PEOther, serverText);
        break;
    case GeoZonesClient::DeleteGeoZone:
        m_server->setErrorReply(PTDelGeozoneList, PEOther, serverText);
        break;
    case GeoZonesClient::SaveGroup:
        m_server->setErrorReply(PTSetGeoGroup, PEOther, serverText);
        break;
    case GeoZonesClient::DeleteGroup:
        m_server->setErrorReply(PTDelGeoGroup, PEOther, serverText);
        break;
    case GeoZonesClient::SaveRoute:
        m_server->calls().setErrorReply(QStringLiteral("geozones.cl_routes_save"), PEOther, serverText);
        break;
    default:
        m_server->calls().setErrorReply(QStringLiteral("geozones.cl_routes_delete"), PEOther, serverText);
        break;
    }

    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QSignalSpy done(client, &GeoZonesClient::requestDone);
    QSignalSpy failed(client, &GeoZonesClient::requestFailed);
    QSignalSpy saved(client, &GeoZonesClient::geoZoneSaved);
    QSignalSpy geozonesLoaded(client, &GeoZonesClient::geozonesLoaded);
    QSignalSpy routesLoaded(client, &GeoZonesClient::routesLoaded);

    switch (command) {
    case GeoZonesClient::SaveGeoZone: {
        PBGeozone geozone;
        // Starts from the cached record, so the save carries all its fields and differs only in
        // the name.
        client->readGeoZone(geozoneId, &geozone);
        geozone.set_name("Переименована");
        client->saveGeoZone(geozone);
        break;
    }
    case GeoZonesClient::DeleteGeoZone:
        client->deleteGeoZone(geozoneId);
        break;
    case GeoZonesClient::SaveGroup: {
        PBGeoGroup group;
        group.set_name("Новая");
        client->saveGroup(group);
        break;
    }
    case GeoZonesClient::DeleteGroup:
        client->deleteGroup(groupId);
        break;
    case GeoZonesClient::SaveRoute:
        client->saveRoute(routeId, QStringLiteral("Маршрут"), QStringLiteral("1"), 0, 0, 0);
        break;
    default:
        client->deleteRoute(routeId);
        break;
    }

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    // The signal and the message must carry the same text, and the signal also tells which command
    // failed.
    QCOMPARE(failed.first().at(0).value<GeoZonesClient::Command>(), GeoZonesClient::Command(command));
    QCOMPARE(failed.first().at(1).toString(), shown);
    QCOMPARE(m_messages, (QList<QPair<QString, QString>>{qMakePair(QStringLiteral("Ошибка"), shown)}));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), doneSignals, 1000);
    if (command == GeoZonesClient::SaveGeoZone)
        QCOMPARE(saved.first().at(0).toInt(), -1);
    // Nothing changed on the server, so nothing is reloaded: an editing page
    // keeps what the operator typed.
    Quiet::wait();
    // The one packet is the refused request itself. The wait before it gives a reload, if one were
    // started, time to show up.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(geozonesLoaded.count(), 0);
    QCOMPARE(routesLoaded.count(), 0);
    QCOMPARE(client->geoZones().size(), geozonesBefore);
}

void TestGeoZonesClient::saveDeleteRoundTrip()
{
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));
    const int group = store().org(1).groups.firstKey();

    PBGeozone geozone;
    // Id 0 fills the record with the defaults for a new geozone; MergeFrom then lays the set
    // fields of polygonZone() over them.
    client->readGeoZone(0, &geozone);
    geozone.MergeFrom(polygonZone("Новая площадка"));
    geozone.set_idgroup(group);
    geozone.set_data(R"({"speedLimit":"60","timeLimit":"300"})");
    geozone.add_links(3);
    geozone.add_links(21);

    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QStringList order;
    // The argument is the comparison, not the id, so "saved 1" means that a positive id came back.
    connect(client, &GeoZonesClient::geoZoneSaved, &context, [&](int id) { order << QStringLiteral("saved %1").arg(id > 0); });
    connect(client, &GeoZonesClient::requestDone, &context, [&] { order << QStringLiteral("done"); });
    connect(client, &GeoZonesClient::geozonesLoaded, &context, [&] { order << QStringLiteral("loaded"); });
    QSignalSpy saved(client, &GeoZonesClient::geoZoneSaved);
    client->saveGeoZone(geozone);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 5000);
    // The new id is announced first and the lists are reloaded last, so a listener to geoZoneSaved
    // cannot yet find the new geozone in the client's lists.
    QCOMPARE(order, QStringList({"saved 1", "done", "loaded"}));
    // Saving a geozone reloads groups and geozones, but not routes.
    QCOMPARE(typesOf(sent), QList<int>({PTSetGeozone, PTGetGeoGroupsList, PTGetGeozoneList}));
    const int id = saved.first().at(0).toInt();
    QVERIFY(store().org(1).geozones.contains(id));

    PBGeozone stored;
    // By now the reload has put the geozone into the cache, so this compares what went to the
    // server and came back, including the order of the links.
    client->readGeoZone(id, &stored);
    QCOMPARE(QString::fromStdString(stored.name()), QStringLiteral("Новая площадка"));
    QCOMPARE(stored.geojson(), geozone.geojson());
    QCOMPARE(stored.idgroup(), group);
    QCOMPARE(stored.data(), geozone.data());
    QCOMPARE(stored.links_size(), 2);
    QCOMPARE(stored.links(1), 21);
    QCOMPARE(client->geoZone(id).value("idGroup").toInt(), group);

    // Delete it, then a group: each ends in a reload of the lists.
    QSignalSpy done(client, &GeoZonesClient::requestDone);
    // The spies are not cleared between the steps, so their counts add up: geozonesLoaded goes 1,
    // 2, 3 and requestDone 1, 1, 2.
    QSignalSpy loaded(client, &GeoZonesClient::geozonesLoaded);
    client->deleteGeoZone(id);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
    QCOMPARE(done.count(), 1);
    QVERIFY(client->geoZone(id).isEmpty());

    PBGeoGroup newGroup;
    newGroup.set_name("Подгруппа");
    newGroup.set_idparent(group);
    QSignalSpy groupsLoaded(client, &GeoZonesClient::geozonesGroupsLoaded);
    client->saveGroup(newGroup);
    QTRY_COMPARE_WITH_TIMEOUT(groupsLoaded.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 5000);
    QCOMPARE(done.count(), 1); // a group save has no requestDone
    int newId = 0;
    for (const QJsonObject &row : client->groups()) {
        if (row.value("name").toString() == QStringLiteral("Подгруппа")) {
            newId = row.value("id").toInt();
            QCOMPARE(row.value("idParent").toInt(), group);
            // The level is not part of the saved record. It follows from the parent, which is a
            // top-level group at 0.
            QCOMPARE(row.value("level").toInt(), 1);
        }
    }
    QVERIFY(newId > 0);
    client->deleteGroup(newId);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 3, 5000);
    QCOMPARE(done.count(), 2);
    // The group must be gone from the cache table as well, not only from the client's list.
    QCOMPARE(scalar(QStringLiteral("select count(*) from geozones_groups where id = %1").arg(newId)).toInt(), 0);
    QVERIFY(m_messages.isEmpty());
}

void TestGeoZonesClient::demoServerRefusals_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("text");
    QTest::newRow("group-not-empty") << 0 << QStringLiteral("Группа не пуста");
    QTest::newRow("polygon-as-single-ring") << 1 << QStringLiteral("Неверная геометрия геозоны");
    QTest::newRow("route-without-points") << 2 << QStringLiteral("Неверный список точек маршрута");
    QTest::newRow("unknown-route") << 3 << QStringLiteral("Маршрут не найден");
    QTest::newRow("blank-group-name") << 4 << QStringLiteral("Не указано название");
}

void TestGeoZonesClient::demoServerRefusals()
{
    QFETCH(int, refusal);
    QFETCH(QString, text);
    GeoZonesClient *client = newClient();
    // These refusals come from the demo server's own checks, with no forced error. No reload is
    // needed, as the ids are taken from the store.
    const DemoGeoOrg &org = store().org(1);
    // Copied by value, because org refers to the live store and would otherwise be compared with
    // itself at the end.
    const qint64 geozonesCounter = org.geozonesUpdate;
    QSignalSpy failed(client, &GeoZonesClient::requestFailed);
    switch (refusal) {
    case 0:
        client->deleteGroup(org.groups.firstKey());
        break;
    case 1: {
        PBGeozone geozone = polygonZone("Один контур");
        // The coordinates are a list of positions where a polygon needs a list of rings, so one
        // level of brackets is missing.
        geozone.set_geojson(R"({"type":"Polygon","coordinates":[[49.1,55.7],[49.2,55.7],[49.2,55.8]]})");
        client->saveGeoZone(geozone);
        break;
    }
    case 2:
        client->saveRoute(0, QStringLiteral("Пустой"), QString(), 0, 0, 0);
        break;
    case 3:
        client->deleteRoute(424242);
        break;
    default: {
        PBGeoGroup group;
        // Two spaces are not an empty string, so this is refused only if the name is checked
        // without its outer blanks.
        group.set_name("  ");
        client->saveGroup(group);
        break;
    }
    }
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    QCOMPARE(failed.first().at(1).toString(), text);
    QCOMPARE(org.geozonesUpdate, geozonesCounter);
}

void TestGeoZonesClient::wkbGeometryIsNotSavedBack()
{
    DemoGeoOrg &org = store().org(1);
    DemoGeozone &wkb = org.geozones.first();
    // The length is given because the bytes contain zeros; without it the array would end after
    // the second byte.
    wkb.geoWKB = QByteArray("\x01\x01\x00\x00\x00", 5);
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));
    // A geometry held only in binary form leaves the cached text empty, and the listed row then
    // has no geozone key at all. The rest of the row, such as the name, is still there.
    QCOMPARE(scalar(QStringLiteral("select geozone from geozones where id = %1").arg(wkb.id)).toString(), QString());
    QVERIFY(!client->geoZone(wkb.id).contains("geozone"));
    QCOMPARE(client->geoZone(wkb.id).value("name").toString(), wkb.name);

    PBGeozone record;
    client->readGeoZone(wkb.id, &record);
    // Changes a field that has nothing to do with the geometry, to show that even such a save is
    // stopped.
    record.set_z(5);
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QSignalSpy saved(client, &GeoZonesClient::geoZoneSaved);
    QSignalSpy done(client, &GeoZonesClient::requestDone);
    QSignalSpy failed(client, &GeoZonesClient::requestFailed);
    client->saveGeoZone(record);
    // Checked without waiting, because the client refuses within the call. The signals are those
    // of a refused save: id -1, one requestDone and one requestFailed.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().at(0).toInt(), -1);
    QCOMPARE(done.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().first, QStringLiteral("Ошибка"));
    Quiet::wait(Quiet::events);
    QVERIFY(sent.isEmpty());
    // Had the record been sent, its empty geometry could have replaced the one on the server.
    QVERIFY(!org.geozones.value(wkb.id).geoWKB.isEmpty());
}

void TestGeoZonesClient::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("listed");
    // Names are listed as stored; the map layer and the pages escape them.
    QTest::newRow("double-and-single-quotes") << QStringLiteral("ТЦ \"Кольцо\" и 'Юг'")
                                              << QStringLiteral("ТЦ \"Кольцо\" и 'Юг'");
    QTest::newRow("script-break") << QStringLiteral("');clearGeoZonesLayer();//")
                                  << QStringLiteral("');clearGeoZonesLayer();//");
    QTest::newRow("sql-text") << QStringLiteral("x'); drop table geozones; --")
                              << QStringLiteral("x'); drop table geozones; --");
    QTest::newRow("markup-and-line-break") << QStringLiteral("<b>Зона</b>\n\\2")
                                           << QStringLiteral("<b>Зона</b>\n\\2");
}

void TestGeoZonesClient::hostileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, listed);
    DemoGeoOrg &org = store().org(1);
    DemoGeozone &zone = org.geozones.first();
    // Written straight into the store, so the names reach the client without passing the server's
    // checks for saved records.
    zone.name = name;
    org.groups.first().name = name;
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));

    QCOMPARE(client->geoZone(zone.id).value("name").toString(), listed);
    PBGeozone record;
    client->readGeoZone(zone.id, &record);
    // The full record must hold the same name as the list row; both are read after a trip through
    // the cache.
    QCOMPARE(QString::fromStdString(record.name()), name);
    QCOMPARE(client->groups().size(), org.groups.size());
    bool groupFound = false;
    for (const QJsonObject &row : client->groups())
        groupFound = groupFound || row.value("name").toString() == name;
    QVERIFY(groupFound);
    // If the SQL text in a name had been run, the table would be gone and the failed count would
    // read as 0.
    QCOMPARE(scalar("select count(*) from geozones").toInt(), org.geozones.size());
}

QTEST_MAIN(TestGeoZonesClient)
