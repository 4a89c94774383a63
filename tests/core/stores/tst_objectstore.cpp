#include <QtTest>

#include "cachefixture.h"
#include "general/sharednames.h"
#include "stores/objectstore.h"

// The object store's reads and writes on a small cache: conditions and values
// that come from the operator stay bound, a closed cache reads as nothing,
// and a failed write keeps what was stored.
class TestObjectStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void objectIds_data();
    void objectIds();
    void isListed_data();
    void isListed();
    void groupTreeEndsOnCycles();
    void missingGroups();
    void savedListsAreReplacedWhole();
    void failedListWriteKeepsTheStoredOnes();
    void closedCacheReadsNothing();

private:
    std::unique_ptr<CacheFixture> m_cache;
};

void TestObjectStore::init()
{
    m_cache = std::make_unique<CacheFixture>();
    QVERIFY(CacheFixture::run("insert into dev_groups (id_dev_group, name, id_parent) values "
                              "(1, 'Север', null), (2, 'Юг', null), (3, 'Склад', 1), "
                              "(7, 'Петля А', 8), (8, 'Петля Б', 7)"));
    QVERIFY(CacheFixture::run("insert into device (id_dev, name, id_dev_group) values "
                              "(10, 'МАЗ', 1), (11, 'O''Brien', 3), (12, null, 2), (13, 'Без группы', 0), "
                              "(14, 'Потерянный', 42)"));
}

void TestObjectStore::cleanup()
{
    m_cache.reset();
}

void TestObjectStore::objectIds_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QVector<int>>("ids");
    QTest::newRow("no-condition-every-object") << QString() << QStringList() << QVector<int>{10, 11, 12, 13, 14};
    QTest::newRow("apostrophe-bound") << "d.name = ?" << QStringList{"O'Brien"} << QVector<int>{11};
    QTest::newRow("injection-text-stays-a-value")
        << "d.name = ?" << QStringList{"x' or 1=1 --"} << QVector<int>();
    QTest::newRow("two-values-in-order") << "d.id_dev_group in (?, ?)" << QStringList{"1", "3"}
                                         << QVector<int>{10, 11};
}

void TestObjectStore::objectIds()
{
    QFETCH(QString, condition);
    QFETCH(QStringList, values);
    QFETCH(QVector<int>, ids);
    std::optional<QVector<int>> found = ObjectStore().objectIds(condition, values);
    QVERIFY(found.has_value());
    std::sort(found->begin(), found->end());
    QCOMPARE(*found, ids);
}

void TestObjectStore::isListed_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("listed");
    QTest::newRow("named-no-condition") << 10 << QString() << QVariantList() << true;
    QTest::newRow("unnamed-never-listed") << 12 << QString() << QVariantList() << false;
    QTest::newRow("condition-met") << 11 << "d.id_dev_group = ?" << QVariantList{3} << true;
    QTest::newRow("condition-not-met") << 11 << "d.id_dev_group = ?" << QVariantList{1} << false;
    // The condition is bracketed: its "or" cannot widen the object's own test.
    QTest::newRow("or-in-condition-stays-inside")
        << 12 << "d.name = ? or 1 = 1" << QVariantList{"МАЗ"} << false;
    QTest::newRow("unknown-object") << 99 << QString() << QVariantList() << false;
}

void TestObjectStore::isListed()
{
    QFETCH(int, idDev);
    QFETCH(QString, condition);
    QFETCH(QVariantList, values);
    QFETCH(bool, listed);
    QCOMPARE(ObjectStore().isListed(idDev, condition, values), listed);
}

void TestObjectStore::groupTreeEndsOnCycles()
{
    QStringList walked;
    for (const ObjectStore::GroupRow &row : ObjectStore().groupTree())
        walked << QStringLiteral("%1:%2:%3:%4")
                      .arg(row.id)
                      .arg(row.idParent.isNull() ? QStringLiteral("-") : row.idParent.toString())
                      .arg(row.level)
                      .arg(row.name);
    // Groups whose parents form a cycle hang from no top group: the walk never reaches them.
    QCOMPARE(walked, (QStringList{"1:-:0:Север", "3:1:1:Склад", "2:-:0:Юг"}));
}

void TestObjectStore::missingGroups()
{
    const ObjectStore store;
    QCOMPARE(store.missingGroups(), QSet<int>{42});
    QCOMPARE(store.hasGroup(3), true);
    QCOMPARE(store.hasGroup(42), false);
    QCOMPARE(store.groupName(3).value_or("<none>"), QStringLiteral("Склад"));
    QCOMPARE(store.groupName(42).value_or("<none>"), QStringLiteral("<none>"));
}

void TestObjectStore::savedListsAreReplacedWhole()
{
    const ObjectStore store;
    const int done = int(ObjectStore::Write::Done);
    QCOMPARE(int(store.replaceSavedLists({{2, "Второй", "{\"b\":1}"}, {1, "Первый", "{}"}})), done);
    QCOMPARE(int(store.replaceSavedLists({{1, "Первый", "{}"}, {3, "Третий", "{\"c\":2}"}})), done);
    const std::optional<QVector<ObjectStore::SavedList>> lists = store.savedLists();
    QVERIFY(lists.has_value());
    QStringList read;
    for (const ObjectStore::SavedList &list : *lists)
        read << QStringLiteral("%1:%2:%3").arg(list.position).arg(list.name, QString::fromUtf8(list.state));
    QCOMPARE(read, (QStringList{"1:Первый:{}", "3:Третий:{\"c\":2}"}));
}

void TestObjectStore::failedListWriteKeepsTheStoredOnes()
{
    const ObjectStore store;
    QCOMPARE(int(store.replaceSavedLists({{1, "Первый", "{}"}})), int(ObjectStore::Write::Done));
    QVERIFY(CacheFixture::run("create trigger refuse before insert on dev_lists when new.name = 'плохой' "
                              "begin select raise(abort, 'refused'); end"));
    QCOMPARE(int(store.replaceSavedLists({{1, "Новый", "{}"}, {2, "плохой", "{}"}})),
             int(ObjectStore::Write::Failed));
    QCOMPARE(CacheFixture::column("select name from dev_lists"), QVariantList{"Первый"});
}

void TestObjectStore::closedCacheReadsNothing()
{
    QSqlDatabase::database(SharedNames::MainDatabase, false).close();
    const ObjectStore store;
    QCOMPARE(store.isOpen(), false);
    QCOMPARE(store.objectIds(QString(), {}).has_value(), false);
    QCOMPARE(store.savedLists().has_value(), false);
    QCOMPARE(int(store.replaceSavedLists({{1, "Первый", "{}"}})), int(ObjectStore::Write::NoCache));
    QCOMPARE(store.objectName(10).value_or("<none>"), QStringLiteral("<none>"));
    QCOMPARE(store.groupTree().size(), 0);
    QCOMPARE(store.setFavorite(10, 1), false);
}

QTEST_GUILESS_MAIN(TestObjectStore)
#include "tst_objectstore.moc"
