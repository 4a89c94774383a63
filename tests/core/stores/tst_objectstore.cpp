/*
 * Runs ObjectStore against a handful of rows that init() inserts with plain SQL for every test and
 * data row. The rows cover the special cases: a name with an apostrophe, an object without a name,
 * one in group 0, one in a group that does not exist, and two groups that are each other's parent.
 * The store gets no database from the test but uses the connection named
 * SharedNames::MainDatabase, so closing that connection is enough to take the cache away. An empty
 * optional stands for "could not be read" or "no such row", which keeps it apart from an empty
 * result.
 */
#include <QtTest>

#include "cachefixture.h"
#include "general/devicerules.h"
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
    void marksWithTheirComments_data();
    void marksWithTheirComments();

private:
    // Owns the cache that every ObjectStore in the tests reads, so it has to outlive them; init()
    // replaces it for each data row.
    std::unique_ptr<CacheFixture> m_cache;
};

void TestObjectStore::init()
{
    m_cache = std::make_unique<CacheFixture>();
    // Groups 1 and 2 are top groups because their parent is null, 3 lies under 1, and 7 and 8 name
    // each other.
    QVERIFY(CacheFixture::run("insert into dev_groups (id_dev_group, name, id_parent) values "
                              "(1, 'Север', null), (2, 'Юг', null), (3, 'Склад', 1), "
                              "(7, 'Петля А', 8), (8, 'Петля Б', 7)"));
    // The doubled quote is SQL's way to write one, so the stored name is O'Brien. Object 12 has no
    // name and object 14 points to group 42, which has no row.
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
    // An empty condition applies no filter at all: even the unnamed 12 is returned, although
    // isListed() rejects it.
    QTest::newRow("no-condition-every-object") << QString() << QStringList() << QVector<int>{10, 11, 12, 13, 14};
    // Each question mark takes the next value of the list, so the apostrophe needs no escaping.
    // The prefix "d." is the device table's alias in the store's query.
    QTest::newRow("apostrophe-bound") << "d.name = ?" << QStringList{"O'Brien"} << QVector<int>{11};
    QTest::newRow("injection-text-stays-a-value")
        << "d.name = ?" << QStringList{"x' or 1=1 --"} << QVector<int>();
    // Groups 1 and 3 hold objects 10 and 11. The values are passed as text and still match the
    // numeric ids.
    QTest::newRow("two-values-in-order") << "d.id_dev_group in (?, ?)" << QStringList{"1", "3"}
                                         << QVector<int>{10, 11};
}

void TestObjectStore::objectIds()
{
    QFETCH(QString, condition);
    QFETCH(QStringList, values);
    QFETCH(QVector<int>, ids);
    std::optional<QVector<int>> found = ObjectStore().objectIds(condition, values);
    // QVERIFY leaves the function on failure, so the optional is not dereferenced below when the
    // read failed.
    QVERIFY(found.has_value());
    // The order of the ids is not under test, so they are sorted before the comparison.
    std::sort(found->begin(), found->end());
    QCOMPARE(*found, ids);
}

// An object is listed if it has a name and also meets the condition, when there is one. In SQL
// "and" binds tighter than "or", so without brackets a trailing "or 1 = 1" would hold for any row,
// including the unnamed 12.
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
    // The parent is a QVariant, and a top group's null is printed as "-" to tell it from a parent
    // id. The name is filled in last, so a percent sign in it can't be taken for a placeholder.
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
    // Only 42 is reported. Object 13 has group 0, which means no group and not a missing one.
    QCOMPARE(store.missingGroups(), QSet<int>{42});
    QCOMPARE(store.hasGroup(3), true);
    QCOMPARE(store.hasGroup(42), false);
    // The fallback text makes an absent group differ from a group whose name is empty.
    QCOMPARE(store.groupName(3).value_or("<none>"), QStringLiteral("Склад"));
    QCOMPARE(store.groupName(42).value_or("<none>"), QStringLiteral("<none>"));
}

void TestObjectStore::savedListsAreReplacedWhole()
{
    const ObjectStore store;
    const int done = int(ObjectStore::Write::Done);
    QCOMPARE(int(store.replaceSavedLists({{2, "Второй", "{\"b\":1}"}, {1, "Первый", "{}"}})), done);
    // The second call drops list 2, keeps 1 and adds 3. Anything left of 2 would show that lists
    // were merged and not replaced.
    QCOMPARE(int(store.replaceSavedLists({{1, "Первый", "{}"}, {3, "Третий", "{\"c\":2}"}})), done);
    const std::optional<QVector<ObjectStore::SavedList>> lists = store.savedLists();
    QVERIFY(lists.has_value());
    QStringList read;
    // Name and state go in with one arg() call, so a "%" sequence inside the name is not expanded
    // again.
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
    // "Новый" is accepted before "плохой" is refused. The write has by then touched the table, and
    // the stored "Первый" must still come back unchanged.
    QCOMPARE(int(store.replaceSavedLists({{1, "Новый", "{}"}, {2, "плохой", "{}"}})),
             int(ObjectStore::Write::Failed));
    QCOMPARE(CacheFixture::column("select name from dev_lists"), QVariantList{"Первый"});
}

