/*
 * Takes a copy of the reference database back to version 2 with SQL, lets
 * LocalDatabase::prepareDatabase bring it up to date, and checks that the media tables work while
 * an object cached earlier survives. All steps work on one file in a temporary folder. The SQLite
 * connections to it are named, opened one after another and removed before the next is needed.
 */
#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "localdatabase/localdatabase.h"

namespace {

const QString Reference = QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref");

// Runs the statements on a connection of its own. After the first failure the rest are skipped,
// since ok short-circuits, but those already run stay applied because there is no transaction
// around them.
bool exec(const QString &path, const QStringList &statements)
{
    // The inner scope destroys db and query first: removeDatabase expects that nothing uses the
    // connection any more.
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("CACHE"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString &statement : statements)
            ok = ok && query.exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("CACHE"));
    return ok;
}

}

// The media tables reach a cache made before them by a patch, so the
// account's cached objects stay.
class TestGalleryCache : public QObject
{
    Q_OBJECT

private slots:
    void cacheWithoutMediaTablesIsPatched();
};

void TestGalleryCache::cacheWithoutMediaTablesIsPatched()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mon_s0_1.db2"));
    QVERIFY(QFile::copy(Reference, path));
    // QFile::copy takes over the permissions of the source, so a copy of a read-only reference
    // could not be changed without this.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // Tables of later versions go too, as a cache of version 2 never had them.
    QVERIFY(exec(path, {"drop table media", "drop table device_media", "drop table tasks_media",
                        "drop table templates", "drop table notices", "drop table notices_vacuum",
                        "drop table cache_identity",
                        "delete from db_patches where dest_version = 3", "PRAGMA user_version = 2",
                        "insert into device (id_dev, name) values (7, 'Кэшированный')"}));

    PreparedDatabase prepared = LocalDatabase::prepareDatabase(path, Reference);
    QCOMPARE(prepared.path, path);
    prepared.lock.reset();
    QVERIFY(exec(path, {"select name from device where id_dev = 7",
                        "insert into media (id, name, path, preview_path, size) values (1, 'a', 'a', 'p/a', 3)",
                        "insert into device_media (id_dev, id_media) values (7, 1)",
                        "insert into tasks_media (id_task, id_media) values (2, 1)"}));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("CHECK"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    {
        QSqlQuery query(db);
        QVERIFY(query.exec("select name from device where id_dev = 7") && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Кэшированный"));
        QVERIFY(query.exec("PRAGMA user_version") && query.next());
        const int patched = query.value(0).toInt();
        QVERIFY(query.exec("select max(dest_version) from db_patches") && query.next());
        // Up to the reference's version, along every patch.
        QCOMPARE(patched, query.value(0).toInt());
        QVERIFY(patched > 2);
        QVERIFY(query.exec("select count(*) from templates") && query.next());
        // One link per object and picture.
        QVERIFY(!query.exec("insert into device_media (id_dev, id_media) values (7, 1)"));
    }
    db.close();
    // Drops the last handle to "CHECK", so that removeDatabase finds the connection unused.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("CHECK"));
}

QTEST_MAIN(TestGalleryCache)
#include "tst_gallerycache.moc"
