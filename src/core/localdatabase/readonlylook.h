#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// A connection that reads a database file without writing it or the files
// beside it: it neither folds the write-ahead log into the file nor rolls a
// journal back, so a file it looked at can still be kept byte for byte. What
// SQLite makes beside the file to read it (an empty log, the log's
// shared-memory index) goes again when the look ends. A file whose journal
// must be rolled back before it can be read does not read here.
class ReadOnlyLook
{
public:
    ReadOnlyLook(const QString &connectionName, const QString &path);
    ~ReadOnlyLook();
    ReadOnlyLook(const ReadOnlyLook &) = delete;
    ReadOnlyLook &operator=(const ReadOnlyLook &) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QSqlDatabase *database() { return &m_db; }

private:
    QString m_connectionName;
    QStringList m_made;
    QSqlDatabase m_db;
};
