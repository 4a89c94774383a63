/*
 * Runs the SqlQuery wrapper against real SQLite files and checks its error reports, retries on a
 * busy database, date-time binding, window-thread counters and process-wide transaction lock. Most
 * tests prepare a file, open a named connection, run the wrapper and then compare return values,
 * captured log messages and the rows left behind. Where contention matters, a helper thread first
 * takes a database lock or the transaction lock and signals by semaphore that it holds it. The
 * retry pause and the load counters are static in SqlQuery, so they are put back between tests.
 */
#include <QtTest>

#include <QMutex>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <sqlite3.h>

#include <thread>

#include "general/sqlquery.h"

namespace {

// Collects every message the code under test logs, from any thread.
class LogCapture
{
public:
    // Clears the list, so a test sees just what is logged from here on. The list is static and
    // shared, so captures must not overlap: a second one would wipe the messages of the first.
    LogCapture()
    {
        QMutexLocker locker(&s_mutex);
        s_messages.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    QStringList of(QtMsgType type) const
    {
        QMutexLocker locker(&s_mutex);
        QStringList result;
        for (const auto &message : s_messages)
            if (message.first == type)
                result << message.second;
        return result;
    }
    int count() const
    {
        QMutexLocker locker(&s_mutex);
        return s_messages.size();
    }

private:
    // Static because Qt takes a plain function pointer, which is why the messages are static too.
    // Nothing is passed on to m_previous, so captured messages do not show in the test output.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        QMutexLocker locker(&s_mutex);
        s_messages.append({type, text});
    }

    QtMessageHandler m_previous = nullptr;
    static QMutex s_mutex;
    static QList<QPair<QtMsgType, QString>> s_messages;
};

QMutex LogCapture::s_mutex;
QList<QPair<QtMsgType, QString>> LogCapture::s_messages;

// A named QSQLITE connection with the driver's defaults (its own busy wait
// of five seconds included, which the wrapper must switch off); removed when
// it goes out of scope.
class Connection
{
public:
    // Qt ties a connection to the thread that creates it, so the threads in these tests build a
    // Connection of their own. With open = false the caller can set connect options first.
    Connection(const QString &name, const QString &file, bool open = true) : m_name(name)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (open)
            db.open();
    }
    ~Connection()
    {
        db.close();
        // The member has to drop its handle first, as removeDatabase() warns about a connection
        // that is still referred to. Queries must be gone by then too, so tests declare them after
        // the connection.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db;

private:
    QString m_name;
};

// Another connection, on a thread of its own, that runs lockSql and keeps
// what it locked until released (or holdMs passed), then commits.
class Blocker
{
public:
    Blocker(const QString &file, const QByteArray &lockSql, int holdMs = 60000)
    {
        // Started in the body, not in the initialiser list: the semaphores and m_lockResult are
        // declared after m_thread and must exist before the lambda touches them.
        m_thread = std::thread([this, file, lockSql, holdMs] {
            sqlite3 *db = nullptr;
            sqlite3_open(file.toUtf8().constData(), &db);
            // This raw connection sets no busy timeout, so a lock that cannot be had shows at once
            // in m_lockResult.
            m_lockResult = sqlite3_exec(db, lockSql.constData(), nullptr, nullptr, nullptr);
            m_ready.release();
            // Ends early on release(), otherwise after holdMs. The timeout lets the lock go by
            // itself while the test thread is stuck in the wrapper's retries.
            m_release.tryAcquire(1, holdMs);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            m_done.release();
        });
        // Returns once lockSql has run, so the test goes on with the lock in place or its failure
        // recorded.
        m_ready.acquire();
    }
    ~Blocker()
    {
        release();
        m_thread.join();
    }
    int lockResult() const { return m_lockResult; }
    // Waits for m_done, so the commit and close are finished on return and the blocker's row can
    // be counted. If holdMs has already passed, the permit is there and nothing waits. The flag
    // covers the destructor's second call, which would otherwise wait for a permit that never
    // comes.
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_release.release();
            m_done.acquire();
        }
    }

private:
    std::thread m_thread;
    QSemaphore m_ready, m_release, m_done;
    int m_lockResult = -1;
    bool m_released = false;
};

