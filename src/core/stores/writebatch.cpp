/*
 * Runs a task's statements inside one transaction that the constructor opens and finish() or the
 * destructor ends. The state passes through m_ok: a failed begin, prepare or execution clears it,
 * and later calls then return at once, so callers may check the outcome just once, at finish().
 */
#include "stores/writebatch.h"

#include <QDebug>
#include <QSqlError>

namespace {
// Thread-local, so one writer's flag leaves batches on other threads alone; the pointer is not
// owned and must stay valid while set.
thread_local const std::atomic_bool *t_cancel = nullptr;
}

void WriteBatch::setCancelFlag(const std::atomic_bool *flag)
{
    t_cancel = flag;
}

WriteBatch::WriteBatch(QSqlDatabase *db, const QString &tag)
    : m_db(db)
    , m_tag(tag)
    , m_transaction(db, tag)
{
    m_ok = m_transaction.transaction();
}

WriteBatch::~WriteBatch()
{
    // Leaving a scope without finish() discards the writes.
    if (!m_finished)
        m_transaction.rollback();
}

SqlQuery *WriteBatch::prepare(const QString &statement)
{
    if (!m_ok)
        return nullptr;
    // Held by pointer, so a query handed out earlier keeps its address when the vector grows.
    m_statements.push_back(std::make_unique<SqlQuery>(m_db, m_tag));
    SqlQuery *query = m_statements.back().get();
    if (!query->prepare(statement)) {
        qWarning() << "[DevicesListDbManager]" << m_tag << "cannot prepare:" << query->lastError().text()
                   << statement;
        m_ok = false;
        return nullptr;
    }
    return query;
}

bool WriteBatch::exec(SqlQuery *query)
{
    if (!m_ok || !query)
        return false;
    // Checked before a statement starts; one already running completes first.
    if (t_cancel && t_cancel->load(std::memory_order_relaxed)) {
        m_cancelled = true;
        m_ok = false;
        return false;
    }
    m_ok = query->exec();
    return m_ok;
}

bool WriteBatch::exec(const QString &statement)
{
    SqlQuery *query = prepare(statement);
    return exec(query);
}

SqlQuery *WriteBatch::select(const QString &statement, const QVariantList &values)
{
    SqlQuery *query = prepare(statement);
    if (!query)
        return nullptr;
    for (const QVariant &value : values)
        query->addBindValue(value);
    return exec(query) ? query : nullptr;
}

bool WriteBatch::finish()
{
    m_finished = true;
    // Open read statements would hold the transaction back.
    for (auto &statement : m_statements)
        statement->finish();
    if (m_ok) {
        // A failing commit rolls back by itself.
        if (m_transaction.commit())
            return true;
        m_ok = false;
    } else {
        m_transaction.rollback();
    }
    // Cancelling is an expected end, hence a debug line and no warning.
    if (m_cancelled) {
        qDebug() << "[DevicesListDbManager]" << m_tag << "cancelled, the task is rolled back";
        return false;
    }
    qWarning() << "[DevicesListDbManager]" << m_tag
               << "a statement failed, the task is rolled back and not reported as written";
    return false;
}
