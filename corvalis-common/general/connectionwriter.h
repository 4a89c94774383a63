#pragma once

#include <QFutureWatcher>
#include <QString>
#include <QThreadPool>

#include <functional>

class QObject;

// Runs a component's writes to a database on a worker thread with a
// connection of its own, one at a time in the order asked, and hands each
// result back to the owner's thread. A write on the window thread would wait
// for the writers of every other connection (the object list's writer holds
// the account cache's write lock for whole batches), and the window would
// stand still meanwhile.
class ConnectionWriter
{
public:
    using Work = std::function<bool(const QString &connectionName)>;
    using Done = std::function<void(bool ok)>;

    // connectionName: the owner thread's connection whose database is
    // written; prefix names the worker's connections and the log lines.
    ConnectionWriter(QObject *owner, const QString &connectionName, const QString &prefix);
    // Waits for the write that runs; the results still to come are dropped.
    ~ConnectionWriter();
    ConnectionWriter(const ConnectionWriter &) = delete;
    ConnectionWriter &operator=(const ConnectionWriter &) = delete;

    // Called on the owner's thread. done, when given, runs there with work's
    // result, unless the owner is gone by then; the watcher returned (a child
    // of the owner, deleted after it finished) tells the same to whoever
    // connects to it. Without an open connection connectionName on the
    // owner's thread nothing is written and the result is false (with a log
    // line), told in the same way.
    QFutureWatcher<bool> *write(Work work, Done done = Done());
    // Waits until every write asked for has run; for tests and shutdown.
    void waitForDone();

private:
    QObject *m_owner;
    QString m_connectionName;
    QString m_prefix;
    QThreadPool m_pool;
};