// Prepares a file through a short-lived raw connection, past Qt and the wrapper. A WAL journal
// mode set here is stored in the file and so applies to connections opened later.
void rawExec(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Uses a plain QSqlQuery, so the wrapper's retries and counters stay out of it. Returns -1 on
// failure, which no expected count equals. A connection sees its own uncommitted rows, so 0 after
// a failed transaction means that they were really rolled back.
int rowCount(QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select count(*) from %1").arg(table)) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// True once another thread could take and release the transaction lock.
bool transactionLockIsFree()
{
    QFuture<void> probe = QtConcurrent::run([] {
        SqlQuery query(nullptr);
        query.transaction();
        query.commit();
    });
    // Polled with a limit of 3000 ms: waitForFinished() could run the task on this very thread,
    // and a lock still held would hang the test instead of failing it.
    QElapsedTimer timer;
    timer.start();
    while (!probe.isFinished() && timer.elapsed() < 3000)
        QThread::msleep(5);
    return probe.isFinished();
}

// Holds the process-wide transaction lock from another thread (on a file of
// its own) until released.
class LockHolder
{
public:
    explicit LockHolder(const QString &file)
    {
        // The connection is opened, used and closed within the thread, in an inner block that ends
        // before the thread does. m_inside is released after transaction() has returned, and the
        // constructor waits for that.
        m_thread.reset(QThread::create([this, file] {
            {
                Connection connection(QStringLiteral("holder"), file);
                SqlQuery query(&connection.db);
                query.transaction();
                m_inside.release();
                m_release.tryAcquire(1, 60000);
                query.commit();
            }
        }));
        m_thread->start();
        m_inside.acquire();
    }
    // Returns after the thread has committed and ended. This may run on a different thread from
    // the constructor, as it does in windowThreadLoadIsCounted().
    ~LockHolder()
    {
        m_release.release();
        m_thread->wait();
    }

private:
    QScopedPointer<QThread> m_thread;
    QSemaphore m_inside, m_release;
};

} // namespace

// What stands in the way in windowThreadLoadIsCounted(): nothing, another connection's write lock
// on the same file, or a transaction of another thread on a different file. The metatype lets test
// tables carry the value.
enum class Blocking { None, Writer, TransactionLock };
Q_DECLARE_METATYPE(Blocking)

class TestSqlQuery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusesMissingOrClosedConnection_data();
    void refusesMissingOrClosedConnection();
    void failingStatementIsReported_data();
    void failingStatementIsReported();
    void interruptedStatementIsNotAnError();
    void bindsDateTimeAsIsoText_data();
    void bindsDateTimeAsIsoText();
    void busyWriteSucceedsAfterRetries();
    void exhaustedBudgetReportsBusy();
    void busyCommitIsRetried();
    void busyWaitEndsWithinBound_data();
    void busyWaitEndsWithinBound();
    void connectionsOwnBusyWaitIsGivenBack_data();
    void connectionsOwnBusyWaitIsGivenBack();
    void windowThreadLoadIsCounted_data();
    void windowThreadLoadIsCounted();
    void commitThatStaysBusyRollsBack();
    void transactionsOfTwoThreadsAreSerialised();
    void failedTransactionLeavesTableAsItWas_data();
    void failedTransactionLeavesTableAsItWas();
    void nestedTransactionIsRefused();
    void queryDestroyedInsideTransactionRollsBack();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    // Made anew by init(), which QtTest calls before each data row as well, so fixed file names
    // such as bound.db carry nothing over from one row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSqlQuery::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    SqlQuery::setBusyRetryPause(SqlQuery::DefaultBusyRetryPauseMs);
}

void TestSqlQuery::cleanup()
{
    // A pause of 1 ms or a count left over from one test would change the outcome of the next.
    SqlQuery::setBusyRetryPause(SqlQuery::DefaultBusyRetryPauseMs);
    SqlQuery::resetWindowThreadLoad();
    m_dir.reset();
}

enum class ConnectionKind { Null, NeverOpened, Closed };
Q_DECLARE_METATYPE(ConnectionKind)

void TestSqlQuery::refusesMissingOrClosedConnection_data()
{
    QTest::addColumn<ConnectionKind>("kind");
    QTest::newRow("null-pointer") << ConnectionKind::Null;
    QTest::newRow("never-opened") << ConnectionKind::NeverOpened;
    QTest::newRow("closed-after-open") << ConnectionKind::Closed;
}

