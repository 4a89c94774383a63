#pragma once

#include <QSqlDatabase>
#include <QString>

#include "general/sqlquery.h"

// The connections the preparation of a local database opens on its own
// thread, one at a time per name: the file being prepared for tuning, the
// reference, and the existing file while it is looked at or patched.
namespace PreparationConnections {

inline const QString Prepare = QStringLiteral("DB_PREPARE");
inline const QString Reference = QStringLiteral("DB_PREPARE_REF");
inline const QString Old = QStringLiteral("DB_PREPARE_OLD");

inline QSqlDatabase add(const QString &name, const QString &path, bool readOnly = false)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (readOnly)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    return db;
}

// The file's schema version; -1 when it cannot be read.
inline int userVersion(QSqlDatabase *db, const QString &tag)
{
    SqlQuery query(db, tag);
    if (!query.exec(QStringLiteral("PRAGMA user_version;")) || !query.next())
        return -1;
    return query.value(QStringLiteral("user_version")).toInt();
}

}
