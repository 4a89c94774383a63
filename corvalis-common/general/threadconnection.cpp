/*
 * Gives background work an SQL connection of its own, since Qt ties a connection to the thread
 * that created it. A DatabaseSource takes driver, path and options from an open connection on that
 * connection's thread; a ThreadConnection opens them again under a new name on the worker and
 * removes it when destroyed. The set of open names is shared between threads under a mutex.
 */
#include "general/threadconnection.h"

#include <QAtomicInt>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtDebug>

namespace {

QAtomicInt s_serial;
QBasicMutex s_openMutex;
QSet<QString> s_open;

}

DatabaseSource DatabaseSource::of(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return {};
    // Asking for a connection of another thread only gives a warning and an
    // invalid handle; the caller is told by an empty source instead.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isValid() || !db.isOpen() || db.driver()->thread() != QThread::currentThread())
        return {};
    return {db.driverName(), db.databaseName(), db.connectOptions()};
}

bool DatabaseSource::refresh(const QObject *owner, const QString &connectionName)
{
    // On another thread the last source is kept; on the owner's thread it is replaced, even by an
    // empty one.
    if (QThread::currentThread() == owner->thread())
        *this = of(connectionName);
    return isValid();
}

ThreadConnection::ThreadConnection(const QString &prefix)
    : m_prefix(prefix)
{
}

ThreadConnection::~ThreadConnection()
{
    close();
}

bool ThreadConnection::open(const DatabaseSource &source)
{
    close();
    m_error.clear();
    if (!source.isValid()) {
        m_error = QStringLiteral("no database to open");
        return false;
    }
    // The process-wide counter keeps names distinct even for equal prefixes, as in a-0 and a-1.
    m_name = QStringLiteral("%1-%2").arg(m_prefix).arg(s_serial.fetchAndAddRelaxed(1));
    {
        QMutexLocker locker(&s_openMutex);
        s_open.insert(m_name);
    }
    m_db = QSqlDatabase::addDatabase(source.driver, m_name);
    m_db.setDatabaseName(source.path);
    m_db.setConnectOptions(source.options);
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        close();
        return false;
    }
    return true;
}

void ThreadConnection::close()
{
    if (m_name.isEmpty())
        return;
    m_db.close();
    // removeDatabase() needs the handles to the connection gone first, so the member is reset
    // before the name is removed.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
    {
        QMutexLocker locker(&s_openMutex);
        s_open.remove(m_name);
    }
    m_name.clear();
}

bool ThreadConnection::isWorkerConnection(const QString &connectionName)
{
    QMutexLocker locker(&s_openMutex);
    return s_open.contains(connectionName);
}

QFuture<bool> runOnOwnConnection(QThreadPool *pool, const DatabaseSource &source, const QString &prefix,
                                 std::function<bool(const QString &connectionName)> work)
{
    // The task holds copies, as it may run after the caller has returned, and makes the connection
    // inside itself so that it belongs to the pool thread.
    auto task = [source, prefix, work = std::move(work)] {
        ThreadConnection connection(prefix);
        if (!connection.open(source)) {
            qWarning().noquote() << QStringLiteral("[%1]").arg(prefix)
                                 << "The cache does not open:" << connection.lastError();
            return false;
        }
        // The connection closes right after work returns, so queries on it must be gone by then.
        return work(connection.name());
    };
    return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), task);
}