void TestSqlQuery::refusesMissingOrClosedConnection()
{
    QFETCH(ConnectionKind, kind);
    // The null-pointer row builds a Connection too but does not hand it to the query. The other
    // two rows both end with a closed database and differ in whether it was ever open.
    Connection connection(QStringLiteral("closed"), file("closed.db"),
                          kind == ConnectionKind::Closed);
    if (kind == ConnectionKind::Closed)
        connection.db.close();
    QSqlDatabase *db = kind == ConnectionKind::Null ? nullptr : &connection.db;

    int callbacks = 0;
    LogCapture log;
    {
        // The query sits in an inner block, so its destructor has also run before callbacks and
        // messages are counted.
        SqlQuery query(db, QStringLiteral("tag"), [&callbacks](const QString &) { ++callbacks; });
        QCOMPARE(query.exec(QStringLiteral("create table t (a)")), false);
        QCOMPARE(query.exec(), false);
        QCOMPARE(query.transaction(), false);
        QCOMPARE(query.exec(QStringLiteral("select 1")), false);
        QCOMPARE(query.commit(), false);
    }
    QCOMPARE(callbacks, 0);
    QCOMPARE(log.count(), 0);
    // A transaction() that returned false must not keep the lock, or the next transaction on
    // another thread would wait for it.
    QVERIFY(transactionLockIsFree());
}

void TestSqlQuery::failingStatementIsReported_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("nativeCode");
    // nativeCode is SQLite's result code as text: 1 is a general SQL error, 19 a constraint
    // violation, here a second insert of id 1.
    QTest::newRow("syntax-error-with-tag") << "devices" << "selec 1 from t" << "1";
    QTest::newRow("missing-table-without-tag") << "" << "select * from nowhere" << "1";
    QTest::newRow("unique-violation-non-ascii-tag")
        << QStringLiteral("Объекты") << "insert into t (id) values (1)" << "19";
}

void TestSqlQuery::failingStatementIsReported()
{
    QFETCH(QString, tag);
    QFETCH(QString, sql);
    QFETCH(QString, nativeCode);
    Connection connection(QStringLiteral("MAINDB"), file("errors.db"));
    QSqlQuery setup(connection.db);
    QVERIFY(setup.exec(QStringLiteral("create table t (id integer primary key)")));
    QVERIFY(setup.exec(QStringLiteral("insert into t (id) values (1)")));

    QStringList callbackTexts;
    LogCapture log;
    SqlQuery query(&connection.db, tag, [&callbackTexts](const QString &text) { callbackTexts << text; });
    QCOMPARE(query.exec(sql), false);

    // One failure gives one callback, with the same text that lastError() reports.
    QCOMPARE(callbackTexts, QStringList{query.lastError().text()});
    QCOMPARE(query.lastError().nativeErrorCode(), nativeCode);
    const QStringList warnings = log.of(QtWarningMsg);
    QCOMPARE(warnings.size(), 2);
    // Both values go into one arg() call, which replaces the markers in a single pass, so a % sign
    // inside the error text is left alone.
    QCOMPARE(warnings.at(0), QStringLiteral("[SQL ERROR] \"MAINDB\" %1 \"Error code: %2\"")
                                 .arg(query.lastError().text(), nativeCode));
    QCOMPARE(warnings.at(1), QStringLiteral("[SQL QUERY] \"MAINDB\" %1").arg(sql));
    const QStringList debugs = log.of(QtDebugMsg);
    // The tag goes out as a debug message of its own, with non-ASCII letters unescaped, and is
    // left out when empty.
    if (tag.isEmpty())
        QCOMPARE(debugs, QStringList());
    else
        QCOMPARE(debugs, QStringList{QStringLiteral("[SQL ERROR - TAG] \"MAINDB\" \"%1\"").arg(tag)});

    // The object stays usable after a failure.
    QCOMPARE(query.exec(QStringLiteral("select count(*) from t")), true);
}

void TestSqlQuery::interruptedStatementIsNotAnError()
{
    Connection connection(QStringLiteral("NOTICES"), file("interrupt.db"));
    // The variant stores a sqlite3 pointer and constData() points to that pointer, hence the extra
    // level in the cast. The type name is compared first because the cast itself checks nothing.
    const QVariant handle = connection.db.driver()->handle();
    QCOMPARE(QByteArray(handle.typeName()), QByteArray("sqlite3*"));
    sqlite3 *const db = *static_cast<sqlite3 *const *>(handle.constData());
    // A progress handler that answers non-zero stops the statement exactly as
    // sqlite3_interrupt() from a reset does.
    sqlite3_progress_handler(db, 1, [](void *) { return 1; }, nullptr);

    QStringList callbackTexts;
    LogCapture log;
    SqlQuery query(&connection.db, QStringLiteral("notices"), [&callbackTexts](const QString &text) { callbackTexts << text; });
    // Counting 100000 generated rows takes many virtual machine steps, so a handler asked at an
    // interval of 1 is sure to stop it.
    const QString sql = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                                       "select count(*) from n");
    QCOMPARE(query.exec(sql), false);
    QCOMPARE(query.lastError().nativeErrorCode(), QStringLiteral("9"));

    // The caller still learns of the interruption through the callback and code 9, but the log
    // gets one info line in place of warnings.
    QCOMPARE(callbackTexts.size(), 1);
    QCOMPARE(log.of(QtWarningMsg), QStringList());
    QCOMPARE(log.of(QtInfoMsg), QStringList{QStringLiteral("[SQL] \"NOTICES\" statement interrupted: %1").arg(sql)});

    // An interval of 0 removes the handler; left in place it would stop the next select as well.
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    QCOMPARE(query.exec(QStringLiteral("select 1")), true);
}

