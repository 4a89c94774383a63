/*
 * Fills a cache database through a TreeFixture, lets the worker build or refresh the tree model
 * from it, and compares the resulting rows, totals and hand-over records. A full rebuild goes
 * through sink.reload() with the map from reloadParams(). Smaller passes go through
 * worker.addTask() with a task number; they end asynchronously, so the tests wait for
 * sink.completedTasks before they read the model. Group rows carry the negated group id as tag,
 * objects their positive id, and row 0 collects objects without a known group. Cache, worker, sink
 * and model belong to one fixture that init() builds anew for each test.
 */
#include "treefixture.h"

#include "deviceslist/objectrow.h"
#include "quiet.h"

#include <QtTest>

#include <memory>

namespace {
// As text this is -1234567890, which is how the expected batches in groupBatches_data() spell the
// root row.
const int Root = ObjectRow::RootTag;

// The values are bound to the question marks of the clause. An empty clause means no search; a
// clause that is not empty also hides empty groups, as emptyGroupsHidden() checks.
QVariantMap reloadParams(bool showGroups, const QString &clause = QString(),
                         const QVariantList &values = QVariantList())
{
    return {{QStringLiteral("sqlClause"), clause},
            {QStringLiteral("sqlValues"), values},
            {QStringLiteral("showGroups"), showGroups}};
}

// An absent value converts to 0 as well, so an expected 0 needs a second check that the row
// exists, such as the rowTags() comparison in totalsAndLevels().
int total(QmlTreeModel *model, int tag)
{
    return row(model, tag)->data(QStringLiteral("totalDevices")).toInt();
}

int level(QmlTreeModel *model, int tag)
{
    return row(model, tag)->data(QStringLiteral("level")).toInt();
}

// Gives an invalid variant for an item without a parent, which keeps that case apart from tag 0,
// the row of objects without a group.
QVariant parentTag(QmlTreeModel *model, int tag)
{
    QmlTreeModelItem *item = row(model, tag);
    return item->parent() ? item->parent()->tag() : QVariant();
}
}

// Qt Test calls init() and cleanup() around each test function and also around each data row, so
// rows of one table do not see each other's cache or queue. A slot ending in _data fills the table
// that the slot of the same name reads with QFETCH.
class TestDevicesListWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void groupBatches_data();
    void groupBatches();
    void totalsAndLevels();
    void groupCycleEnds();
    void flatListCountsInRoot();
    void unknownGroupGoesUnderNoGroup();
    void placeholderRowsAreNoObjects();
    void emptyGroupsHidden_data();
    void emptyGroupsHidden();
    void searchClauseWithCyrillicText();
    void typeNamesForAdministrators_data();
    void typeNamesForAdministrators();
    void reloadOfferedShownRows();

    void queue_data();
    void queue();
    void newRunDiscardsTasksOfTheLastOne();
    void batchCoalescesStatePasses();
    void runLoopDropsUnknownTasks();
    void abortEndsReloadWithoutHandingOver();

    void sensorPassOnlyChangedObjects();
    void tagPassWithOnlyEmptyMark();
    void emptyIdListSelectsNothing();
    void tagsSurviveReloadAndPush();
    void statePassAfterReloadReadsOnlyNewer();

private:
    // Replaced for each test, so no pointer or reference into the fixture may be kept from one
    // test to the next.
    std::unique_ptr<TreeFixture> f;
};

void TestDevicesListWorker::init()
{
    f = std::make_unique<TreeFixture>();
    // When this fails Qt Test skips the test body, so the tests may rely on an open database.
    QVERIFY(f->cache.db().isOpen());
}

void TestDevicesListWorker::cleanup()
{
    // Destroyed here because the assignment in init() would build the next fixture before it
    // released the old one, and two would exist at once.
    f.reset();
}

