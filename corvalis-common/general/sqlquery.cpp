#include "general/sqlquery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QThread>

#include <sqlite3.h>

#include <atomic>

namespace {
// Serialises the write transactions of every connection and thread.
QBasicMutex s_transactionLock;
// The thread holding the lock, so that a nested transaction is refused
// instead of waiting for itself forever.
std::atomic<Qt::HANDLE> s_lockOwner{nullptr};
std::atomic<int> s_busyRetryPauseMs{SqlQuery::DefaultBusyRetryPauseMs};

// What the window thread did per connection name.
QBasicMutex s_windowThreadMutex;
QHash<QString, SqlQuery::WindowThreadLoad> s_windowThreadLoad;

const QString BusyNativeCode = QStringLiteral("5");
// SQLite's code for a statement ended by sqlite3_interrupt(), which only our
// own resets call: it is a deliberate stop, not a failure of the database.
const QString InterruptNativeCode = QStringLiteral("9");

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

template<typename Handle>
Handle *nativeHandle(const QVariant &handle, const char *typeName)
{
    if (!handle.isValid() || qstrcmp(handle.typeName(), typeName) != 0)
        return nullptr;
    return *static_cast<Handle *const *>(handle.constData());
}

// The wait the driver gives every statement of the connection on its own
// (QSQLITE_BUSY_TIMEOUT, five seconds unless the connection says otherwise).
int driverBusyTimeout(const QSqlDatabase &db)
{
    for (const QString &option : db.connectOptions().split(QLatin1Char(';'))) {
        const QStringList pair = option.split(QLatin1Char('='));
        bool ok = false;
        const int ms = pair.size() == 2 && pair.first().trimmed() == QLatin1String("QSQLITE_BUSY_TIMEOUT")
            ? pair.last().trimmed().toInt(&ok)
            : 0;
        if (ok)
            return ms;
    }
    return 5000;
}

// While the wrapper runs a statement, each attempt waits for a busy
// database at most one retry pause, inside SQLite's own busy handler (which
// looks again every few milliseconds, so a short write of another connection
// costs this one milliseconds, not a whole pause); the connection's own wait
// is given back for whatever else runs on it. Without the handle the wrapper
// sleeps the pause itself between attempts.
class DriverBusyWait
{
public:
    DriverBusyWait(const QSqlDatabase &db, int ms)
        : m_db(db)
        , m_handle(nativeHandle<sqlite3>(db.driver()->handle(), "sqlite3*"))
    {
        if (m_handle)
            sqlite3_busy_timeout(m_handle, ms);
    }
    ~DriverBusyWait()
    {
        if (m_handle)
            sqlite3_busy_timeout(m_handle, driverBusyTimeout(m_db));
    }
    DriverBusyWait(const DriverBusyWait &) = delete;
    DriverBusyWait &operator=(const DriverBusyWait &) = delete;

    // Whether each attempt has waited its pause already.
    bool waitsInTheDriver() const { return m_handle != nullptr; }

private:
    const QSqlDatabase &m_db;
    sqlite3 *m_handle;
};

bool isWrite(const QSqlQuery &query)
{
    const QSqlResult *result = query.result();
    sqlite3_stmt *statement =
        result ? nativeHandle<sqlite3_stmt>(result->handle(), "sqlite3_stmt*") : nullptr;
    return statement && !sqlite3_stmt_readonly(statement);
}

}

SqlQuery::SqlQuery(QSqlDatabase *db, const QString &tag, ErrorCallback errorCallback)
    : QSqlQuery(db ? *db : QSqlDatabase())
    , m_db(db)
    , m_tag(tag)
    , m_errorCallback(std::move(errorCallback))
{
}

SqlQuery::~SqlQuery()
{
    if (m_transaction == TransactionState::None)
        return;
    qWarning() << "[SQL ERROR]" << (m_db ? m_db->connectionName() : QString())
               << "query destroyed inside a transaction, rolling it back";
    if (m_transaction != TransactionState::NotBegun)
        runControl(QStringLiteral("ROLLBACK"));
    endTransaction();
}

void SqlQuery::setBusyRetryPause(int ms)
{
    s_busyRetryPauseMs = qMax(0, ms);
}

int SqlQuery::busyRetryPause()
{
    return s_busyRetryPauseMs;
}

SqlQuery::WindowThreadLoad SqlQuery::windowThreadLoad(const QString &connectionName)
{
    QMutexLocker locker(&s_windowThreadMutex);
    return s_windowThreadLoad.value(connectionName);
}

void SqlQuery::resetWindowThreadLoad()
{
    QMutexLocker locker(&s_windowThreadMutex);
    s_windowThreadLoad.clear();
}

void SqlQuery::noteWindowThreadWait(const char *what) const
{
    const QString name = m_db ? m_db->connectionName() : QString();
    qWarning() << "[SQL]" << name << "the window thread" << what;
    QMutexLocker locker(&s_windowThreadMutex);
    ++s_windowThreadLoad[name].waits;
}

bool SqlQuery::exec(const QString &query)
{
    return runStatement([this, &query] { return QSqlQuery::exec(query); });
}

bool SqlQuery::exec()
{
    return runStatement([this] { return QSqlQuery::exec(); });
}

bool SqlQuery::runStatement(const std::function<bool()> &attempt)
{
    // Without a begun transaction the statement would write outside of it.
    if (m_transaction == TransactionState::NotBegun)
        return false;
    const bool ok = run(*this, attempt);
    if (!ok && m_transaction == TransactionState::Open)
        m_transaction = TransactionState::Failed;
    return ok;
}

