#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "configs.pb.h"
#include "democalltable.h"
#include "democlient.h"
#include "geoeditfixture.h"
#include "demoserver.h"
#include "demosession.h"
#include "general/useraccount.h"
#include "geozonehandlers.h"
#include "geozones.pb.h"
#include "geozones/geozonesclient.h"
#include "packet.pb.h"
#include "table.pb.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

namespace {

QSqlDatabase cache()
{
    return QSqlDatabase::database(QStringLiteral("MAINDB"));
}

QVariant scalar(const QString &sql)
{
    QSqlQuery query(cache());
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

bool execSql(const QString &sql)
{
    QSqlQuery query(cache());
    const bool ok = query.exec(sql);
    if (!ok)
        qWarning() << sql << query.lastError().text();
    return ok;
}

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

quint64 requestedCounter(const PBPacket &packet)
{
    PBReqParams params;
    params.ParseFromString(packet.data());
    return params.idupdate();
}

PBTableRow *routeRow(PBTable *table, int id, const char *name, const char *points, int counter)
{
    PBTableRow *row = table->add_rows();
    row->add_values()->set_vint(id);
    row->add_values()->set_vint(1);
    row->add_values()->set_vstring(name);
    row->add_values()->set_vstring(points);
    row->add_values()->set_vint(3600);
    row->add_values()->set_vdouble(25.0);
    row->add_values()->set_vint(0);
    row->add_values()->set_vint(counter);
    return row;
}

// Reply handlers of the client are private slots; the cache tests hand them
// crafted replies the way the request callbacks do, and wait for the list
// that follows the write.
void deliverGeozones(GeoZonesClient &client, const PBGeozoneList &list)
{
    QSignalSpy loaded(&client, &GeoZonesClient::geozonesLoaded);
    QVERIFY(QMetaObject::invokeMethod(&client, "onGetGeoZones", Qt::DirectConnection, Q_ARG(PBGeozoneList, list),
                                      Q_ARG(bool, true)));
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
}

void deliverRoutes(GeoZonesClient &client, const PBTable &table)
{
    QSignalSpy loaded(&client, &GeoZonesClient::routesLoaded);
    QVERIFY(QMetaObject::invokeMethod(&client, "onGetRoutes", Qt::DirectConnection, Q_ARG(PBTable, table),
                                      Q_ARG(bool, true)));
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
}

PBGeozone polygonZone(const char *name)
{
    PBGeozone geozone;
    geozone.set_name(name);
    geozone.set_geojson(R"({"type":"Polygon","coordinates":[[[49.1,55.7],[49.2,55.7],[49.2,55.8],[49.1,55.7]]]})");
    geozone.set_type(0);
    geozone.set_isaddress(true);
    geozone.set_isactive(true);
    geozone.set_isborder(false);
    return geozone;
}

}

class TestGeoZonesClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reloadOrderAndReplacement();
    void secondReloadKeepsTables();
    void storedCountersAreSent();
    void unreachableServerEndsFromCache_data();
    void unreachableServerEndsFromCache();
    void routesTable_data();
    void routesTable();
    void saveRouteArguments_data();
    void saveRouteArguments();
    void editingErrorShowsServerText_data();
    void editingErrorShowsServerText();
    void saveDeleteRoundTrip();
    void demoServerRefusals_data();
    void demoServerRefusals();
    void wkbGeometryIsNotSavedBack();
    void hostileNames_data();
    void hostileNames();
    void readGeoZoneDefaults();
    void readGeoZoneFields();
    void listWithCounterAndNoGeozonesEmptiesOrganisation();
    void failedInsertKeepsPreviousCache();
    void groupTreeFromHostileCache_data();
    void groupTreeFromHostileCache();

private:
    GeoZonesClient *newClient(WebSocketClient *connection = nullptr);
    // Reloads like the controller after a login and waits for both chains.
    bool reload(GeoZonesClient *client);
    DemoGeozones &store() { return *DemoGeozones::of(*m_server); }

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_connection;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<GeoZonesClient> m_client;
    UserAccount m_account;
    QList<QPair<QString, QString>> m_messages;
};

void TestGeoZonesClient::initTestCase()
{
    qRegisterMetaType<GeoZonesClient::Command>();
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    QVERIFY(DemoClient::login(m_connection, m_server->url()));
    m_account.login = QStringLiteral("tovik");
    m_account.idUser = 1;
    m_account.idOrg = 1;
}

