#include <QtTest>

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>

#include "cachefiles.h"
#include "cutshortstart.h"
#include "localdatabase/freshcopy.h"
#include "localdatabase/localdatabase.h"
#include "localdatabase/replacedfiles.h"

namespace {

// The pages a write-ahead log holds, frame by frame.
QList<quint32> logPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray log = file.readAll();
    constexpr int HeaderSize = 32;
    constexpr int FrameHeaderSize = 24;
    if (log.size() < HeaderSize)
        return {};
    const qint64 pageSize = qFromBigEndian<quint32>(log.constData() + 8);
    QList<quint32> pages;
    for (qint64 at = HeaderSize; pageSize > 0 && at + FrameHeaderSize + pageSize <= log.size();
         at += FrameHeaderSize + pageSize)
        pages << qFromBigEndian<quint32>(log.constData() + at);
    return pages;
}

bool overwrite(const QString &path, int bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.write(QByteArray(bytes, '\x5a')) == bytes;
}

// The names that earlier starts kept files under, after the cache's name.
const QString OlderKept = QStringLiteral(".replaced-20250114-093005-schema-differs");
const QString NewerKept = QStringLiteral(".replaced-20250302-181544-2-damaged");

// The kept files beside path, without their logs.
QStringList keptFiles(const QString &folder)
{
    QStringList kept;
    for (const QString &name : replacedFiles(folder)) {
        if (!name.endsWith("-wal") && !name.endsWith("-shm") && !name.endsWith("-journal"))
            kept << name;
    }
    return kept;
}

}

// A damaged cache is looked at without writing it: kept beside the new one
// as it was, with its write-ahead log.
class TestDamagedCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void damagedFileIsKeptWithItsLogAsItWas_data();
    void damagedFileIsKeptWithItsLogAsItWas();
    void startCutShortIsToldByTheNext_data();
    void startCutShortIsToldByTheNext();
    void keptFilesOfEarlierStartsAreToldOnce_data();
    void keptFilesOfEarlierStartsAreToldOnce();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    // The operator's cache at path as a copy of the program left it that
    // ended without closing it: a list written last only in its log
    // ("grown": the file grew, so the log holds its first page too).
    // withLog: what the operator had, that list with it.
    void makeCacheWithALog(const QString &path, const QString &log, QStringList *withLog);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDamagedCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(file("data")));
    QVERIFY(QDir().mkpath(file("running")));
}

void TestDamagedCache::cleanup()
{
    QThreadPool::globalInstance()->waitForDone();
    m_dir.reset();
}

void TestDamagedCache::damagedFileIsKeptWithItsLogAsItWas_data()
{
    // What the log of the program that ended without closing the file holds
    // besides a saved list written last: "grown" (the file grew, so the log
    // holds its first page, the header, too) or "in-place" (it did not).
    QTest::addColumn<QString>("log");
    // "header" (the file's first bytes), "header-and-log-header" (the log's
    // too) or "index" (a page of an index).
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("header-log-without-page-1") << "in-place" << "header" << true;
    QTest::newRow("header-and-log-header") << "in-place" << "header-and-log-header" << true;
    QTest::newRow("index-page-log-with-page-1") << "grown" << "index" << true;
    // The log holds the header anew: the file reads with it, and nothing is
    // replaced.
    QTest::newRow("header-log-with-page-1") << "grown" << "header" << false;
}

void TestDamagedCache::makeCacheWithALog(const QString &path, const QString &log, QStringList *withLog)
{
    const QString running = file("running/mon_s0_12.db2");
    QVERIFY(makeOperatorsCache(running));
    const QStringList own = operatorsOwn(running);
    QVERIFY(!own.isEmpty());

    // A copy of the program that ends without closing the file: the last
    // list is only in its log.
    Raw connection(running);
    QVERIFY(connection.exec("PRAGMA wal_autocheckpoint = 0;"
                            "insert into dev_lists (id, name, state, z) values (9, 'В логе', '{}', 9);"));
    if (log == QLatin1String("grown"))
        QVERIFY(connection.exec("insert into logins (id_user, login) values (99, hex(randomblob(40000)));"));
    *withLog = operatorsOwn(running);
    QCOMPARE(withLog->size(), own.size() + 1);
    for (const char *suffix : {"", "-wal", "-shm"})
        QVERIFY(QFile::copy(running + suffix, path + suffix));
    const QList<quint32> pages = logPages(path + "-wal");
    QVERIFY(!pages.isEmpty());
    QCOMPARE(pages.contains(1), log == QLatin1String("grown"));
}

