/*
 * Checks how a cache file is prepared from a reference database, patched, replaced or recovered,
 * and then opened as a named connection. Most tests build their files in a temporary folder, run
 * prepareDatabase or the asynchronous openDatabase over them, and read the outcome back through a
 * Raw connection. A PreparedDatabase holds the lock on its file, so how long a result lives
 * decides what later calls in the same test meet. The executable also has a second role: started
 * with DieDuringPatch it prepares one file and kills itself inside a patch, which gives
 * patchCutShortKeepsEveryRow a file cut short as by a crash.
 */
#include <QtTest>

#include <QCryptographicHash>
#include <QLockFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>

#include "general/sharednames.h"
#include "general/sqlquery.h"
#include "general/threadconnection.h"
#include "general/useraccount.h"
#include "cachefiles.h"
#include "preparationfiles.h"
#include "localdatabase/freshcopy.h"
#include "localdatabase/localdatabase.h"
#include "quiet.h"

namespace {

// Turns this executable into the child process. main compares it before Qt Test sees the command
// line, and the parent passes it as the first argument.
const char DieDuringPatch[] = "--die-during-patch";

// The child process of patchCutShortKeepsEveryRow: prepares localPath and
// is killed (as by kill -9 or a power cut) right after the step "when" of
// the patch to version 8: a statement's number, or "commit". Prints every
// step it reaches.
int dieDuringPatch(int argc, char **argv)
{
    // argv[2] is the cache, argv[3] the reference and argv[4] the step to die after. main has
    // checked that there are exactly five arguments before these are read.
    QCoreApplication app(argc, argv);
    const QString when = QString::fromLocal8Bit(argv[4]);
    LocalDatabase::setPatchStepHook([when](const LocalDatabase::PatchStep &step) {
        // The parent compares the last of these lines whole. Killed after statement 3 of the patch
        // to version 8, the child ends with "step 8 3 7 0"; killed after the commit, with "step 8
        // 7 7 1".
        std::printf("step %d %d %d %d\n", step.destVersion, step.statement, step.statements, int(step.committed));
        // SIGKILL flushes no buffers: without this the lines waiting for the pipe would die with
        // the process, and the parent could not tell how far it came.
        std::fflush(stdout);
        // The step reported after the commit carries statement 7 as well, so a numbered request
        // also asks for a step not yet committed: "7" is the moment before the commit, "commit"
        // the one after it. Patches to other versions pass by.
        const bool due = step.destVersion == 8
                         && (when == QLatin1String("commit") ? step.committed
                                                             : !step.committed && step.statement == when.toInt());
        // SIGKILL cannot be caught, so no destructor and no rollback runs, and the journal or log
        // stays beside the file as it was at that step.
        if (due)
            std::raise(SIGKILL);
        return true;
    });
    LocalDatabase::prepareDatabase(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    // Reached when the awaited step did not come. The process then ends normally, and the parent's
    // check for CrashExit fails instead of taking the file for one cut short.
    return 3;
}

} // namespace

// Qt Test keeps the cells of a data table as variants, so the list type must be declared for the
// "patches" column of existingFileIsVerified. The macro specialises a Qt template and has to stand
// outside the class and the unnamed namespace.
Q_DECLARE_METATYPE(QList<Patch>)

class TestLocalDatabase : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after each data row, not once for a test function, so
    // rows share no files. A slot ending in _data only fills the table for the slot it is named
    // after.
    void init();
    void cleanup();

    void firstLoginClonesReference_data();
    void firstLoginClonesReference();
    void existingFileIsVerified_data();
    void existingFileIsVerified();
    void openedAsMainDbAndReopenedOnNextLogin();
    void newestRequestIsOpened();
    void abandonedJobOpensNothing();
    void failureShowsCriticalMessage_data();
    void failureShowsCriticalMessage();
    void secondRunningCopyGetsFallbackName();
    void journalOfCrashedCopyIsRecovered();
    void journalWithoutDatabaseIsNotReplayed();
    void failedOpenOfConnectionLeavesNothing();
    void closeDatabase_data();
    void closeDatabase();
    void closeAllConnectionsLeavesWorkersTheirOwn();
    void preparedCacheIsReadBesideAWriter();
    void fallbackPath_data();
    void fallbackPath();
    void localDatabasePath_data();
    void localDatabasePath();
    void legacyDatabasePath_data();
    void legacyDatabasePath();
    void accountDatabasePathKeepsAnEarlierFile_data();
    void accountDatabasePathKeepsAnEarlierFile();
    void recordLoginInsertsThenUpdates();
    void previousReleaseCacheKeepsEveryRow();
    void patchCutShortKeepsEveryRow_data();
    void patchCutShortKeepsEveryRow();
    void everyPatchRunsInsideATransaction_data();
    void everyPatchRunsInsideATransaction();

private:
    // Needs the folder made by init. Qt Test calls the _data slots before init, when m_dir is
    // empty, so the tables hold flags, names and scripts, and the paths are put together in the
    // tests themselves.
    QString file(const QString &name) const { return m_dir->filePath(name); }
    QString smallReference();
    // Owned for one data row: made in init and reset in cleanup, where its destructor removes the
    // folder with what is in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLocalDatabase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test body, which would otherwise build its paths on a
    // folder that does not exist.
    QVERIFY(m_dir->isValid());
}

void TestLocalDatabase::cleanup()
{
    // A failing QCOMPARE returns from the test at once, perhaps with MAINDB still open. Closing it
    // here keeps the name from being met by the next test, and the file from being in use when its
    // folder is removed.
    LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));
    // A finished job's task may still hold a copy of its result, whose lock
    // file goes only when the pool thread drops it: meanwhile the folder
    // could not be removed whole.
    QThreadPool::globalInstance()->waitForDone();
    m_dir.reset();
}