void SqlQuery::addBindValue(const QVariant &value, QSql::ParamType type)
{
    if (value.type() == QVariant::DateTime) {
        const QDateTime dateTime = value.toDateTime();
        QSqlQuery::addBindValue(dateTime.isValid() ? QVariant(dateTime.toString(Qt::ISODate))
                                                   : QVariant(QVariant::String),
                                type);
        return;
    }
    QSqlQuery::addBindValue(value, type);
}

bool SqlQuery::transaction()
{
    const QString name = m_db ? m_db->connectionName() : QString();
    if (m_transaction != TransactionState::None) {
        qWarning() << "[SQL ERROR]" << name << "transaction already open on this query";
        return false;
    }
    if (s_lockOwner.load() == QThread::currentThreadId()) {
        qWarning() << "[SQL ERROR]" << name
                   << "nested transaction refused: this thread already holds the transaction lock";
        m_transaction = TransactionState::NotBegun;
        return false;
    }
    if (!s_transactionLock.tryLock()) {
        if (onWindowThread())
            noteWindowThreadWait("waits for another thread's write transaction");
        s_transactionLock.lock();
    }
    s_lockOwner = QThread::currentThreadId();
    m_holdsLock = true;
    // IMMEDIATE takes the write lock at once, so a busy database is met (and
    // retried) here rather than half-way through the transaction.
    if (runControl(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_transaction = TransactionState::Open;
        return true;
    }
    m_transaction = TransactionState::NotBegun;
    return false;
}

bool SqlQuery::commit()
{
    const QString name = m_db ? m_db->connectionName() : QString();
    bool ok = false;
    switch (m_transaction) {
    case TransactionState::None:
        qWarning() << "[SQL ERROR]" << name << "commit without a transaction";
        return false;
    case TransactionState::NotBegun:
        break;
    case TransactionState::Failed:
        qWarning() << "[SQL ERROR]" << name
                   << "a statement of the transaction failed, rolling it back";
        runControl(QStringLiteral("ROLLBACK"));
        break;
    case TransactionState::Open:
        ok = runControl(QStringLiteral("COMMIT"));
        if (!ok)
            runControl(QStringLiteral("ROLLBACK"));
        break;
    }
    endTransaction();
    return ok;
}

bool SqlQuery::rollback()
{
    bool ok = true;
    switch (m_transaction) {
    case TransactionState::None:
        qWarning() << "[SQL ERROR]" << (m_db ? m_db->connectionName() : QString())
                   << "rollback without a transaction";
        return false;
    case TransactionState::NotBegun:
        break;
    case TransactionState::Open:
    case TransactionState::Failed:
        ok = runControl(QStringLiteral("ROLLBACK"));
        break;
    }
    endTransaction();
    return ok;
}

void SqlQuery::endTransaction()
{
    if (m_holdsLock) {
        s_lockOwner = nullptr;
        s_transactionLock.unlock();
        m_holdsLock = false;
    }
    m_transaction = TransactionState::None;
}

bool SqlQuery::runControl(const QString &statement)
{
    // A query of its own keeps the caller's current result intact.
    QSqlQuery control(m_db ? *m_db : QSqlDatabase());
    return run(control, [&control, &statement] { return control.exec(statement); });
}

bool SqlQuery::run(QSqlQuery &query, const std::function<bool()> &attempt)
{
    if (!m_db || !m_db->isOpen())
        return false;
    // An object whose budget is used up meets a busy database without waiting.
    const DriverBusyWait driverWait(*m_db, m_busyRetries < BusyRetryBudget ? s_busyRetryPauseMs.load() : 0);
    const bool windowThread = onWindowThread();
    bool ok = attempt();
    // A statement that fails for another reason after a busy run will not
    // succeed by waiting, so only busy failures are retried.
    if (!ok && windowThread && isBusy(query.lastError()) && m_busyRetries < BusyRetryBudget)
        noteWindowThreadWait("waits for a busy database");
    while (!ok && isBusy(query.lastError()) && m_busyRetries < BusyRetryBudget) {
        ++m_busyRetries;
        if (!driverWait.waitsInTheDriver())
            QThread::msleep(static_cast<unsigned long>(s_busyRetryPauseMs.load()));
        ok = attempt();
    }
    if (windowThread && isWrite(query)) {
        QMutexLocker locker(&s_windowThreadMutex);
        ++s_windowThreadLoad[m_db->connectionName()].writes;
    }
    if (!ok)
        reportError(query.lastError(), query.lastQuery());
    return ok;
}

bool SqlQuery::isBusy(const QSqlError &error) const
{
    return m_db->driverName() == QLatin1String("QSQLITE") && error.nativeErrorCode() == BusyNativeCode;
}

void SqlQuery::reportError(const QSqlError &error, const QString &statement)
{
    const QString name = m_db->connectionName();
    if (!m_db->isOpen()) {
        qWarning() << "[SQL ERROR]" << name << "DATABASE_CLOSED";
        if (m_errorCallback)
            m_errorCallback(QStringLiteral("DATABASE_CLOSED"));
        return;
    }
    if (m_errorCallback)
        m_errorCallback(error.text());
    if (m_db->driverName() == QLatin1String("QSQLITE") && error.nativeErrorCode() == InterruptNativeCode) {
        qInfo() << "[SQL]" << name << "statement interrupted:" << statement.left(200).toUtf8().constData();
        return;
    }
    if (!m_tag.isEmpty())
        qDebug() << "[SQL ERROR - TAG]" << name << m_tag;
    qWarning() << "[SQL ERROR]" << name << error.text().toUtf8().constData()
               << QStringLiteral("Error code: %1").arg(error.nativeErrorCode());
    qWarning() << "[SQL QUERY]" << name << statement.toUtf8().constData();
}
