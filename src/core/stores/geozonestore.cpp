/*
 * Keeps geozones, geozone groups and routes in SQL tables and reads them back as JSON objects or,
 * for a single geozone, as a protobuf message. The three replacing methods hand a clearing
 * statement, an insert and a function that binds one row to a shared helper, which writes rows and
 * update counter in the same transaction. The readers run independently of each other and turn
 * stored NULLs back into defaults or unset fields. What the writers store as NULL, empty text or
 * 0/1 is therefore a contract with the readers. Each call looks the connection up by name, so it
 * must already be open in the calling thread.
 */
#include "stores/geozonestore.h"

#include <QHash>
#include <QJsonDocument>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <functional>

#include "general/sqlquery.h"
#include "general/tablecells.h"

namespace {

// A text column is never NULL where the reader expects text.
QString text(const std::string &value)
{
    // A null QString is bound as SQL NULL, so it is swapped for an empty string that is not null.
    QString result = QString::fromStdString(value);
    return result.isNull() ? QString(QLatin1String("")) : result;
}

// A typed null that is bound as SQL NULL. It marks an optional field as absent, which 0 or an
// empty text could not do.
QVariant nullValue()
{
    return QVariant(QVariant::String);
}

// Links 3 and 15 become "3,15", which geoZone() splits again. Without links the text has no parts,
// and geoZone() adds none.
QString joinLinks(const PBGeozone &geozone)
{
    QStringList parts;
    parts.reserve(geozone.links_size());
    for (int link : geozone.links())
        parts.append(QString::number(link));
    return parts.join(QLatin1Char(','));
}

// A parent of 0 stands in for NULL here and cannot be told from a stored 0, so groupTree() records
// the top-level ids separately.
struct StoredGroup
{
    int id = 0;
    QString name;
    int idParent = 0;
};

// Replaces cached rows in one transaction: the clearing statement (bound to
// the organisation when byOrg), one insert per row, then the counter of the
// organisation's logins rows. When a statement fails the commit rolls
// everything back, so the cache keeps its previous rows and counter and the
// next request asks for the complete set again.
bool replace(const QString &connectionName, int idOrg, const QString &clear, bool byOrg, const QString &insert,
             int rows, const std::function<void(SqlQuery &, int)> &bindRow, GeoZoneStore::Counter counter,
             qint64 newCounter)
{
    // With false Qt does not open a closed connection on its own.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    SqlQuery query(&db);
    query.transaction();
    query.prepare(clear);
    // Values are bound by position, so the id may be added only when the clearing statement has a
    // placeholder for it.
    if (byOrg)
        query.addBindValue(idOrg);
    query.exec();
    query.prepare(insert);
    // The insert is prepared once and run per row, so bindRow must bind a value for every
    // placeholder, in column order, each time. With no rows the table is just cleared and the
    // counter still written.
    for (int i = 0; i < rows; ++i) {
        bindRow(query, i);
        query.exec();
    }
    // The column is one of three fixed names; the values are bound.
    query.prepare(QStringLiteral("update logins set %1 = ? where id_org = ?")
                      .arg(GeoZoneStore::counterColumn(counter)));
    // The counter goes to every logins row of the organisation, while counter() reads it through a
    // single user's row. Users of one organisation thus share it.
    query.addBindValue(newCounter);
    query.addBindValue(idOrg);
    query.exec();
    return query.commit();
}

}

GeoZoneStore::GeoZoneStore(const QString &connectionName)
    : m_connectionName(connectionName)
{
}

// The result is pasted into SQL text, where a column name cannot be bound, so it must stay one of
// these fixed names. An enumerator added without a case of its own would end up at the routes
// column.
QString GeoZoneStore::counterColumn(Counter which)
{
    switch (which) {
    case GroupsCounter:
        return QStringLiteral("geozones_groups_upd");
    case GeoZonesCounter:
        return QStringLiteral("geozones_upd");
    case RoutesCounter:
        break;
    }
    return QStringLiteral("routes_upd");
}

qint64 GeoZoneStore::counter(Counter which, int idUser) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    // The column name is one of three fixed names; the user id is bound.
    query.prepare(QStringLiteral("select %1 from logins where id_user = ?").arg(counterColumn(which)));
    query.addBindValue(idUser);
    // A failed query and a missing row both read as 0, so the caller cannot tell them apart.
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

