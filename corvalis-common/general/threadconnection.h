#pragma once

#include <QFuture>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QThreadPool;

// What a worker thread needs to open a connection of its own to the database
// of a connection of the GUI thread. It is read on the thread that owns that
// connection, so a worker never looks the GUI thread's connection up by name:
// a reset that closes, removes or adds it again cannot meet a worker that is
// just opening its own connection.
struct DatabaseSource
{
    QString driver;
    QString path;
    QString options;

    bool isValid() const { return !driver.isEmpty() && !path.isEmpty(); }
    // The description of the open connection connectionName; empty when it
    // does not exist, is not open, or belongs to another thread than the
    // calling one.
    static DatabaseSource of(const QString &connectionName);
    // Before a worker thread is started by owner (an object of the GUI
    // thread): reads connectionName's description anew when called on
    // owner's thread, and tells whether the description held can be opened.
    bool refresh(const QObject *owner, const QString &connectionName);
};

// A connection that one thread opens, uses and removes itself. Its name is
// prefix + "-" + a number no other connection of the process has, so a thread
// of an earlier run that is still ending never shares a name with the next.
class ThreadConnection
{
public:
    explicit ThreadConnection(const QString &prefix);
    ~ThreadConnection();
    ThreadConnection(const ThreadConnection &) = delete;
    ThreadConnection &operator=(const ThreadConnection &) = delete;

    // Opens the source on the calling thread; false, with lastError() and
    // nothing registered, for an empty source or a file that does not open.
    bool open(const DatabaseSource &source);
    // Closes and removes the connection (on the thread that opened it).
    void close();

    QSqlDatabase &database() { return m_db; }
    bool isOpen() const { return m_db.isOpen(); }
    QString name() const { return m_name; }
    QString lastError() const { return m_error; }

    // Whether connectionName is an open ThreadConnection's: its thread
    // removes it itself, and no other thread may (a shutdown that removes
    // every connection name leaves these to the workers still running).
    static bool isWorkerConnection(const QString &connectionName);

private:
    QString m_prefix;
    QString m_name;
    QString m_error;
    QSqlDatabase m_db;
};

// Runs work(connectionName) on pool (the global pool when nullptr) with a
// ThreadConnection of its own to source, opened and removed on that thread:
// how the GUI thread has a store written without waiting for the cache's
// write lock. The result is work's; false, with a log line naming prefix,
// when the connection does not open.
QFuture<bool> runOnOwnConnection(QThreadPool *pool, const DatabaseSource &source, const QString &prefix,
                                 std::function<bool(const QString &connectionName)> work);
