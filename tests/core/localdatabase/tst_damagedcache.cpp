#include <QtTest>

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>

#include "cachefiles.h"
#include "localdatabase/localdatabase.h"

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

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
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

void TestDamagedCache::damagedFileIsKeptWithItsLogAsItWas()
{
    QFETCH(QString, log);
    QFETCH(QString, damage);
    QFETCH(bool, replaced);
    const QString running = file("running/mon_s0_12.db2");
    const QString path = file("data/mon_s0_12.db2");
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
    const QStringList withLog = operatorsOwn(running);
    QCOMPARE(withLog.size(), own.size() + 1);
    for (const char *suffix : {"", "-wal", "-shm"})
        QVERIFY(QFile::copy(running + suffix, path + suffix));
    const QList<quint32> pages = logPages(path + "-wal");
    QVERIFY(!pages.isEmpty());
    QCOMPARE(pages.contains(1), log == QLatin1String("grown"));

    if (damage == QLatin1String("index"))
        QVERIFY(damageIndexPage(connection, path, "notices_id"));
    else
        QVERIFY(overwrite(path, 100));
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
        QFile sound(running);
        QVERIFY(keptFile.open(QIODevice::ReadWrite) && sound.open(QIODevice::ReadOnly));
        keptFile.write(sound.read(100));
        keptFile.close();
        QCOMPARE(operatorsOwn(kept), withLog);
    }
}

QTEST_GUILESS_MAIN(TestDamagedCache)
#include "tst_damagedcache.moc"
