/*
 * Keeps the "templates" cache table: reads its rows, replaces one from a server message and
 * deletes one. The object holds just the connection's name and looks the connection up again in
 * every call, so it must be used on the thread that owns that connection. templates, find and
 * otherPaths read, while record and remove change a row by its id.
 */
#include "stores/reporttemplatestore.h"

#include <QSqlDatabase>

#include "general/sqlquery.h"
#include "reports.pb.h"

ReportTemplateStore::ReportTemplateStore(const QString &connectionName)
    : m_connectionName(connectionName)
{
}

QList<ReportTemplateRow> ReportTemplateStore::templates() const
{
    QList<ReportTemplateRow> rows;
    // The false keeps the lookup from opening a closed connection; the query then fails and the
    // list stays empty.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    if (!query.exec(QStringLiteral("select id, name, version, path from templates order by name")))
        return rows;
    while (query.next()) {
        // Read through 64 bits, because a version above 2147483647 does not fit the signed int
        // that toInt gives.
        rows.append({query.value(0).toInt(), query.value(1).toString(), quint32(query.value(2).toLongLong()),
                     query.value(3).toString()});
    }
    return rows;
}

std::optional<ReportTemplateRow> ReportTemplateStore::find(int id) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    query.prepare(QStringLiteral("select name, version, path from templates where id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return ReportTemplateRow{id, query.value(0).toString(), quint32(query.value(1).toLongLong()),
                             query.value(2).toString()};
}

QStringList ReportTemplateStore::otherPaths(int id) const
{
    QStringList paths;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    // Rows are told apart by id, not by path, so a path that id shares with another row is still
    // in the list.
    query.prepare(QStringLiteral("select path from templates where id <> ?"));
    query.addBindValue(id);
    if (!query.exec())
        return paths;
    while (query.next())
        paths.append(query.value(0).toString());
    return paths;
}

bool ReportTemplateStore::record(const PBReportTemplate &entry) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    // Delete and insert together also cover a new template, for which the delete matches nothing.
    // The results of the single statements are not looked at; the answer comes from commit.
    query.transaction();
    query.prepare(QStringLiteral("delete from templates where id = ?"));
    query.addBindValue(entry.id());
    query.exec();
    query.prepare(QStringLiteral("insert into templates (id, id_org, id_user, name, version, path) values (?,?,?,?,?,?)"));
    query.addBindValue(entry.id());
    // A missing organisation or user is stored as NULL, not as the message's default of 0.
    query.addBindValue(entry.has_idorg() ? QVariant(entry.idorg()) : QVariant(QVariant::Int));
    query.addBindValue(entry.has_iduser() ? QVariant(entry.iduser()) : QVariant(QVariant::Int));
    query.addBindValue(QString::fromStdString(entry.name()));
    query.addBindValue(qlonglong(entry.version()));
    query.addBindValue(QString::fromStdString(entry.path()));
    query.exec();
    return query.commit();
}

bool ReportTemplateStore::remove(int id) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db);
    query.prepare(QStringLiteral("delete from templates where id = ?"));
    query.addBindValue(id);
    // True also when no row had this id.
    return query.exec();
}