void TestGeoZonesClient::init()
{
    store().reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(CacheDatabase::open(m_dir->path()));
    QVERIFY(execSql("insert into logins (id_user, login, id_org, id_group) values (1, 'tovik', 1, 1)"));
    m_messages.clear();
}

void TestGeoZonesClient::cleanup()
{
    m_client.reset();
    m_server->clearErrorReplies();
    m_server->calls().clearErrorReplies();
    CacheDatabase::close();
    m_dir.reset();
}

GeoZonesClient *TestGeoZonesClient::newClient(WebSocketClient *connection)
{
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
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);

    // What had been sent, and what the lists held, at each signal.
    QStringList events;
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
    QCOMPARE(scalar("select geozones_groups_upd from logins").toInt(), org.groupsUpdate);
    QCOMPARE(scalar("select geozones_upd from logins").toLongLong(), org.geozonesUpdate);
    QCOMPARE(scalar("select routes_upd from logins").toInt(), org.routesUpdate);

    // Rows: groups depth first, geozones by name with their geometry objects.
    QCOMPARE(client->groups().first().value("level").toInt(), 0);
    bool sawSubgroup = false;
    for (const QJsonObject &group : client->groups())
        sawSubgroup = sawSubgroup || (group.value("level").toInt() == 1 && group.value("idParent").toInt() > 0);
    QVERIFY(sawSubgroup);
    QStringList names;
    for (const QJsonObject &row : client->geoZones()) {
        names << row.value("name").toString();
        QVERIFY(row.value("geozone").toObject().contains("type"));
    }
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(names, sorted);
    QCOMPARE(client->geoZone(org.geozones.firstKey()).value("id").toInt(), org.geozones.firstKey());
    QVERIFY(client->geoZone(-12345).isEmpty());
}

void TestGeoZonesClient::secondReloadKeepsTables()
{
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));
    const DemoGeoOrg &org = store().org(1);
    // A local mark shows that nothing was replaced.
    QVERIFY(execSql("update geozones set name = 'mark' where id = (select min(id) from geozones)"));

    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QSignalSpy groupsLoaded(client, &GeoZonesClient::geozonesGroupsLoaded);
    QVERIFY(reload(client));

    QCOMPARE(typesOf(sent), QList<int>({PTGetGeoGroupsList, PTGetTable, PTGetGeozoneList}));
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
    QCOMPARE(requestedCounter(sent.at(0)), quint64(qint64(-2)));
    PBGetTable call;
    QVERIFY(call.ParseFromString(sent.at(1).data()));
    QCOMPARE(call.values(1).vint(), 77);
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
    QVERIFY(execSql("insert into geozones (id, name, geozone, id_org, id_group) values "
                    "(5, 'Кэш', '{\"type\":\"Point\",\"coordinates\":[49,55]}', 1, NULL)"));
    QVERIFY(execSql("insert into routes (id, name, geozones_list, id_org) values (8, 'Маршрут', '5', 1)"));
    QVERIFY(execSql("update logins set geozones_groups_upd = 3, geozones_upd = 4, routes_upd = 6"));

    std::unique_ptr<MyWebSocketClient> own;
    WebSocketClient offline;
    if (dropped) {
        QVERIFY(DemoClient::login(own, m_server->url()));
        m_server->setSilent(true);
    }
    // Declared after its connection so that it goes first.
    GeoZonesClient client(dropped ? static_cast<WebSocketClient *>(own.get()) : &offline, &m_account);
    client.setMessageHook([this](const QString &title, const QString &text) { m_messages.append(qMakePair(title, text)); });
    QSignalSpy groups(&client, &GeoZonesClient::geozonesGroupsLoaded);
    QSignalSpy geozones(&client, &GeoZonesClient::geozonesLoaded);
    QSignalSpy routes(&client, &GeoZonesClient::routesLoaded);
    QSignalSpy asked(m_server.get(), &DemoServer::packetReceived);
    client.getGeoZonesGroups(true);
    client.getRoutes(true);
    if (dropped) {
        // The requests reached the silent server and wait for their replies.
        QTRY_VERIFY_WITH_TIMEOUT(asked.count() >= 2, 5000);
        m_server->setSilent(false);
        // Only this client's session: the newest one.
        m_server->sessions().last()->abort();
    }
    QTRY_COMPARE_WITH_TIMEOUT(geozones.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(routes.count(), 1, 5000);
    QCOMPARE(groups.count(), 0);
    QCOMPARE(client.geoZones().size(), 1);
    QCOMPARE(client.geoZones().first().value("name").toString(), QStringLiteral("Кэш"));
    QCOMPARE(client.routes().size(), 1);
    QCOMPARE(scalar("select geozones_upd || '/' || routes_upd || '/' || geozones_groups_upd from logins").toString(),
             QStringLiteral("4/6/3"));
    QVERIFY(m_messages.isEmpty());
    if (own)
        own->setIsActive(false);
}

