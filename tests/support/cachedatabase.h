#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QString>

#include "general/sharednames.h"

// The account cache "MAINDB" as a fresh copy of the reference database in a
// test's temporary folder.
namespace CacheDatabase {

inline bool open(const QString &folder)
{
    const QString path = folder + QStringLiteral("/mon.db2");
    if (!QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path))
        return false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
    db.setDatabaseName(path);
    return db.open();
}

inline void close()
{
    QSqlDatabase::database(SharedNames::MainDatabase, false).close();
    QSqlDatabase::removeDatabase(SharedNames::MainDatabase);
}

}
