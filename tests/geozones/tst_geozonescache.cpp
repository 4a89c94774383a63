/*
 * Checks that the geozone tables exist in a cache made in either of two ways: copied from the
 * reference database, or patched from an older file that lacks them. The older file is built from
 * schema scripts with the sqlite3 C interface and then given to LocalDatabase::prepareDatabase().
 * Each Qt connection lives in an inner block, because its database and query objects must be gone
 * before removeDatabase() is called.
 */
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include "localdatabase/localdatabase.h"

namespace {

const QString Reference = QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref");

// The schema files of the release before the geozone tables, run as the
// reference builder runs them.
bool makeVersionOneCache(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    bool ok = true;
    // sqlite3_exec runs a whole script of statements in one call. After the first failure ok stays
    // false, so the remaining files are neither opened nor run, but the handle is still closed
    // below.
    for (const char *file : {"schema.sql", "devices.sql", "lists.sql", "logins.sql", "icons.sql"}) {
        QFile sql(QStringLiteral(APP_TEST_SOURCE_DIR "/data/") + QLatin1String(file));
        ok = ok && sql.open(QIODevice::ReadOnly)
            && sqlite3_exec(db, sql.readAll().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The version number marks the file as the older one. The device row is the proof, later on,
    // that the file was kept, and the login row shows what happens to rows that predate the new
    // columns.
    ok = ok
        && sqlite3_exec(db,
                        "PRAGMA user_version = 1;"
                        "insert into device (id_dev, name) values (7, 'Кэшированный');"
                        "insert into logins (id_user, login, id_org, id_group) values (1, 'tovik', 1, 1);",
                        nullptr, nullptr, nullptr)
            == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}

class TestGeoZonesCache : public QObject
{
    Q_OBJECT

private slots:
    void referenceHoldsTheTables();
    void olderCacheIsPatchedNotReplaced();
};

void TestGeoZonesCache::referenceHoldsTheTables()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mon.db2"));
    // Works on a copy, since the insert below would otherwise change the reference that the other
    // test patches from.
    QVERIFY(QFile::copy(Reference, path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("REF"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("insert into logins (id_user, login, id_org, id_group) values (1, 'a', 1, 1)"));
        QVERIFY(query.exec("select geozones_groups_upd, geozones_upd, routes_upd from logins"));
        QVERIFY(query.next());
        // The insert names no counter, so these are the column defaults. A null would also add up
        // as 0, hence the separate null check.
        QCOMPARE(query.value(0).toInt() + query.value(1).toInt() + query.value(2).toInt(), 0);
        QVERIFY(!query.value(0).isNull());
        for (const char *table : {"geozones", "geozones_groups", "routes"})
            QVERIFY2(query.exec(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), table);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("REF"));
}

void TestGeoZonesCache::olderCacheIsPatchedNotReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data/mon_s0_1.db2"));
    // SQLite creates a missing file but not a missing directory.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
    QVERIFY(makeVersionOneCache(path));

    PreparedDatabase prepared = LocalDatabase::prepareDatabase(path, Reference);
    QCOMPARE(prepared.path, path);
    // Gives up the lock from the first preparation before the file is opened here and prepared
    // again below.
    prepared.lock.reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("OLD"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The cached object is still there: the file was patched in place.
        QVERIFY(query.exec("select name from device where id_dev = 7") && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Кэшированный"));
        QVERIFY(query.exec("select geozones_upd, routes_upd, geozones_groups_upd from logins where id_user = 1"));
        QVERIFY(query.next());
        // The login row is older than this column. It has to read as 0, the counter with which a
        // client asks for the whole list.
        QCOMPARE(query.value(0).toInt(), 0);
        QVERIFY(query.exec("insert into geozones (id, name, id_org) values (1, 'x', 1)"));
        QVERIFY(query.exec("insert into routes (id, name, id_org) values (1, 'x', 1)"));
        QVERIFY(query.exec("insert into geozones_groups (id, name) values (1, 'x')"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OLD"));

    // A second preparation finds nothing to change: the patched schema is
    // the reference's.
    const PreparedDatabase again = LocalDatabase::prepareDatabase(path, Reference);
    QCOMPARE(again.path, path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("OLD"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("select count(*) from geozones") && query.next());
        // This is the row inserted between the two preparations; a file replaced by the reference
        // would have none.
        QCOMPARE(query.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OLD"));
}

QTEST_MAIN(TestGeoZonesCache)
#include "tst_geozonescache.moc"
