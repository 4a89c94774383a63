#pragma once

class QSqlDatabase;

// SQL functions that the program's own queries call and SQLite lacks.
namespace SqlFunctions {

// Adds qupper(text) to the open SQLite connection db: the Unicode upper case
// of its argument (QString::toUpper, the mapping applied to typed search
// texts), NULL for NULL. Functions live per connection, so this is called
// after every open() of a connection that runs search clauses. Returns false,
// with a log line, when db is not an open SQLite connection.
bool install(const QSqlDatabase &db);

}