// The organisation only selects whose counter is written; the group rows carry no organisation.
bool GeoZoneStore::replaceGroups(const PBGeoGroupsList &list, int idOrg) const
{
    return replace(m_connectionName, idOrg, QStringLiteral("delete from geozones_groups"), false,
                   QStringLiteral("insert into geozones_groups (id, name, id_parent) values (?,?,?)"),
                   list.groups_size(),
                   [&list](SqlQuery &query, int i) {
                       // The list is captured by reference, which is sound because replace() runs
                       // this function before it returns.
                       const PBGeoGroup &group = list.groups(i);
                       query.addBindValue(group.id());
                       query.addBindValue(text(group.name()));
                       // NULL is what groupTree() takes as top level. A stored 0 would make the
                       // group a child of group 0 instead.
                       query.addBindValue(group.has_idparent() ? QVariant(group.idparent()) : nullValue());
                   },
                   GroupsCounter, qint64(list.idupdate()));
}

bool GeoZoneStore::replaceGeoZones(const PBGeozoneList &list, int idOrg) const
{
    return replace(
        m_connectionName, idOrg, QStringLiteral("delete from geozones where id_org = ?"), true,
        QStringLiteral("insert into geozones (id, id_user, geozone, name, type, radius, min_duration, links, "
                       "notice_in, notice_out, z, data, is_active, is_border, is_address, id_group, id_org) "
                       "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        list.geozones_size(),
        [&list, idOrg](SqlQuery &query, int i) {
            // The values below follow the insert's column list one by one; a column added or moved
            // there needs the same change here.
            const PBGeozone &geozone = list.geozones(i);
            query.addBindValue(geozone.id());
            query.addBindValue(geozone.iduser());
            // The geometry is a choice between kinds. Any kind but GeoJSON is stored as empty
            // text, which geoZones() cannot parse, so that geozone is listed without its geometry.
            query.addBindValue(geozone.Geometry_case() == PBGeozone::kGeoJson ? text(geozone.geojson())
                                                                               : text(std::string()));
            query.addBindValue(text(geozone.name()));
            query.addBindValue(geozone.type());
            query.addBindValue(double(geozone.radius()));
            // Widened to 64 bits so that a value above 2147483647, such as 3000000000, stays
            // positive; geoZone() reads it back the same way.
            query.addBindValue(qint64(geozone.minduration()));
            query.addBindValue(joinLinks(geozone));
            query.addBindValue(geozone.noticein());
            query.addBindValue(geozone.noticeout());
            query.addBindValue(geozone.z());
            // Keeps absent data apart from empty data: geoZone() sets the field again only when
            // the column is not NULL.
            query.addBindValue(geozone.has_data() ? QVariant(text(geozone.data())) : nullValue());
            // The flags are stored as 0 or 1, and the readers test for anything but 0.
            query.addBindValue(int(geozone.isactive()));
            query.addBindValue(int(geozone.isborder()));
            query.addBindValue(int(geozone.isaddress()));
            // Without a group the column is NULL: geoZone() then leaves the field unset, while the
            // lists report group 0.
            query.addBindValue(geozone.has_idgroup() ? QVariant(geozone.idgroup()) : nullValue());
            // The id comes from the parameter, not from the message, so the clearing statement of
            // the next replacement matches exactly these rows.
            query.addBindValue(idOrg);
        },
        GeoZonesCounter, qint64(list.idupdate()));
}

bool GeoZoneStore::replaceRoutes(const PBTable &table, int idOrg) const
{
    // Leaves out the closing row: 4 rows give 3 routes, read from rows 0 to 2, and the counter is
    // cell 7 of row 2. An empty table would give -1, which is raised to 0 so that no row is read.
    const int routes = qMax(0, table.rows_size() - 1);
    return replace(m_connectionName, idOrg, QStringLiteral("delete from routes where id_org = ?"), true,
                   QStringLiteral("insert into routes (id, id_user, name, geozones_list, max_duration, max_length, "
                                  "control_geozone, id_org) values (?, ?, ?, ?, ?, ?, ?, ?)"),
                   routes,
                   [&table, idOrg](SqlQuery &query, int i) {
                       const PBTableRow &row = table.rows(i);
                       // Cells 0 to 6 are in the same order as the insert's first seven columns.
                       query.addBindValue(TableCells::intAt(row, 0));
                       query.addBindValue(TableCells::intAt(row, 1));
                       query.addBindValue(TableCells::stringAt(row, 2));
                       query.addBindValue(TableCells::stringAt(row, 3));
                       query.addBindValue(TableCells::intAt(row, 4));
                       query.addBindValue(TableCells::doubleAt(row, 5));
                       query.addBindValue(TableCells::intAt(row, 6));
                       query.addBindValue(idOrg);
                   },
                   RoutesCounter, routes > 0 ? TableCells::intAt(table.rows(routes - 1), 7) : 0);
}

// Works in three steps: reads the rows without repeated ids, sorts them and sorts their indexes by
// parent, then walks them with an explicit stack instead of recursion. Groups 5 and 6 that name
// each other as parent have no NULL parent between them, so the walk does not reach them.
QList<QJsonObject> GeoZoneStore::groupTree() const
{
    // The tree is built here rather than by a recursive query: repeated ids
    // along a parent chain make such a query's rows grow without bound.
    constexpr int MaxDepth = 64;
    QList<StoredGroup> stored;
    QSet<int> seen;
    QSet<int> roots;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    if (!query.exec(QStringLiteral("select id, name, id_parent from geozones_groups order by rowid")))
        return {};
    while (query.next()) {
        const int id = query.value(0).toInt();
        // The rows come in rowid order, so the first one stored under an id wins.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const bool top = query.value(2).isNull();
        if (top)
            roots.insert(id);
        stored.append({id, query.value(1).toString(), top ? 0 : query.value(2).toInt()});
    }
    // Names compare by character code, so "Zone" sorts before "area"; equal names keep their
    // stored order. This must come before the indexes are collected below, since sorting later
    // would make them point at other rows.
    std::stable_sort(stored.begin(), stored.end(),
                     [](const StoredGroup &a, const StoredGroup &b) { return a.name < b.name; });
    // Both hold indexes into the sorted list and are filled in its order, so siblings are already
    // by name.
    QList<int> topLevel;
    QHash<int, QList<int>> children;
    for (int i = 0; i < stored.size(); ++i) {
        if (roots.contains(stored.at(i).id))
            topLevel.append(i);
        else
            children[stored.at(i).idParent].append(i);
    }

    QList<QJsonObject> tree;
    QSet<int> visited;
    // Pending rows as (index, level), the next one last.
    QVector<QPair<int, int>> pending;
    // Pushed backwards because the last entry is taken first. With top groups A and B, where A has
    // the child A1, the stack starts as B, A; taking A pushes A1, and the result is A, A1, B.
    for (int i = topLevel.size() - 1; i >= 0; --i)
        pending.append({topLevel.at(i), 0});
    while (!pending.isEmpty()) {
        const QPair<int, int> next = pending.takeLast();
        const StoredGroup &row = stored.at(next.first);
        if (visited.contains(row.id))
            continue;
        visited.insert(row.id);
        const int level = next.second;
        tree.append(QJsonObject{
            {QStringLiteral("id"), row.id},
            {QStringLiteral("name"), row.name},
            {QStringLiteral("idParent"), row.idParent},
            {QStringLiteral("level"), level},
        });
        // Levels run from 0 to 63: a group at level 63 is still listed, but its subgroups are not.
        if (level + 1 >= MaxDepth)
            continue;
        // A group without subgroups gives an empty list, and value() adds no entry to the hash for
        // it.
        const QList<int> below = children.value(row.id);
        for (int i = below.size() - 1; i >= 0; --i)
            pending.append({below.at(i), level + 1});
    }
    return tree;
}

QList<QJsonObject> GeoZoneStore::geoZones(int idOrg) const
{
    QList<QJsonObject> rows;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    // The database sorts here, by the column's collation, so the order may differ from the one
    // groupTree() gives the same names.
    query.prepare(QStringLiteral("select id, geozone, name, type, radius, is_border, id_group from geozones "
                                 "where id_org = ? order by name"));
    query.addBindValue(idOrg);
    if (!query.exec())
        return rows;
    while (query.next()) {
        QJsonObject row{
            {QStringLiteral("id"), query.value(0).toInt()},
            // The name as stored: scripts and markup escape it where it enters them.
            {QStringLiteral("name"), query.value(2).toString()},
            {QStringLiteral("type"), query.value(3).toInt()},
            {QStringLiteral("radius"), query.value(4).toDouble()},
            {QStringLiteral("isBorder"), query.value(5).toInt() != 0},
            {QStringLiteral("idGroup"), query.value(6).toInt()},
        };
        QJsonParseError error;
        const QJsonDocument geometry = QJsonDocument::fromJson(query.value(1).toString().toUtf8(), &error);
        // The object test is needed besides the error test, as an array is valid JSON too. When
        // either fails the row stays in the list without the key "geozone", so readers must expect
        // it to be missing.
        if (error.error == QJsonParseError::NoError && geometry.isObject())
            row.insert(QStringLiteral("geozone"), geometry.object());
        rows.append(row);
    }
    return rows;
}

QList<QJsonObject> GeoZoneStore::geoZoneNames() const
{
    QList<QJsonObject> rows;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    if (!query.exec(QStringLiteral("select id, name, id_group from geozones order by name;")))
        return rows;
    while (query.next()) {
        // A NULL group becomes 0 here, as in geoZones().
        rows.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toInt()},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("idGroup"), query.value(2).toInt()},
        });
    }
    return rows;
}

