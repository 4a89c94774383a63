#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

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

// Runs statements on a cache file through a connection of the test's own,
// while the program has none open; false when any of them fails.
inline bool write(const QString &file, const QStringList &statements)
{
    const QString name = QStringLiteral("test-cache-writer");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString &statement : statements)
            ok = ok && query.exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}
