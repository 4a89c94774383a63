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
#include "localdatabase/freshcopy.h"
#include "localdatabase/localdatabase.h"
#include "quiet.h"

namespace {

const QString ReferenceMissingText =
    QStringLiteral("Шаблон БД не найден. Переустановка программы поможет решить эту проблему.");
const QString ConnectionFailedText =
    QStringLiteral("Ошибка подключения локальной БД, обратитесь к администратору.");

const QByteArray PatchesTable =
    "create table db_patches (id integer primary key autoincrement, src_version integer not null, "
    "dest_version integer not null, script text not null);";

bool makeReference(const QString &path, int version, const QByteArray &schema,
                   const QList<Patch> &patches = {})
{
    Raw db(path);
    if (!db.exec("PRAGMA user_version = " + QByteArray::number(version) + ";" + PatchesTable + schema))
        return false;
    for (const Patch &patch : patches)
        if (!db.addPatch(patch))
            return false;
    return true;
}

// A local file made by an earlier version: the patches table of its time
// (without rows, as the clone of that version's reference had none).
bool makeLocal(const QString &path, int version, const QByteArray &schema)
{
    return Raw(path).exec("PRAGMA user_version = " + QByteArray::number(version) + ";" + PatchesTable + schema);
}

QString catalogue(const QString &path)
{
    return Raw(path).text("select group_concat(type || ':' || name, ',') from "
                          "(select type, name from sqlite_master order by name)");
}

// Every row of every table, as "column=value" texts (values as SQL literals,
// so their types count), in rowid order; keyed by table name.
using TableRows = QMap<QString, QStringList>;

QString rowText(QMap<QString, QString> row)
{
    QStringList cells;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        cells << it.key() + QLatin1Char('=') + it.value();
    return cells.join(QStringLiteral(", "));
}

QList<QMap<QString, QString>> rowsOf(Raw &db, const QString &table)
{
    const QStringList columns = db.texts("select name from pragma_table_info('" + table.toUtf8() + "')");
    QStringList quoted;
    for (const QString &column : columns)
        quoted << QStringLiteral("quote(\"%1\")").arg(column);
    const QStringList rows = db.texts("select " + quoted.join(QStringLiteral(" || char(31) || ")).toUtf8()
                                      + " from \"" + table.toUtf8() + "\" order by rowid");
    QList<QMap<QString, QString>> result;
    for (const QString &row : rows) {
        const QStringList values = row.split(QChar(31));
        QMap<QString, QString> cells;
        for (int i = 0; i < columns.size(); ++i)
            cells.insert(columns.at(i), values.value(i));
        result << cells;
    }
    return result;
}

TableRows tableRows(const QString &path)
{
    Raw db(path);
    TableRows tables;
    for (const QString &table : db.texts("select name from sqlite_master where type = 'table' order by name")) {
        QStringList rows;
        for (const auto &row : rowsOf(db, table))
            rows << rowText(row);
        tables.insert(table, rows);
    }
    return tables;
}

// The version of the reference this build makes.
const QString CurrentVersion = QStringLiteral("10");

// What a cache of version 7 holds after the patches up to version (8 or
// later): every table as it was, but notices, whose rows take their id as
// local_id too and lose f_acked (carried over into acked_id_update and
// acked_tm by version 7), and from version 9 on have no front marked;
// notices_by_row's numbering, renamed with it, starts after the last of
// them; from version 10 on an empty cache_identity is there too.
TableRows upgradedFromVersion7(const QString &path, int version)
{
    Raw db(path);
    TableRows tables = tableRows(path);
    QStringList notices;
    QString lastId = QStringLiteral("NULL");
    for (QMap<QString, QString> row : rowsOf(db, QStringLiteral("notices"))) {
        row.remove(QStringLiteral("f_acked"));
        row.insert(QStringLiteral("local_id"), row.value(QStringLiteral("id")));
        if (version >= 9)
            row.insert(QStringLiteral("f_front"), QStringLiteral("0"));
        lastId = row.value(QStringLiteral("id"));
        notices << rowText(row);
    }
    tables.insert(QStringLiteral("notices"), notices);
    tables[QStringLiteral("sqlite_sequence")] << rowText({{"name", "'notices'"}, {"seq", lastId}});
    // A file patched holds no identity: it is no copy of the reference.
    if (version >= 10)
        tables.insert(QStringLiteral("cache_identity"), {});
    return tables;
}

// Tables compared one by one, so that a difference names its table and row.
void compareTables(const TableRows &actual, const TableRows &expected)
{
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QStringList rows = actual.value(it.key());
        if (rows != it.value())
            qWarning().noquote() << "table" << it.key();
        QCOMPARE(rows, it.value());
    }
}

// Ends the test function at the first table that differs.
#define COMPARE_TABLES(actual, expected) \
    do { \
        compareTables(actual, expected); \
        if (QTest::currentTestFailed()) \
            return; \
    } while (false)

// A file of version 1 whose table t holds 300 rows 'kept' and 300 others,
// with the index t_a on them, as big as to need pages of its own.
bool makeIndexedLocal(const QString &path)
{
    return makeLocal(path, 1, "create table t (a text); create index t_a on t (a);")
           && Raw(path).exec("insert into t select 'kept' from (with recursive n(i) as (select 1 union all "
                             "select i + 1 from n where i < 300) select i from n);"
                             "insert into t select printf('%0200d', rowid) from t;");
}

// A copy of the reference made by the build, damaged as a broken
// installation leaves it: "header" (its first bytes overwritten), "emptied"
// (0 bytes) or "half" (cut to half its size).
bool makeDamagedReference(const QString &path, const QString &damage)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !QFile::copy(BuiltReference, path))
        return false;
    QFile file(path);
    if (!file.setPermissions(file.permissions() | QFileDevice::WriteOwner))
        return false;
    if (damage == QLatin1String("header"))
        return damageHeader(path);
    if (damage == QLatin1String("emptied"))
        return file.resize(0);
    if (damage == QLatin1String("half"))
        return file.resize(file.size() / 2);
    return false;
}

const char DieDuringPatch[] = "--die-during-patch";