// Makes a reference of version 1 with the single table t at the first call in a test; later calls
// find the file and return the same path, so several logins can share it. It has no table for an
// identity, so copies of it carry no mark of a fresh copy.
QString TestLocalDatabase::smallReference()
{
    const QString path = file("mon.db2.ref");
    if (!QFile::exists(path))
        makeReference(path, 1, "create table t (a text);");
    return path;
}

void TestLocalDatabase::firstLoginClonesReference_data()
{
    QTest::addColumn<bool>("builtReference");
    QTest::newRow("small-reference") << false;
    QTest::newRow("reference-made-by-the-build") << true;
}

void TestLocalDatabase::firstLoginClonesReference()
{
    QFETCH(bool, builtReference);
    const QString ref = builtReference ? QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref") : smallReference();
    // The folder app/data does not exist yet, so the preparation has to make it as well as the
    // file.
    const QString local = file("app/data/mon_s0_12.db2");
    {
        const PreparedDatabase result = LocalDatabase::prepareDatabase(local, ref);
        QCOMPARE(result.path, local);
        QCOMPARE(result.message, QString());
        QVERIFY(QFile::exists(local + ".lock"));
        // Made here, with nothing of the operator's in it, and marked so
        // with the identity the copy holds; a reference without a place for
        // it makes copies that are not marked.
        QCOMPARE(QFile::exists(local + ".fresh"), builtReference);
        Raw db(local);
        // Opened, it is watched for the operator's rows.
        QCOMPARE(QFile::exists(local + ".fresh"), builtReference);
        if (builtReference) {
            QCOMPARE(db.text("select identity from cache_identity"), FreshCopy::markedIdentity(local));
            // The comparison above would also hold for two empty texts; the length rules that out.
            QCOMPARE(db.text("select identity from cache_identity").size(), 36);
        }
        QCOMPARE(db.text("PRAGMA user_version"), Raw(ref).text("PRAGMA user_version"));
        // WAL mode is stored in the database file itself, so a connection opened afterwards
        // reports what the preparation left.
        QCOMPARE(db.text("PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
    }
    QCOMPARE(catalogue(local), catalogue(ref));
    // The lock lives as long as the result.
    QCOMPARE(QFile::exists(local + ".lock"), false);
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
}

// "local" is the file found at the start, written as its version, a bar and the script that fills
// it, or the word "garbage". "rows" is the number of rows in t afterwards: 1 means the file was
// kept, with or without patches, and 0 that a copy of the reference took its place.
void TestLocalDatabase::existingFileIsVerified_data()
{
    QTest::addColumn<int>("refVersion");
    QTest::addColumn<QByteArray>("refSchema");
    QTest::addColumn<QList<Patch>>("patches");
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<int>("rows");

    const QByteArray keep = "insert into t values ('kept');";
    const QByteArray t = "create table t (a text);";
    QTest::newRow("same-version-equal-schema-keeps-rows")
        << 1 << t << QList<Patch>() << QByteArray("1|" + t + keep) << 1;
    // SQLite stores the body of a create statement as it was typed, so the blanks differ in the
    // catalogue although the table is the same. Comparing the raw texts would throw the operator's
    // rows away here.
    QTest::newRow("schema-differing-in-blanks-only-keeps-rows")
        << 1 << t << QList<Patch>() << QByteArray("1|create   table t (\n\ta  text\n);" + keep) << 1;
    // SQLite adds the new column to the stored create statement, so after the patch the file reads
    // as "a text, b integer", like the reference.
    QTest::newRow("one-version-behind-is-patched-and-keeps-rows")
        << 2 << QByteArray("create table t (a text, b integer);")
        << QList<Patch>{{1, 2, "alter table t add column b integer;"}} << QByteArray("1|" + t + keep) << 1;
    // The patches are listed in reverse: the one leading from version 1 must be found by its
    // source version and applied first. Adding c before b would leave the columns in another order
    // than the reference has. The script from 1 to 2 also lacks a closing semicolon, and the other
    // one holds two statements.
    QTest::newRow("two-versions-behind-follows-the-chain")
        << 3 << QByteArray("create table t (a text, b integer, c text); create index t_c on t (c);")
        << QList<Patch>{{2, 3, "alter table t add column c text;\n create index t_c on t (c);\n"},
                        {1, 2, "alter table t add column b integer"}}
        << QByteArray("1|" + t + keep) << 1;
    // The schemas are equal here, and the higher version alone makes the file unusable: there is
    // no patch leading from 2 down to 1.
    QTest::newRow("newer-than-reference-is-replaced")
        << 1 << t << QList<Patch>() << QByteArray("2|" + t + keep) << 0;
    // The versions are equal in this row and the next, so it is the comparison of the schemas that
    // has to turn the file down.
    QTest::newRow("foreign-schema-is-replaced")
        << 1 << t << QList<Patch>() << QByteArray("1|create table other (x); insert into other values (1);")
        << 0;
    QTest::newRow("reference-with-one-more-table-replaces")
        << 1 << QByteArray(t + "create table u (b);") << QList<Patch>() << QByteArray("1|" + t + keep) << 0;
    QTest::newRow("behind-without-patch-is-replaced")
        << 2 << t << QList<Patch>() << QByteArray("1|" + t + keep) << 0;
    // The table the patch names does not exist, so its statement fails. The cache is then
    // replaced, and the caller still gets a usable file with no message.
    QTest::newRow("failing-patch-is-replaced")
        << 2 << t << QList<Patch>{{1, 2, "alter table nowhere add column b integer;"}}
        << QByteArray("1|" + t + keep) << 0;
    // A patch from 1 to 1 leads back to itself. Following the chain by source version would find
    // it again without end, so this row also checks that the preparation finishes.
    QTest::newRow("patch-not-raising-version-is-replaced")
        << 2 << t << QList<Patch>{{1, 1, "select 1;"}} << QByteArray("1|" + t + keep) << 0;
    QTest::newRow("not-a-database-is-replaced")
        << 1 << t << QList<Patch>() << QByteArray("garbage") << 0;
}

void TestLocalDatabase::existingFileIsVerified()
{
    QFETCH(int, refVersion);
    QFETCH(QByteArray, refSchema);
    QFETCH(QList<Patch>, patches);
    QFETCH(QByteArray, local);
    QFETCH(int, rows);

    const QString ref = file("mon.db2.ref");
    const QString path = file("mon_s0_12.db2");
    QVERIFY(makeReference(ref, refVersion, refSchema, patches));
    if (local == "garbage") {
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // Two pages' worth of bytes without the SQLite header: such a file can be opened, and the
        // error comes only with the first read from it.
        garbage.write(QByteArray(8192, '\x5a'));
    } else {
        // The first bar parts the version from the script: "1|create table t (a text);" gives
        // version 1 and the statement after the bar.
        const int bar = local.indexOf('|');
        QVERIFY(makeLocal(path, local.left(bar).toInt(), local.mid(bar + 1)));
    }

    const PreparedDatabase result = LocalDatabase::prepareDatabase(path, ref);
    QCOMPARE(result.path, path);
    QCOMPARE(result.message, QString());
    Raw db(path);
    QCOMPARE(db.text("PRAGMA user_version").toInt(), refVersion);
    // The reference has a table t in every row of the data, so the count can be read even where
    // the file found at the start had no such table.
    QCOMPARE(db.text("select count(*) from t").toInt(), rows);
    if (rows > 0)
        QCOMPARE(db.text("select a from t"), QStringLiteral("kept"));
    QCOMPARE(catalogue(path), catalogue(ref));
    // db is still open here, which shows that Raw appears under no Qt connection name; a name in
    // this list could only be one the preparation left behind.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
}

void TestLocalDatabase::openedAsMainDbAndReopenedOnNextLogin()
{
    const QString local = file("data/mon_s0_12.db2");
    LocalDatabase database;
    QStringList shown;
    // Dismisses a box as soon as it is asked for and keeps its text, so an unexpected failure
    // shows up in the last check instead of holding the test up.
    database.setCriticalMessage([&shown](const QString &text, const std::function<void()> &dismissed) {
        shown << text;
        dismissed();
    });
    QSignalSpy opened(&database, &LocalDatabase::databaseOpened);
    // The second login goes through the same object and the same file, while the first one's
    // MAINDB is still open.
    for (int login = 0; login < 2; ++login) {
        QCOMPARE(database.openDatabase(local, smallReference(), QStringLiteral("MAINDB")), true);
        // The call returns before the connection exists; it is registered later, while opened.wait
        // runs the event loop. In the second pass this also shows that the earlier MAINDB was
        // closed by the call itself.
        QCOMPARE(QSqlDatabase::contains(QStringLiteral("MAINDB")), false);
        QVERIFY(opened.wait(5000));
        // Taking the signal out of the spy leaves it empty, so the second pass compares its own
        // signal and not the first one again.
        QCOMPARE(opened.takeFirst(), QVariantList{QStringLiteral("MAINDB")});
        // The copy's own lock from the previous login must not divert it.
        QCOMPARE(database.openedPath(), local);
        // The false keeps database() from opening a closed connection itself, which would make the
        // isOpen check below pass for nothing.
        QSqlDatabase main = QSqlDatabase::database(QStringLiteral("MAINDB"), false);
        QCOMPARE(main.isOpen(), true);
        QCOMPARE(main.databaseName(), local);
    }
    QCOMPARE(shown, QStringList());
}

void TestLocalDatabase::newestRequestIsOpened()
{
    LocalDatabase database;
    QSignalSpy opened(&database, &LocalDatabase::databaseOpened);
    QSignalSpy failed(&database, &LocalDatabase::databaseFailed);
    const QString first = file("mon_s0_1.db2"), second = file("mon_s0_2.db2");
    // No event loop runs between the two requests, so no result of the first can be delivered
    // before the second is made. The first must then end without a signal, whether or not its file
    // was prepared.
    QCOMPARE(database.openDatabase(first, smallReference()), true);
    QCOMPARE(database.isPreparing(), true);
    QCOMPARE(database.openDatabase(second, smallReference()), true);
    QVERIFY(opened.wait(5000));
    QCOMPARE(database.openedPath(), second);
    QCOMPARE(QSqlDatabase::database(QStringLiteral("MAINDB"), false).databaseName(), second);
    // A signal from the dropped request could come late. Waiting here gives it the time to arrive
    // before the signals are counted.
    Quiet::wait(Quiet::events);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(database.isPreparing(), false);
}

void TestLocalDatabase::abandonedJobOpensNothing()
{
    LocalDatabase database;
    QSignalSpy opened(&database, &LocalDatabase::databaseOpened);
    const QString first = file("mon_s0_1.db2"), second = file("mon_s0_2.db2");
    QCOMPARE(database.openDatabase(first, smallReference()), true);
    QCOMPARE(database.openDatabase(second, smallReference()), true);
    // The checks below follow without an event loop in between, so abandon has to wait for the
    // running job itself and cannot leave the tidying up to a later event.
    database.abandon();
    // The job has ended: its connections are gone and the lock on the file released.
    QCOMPARE(database.isPreparing(), false);
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    QCOMPARE(QFile::exists(first + ".lock"), false);
    // wait returns false when the time runs out. Events are handled during these 200 ms, so a
    // result still queued would be delivered and fail the check.
    QCOMPARE(opened.wait(200), false);
    // The newer request is dropped as well, and its file was not made.
    QCOMPARE(QFile::exists(second), false);
}

void TestLocalDatabase::failureShowsCriticalMessage_data()
{
    QTest::addColumn<bool>("referencePresent");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing-reference") << false << ReferenceMissingText;
    QTest::newRow("local-path-is-a-folder-that-cannot-be-replaced") << true << ConnectionFailedText;
}

void TestLocalDatabase::failureShowsCriticalMessage()
{
    QFETCH(bool, referencePresent);
    QFETCH(QString, message);
    const QString ref = referencePresent ? smallReference() : file("missing.ref");
    const QString local = file("mon_s0_12.db2");
    // The folder gets another one inside it: an empty folder could be removed by a plain rmdir,
    // which would free the path for the copy.
    if (referencePresent)
        QVERIFY(QDir().mkpath(local + "/inside"));

    LocalDatabase database;
    CriticalBoxes boxes(database);
    QSignalSpy failed(&database, &LocalDatabase::databaseFailed);
    QSignalSpy opened(&database, &LocalDatabase::databaseOpened);
    // True says only that the request was taken. Both failures come out later, through the box and
    // then the signal.
    QCOMPARE(database.openDatabase(local, ref, QStringLiteral("MAINDB")), true);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.shown, QStringList{message}, 5000);
    // The owner hears of the failure only once the operator closed the box.
    QCOMPARE(failed.count(), 0);
    boxes.dismiss();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(QSqlDatabase::contains(QStringLiteral("MAINDB")), false);
    // The folder in the way is left where it was. In the other row nothing stands at the path, and
    // isDir is false for a path that does not exist.
    QCOMPARE(QFileInfo(local).isDir(), referencePresent);
}

// The other copy is simulated in this process: its lock file and an open
// connection whose latest rows still live in the write-ahead log.
void TestLocalDatabase::secondRunningCopyGetsFallbackName()
{
    const QString ref = smallReference();
    const QString local = file("mon_s0_12.db2");
    // The result is a temporary and ends with this statement, releasing its lock. Kept in a
    // variable, it would still hold the lock when firstCopy tries to take it.
    QCOMPARE(LocalDatabase::prepareDatabase(local, ref).path, local);
    QLockFile firstCopy(local + ".lock");
    QVERIFY(firstCopy.tryLock(0));
    Raw firstConnection(local);
    QVERIFY(firstConnection.exec("insert into t values ('first copy')"));
    // The connection stays open after its insert, so the log and its index are still there.
    // Closing the last connection would fold the log into the database and remove both.
    QVERIFY(QFile::exists(local + "-wal"));
    QVERIFY(QFile::exists(local + "-shm"));
    const QStringList files{local, local + "-wal", local + "-shm"};
    QList<QByteArray> before;
    for (const QString &path : files)
        before << fileHash(path);

    const PreparedDatabase second = LocalDatabase::prepareDatabase(local, ref);
    QCOMPARE(second.path, file("mon_s0_12_0.db2"));
    QCOMPARE(second.message, QString());
    // second is still alive and holds the lock on mon_s0_12_0.db2, so this call has to move on to
    // index 1.
    const PreparedDatabase third = LocalDatabase::prepareDatabase(local, ref);
    QCOMPARE(third.path, file("mon_s0_12_1.db2"));

    // Even opening the database in WAL mode can write to the -shm file, so equal hashes show that
    // the first copy's files were left alone. They are compared before firstConnection reads
    // again, as its own reads may touch that file.
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(fileHash(files.at(i)), before.at(i));
    QCOMPARE(firstConnection.text("select a from t"), QStringLiteral("first copy"));
    // The fallback file is a copy of the reference, not of the first copy's cache, so it starts
    // without that copy's row.
    QCOMPARE(Raw(second.path).text("select count(*) from t"), QStringLiteral("0"));
}

// A copy that ended without closing its database leaves rows only in the
// write-ahead log; SQLite brings them back when the file is opened.
void TestLocalDatabase::journalOfCrashedCopyIsRecovered()
{
    const QString ref = smallReference();
    const QString running = file("running/mon_s0_12.db2");
    const QString crashed = file("crashed/mon_s0_12.db2");
    QCOMPARE(LocalDatabase::prepareDatabase(running, ref).path, running);
    QVERIFY(QDir().mkpath(file("crashed")));
    {
        Raw connection(running);
        QVERIFY(connection.exec("insert into t values ('only in the log')"));
        // The files are copied while the connection is open. Its closing would write the log into
        // the database and delete it, and there would be nothing left to recover. The lock file is
        // not copied, so the preparation keeps to the name it was given.
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY(QFile::copy(running + suffix, crashed + suffix));
    }

    const PreparedDatabase result = LocalDatabase::prepareDatabase(crashed, ref);
    QCOMPARE(result.path, crashed);
    QCOMPARE(Raw(crashed).text("select a from t"), QStringLiteral("only in the log"));
}

// A log left without its database belongs to no file; replaying it into the
// fresh copy of the reference would bring foreign pages into it.
void TestLocalDatabase::journalWithoutDatabaseIsNotReplayed()
{
    const QString ref = smallReference();
    const QString other = file("other/mon_s0_12.db2");
    const QString local = file("mon_s0_12.db2");
    QCOMPARE(LocalDatabase::prepareDatabase(other, ref).path, other);
    {
        Raw connection(other);
        QVERIFY(connection.exec("insert into t values ('foreign')"));
        // SQLite finds a log by the database's name with "-wal" added, so the one placed here
        // would be taken for the log of the copy about to be made.
        QVERIFY(QFile::copy(other + "-wal", local + "-wal"));
    }

    const PreparedDatabase result = LocalDatabase::prepareDatabase(local, ref);
    QCOMPARE(result.path, local);
    Raw db(local);
    QCOMPARE(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
    // The foreign row sits in the log alone. A count of 1 would mean that the log had been
    // replayed into the new file.
    QCOMPARE(db.text("select count(*) from t"), QStringLiteral("0"));
}

void TestLocalDatabase::failedOpenOfConnectionLeavesNothing()
{
    // This does more than silence the line: Qt Test fails the test when an expected message does
    // not come.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^\\[Init database\\] Cannot open"));
    // SQLite creates a missing file but not the folders above it, so this open fails. The name
    // must then be taken out of Qt's list again, or the next attempt would meet a connection that
    // cannot be used.
    QCOMPARE(LocalDatabase::openConnection(QStringLiteral("MAINDB"), file("no/such/folder/x.db2")), false);
    QCOMPARE(QSqlDatabase::contains(QStringLiteral("MAINDB")), false);
}

void TestLocalDatabase::closeDatabase_data()
{
    QTest::addColumn<bool>("registered");
    QTest::newRow("open-connection") << true;
    QTest::newRow("unknown-name") << false;
}

void TestLocalDatabase::closeDatabase()
{
    QFETCH(bool, registered);
    if (registered) {
        QVERIFY(LocalDatabase::openConnection(QStringLiteral("MAINDB"), smallReference()));
        // The object search needs qupper() on the opened connection.
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        // SQLite's built-in upper() changes ASCII letters only, so the Cyrillic result proves that
        // the function was registered on this very connection.
        QVERIFY(query.exec(QStringLiteral("select qupper('газ')")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ГАЗ"));
    }
    QTest::ignoreMessage(QtDebugMsg, "[Close database] Connection: \"MAINDB\"");
    // The query ended with the block above: one still alive would keep the connection in use while
    // its name is removed. For an unknown name the call logs the same line and changes nothing.
    LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));
    QCOMPARE(QSqlDatabase::contains(QStringLiteral("MAINDB")), false);
}

// At shutdown a worker may still be writing through a connection of its own:
// removing its name from the window thread would pull the connection from
// under it.
void TestLocalDatabase::closeAllConnectionsLeavesWorkersTheirOwn()
{
    const QString path = file("worker.db");
    QVERIFY(Raw(path).exec("create table t (a)"));
    QVERIFY(LocalDatabase::openConnection(QStringLiteral("MAINDB"), path));
    // The two semaphores fix the order: the worker opens its connection, this thread closes all of
    // its own, and only then does the worker write.
    QSemaphore opened, closedAll;
    bool wrote = false;
    QScopedPointer<QThread> worker(QThread::create([&] {
        ThreadConnection connection(QStringLiteral("Worker"));
        connection.open({QStringLiteral("QSQLITE"), path, QString()});
        opened.release();
        closedAll.acquire();
        wrote = SqlQuery(&connection.database()).exec(QStringLiteral("insert into t values (1)"));
    }));
    worker->start();
    opened.acquire();

    LocalDatabase::closeAllConnections();
    // MAINDB, opened by this thread, is gone; the one name left belongs to the worker, which is
    // waiting with its connection open.
    QCOMPARE(QSqlDatabase::connectionNames().size(), 1);
    closedAll.release();
    QVERIFY(worker->wait(5000));
    QCOMPARE(wrote, true);
    // The worker's ThreadConnection went out of scope with the thread's function and took its
    // connection along, so nothing is left for another thread to close.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    QCOMPARE(Raw(path).text("select count(*) from t"), QStringLiteral("1"));
}

// The prepared file is in WAL mode, where the window thread's reads never
// wait for another connection's write.
void TestLocalDatabase::preparedCacheIsReadBesideAWriter()
{
    const QString local = file("mon_s0_12.db2");
    QCOMPARE(LocalDatabase::prepareDatabase(local, smallReference()).path, local);
    QCOMPARE(Raw(local).text("PRAGMA journal_mode"), QStringLiteral("wal"));
    QVERIFY(LocalDatabase::openConnection(QStringLiteral("MAINDB"), local));

    Raw writer(local);
    // BEGIN IMMEDIATE takes the write lock at once, and the transaction stays open until the
    // COMMIT at the end, so the read below runs beside an unfinished write.
    QVERIFY(writer.exec("BEGIN IMMEDIATE; insert into t values ('unseen')"));
    // Sets the counts back, so that the zero waits checked below speak for this one read and not
    // for what earlier tests did.
    SqlQuery::resetWindowThreadLoad();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"));
    SqlQuery query(&db);
    QCOMPARE(query.exec(QStringLiteral("select count(*) from t")), true);
    QVERIFY(query.next());
    // A reader in WAL mode sees the last committed state, so the row waiting in the writer's
    // transaction does not count yet.
    QCOMPARE(query.value(0).toInt(), 0);
    QCOMPARE(query.busyRetries(), 0);
    QCOMPARE(SqlQuery::windowThreadLoad(QStringLiteral("MAINDB")).waits, 0);
    query.finish();
    QVERIFY(writer.exec("COMMIT"));
}

void TestLocalDatabase::fallbackPath_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("fallback");
    QTest::newRow("account-file") << "/d/data/mon_s0_12.db2" << 0 << "/d/data/mon_s0_12_0.db2";
    QTest::newRow("second-fallback") << "/d/data/mon_s0_12.db2" << 1 << "/d/data/mon_s0_12_1.db2";
    // The base ends at the first dot and the suffix begins after the last one, so the middle part
    // is lost: "a.b.c" with index 2 gives "a", "_2" and ".c".
    QTest::newRow("base-ends-at-first-dot-suffix-after-last") << "/d/a.b.c" << 2 << "/d/a_2.c";
    // Without a suffix no dot is added either.
    QTest::newRow("no-suffix") << "/d/mon" << 0 << "/d/mon_0";
}

void TestLocalDatabase::fallbackPath()
{
    QFETCH(QString, local);
    QFETCH(int, index);
    QFETCH(QString, fallback);
    QCOMPARE(LocalDatabase::fallbackPath(local, index), fallback);
}

void TestLocalDatabase::localDatabasePath_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("idUser");
    QTest::addColumn<QString>("fileName");
    // The rows together give the rule: the name is lowered, letters of any script among them,
    // digits, underscores and dashes stay, and each other character becomes one underscore.
    QTest::newRow("upper-case-name") << "S5" << 12 << "mon_s5_12.db2";
    QTest::newRow("nobody-logged-in") << "s0" << -1 << "mon_s0_-1.db2";
    // The six characters of "../../" turn into six underscores behind the one of "mon_", so no
    // separator is left with which the name could climb out of the folder.
    QTest::newRow("parent-folder-escape") << "../../etc" << 7 << "mon_______etc_7.db2";
    QTest::newRow("separators") << "a/b\\c" << 7 << "mon_a_b_c_7.db2";
    QTest::newRow("non-ascii-kept") << QStringLiteral("БАЗА") << 7 << QStringLiteral("mon_база_7.db2");
    QTest::newRow("digits-and-underscore-kept") << "s_15" << 3 << "mon_s_15_3.db2";
    QTest::newRow("absolute-path") << "/tmp/x" << 1 << "mon__tmp_x_1.db2";
    QTest::newRow("backslash-and-colon") << "C:\\db" << 1 << "mon_c__db_1.db2";
    QTest::newRow("dash-kept-space-replaced") << "a-b c" << 1 << "mon_a-b_c_1.db2";
    QTest::newRow("cyrillic-kept") << QStringLiteral("сервер") << 1 << QStringLiteral("mon_сервер_1.db2");
    QTest::newRow("empty") << "" << -1 << "mon__-1.db2";
}

