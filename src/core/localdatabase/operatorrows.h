#pragma once

#include <QString>

class QSqlDatabase;

// What a cache file holds of the operator's own hand, which only this
// machine has (the README's "The local cache" lists it): the saved lists, the
// favourites and the notices the operator closed or acknowledged.
namespace OperatorRows {

// Unknown where the file cannot tell: unreadable, or tables and columns this
// version does not know.
enum class Holdings { Unknown, Nothing, OperatorRows };

// Read on an open connection (tag names it in log lines).
Holdings of(QSqlDatabase *db, const QString &tag);

// Of a file no connection has open, read without writing it.
Holdings ofFile(const QString &path);

}