// The child process of patchCutShortKeepsEveryRow: prepares localPath and
// is killed (as by kill -9 or a power cut) right after the step "when" of
// the patch to version 8: a statement's number, or "commit". Prints every
// step it reaches.
int dieDuringPatch(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString when = QString::fromLocal8Bit(argv[4]);
    LocalDatabase::setPatchStepHook([when](const LocalDatabase::PatchStep &step) {
        std::printf("step %d %d %d %d\n", step.destVersion, step.statement, step.statements, int(step.committed));
        std::fflush(stdout);
        const bool due = step.destVersion == 8
                         && (when == QLatin1String("commit") ? step.committed
                                                             : !step.committed && step.statement == when.toInt());
        if (due)
            std::raise(SIGKILL);
        return true;
    });
    LocalDatabase::prepareDatabase(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return 3;
}

// The critical boxes the preparation shows, as the tests see them: the texts
// shown, and the operator's closing of the last one, left for the test to do.
struct CriticalBoxes
{
    explicit CriticalBoxes(LocalDatabase &database)
    {
        database.setCriticalMessage([this](const QString &text, const std::function<void()> &dismissed) {
            shown << text;
            dismiss = dismissed;
        });
    }

    QStringList shown;
    std::function<void()> dismiss;
};

} // namespace

Q_DECLARE_METATYPE(QList<Patch>)

class TestLocalDatabase : public QObject
{
    Q_OBJECT

private slots:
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
    void replacedFileIsKeptBeside_data();
    void replacedFileIsKeptBeside();
    void onlyTheNewestReplacedFilesAreKept();
    void everyPatchRunsInsideATransaction_data();
    void everyPatchRunsInsideATransaction();
    void damagedReferenceLeavesTheCacheAlone_data();
    void damagedReferenceLeavesTheCacheAlone();
    void replacedFileWithNothingOfTheOperatorsIsNotKept_data();
    void replacedFileWithNothingOfTheOperatorsIsNotKept();
    void startsMeetingDamagedCachesKeepTheOperatorsCopy_data();
    void startsMeetingDamagedCachesKeepTheOperatorsCopy();
    void freshCopyMarkGoesWithTheOperatorsFirstWrite_data();
    void freshCopyMarkGoesWithTheOperatorsFirstWrite();
    void markedFileWithTheOperatorsRowsLosesTheMark_data();
    void markedFileWithTheOperatorsRowsLosesTheMark();
    void replacementIsHandedOverOnce();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    QString smallReference();
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLocalDatabase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestLocalDatabase::cleanup()
{
    LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));
    // A finished job's task may still hold a copy of its result, whose lock
    // file goes only when the pool thread drops it: meanwhile the folder
    // could not be removed whole.
    QThreadPool::globalInstance()->waitForDone();
    m_dir.reset();
}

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
            QCOMPARE(db.text("select identity from cache_identity").size(), 36);
        }
        QCOMPARE(db.text("PRAGMA user_version"), Raw(ref).text("PRAGMA user_version"));
        QCOMPARE(db.text("PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
    }
    QCOMPARE(catalogue(local), catalogue(ref));
    // The lock lives as long as the result.
    QCOMPARE(QFile::exists(local + ".lock"), false);
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
}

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
    QTest::newRow("schema-differing-in-blanks-only-keeps-rows")
        << 1 << t << QList<Patch>() << QByteArray("1|create   table t (\n\ta  text\n);" + keep) << 1;
    QTest::newRow("one-version-behind-is-patched-and-keeps-rows")
        << 2 << QByteArray("create table t (a text, b integer);")
        << QList<Patch>{{1, 2, "alter table t add column b integer;"}} << QByteArray("1|" + t + keep) << 1;
    QTest::newRow("two-versions-behind-follows-the-chain")
        << 3 << QByteArray("create table t (a text, b integer, c text); create index t_c on t (c);")
        << QList<Patch>{{2, 3, "alter table t add column c text;\n create index t_c on t (c);\n"},
                        {1, 2, "alter table t add column b integer"}}
        << QByteArray("1|" + t + keep) << 1;
    QTest::newRow("newer-than-reference-is-replaced")
        << 1 << t << QList<Patch>() << QByteArray("2|" + t + keep) << 0;
    QTest::newRow("foreign-schema-is-replaced")
        << 1 << t << QList<Patch>() << QByteArray("1|create table other (x); insert into other values (1);")
        << 0;
    QTest::newRow("reference-with-one-more-table-replaces")
        << 1 << QByteArray(t + "create table u (b);") << QList<Patch>() << QByteArray("1|" + t + keep) << 0;
    QTest::newRow("behind-without-patch-is-replaced")
        << 2 << t << QList<Patch>() << QByteArray("1|" + t + keep) << 0;
    QTest::newRow("failing-patch-is-replaced")
        << 2 << t << QList<Patch>{{1, 2, "alter table nowhere add column b integer;"}}
        << QByteArray("1|" + t + keep) << 0;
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
        garbage.write(QByteArray(8192, '\x5a'));
    } else {
        const int bar = local.indexOf('|');
        QVERIFY(makeLocal(path, local.left(bar).toInt(), local.mid(bar + 1)));
    }

    const PreparedDatabase result = LocalDatabase::prepareDatabase(path, ref);
    QCOMPARE(result.path, path);
    QCOMPARE(result.message, QString());
    Raw db(path);
    QCOMPARE(db.text("PRAGMA user_version").toInt(), refVersion);
    QCOMPARE(db.text("select count(*) from t").toInt(), rows);
    if (rows > 0)
        QCOMPARE(db.text("select a from t"), QStringLiteral("kept"));
    QCOMPARE(catalogue(path), catalogue(ref));
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
}

