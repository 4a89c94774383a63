#include "stores/objectstore.h"

#include "stores/storequery.h"

ObjectStore::ObjectStore(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

namespace {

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
    while (query.next())
        rows.append({query.value(0).toInt(), query.value(2), query.value(3).toInt(), query.value(1).toString()});
    return rows;
}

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