void TestLocalDatabase::localDatabasePath()
{
    QFETCH(QString, database);
    QFETCH(int, idUser);
    QFETCH(QString, fileName);
    const QString path = LocalDatabase::localDatabasePath(QStringLiteral("/home/op/.local/share/Quillmar"),
                                                          database, idUser);
    QCOMPARE(path, "/home/op/.local/share/Quillmar/data/" + fileName);
    // A separator left in the name would show here as a folder other than data.
    QCOMPARE(QFileInfo(path).absolutePath(), QStringLiteral("/home/op/.local/share/Quillmar/data"));
}

// The rule of earlier versions, whose files must go on opening.
void TestLocalDatabase::legacyDatabasePath_data()
{
    // This rule differs from the one above in two points: a dash and letters outside ASCII become
    // underscores too. So "a-b c" gives "a_b_c" here and "a-b_c" there.
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("idUser");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("upper-case-lowered") << "S0" << 12 << "mon_s0_12.db2";
    QTest::newRow("digits-and-underscore-kept") << "s_15" << 3 << "mon_s_15_3.db2";
    QTest::newRow("parent-folder-climb") << "../../etc" << 1 << "mon_______etc_1.db2";
    QTest::newRow("absolute-path") << "/tmp/x" << 1 << "mon__tmp_x_1.db2";
    QTest::newRow("backslash-and-colon") << "C:\\db" << 1 << "mon_c__db_1.db2";
    QTest::newRow("dash-and-space") << "a-b c" << 1 << "mon_a_b_c_1.db2";
    // Six letters give six underscores, between the one after "mon" and the one before the id.
    // Nothing of the name but its length is left, so another name of six such letters would lead
    // to the same file.
    QTest::newRow("non-ascii-letters") << QStringLiteral("сервер") << 1 << "mon________1.db2";
    QTest::newRow("empty") << "" << -1 << "mon__-1.db2";
}