void TestLocalDatabase::openedAsMainDbAndReopenedOnNextLogin()
{
    const QString local = file("data/mon_s0_12.db2");
    LocalDatabase database;
    QStringList shown;
    database.setCriticalMessage([&shown](const QString &text, const std::function<void()> &dismissed) {
        shown << text;
        dismissed();
    });
    QSignalSpy opened(&database, &LocalDatabase::databaseOpened);
    for (int login = 0; login < 2; ++login) {
        QCOMPARE(database.openDatabase(local, smallReference(), QStringLiteral("MAINDB")), true);
        QCOMPARE(QSqlDatabase::contains(QStringLiteral("MAINDB")), false);
        QVERIFY(opened.wait(5000));
        QCOMPARE(opened.takeFirst(), QVariantList{QStringLiteral("MAINDB")});
        // The copy's own lock from the previous login must not divert it.
        QCOMPARE(database.openedPath(), local);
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
    QCOMPARE(database.openDatabase(first, smallReference()), true);
    QCOMPARE(database.isPreparing(), true);
    QCOMPARE(database.openDatabase(second, smallReference()), true);
    QVERIFY(opened.wait(5000));
    QCOMPARE(database.openedPath(), second);
    QCOMPARE(QSqlDatabase::database(QStringLiteral("MAINDB"), false).databaseName(), second);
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
    database.abandon();
    // The job has ended: its connections are gone and the lock on the file released.
    QCOMPARE(database.isPreparing(), false);
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    QCOMPARE(QFile::exists(first + ".lock"), false);
    QCOMPARE(opened.wait(200), false);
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
    if (referencePresent)
        QVERIFY(QDir().mkpath(local + "/inside"));

    LocalDatabase database;
    CriticalBoxes boxes(database);
    QSignalSpy failed(&database, &LocalDatabase::databaseFailed);
    QSignalSpy opened(&database, &LocalDatabase::databaseOpened);
    QCOMPARE(database.openDatabase(local, ref, QStringLiteral("MAINDB")), true);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.shown, QStringList{message}, 5000);
    // The owner hears of the failure only once the operator closed the box.
    QCOMPARE(failed.count(), 0);
    boxes.dismiss();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(QSqlDatabase::contains(QStringLiteral("MAINDB")), false);
    QCOMPARE(QFileInfo(local).isDir(), referencePresent);
}

// The other copy is simulated in this process: its lock file and an open
// connection whose latest rows still live in the write-ahead log.
void TestLocalDatabase::secondRunningCopyGetsFallbackName()
{
    const QString ref = smallReference();
    const QString local = file("mon_s0_12.db2");
    QCOMPARE(LocalDatabase::prepareDatabase(local, ref).path, local);
    QLockFile firstCopy(local + ".lock");
    QVERIFY(firstCopy.tryLock(0));
    Raw firstConnection(local);
    QVERIFY(firstConnection.exec("insert into t values ('first copy')"));
    QVERIFY(QFile::exists(local + "-wal"));
    QVERIFY(QFile::exists(local + "-shm"));
    const QStringList files{local, local + "-wal", local + "-shm"};
    QList<QByteArray> before;
    for (const QString &path : files)
        before << fileHash(path);

    const PreparedDatabase second = LocalDatabase::prepareDatabase(local, ref);
    QCOMPARE(second.path, file("mon_s0_12_0.db2"));
    QCOMPARE(second.message, QString());
    const PreparedDatabase third = LocalDatabase::prepareDatabase(local, ref);
    QCOMPARE(third.path, file("mon_s0_12_1.db2"));

    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(fileHash(files.at(i)), before.at(i));
    QCOMPARE(firstConnection.text("select a from t"), QStringLiteral("first copy"));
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
        QVERIFY(QFile::copy(other + "-wal", local + "-wal"));
    }

    const PreparedDatabase result = LocalDatabase::prepareDatabase(local, ref);
    QCOMPARE(result.path, local);
    Raw db(local);
    QCOMPARE(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(db.text("select count(*) from t"), QStringLiteral("0"));
}

void TestLocalDatabase::failedOpenOfConnectionLeavesNothing()
{
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^\\[Init database\\] Cannot open"));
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
        QVERIFY(query.exec(QStringLiteral("select qupper('газ')")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ГАЗ"));
    }
    QTest::ignoreMessage(QtDebugMsg, "[Close database] Connection: \"MAINDB\"");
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
    QCOMPARE(QSqlDatabase::connectionNames().size(), 1);
    closedAll.release();
    QVERIFY(worker->wait(5000));
    QCOMPARE(wrote, true);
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
    QVERIFY(writer.exec("BEGIN IMMEDIATE; insert into t values ('unseen')"));
    SqlQuery::resetWindowThreadLoad();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"));
    SqlQuery query(&db);
    QCOMPARE(query.exec(QStringLiteral("select count(*) from t")), true);
    QVERIFY(query.next());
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
    QTest::newRow("base-ends-at-first-dot-suffix-after-last") << "/d/a.b.c" << 2 << "/d/a_2.c";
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
    QTest::newRow("upper-case-name") << "S5" << 12 << "mon_s5_12.db2";
    QTest::newRow("nobody-logged-in") << "s0" << -1 << "mon_s0_-1.db2";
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
    QCOMPARE(QFileInfo(path).absolutePath(), QStringLiteral("/home/op/.local/share/Quillmar/data"));
}

// The rule of earlier versions, whose files must go on opening.
void TestLocalDatabase::legacyDatabasePath_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("idUser");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("upper-case-lowered") << "S0" << 12 << "mon_s0_12.db2";
    QTest::newRow("digits-and-underscore-kept") << "s_15" << 3 << "mon_s_15_3.db2";
    QTest::newRow("parent-folder-climb") << "../../etc" << 1 << "mon_______etc_1.db2";
    QTest::newRow("absolute-path") << "/tmp/x" << 1 << "mon__tmp_x_1.db2";
    QTest::newRow("backslash-and-colon") << "C:\\db" << 1 << "mon_c__db_1.db2";
    QTest::newRow("dash-and-space") << "a-b c" << 1 << "mon_a_b_c_1.db2";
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
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(LocalDatabase::accountDatabasePath(m_dir->path(), database, 1), file("data/" + fileName));
}

void TestLocalDatabase::recordLoginInsertsThenUpdates()
{
    {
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
    QCOMPARE(row.value(1).toString(), QStringLiteral("operator"));
    QCOMPARE(row.value(2).toInt(), 7);
    QCOMPARE(row.value(3).toInt(), 8);
    QCOMPARE(row.next(), false);
}

// An operator's cache of the previous release, opened by this one.
void TestLocalDatabase::previousReleaseCacheKeepsEveryRow()
{
    const QString path = file("data/mon_s0_12.db2");
    QVERIFY(QDir().mkpath(file("data")));
    QVERIFY(makePreviousReleaseCache(path, "wal"));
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
    QCOMPARE(replacedFiles(file("data")), QStringList());

    // A second start finds nothing to do.
    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    COMPARE_TABLES(tableRows(path), expected);
    QCOMPARE(replacedFiles(file("data")), QStringList());
}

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
    const TableRows before = tableRows(path);
    const TableRows upgraded = upgradedFromVersion7(path, 8);
    const TableRows current = upgradedFromVersion7(path, CurrentVersion.toInt());

    QProcess child;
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
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        if (QFile::exists(path + suffix))
            QVERIFY(QFile::copy(path + suffix, inspected + suffix));
    }
    QCOMPARE(Raw(inspected).text("PRAGMA user_version").toInt(), versionLeft);
    QCOMPARE(Raw(inspected).text("PRAGMA integrity_check"), QStringLiteral("ok"));
    COMPARE_TABLES(tableRows(inspected), versionLeft == 7 ? before : upgraded);

    // The next start finishes the upgrade, replacing nothing.
    const PreparedDatabase next = LocalDatabase::prepareDatabase(path, BuiltReference);
    QCOMPARE(next.path, path);
    QCOMPARE(Raw(path).text("PRAGMA user_version"), CurrentVersion);
    COMPARE_TABLES(tableRows(path), current);
    QCOMPARE(replacedFiles(file("data")), QStringList());
}