void TestDamagedCache::damagedFileIsKeptWithItsLogAsItWas()
{
    QFETCH(QString, log);
    QFETCH(QString, damage);
    QFETCH(bool, replaced);
    const QString path = file("data/mon_s0_12.db2");
    QStringList withLog;
    makeCacheWithALog(path, log, &withLog);
    if (QTest::currentTestFailed())
        return;

    if (damage == QLatin1String("index")) {
        Raw connection(file("running/mon_s0_12.db2"));
        QVERIFY(damageIndexPage(connection, path, "notices_id"));
    } else {
        QVERIFY(overwrite(path, 100));
    }
    if (damage == QLatin1String("header-and-log-header"))
        QVERIFY(overwrite(path + "-wal", 32));
    const QByteArray damagedFile = fileHash(path);
    const QByteArray damagedLog = fileHash(path + "-wal");

    const PreparedDatabase result = LocalDatabase::prepareDatabase(path, BuiltReference);
    QCOMPARE(result.path, path);
    if (!replaced) {
        QCOMPARE(result.replaced.reason, QString());
        QCOMPARE(replacedFiles(file("data")), QStringList());
        QCOMPARE(operatorsOwn(path), withLog);
        return;
    }
    QCOMPARE(result.replaced.reason, QStringLiteral("damaged"));
    const QString kept = result.replaced.keptPath;
    QVERIFY(!kept.isEmpty());
    QCOMPARE(fileHash(kept), damagedFile);
    QCOMPARE(fileHash(kept + "-wal"), damagedLog);
    QCOMPARE(QFileInfo::exists(kept + "-shm"), false);
    // Nothing left of it beside the fresh copy, nor of its check.
    QCOMPARE(Raw(path).text("select count(*) from dev_lists"), QStringLiteral("0"));
    QCOMPARE(QDir(file("data")).entryList({"*.check-*"}, QDir::AllEntries | QDir::Hidden), QStringList());

    if (damage == QLatin1String("header")) {
        // Its header put back, the kept file reads with every row, the one
        // in its log too.
        QFile keptFile(kept);
        QFile sound(file("running/mon_s0_12.db2"));
        QVERIFY(keptFile.open(QIODevice::ReadWrite) && sound.open(QIODevice::ReadOnly));
        keptFile.write(sound.read(100));
        keptFile.close();
        QCOMPARE(operatorsOwn(kept), withLog);
    }
}

void TestDamagedCache::startCutShortIsToldByTheNext_data()
{
    QTest::addColumn<QString>("step");
    // "this" release, or the "previous" one, which kept the file the same
    // way but wrote no record of it.
    QTest::addColumn<QString>("release");
    // What the killed start left in the cache file's place: "damaged" (the
    // file as it was), "nothing" or "fresh" (the fresh copy, marked).
    QTest::addColumn<QString>("inPlace");
    // Whether it had moved the file aside, and its log.
    QTest::addColumn<bool>("fileMoved");
    QTest::addColumn<bool>("logMoved");
    QTest::newRow("killed-once-it-was-recorded") << "recorded" << "this" << "damaged" << false << false;
    QTest::newRow("killed-between-the-file-and-its-log") << "file-moved" << "this" << "nothing" << true << false;
    QTest::newRow("killed-before-the-fresh-copy") << "kept" << "this" << "nothing" << true << true;
    QTest::newRow("killed-before-the-fresh-copy-was-tuned") << "fresh-copy-made" << "this" << "nothing" << true
                                                            << true;
    QTest::newRow("killed-before-the-fresh-copy-was-marked")
        << "fresh-copy-tuned" << "this" << "nothing" << true << true;
    QTest::newRow("killed-before-the-fresh-copy-was-in-place")
        << "fresh-copy-marked" << "this" << "nothing" << true << true;
    QTest::newRow("ended-before-telling") << "prepared" << "this" << "fresh" << true << true;
    QTest::newRow("previous-release-killed-between-the-file-and-its-log")
        << "file-moved" << "previous" << "nothing" << true << false;
    QTest::newRow("previous-release-killed-before-the-fresh-copy")
        << "kept" << "previous" << "nothing" << true << true;
}