void TestGeoZonesClient::routesTable_data()
{
    QTest::addColumn<int>("routeRows");
    QTest::addColumn<int>("routes");
    QTest::addColumn<int>("counter");
    // Two routes and the closing row: the counter of the last route row.
    QTest::newRow("three-rows") << 2 << 2 << 12;
    // The closing row alone empties the routes and leaves the counter at 0.
    QTest::newRow("one-row") << 0 << 0 << 0;
}

void TestGeoZonesClient::routesTable()
{
    QFETCH(int, routeRows);
    QFETCH(int, routes);
    QFETCH(int, counter);
    QVERIFY(execSql("insert into routes (id, name, geozones_list, id_org) values (99, 'Старый', '1', 1)"));
    QVERIFY(execSql("insert into routes (id, name, geozones_list, id_org) values (98, 'Чужой', '1', 2)"));
    QVERIFY(execSql("update logins set routes_upd = 7"));
    GeoZonesClient *client = newClient();

    PBTable table;
    for (int i = 0; i < routeRows; ++i)
        routeRow(&table, 20 + i, i == 0 ? "Б" : "А", "3,-4", 11 + i);
    routeRow(&table, 0, "", "", 999);
    QSignalSpy loaded(client, &GeoZonesClient::routesLoaded);
    deliverRoutes(*client, table);

    QCOMPARE(loaded.count(), 1);
    QCOMPARE(client->routes().size(), routes);
    QCOMPARE(scalar("select routes_upd from logins").toInt(), counter);
    QCOMPARE(scalar("select count(*) from routes where id_org = 2").toInt(), 1);
    if (routes == 2) {
        const QJsonObject first = client->routes().first();
        QCOMPARE(first.value("name").toString(), QStringLiteral("А"));
        QCOMPARE(first.value("id").toInt(), 21);
        QCOMPARE(first.value("geozones_list").toString(), QStringLiteral("3,-4"));
        QCOMPARE(first.value("max_duration").toInt(), 3600);
        QCOMPARE(first.value("max_length").toInt(), 25);
        QCOMPARE(first.value("control_geozone").toInt(), 0);
    }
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
    const int control = withControl ? store().org(1).geozones.firstKey() : 0;
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QSignalSpy done(client, &GeoZonesClient::requestDone);
    QSignalSpy loaded(client, &GeoZonesClient::routesLoaded);
    client->saveRoute(0, QStringLiteral("Ночной рейс"), QStringLiteral("12,-5,7"), 5400, 1200, control);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
    QCOMPARE(done.count(), 1);

    PBGetTable call;
    QVERIFY(call.ParseFromString(sent.first().data()));
    QCOMPARE(QString::fromStdString(call.name()), QStringLiteral("geozones.cl_routes_save"));
    QCOMPARE(call.values_size(), values);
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
    const QString denied = QStringLiteral("Нет прав на изменение <b>геозон</b>");
    QTest::newRow("save-geozone") << int(GeoZonesClient::SaveGeoZone) << denied << denied << 1;
    QTest::newRow("delete-geozone") << int(GeoZonesClient::DeleteGeoZone) << denied << denied << 1;
    QTest::newRow("save-group-no-done") << int(GeoZonesClient::SaveGroup) << denied << denied << 0;
    QTest::newRow("delete-group") << int(GeoZonesClient::DeleteGroup) << denied << denied << 1;
    QTest::newRow("save-route") << int(GeoZonesClient::SaveRoute) << denied << denied << 1;
    QTest::newRow("delete-route") << int(GeoZonesClient::DeleteRoute) << denied << denied << 1;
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
    QCOMPARE(failed.first().at(0).value<GeoZonesClient::Command>(), GeoZonesClient::Command(command));
    QCOMPARE(failed.first().at(1).toString(), shown);
    QCOMPARE(m_messages, (QList<QPair<QString, QString>>{qMakePair(QStringLiteral("Ошибка"), shown)}));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), doneSignals, 1000);
    if (command == GeoZonesClient::SaveGeoZone)
        QCOMPARE(saved.first().at(0).toInt(), -1);
    // Nothing changed on the server, so nothing is reloaded: an editing page
    // keeps what the operator typed.
    Quiet::wait();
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
    connect(client, &GeoZonesClient::geoZoneSaved, &context, [&](int id) { order << QStringLiteral("saved %1").arg(id > 0); });
    connect(client, &GeoZonesClient::requestDone, &context, [&] { order << QStringLiteral("done"); });
    connect(client, &GeoZonesClient::geozonesLoaded, &context, [&] { order << QStringLiteral("loaded"); });
    QSignalSpy saved(client, &GeoZonesClient::geoZoneSaved);
    client->saveGeoZone(geozone);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 5000);
    QCOMPARE(order, QStringList({"saved 1", "done", "loaded"}));
    QCOMPARE(typesOf(sent), QList<int>({PTSetGeozone, PTGetGeoGroupsList, PTGetGeozoneList}));
    const int id = saved.first().at(0).toInt();
    QVERIFY(store().org(1).geozones.contains(id));

    PBGeozone stored;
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
            QCOMPARE(row.value("level").toInt(), 1);
        }
    }
    QVERIFY(newId > 0);
    client->deleteGroup(newId);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 3, 5000);
    QCOMPARE(done.count(), 2);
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
    const DemoGeoOrg &org = store().org(1);
    const qint64 geozonesCounter = org.geozonesUpdate;
    QSignalSpy failed(client, &GeoZonesClient::requestFailed);
    switch (refusal) {
    case 0:
        client->deleteGroup(org.groups.firstKey());
        break;
    case 1: {
        PBGeozone geozone = polygonZone("Один контур");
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
    wkb.geoWKB = QByteArray("\x01\x01\x00\x00\x00", 5);
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));
    QCOMPARE(scalar(QStringLiteral("select geozone from geozones where id = %1").arg(wkb.id)).toString(), QString());
    QVERIFY(!client->geoZone(wkb.id).contains("geozone"));
    QCOMPARE(client->geoZone(wkb.id).value("name").toString(), wkb.name);

    PBGeozone record;
    client->readGeoZone(wkb.id, &record);
    record.set_z(5);
    QObject context;
    QList<PBPacket> sent;
    DemoClient::recordSent(m_connection.get(), &context, &sent);
    QSignalSpy saved(client, &GeoZonesClient::geoZoneSaved);
    QSignalSpy done(client, &GeoZonesClient::requestDone);
    QSignalSpy failed(client, &GeoZonesClient::requestFailed);
    client->saveGeoZone(record);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().at(0).toInt(), -1);
    QCOMPARE(done.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().first, QStringLiteral("Ошибка"));
    Quiet::wait(Quiet::events);
    QVERIFY(sent.isEmpty());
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
    zone.name = name;
    org.groups.first().name = name;
    GeoZonesClient *client = newClient();
    QVERIFY(reload(client));

    QCOMPARE(client->geoZone(zone.id).value("name").toString(), listed);
    PBGeozone record;
    client->readGeoZone(zone.id, &record);
    QCOMPARE(QString::fromStdString(record.name()), name);
    QCOMPARE(client->groups().size(), org.groups.size());
    bool groupFound = false;
    for (const QJsonObject &row : client->groups())
        groupFound = groupFound || row.value("name").toString() == name;
    QVERIFY(groupFound);
    QCOMPARE(scalar("select count(*) from geozones").toInt(), org.geozones.size());
}

