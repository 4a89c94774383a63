/*
 * Reads objects, groups, information values, marks and saved lists from the cache with SQL, and
 * writes back the favourite flag and the saved lists. The object holds nothing but a connection
 * name: each call that touches the cache looks the connection up again and runs its own query on
 * it, so no result is kept between calls and even the writing methods are const. Values go in as
 * bound parameters, while conditions handed in as SQL text become part of the statement. Single
 * text values share one helper, and the group walk's statement is separate from its reader so that
 * others can run it.
 */
#include "stores/objectstore.h"

#include "stores/objectrows.h"
#include "stores/storequery.h"

#include "general/devicerules.h"

ObjectStore::ObjectStore(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

namespace {

// Gives the first column of the first row. No row and a failed statement both give std::nullopt,
// but a row whose value is NULL gives an empty string. An object that is stored without a name
// therefore answers objectName with an empty string, not with std::nullopt.
std::optional<QString> firstText(const QString &connectionName, const QString &statement, const QVariantList &values)
{
    QSqlDatabase db = StoreQuery::connection(connectionName);
    SqlQuery query(&db, QStringLiteral("[ObjectStore]"));
    if (StoreQuery::run(db, query, statement, values) && query.next())
        return query.value(0).toString();
    return std::nullopt;
}

}

bool ObjectStore::isOpen() const
{
    return StoreQuery::connection(m_connectionName).isOpen();
}

std::optional<QString> ObjectStore::objectName(int idDev) const
{
    return firstText(m_connectionName, QStringLiteral("select name from device where id_dev = ?"), {idDev});
}

std::optional<QString> ObjectStore::groupName(int idGroup) const
{
    return firstText(m_connectionName, QStringLiteral("select name from dev_groups where id_dev_group = ?"),
                     {idGroup});
}

// The max() query has no grouping, so it gives one row even over an empty table, with NULL in its
// columns. NULL converts to 0, the same value the marks start with when the read fails, so a
// caller can't tell the two cases apart.
ObjectStore::UpdateMarks ObjectStore::updateMarks() const
{
    UpdateMarks marks;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("DevicesList"));
    if (query.exec(QStringLiteral("select max(id_update_base) as max_base, max(id_update_info) as max_info, "
                                  "max(id_update) as max_states,(select max(id_update) from dev_groups) as "
                                  "max_groups, max(id_update_sensors) as max_sensors from device"))
        && query.next()) {
        marks.info = query.value(QStringLiteral("max_info")).toInt();
        marks.states = query.value(QStringLiteral("max_states")).toLongLong();
        marks.sensors = query.value(QStringLiteral("max_sensors")).toLongLong();
    }
    return marks;
}

std::optional<ObjectStore::ObjectEntry> ObjectStore::objectEntry(int idDev, bool showGroups) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("reloadDeviceItem"));
    // The where clause is appended to the statement from ObjectRows, so that statement has to end
    // where one can follow. An id without a row ends here as well.
    if (!StoreQuery::run(db, query, ObjectRows::objectQuery(showGroups) + QStringLiteral(" where id_dev = ?"), {idDev})
        || !query.next())
        return std::nullopt;
    ObjectEntry entry;
    entry.name = query.value(1).toString();
    entry.idDevType = query.value(ObjectRows::ObjectTypeColumn).toInt();
    entry.columns = ObjectRows::objectColumns(query);
    return entry;
}

bool ObjectStore::isListed(int idDev, const QString &condition, const QVariantList &values) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("DevicesList listed"));
    // The tree shows only objects that the object list has named.
    QString statement = QStringLiteral("select 1 from device as d where d.id_dev = ? and d.name is not null");
    // The brackets keep an "or" inside the condition from getting round the first two tests: with
    // "a or b" the row must still have this id and a name, and then meet a or b.
    if (!condition.isEmpty())
        statement += QStringLiteral(" and (%1)").arg(condition);
    // The id goes first because its placeholder stands before those of the condition; the caller's
    // values follow in the order of their placeholders.
    return StoreQuery::run(db, query, statement, QVariantList{idDev} + values) && query.next();
}