void TestDevicesListWorker::groupBatches_data()
{
    QTest::addColumn<QStringList>("groups");         // "id:name:parent"
    QTest::addColumn<QList<int>>("expectedTags");     // creation order of the group-like rows
    QTest::addColumn<QList<int>>("expectedLevels");
    QTest::addColumn<QStringList>("expectedBatches"); // "tags>parent"

    // Adjacent groups with the same parent share a batch. Here no two neighbours do: A2 has the
    // same parent as A1, but A11 stands between them, so -4 gets a batch of its own. Top groups
    // have level 0, the same as the root and the row without a group.
    QTest::newRow("nested-A-A1-A11-A2-B")
        << QStringList{"1:A:", "2:A1:1", "3:A11:2", "4:A2:1", "5:B:"}
        << QList<int>{Root, 0, -1, -2, -3, -4, -5} << QList<int>{0, 0, 0, 1, 2, 1, 0}
        << QStringList{"-1234567890>", "0>-1234567890", "-1>-1234567890", "-2>-1", "-3>-2",
                       "-4>-1", "-5>-1234567890"};
    // C and D follow each other under the root, so both tags arrive in a single batch.
    QTest::newRow("top-groups-one-batch")
        << QStringList{"7:C:", "8:D:"} << QList<int>{Root, 0, -7, -8} << QList<int>{0, 0, 0, 0}
        << QStringList{"-1234567890>", "0>-1234567890", "-7,-8>-1234567890"};
    // A is followed by its subtree and goes alone, while B and C come after that subtree side by
    // side and share the last batch.
    QTest::newRow("deep-then-top")
        << QStringList{"1:A:", "2:A1:1", "3:A11:2", "5:B:", "6:C:"}
        << QList<int>{Root, 0, -1, -2, -3, -5, -6} << QList<int>{0, 0, 0, 1, 2, 0, 0}
        << QStringList{"-1234567890>", "0>-1234567890", "-1>-1234567890", "-2>-1", "-3>-2",
                       "-5,-6>-1234567890"};
}

void TestDevicesListWorker::groupBatches()
{
    QFETCH(QStringList, groups);
    QFETCH(QList<int>, expectedTags);
    QFETCH(QList<int>, expectedLevels);
    QFETCH(QStringList, expectedBatches);
    int idDev = 100;
    for (const QString &group : groups) {
        const QStringList parts = group.split(':');
        // split() keeps empty parts, so "1:A:" still has a third part. When that is empty the
        // group gets a null parent and becomes a top group; "2:A1:1" goes under group 1.
        f->cache.addGroup(parts[0].toInt(), parts[1], parts[2].isEmpty() ? QVariant() : QVariant(parts[2].toInt()));
        // An object in every group, so that no group is empty.
        ++idDev;
        f->cache.addObject(idDev, QStringLiteral("obj %1").arg(idDev), parts[0].toInt());
    }
    // Without an object outside the groups, row 0 would be empty and removed, and the check for no
    // removed tags at the end would fail.
    f->cache.addObject(1, QStringLiteral("free"), 0);
    QVERIFY(f->sink.reload(reloadParams(true)));

    QStringList batches;
    QList<int> groupTags;
    for (const TreeSink::Batch &batch : qAsConst(f->sink.batches)) {
        // Objects have positive tags, so the first tag tells whether this is a batch of objects,
        // which the table does not describe.
        if (batch.tags.first() > 0)
            continue;
        QStringList tags;
        for (int tag : batch.tags) {
            tags.append(QString::number(tag));
            groupTags.append(tag);
        }
        // Tags -7 and -8 under the root become "-7,-8>-1234567890". The root's own batch has no
        // parent, so nothing follows its ">".
        batches.append(tags.join(',') + '>' + batch.parentTag.toString());
    }
    QCOMPARE(batches, expectedBatches);
    QCOMPARE(groupTags, expectedTags);
    QList<int> levels;
    for (int tag : qAsConst(groupTags))
        levels.append(level(&f->model, tag));
    QCOMPARE(levels, expectedLevels);
    QCOMPARE(f->sink.removedTags, QList<int>());
}

