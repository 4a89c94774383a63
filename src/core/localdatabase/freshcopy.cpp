#include "localdatabase/freshcopy.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QUuid>

#include <sqlite3.h>

#include <mutex>

#include "general/sqlquery.h"

namespace {

thread_local bool t_preparing = false;

const QByteArray IdentityLine = "Identity: ";

// The SQL function the triggers call, and its state on one connection.
const char OwnRowsWritten[] = "quillmar_own_rows_written";

struct Watch
{
    QString database;
    bool unmarked = false;
};

// The operator's own rows, as the preparation counts them when it decides
// whether a replaced file is kept (OperatorRows): any saved list, a
// favourite, a notice the operator closed or acknowledged. A notice the
// server withdrew is closed by the program itself, and one it no longer holds
// after it started anew is marked stale by the program: neither is written
// by the operator's hand.
const char Triggers[] =
    "create temp trigger if not exists quillmar_own_list after insert on main.dev_lists"
    " begin select quillmar_own_rows_written(); end;"
    "create temp trigger if not exists quillmar_own_favourite_added after insert on main.device"
    " when new.f_favorite <> 0 begin select quillmar_own_rows_written(); end;"
    "create temp trigger if not exists quillmar_own_favourite after update of f_favorite on main.device"
    " when new.f_favorite <> 0 begin select quillmar_own_rows_written(); end;"
    "create temp trigger if not exists quillmar_own_notice_added after insert on main.notices"
    " when (new.f_closed <> 0 and new.tm_removed is null) or new.acked_id_update is not null"
    " begin select quillmar_own_rows_written(); end;"
    "create temp trigger if not exists quillmar_own_notice after update of f_closed, acked_id_update"
    " on main.notices when (new.f_closed <> 0 and new.tm_removed is null) or new.acked_id_update is not null"
    " begin select quillmar_own_rows_written(); end;";

// A trigger names its columns only when it runs: a file without them would
// make every write to the table fail.
const char ColumnsPresent[] =
    "select (select count(*) from pragma_table_info('dev_lists')) > 0"
    " and (select count(*) from pragma_table_info('device') where name = 'f_favorite') = 1"
    " and (select count(*) from pragma_table_info('notices')"
    "      where name in ('f_closed', 'acked_id_update', 'tm_removed')) = 3";

void ownRowsWritten(sqlite3_context *context, int, sqlite3_value **)
{
    auto *watch = static_cast<Watch *>(sqlite3_user_data(context));
    if (!watch->unmarked) {
        watch->unmarked = FreshCopy::unmark(watch->database);
        if (watch->unmarked)
            qInfo() << "[Init database] The operator's own rows are written: no longer a fresh copy:"
                    << watch->database;
    }
    sqlite3_result_null(context);
}

bool columnsPresent(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    const bool present = sqlite3_prepare_v2(db, ColumnsPresent, -1, &statement, nullptr) == SQLITE_OK
                         && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
    sqlite3_finalize(statement);
    return present;
}

// Runs on every SQLite connection the process opens, inside its open. Returns
// SQLITE_OK whatever happens: an error would fail the open.
int watchConnection(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    if (t_preparing)
        return SQLITE_OK;
    const char *file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return SQLITE_OK;
    const QString database = QString::fromUtf8(file);
    if (!FreshCopy::isMarked(database))
        return SQLITE_OK;

    // A writer holding the file must not make the watch fail; the program's
    // own timeout is set once the open is done.
    sqlite3_busy_timeout(db, 5000);
    auto *watch = new Watch{database};
    const bool watched =
        sqlite3_create_function_v2(db, OwnRowsWritten, 0, SQLITE_UTF8, watch, &ownRowsWritten, nullptr, nullptr,
                                   [](void *data) { delete static_cast<Watch *>(data); })
            == SQLITE_OK
        && columnsPresent(db) && sqlite3_exec(db, Triggers, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!watched) {
        // Writes that cannot be watched may be the operator's: the copy is
        // fresh no longer.
        qWarning().noquote() << "[Init database] Cannot watch a fresh copy for the operator's own rows ("
                                    + QString::fromUtf8(sqlite3_errmsg(db)) + "); it counts as fresh no longer:"
                             << database;
        FreshCopy::unmark(database);
    }
    return SQLITE_OK;
}

}