void TestGeoZonesClient::readGeoZoneDefaults()
{
    GeoZonesClient *client = newClient();
    PBGeozone geozone;
    geozone.set_name("left over");
    geozone.set_geojson("{}");
    geozone.set_idgroup(4);
    client->readGeoZone(777, &geozone);
    QVERIFY(geozone.has_id() && geozone.id() == 0);
    QVERIFY(geozone.has_idorg() && geozone.idorg() == 0);
    QVERIFY(geozone.has_iduser() && geozone.iduser() == 0);
    QVERIFY(geozone.has_isaddress() && geozone.isaddress());
    QVERIFY(geozone.has_isactive() && geozone.isactive());
    QVERIFY(geozone.has_isborder() && !geozone.isborder());
    QVERIFY(!geozone.has_name());
    QCOMPARE(geozone.Geometry_case(), PBGeozone::GEOMETRY_NOT_SET);
    QVERIFY(!geozone.has_idgroup());
    QVERIFY(!geozone.has_data());
}

void TestGeoZonesClient::readGeoZoneFields()
{
    QVERIFY(execSql("insert into geozones_groups (id, name, id_parent) values (4, 'Группа', NULL)"));
    QVERIFY(execSql("insert into geozones (id, id_user, geozone, name, type, radius, min_duration, links, notice_in, "
                    "notice_out, z, data, is_active, is_border, is_address, id_group, id_org) values "
                    "(9, 2, '{\"type\":\"Point\",\"coordinates\":[49,55]}', 'Круг', 3, 150.5, 90061, '3,,5', 5, 2, 7, "
                    "NULL, 0, 1, 0, NULL, 1)"));
    GeoZonesClient *client = newClient();
    PBGeozone geozone;
    client->readGeoZone(9, &geozone);
    QCOMPARE(geozone.id(), 9);
    QCOMPARE(geozone.iduser(), 2);
    QCOMPARE(geozone.idorg(), 1);
    QCOMPARE(geozone.type(), 3);
    QCOMPARE(geozone.radius(), 150.5f);
    QCOMPARE(geozone.minduration(), 90061u);
    QCOMPARE(geozone.links_size(), 2);
    QCOMPARE(geozone.links(0), 3);
    QCOMPARE(geozone.links(1), 5);
    QCOMPARE(geozone.noticein(), 5);
    QCOMPARE(geozone.noticeout(), 2);
    QCOMPARE(geozone.z(), 7);
    QVERIFY(!geozone.isactive());
    QVERIFY(geozone.isborder());
    QVERIFY(!geozone.isaddress());
    QVERIFY(!geozone.has_data());
    QVERIFY(!geozone.has_idgroup());
    QCOMPARE(geozone.Geometry_case(), PBGeozone::kGeoJson);

    QVERIFY(execSql("update geozones set data = '{\"speedLimit\":\"60\"}', id_group = 4 where id = 9"));
    client->readGeoZone(9, &geozone);
    QVERIFY(geozone.has_data());
    QCOMPARE(geozone.data(), std::string(R"({"speedLimit":"60"})"));
    QVERIFY(geozone.has_idgroup());
    QCOMPARE(geozone.idgroup(), 4);
}