void TestLocalDatabase::replacedFileIsKeptBeside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // A query on the kept file and its answer: what the operator had is there.
    QTest::addColumn<QByteArray>("keptQuery");
    QTest::addColumn<QString>("keptAnswer");

    QTest::newRow("not-a-database") << "garbage" << "damaged" << QByteArray() << QString();
    QTest::newRow("damaged-index-page")
        << "damaged-page" << "damaged" << QByteArray("select count(*) from t not indexed where a = 'kept'") << "300";
    QTest::newRow("damaged-with-a-row-only-in-its-log")
        << "damaged-page-in-log" << "damaged"
        << QByteArray("select count(*) from t not indexed where a = 'in the log'") << "1";
    QTest::newRow("newer-version-after-going-back-a-release")
        << "newer" << "newer-version" << QByteArray("select user_version || ':' || a from pragma_user_version, t")
        << "2:kept";
    QTest::newRow("newer-version-with-rows-only-in-its-log")
        << "newer-in-log" << "newer-version" << QByteArray("select group_concat(a, ',') from t") << "kept,in the log";
    QTest::newRow("older-version-without-a-patch")
        << "older" << "older-version" << QByteArray("select user_version || ':' || a from pragma_user_version, t")
        << "1:kept";
    // The patch's first statement was rolled back with the failing second one.
    QTest::newRow("patch-failing-half-way")
        << "failing-patch" << "patch-failed"
        << QByteArray("select user_version || ':' || a || ':' || (select count(*) from pragma_table_info('t'))"
                      " from pragma_user_version, t")
        << "1:kept:1";
    QTest::newRow("schema-differs") << "foreign-schema" << "schema-differs"
                                    << QByteArray("select x from other") << "kept";
}