void TestDevicesListWorker::totalsAndLevels()
{
    f->cache.addGroup(1, "A");
    f->cache.addGroup(2, "A1", 1);
    f->cache.addGroup(3, "A11", 2);
    f->cache.addGroup(4, "A2", 1);
    f->cache.addGroup(5, "B");
    f->cache.addObject(11, "a11-first", 3);
    f->cache.addObject(12, "a11-second", 3);
    f->cache.addObject(13, "in-a", 1);
    f->cache.addObject(14, "in-b", 5);
    f->cache.addObject(15, "no-group", 0);
    QVERIFY(f->sink.reload(reloadParams(true)));

    // A total covers the whole subtree: A11 has two objects of its own, A1 has none but inherits
    // those two, and A adds its own object 13 to reach 3.
    QCOMPARE(total(&f->model, -3), 2);
    QCOMPARE(total(&f->model, -2), 2);
    QCOMPARE(total(&f->model, -1), 3);
    QCOMPARE(total(&f->model, -4), 0);
    QCOMPARE(total(&f->model, -5), 1);
    QCOMPARE(total(&f->model, 0), 1);
    // The root sums its direct children: 3 from A, 1 from B and 1 from the row without a group.
    QCOMPARE(total(&f->model, Root), 5);
    // An object takes the level of its group rather than one below it: object 11 sits in A11,
    // which has level 2.
    QCOMPARE(level(&f->model, 11), 2);
    QCOMPARE(level(&f->model, 13), 0);
    QCOMPARE(level(&f->model, 15), 0);
    QCOMPARE(parentTag(&f->model, 11), QVariant(-3));
    QCOMPARE(parentTag(&f->model, 15), QVariant(0));
    // Tree order: each group is followed by its subtree, subgroups before objects.
    QCOMPARE(rowTags(&f->model),
             (QList<int>{Root, 0, 15, -1, -2, -3, 11, 12, -4, 13, -5, 14}));
    QCOMPARE(f->sink.hasUnknownGroups, false);
}

// A reload offered the shown rows (as every reload of the fixture is) shares
// only the rows it would write unchanged: a changed object shows its change,
// a removed one is gone, a moved one sits in its new group at its new level,
// and a shown row that differs from the cache is written anew.
void TestDevicesListWorker::reloadOfferedShownRows()
{
    f->cache.addGroup(1, "A");
    f->cache.addGroup(2, "A1", 1);
    f->cache.addObject(11, "same", 1);
    f->cache.addObject(12, "changed", 1);
    f->cache.addObject(13, "removed", 1);
    f->cache.addObject(14, "moved", 1);
    // All four objects start with the same state, so later differences come only from the updates
    // made between the two reloads.
    QVERIFY(f->cache.run("update device set id_update = 1, id_update_sensors = 1, tm_event = 100, lon = 37.5"));
    QVERIFY(f->cache.run("insert into sensor_events (id_dev, id_sensor, name, type, value) "
                          "select id_dev, 1, 'Топливо', 1, 20.5 from device"));
    QVERIFY(f->sink.reload(reloadParams(true)));
    // Kept as the reference for object 11, which must come out identical after the second and the
    // third reload.
    const QJsonObject same = row(&f->model, 11)->jsonObject();
    QCOMPARE(same.value("lon").toString(), QStringLiteral("37.5"));

    QVERIFY(f->cache.run("update device set lon = 37.6, id_update = 2 where id_dev = 12"));
    QVERIFY(f->cache.run("update sensor_events set value = 30 where id_dev = 12"));
    QVERIFY(f->cache.run("delete from device where id_dev = 13"));
    QVERIFY(f->cache.run("update device set id_dev_group = 2 where id_dev = 14"));
    QVERIFY(f->sink.reload(reloadParams(true)));

    // Object 14 now follows its new group -2, subgroups stay ahead of objects, and "changed" sorts
    // before "same". Row 0 is missing because no object lacks a group.
    QCOMPARE(rowTags(&f->model), (QList<int>{Root, -1, -2, 14, 12, 11}));
    QCOMPARE(row(&f->model, 11)->jsonObject(), same);
    const QJsonObject changed = row(&f->model, 12)->jsonObject();
    QCOMPARE(changed.value("lon").toString(), QStringLiteral("37.6"));
    QCOMPARE(changed.value("id_update").toString(), QStringLiteral("2"));
    QCOMPARE(changed.value("sensors").toArray().first().toObject().value("value").toDouble(), 30.0);
    // row() gives an item even for an unknown tag; the invalid tag is what shows that the object
    // is gone.
    QVERIFY(!row(&f->model, 13)->tag().isValid());
    QCOMPARE(parentTag(&f->model, 14), QVariant(-2));
    QCOMPARE(level(&f->model, 14), 1);
    QCOMPARE(row(&f->model, 14)->jsonObject().value("id_dev_group").toDouble(), 2.0);
    // The move into the subgroup leaves the total of A unaffected by 14: objects 11, 12 and 14
    // make 3, and 14 alone makes 1 for A1.
    QCOMPARE(total(&f->model, -1), 3);
    QCOMPARE(total(&f->model, -2), 1);

    // A shown row that differs from the cache is not kept: the reload writes
    // what the cache holds.
    QVERIFY(ObjectRow::mergeUpdate(&f->model, 11, QmlTreeRow::fromJson({{"lon", "99.9"}})));
    QVERIFY(f->sink.reload(reloadParams(true)));
    QCOMPARE(row(&f->model, 11)->jsonObject(), same);
    // The flat list writes other levels and groups: nothing is shared, all is right.
    QVERIFY(f->sink.reload(reloadParams(false)));
    QCOMPARE(row(&f->model, 11)->jsonObject().value("level").toDouble(), 0.0);
    QCOMPARE(row(&f->model, 11)->jsonObject().value("lon").toString(), QStringLiteral("37.5"));
}