void TestObjectStore::closedCacheReadsNothing()
{
    // The second argument stops database() from opening the connection if it is closed. Handles of
    // one name share the connection, so the store sees it closed too.
    QSqlDatabase::database(SharedNames::MainDatabase, false).close();
    const ObjectStore store;
    QCOMPARE(store.isOpen(), false);
    QCOMPARE(store.objectIds(QString(), {}).has_value(), false);
    QCOMPARE(store.savedLists().has_value(), false);
    // A write without a cache has its own result, distinct from Failed, which the refused write
    // above returns.
    QCOMPARE(int(store.replaceSavedLists({{1, "Первый", "{}"}})), int(ObjectStore::Write::NoCache));
    QCOMPARE(store.objectName(10).value_or("<none>"), QStringLiteral("<none>"));
    QCOMPARE(store.groupTree().size(), 0);
    QCOMPARE(store.setFavorite(10, 1), false);
}

// "flags" holds the two device columns as SQL text. "tags" holds a whole row for tags_events in
// the order object, tag id, time, type, name, or nothing when no row is needed.
void TestObjectStore::marksWithTheirComments_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<bool>("repair");
    QTest::addColumn<bool>("downtime");
    QTest::addColumn<QString>("repairComment");
    QTest::addColumn<QString>("downtimeComment");
    const QString repair = QString::number(DeviceRules::TagRepairComment);
    const QString downtime = QString::number(DeviceRules::TagDowntimeComment);
    QTest::newRow("no-marks") << "0, 0" << QString() << false << false << QString() << QString();
    // Flags that were never set must read as false.
    QTest::newRow("null-flags") << "null, null" << QString() << false << false << QString() << QString();
    // The type column marks the row as a repair comment. The stored text has a space on either
    // side and must come back trimmed.
    QTest::newRow("repair-with-comment") << "1, 0" << QStringLiteral("(10, 101, 5, %1, ' ТО-2 ')").arg(repair)
                                         << true << false << "ТО-2" << QString();
    // Both marks are set but only a downtime comment exists, so the repair comment stays empty and
    // does not borrow the other text.
    QTest::newRow("both-one-comment") << "1, 1" << QStringLiteral("(10, 102, 5, %1, 'Нет водителя')").arg(downtime)
                                      << true << true << QString() << "Нет водителя";
    // The row has type 0, so its name "Смена А" must not be shown as a repair comment.
    QTest::newRow("other-kinds-are-no-comments") << "1, 0" << "(10, 7, 5, 0, 'Смена А')" << true << false
                                                 << QString() << QString();
    // The comment row is there but the mark is off, and the comment is then left out.
    QTest::newRow("comment-without-its-mark") << "0, 0" << QStringLiteral("(10, 101, 5, %1, 'ТО-2')").arg(repair)
                                              << false << false << QString() << QString();
    // Type and text are those of a repair comment, but tag id 0 means the row no longer counts.
    // The mark itself remains.
    QTest::newRow("emptied-list-row") << "1, 0" << QStringLiteral("(10, 0, 5, %1, 'ТО-2')").arg(repair) << true
                                      << false << QString() << QString();
}

void TestObjectStore::marksWithTheirComments()
{
    QFETCH(QString, flags);
    QFETCH(QString, tags);
    QFETCH(bool, repair);
    QFETCH(bool, downtime);
    QFETCH(QString, repairComment);
    QFETCH(QString, downtimeComment);
    // The flags are pasted in and not bound, which lets one data row write the keyword null in
    // place of numbers.
    QVERIFY(CacheFixture::run(QStringLiteral("update device set (f_repair, f_downtime) = (%1) where id_dev = 10").arg(flags)));
    // An insert with nothing after "values" is not valid SQL, so rows without tags skip it.
    if (!tags.isEmpty())
        QVERIFY(CacheFixture::run(
            QStringLiteral("insert into tags_events (id_dev, id_tag, tm, type, name) values %1").arg(tags)));
    const ObjectStore::Marks marks = ObjectStore().marks(10);
    QCOMPARE(marks.repair, repair);
    QCOMPARE(marks.downtime, downtime);
    QCOMPARE(marks.repairComment, repairComment);
    QCOMPARE(marks.downtimeComment, downtimeComment);
    // An object without a device row reads as unmarked.
    QCOMPARE(ObjectStore().marks(999).repair, false);
}

QTEST_GUILESS_MAIN(TestObjectStore)
#include "tst_objectstore.moc"
