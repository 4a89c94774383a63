#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <vector>

#include "general/sqlquery.h"

// One task's statements on the cache writer's connection: a transaction under
// the process-wide lock and the prepared statements reused across the task's
// rows. The first failing statement stops the batch; finish() then rolls
// everything back, so a task is written whole or not at all.
class WriteBatch
{
public:
    WriteBatch(QSqlDatabase *db, const QString &tag);
    ~WriteBatch();

    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;

    bool ok() const { return m_ok; }

    // The calling thread's flag that cancels its batches (nullptr: none).
    // Once it is set, a batch stops at its next statement and finish() rolls
    // it back: a writer told to stop does not first finish a long task.
    static void setCancelFlag(const std::atomic_bool *flag);

    // A statement prepared once for the whole task; nullptr once the batch
    // has failed.
    SqlQuery *prepare(const QString &statement);

    bool exec(SqlQuery *query);
    bool exec(const QString &statement);

    // A query that reads inside the transaction; nullptr after a failure.
    SqlQuery *select(const QString &statement, const QVariantList &values = {});

    // Empties the table and inserts one row per element of rows, each bound
    // by bindRow(query, element) into insertStatement.
    template<class Rows, class BindRow>
    void replaceTable(const char *table, const QString &insertStatement, const Rows &rows, BindRow bindRow)
    {
        exec(QStringLiteral("delete from ") + QLatin1String(table));
        SqlQuery *insert = prepare(insertStatement);
        for (const auto &row : rows) {
            if (!m_ok)
                break;
            bindRow(insert, row);
            exec(insert);
        }
    }

    // Commits when every statement succeeded, otherwise rolls back; true
    // when the task's writes are stored.
    bool finish();

private:
    QSqlDatabase *m_db;
    QString m_tag;
    SqlQuery m_transaction;
    std::vector<std::unique_ptr<SqlQuery>> m_statements;
    bool m_ok = false;
    bool m_finished = false;
    bool m_cancelled = false;
};