void TestDevicesListWorker::groupCycleEnds()
{
    // Group 1 stored twice, the second time under its own subgroup.
    f->cache.addGroup(1, "A");
    f->cache.addGroup(2, "A1", 1);
    f->cache.addGroup(1, "A again", 2);
    f->cache.addObject(11, "obj", 2);
    // Getting past this call is part of the test, since a walk that followed 1 to 2 and back to 1
    // without end would not return. The total of 1 shows that the object is not counted again for
    // the second copy of the group.
    QVERIFY(f->sink.reload(reloadParams(true)));
    QCOMPARE(parentTag(&f->model, 11), QVariant(-2));
    QCOMPARE(total(&f->model, Root), 1);
}

void TestDevicesListWorker::flatListCountsInRoot()
{
    f->cache.addGroup(1, "A");
    f->cache.addObject(11, "Вольво", 1);
    f->cache.addObject(12, "Газель", 0);
    f->cache.addObject(13, "Аврора", 1);
    QVERIFY(f->sink.reload(reloadParams(false)));

    // The flat list is sorted by name, not by id or former group: Аврора, Вольво, Газель.
    QCOMPARE(rowTags(&f->model), (QList<int>{Root, 13, 11, 12}));
    // The row without a group goes even though object 12 has no group, because in a flat list the
    // objects hang directly under the root.
    QCOMPARE(f->sink.removedTags, QList<int>{0});
    QCOMPARE(total(&f->model, Root), 3);
    for (int tag : {11, 12, 13}) {
        QCOMPARE(parentTag(&f->model, tag), QVariant(Root));
        QCOMPARE(level(&f->model, tag), 0);
        // The row holds the root's tag as its group in place of the cached 1 or 0, so its data
        // agrees with its parent.
        QCOMPARE(row(&f->model, tag)->data("id_dev_group").toInt(), Root);
    }
}

void TestDevicesListWorker::unknownGroupGoesUnderNoGroup()
{
    f->cache.addGroup(1, "A");
    f->cache.addObject(11, "known", 1);
    f->cache.addObject(12, "lost", 77);
    QVERIFY(f->sink.reload(reloadParams(true)));

    QCOMPARE(f->sink.hasUnknownGroups, true);
    QCOMPARE(parentTag(&f->model, 12), QVariant(0));
    // The row keeps the group id from the cache although it sits under row 0, so here the parent's
    // tag and id_dev_group differ on purpose.
    QCOMPARE(row(&f->model, 12)->data("id_dev_group").toInt(), 77);
    QCOMPARE(total(&f->model, 0), 1);
    QCOMPARE(total(&f->model, Root), 2);
}

void TestDevicesListWorker::placeholderRowsAreNoObjects()
{
    f->cache.addObject(11, "named", 0);
    // What a states push leaves for an object the object list has not named yet.
    QVERIFY(f->cache.run("insert into device (id_dev, id_update, tm_event) values (12, 5, 100)"));
    for (bool showGroups : {true, false}) {
        QVERIFY(f->sink.reload(reloadParams(showGroups)));
        // The stored row has an id and a state but no name. It must be neither shown nor counted,
        // with groups or without.
        QCOMPARE(row(&f->model, 12)->tag(), QVariant());
        QCOMPARE(total(&f->model, Root), 1);
    }
}