void TestSqlQuery::bindsDateTimeAsIsoText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("stored");
    const QDate date(2024, 3, 5);
    const QTime time(10, 20, 30, 456);
    QTest::newRow("utc-drops-milliseconds")
        << QVariant(QDateTime(date, time, Qt::UTC)) << "text" << QVariant("2024-03-05T10:20:30Z");
    // 3 * 3600 = 10800 seconds east of UTC, written as +03:00. The 456 ms are dropped here too.
    QTest::newRow("offset-kept")
        << QVariant(QDateTime(date, time, Qt::OffsetFromUTC, 3 * 3600)) << "text"
        << QVariant("2024-03-05T10:20:30+03:00");
    QTest::newRow("local-without-suffix")
        << QVariant(QDateTime(date, time, Qt::LocalTime)) << "text" << QVariant("2024-03-05T10:20:30");
    QTest::newRow("invalid-date-time-is-null") << QVariant(QDateTime()) << "null" << QVariant();
    QTest::newRow("integer-unchanged") << QVariant(42) << "integer" << QVariant(42);
}

void TestSqlQuery::bindsDateTimeAsIsoText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(QVariant, stored);
    Connection connection(QStringLiteral("dates"), file("dates.db"));
    SqlQuery query(&connection.db);
    // The column has no declared type, so SQLite converts nothing on insert and typeof() shows how
    // the value was bound: text for a valid date-time, integer for 42.
    QVERIFY(query.exec(QStringLiteral("create table t (v)")));
    QVERIFY(query.prepare(QStringLiteral("insert into t (v) values (?)")));
    query.addBindValue(value);
    QVERIFY(query.exec());
    QVERIFY(query.exec(QStringLiteral("select typeof(v), v from t")));
    QVERIFY(query.next());
    // Tells NULL from empty text, which the string comparison below cannot do, as a null and an
    // empty QString compare equal.
    QCOMPARE(query.value(0).toString(), type);
    QCOMPARE(query.value(1).toString(), stored.toString());
}

void TestSqlQuery::busyWriteSucceedsAfterRetries()
{
    const QString path = file("busy.db");
    rawExec(path, "create table t (a)");
    Connection connection(QStringLiteral("busy"), path);
    // Let go by its own 500 ms timeout, since the test thread is inside exec() meanwhile. The
    // default pauses together have to outlast that.
    Blocker blocker(path, "BEGIN IMMEDIATE; INSERT INTO t VALUES (0)", 500);
    QCOMPARE(blocker.lockResult(), SQLITE_OK);

    LogCapture log;
    SqlQuery query(&connection.db);
    QCOMPARE(query.exec(QStringLiteral("insert into t values (1)")), true);
    // The number of retries depends on timing; one is enough to show that exec() met the lock.
    QVERIFY2(query.busyRetries() >= 1, qPrintable(QString::number(query.busyRetries())));
    // No error; only the wait, which the test's main thread stands for the window's.
    QCOMPARE(log.of(QtWarningMsg),
             QStringList{QStringLiteral("[SQL] \"busy\" the window thread waits for a busy database")});
    blocker.release();
    QCOMPARE(rowCount(connection.db, QStringLiteral("t")), 2);
}

void TestSqlQuery::exhaustedBudgetReportsBusy()
{
    SqlQuery::setBusyRetryPause(1);
    const QString path = file("exhausted.db");
    rawExec(path, "create table t (a)");
    Connection connection(QStringLiteral("exhausted"), path);
    Blocker blocker(path, "BEGIN IMMEDIATE; INSERT INTO t VALUES (0)");

    QStringList errors;
    LogCapture log;
    SqlQuery query(&connection.db, QString(), [&errors](const QString &text) { errors << text; });
    QCOMPARE(query.exec(QStringLiteral("insert into t values (1)")), false);
    QCOMPARE(query.busyRetries(), SqlQuery::BusyRetryBudget);
    QCOMPARE(query.lastError().nativeErrorCode(), QStringLiteral("5"));
    QCOMPARE(errors.size(), 1);
    // value(0) gives an empty string when nothing matches, so a missing message simply fails the
    // check. Code 5 is SQLITE_BUSY.
    QVERIFY(log.of(QtWarningMsg).filter(QStringLiteral("[SQL ERROR]")).value(0).endsWith(
        QStringLiteral("\"Error code: 5\"")));

    // The budget belongs to the object: a spent one fails at once.
    QCOMPARE(query.exec(QStringLiteral("insert into t values (2)")), false);
    QCOMPARE(query.busyRetries(), SqlQuery::BusyRetryBudget);
    QCOMPARE(errors.size(), 2);
    // Lets the blocker commit its own row before the count, so 1 means that neither of the two
    // failed inserts got in.
    blocker.release();
    QCOMPARE(rowCount(connection.db, QStringLiteral("t")), 1);
}