// A start that replaces the operator's damaged cache is killed on the way;
// the next start tells what it would have told, once: the kept file's name
// in the log and to the owner, who shows the toast. The kept file and its
// log are as they were.
void TestDamagedCache::startCutShortIsToldByTheNext()
{
    QFETCH(QString, step);
    QFETCH(QString, release);
    QFETCH(QString, inPlace);
    QFETCH(bool, fileMoved);
    QFETCH(bool, logMoved);
    const QString path = file("data/mon_s0_12.db2");
    QStringList withLog;
    makeCacheWithALog(path, "grown", &withLog);
    if (QTest::currentTestFailed())
        return;
    {
        Raw connection(file("running/mon_s0_12.db2"));
        QVERIFY(damageIndexPage(connection, path, "notices_id"));
    }
    const QByteArray damagedFile = fileHash(path);
    const QByteArray damagedLog = fileHash(path + "-wal");

    QVERIFY(CutShortStart::run(path, BuiltReference, step));
    if (release == QLatin1String("previous"))
        QVERIFY(QFile::remove(path + ".untold"));
    // As the killed start left the folder.
    const QStringList keptByTheKilledStart = keptFiles(file("data"));
    QCOMPARE(keptByTheKilledStart.size(), fileMoved ? 1 : 0);
    if (inPlace == QLatin1String("damaged"))
        QCOMPARE(fileHash(path), damagedFile);
    else
        QCOMPARE(QFile::exists(path), inPlace == QLatin1String("fresh"));
    if (inPlace == QLatin1String("fresh"))
        QCOMPARE(FreshCopy::markedIdentity(path), Raw(path).text("select identity from cache_identity"));
    // A copy not yet in place stands under a name of its own.
    QCOMPARE(QFile::exists(FreshCopy::pendingPath(path)), step.startsWith(QLatin1String("fresh-copy-")));
    if (fileMoved) {
        const QString kept = file("data/" + keptByTheKilledStart.first());
        QCOMPARE(fileHash(kept), damagedFile);
        QCOMPARE(QFile::exists(kept + "-wal"), logMoved);
        if (!logMoved)
            QCOMPARE(fileHash(path + "-wal"), damagedLog);
    }

    auto database = std::make_unique<LocalDatabase>();
    ReplacedDatabase told;
    QString logged;
    {
        WarningLog log;
        QSignalSpy opened(database.get(), &LocalDatabase::databaseOpened);
        QCOMPARE(database->openDatabase(path, BuiltReference), true);
        QVERIFY(opened.wait(10000));
        logged = log.pathAfter(KeptLine);
    }
    told = database->takeReplaced();
    QCOMPARE(told.reason, QStringLiteral("damaged"));
    QCOMPARE(told.holdsOperatorRows, true);
    QCOMPARE(logged, told.keptPath);
    QCOMPARE(keptFiles(file("data")), QStringList{QFileInfo(told.keptPath).fileName()});
    if (fileMoved)
        QCOMPARE(QFileInfo(told.keptPath).fileName(), keptByTheKilledStart.first());
    QCOMPARE(fileHash(told.keptPath), damagedFile);
    QCOMPARE(fileHash(told.keptPath + "-wal"), damagedLog);
    QCOMPARE(Raw(path).text("select count(*) from dev_lists"), QStringLiteral("0"));
    QCOMPARE(QFile::exists(FreshCopy::pendingPath(path)), false);
    QCOMPARE(FreshCopy::markedIdentity(path), Raw(path).text("select identity from cache_identity"));
    QCOMPARE(database->takeReplaced().reason, QString());

    // Told once: neither the same owner at its next login nor a later start
    // tells it again, nor one that finds the cache deleted by hand.
    for (const QString next : {"same-owner", "next-start", "cache-deleted-by-hand"}) {
        LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));
        if (next != QLatin1String("same-owner")) {
            // Its lock goes with the last copy of its result, which the pool
            // thread may still hold.
            database.reset();
            QThreadPool::globalInstance()->waitForDone();
            database = std::make_unique<LocalDatabase>();
        }
        if (next == QLatin1String("cache-deleted-by-hand")) {
            for (const char *suffix : {"", "-wal", "-shm", ".fresh"})
                QFile::remove(path + suffix);
        }
        QStringList warnings;
        {
            WarningLog log;
            QSignalSpy opened(database.get(), &LocalDatabase::databaseOpened);
            QCOMPARE(database->openDatabase(path, BuiltReference), true);
            QVERIFY(opened.wait(10000));
            warnings = log.warnings();
        }
        QCOMPARE(database->openedPath(), path);
        QCOMPARE(database->takeReplaced().reason, QString());
        QVERIFY2(!warnings.join('\n').contains(KeptLine), qPrintable(warnings.join('\n')));
    }
    LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));
    database.reset();
    // The operator's rows, the one only in the log too, are in the kept file.
    QCOMPARE(operatorsOwn(told.keptPath), withLog);
}

