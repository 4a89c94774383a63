#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

class QSqlError;

// The query every component uses on the local SQLite databases. It refuses to
// run on a missing or closed connection, retries a busy database, reports
// failures uniformly (log lines and an optional callback) and serialises
// write transactions of the whole process with one lock.
//
// A busy database is retried after a pause, at most BusyRetryBudget times over
// the object's whole life, so a blocked statement waits at most about
// BusyRetryBudget pauses (20 s) in all. While the query runs a statement the
// driver's own busy wait (five seconds per attempt by default, which counted
// in would stretch that bound to minutes) is shortened to one pause: the
// pause is waited inside SQLite, which looks again every few milliseconds, so
// another connection's short write costs milliseconds rather than a pause.
// (Switched off altogether, it also left the WAL's automatic checkpoints no
// moment to wait for the readers: the log grew, and with 80,000 objects the
// object list's writes after a login fell behind by ten seconds and more.)
//
// A writer makes one SqlQuery, calls transaction(), runs its statements and
// ends with commit() or rollback(). A transaction in which a statement failed
// is rolled back by commit(), which then returns false, so a failed batch
// never leaves partial data behind.
class SqlQuery : public QSqlQuery
{
public:
    using ErrorCallback = std::function<void(const QString &)>;

    static constexpr int BusyRetryBudget = 100;
    static constexpr int DefaultBusyRetryPauseMs = 200;

    // db is not owned and must outlive the query.
    explicit SqlQuery(QSqlDatabase *db, const QString &tag = QString(),
                      ErrorCallback errorCallback = ErrorCallback());
    ~SqlQuery();

    SqlQuery(const SqlQuery &) = delete;
    SqlQuery &operator=(const SqlQuery &) = delete;

    bool exec(const QString &query);
    bool exec();

    // A date-time is bound as ISO 8601 text (to the second, with "Z" or the
    // offset when the value carries one); every other value unchanged.
    void addBindValue(const QVariant &value, QSql::ParamType type = QSql::In);

    // Takes the process-wide transaction lock and begins a write transaction.
    // Returns false when the transaction could not begin; the statements run
    // afterwards are then refused and commit() reports false, but the pairing
    // with commit() or rollback() stays the same. A second transaction() on a
    // thread that already holds the lock is refused instead of deadlocking.
    bool transaction();
    // Commits (retrying a busy database) and releases the lock. When a
    // statement of the transaction failed or the commit itself fails, the
    // transaction is rolled back and false is returned.
    bool commit();
    // Undoes the transaction and releases the lock.
    bool rollback();

    int busyRetries() const { return m_busyRetries; }

    // Shortens the pause between busy retries, and with it the whole wait;
    // meant for tests.
    static void setBusyRetryPause(int ms);
    static int busyRetryPause();
    // The longest an object waits for a busy database over its life.
    static int busyWaitBound() { return BusyRetryBudget * busyRetryPause(); }

    // What statements on the application's main (window) thread did to a
    // connection: a write there waits for the writers of every other
    // connection, and a busy wait or a wait for the transaction lock stalls
    // the window. Each wait is logged; the counts serve the checks that the
    // account cache is written from worker threads only.
    struct WindowThreadLoad
    {
        int writes = 0;
        int waits = 0;
    };
    static WindowThreadLoad windowThreadLoad(const QString &connectionName);
    static void resetWindowThreadLoad();

private:
    // NotBegun: transaction() was called but no transaction began, so the
    // statements are refused until commit() or rollback().
    // Failed: a statement failed, so commit() rolls back.
    enum class TransactionState { None, Open, Failed, NotBegun };

    bool runStatement(const std::function<bool()> &attempt);
    bool run(QSqlQuery &query, const std::function<bool()> &attempt);
    bool runControl(const QString &statement);
    void reportError(const QSqlError &error, const QString &statement);
    bool isBusy(const QSqlError &error) const;
    void endTransaction();
    void noteWindowThreadWait(const char *what) const;

    QSqlDatabase *m_db = nullptr;
    QString m_tag;
    ErrorCallback m_errorCallback;
    int m_busyRetries = 0;
    TransactionState m_transaction = TransactionState::None;
    bool m_holdsLock = false;
};