namespace FreshCopy {

QString markerPath(const QString &databasePath)
{
    return databasePath + QStringLiteral(".fresh");
}

QString pendingPath(const QString &databasePath)
{
    return databasePath + QStringLiteral(".new");
}

bool removePending(const QString &databasePath)
{
    const QString pending = pendingPath(databasePath);
    bool removed = true;
    for (const QString &suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-journal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(pending + suffix)) {
            qWarning() << "[Init database] Removing a fresh copy that was not put in place:" << pending + suffix;
            removed = QFile::remove(pending + suffix) && removed;
        }
    }
    if (!removed)
        qWarning() << "[Init database] Cannot remove a fresh copy that was not put in place:" << pending;
    return removed;
}

bool watchEveryConnection()
{
    static bool watching = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // The entry point's type is SQLite's convention for extensions.
        watching = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&watchConnection)) == SQLITE_OK;
        if (!watching)
            qWarning() << "[Init database] Fresh copies cannot be watched; none is marked";
    });
    return watching;
}

QString newIdentity()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool writeIdentity(const QString &connectionName, const QString &identity)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    SqlQuery query(&db, QStringLiteral("[Init database]"));
    // A reference of another program, as tests make, has no place for it.
    if (!query.exec(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = 'cache_identity'"))
        || !query.next()) {
        qWarning() << "[Init database] The copy has no place for its identity; it is not marked:" << db.databaseName();
        return false;
    }
    query.finish();
    query.prepare(QStringLiteral("insert or replace into cache_identity (id, identity) values (1, ?)"));
    query.addBindValue(identity);
    if (query.exec())
        return true;
    qWarning() << "[Init database] Cannot store the identity of a fresh copy; it is not marked:"
               << db.databaseName();
    return false;
}

QString identityOf(QSqlDatabase *db, const QString &tag)
{
    SqlQuery query(db, tag);
    // A file of an earlier version has no such table: it holds no identity.
    if (!query.exec(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = 'cache_identity'"))
        || !query.next())
        return QString();
    query.finish();
    if (!query.exec(QStringLiteral("select identity from cache_identity where id = 1")) || !query.next())
        return QString();
    return query.value(0).toString();
}

bool bytesHold(const QString &databasePath, const QString &identity)
{
    const QByteArray needle = identity.toUtf8();
    if (needle.isEmpty())
        return false;
    constexpr qint64 Chunk = 1 << 20;
    for (const QString &path : {databasePath, databasePath + QStringLiteral("-wal")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Each chunk read starts with the end of the one before, so that an
        // identity across their border is found too.
        QByteArray carried;
        while (!file.atEnd()) {
            const QByteArray read = file.read(Chunk);
            if (read.isEmpty())
                break;
            const QByteArray window = carried + read;
            if (window.contains(needle))
                return true;
            carried = window.right(needle.size() - 1);
        }
    }
    return false;
}

bool mark(const QString &databasePath, const QString &identity)
{
    // A mark that no watch takes away could outlive the operator's rows.
    if (!watchEveryConnection() || identity.isEmpty())
        return false;
    QFile marker(markerPath(databasePath));
    const bool ok =
        marker.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && marker.write("A fresh copy of the reference made by the program; nothing of the operator's own has been "
                        "written to it since. The first such write deletes this file. It speaks only for the copy "
                        "that holds the identity below.\n" + IdentityLine + identity.toUtf8() + '\n')
               > 0
        && marker.flush();
    marker.close();
    if (!ok) {
        qWarning() << "[Init database] Cannot mark the fresh copy:" << marker.fileName() << marker.errorString();
        marker.remove();
    }
    return ok;
}

bool isMarked(const QString &databasePath)
{
    return QFileInfo(markerPath(databasePath)).isFile();
}

QString markedIdentity(const QString &databasePath)
{
    QFile marker(markerPath(databasePath));
    // A mark is a few lines; anything longer was not written here.
    if (!marker.open(QIODevice::ReadOnly) || marker.size() > 4096)
        return QString();
    static const QRegularExpression line(QStringLiteral("^%1([0-9a-f-]{36})$")
                                             .arg(QRegularExpression::escape(QString::fromLatin1(IdentityLine))),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(marker.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

bool unmark(const QString &databasePath)
{
    const QString marker = markerPath(databasePath);
    if (!QFileInfo::exists(marker) || QFile::remove(marker))
        return true;
    qWarning() << "[Init database] Cannot remove the mark of a fresh copy:" << marker;
    return false;
}

PreparationScope::PreparationScope()
    : m_outer(t_preparing)
{
    t_preparing = true;
}

PreparationScope::~PreparationScope()
{
    t_preparing = m_outer;
}

}