void TestDamagedCache::keptFilesOfEarlierStartsAreToldOnce_data()
{
    // The folder as the first start of this release finds it: two files
    // kept by starts of earlier releases, which told them without a record,
    // and in the cache's place "the-cache" or "nothing"; toldList names the
    // files a start of this release told.
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<QStringList>("toldList");
    // The kept file told (empty: none).
    QTest::addColumn<QString>("told");
    QTest::newRow("cache-in-place") << "the-cache" << QStringList() << QString();
    // An earlier release killed once it had kept the newer file.
    QTest::newRow("no-cache-beside-the-newest") << "nothing" << QStringList() << NewerKept;
    QTest::newRow("no-cache-beside-the-newest-told-already") << "nothing" << QStringList{NewerKept} << QString();
    QTest::newRow("cache-in-place-the-older-told-already") << "the-cache" << QStringList{OlderKept} << QString();
}

// Kept files that no record names are judged once, from what is on disk: one
// that the cache was made after was told; the newest with no cache beside it
// was not, and is told. Neither is told again, also when the cache is later
// deleted by hand.
void TestDamagedCache::keptFilesOfEarlierStartsAreToldOnce()
{
    QFETCH(QString, inPlace);
    QFETCH(QStringList, toldList);
    QFETCH(QString, told);
    const QString path = file("data/mon_s0_12.db2");
    const QString operators = file("running/mon_s0_12.db2");
    QVERIFY(makeOperatorsCache(operators));
    if (inPlace == QLatin1String("the-cache"))
        QVERIFY(QFile::copy(operators, path));
    for (const QString &kept : {OlderKept, NewerKept})
        QVERIFY(QFile::copy(operators, path + kept));
    if (!toldList.isEmpty()) {
        // As this release lists the files it told.
        QFile list(path + ".told");
        QVERIFY(list.open(QIODevice::WriteOnly));
        for (const QString &kept : qAsConst(toldList))
            list.write("Told: " + QFileInfo(path + kept).fileName().toUtf8() + '\n');
    }

    for (int start = 1; start <= 3; ++start) {
        if (start == 3) {
            for (const char *suffix : {"", "-wal", "-shm", ".fresh"})
                QFile::remove(path + suffix);
        }
        auto database = std::make_unique<LocalDatabase>();
        QSignalSpy opened(database.get(), &LocalDatabase::databaseOpened);
        QCOMPARE(database->openDatabase(path, BuiltReference), true);
        QVERIFY(opened.wait(10000));
        const ReplacedDatabase replaced = database->takeReplaced();
        LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));
        database.reset();
        QThreadPool::globalInstance()->waitForDone();
        if (start == 1 && !told.isEmpty()) {
            QCOMPARE(replaced.keptPath, path + told);
            QCOMPARE(replaced.reason, ReplacedFiles::keptReason(path, QFileInfo(path + told).fileName()));
            QCOMPARE(replaced.holdsOperatorRows, true);
        } else {
            QCOMPARE(replaced.keptPath, QString());
        }
        QCOMPARE(keptFiles(file("data")),
                 (QStringList{QFileInfo(path + OlderKept).fileName(), QFileInfo(path + NewerKept).fileName()}));
    }
    QCOMPARE(operatorsOwn(path + OlderKept), operatorsOwn(operators));
    QCOMPARE(operatorsOwn(path + NewerKept), operatorsOwn(operators));
}

int main(int argc, char *argv[])
{
    const int child = CutShortStart::runChild(argc, argv);
    if (child >= 0)
        return child;
    QCoreApplication app(argc, argv);
    TestDamagedCache test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_damagedcache.moc"