void TestDevicesListWorker::emptyGroupsHidden_data()
{
    QTest::addColumn<bool>("hideEmpty");
    QTest::addColumn<QString>("clause");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<int>>("removed");
    // Groups: A(1) holds only the empty A1(2); B(3) holds object 11. No object without a group.
    QTest::newRow("shown") << false << QString() << QList<int>{Root, -1, -2, -3, 11}
                           << QList<int>{0};
    // The removal order matters: A1 goes first, and only then is A empty and removed in its turn.
    // Row 0 is removed in all three cases since no object is without a group.
    QTest::newRow("hide-flag-removes-parent-of-empty") << true << QString()
                                                       << QList<int>{Root, -3, 11}
                                                       << QList<int>{0, -2, -1};
    // The clause matches object 11 and filters nothing out, so the hiding follows from the
    // presence of a clause and not from its result.
    QTest::newRow("search-clause-hides-without-flag") << false << QStringLiteral("d.id_dev > 0")
                                                      << QList<int>{Root, -3, 11}
                                                      << QList<int>{0, -2, -1};
}

void TestDevicesListWorker::emptyGroupsHidden()
{
    QFETCH(bool, hideEmpty);
    QFETCH(QString, clause);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, removed);
    f->cache.addGroup(1, "A");
    f->cache.addGroup(2, "A1", 1);
    f->cache.addGroup(3, "B");
    f->cache.addObject(11, "obj", 3);
    f->worker.setHideEmptyGroups(hideEmpty);
    QVERIFY(f->sink.reload(reloadParams(true, clause)));
    QCOMPARE(rowTags(&f->model), rows);
    QCOMPARE(f->sink.removedTags, removed);
    QCOMPARE(total(&f->model, Root), 1);
}

void TestDevicesListWorker::searchClauseWithCyrillicText()
{
    f->cache.addGroup(1, "A");
    f->cache.addObject(11, "ГАЗель 1", 1);
    f->cache.addObject(12, "камаз", 1);
    f->cache.addObject(13, "газон", 0);
    const QString typed = QStringLiteral("газ");
    // Both sides are upper-cased because SQLite's own LIKE ignores case for ASCII letters only.
    // "газ" becomes "%ГАЗ%", which finds "ГАЗЕЛЬ 1" and "ГАЗОН" but not "КАМАЗ".
    QVERIFY(f->sink.reload(reloadParams(true, QStringLiteral("qupper(d.name) LIKE ?"),
                                        {QStringLiteral("%") + typed.toUpper() + QStringLiteral("%")})));
    QCOMPARE(rowTags(&f->model), (QList<int>{Root, 0, 13, -1, 11}));
    QCOMPARE(total(&f->model, Root), 2);
}

void TestDevicesListWorker::typeNamesForAdministrators_data()
{
    QTest::addColumn<bool>("isAdmin");
    QTest::addColumn<QVariant>("typeName");
    QTest::newRow("administrator") << true << QVariant(QStringLiteral("Грузовик"));
    QTest::newRow("user") << false << QVariant();
}

void TestDevicesListWorker::typeNamesForAdministrators()
{
    QFETCH(bool, isAdmin);
    QFETCH(QVariant, typeName);
    QVERIFY(f->cache.run("insert into dev_types (id_dev_type, name) values (1, 'Грузовик')"));
    f->cache.addObject(11, "typed", 0);
    f->cache.addObject(12, "untyped", 0);
    // No dev_types row has id 9, so object 12 has a type whose name cannot be found.
    QVERIFY(f->cache.run("update device set id_dev_type = 9 where id_dev = 12"));
    f->account.isAdmin = isAdmin;
    // The account is changed first and the run started afterwards, so that the reload works with
    // the new right.
    f->worker.startRun(&f->account);
    QVERIFY(f->sink.reload(reloadParams(true)));
    QCOMPARE(row(&f->model, 11)->data("dev_type_name"), typeName);
    // An administrator gets an empty string for an unknown type, while another user gets no value
    // at all.
    QCOMPARE(row(&f->model, 12)->data("dev_type_name"),
             isAdmin ? QVariant(QString("")) : QVariant());
    // The map from type id to name is filled for both kinds of user; only the rows differ.
    QCOMPARE(f->worker.devTypes().value(1), QStringLiteral("Грузовик"));
}