// In rollback-journal mode a reader's shared lock makes COMMIT busy.
void TestSqlQuery::busyCommitIsRetried()
{
    const QString path = file("commit.db");
    rawExec(path, "PRAGMA journal_mode = DELETE; create table t (a)");
    Connection connection(QStringLiteral("commit"), path);
    SqlQuery query(&connection.db);
    // The insert comes before the reader. It takes the write lock, beside which SQLite still
    // grants a shared lock, so the two collide no earlier than at COMMIT.
    QCOMPARE(query.transaction(), true);
    QCOMPARE(query.exec(QStringLiteral("insert into t values (1)")), true);
    {
        Blocker reader(path, "BEGIN; SELECT count(*) FROM t", 500);
        QCOMPARE(reader.lockResult(), SQLITE_OK);
        QCOMPARE(query.commit(), true);
        QVERIFY2(query.busyRetries() >= 1, qPrintable(QString::number(query.busyRetries())));
    }
    QCOMPARE(rowCount(connection.db, QStringLiteral("t")), 1);
}

enum class Blocked { Write, Begin, Commit };
Q_DECLARE_METATYPE(Blocked)

void TestSqlQuery::busyWaitEndsWithinBound_data()
{
    QTest::addColumn<Blocked>("blocked");
    QTest::newRow("write-behind-another-connections-write") << Blocked::Write;
    // This row can fail as expected only if transaction() itself asks for the write lock; a
    // deferred BEGIN would succeed beside another writer.
    QTest::newRow("transaction-begin-behind-another-connections-write") << Blocked::Begin;
    QTest::newRow("commit-behind-another-connections-reader") << Blocked::Commit;
}

// The driver's own busy wait (five seconds per attempt) is not added to the
// retries: a statement that stays blocked gives up after the retry budget's
// pauses, here shortened to 100 x 5 ms.
void TestSqlQuery::busyWaitEndsWithinBound()
{
    QFETCH(Blocked, blocked);
    SqlQuery::setBusyRetryPause(5);
    const QString path = file("bound.db");
    rawExec(path, "PRAGMA journal_mode = DELETE; create table t (a)");
    Connection connection(QStringLiteral("bound"), path);
    LogCapture log;
    SqlQuery query(&connection.db);
    // COMMIT has to wait for a reader only with a write pending, so the transaction is opened and
    // filled before the blocker arrives.
    if (blocked == Blocked::Commit) {
        QCOMPARE(query.transaction(), true);
        QCOMPARE(query.exec(QStringLiteral("insert into t values (1)")), true);
    }
    Blocker blocker(path, blocked == Blocked::Commit ? "BEGIN; SELECT count(*) FROM t"
                                                      : "BEGIN IMMEDIATE; INSERT INTO t VALUES (0)");
    QCOMPARE(blocker.lockResult(), SQLITE_OK);

    // Started once the blocker holds its lock, so thread start and setup do not count towards the
    // wait.
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    switch (blocked) {
    case Blocked::Write: ok = query.exec(QStringLiteral("insert into t values (1)")); break;
    case Blocked::Begin: ok = query.transaction(); break;
    case Blocked::Commit: ok = query.commit(); break;
    }
    const qint64 waited = clock.elapsed();
    // The begin that failed is still paired with a commit(), placed after the clock is read so
    // that it adds nothing to the measured time.
    if (blocked == Blocked::Begin)
        query.commit();

    QCOMPARE(ok, false);
    QCOMPARE(query.busyRetries(), SqlQuery::BusyRetryBudget);
    // 100 retries of 5 ms. With the margin below the limit is 500 + 2500 = 3000 ms, still short of
    // one five-second wait.
    QCOMPARE(SqlQuery::busyWaitBound(), 500);
    // A wide margin for a loaded machine; one wait of the driver alone would
    // take five seconds.
    QVERIFY2(waited < SqlQuery::busyWaitBound() + 2500, qPrintable(QString::number(waited)));
    QVERIFY(transactionLockIsFree());
}

