/*
 * Queues database writes on a private pool and reports each result through a watcher living on the
 * owner's thread.
 */
#include "general/connectionwriter.h"

#include <QObject>

#include "general/threadconnection.h"

ConnectionWriter::ConnectionWriter(QObject *owner, const QString &connectionName, const QString &prefix)
    : m_owner(owner)
    , m_connectionName(connectionName)
    , m_prefix(prefix)
{
    // A single thread is what keeps the writes in the order asked.
    m_pool.setMaxThreadCount(1);
}

ConnectionWriter::~ConnectionWriter()
{
    m_pool.waitForDone();
}

QFutureWatcher<bool> *ConnectionWriter::write(Work work, Done done)
{
    auto *watcher = new QFutureWatcher<bool>(m_owner);
    // Connected before setFuture so that the finish cannot be missed; m_owner as context drops the
    // call once the owner is destroyed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, m_owner, [watcher, done] {
        watcher->deleteLater();
        if (done)
            done(watcher->result());
    });
    // Without an open connection the task only logs that the cache does not open.
    watcher->setFuture(
        runOnOwnConnection(&m_pool, DatabaseSource::of(m_connectionName), m_prefix, std::move(work)));
    return watcher;
}

void ConnectionWriter::waitForDone()
{
    m_pool.waitForDone();
}