void TestLocalDatabase::replacedFileIsKeptBeside()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QByteArray, keptQuery);
    QFETCH(QString, keptAnswer);

    const QString ref = file("mon.db2.ref");
    const QString path = file("mon_s0_12.db2");
    const QByteArray t = "create table t (a text);";
    const QByteArray keep = "insert into t values ('kept');";
    if (kind == "failing-patch")
        QVERIFY(makeReference(ref, 2, "create table t (a text, b integer);",
                              {{1, 2, "alter table t add column b integer; alter table nowhere add column c integer;"}}));
    else
        QVERIFY(makeReference(ref, kind == "older" ? 2 : 1, t));

    if (kind == "garbage") {
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, '\x5a'));
    } else if (kind == "damaged-page") {
        QVERIFY(makeIndexedLocal(path));
        Raw db(path);
        QVERIFY(damageIndexPage(db, path));
    } else if (kind == "damaged-page-in-log") {
        // A copy that ended without closing the file: the last row is only in
        // its log, and a page of the file itself is damaged.
        const QString running = file("running/mon_s0_12.db2");
        QVERIFY(QDir().mkpath(file("running")));
        QVERIFY(makeIndexedLocal(running));
        Raw connection(running);
        QVERIFY(connection.exec("PRAGMA journal_mode = WAL; insert into t values ('in the log');"));
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY(QFile::copy(running + suffix, path + suffix));
        QVERIFY(damageIndexPage(connection, path));
    } else if (kind == "newer" || kind == "older" || kind == "failing-patch") {
        QVERIFY(makeLocal(path, kind == "newer" ? 2 : 1, t + keep));
    } else if (kind == "newer-in-log") {
        // A copy that ended without closing the file: the last row is only in its log.
        const QString running = file("running/mon_s0_12.db2");
        QVERIFY(QDir().mkpath(file("running")));
        QVERIFY(makeLocal(running, 2, t + keep));
        Raw connection(running);
        QVERIFY(connection.exec("PRAGMA journal_mode = WAL; insert into t values ('in the log');"));
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY(QFile::copy(running + suffix, path + suffix));
    } else if (kind == "foreign-schema") {
        QVERIFY(makeLocal(path, 1, "create table other (x); insert into other values ('kept');"));
    }
    const QByteArray original = fileHash(path);

    PreparedDatabase result;
    QString logged;
    {
        WarningLog log;
        result = LocalDatabase::prepareDatabase(path, ref);
        logged = log.pathAfter(KeptLine);
    }
    QCOMPARE(result.path, path);
    QCOMPARE(result.message, QString());
    // The fresh copy of the reference in its place.
    QCOMPARE(catalogue(path), catalogue(ref));
    QCOMPARE(Raw(path).text("PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(Raw(path).text("select count(*) from t"), QStringLiteral("0"));

    // One file kept beside it, under a name saying when and why, and named in the log.
    QStringList kept;
    for (const QString &name : replacedFiles(m_dir->path())) {
        if (!name.endsWith("-wal") && !name.endsWith("-shm") && !name.endsWith("-journal"))
            kept << name;
    }
    QCOMPARE(kept.size(), 1);
    QVERIFY2(QRegularExpression("^mon_s0_12\\.db2\\.replaced-\\d{8}-\\d{6}-" + reason + "$").match(kept.first()).hasMatch(),
             qPrintable(kept.first()));
    const QString keptPath = file(kept.first());
    QCOMPARE(logged, keptPath);
    if (kind == "garbage" || kind == "damaged-page")
        QCOMPARE(fileHash(keptPath), original);
    if (!keptQuery.isEmpty())
        QCOMPARE(Raw(keptPath).text(keptQuery), keptAnswer);
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
}

// An operator who keeps meeting bad files does not fill the disk with them.
void TestLocalDatabase::onlyTheNewestReplacedFilesAreKept()
{
    const QString ref = smallReference();
    const QString path = file("mon_s0_12.db2");
    const QStringList older{"mon_s0_12.db2.replaced-20240101-120000-damaged",
                            "mon_s0_12.db2.replaced-20240101-120000-2-newer-version",
                            "mon_s0_12.db2.replaced-20250601-080000-schema-differs"};
    const QStringList unrelated{"mon_s0_12.db2.replaced-notes.txt", "mon_s0_13.db2.replaced-20200101-000000-damaged",
                                "mon_s0_12_0.db2.replaced-20200101-000000-damaged"};
    for (const QString &name : older + unrelated + QStringList{older.first() + "-wal"}) {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    QStringList logged;
    for (int version : {2, 3}) {
        QVERIFY(makeLocal(path, version, "create table t (a text);"));
        WarningLog log;
        QCOMPARE(LocalDatabase::prepareDatabase(path, ref).path, path);
        logged << log.pathAfter(KeptLine);
        QVERIFY(log.warnings().contains(QStringLiteral("[Init database] Deleting an older replaced DB: \"%1\"")
                                            .arg(file(version == 2 ? older.at(0) : older.at(1)))));
        QFile::remove(path);
    }
    // Two in one second get names of their own.
    QVERIFY(!logged.at(0).isEmpty());
    QVERIFY(logged.at(0) != logged.at(1));

    QStringList expected = unrelated + QStringList{older.at(2), QFileInfo(logged.at(0)).fileName(),
                                                   QFileInfo(logged.at(1)).fileName()};
    expected.sort();
    QCOMPARE(replacedFiles(m_dir->path()), expected);
}

void TestLocalDatabase::everyPatchRunsInsideATransaction_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("statements");
    Raw ref(BuiltReference);
    for (const QString &row : ref.texts("select src_version || '-' || dest_version from db_patches order by src_version")) {
        const QString script = ref.text("select script from db_patches where src_version || '-' || dest_version = '"
                                        + row.toUtf8() + "'");
        // The statements as the preparation cuts them; the version statement is one more.
        int statements = 1;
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
    static const QRegularExpression comment(QStringLiteral("--[^\n]*"));
    static const QRegularExpression transactional(
        QStringLiteral("^(CREATE|INSERT|UPDATE|DELETE|DROP|ALTER)\\s"), QRegularExpression::CaseInsensitiveOption);
    for (QString statement : script.split(';')) {
        statement = statement.remove(comment).trimmed();
        if (!statement.isEmpty())
            QVERIFY2(transactional.match(statement).hasMatch(), qPrintable(statement));
    }
    if (QString(QTest::currentDataTag()) == QLatin1String("patch-7-8"))
        QCOMPARE(statements, 7);
}

void TestLocalDatabase::damagedReferenceLeavesTheCacheAlone_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("cacheExists");
    for (const char *damage : {"header", "emptied", "half"})
        QTest::addRow("reference-%s", damage) << QString::fromLatin1(damage) << true;
    QTest::newRow("reference-header-at-the-first-login") << QStringLiteral("header") << false;
}

// A damaged installation is the program's fault: the operator's cache waits,
// untouched, for a sound reference.
void TestLocalDatabase::damagedReferenceLeavesTheCacheAlone()
{
    QFETCH(QString, damage);
    QFETCH(bool, cacheExists);
    const QString path = file("data/mon_s0_12.db2");
    const QString ref = file("program/data/mon.db2.ref");
    QVERIFY(makeDamagedReference(ref, damage));
    QVERIFY(QDir().mkpath(file("data")));
    TableRows rows;
    QStringList own;
    if (cacheExists) {
        QVERIFY(makeOperatorsCache(path));
        rows = tableRows(path);
        own = operatorsOwn(path);
        QCOMPARE(own.isEmpty(), false);
    }
    const QMap<QString, QByteArray> before = folderState(file("data"));
    const QByteArray referenceBefore = fileHash(ref);

    LocalDatabase database;
    CriticalBoxes boxes(database);
    QSignalSpy failed(&database, &LocalDatabase::databaseFailed);
    QSignalSpy opened(&database, &LocalDatabase::databaseOpened);
    QCOMPARE(database.openDatabase(file("data/mon_s0_12.db2"), ref), true);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.shown, QStringList{ReferenceMissingText}, 5000);
    // Not renamed, copied, patched or opened: every file byte for byte as it
    // was, none kept aside, none added (no lock, no log).
    QCOMPARE(folderState(file("data")), before);
    QCOMPARE(fileHash(ref), referenceBefore);
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    // The program ends once the operator has closed the box.
    QCOMPARE(failed.count(), 0);
    boxes.dismiss();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(database.takeReplaced().reason, QString());

    // Installed again: the next start opens the same cache with every row.
    QCOMPARE(database.openDatabase(path, BuiltReference), true);
    QVERIFY(opened.wait(5000));
    QCOMPARE(database.openedPath(), path);
    if (cacheExists) {
        COMPARE_TABLES(tableRows(path), rows);
        QCOMPARE(operatorsOwn(path), own);
    }
    QCOMPARE(replacedFiles(file("data")), QStringList());
    QCOMPARE(database.takeReplaced().reason, QString());
}