void TestSqlQuery::connectionsOwnBusyWaitIsGivenBack_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("waits");
    // The blocker holds its lock for 300 ms: the default of five seconds and the 4000 ms outlast
    // that, while a timeout of 0 gives up at once.
    QTest::newRow("driver-default") << QString() << true;
    QTest::newRow("busy-timeout-set") << "QSQLITE_BUSY_TIMEOUT=4000" << true;
    QTest::newRow("busy-timeout-off") << "QSQLITE_BUSY_TIMEOUT = 0" << false;
}

// Statements run on the connection without the wrapper keep the wait the
// connection was opened with.
void TestSqlQuery::connectionsOwnBusyWaitIsGivenBack()
{
    QFETCH(QString, options);
    QFETCH(bool, waits);
    const QString path = file("own.db");
    rawExec(path, "PRAGMA journal_mode = WAL; create table t (a)");
    // Left closed at first, because connect options take effect when the connection is opened.
    Connection connection(QStringLiteral("own"), path, false);
    connection.db.setConnectOptions(options);
    QVERIFY(connection.db.open());
    SqlQuery query(&connection.db);
    QCOMPARE(query.exec(QStringLiteral("select count(*) from t")), true);
    // Ends the select. In WAL mode an open read keeps its snapshot, and a write on top of it would
    // fail once the blocker has committed, however long the wait.
    query.finish();

    Blocker blocker(path, "BEGIN IMMEDIATE; INSERT INTO t VALUES (0)", 300);
    QSqlQuery raw(connection.db);
    QCOMPARE(raw.exec(QStringLiteral("insert into t values (1)")), waits);
}

void TestSqlQuery::windowThreadLoadIsCounted_data()
{
    QTest::addColumn<bool>("windowThread");
    QTest::addColumn<Blocking>("blocking");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("waits");
    const QStringList read{"select count(*) from t"};
    const QStringList write{"insert into t values (1)"};
    // The two marker texts are not SQL; the run lambda in the test turns them into transaction()
    // and commit() calls.
    const QStringList transaction{"BEGIN-TRANSACTION", "insert into t values (1)", "COMMIT-TRANSACTION"};
    QTest::newRow("read-on-window-thread") << true << Blocking::None << read << 0 << 0;
    QTest::newRow("write-on-window-thread") << true << Blocking::None << write << 1 << 0;
    // One insert inside a transaction counts as 2 writes, against 1 for the bare insert above,
    // although three calls are made.
    QTest::newRow("transaction-on-window-thread") << true << Blocking::None << transaction << 2 << 0;
    QTest::newRow("read-on-window-thread-beside-a-writer") << true << Blocking::Writer << read << 0 << 0;
    QTest::newRow("write-on-window-thread-behind-a-writer") << true << Blocking::Writer << write << 1 << 1;
    // The lock holder works on other.db, so the one wait here is for the transaction lock and not
    // for a busy database.
    QTest::newRow("transaction-on-window-thread-behind-another-thread")
        << true << Blocking::TransactionLock << transaction << 2 << 1;
    QTest::newRow("write-on-worker-behind-a-writer") << false << Blocking::Writer << write << 0 << 0;
    QTest::newRow("transaction-on-worker-behind-another-thread")
        << false << Blocking::TransactionLock << transaction << 0 << 0;
}