// The other tests show what the numbers do: 4 reloads the tree, 6 passes on states, 7 sensors and
// 8 tags, and 13 starts the batch timer that leads to 6 and 7. Numbers 5 and 99 are unknown to the
// run loop but are still queued.
void TestDevicesListWorker::queue_data()
{
    // Each step is a task number, with "L" an "idDevList" and with "P" reload parameters.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("queued");
    QTest::addColumn<bool>("batchPending");
    QTest::newRow("duplicates-merged") << QStringList{"6", "6", "7"} << QList<int>{6, 7} << false;
    // A pass with an id list is never merged, not even with an equal list, and it does not stand
    // in for the plain pass that follows.
    QTest::newRow("listed-passes-all-kept") << QStringList{"6L", "6L", "6"} << QList<int>{6, 6, 6}
                                            << false;
    QTest::newRow("plain-pass-after-listed-kept-once")
        << QStringList{"8L", "8", "8"} << QList<int>{8, 8} << false;
    // A reload drops the passes queued before it; the next row shows that those added after it
    // stay.
    QTest::newRow("reload-empties-queue") << QStringList{"6", "7", "8", "4P"} << QList<int>{4}
                                          << false;
    QTest::newRow("passes-after-reload-kept") << QStringList{"4P", "6", "7", "8"}
                                              << QList<int>{4, 6, 7, 8} << false;
    QTest::newRow("refresh-starts-timer-only") << QStringList{"13", "13"} << QList<int>() << true;
    // With parameters the same number skips the timer and goes into the queue like any other task.
    QTest::newRow("refresh-with-parameters-queued") << QStringList{"13L"} << QList<int>{13} << false;
    QTest::newRow("unknown-task-queued") << QStringList{"5", "99"} << QList<int>{5, 99} << false;
}

void TestDevicesListWorker::queue()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, queued);
    QFETCH(bool, batchPending);
    // An aborted builder leaves its queue alone: the thread ends at once.
    f->worker.abort();
    for (const QString &step : steps) {
        QVariantMap params;
        if (step.endsWith('L'))
            params.insert(QStringLiteral("idDevList"), QVariantList{5, 9});
        else if (step.endsWith('P'))
            params = reloadParams(true);
        // The suffix is cut only when it filled params: "13L" has three characters and leaves 13,
        // while "99" stays whole.
        f->worker.addTask(step.left(step.size() - (params.isEmpty() ? 0 : 1)).toInt(), params);
    }
    QCOMPARE(f->worker.queuedTasks(), queued);
    QCOMPARE(f->worker.isBatchPending(), batchPending);
    // The thread has to end before cleanup() destroys the fixture. wait() also returns true for a
    // thread that was never started.
    QVERIFY(f->worker.wait(5000));
}

void TestDevicesListWorker::newRunDiscardsTasksOfTheLastOne()
{
    // Aborting first keeps the run loop from taking the tasks, so there is something left for the
    // new run to discard.
    f->worker.abort();
    f->worker.addTask(4, reloadParams(true));
    f->worker.addTask(8);
    f->worker.addTask(13);
    QVERIFY(f->worker.wait(5000));
    QCOMPARE(f->worker.queuedTasks(), (QList<int>{4, 8}));
    QCOMPARE(f->worker.isBatchPending(), true);

    // A new run must clear both places where work can wait, the queue and the batch timer.
    f->worker.startRun(&f->account);
    QCOMPARE(f->worker.queuedTasks(), QList<int>());
    QCOMPARE(f->worker.isBatchPending(), false);
}

void TestDevicesListWorker::batchCoalescesStatePasses()
{
    const int batchInterval = 300;
    f->worker.setBatchInterval(batchInterval);
    f->worker.addTask(13);
    QCOMPARE(f->worker.isBatchPending(), true);
    // A second request inside the interval neither queues nor adds a pass.
    f->worker.addTask(13);
    QCOMPARE(f->worker.queuedTasks(), QList<int>());
    // When the interval ends, the two requests turn into one state pass and one sensor pass.
    QTRY_COMPARE_WITH_TIMEOUT(f->sink.completedTasks, (QList<int>{6, 7}), 2000);
    // A second pass would come one interval after the first.
    Quiet::wait(batchInterval + Quiet::events);
    QCOMPARE(f->sink.completedTasks, (QList<int>{6, 7}));
    QCOMPARE(f->worker.isBatchPending(), false);
}