// Group 0 is not reported as missing, nor is a NULL group, since NULL <> 0 is not true in SQL. An
// object list with ten objects in one unknown group gives that id once. A failed read gives an
// empty set, as if no group were missing.
QSet<int> ObjectStore::missingGroups() const
{
    QSet<int> missing;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("DevicesList groups"));
    if (query.exec(QStringLiteral("select distinct id_dev_group from device where id_dev_group <> 0 and "
                                  "id_dev_group not in (select id_dev_group from dev_groups)"))) {
        while (query.next())
            missing.insert(query.value(0).toInt());
    }
    return missing;
}

// A failed read answers false, just like a group that is not there.
bool ObjectStore::hasGroup(int idGroup) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("DevicesList groups"));
    return StoreQuery::run(db, query, QStringLiteral("select 1 from dev_groups where id_dev_group = ?"), {idGroup})
        && query.next();
}

QVector<ObjectStore::InfoValue> ObjectStore::infoValues(int idDev, InfoFields fields) const
{
    // Fixed conditions of this file, never outside input.
    const QString condition = fields == InfoFields::Text ? QStringLiteral("field_type = 1")
                                                         : QStringLiteral("id_field not in (3,22,23,27,28,29)");
    QVector<InfoValue> values;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("[ObjectStore]"));
    // The join leaves out values whose field has no row in object_info_fields, as they would have
    // no name to show. The condition goes into the text through %1, and the object's id is bound.
    if (!StoreQuery::run(db, query,
                         QStringLiteral("select name,value from object_info join object_info_fields using (id_field) "
                                        "where id_dev = ? and %1 order by name")
                             .arg(condition),
                         {idDev}))
        return values;
    while (query.next())
        values.append({query.value(0).toString(), query.value(1).toString()});
    return values;
}

// Works in two reads: first the flags from the object's row, then the comments from its tags. A
// flag that is NULL counts as not set.
ObjectStore::Marks ObjectStore::marks(int idDev) const
{
    Marks marks;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery flags(&db, QStringLiteral("[ObjectStore]"));
    if (!StoreQuery::run(db, flags,
                         QStringLiteral("select coalesce(f_repair, 0), coalesce(f_downtime, 0) from device "
                                        "where id_dev = ?"),
                         {idDev})
        || !flags.next())
        return marks;
    marks.repair = flags.value(0).toInt() != 0;
    marks.downtime = flags.value(1).toInt() != 0;
    SqlQuery tags(&db, QStringLiteral("[ObjectStore]"));
    // When this second read fails the flags already found are still returned, with empty comments.
    if (!StoreQuery::run(db, tags,
                         QStringLiteral("select type, name from tags_events where id_dev = ? and id_tag <> 0 "
                                        "and type in (?, ?) order by tm"),
                         {idDev, int(DeviceRules::TagRepairComment), int(DeviceRules::TagDowntimeComment)}))
        return marks;
    // Tags come oldest first and each overwrites the one before, so the newest of its kind stays:
    // repair comments at tm 10 and tm 20 leave the text of tm 20, even if that is blank. The
    // statement lets two types through, so whatever is not a repair comment is a downtime comment.
    while (tags.next()) {
        const QString comment = tags.value(1).toString().trimmed();
        if (tags.value(0).toInt() == DeviceRules::TagRepairComment)
            marks.repairComment = comment;
        else
            marks.downtimeComment = comment;
    }
    // A comment outlives nothing: it goes with its mark.
    if (!marks.repair)
        marks.repairComment.clear();
    if (!marks.downtime)
        marks.downtimeComment.clear();
    return marks;
}

std::optional<QString> ObjectStore::infoValue(int idDev, int idField) const
{
    return firstText(m_connectionName,
                     QStringLiteral("select value from object_info where id_dev = ? and id_field = ?"),
                     {idDev, idField});
}