// The cache is in WAL mode, where a reader never waits for a writer: what
// stalls the window is a write there, which waits for the writers of every
// other connection.
void TestSqlQuery::windowThreadLoadIsCounted()
{
    QFETCH(bool, windowThread);
    QFETCH(Blocking, blocking);
    QFETCH(QStringList, statements);
    QFETCH(int, writes);
    QFETCH(int, waits);
    // 100 retries of 10 ms give about 1000 ms, enough to outlast a writer that lets go after 300
    // ms.
    SqlQuery::setBusyRetryPause(10);
    const QString path = file("window.db");
    rawExec(path, "PRAGMA journal_mode = WAL; create table t (a)");

    std::unique_ptr<Blocker> writer;
    std::unique_ptr<LockHolder> holder;
    if (blocking == Blocking::Writer)
        writer = std::make_unique<Blocker>(path, "BEGIN IMMEDIATE; INSERT INTO t VALUES (0)", 300);
    else if (blocking == Blocking::TransactionLock)
        holder = std::make_unique<LockHolder>(file("other.db"));
    // The lock holder lets go a little later, whichever thread waits for it.
    QScopedPointer<QThread> release(QThread::create([&holder] {
        // Without a lock holder the pointer is null and reset() does nothing. The thread refers to
        // the local holder, so the test has to wait for it before returning.
        QThread::msleep(300);
        holder.reset();
    }));
    release->start();

    LogCapture log;
    const auto run = [&statements, &path] {
        // Opened inside the lambda, which runs on either thread, because a connection must stay on
        // the thread that opened it.
        Connection connection(QStringLiteral("WINDOW"), path);
        SqlQuery query(&connection.db);
        bool ok = true;
        // Each call stands to the left of && ok, so the remaining statements, the commit among
        // them, still run after a failure.
        for (const QString &statement : statements) {
            if (statement == QLatin1String("BEGIN-TRANSACTION"))
                ok = query.transaction() && ok;
            else if (statement == QLatin1String("COMMIT-TRANSACTION"))
                ok = query.commit() && ok;
            else
                ok = query.exec(statement) && ok;
        }
        return ok;
    };
    bool ok = false;
    if (windowThread) {
        ok = run();
    } else {
        // A thread of its own: waiting on a pool's future may run the task here.
        QScopedPointer<QThread> worker(QThread::create([&ok, &run] { ok = run(); }));
        worker->start();
        QVERIFY(worker->wait(10000));
    }
    QVERIFY(release->wait(10000));
    QCOMPARE(ok, true);
    QCOMPARE(SqlQuery::windowThreadLoad(QStringLiteral("WINDOW")).writes, writes);
    QCOMPARE(SqlQuery::windowThreadLoad(QStringLiteral("WINDOW")).waits, waits);
    // One message per counted wait, however many retries the wait took.
    QCOMPARE(log.of(QtWarningMsg).filter(QStringLiteral("the window thread")).size(), waits);
}

void TestSqlQuery::commitThatStaysBusyRollsBack()
{
    SqlQuery::setBusyRetryPause(1);
    const QString path = file("stuck.db");
    rawExec(path, "PRAGMA journal_mode = DELETE; create table t (a)");
    Connection connection(QStringLiteral("stuck"), path);
    LogCapture log;
    {
        SqlQuery query(&connection.db);
        QCOMPARE(query.transaction(), true);
        QCOMPARE(query.exec(QStringLiteral("insert into t values (1)")), true);
        // Declared after the query and so destroyed before it: the reader is gone by the time the
        // query's destructor runs.
        Blocker reader(path, "BEGIN; SELECT count(*) FROM t");
        QCOMPARE(query.commit(), false);
        QCOMPARE(query.busyRetries(), SqlQuery::BusyRetryBudget);
    }
    QVERIFY(!log.of(QtWarningMsg).isEmpty());
    QCOMPARE(rowCount(connection.db, QStringLiteral("t")), 0);
    // Neither an open transaction nor the lock is left behind.
    SqlQuery next(&connection.db);
    QCOMPARE(next.transaction(), true);
    QCOMPARE(next.commit(), true);
    QVERIFY(transactionLockIsFree());
}

// Different files, so that only the process-wide lock can order the two.
void TestSqlQuery::transactionsOfTwoThreadsAreSerialised()
{
    QMutex eventsMutex;
    QStringList events;
    auto note = [&](const QString &event) {
        QMutexLocker locker(&eventsMutex);
        events << event;
    };
    QSemaphore firstInside, secondAsking;
    const QString fileA = file("a.db"), fileB = file("b.db");
    rawExec(fileA, "create table t (a)");
    rawExec(fileB, "create table t (a)");

    auto writer = [&](const QString &name, const QString &path, bool first) {
        // name, path and first are copied because the thread may run after this call has returned
        // and its parameters are gone. The locals taken by reference outlast both threads, which
        // are waited for below.
        return QThread::create([&, name, path, first] {
            {
                Connection connection(name, path);
                SqlQuery query(&connection.db);
                if (!first) {
                    // B announces itself once A is inside, and A goes on once B has done so.
                    // Noting the event before releasing the semaphore puts B-asks ahead of A-out.
                    firstInside.acquire();
                    note(name + "-asks");
                    secondAsking.release();
                }
                query.transaction();
                note(name + "-in");
                if (first) {
                    firstInside.release();
                    secondAsking.acquire();
                    // B has announced itself but may not have called transaction() yet. The pause
                    // gives it time to, and without the lock B-in would then appear before A-out.
                    QThread::msleep(100);
                }
                query.exec(QStringLiteral("insert into t values (1)"));
                // Noted before commit(), since B may enter the moment the lock is free and could
                // otherwise be recorded first.
                note(name + "-out");
                query.commit();
            }
        });
    };
    QScopedPointer<QThread> a(writer(QStringLiteral("A"), fileA, true));
    QScopedPointer<QThread> b(writer(QStringLiteral("B"), fileB, false));
    a->start();
    b->start();
    QVERIFY(a->wait(10000));
    QVERIFY(b->wait(10000));
    QCOMPARE(events, (QStringList{"A-in", "B-asks", "A-out", "B-in", "B-out"}));
}