void TestDevicesListWorker::runLoopDropsUnknownTasks()
{
    f->worker.addTask(99);
    f->worker.addTask(5, {{QStringLiteral("any"), 1}});
    // With parameters this number reaches the queue instead of the timer, and the run loop drops
    // it there like 99 and 5.
    f->worker.addTask(13, {{QStringLiteral("idDevList"), QVariantList{1}}});
    f->worker.addTask(8);
    // Task 8 was queued last, so its completion shows that the loop got past the three it does not
    // know.
    QTRY_COMPARE_WITH_TIMEOUT(f->sink.completedTasks, QList<int>{8}, 2000);
    QCOMPARE(f->sink.reloads, 0);
    QCOMPARE(f->worker.queuedTasks(), QList<int>());
}

void TestDevicesListWorker::abortEndsReloadWithoutHandingOver()
{
    for (int id = 1; id <= 2000; ++id)
        f->cache.addObject(id, QStringLiteral("obj %1").arg(id), 0);
    QSemaphore started;
    QSemaphore aborted;
    // The direct connection runs the lambda in the worker's thread and holds the reload at
    // clearModel until the test lets it go. A queued one would return at once and leave the moment
    // of the abort to chance.
    const QMetaObject::Connection hold = connect(
        &f->worker, &DevicesListWorker::clearModel, &f->worker,
        [&] {
            started.release();
            aborted.acquire();
        },
        Qt::DirectConnection);
    f->worker.addTask(4, reloadParams(true));
    QVERIFY(started.tryAcquire(1, 5000));
    // The abort is set while the worker is still held; releasing it first could let the reload
    // finish.
    f->worker.abort();
    aborted.release();
    QVERIFY(f->worker.wait(5000));
    // The lambda uses two local semaphores, and the reload below would block in it, as nothing
    // releases the second one again.
    disconnect(hold);
    // Signals already on their way get time to arrive, since the zero counts below would otherwise
    // prove little.
    Quiet::wait(Quiet::events);
    QCOMPARE(f->sink.batches.size(), 0);
    QCOMPARE(f->sink.reloads, 0);
    QCOMPARE(f->model.rowCount(), 0);

    // The next run builds the tree whole.
    f->worker.startRun(&f->account);
    QVERIFY(f->sink.reload(reloadParams(true)));
    QCOMPARE(total(&f->model, Root), 2000);
}

void TestDevicesListWorker::sensorPassOnlyChangedObjects()
{
    for (int id : {5, 7, 9}) {
        f->cache.addObject(id, QStringLiteral("obj %1").arg(id), 0);
        QVERIFY(f->cache.run("insert into sensor_events (id_dev, id_sensor, name, type, f_hidden, value, "
                              "order_num, id_icon, units) values (?, 1, 'Топливо', 1, 0, 10.5, 0, 0, 'л')",
                              {id}));
    }
    QVERIFY(f->cache.run("update device set id_update_sensors = 1"));
    QVERIFY(f->sink.reload(reloadParams(true)));
    // The reload has read up to 1, so 5 and 9 are now newer and object 7 is not.
    QVERIFY(f->cache.run("update device set id_update_sensors = 2 where id_dev in (5, 9)"));
    // Earlier records are dropped so that the counts below describe the sensor pass alone.
    f->sink.updates.clear();
    f->worker.addTask(7);
    QTRY_COMPARE_WITH_TIMEOUT(f->sink.completedTasks, QList<int>{7}, 2000);
    QCOMPARE(f->sink.updates.size(), 2);
    QCOMPARE(f->sink.updates.at(0).first, 5);
    QCOMPARE(f->sink.updates.at(1).first, 9);
    for (const auto &update : qAsConst(f->sink.updates)) {
        // The update carries no other key, so merging it into the row leaves the state and the
        // tags as they are.
        QCOMPARE(update.second.keys(), QStringList{"sensors"});
        QCOMPARE(update.second.value("sensors").toArray().size(), 1);
    }
}