void TestGeoZonesClient::listWithCounterAndNoGeozonesEmptiesOrganisation()
{
    QVERIFY(execSql("insert into geozones (id, name, geozone, id_org) values (1, 'Своя', '', 1), (2, 'Чужая', '', 2)"));
    GeoZonesClient *client = newClient();
    PBGeozoneList list;
    list.set_idupdate(0);
    QSignalSpy loaded(client, &GeoZonesClient::geozonesLoaded);
    deliverGeozones(*client, list);
    QCOMPARE(loaded.count(), 1);
    QVERIFY(client->geoZones().isEmpty());
    QCOMPARE(scalar("select group_concat(name) from geozones").toString(), QStringLiteral("Чужая"));

    // Without a counter nothing is touched; the lists still come.
    QVERIFY(execSql("insert into geozones (id, name, geozone, id_org) values (3, 'Новая', '', 1)"));
    deliverGeozones(*client, PBGeozoneList());
    QCOMPARE(loaded.count(), 2);
    QCOMPARE(client->geoZones().size(), 1);
}

void TestGeoZonesClient::failedInsertKeepsPreviousCache()
{
    QVERIFY(execSql("insert into geozones (id, name, geozone, id_org) values (1, 'Прежняя', '', 1)"));
    QVERIFY(execSql("update logins set geozones_upd = 5"));
    QVERIFY(execSql("create trigger refuse before insert on geozones when new.name = 'сбой' "
                    "begin select raise(abort, 'refused'); end"));
    GeoZonesClient *client = newClient();
    PBGeozoneList list;
    list.set_idupdate(9);
    list.add_geozones()->CopyFrom(polygonZone("Первая"));
    list.add_geozones()->CopyFrom(polygonZone("сбой"));
    QSignalSpy loaded(client, &GeoZonesClient::geozonesLoaded);
    deliverGeozones(*client, list);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(scalar("select group_concat(name) from geozones").toString(), QStringLiteral("Прежняя"));
    QCOMPARE(scalar("select geozones_upd from logins").toInt(), 5);
    QCOMPARE(client->geoZones().size(), 1);
}

