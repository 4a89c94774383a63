/*
 * Registers a Unicode upper-case function on a SQLite connection through the native handle that
 * Qt's driver exposes. SQLite then runs the callback for each call in a query, which goes from
 * UTF-8 to QString and back.
 */
#include "general/sqlfunctions.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>

#include <sqlite3.h>

namespace {

void upperFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its size, since sqlite3_value_text() may convert the value and so
    // change the byte count.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    const QByteArray upper = QString::fromUtf8(text, size).toUpper().toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as upper is gone on return.
    sqlite3_result_text(context, upper.constData(), upper.size(), SQLITE_TRANSIENT);
}

}

namespace SqlFunctions {

bool install(const QSqlDatabase &db)
{
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    sqlite3 *connection = nullptr;
    // The cast below is valid only for a variant holding exactly this pointer type.
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection) {
        qWarning() << "[SqlFunctions] not an open SQLite connection:" << db.connectionName();
        return false;
    }
    const int rc = sqlite3_create_function_v2(connection, "qupper", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              upperFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        qWarning() << "[SqlFunctions] qupper not registered on" << db.connectionName() << ":"
                   << sqlite3_errstr(rc);
        return false;
    }
    return true;
}

}