void TestLocalDatabase::legacyDatabasePath()
{
    QFETCH(QString, database);
    QFETCH(int, idUser);
    QFETCH(QString, fileName);
    QCOMPARE(LocalDatabase::legacyDatabasePath(QStringLiteral("/home/op/.local/share/Quillmar"), database, idUser),
             "/home/op/.local/share/Quillmar/data/" + fileName);
}

void TestLocalDatabase::accountDatabasePathKeepsAnEarlierFile_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("first-start") << QStringLiteral("сервер") << QStringList() << QStringLiteral("mon_сервер_1.db2");
    // The earlier name is taken only while its file stands alone; in the next row the file under
    // the new name wins over it.
    QTest::newRow("earlier-file-only") << QStringLiteral("сервер") << QStringList{"mon________1.db2"}
                                       << "mon________1.db2";
    QTest::newRow("both-files-new-wins") << QStringLiteral("сервер")
                                         << QStringList{"mon________1.db2", QStringLiteral("mon_сервер_1.db2")}
                                         << QStringLiteral("mon_сервер_1.db2");
    QTest::newRow("same-name-under-both-rules") << "S0" << QStringList{"mon_s0_1.db2"} << "mon_s0_1.db2";
}

void TestLocalDatabase::accountDatabasePathKeepsAnEarlierFile()
{
    QFETCH(QString, database);
    QFETCH(QStringList, existing);
    QFETCH(QString, fileName);
    QVERIFY(QDir().mkpath(file("data")));
    for (const QString &name : existing) {
        QFile f(file("data/" + name));
        // Opening for writing creates the file, and an empty one is enough for the choice between
        // the two names.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(LocalDatabase::accountDatabasePath(m_dir->path(), database, 1), file("data/" + fileName));
}

void TestLocalDatabase::recordLoginInsertsThenUpdates()
{
    {
        // The handles end with the block, while the connection stays registered and open under its
        // name, where recordLogin finds it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
        db.setDatabaseName(file("logins.db2"));
        QVERIFY(db.open());
        QSqlQuery create(db);
        QVERIFY(create.exec(QStringLiteral(
            "create table logins (id_user integer primary key, login text, id_org integer, id_group integer)")));
    }
    UserAccount account;
    account.idUser = 2;
    account.login = QStringLiteral("operator");
    account.idOrg = 5;
    account.idGroup = 6;
    QCOMPARE(LocalDatabase::recordLogin(SharedNames::MainDatabase, account), true);
    account.login = QStringLiteral("renamed");
    account.idOrg = 7;
    account.idGroup = 8;
    QCOMPARE(LocalDatabase::recordLogin(SharedNames::MainDatabase, account), true);

    QSqlQuery row(QSqlDatabase::database(SharedNames::MainDatabase));
    QVERIFY(row.exec(QStringLiteral("select id_user, login, id_org, id_group from logins")));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toInt(), 2);
    // The second call passed "renamed", yet the first login stays: for a known id_user only the
    // organisation and the group are brought up to date.
    QCOMPARE(row.value(1).toString(), QStringLiteral("operator"));
    QCOMPARE(row.value(2).toInt(), 7);
    QCOMPARE(row.value(3).toInt(), 8);
    // A second row would mean that the repeated login had been inserted instead of updating the
    // one already there.
    QCOMPARE(row.next(), false);
}

