/*
 * Times filling the object check tree from an SQLite cache, and checking whole groups and reading
 * the checked objects back. The cache is built once in a temporary folder, and both benchmarks
 * reach it through the shared connection name, each with a new view and reader. They only read it,
 * so their order does not matter.
 */
#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "simpledeviceslistwidget/simpledeviceslistwidget.h"
#include "qmltreemodel/standardtreemodel.h"
#include "general/sharednames.h"
#include "stores/objecttreereader.h"

// The object check tree over a 20,000-object cache: 20 top-level groups of
// 10 subgroups each, 100 objects per subgroup.
class BenchCheckTree : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the benchmarks. The named connection stays registered after the
    // local handle is gone, which lets the readers find it later.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", SharedNames::MainDatabase);
        db.setDatabaseName(m_dir.filePath("cache.db"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE device (id_dev INTEGER PRIMARY KEY, name TEXT, id_dev_group INTEGER, id_icon INTEGER)"));
        QVERIFY(query.exec("CREATE INDEX device_group_name ON device (id_dev_group, name)"));
        QVERIFY(query.exec("CREATE TABLE dev_groups (id_dev_group INTEGER, name TEXT, id_parent INTEGER)"));
        QVERIFY(query.exec("CREATE INDEX dev_groups_parent ON dev_groups (id_parent)"));
        // One transaction spares a disk sync for each of the 20,220 inserts.
        db.transaction();
        int group = 0;
        int object = 0;
        for (int top = 0; top < 20; ++top) {
            // Top groups and subgroups share one counter, so top group 1 has subgroups 2 to 11 and
            // the next top group is 12.
            const int topId = ++group;
            query.exec(QString("insert into dev_groups values (%1, 'Группа %1', NULL)").arg(topId));
            for (int sub = 0; sub < 10; ++sub) {
                const int subId = ++group;
                query.exec(QString("insert into dev_groups values (%1, 'Подгруппа %1', %2)").arg(subId).arg(topId));
                for (int i = 0; i < 100; ++i) {
                    ++object;
                    query.exec(QString("insert into device values (%1, 'Объект %1', %2, 0)").arg(object).arg(subId));
                }
            }
        }
        QVERIFY(db.commit());
    }

    void reload()
    {
        SimpleDevicesListWidget view;
        view.setCatalogue(std::make_shared<ObjectTreeReader>(SharedNames::MainDatabase));
        view.setCheckable(true);
        QBENCHMARK {
            view.reload();
        }
        // Only the 20 top groups are root rows; subgroups and objects lie below them.
        QCOMPARE(view.model()->rowCount(), 20);
    }

    void checkAllAndReadBack()
    {
        SimpleDevicesListWidget view;
        view.setCatalogue(std::make_shared<ObjectTreeReader>(SharedNames::MainDatabase));
        view.setCheckable(true);
        view.reload();
        QList<int> groups;
        // Group ids are passed negated, which keeps them apart from object ids. The step of 11
        // skips the ten subgroups, giving -1, -12 and so on to -210.
        for (int id = 1; id <= 20 * 11; id += 11)
            groups << -id;
        QList<int> ids;
        // The body may run several times; each pass sets the same selection, and the last result
        // is checked.
        QBENCHMARK {
            view.setSelectedIds(groups);
            ids = view.selectedIds(true);
        }
        QCOMPARE(ids.size(), 20000);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(BenchCheckTree)
#include "bench_checktree.moc"
