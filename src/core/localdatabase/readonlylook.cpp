/*
 * Opens a SQLite file with Qt's read-only option and, on destruction, deletes those of its -wal
 * and -shm files that were absent at the start. The absent names are noted before the connection
 * opens, because opening or reading can create them.
 */
#include "localdatabase/readonlylook.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include "localdatabase/preparationconnections.h"

ReadOnlyLook::ReadOnlyLook(const QString &connectionName, const QString &path)
    : m_connectionName(connectionName)
{
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(path + suffix))
            m_made << path + suffix;
    }
    m_db = PreparationConnections::add(connectionName, path, true);
    if (!m_db.open())
        return;
    // A read-only connection cannot write the file anyway; this also keeps
    // its close from trying to fold the log in.
    const QVariant handle = m_db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (auto *db = *static_cast<sqlite3 *const *>(handle.data()))
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
}

ReadOnlyLook::~ReadOnlyLook()
{
    m_db.close();
    // Qt wants no QSqlDatabase object left that refers to a connection when removeDatabase is
    // called, so the member is emptied first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    for (const QString &file : qAsConst(m_made))
        QFile::remove(file);
}