void TestLocalDatabase::replacedFileWithNothingOfTheOperatorsIsNotKept_data()
{
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QString>("reason");
    // How a "damaged" file is damaged: "index" (a page of an index; its rows
    // still read) or "header" (its first bytes: nothing reads).
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("kept");

    // The cache a session leaves: the server's rows only.
    const QByteArray server =
        "insert into device (id_dev, name, f_favorite) values (2001, 'КАМАЗ', 0), (2002, 'ГАЗ', NULL);"
        "insert into notices (id, id_update, tm) values (301, 5, 1715670000);"
        "insert into logins (id_user, login) values (12, 'диспетчер');";
    const QByteArray newer = "PRAGMA user_version = 99;";
    const QByteArray list = "insert into dev_lists (id, name, z) values (1, 'Камазы парка', 1);";
    const QByteArray favourite = "update device set f_favorite = 1 where id_dev = 2002;";
    const QByteArray closed = "update notices set f_closed = 1;";
    const QByteArray acknowledged = "update notices set acked_id_update = id_update, acked_tm = tm;";
    const QByteArray stale = "update notices set f_stale = 1;";
    // As the notices thread writes a withdrawal of a notice on display: the
    // program closes it itself.
    const QByteArray withdrawn = "update notices set uid = 1;"
                                 "update notices set tm_removed = 1715670100, id_update = 6, seq = 2;"
                                 "update notices set f_closed = 1, uid = NULL;";
    QTest::newRow("fresh-copy-damaged") << QByteArray() << "damaged" << "index" << false;
    QTest::newRow("server-rows-only-damaged") << server << "damaged" << "index" << false;
    QTest::newRow("server-rows-only-newer-version") << QByteArray(server + newer) << "newer-version" << "" << false;
    QTest::newRow("a-saved-list") << QByteArray(server + list) << "damaged" << "index" << true;
    QTest::newRow("a-favourite") << QByteArray(server + favourite + newer) << "newer-version" << "" << true;
    QTest::newRow("a-closed-notice") << QByteArray(server + closed) << "damaged" << "index" << true;
    QTest::newRow("an-acknowledged-notice") << QByteArray(server + acknowledged + newer) << "newer-version" << ""
                                            << true;
    // What the program or the server did makes no copy the operator's.
    QTest::newRow("a-notice-of-an-earlier-life-of-the-server")
        << QByteArray(server + stale) << "damaged" << "index" << false;
    QTest::newRow("a-shown-notice-withdrawn-by-the-server")
        << QByteArray(server + withdrawn) << "damaged" << "index" << false;
    QTest::newRow("a-notice-closed-then-withdrawn")
        << QByteArray(server + closed + withdrawn) << "damaged" << "index" << false;
    // Nothing can be read from these; the program made the copy and knows
    // whether anything of the operator's was written to it since.
    QTest::newRow("fresh-copy-unreadable") << QByteArray() << "damaged" << "header" << false;
    QTest::newRow("server-rows-only-unreadable") << server << "damaged" << "header" << false;
    QTest::newRow("favourite-taken-back-unreadable")
        << QByteArray(server + "update device set f_favorite = 0 where id_dev = 2001;") << "damaged" << "header"
        << false;
    QTest::newRow("a-saved-list-unreadable") << QByteArray(server + list) << "damaged" << "header" << true;
    QTest::newRow("a-favourite-unreadable") << QByteArray(server + favourite) << "damaged" << "header" << true;
    QTest::newRow("a-closed-notice-unreadable") << QByteArray(server + closed) << "damaged" << "header" << true;
    QTest::newRow("an-acknowledged-notice-unreadable")
        << QByteArray(server + acknowledged) << "damaged" << "header" << true;
    QTest::newRow("a-notice-of-an-earlier-life-of-the-server-unreadable")
        << QByteArray(server + stale) << "damaged" << "header" << false;
    QTest::newRow("a-shown-notice-withdrawn-by-the-server-unreadable")
        << QByteArray(server + withdrawn) << "damaged" << "header" << false;
    QTest::newRow("a-closed-withdrawn-notice-arriving-unreadable")
        << QByteArray("insert into notices (id, id_update, tm, tm_removed, f_closed) values (302, 1, 1715670000, "
                      "1715670100, 1);")
        << "damaged" << "header" << false;
    QTest::newRow("a-closed-notice-arriving-unreadable")
        << QByteArray("insert into notices (id, id_update, tm, f_closed) values (302, 1, 1715670000, 1);") << "damaged"
        << "header" << true;
    // What the file holds cannot be told, and it is not the fresh copy the
    // program made (it reads, but not as made; or it bears no mark): it is kept.
    QTest::newRow("favourites-in-a-column-of-another-name")
        << QByteArray("alter table device rename column f_favorite to favourite;" + newer) << "newer-version" << ""
        << true;
    QTest::newRow("not-made-here-unreadable") << server << "damaged" << "header" << true;
}

