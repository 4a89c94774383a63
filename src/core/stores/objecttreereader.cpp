/*
 * Reads the data an object tree is built from: groups in tree order, objects sorted by group,
 * icons, type names and the newest state version. Each method looks the connection up by name and
 * runs one select, so separate calls are separate reads and may see different states of the cache.
 * A failed read looks like an empty table: an empty container or std::nullopt. The two plain
 * id-to-text tables go through one shared helper.
 */
#include "stores/objecttreereader.h"

#include "stores/storequery.h"

ObjectTreeReader::ObjectTreeReader(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

QVector<DevicesCatalogue::Group> ObjectTreeReader::groupTree() const
{
    QVector<Group> groups;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("groupTree"));
    // Forward-only results are not cached by Qt, which saves memory on a single pass; it has to be
    // set before the statement runs.
    query.setForwardOnly(true);
    // With the ORDER BY inside the recursion SQLite walks depth first: a
    // group, then its subtree, siblings by name.
    const QString statement = QStringLiteral(
        "WITH RECURSIVE tree(id_dev_group, name, id_parent, level, id_org, id_user) "
        "AS (SELECT id_dev_group, name, id_parent, 0, id_org, id_user FROM dev_groups "
        "WHERE id_parent IS NULL "
        "UNION ALL SELECT a.id_dev_group, a.name, a.id_parent, tree.level + 1 as level, "
        "a.id_org, a.id_user FROM dev_groups a JOIN tree ON a.id_parent = tree.id_dev_group "
        "WHERE tree.level < ? ORDER BY level DESC, name) SELECT * FROM tree;");
    if (!StoreQuery::run(db, query, statement, {MaxGroupDepth}))
        return groups;
    while (query.next()) {
        Group group;
        group.id = query.value(0).toInt();
        group.name = query.value(1).toString();
        // A top group has a NULL parent, which becomes 0 here.
        group.idParent = query.value(2).toInt();
        group.level = query.value(3).toInt();
        group.idOrg = query.value(4).toInt();
        group.idUser = query.value(5).toInt();
        groups.append(group);
    }
    return groups;
}

// Sorting by group first puts the objects of one group next to each other, by name within it.
// SQLite sorts NULL first, so objects without a group lead the list and get group 0; a NULL name
// becomes an empty one.
QVector<DevicesCatalogue::Object> ObjectTreeReader::objectsByGroup() const
{
    QVector<Object> objects;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("objectsByGroup"));
    query.setForwardOnly(true);
    if (!StoreQuery::run(db, query,
                         QStringLiteral("select id_dev, id_dev_group, name, id_icon from device "
                                        "order by id_dev_group, name")))
        return objects;
    while (query.next())
        objects.append({query.value(0).toInt(), query.value(1).toInt(), query.value(2).toString(),
                        query.value(3).toInt()});
    return objects;
}

// Finds icons whose source contains the given text: "sensors" is bound as "%sensors%". A % or _
// inside the text acts as a wildcard, and an empty text matches each icon that has a source.
PBDevIcons ObjectTreeReader::icons(const QString &set) const
{
    PBDevIcons icons;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("icons"));
    query.setForwardOnly(true);
    if (!StoreQuery::run(db, query,
                         QStringLiteral("select id, name, source, group_name from icons "
                                        "where source like ? order by name, id"),
                         {QStringLiteral("%") + set + QStringLiteral("%")}))
        return icons;
    while (query.next()) {
        // The new icon belongs to the message, so the pointer must not be deleted.
        PBDevIcon *icon = icons.add_icons();
        icon->set_id(query.value(0).toInt());
        icon->set_name(query.value(1).toString().toStdString());
        icon->set_source(query.value(2).toString().toStdString());
        icon->set_groupname(query.value(3).toString().toStdString());
    }
    return icons;
}

QHash<int, QString> ObjectTreeReader::sensorIconSources() const
{
    return readTable(QStringLiteral("select id, source from icons where source like '%sensors%'"));
}

QHash<int, QString> ObjectTreeReader::devTypeNames() const
{
    return readTable(QStringLiteral("select id_dev_type, name from dev_types"));
}

std::optional<qint64> ObjectTreeReader::newestStateVersion() const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("newestStateVersion"));
    // max() over no rows still gives one row holding NULL, so the NULL check is what detects that
    // there is no version. Negative versions are left out: -1, 5 and 9 give 9, while -1 alone
    // gives std::nullopt.
    if (!StoreQuery::run(db, query, QStringLiteral("select max(id_update) from device where id_update > -1"))
        || !query.next() || query.value(0).isNull())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// The statement must select an integer key first and a text second. If a key repeats, the later
// row replaces the earlier one.
QHash<int, QString> ObjectTreeReader::readTable(const QString &statement) const
{
    QHash<int, QString> table;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("readTable"));
    query.setForwardOnly(true);
    if (StoreQuery::run(db, query, statement)) {
        while (query.next())
            table.insert(query.value(0).toInt(), query.value(1).toString());
    }
    return table;
}