std::optional<QString> ObjectStore::previewPath(int idDev) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    // The media table comes with the gallery; a cache without it has no previews.
    if (!db.isOpen() || !db.tables().contains(QStringLiteral("media")))
        return std::nullopt;
    SqlQuery query(&db, QStringLiteral("[ObjectStore]"));
    // An object without a medium makes the inner select NULL, and "id = NULL" matches no row, so
    // that case ends in the same std::nullopt as a missing object.
    if (!StoreQuery::run(db, query,
                         QStringLiteral("select preview_path from media where id = "
                                        "(select id_media from device where id_dev = ?)"),
                         {idDev})
        || !query.next() || query.value(0).isNull())
        return std::nullopt;
    return query.value(0).toString();
}

// The walk starts at groups whose parent is NULL, so a group whose chain of parents doesn't lead
// to one is not in the result. The ORDER BY picks the next row to expand, deepest first: with top
// groups A and C and B under A, the rows come as A, B, C. Rows at level 63 still add their
// children, so the last possible level is 64.
QString ObjectStore::groupTreeStatement()
{
    // The depth limit stops the walk on a cycle of repeated group ids.
    return QStringLiteral(
        "WITH RECURSIVE tree(id_dev_group, name, id_parent, level) AS ("
        "SELECT id_dev_group, name, id_parent, 0 FROM dev_groups WHERE id_parent IS NULL "
        "UNION ALL SELECT a.id_dev_group, a.name, a.id_parent, tree.level + 1 AS level "
        "FROM dev_groups a JOIN tree ON a.id_parent = tree.id_dev_group WHERE tree.level < 64 "
        "ORDER BY level DESC, name) "
        "SELECT * FROM tree;");
}

QVector<ObjectStore::GroupRow> ObjectStore::groupTree() const
{
    QVector<GroupRow> rows;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("[ObjectStore]"));
    if (!query.exec(groupTreeStatement()))
        return rows;
    // The statement yields id, name, parent, level, while GroupRow takes id, parent, level, name;
    // hence the order of the indexes. The parent stays a QVariant to keep its NULL.
    while (query.next())
        rows.append({query.value(0).toInt(), query.value(2), query.value(3).toInt(), query.value(1).toString()});
    return rows;
}

// An empty vector means that nothing matched, std::nullopt that the read failed. The values are
// bound as text, one per placeholder and in order.
std::optional<QVector<int>> ObjectStore::objectIds(const QString &condition, const QStringList &values) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("[ObjectStore]"));
    QString statement = QStringLiteral("select id_dev from device d");
    if (!condition.isEmpty())
        statement += QStringLiteral(" where ") + condition;
    QVariantList bound;
    for (const QString &value : values)
        bound.append(value);
    if (!StoreQuery::run(db, query, statement, bound))
        return std::nullopt;
    QVector<int> ids;
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

// The number of changed rows is not looked at, so the answer does not tell whether an object with
// this id exists.
bool ObjectStore::setFavorite(int idDev, int favorite) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("[ObjectStore]"));
    return StoreQuery::run(db, query, QStringLiteral("update device set f_favorite = ? where id_dev = ?"),
                           {favorite, idDev});
}

std::optional<QVector<ObjectStore::SavedList>> ObjectStore::savedLists() const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("[ObjectStore]"));
    if (!query.exec(QStringLiteral("select id, name, state, z from dev_lists order by z")))
        return std::nullopt;
    QVector<SavedList> lists;
    while (query.next())
        lists.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toByteArray()});
    return lists;
}

// Delete and inserts share one transaction, so another connection sees either the old set or the
// new one. An empty vector leaves no lists stored. Position 2 is written as both id 2 and z 2;
// savedLists sorts by z and takes the position back from id, so the two must stay equal.
ObjectStore::Write ObjectStore::replaceSavedLists(const QVector<SavedList> &lists) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    if (!db.isOpen())
        return Write::NoCache;
    SqlQuery query(&db, QStringLiteral("[ObjectStore]"));
    query.transaction();
    query.exec(QStringLiteral("delete from dev_lists"));
    for (const SavedList &list : lists) {
        query.prepare(QStringLiteral("insert into dev_lists (id, name, state, z) values (?, ?, ?, ?);"));
        query.addBindValue(list.position);
        query.addBindValue(list.name);
        query.addBindValue(list.state);
        query.addBindValue(list.position);
        query.exec();
    }
    return query.commit() ? Write::Done : Write::Failed;
}
