// The geozones client's cache: replies written into it as they come, what
// is read back from it, and the group tree built from a cache that may hold
// anything.
#include <QSignalSpy>

#include "geozonesclienttest.h"
#include "table.pb.h"

namespace {

// Appends a row whose values carry no column names, so their order alone gives them meaning: id,
// 1, name, points, 3600, 25.0, 0, counter. The table keeps ownership of the returned row.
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
    // The spy has to exist before the call, or a signal emitted inside the slot would be missed.
    QSignalSpy loaded(&client, &GeoZonesClient::geozonesLoaded);
    // The slot is looked up by its name and argument types at run time. If either changes, the
    // build still passes and invokeMethod returns false here.
    QVERIFY(QMetaObject::invokeMethod(&client, "onGetGeoZones", Qt::DirectConnection, Q_ARG(PBGeozoneList, list),
                                      Q_ARG(bool, true)));
    // The count is checked first because wait() only notices a signal emitted after it starts.
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
}

// Hands a table to the routes slot and returns once a routes list has been announced. A failed
// QVERIFY leaves only this helper, so callers that need an exact number of signals keep their own
// spy.
void deliverRoutes(GeoZonesClient &client, const PBTable &table)
{
    QSignalSpy loaded(&client, &GeoZonesClient::routesLoaded);
    QVERIFY(QMetaObject::invokeMethod(&client, "onGetRoutes", Qt::DirectConnection, Q_ARG(PBTable, table),
                                      Q_ARG(bool, true)));
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
}

}

void TestGeoZonesClient::routesTable_data()
{
    // Counts the route rows without the closing one, which the test appends itself: 2 here means
    // three rows in the reply.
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
    // A stale route of organisation 1 must vanish with the reply, while the next one, of
    // organisation 2, must survive it.
    QVERIFY(execSql("insert into routes (id, name, geozones_list, id_org) values (99, 'Старый', '1', 1)"));
    QVERIFY(execSql("insert into routes (id, name, geozones_list, id_org) values (98, 'Чужой', '1', 2)"));
    // Starting from 7 shows that the expected 12 or 0 was really written and was not there before.
    QVERIFY(execSql("update logins set routes_upd = 7"));
    GeoZonesClient *client = newClient();

    PBTable table;
    // Two rows give id 20 named "Б" with counter 11, then id 21 named "А" with counter 12. The
    // names run against the order of arrival, so sorting becomes visible.
    for (int i = 0; i < routeRows; ++i)
        routeRow(&table, 20 + i, i == 0 ? "Б" : "А", "3,-4", 11 + i);
    // The closing row's 999 must not reach routes_upd, nor may the row show up as a route.
    routeRow(&table, 0, "", "", 999);
    QSignalSpy loaded(client, &GeoZonesClient::routesLoaded);
    deliverRoutes(*client, table);

    QCOMPARE(loaded.count(), 1);
    QCOMPARE(client->routes().size(), routes);
    QCOMPARE(scalar("select routes_upd from logins").toInt(), counter);
    QCOMPARE(scalar("select count(*) from routes where id_org = 2").toInt(), 1);
    // Without routes the list is empty and first() has nothing to return.
    if (routes == 2) {
        const QJsonObject first = client->routes().first();
        QCOMPARE(first.value("name").toString(), QStringLiteral("А"));
        QCOMPARE(first.value("id").toInt(), 21);
        QCOMPARE(first.value("geozones_list").toString(), QStringLiteral("3,-4"));
        QCOMPARE(first.value("max_duration").toInt(), 3600);
        // The length was sent as the double 25.0 and is read back as a whole number.
        QCOMPARE(first.value("max_length").toInt(), 25);
        QCOMPARE(first.value("control_geozone").toInt(), 0);
    }
}