void TestDevicesListWorker::tagPassWithOnlyEmptyMark()
{
    f->cache.addObject(5, "obj", 0);
    QVERIFY(f->pushTags(5, {3, 4}));
    QVERIFY(f->sink.reload(reloadParams(true)));
    QCOMPARE(row(&f->model, 5)->jsonObject().value("tagsList").toArray().size(), 2);
    // A list holding just 0 stands for no tags.
    QVERIFY(f->pushTags(5, {0}));
    f->worker.addTask(8);
    QTRY_COMPARE_WITH_TIMEOUT(f->sink.completedTasks, QList<int>{8}, 2000);
    QCOMPARE(f->sink.updates.size(), 1);
    // The empty array has to be sent, because an update without the key would leave the two old
    // tags in the row.
    QCOMPARE(f->sink.updates.at(0).second, (QJsonObject{{"tagsList", QJsonArray()}}));
    QCOMPARE(row(&f->model, 5)->jsonObject().value("tagsList"), QJsonValue(QJsonArray()));
}

void TestDevicesListWorker::emptyIdListSelectsNothing()
{
    f->cache.addObject(5, "obj", 0);
    // Gives the object a fresh state, so that a pass which took the empty list for no list would
    // have something to send.
    QVERIFY(f->cache.run("update device set id_update = 1, tm_event = 100 where id_dev = 5"));
    for (int task : {6, 7, 8})
        f->worker.addTask(task, {{QStringLiteral("idDevList"), QVariantList()}});
    // The passes still report that they are done, although they found nothing.
    QTRY_COMPARE_WITH_TIMEOUT(f->sink.completedTasks, (QList<int>{6, 7, 8}), 2000);
    QCOMPARE(f->sink.updates.size(), 0);
}

void TestDevicesListWorker::tagsSurviveReloadAndPush()
{
    // Several tags per object, so that an object's first row is not its newest.
    f->cache.addObject(1, "first", 0);
    f->cache.addObject(2, "second", 0);
    f->cache.addObject(3, "third", 0);
    QVERIFY(f->pushTags(1, {11, 12, 13}));
    QVERIFY(f->pushTags(2, {21}));
    QVERIFY(f->pushTags(3, {31, 32, 33}));
    QVERIFY(f->sink.reload(reloadParams(true)));

    QVERIFY(f->pushTags(1, {11, 12, 13, 14}));
    f->worker.addTask(8);
    QTRY_COMPARE_WITH_TIMEOUT(f->sink.completedTasks, QList<int>{8}, 2000);

    // Objects 2 and 3 must not be sent again. Had the reload remembered the first tag row it met
    // for an object, the later ones of object 3 would look new to this pass.
    QCOMPARE(f->sink.updates.size(), 1);
    QCOMPARE(f->sink.updates.at(0).first, 1);
    // Pairs of object id and number of tags; only object 1 grew, from 3 to 4.
    const QList<QPair<int, int>> expected{{1, 4}, {2, 1}, {3, 3}};
    for (const auto &object : expected) {
        const int tags = row(&f->model, object.first)->jsonObject().value("tagsList").toArray().size();
        QCOMPARE(qMakePair(object.first, tags), object);
    }
}

void TestDevicesListWorker::statePassAfterReloadReadsOnlyNewer()
{
    f->cache.addObject(1, "first", 0);
    f->cache.addObject(2, "second", 0);
    QVERIFY(f->cache.run("update device set id_update = 10, tm_event = 100, lon = 37.5"));
    QVERIFY(f->sink.reload(reloadParams(true)));
    QCOMPARE(row(&f->model, 2)->data("lon").toString(), QStringLiteral("37.5"));

    // 11 is above the 10 that the reload read, so object 2 alone counts as changed.
    QVERIFY(f->cache.run("update device set id_update = 11, lon = 38.25 where id_dev = 2"));
    f->worker.addTask(6);
    QTRY_COMPARE_WITH_TIMEOUT(f->sink.completedTasks, QList<int>{6}, 2000);
    QCOMPARE(f->sink.updates.size(), 1);
    QCOMPARE(f->sink.updates.at(0).first, 2);
    QCOMPARE(row(&f->model, 2)->data("lon").toString(), QStringLiteral("38.25"));

    f->worker.addTask(6);
    QTRY_COMPARE_WITH_TIMEOUT(f->sink.completedTasks, (QList<int>{6, 6}), 2000);
    // The second pass finishes but adds no update, because the first one has already moved the
    // mark to 11.
    QCOMPARE(f->sink.updates.size(), 1);
}

QTEST_MAIN(TestDevicesListWorker)
#include "tst_deviceslistworker.moc"
