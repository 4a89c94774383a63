#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include "general/sqlquery.h"

// What every store does before reading: find the named connection without
// opening it, prepare the statement and bind the values in order.
namespace StoreQuery {

// The named connection as it is; an unknown name gives an invalid, closed one.
QSqlDatabase connection(const QString &connectionName);

// False when the connection is not open or the statement failed (SqlQuery
// logs the failure under its tag).
bool run(QSqlDatabase &db, SqlQuery &query, const QString &statement, const QVariantList &values = {});

}
