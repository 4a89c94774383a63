#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "general/sharednames.h"

// The account cache "MAINDB" as a fresh copy of the reference database in a
// test's temporary folder, in WAL mode as the program's preparation leaves it.
namespace CacheDatabase {

inline bool open(const QString &folder)
{
    const QString path = folder + QStringLiteral("/mon.db2");
    if (!QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path))
        return false;
    // The reference may be read-only where it was installed; the copy is the test's own.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
    db.setDatabaseName(path);
    return db.open() && QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
}

inline void close()
{
    QSqlDatabase::database(SharedNames::MainDatabase, false).close();
    QSqlDatabase::removeDatabase(SharedNames::MainDatabase);
}

}