// Reads an id this test never stored into a message that already holds values. The old name,
// geometry and group must be gone afterwards, and the basic fields set to defaults.
void TestGeoZonesClient::readGeoZoneDefaults()
{
    GeoZonesClient *client = newClient();
    PBGeozone geozone;
    geozone.set_name("left over");
    geozone.set_geojson("{}");
    geozone.set_idgroup(4);
    client->readGeoZone(777, &geozone);
    // Checking has_id() as well tells a zero that was written from an unset field, which also
    // reads as 0.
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
    // The flags stored here (inactive, border, not an address) are the reverse of the defaults for
    // a missing row, so a read that fell back to defaults would fail.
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
    // QCOMPARE needs the same type on both sides, hence the unsigned literal.
    QCOMPARE(geozone.minduration(), 90061u);
    // The stored text '3,,5' has an empty piece in the middle, which is skipped and does not
    // become a link 0.
    QCOMPARE(geozone.links_size(), 2);
    QCOMPARE(geozone.links(0), 3);
    QCOMPARE(geozone.links(1), 5);
    QCOMPARE(geozone.noticein(), 5);
    QCOMPARE(geozone.noticeout(), 2);
    QCOMPARE(geozone.z(), 7);
    QVERIFY(!geozone.isactive());
    QVERIFY(geozone.isborder());
    QVERIFY(!geozone.isaddress());
    // A NULL column leaves its field unset, not empty or zero.
    QVERIFY(!geozone.has_data());
    QVERIFY(!geozone.has_idgroup());
    QCOMPARE(geozone.Geometry_case(), PBGeozone::kGeoJson);

    // The same message is read into again, now that both NULL columns have values.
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
    // Setting the counter to 0 still makes it present, and presence is what lets an empty list
    // clear the organisation.
    list.set_idupdate(0);
    QSignalSpy loaded(client, &GeoZonesClient::geozonesLoaded);
    deliverGeozones(*client, list);
    QCOMPARE(loaded.count(), 1);
    QVERIFY(client->geoZones().isEmpty());
    // group_concat joins the names of whatever rows remain, so one comparison shows that the own
    // geozone is gone and the foreign one kept.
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
    // Only the second geozone is refused, so the failure comes midway. The previous row must be
    // back, the first new one absent and the counter still 5, not 9.
    QVERIFY(execSql("create trigger refuse before insert on geozones when new.name = 'сбой' "
                    "begin select raise(abort, 'refused'); end"));
    GeoZonesClient *client = newClient();
    PBGeozoneList list;
    list.set_idupdate(9);
    list.add_geozones()->CopyFrom(polygonZone("Первая"));
    list.add_geozones()->CopyFrom(polygonZone("сбой"));
    QSignalSpy loaded(client, &GeoZonesClient::geozonesLoaded);
    deliverGeozones(*client, list);
    // A failed write still ends in one list, read from the kept cache.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(scalar("select group_concat(name) from geozones").toString(), QStringLiteral("Прежняя"));
    QCOMPARE(scalar("select geozones_upd from logins").toInt(), 5);
    QCOMPARE(client->geoZones().size(), 1);
}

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
        // Top-level is level 0, so id 64 sits at level 63 and is the last one expected; ids 65 to
        // 100 are stored but not shown.
        if (id <= 64)
            deepTree << QStringLiteral("%1:%2").arg(id).arg(id - 1);
    }
    QTest::newRow("chain-deeper-than-the-bound") << deep << deepTree.join(QLatin1Char(','));

    // Groups 1, 2 and 3 are each other's ancestors and 4 is its own parent, so no top-level group
    // leads to them. Only 5 and its child 6 are reachable.
    QTest::newRow("cycle-and-self-parent-not-shown")
        << QStringList{"1 2 a", "2 3 b", "3 1 c", "4 4 d", "5 - top", "6 5 child"} << QStringLiteral("5:0,6:1");
    // Id 2 is first stored under 1 and later as top-level. The later row is ignored, which keeps 3
    // at level 2.
    QTest::newRow("first-row-of-an-id-wins")
        << QStringList{"1 - a", "2 1 b", "2 - again", "3 2 c"} << QStringLiteral("1:0,2:1,3:2");
    // "А" precedes "Б" and "а" precedes "в", yet 5 comes before 3 because a group's children
    // follow it before its next sibling.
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
        // A QVariant built from a type alone is null and is bound as SQL NULL, the mark of a
        // top-level group.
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
        // Cuts the path back to the ancestors of this group. In the sibling case the path is 1,4,5
        // when id 3 arrives at level 1; it becomes 1, so the parent must be 1.
        path = path.mid(0, level);
        QCOMPARE(group.value("idParent").toInt(), level == 0 ? 0 : path.last());
        path.append(group.value("id").toInt());
    }
    QCOMPARE(shown.join(QLatin1Char(',')), tree);
}