enum class Ending { Commit, Rollback };
Q_DECLARE_METATYPE(Ending)

void TestSqlQuery::failedTransactionLeavesTableAsItWas_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("rows");
    // The table starts with row 1. A rollback that works returns true even after a failed
    // statement, and rows 2 and 3 are gone.
    QTest::newRow("failed-statement-then-rollback") << true << Ending::Rollback << true << 1;
    // After a failed statement commit() returns false and keeps nothing, not even the inserts that
    // succeeded.
    QTest::newRow("failed-statement-then-commit-reports-failure") << true << Ending::Commit << false << 1;
    QTest::newRow("good-statements-then-commit") << false << Ending::Commit << true << 3;
    QTest::newRow("good-statements-then-rollback") << false << Ending::Rollback << true << 1;
}

void TestSqlQuery::failedTransactionLeavesTableAsItWas()
{
    QFETCH(bool, failing);
    QFETCH(Ending, ending);
    QFETCH(bool, result);
    QFETCH(int, rows);
    const QString path = file("rollback.db");
    rawExec(path, "PRAGMA journal_mode = WAL; create table t (id integer primary key); "
                  "insert into t values (1)");
    Connection connection(QStringLiteral("rollback"), path);
    LogCapture log;
    {
        SqlQuery query(&connection.db);
        QCOMPARE(query.transaction(), true);
        QCOMPARE(query.exec(QStringLiteral("insert into t values (2)")), true);
        // Id 1 is already there, so the primary key refuses it. SQLite undoes just that statement
        // and leaves the transaction open, which is why the insert of 3 still succeeds.
        if (failing)
            QCOMPARE(query.exec(QStringLiteral("insert into t values (1)")), false);
        QCOMPARE(query.exec(QStringLiteral("insert into t values (3)")), true);
        QCOMPARE(ending == Ending::Commit ? query.commit() : query.rollback(), result);
    }
    QCOMPARE(rowCount(connection.db, QStringLiteral("t")), rows);
    // SQLite refuses a BEGIN inside an open transaction, so this one succeeds only if the previous
    // one has really ended.
    SqlQuery next(&connection.db);
    QCOMPARE(next.transaction(), true);
    QCOMPARE(next.rollback(), true);
    QVERIFY(transactionLockIsFree());
}

void TestSqlQuery::nestedTransactionIsRefused()
{
    const QString path = file("nested.db");
    rawExec(path, "create table t (a)");
    Connection connection(QStringLiteral("nested"), path);
    LogCapture log;
    SqlQuery outer(&connection.db);
    // Both queries share one connection and one thread. If the inner one waited for the lock, the
    // outer one could never release it, so it has to refuse.
    SqlQuery inner(&connection.db);
    QCOMPARE(outer.transaction(), true);
    QCOMPARE(inner.transaction(), false);
    // Had this insert run, it would have joined the outer transaction, and the inner commit()
    // would have ended that one too early.
    QCOMPARE(inner.exec(QStringLiteral("insert into t values (1)")), false);
    QCOMPARE(inner.commit(), false);
    QCOMPARE(outer.exec(QStringLiteral("insert into t values (2)")), true);
    QCOMPARE(outer.commit(), true);
    // Three inner calls return false, but together they log a single warning.
    QCOMPARE(log.of(QtWarningMsg).size(), 1);
    QCOMPARE(rowCount(connection.db, QStringLiteral("t")), 1);
    QVERIFY(transactionLockIsFree());
}

void TestSqlQuery::queryDestroyedInsideTransactionRollsBack()
{
    const QString path = file("destroyed.db");
    rawExec(path, "create table t (a)");
    Connection connection(QStringLiteral("destroyed"), path);
    LogCapture log;
    {
        // The block ends without commit or rollback, so the destructor has to undo the insert, log
        // one warning and free the lock.
        SqlQuery query(&connection.db);
        QCOMPARE(query.transaction(), true);
        QCOMPARE(query.exec(QStringLiteral("insert into t values (1)")), true);
    }
    QCOMPARE(log.of(QtWarningMsg).size(), 1);
    QCOMPARE(rowCount(connection.db, QStringLiteral("t")), 0);
    QVERIFY(transactionLockIsFree());
}

// Runs the tests on the main thread under a QCoreApplication, without a GUI. The moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSqlQuery)
#include "tst_sqlquery.moc"