// A file that holds nothing of the operator's own is not kept: it could only
// push out a kept file that does.
void TestLocalDatabase::replacedFileWithNothingOfTheOperatorsIsNotKept()
{
    QFETCH(QByteArray, change);
    QFETCH(QString, reason);
    QFETCH(QString, damage);
    QFETCH(bool, kept);
    const QString path = file("data/mon_s0_12.db2");
    QVERIFY(QDir().mkpath(file("data")));
    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    if (QTest::currentDataTag() == QLatin1String("not-made-here-unreadable"))
        QVERIFY(QFile::remove(path + ".fresh"));
    {
        Raw db(path);
        // Written through to the file, so that the damage below is not read past.
        QVERIFY(change.isEmpty() || db.exec(change + "PRAGMA wal_checkpoint(TRUNCATE);"));
        if (damage == QLatin1String("index"))
            QVERIFY(damageIndexPage(db, path, "notices_id"));
    }
    if (damage == QLatin1String("header"))
        QVERIFY(damageHeader(path));
    const QByteArray original = fileHash(path);

    PreparedDatabase result;
    QStringList warnings;
    {
        WarningLog log;
        result = LocalDatabase::prepareDatabase(path, BuiltReference);
        warnings = log.warnings();
    }
    QCOMPARE(result.path, path);
    QCOMPARE(result.replaced.reason, reason);
    QCOMPARE(Raw(path).text("PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(Raw(path).text("select count(*) from device"), QStringLiteral("0"));
    QStringList files;
    for (const QString &name : replacedFiles(file("data"))) {
        if (!name.endsWith("-wal") && !name.endsWith("-shm") && !name.endsWith("-journal"))
            files << name;
    }
    if (kept) {
        QCOMPARE(files.size(), 1);
        QCOMPARE(result.replaced.keptPath, file("data/" + files.first()));
        QCOMPARE(fileHash(result.replaced.keptPath), original);
        // Only rows read are told as there.
        QCOMPARE(result.replaced.holdsOperatorRows, damage != QLatin1String("header") && !change.contains("rename"));
    } else {
        QCOMPARE(files, QStringList());
        QCOMPARE(result.replaced.keptPath, QString());
        QVERIFY2(warnings.contains(QStringLiteral("[Init database] The replaced DB holds nothing of the operator's "
                                                  "own and is not kept: \"%1\"").arg(path)),
                 qPrintable(warnings.join('\n')));
    }
}

void TestLocalDatabase::startsMeetingDamagedCachesKeepTheOperatorsCopy_data()
{
    // How the operator's cache and each fresh copy after it are damaged:
    // "index" (a page of an index; the rows still read) or "header" (the
    // first bytes: nothing reads).
    QTest::addColumn<QString>("operatorsDamage");
    QTest::addColumn<QString>("laterDamage");
    QTest::newRow("readable-then-readable") << QStringLiteral("index") << QStringLiteral("index");
    QTest::newRow("readable-then-unreadable") << QStringLiteral("index") << QStringLiteral("header");
    QTest::newRow("unreadable-then-readable") << QStringLiteral("header") << QStringLiteral("index");
    QTest::newRow("unreadable-then-unreadable") << QStringLiteral("header") << QStringLiteral("header");
}

// The operator's cache is damaged, and so is every fresh copy after it, each
// with a notice the server withdrew while it was shown: four starts later
// the operator's file is still kept, byte for byte, and none of the copies
// that held nothing of theirs is.
void TestLocalDatabase::startsMeetingDamagedCachesKeepTheOperatorsCopy()
{
    QFETCH(QString, operatorsDamage);
    QFETCH(QString, laterDamage);
    const QString path = file("data/mon_s0_12.db2");
    QVERIFY(makeOperatorsCache(path));
    const QStringList own = operatorsOwn(path);
    QVERIFY(!own.isEmpty());
    QCOMPARE(QFile::exists(path + ".fresh"), false);
    const auto damage = [&path](const QString &how) {
        if (how == QLatin1String("header"))
            return damageHeader(path);
        Raw db(path);
        return damageIndexPage(db, path, "notices_id");
    };
    QVERIFY(damage(operatorsDamage));
    const QByteArray operatorsCopy = fileHash(path);

    QString first;
    for (int start = 1; start <= 5; ++start) {
        if (start > 1) {
            // A session wrote the server's rows into the fresh copy, and
            // closed a notice on display that the server withdrew, as the
            // notices thread does; then the copy was damaged too.
            QVERIFY(Raw(path).exec("insert into device (id_dev, name) values (2001, 'КАМАЗ');"
                                   "insert into notices (id, id_update, tm, uid) values (301, 5, 1715670000, 1);"
                                   "update notices set tm_removed = 1715670100, id_update = 6 where id = 301;"
                                   "update notices set f_closed = 1, uid = NULL where id = 301;"
                                   "PRAGMA wal_checkpoint(TRUNCATE);"));
            QVERIFY(damage(laterDamage));
        }
        QStringList warnings;
        PreparedDatabase result;
        {
            WarningLog log;
            result = LocalDatabase::prepareDatabase(path, BuiltReference);
            warnings = log.warnings();
        }
        QCOMPARE(result.path, path);
        QCOMPARE(result.replaced.reason, QStringLiteral("damaged"));
        if (start == 1) {
            first = result.replaced.keptPath;
            QVERIFY(!first.isEmpty());
            QCOMPARE(result.replaced.holdsOperatorRows, operatorsDamage == QLatin1String("index"));
        } else {
            // The copy is not kept; the operator's file, which no owner has
            // told yet, is handed back again.
            QCOMPARE(result.replaced.keptPath, first);
            QVERIFY2(warnings.contains(QStringLiteral("[Init database] The replaced DB holds nothing of the "
                                                      "operator's own and is not kept: \"%1\"").arg(path)),
                     qPrintable(warnings.join('\n')));
        }
        QVERIFY(!warnings.join('\n').contains(QLatin1String("Deleting an older replaced DB")));
        QCOMPARE(Raw(path).text("PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(QFile::exists(path + ".fresh"), true);
    }

    QCOMPARE(fileHash(first), operatorsCopy);
    // Looking at it left nothing beside it.
    QCOMPARE(QFile::exists(first + "-wal"), false);
    QCOMPARE(QFile::exists(first + "-shm"), false);
    QCOMPARE(replacedFiles(file("data")), QStringList{QFileInfo(first).fileName()});
    if (operatorsDamage == QLatin1String("index"))
        QCOMPARE(operatorsOwn(first), own);
}

void TestLocalDatabase::freshCopyMarkGoesWithTheOperatorsFirstWrite_data()
{
    // "window" (the connection the window opens) or "worker" (a thread's own
    // connection, as the notices and the object list have).
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("stillFresh");

    const QStringList server{
        QStringLiteral("insert into device (id_dev, name) values (2001, 'КАМАЗ')"),
        QStringLiteral("insert into notices (id, id_update, tm) values (301, 5, 1715670000)"),
        QStringLiteral("update notices set id_update = 6, acked_id_update = case when acked_id_update = id_update "
                       "then 6 else acked_id_update end where id = 301"),
        QStringLiteral("insert into logins (id_user, login) values (12, 'диспетчер')")};
    QTest::newRow("server-rows-on-the-window-connection") << "window" << server << true;
    QTest::newRow("server-rows-on-a-worker-connection") << "worker" << server << true;
    QTest::newRow("a-favourite-on-the-window-connection")
        << "window" << QStringList{server + QStringList{QStringLiteral("update device set f_favorite = 1")}} << false;
    QTest::newRow("a-saved-list-on-a-worker-connection")
        << "worker"
        << QStringList{QStringLiteral("insert into dev_lists (id, name, state, z) values (1, 'Камазы парка', '{}', 1)")}
        << false;
    QTest::newRow("a-closed-notice-on-a-worker-connection")
        << "worker" << QStringList{server + QStringList{QStringLiteral("update notices set f_closed = 1")}} << false;
    QTest::newRow("an-acknowledgement-on-a-worker-connection")
        << "worker"
        << QStringList{server
                       + QStringList{QStringLiteral("update notices set acked_id_update = id_update, acked_tm = tm")}}
        << false;
    QTest::newRow("notices-reopened-on-a-worker-connection")
        << "worker" << QStringList{server + QStringList{QStringLiteral("update notices set f_closed = 0")}} << true;
    // The notices thread's own writes: a shown notice that the server
    // withdrew is closed, and the server's notices of an earlier life are
    // marked stale.
    QTest::newRow("a-shown-notice-withdrawn-on-a-worker-connection")
        << "worker"
        << QStringList{server
                       + QStringList{QStringLiteral("update notices set uid = 1"),
                                     QStringLiteral("update notices set tm_removed = 1715670100, id_update = 7"),
                                     QStringLiteral("update notices set f_closed = 1, uid = NULL where local_id = 1")}}
        << true;
    QTest::newRow("notices-made-stale-on-a-worker-connection")
        << "worker" << QStringList{server + QStringList{QStringLiteral("update notices set f_stale = 1")}} << true;
    QTest::newRow("every-notice-closed-while-one-is-withdrawn-on-a-worker-connection")
        << "worker"
        << QStringList{server
                       + QStringList{QStringLiteral("update notices set tm_removed = 1715670100, id_update = 7"),
                                     QStringLiteral("insert into notices (id, id_update, tm) values (302, 8, "
                                                    "1715670000)"),
                                     QStringLiteral("update notices set f_closed = 1")}}
        << false;
}

// The mark of a fresh copy stays through what a session writes of the
// server's, and goes with the first write of the operator's own on any
// connection of the program.
void TestLocalDatabase::freshCopyMarkGoesWithTheOperatorsFirstWrite()
{
    QFETCH(QString, connection);
    QFETCH(QStringList, statements);
    QFETCH(bool, stillFresh);
    const QString path = file("data/mon_s0_12.db2");
    QVERIFY(QDir().mkpath(file("data")));
    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    QCOMPARE(QFile::exists(path + ".fresh"), true);

    QVERIFY(LocalDatabase::openConnection(QStringLiteral("MAINDB"), path));
    bool wrote = true;
    if (connection == QLatin1String("window")) {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"));
        for (const QString &statement : statements)
            wrote = SqlQuery(&db).exec(statement) && wrote;
    } else {
        const DatabaseSource source = DatabaseSource::of(QStringLiteral("MAINDB"));
        QScopedPointer<QThread> worker(QThread::create([&] {
            ThreadConnection own(QStringLiteral("Worker"));
            wrote = own.open(source);
            for (const QString &statement : statements)
                wrote = SqlQuery(&own.database()).exec(statement) && wrote;
        }));
        worker->start();
        QVERIFY(worker->wait(5000));
    }
    QCOMPARE(wrote, true);
    QCOMPARE(QFile::exists(path + ".fresh"), stillFresh);
    LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));

    // The next start finds the file sound and leaves the mark as it is.
    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    QCOMPARE(QFile::exists(path + ".fresh"), stillFresh);
}

void TestLocalDatabase::markedFileWithTheOperatorsRowsLosesTheMark_data()
{
    QTest::addColumn<bool>("putBack");
    // The mark names the copy it was made for, which the file put back is not.
    QTest::newRow("kept-file-put-back") << true;
    // The copy itself, with rows that no watched connection wrote.
    QTest::newRow("another-programs-rows") << false;
}

// The operator puts a kept file back in place of a fresh copy (or another
// program writes their rows into it): the next start finds their rows and
// the mark goes, so that the file is kept if it goes bad later.
void TestLocalDatabase::markedFileWithTheOperatorsRowsLosesTheMark()
{
    QFETCH(bool, putBack);
    const QString path = file("data/mon_s0_12.db2");
    const QString operators = file("operators/mon_s0_12.db2");
    QVERIFY(makeOperatorsCache(operators));
    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    QCOMPARE(QFile::exists(path + ".fresh"), true);
    if (putBack) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(operators, path));
    } else {
        // Written with the mark out of this program's sight.
        QVERIFY(QFile::rename(path + ".fresh", path + ".aside"));
        QVERIFY(Raw(path).exec("insert into dev_lists (id, name, state, z) values (1, 'Камазы парка', '{}', 1)"));
        QVERIFY(QFile::rename(path + ".aside", path + ".fresh"));
    }

    QStringList warnings;
    {
        WarningLog log;
        QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
        warnings = log.warnings();
    }
    const QString line = putBack ? QStringLiteral("[Init database] The mark of a fresh copy beside the DB was not made "
                                                  "for it; the mark goes: \"%1\"")
                                 : QStringLiteral("[Init database] A DB marked as a fresh copy holds what may be the "
                                                  "operator's own rows; the mark goes: \"%1\"");
    QVERIFY2(warnings.contains(line.arg(path)), qPrintable(warnings.join('\n')));
    QCOMPARE(QFile::exists(path + ".fresh"), false);
    QCOMPARE(operatorsOwn(path), putBack ? operatorsOwn(operators) : QStringList{QStringLiteral("Камазы парка")});

    QVERIFY(damageHeader(path));
    const QByteArray damaged = fileHash(path);
    const PreparedDatabase result = LocalDatabase::prepareDatabase(path, BuiltReference);
    QCOMPARE(result.replaced.reason, QStringLiteral("damaged"));
    QVERIFY(!result.replaced.keptPath.isEmpty());
    QCOMPARE(fileHash(result.replaced.keptPath), damaged);
}

