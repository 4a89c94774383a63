/*
 * Binds values by position, so the list must follow the order of the "?" marks; a failed prepare
 * ends before binding.
 */
#include "stores/storequery.h"

namespace StoreQuery {

QSqlDatabase connection(const QString &connectionName)
{
    return QSqlDatabase::database(connectionName, false);
}

bool run(QSqlDatabase &db, SqlQuery &query, const QString &statement, const QVariantList &values)
{
    if (!db.isOpen() || !query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

}