// An operator's cache of the previous release, opened by this one.
void TestLocalDatabase::previousReleaseCacheKeepsEveryRow()
{
    const QString path = file("data/mon_s0_12.db2");
    QVERIFY(QDir().mkpath(file("data")));
    QVERIFY(makePreviousReleaseCache(path, "wal"));
    // Worked out before the preparation runs, while the file still holds version 7; afterwards the
    // old rows could no longer be read from it.
    const TableRows expected = upgradedFromVersion7(path, CurrentVersion.toInt());

    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    QCOMPARE(Raw(path).text("PRAGMA user_version"), CurrentVersion);
    COMPARE_TABLES(tableRows(path), expected);
    // What only this machine held, as the program reads it.
    {
        Raw db(path);
        QCOMPARE(db.texts("select name from dev_lists order by z"),
                 (QStringList{QStringLiteral("Камазы парка"), QStringLiteral("В ремонте"), QStringLiteral("Пустой")}));
        QCOMPARE(db.texts("select id_dev from device where f_favorite = 1 order by id_dev"),
                 (QStringList{"1001", "1003"}));
        QCOMPARE(db.texts("select id from notices where f_closed = 1 order by local_id"),
                 (QStringList{"104", "105", "106"}));
        QCOMPARE(db.texts("select id from notices where acked_id_update = id_update and acked_tm = tm"
                          " order by local_id"),
                 (QStringList{"102", "106"}));
    }
    // No file was set aside, so the cache was patched where it stood and not replaced by a copy of
    // the reference.
    QCOMPARE(replacedFiles(file("data")), QStringList());

    // A second start finds nothing to do.
    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    COMPARE_TABLES(tableRows(path), expected);
    QCOMPARE(replacedFiles(file("data")), QStringList());
}