// The owner hears of a replaced file once, also when a newer request
// overtook the job that replaced it.
void TestLocalDatabase::replacementIsHandedOverOnce()
{
    const QString path = file("data/mon_s0_12.db2");
    QVERIFY(makeOperatorsCache(path));
    QVERIFY(Raw(path).exec("PRAGMA user_version = 99"));

    LocalDatabase database;
    QSignalSpy opened(&database, &LocalDatabase::databaseOpened);
    QCOMPARE(database.openDatabase(path, BuiltReference), true);
    QCOMPARE(database.openDatabase(path, BuiltReference), true);
    QVERIFY(opened.wait(5000));
    const ReplacedDatabase replaced = database.takeReplaced();
    QCOMPARE(replaced.reason, QStringLiteral("newer-version"));
    QCOMPARE(replacedFiles(file("data")), QStringList{QFileInfo(replaced.keptPath).fileName()});
    QCOMPARE(database.takeReplaced().reason, QString());

    // A start that finds the fresh copy sound has nothing to tell.
    QCOMPARE(database.openDatabase(path, BuiltReference), true);
    QVERIFY(opened.wait(5000));
    QCOMPARE(database.takeReplaced().reason, QString());
    QCOMPARE(opened.count(), 2);
}

int main(int argc, char *argv[])
{
    if (argc == 5 && qstrcmp(argv[1], DieDuringPatch) == 0)
        return dieDuringPatch(argc, argv);
    QTEST_MAIN_IMPL(TestLocalDatabase)
}

#include "tst_localdatabase.moc"
