/*
 * Follows rows of an unlisted object through two steps: preparing the database file must keep
 * them, and writing a full object list must delete them. The test copies the reference database,
 * inserts the leftover rows, calls LocalDatabase::prepareDatabase() and then
 * ObjectCacheWriter::writeObjectList(), reading the ids back with idsIn() after each step. The
 * direct accesses share one connection name, so each of them closes and removes the connection
 * before the next one adds it again.
 */
#include <QtTest>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "device.pb.h"
#include "localdatabase/localdatabase.h"
#include "stores/objectcachewriter.h"

namespace {

// The path is joined from adjacent literals at compile time, so APP_RUNTIME_DIR has to be defined
// as a quoted string.
const QString RefPath = QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref");
const QString Connection = QStringLiteral("objectcache");

// Object 1 is listed; 2 was removed by an earlier version, which kept its
// information rows, sensors and tags; 3 is listed and has no rows elsewhere.
const char *const EarlierVersionRows[] = {
    "insert into device (id_dev, name) values (1, 'Камаз'), (3, 'Газель')",
    "insert into object_info (id, id_dev, id_field, value) values (1, 1, 24, 'А1'), (2, 2, 24, 'Б2'), "
    "(3, 2, 30, 'Водитель')",
    "insert into sensor_events (id_dev, id_sensor, name, order_num) values (1, 1, 'Топливо', 0), "
    "(2, 1, 'Топливо', 0), (2, 2, 'Зажигание', 1)",
    "insert into tags_events (id_dev, id_tag, tm, id_update) values (1, 5, 10, 1), (2, 5, 10, 2)",
};

}

class TestObjectCache : public QObject
{
    Q_OBJECT

private slots:
    void orphansOfEarlierVersionsGoWithTheFirstFullList();

private:
    QVariantList idsIn(const QString &path, const char *table);
};

// Returns the distinct object ids of a table in ascending order, or an empty list if the file does
// not open or the query fails. The table name is put into the statement text because SQL cannot
// bind identifiers.
QVariantList TestObjectCache::idsIn(const QString &path, const char *table)
{
    QVariantList ids;
    {
        // The inner block ends the life of the database handle and the query before
        // removeDatabase(), which warns about a connection still in use if a handle is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("select distinct id_dev from %1 order by id_dev").arg(QLatin1String(table)));
            while (query.next())
                ids.append(query.value(0));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(Connection);
    return ids;
}

// The preparation keeps the file's rows as they are; the object list's first
// reply after a login is the whole account, and its write takes the rows that
// earlier versions left of removed objects.
void TestObjectCache::orphansOfEarlierVersionsGoWithTheFirstFullList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data/mon_s0_1.db2"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
    QVERIFY(QFile::copy(RefPath, path));
    // QFile::copy() carries over the permissions of the source, so a read-only reference would
    // give a copy that refuses the inserts below.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const char *statement : EarlierVersionRows)
            QVERIFY2(query.exec(QLatin1String(statement)), qPrintable(query.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(Connection);

    // The returned path must be the one passed in, so the rows checked next are those of the
    // prepared file itself. Ids 1 and 2 are both expected: the orphans of 2 are still there.
    const PreparedDatabase prepared = LocalDatabase::prepareDatabase(path, RefPath);
    QCOMPARE(prepared.path, path);
    for (const char *table : {"object_info", "sensor_events", "tags_events"})
        QCOMPARE(idsIn(path, table), (QVariantList{1, 2}));

    PBDeviceList list;
    // The full flag makes absence from the list count as removal. Only 1 and 3 are listed, so
    // whatever belongs to 2 has to go.
    list.set_isfull(true);
    for (const auto &[id, name] : {std::pair<int, const char *>{1, "Камаз"}, {3, "Газель"}}) {
        PBDevice *device = list.add_device();
        device->set_iddev(id);
        device->set_name(name);
        device->set_idupdate(1);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(ObjectCacheWriter(&db).writeObjectList(list, 1).stored);
        db.close();
    }
    QSqlDatabase::removeDatabase(Connection);

    // Object 2 had no device row even before the write, so its leftovers can't be found by looking
    // at which device rows get deleted. Object 3 appears in device alone, since it never had other
    // rows.
    QCOMPARE(idsIn(path, "device"), (QVariantList{1, 3}));
    for (const char *table : {"object_info", "sensor_events", "tags_events"})
        QCOMPARE(idsIn(path, table), QVariantList{1});
}

QTEST_GUILESS_MAIN(TestObjectCache)
#include "tst_objectcache.moc"