// Each journal mode gets eight rows. A kill after any of the statements 1 to 7 must leave version
// 7, since nothing is committed yet; a kill after the commit must leave version 8.
void TestLocalDatabase::patchCutShortKeepsEveryRow_data()
{
    QTest::addColumn<QByteArray>("journalMode");
    QTest::addColumn<QString>("killedAfter");
    QTest::addColumn<int>("versionLeft");

    // The patch to version 8 has six statements, then the one raising the
    // version (everyPatchRunsInsideATransaction counts them).
    for (const char *mode : {"wal", "delete"}) {
        for (int statement = 1; statement <= 6; ++statement)
            QTest::addRow("%s-after-statement-%d", mode, statement)
                << QByteArray(mode) << QString::number(statement) << 7;
        // Statement 7 raises the version, but still inside the transaction, so a file cut short
        // here has to read as version 7 again.
        QTest::addRow("%s-after-the-version-statement", mode) << QByteArray(mode) << QStringLiteral("7") << 7;
        QTest::addRow("%s-after-the-commit", mode) << QByteArray(mode) << QStringLiteral("commit") << 8;
    }
}

// A first start of this release killed during the patch; then the next start.
void TestLocalDatabase::patchCutShortKeepsEveryRow()
{
    QFETCH(QByteArray, journalMode);
    QFETCH(QString, killedAfter);
    QFETCH(int, versionLeft);

    const QString path = file("data/mon_s0_12.db2");
    QVERIFY(QDir().mkpath(file("data")));
    QVERIFY(makePreviousReleaseCache(path, journalMode));
    // All three states are taken before the child touches the file: "before" is what an
    // uncommitted patch must leave, "upgraded" what the patch to version 8 gives, and "current"
    // what the whole chain ends with.
    const TableRows before = tableRows(path);
    const TableRows upgraded = upgradedFromVersion7(path, 8);
    const TableRows current = upgradedFromVersion7(path, CurrentVersion.toInt());

    QProcess child;
    // The test starts its own executable. With the program's name these four arguments make five,
    // the number main looks for.
    child.start(QCoreApplication::applicationFilePath(), {DieDuringPatch, path, BuiltReference, killedAfter});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QStringList steps = QString::fromLatin1(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.last(), killedAfter == QLatin1String("commit") ? QStringLiteral("step 8 7 7 1")
                                                                   : QStringLiteral("step 8 %1 7 0").arg(killedAfter));
    if (versionLeft == 7) {
        // The write was cut short where a crash cuts it: what undoes it is left beside the file.
        QCOMPARE(QFile::exists(path + (journalMode == "wal" ? "-wal" : "-journal")), true);
    }

    // The file as anything opening it next finds it (a copy, so that the
    // next start below meets the file as the kill left it).
    QVERIFY(QDir().mkpath(file("inspected")));
    const QString inspected = file("inspected/mon_s0_12.db2");
    // The log or journal has to travel with the database: without it the copy could lack committed
    // pages, or keep half-written ones with nothing to undo them. Which of the files exist depends
    // on the journal mode.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        if (QFile::exists(path + suffix))
            QVERIFY(QFile::copy(path + suffix, inspected + suffix));
    }
    // This is the first opening after the kill. SQLite now plays a left-over journal back, or
    // passes over the log's frames that have no commit, so the version read is that of the last
    // committed state.
    QCOMPARE(Raw(inspected).text("PRAGMA user_version").toInt(), versionLeft);
    QCOMPARE(Raw(inspected).text("PRAGMA integrity_check"), QStringLiteral("ok"));
    // Either no change of the patch is visible or all of them are; rows changed in part match
    // neither set.
    COMPARE_TABLES(tableRows(inspected), versionLeft == 7 ? before : upgraded);

    // The next start finishes the upgrade, replacing nothing.
    const PreparedDatabase next = LocalDatabase::prepareDatabase(path, BuiltReference);
    QCOMPARE(next.path, path);
    QCOMPARE(Raw(path).text("PRAGMA user_version"), CurrentVersion);
    COMPARE_TABLES(tableRows(path), current);
    QCOMPARE(replacedFiles(file("data")), QStringList());
}