QList<QJsonObject> GeoZoneStore::routes(int idOrg) const
{
    QList<QJsonObject> rows;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    query.prepare(QStringLiteral("select id, name, geozones_list, max_duration, max_length, control_geozone "
                                 "from routes where id_org = ? order by name"));
    query.addBindValue(idOrg);
    if (!query.exec())
        return rows;
    while (query.next()) {
        // The geozone list is passed on as the stored text, not split into ids.
        rows.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toInt()},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("geozones_list"), query.value(2).toString()},
            {QStringLiteral("max_duration"), query.value(3).toInt()},
            {QStringLiteral("max_length"), query.value(4).toInt()},
            {QStringLiteral("control_geozone"), query.value(5).toInt()},
        });
    }
    return rows;
}

// Rebuilds the message from the columns replaceGeoZones() writes. The row is looked up by id
// alone, whatever its organisation, and a failed query looks the same as an unknown id.
std::optional<PBGeozone> GeoZoneStore::geoZone(int id) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    query.prepare(QStringLiteral("select type, id_org, id_user, name, min_duration, geozone, radius, z, data, "
                                 "notice_in, notice_out, links, is_address, is_active, is_border, id_group "
                                 "from geozones where id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    PBGeozone geozone;
    geozone.set_id(id);
    geozone.set_type(query.value(0).toInt());
    geozone.set_idorg(query.value(1).toInt());
    geozone.set_iduser(query.value(2).toInt());
    geozone.set_name(query.value(3).toString().toStdString());
    geozone.set_minduration(quint32(query.value(4).toLongLong()));
    // Setting this field selects GeoJSON as the geometry kind even when the stored text is empty,
    // so callers must look at the text, not just the kind.
    geozone.set_geojson(query.value(5).toString().toStdString());
    geozone.set_radius(query.value(6).toFloat());
    geozone.set_z(query.value(7).toInt());
    if (!query.value(8).isNull())
        geozone.set_data(query.value(8).toString().toStdString());
    geozone.set_noticein(query.value(9).toInt());
    geozone.set_noticeout(query.value(10).toInt());
    // "3,15" gives the links 3 and 15. Splitting an empty text would otherwise yield one empty
    // part, which toInt() would turn into a link to 0.
    for (const QString &part : query.value(11).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        geozone.add_links(part.trimmed().toInt());
    geozone.set_isaddress(query.value(12).toInt() != 0);
    geozone.set_isactive(query.value(13).toInt() != 0);
    geozone.set_isborder(query.value(14).toInt() != 0);
    // Reading NULL as 0 would make the geozone look as if it had a group with the id 0.
    if (!query.value(15).isNull())
        geozone.set_idgroup(query.value(15).toInt());
    return geozone;
}