QTEST_MAIN(TestGeoZonesClient)
#include "tst_geozonesclient.moc"

void TestGeoZonesClient::groupTreeFromHostileCache_data()
{
    QTest::addColumn<QStringList>("rows"); // "id parent name", parent "-" for a top-level group
    QTest::addColumn<QString>("tree");     // "id:level" in tree order

    QStringList chain{QStringLiteral("1 - g01")};
    QStringList chainTree{QStringLiteral("1:0")};
    for (int id = 2; id <= 41; ++id) {
        // Every id below the top one is stored twice, so a walk that follows
        // rows rather than groups doubles at each level (2^40 rows).
        const QString row = QStringLiteral("%1 %2 g%3").arg(id).arg(id - 1).arg(id, 2, 10, QLatin1Char('0'));
        chain << row << row;
        chainTree << QStringLiteral("%1:%2").arg(id).arg(id - 1);
    }
    QTest::newRow("duplicate-ids-along-a-chain") << chain << chainTree.join(QLatin1Char(','));

    QStringList deep{QStringLiteral("1 - d")};
    QStringList deepTree{QStringLiteral("1:0")};
    for (int id = 2; id <= 100; ++id) {
        deep << QStringLiteral("%1 %2 d").arg(id).arg(id - 1);
        if (id <= 64)
            deepTree << QStringLiteral("%1:%2").arg(id).arg(id - 1);
    }
    QTest::newRow("chain-deeper-than-the-bound") << deep << deepTree.join(QLatin1Char(','));

    QTest::newRow("cycle-and-self-parent-not-shown")
        << QStringList{"1 2 a", "2 3 b", "3 1 c", "4 4 d", "5 - top", "6 5 child"} << QStringLiteral("5:0,6:1");
    QTest::newRow("first-row-of-an-id-wins")
        << QStringList{"1 - a", "2 1 b", "2 - again", "3 2 c"} << QStringLiteral("1:0,2:1,3:2");
    QTest::newRow("siblings-by-name-depth-first")
        << QStringList{"1 - Б", "2 - А", "3 1 в", "4 1 а", "5 4 x"} << QStringLiteral("2:0,1:0,4:1,5:2,3:1");
}

void TestGeoZonesClient::groupTreeFromHostileCache()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, tree);
    QSqlQuery insert(cache());
    QVERIFY(insert.prepare(QStringLiteral("insert into geozones_groups (id, name, id_parent) values (?,?,?)")));
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char(' '));
        insert.addBindValue(parts.at(0).toInt());
        insert.addBindValue(parts.at(2));
        insert.addBindValue(parts.at(1) == QLatin1String("-") ? QVariant(QVariant::Int) : QVariant(parts.at(1).toInt()));
        QVERIFY(insert.exec());
    }

    GeoZonesClient *client = newClient();
    QSignalSpy loaded(client, &GeoZonesClient::geozonesGroupsLoaded);
    client->loadGroupsFromDatabase();
    QCOMPARE(loaded.count(), 1);
    QStringList shown;
    QList<int> path; // the ids from the top down to the last group shown
    for (const QJsonObject &group : client->groups()) {
        const int level = group.value("level").toInt();
        shown << QStringLiteral("%1:%2").arg(group.value("id").toInt()).arg(level);
        // Every group hangs from the group shown last one level up.
        QVERIFY(level <= path.size());
        path = path.mid(0, level);
        QCOMPARE(group.value("idParent").toInt(), level == 0 ? 0 : path.last());
        path.append(group.value("id").toInt());
    }
    QCOMPARE(shown.join(QLatin1Char(',')), tree);
}
