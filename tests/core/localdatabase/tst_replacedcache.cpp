#include <QtTest>

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThreadPool>

#include "cachefiles.h"
#include "general/sqlquery.h"
#include "general/threadconnection.h"
#include "localdatabase/freshcopy.h"
#include "localdatabase/localdatabase.h"
#include "preparationfiles.h"

// A cache file the preparation cannot use: kept beside the fresh copy (how
// many, which stay) or deleted when it holds nothing of the operator's own,
// what the mark of a fresh copy says of it, and the owner told once.
class TestReplacedCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replacedFileIsKeptBeside_data();
    void replacedFileIsKeptBeside();
    void onlyTheNewestReplacedFilesAreKept();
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

void TestReplacedCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestReplacedCache::cleanup()
{
    LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));
    // A finished job's task may still hold a copy of its result, whose lock
    // file goes only when the pool thread drops it: meanwhile the folder
    // could not be removed whole.
    QThreadPool::globalInstance()->waitForDone();
    m_dir.reset();
}

QString TestReplacedCache::smallReference()
{
    const QString path = file("mon.db2.ref");
    if (!QFile::exists(path))
        makeReference(path, 1, "create table t (a text);");
    return path;
}

void TestReplacedCache::replacedFileIsKeptBeside_data()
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

void TestReplacedCache::replacedFileIsKeptBeside()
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
void TestReplacedCache::onlyTheNewestReplacedFilesAreKept()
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

void TestReplacedCache::damagedReferenceLeavesTheCacheAlone_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("cacheExists");
    for (const char *damage : {"header", "emptied", "half"})
        QTest::addRow("reference-%s", damage) << QString::fromLatin1(damage) << true;
    QTest::newRow("reference-header-at-the-first-login") << QStringLiteral("header") << false;
}

// A damaged installation is the program's fault: the operator's cache waits,
// untouched, for a sound reference.
void TestReplacedCache::damagedReferenceLeavesTheCacheAlone()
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

void TestReplacedCache::replacedFileWithNothingOfTheOperatorsIsNotKept_data()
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
void TestReplacedCache::replacedFileWithNothingOfTheOperatorsIsNotKept()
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

    QStringList warnings;
    const PreparedDatabase result = prepareLogged(path, &warnings);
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

void TestReplacedCache::startsMeetingDamagedCachesKeepTheOperatorsCopy_data()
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
void TestReplacedCache::startsMeetingDamagedCachesKeepTheOperatorsCopy()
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
        const PreparedDatabase result = prepareLogged(path, &warnings);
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

void TestReplacedCache::freshCopyMarkGoesWithTheOperatorsFirstWrite_data()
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
void TestReplacedCache::freshCopyMarkGoesWithTheOperatorsFirstWrite()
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

void TestReplacedCache::markedFileWithTheOperatorsRowsLosesTheMark_data()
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
void TestReplacedCache::markedFileWithTheOperatorsRowsLosesTheMark()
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
    QCOMPARE(prepareLogged(path, &warnings).path, path);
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
void TestReplacedCache::replacementIsHandedOverOnce()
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

QTEST_GUILESS_MAIN(TestReplacedCache)
#include "tst_replacedcache.moc"