void TestLocalDatabase::everyPatchRunsInsideATransaction_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("statements");
    Raw ref(BuiltReference);
    // A row such as "7-8" serves twice: as the key that fetches the script below, and as the end
    // of the test's name, "patch-7-8".
    for (const QString &row : ref.texts("select src_version || '-' || dest_version from db_patches order by src_version")) {
        const QString script = ref.text("select script from db_patches where src_version || '-' || dest_version = '"
                                        + row.toUtf8() + "'");
        // The statements as the preparation cuts them; the version statement is one more.
        int statements = 1;
        // The count starts at 1 for the version statement, and the blank piece after a closing
        // semicolon adds nothing. The six statements of the patch from 7 to 8 therefore give 7.
        for (const QString &piece : script.split(';'))
            statements += piece.trimmed().isEmpty() ? 0 : 1;
        QTest::newRow(qPrintable("patch-" + row)) << script << statements;
    }
}

// A patch and the version it raises the cache to are one transaction, which
// VACUUM and the PRAGMAs (journal mode, foreign keys) cannot join.
void TestLocalDatabase::everyPatchRunsInsideATransaction()
{
    QFETCH(QString, script);
    QFETCH(int, statements);
    // A piece may begin with a comment, while the pattern below is tied to the start of the text,
    // so comments are removed before the match.
    static const QRegularExpression comment(QStringLiteral("--[^\n]*"));
    static const QRegularExpression transactional(
        QStringLiteral("^(CREATE|INSERT|UPDATE|DELETE|DROP|ALTER)\\s"), QRegularExpression::CaseInsensitiveOption);
    for (QString statement : script.split(';')) {
        statement = statement.remove(comment).trimmed();
        if (!statement.isEmpty())
            QVERIFY2(transactional.match(statement).hasMatch(), qPrintable(statement));
    }
    // Ties the fixed numbers in patchCutShortKeepsEveryRow_data to the script. When the patch to
    // version 8 gains or loses a statement, this fails, and the loop there has to change with it.
    if (QString(QTest::currentDataTag()) == QLatin1String("patch-7-8"))
        QCOMPARE(statements, 7);
}

int main(int argc, char *argv[])
{
    // Must come before Qt Test, which would refuse the option as unknown, and before the
    // application object, as the child makes one of its own.
    if (argc == 5 && qstrcmp(argv[1], DieDuringPatch) == 0)
        return dieDuringPatch(argc, argv);
    // The macro supplies the rest of main, with the application object, the test object and the
    // return, so a statement placed after it would not run.
    QTEST_MAIN_IMPL(TestLocalDatabase)
}

#include "tst_localdatabase.moc"
