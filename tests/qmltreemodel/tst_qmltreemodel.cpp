/*
 * Tests QmlTreeModel, which holds a tree as one flat list of rows in which a parent comes before
 * its children and the items themselves keep the parent links. The tests build small trees with
 * appendRows, change them one item at a time or as a prepared batch, and compare row order,
 * signals, the current item and lookups by tag. Signal spies are created after the setup, so they
 * count just the step under test. The last two tests compare the lookups with a plain scan over
 * many tag types and random edits.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "qmltreemodel/qmltreemodel.h"
#include "treebuilder.h"

namespace {

// First row whose tag equals the argument, found the slow way.
int scanForTag(const QmlTreeModel &model, const QVariant &tag)
{
    // Goes from the top and compares with QVariant's own equality, so of several equal tags the
    // topmost row wins. The lookups of the model are held to this rule.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.item(row)->tag() == tag)
            return row;
    }
    // The row of an invalid QModelIndex is -1 too, so a failed scan and a failed lookup compare
    // equal.
    return -1;
}

// Makes indexes the public interface will not, to probe data() past the end.
class RawIndexModel : public QmlTreeModel
{
public:
    QModelIndex rawIndex(int row) const { return createIndex(row, 0); }
};

} // namespace

class TstQmlTreeModel : public QObject
{
    Q_OBJECT
private slots:
    void itemConstruction()
    {
        QmlTreeModelItem parent(-1, "Группа");
        auto *child = new QmlTreeModelItem(7, "Объект", &parent);
        QCOMPARE(parent.children(), QList<QmlTreeModelItem *>{child});
        QCOMPARE(child->parent(), &parent);
        QCOMPARE(child->isVisible(), false);
        QCOMPARE(child->isCollapsed(), true);
        // The JSON copy keeps the tag as text, while TagRole on the item gives back the number it
        // was built with.
        QCOMPARE(child->jsonObject().value("tag").toString(), QString("7"));
        QCOMPARE(child->jsonObject().value("name").toString(), QString("Объект"));
        QCOMPARE(child->roleData(QmlTreeModel::TagRole), QVariant(7));
        QCOMPARE(child->roleData(Qt::DisplayRole), QVariant(QString("Объект")));
        // The constructor has already listed the child under its parent, so appending it again
        // must not list it twice.
        parent.appendChild(child);
        QCOMPARE(parent.children().size(), 1);
        parent.removeChild(child);
        QCOMPARE(parent.children().size(), 0);
        // The child is off its parent's list by now, so the test deletes it itself.
        delete child;
    }

    void itemSetData_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QJsonValue>("stored");
        // int, qint64 and double go into the JSON as numbers. The other kinds in this table are
        // stored as text.
        QTest::newRow("int-as-number") << QVariant(42) << QJsonValue(42);
        QTest::newRow("longlong-as-number") << QVariant(qint64(1) << 40) << QJsonValue(qint64(1) << 40);
        QTest::newRow("double-as-number") << QVariant(2.5) << QJsonValue(2.5);
        QTest::newRow("bool-as-text") << QVariant(true) << QJsonValue("true");
        // An unsigned value turns into digits whatever its size: the row below stores 7 as "7", so
        // a reader gets text back and not a number.
        QTest::newRow("unsigned-as-digits") << QVariant(4000000000u) << QJsonValue("4000000000");
        QTest::newRow("ulonglong-as-digits") << QVariant(quint64(7)) << QJsonValue("7");
        QTest::newRow("text-kept") << QVariant("Камаз \"1\"") << QJsonValue("Камаз \"1\"");
        QTest::newRow("invalid-as-empty-text") << QVariant() << QJsonValue("");
    }
    void itemSetData()
    {
        QFETCH(QVariant, value);
        QFETCH(QJsonValue, stored);
        QmlTreeModelItem item(1, "x");
        item.setData("key", value);
        QCOMPARE(item.jsonObject().value("key"), stored);
        // Reading returns what the JSON holds and not the value passed in, so an unsigned 7 comes
        // back as the text "7".
        QCOMPARE(item.data("key"), stored.toVariant());
        QCOMPARE(item.data("absent"), QVariant());
    }

    void itemSetJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("keys");
        // The input brings its own tag and name, and the values of the item replace them. The
        // expected keys are in alphabetical order because QJsonObject returns them sorted.
        QTest::newRow("object-keeps-tag-and-name")
            << QByteArray(R"({"speed":5,"tag":"other","name":"other"})") << QStringList{"name", "speed", "tag"};
        QTest::newRow("garbage-leaves-tag-and-name") << QByteArray("{\"speed\":") << QStringList{"name", "tag"};
        QTest::newRow("array-is-not-an-object") << QByteArray("[1,2]") << QStringList{"name", "tag"};
        QTest::newRow("empty-input") << QByteArray() << QStringList{"name", "tag"};
    }
    void itemSetJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, keys);
        QmlTreeModelItem item(9, "Девять");
        // This key is in none of the expected lists: setJson drops the earlier contents even when
        // the input cannot be parsed or is not an object.
        item.setData("old", 1);
        item.setJson(json);
        QCOMPARE(item.jsonObject().keys(), keys);
        QCOMPARE(item.data("tag"), QVariant("9"));
        QCOMPARE(item.data("name"), QVariant("Девять"));
    }

    void itemSetJsonObject()
    {
        QmlTreeModelItem item(9, "n");
        // With true the tag and name are put back beside the new keys. With false, below, the
        // object is taken as it is and the item's JSON loses both.
        item.setJsonObject({{"a", 1}}, true);
        QCOMPARE(item.jsonObject().keys(), (QStringList{"a", "name", "tag"}));
        item.setJsonObject({{"b", 2}}, false);
        QCOMPARE(item.jsonObject().keys(), QStringList{"b"});
    }

    void appendUnderInnerSubtree()
    {
        QmlTreeModel model;
        auto items = appendRows(model, objectTree());
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        auto *added = new QmlTreeModelItem(4, "new", nullptr);
        // In objectTree G1 is row 1 and its descendants fill rows 2 to 6. The new item goes after
        // the last of them, to row 7, and not right after the last direct child of some other
        // level.
        QVERIFY(model.appendItem(added, items.value(-1)));
        QCOMPARE(rowNames(model),
                 (QStringList{"root", "G1", "S", "s1", "s2", "g1a", "g1b", "new", "G2", "g2a"}));
        QCOMPARE(inserted.size(), 1);
        // The list is flat for views: even a child of G1 is announced under the invalid root
        // index.
        QCOMPARE(inserted.at(0).at(0).toModelIndex(), QModelIndex());
        QCOMPARE(inserted.at(0).at(1).toInt(), 7);
        QCOMPARE(inserted.at(0).at(2).toInt(), 7);
        QCOMPARE(added->parent(), items.value(-1));
        QCOMPARE(added->isVisible(), false);
        QCOMPARE(items.value(-1)->children().last(), added);
    }

    void appendUnderStrangerGoesLast()
    {
        QmlTreeModel model;
        appendRows(model, objectTree());
        QmlTreeModelItem stranger(-50, "stranger");
        // The given parent is not in the model, so there is no subtree to place the item after,
        // and it goes to the last row.
        QVERIFY(model.appendItem(new QmlTreeModelItem(5, "orphan"), &stranger));
        QCOMPARE(model.lastItem()->name(), QString("orphan"));
    }

    void insertItemsReversed_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("firstAnnounced");
        // The items end up in reverse, as if A, B and C had been put at the same row one after
        // another.
        QTest::newRow("at-top") << 0 << QStringList{"C", "B", "A", "X", "Y"} << 0;
        QTest::newRow("between") << 1 << QStringList{"X", "C", "B", "A", "Y"} << 1;
        // Row 99 is limited to the row count, 2, and -4 in the next row to 0. The announced rows
        // must be the limited ones, or views would place the rows elsewhere than the model does.
        QTest::newRow("past-end-clamped") << 99 << QStringList{"X", "Y", "C", "B", "A"} << 2;
        QTest::newRow("negative-clamped") << -4 << QStringList{"C", "B", "A", "X", "Y"} << 0;
    }
    void insertItemsReversed()
    {
        QFETCH(int, row);
        QFETCH(QStringList, expected);
        QFETCH(int, firstAnnounced);
        QmlTreeModel model;
        appendRows(model, {{100, "X", 0}, {101, "Y", 0}});
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QVERIFY(model.insertItems({new QmlTreeModelItem(1, "A"), new QmlTreeModelItem(2, "B"),
                                   new QmlTreeModelItem(3, "C")},
                                  row));
        QCOMPARE(rowNames(model), expected);
        // Three items make one announcement that spans three rows.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), firstAnnounced);
        QCOMPARE(inserted.at(0).at(2).toInt(), firstAnnounced + 2);
        QCOMPARE(model.itemByTag(1)->name(), QString("A"));
        // The row lookup has to follow the reversed order: inserted at the top, A is at row 2 and
        // not at 0.
        QCOMPARE(model.indexOfItem(model.itemByTag(1)).row(), expected.indexOf("A"));
    }

    void insertItemsEmptyOrHeld()
    {
        QmlTreeModel model;
        auto items = appendRows(model, {{100, "X", 0}});
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QCOMPARE(model.insertItems({}, 0), false);
        // The expected warning has to be registered before the call that prints it. Qt Test also
        // fails the test if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("insertItems was given the row"));
        // An item the model already holds is refused, with no signal and no second row.
        QCOMPARE(model.insertItems({items.value(100)}, 0), false);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(model.rowCount(), 1);
    }

    void insertItemAmongObjects_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("childPosition");
        // G1 has the sub-group S (with s1, s2) and then the objects g1a, g1b.
        const QStringList head{"root", "G1", "S", "s1", "s2"};
        const QStringList tail{"G2", "g2a"};
        // The row counts the objects of the group and skips its sub-groups. Row 0 is therefore
        // before g1a, which is child position 1 because S holds position 0, and model row 5, after
        // S and its two objects.
        QTest::newRow("first-object") << 0 << head + QStringList{"new", "g1a", "g1b"} + tail << 1;
        QTest::newRow("second-object") << 1 << head + QStringList{"g1a", "new", "g1b"} + tail << 2;
        QTest::newRow("after-last-object") << 2 << head + QStringList{"g1a", "g1b", "new"} + tail << 3;
    }
    void insertItemAmongObjects()
    {
        QFETCH(int, row);
        QFETCH(QStringList, expected);
        QFETCH(int, childPosition);
        QmlTreeModel model;
        auto items = appendRows(model, objectTree());
        auto *added = new QmlTreeModelItem(50, "new");
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QVERIFY(model.insertItem(added, row, items.value(-1)));
        QCOMPARE(rowNames(model), expected);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), expected.indexOf("new"));
        QCOMPARE(items.value(-1)->children().indexOf(added), childPosition);
        QCOMPARE(added->parent(), items.value(-1));
    }

    void batchReloadIsOneResetAndOneInsertion()
    {
        QmlTreeModel model;
        auto old = appendRows(model, objectTree());
        model.setCurrentItem(old.value(3));
        QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy current(&model, &QmlTreeModel::currentItemChanged);

        // From here the new tree is collected on the side, while views keep seeing the old rows.
        model.beginPrepare();
        auto *root = new QmlTreeModelItem(-100, "root");
        // The constructor links an item to its parent at once. addPreparedItems then gives it a
        // place among the prepared rows, parents before their children.
        auto *group = new QmlTreeModelItem(-1, "G", root);
        auto *object = new QmlTreeModelItem(1, "o", group);
        auto *dropped = new QmlTreeModelItem(-9, "empty", root);
        model.addPreparedItems({root});
        model.addPreparedItems({group, dropped}, root);
        model.addPreparedItems({object}, group);
        // Taking an item out of the batch must also unlink it from root, as the check of root's
        // children below shows.
        model.removePreparedItem(dropped);
        // The nine old rows are still in place before endPrepare.
        QCOMPARE(model.rowCount(), objectTree().size());

        model.endPrepare();
        QCOMPARE(rowNames(model), (QStringList{"root", "G", "o"}));
        QCOMPARE(aboutToReset.size(), 1);
        QCOMPARE(reset.size(), 1);
        // The whole tree arrives as rows 0 to 2 in one insertion after one reset, so a view does
        // not react to every item.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 2);
        QCOMPARE(current.size(), 1);
        // The current item belonged to the old tree, so the reload leaves none current and says so
        // once. An empty item with an invalid tag stands for none.
        QCOMPARE(model.currentItem()->tag(), QVariant());
        QCOMPARE(root->children(), QList<QmlTreeModelItem *>{group});
        QCOMPARE(model.itemByTag(1), object);
        QCOMPARE(model.itemByTag(-9)->tag(), QVariant());
        QCOMPARE(object->model(), &model);
    }

    void batchEdges()
    {
        QmlTreeModel model;
        appendRows(model, {{1, "a", 0}});
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        model.beginPrepare();
        model.addPreparedItems({new QmlTreeModelItem(2, "first batch")});
        // Starting again discards the batch collected so far, so tag 2 never reaches the model.
        model.beginPrepare();
        model.addPreparedItems({new QmlTreeModelItem(3, "second batch")});
        model.endPrepare();
        QCOMPARE(rowNames(model), QStringList{"second batch"});

        // An empty batch still replaces the rows, and so empties the model. It announces no
        // insertion, which is why the count below stays at the one from the second batch.
        model.beginPrepare();
        model.endPrepare();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(inserted.size(), 1);
    }

    // A big tree is freed on a pool thread; the model is empty and usable at
    // once, and the rows freed later share their texts with nothing it holds.
    void bigTreeReplacedAndClearedStaysUsable()
    {
        // Makes a root with tag base and 5000 children tagged base + 1 to base + 5000. With the
        // bases 0, 10000 and 20000 no tag occurs in two trees.
        const auto bigTree = [](int base) {
            auto *root = new QmlTreeModelItem(base, QStringLiteral("root"));
            QList<QmlTreeModelItem *> rows;
            for (int i = 1; i <= 5000; ++i) {
                auto *row = new QmlTreeModelItem(base + i, QStringLiteral("object %1").arg(i), root);
                row->setData(QStringLiteral("state"), QStringLiteral("moving"));
                rows.append(row);
            }
            return qMakePair(root, rows);
        };
        QmlTreeModel model;
        // Round 0 fills the model, round 1 discards its own batch and leaves the tree of round 0
        // in place, and round 2 replaces that tree.
        for (int round = 0; round < 3; ++round) {
            const auto tree = bigTree(round * 10000);
            model.beginPrepare();
            model.addPreparedItems({tree.first});
            model.addPreparedItems(tree.second, tree.first);
            // A reload cut short: its rows go too.
            if (round == 1)
                model.beginPrepare();
            else
                model.endPrepare();
        }
        QCOMPARE(model.rowCount(), 5001);
        // Tag 20007 is the seventh child in round 2. Tag 7 belonged to round 0 and must no longer
        // be found, even if its rows are still being freed.
        QCOMPARE(model.itemByTag(20007)->name(), QStringLiteral("object 7"));
        QVERIFY(!model.itemByTag(7)->tag().isValid());
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.itemByTag(20007)->tag().isValid());
        appendRows(model, {{1, "a", 0}});
        QCOMPARE(rowNames(model), QStringList{"a"});
        // Waits for the pool thread to finish freeing rows, so that this work does not run on into
        // the next test.
        QThreadPool::globalInstance()->waitForDone();
    }

    void removeItem()
    {
        QmlTreeModel model;
        auto items = appendRows(model, objectTree());
        model.setCurrentItem(items.value(2));
        model.toggleMultiselected(items.value(2));
        QSignalSpy current(&model, &QmlTreeModel::currentItemChanged);
        QSignalSpy currentQml(&model, &QmlTreeModel::currentItemChangedQML);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        QVERIFY(model.removeItem(items.value(2), true));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 6);
        // Removing the current item leaves none current but emits neither of the two signals. Code
        // that follows the current item has to watch rowsRemoved as well.
        QCOMPARE(current.size(), 0);
        QCOMPARE(currentQml.size(), 0);
        QCOMPARE(model.currentItem()->tag(), QVariant());
        QCOMPARE(model.currentIndex(), QModelIndex());
        QCOMPARE(changed.size(), 1);
        // The one data change is for row 1, the parent G1, which has just lost a child.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(items.value(-1)->children().size(), 2);
        QCOMPARE(model.itemByTag(2)->tag(), QVariant());
        QCOMPARE(model.itemByTag(-2)->name(), QString("G2"));
        // g2a was at row 8 and moves up by one. A stored row number that is not renewed after a
        // removal would fail here.
        QCOMPARE(model.indexOfItem(items.value(3)).row(), 7);

        QmlTreeModelItem stranger(77, "stranger");
        // An item the model does not hold is refused and nothing is announced.
        QCOMPARE(model.removeItem(&stranger, false), false);
        QCOMPARE(removed.size(), 1);
    }

    void staleIndexGivesEmptyItem()
    {
        QmlTreeModel model;
        auto items = appendRows(model, {{1, "a", 0}, {2, "b", 0}});
        const QModelIndex second = model.index(1);
        QCOMPARE(model.itemFromIndex(second), items.value(2));
        model.removeItem(items.value(2), true);
        // The index still says row 1, but one row is left. A row out of range, high or negative,
        // gives the empty item and not null, so the tests can call tag() on the result directly.
        QCOMPARE(model.itemFromIndex(second)->tag(), QVariant());
        QCOMPARE(model.item(5)->tag(), QVariant());
        QCOMPARE(model.item(-1)->tag(), QVariant());
    }

    void setCurrentItemSignals()
    {
        QmlTreeModel model;
        auto items = appendRows(model, objectTree());
        QSignalSpy current(&model, &QmlTreeModel::currentItemChanged);
        QSignalSpy currentQml(&model, &QmlTreeModel::currentItemChangedQML);

        // The result tells whether the current item changed: true the first time, false when the
        // same item is set again.
        QCOMPARE(model.setCurrentItem(items.value(1), false), true);
        QCOMPARE(model.setCurrentItem(items.value(1), false), false);
        QCOMPARE(current.size(), 1);
        QCOMPARE(model.currentIndex().row(), 5);
        model.setCurrentItem(items.value(1), true);
        model.setCurrentItem(items.value(1), true);
        // With true as second argument the QML signal is sent on each call, even for an item that
        // is already current. currentItemChanged stays tied to a real change.
        QCOMPARE(currentQml.size(), 2);
        QCOMPARE(current.size(), 1);

        // It has the same tag as g1a but is not in the model. Items are matched by identity here,
        // so the call clears the current item and counts as a change.
        QmlTreeModelItem stranger(1, "stranger");
        QCOMPARE(model.setCurrentItem(&stranger, false), true);
        QCOMPARE(model.currentItem()->tag(), QVariant());
        QCOMPARE(current.size(), 2);
    }

    void setCurrentItemByTag_data()
    {
        QTest::addColumn<QVariant>("tag");
        QTest::addColumn<bool>("wasCurrent");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("emitted");
        QTest::newRow("object-in-collapsed-group") << QVariant(11) << false << "s1" << 1;
        QTest::newRow("tag-as-text") << QVariant("11") << false << "s1" << 1;
        // Clearing when nothing is current still emits the signal once, unlike setting the same
        // item twice.
        QTest::newRow("unknown-tag-with-nothing-current") << QVariant(999) << false << "" << 1;
        QTest::newRow("unknown-tag-clears-current") << QVariant(999) << true << "" << 1;
        // Item 12 exists but the filter rejects it. The request is ignored, so g1a stays current;
        // an unknown tag clears the current item instead.
        QTest::newRow("filtered-object-changes-nothing") << QVariant(12) << true << "g1a" << 0;
        QTest::newRow("invalid-tag") << QVariant() << true << "" << 1;
    }
    void setCurrentItemByTag()
    {
        QFETCH(QVariant, tag);
        QFETCH(bool, wasCurrent);
        QFETCH(QString, current);
        QFETCH(int, emitted);
        QmlTreeModel model;
        auto items = appendRows(model, objectTree());
        // A filter returns true for the items to keep. It is applied by applyFilters, so that call
        // has to come before the lookup.
        model.addFilter([](const QmlTreeModelItem *item) { return item->tag() != 12; });
        model.applyFilters();
        if (wasCurrent)
            model.setCurrentItem(items.value(1));
        QSignalSpy spy(&model, &QmlTreeModel::currentItemChanged);
        model.setCurrentItemByTag(tag);
        QCOMPARE(spy.size(), emitted);
        QCOMPARE(model.currentItem()->name(), current);
        // Making s1 current opens root, G1 and S above it. g2a is not listed because G2 stays
        // collapsed. s2 is listed although the filter rejects it, so isVisible() reflects the open
        // groups and not the filter.
        if (current == "s1")
            QCOMPARE(visibleNames(model), (QStringList{"root", "G1", "S", "s1", "s2", "g1a", "g1b", "G2"}));
    }

    void dataRoles_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("expected");
        // The tag is the number 15 in the item, but the model hands it out as text.
        QTest::newRow("tag-as-text") << 1 << int(QmlTreeModel::TagRole) << QVariant("15");
        QTest::newRow("top-level-parent-is-zero") << 0 << int(QmlTreeModel::ParentRole) << QVariant(qint64(0));
        QTest::newRow("has-children") << 0 << int(QmlTreeModel::HasChildrenRole) << QVariant(true);
        QTest::newRow("leaf-has-no-children") << 1 << int(QmlTreeModel::HasChildrenRole) << QVariant(false);
        QTest::newRow("collapsed") << 0 << int(QmlTreeModel::CollapsedRole) << QVariant(true);
        QTest::newRow("child-invisible") << 1 << int(QmlTreeModel::VisibleRole) << QVariant(false);
        QTest::newRow("not-filtered") << 1 << int(QmlTreeModel::FilteredRole) << QVariant(false);
        QTest::newRow("name-is-display") << 1 << int(Qt::DisplayRole) << QVariant("Пятнадцать");
        QTest::newRow("unset-role-invalid") << 1 << int(Qt::ToolTipRole) << QVariant();
        // The model has two rows, so row 2 is the first one past the end. It must give an invalid
        // value and not read beyond the list.
        QTest::newRow("row-past-end") << 2 << int(QmlTreeModel::TagRole) << QVariant();
    }
    void dataRoles()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        QFETCH(QVariant, expected);
        RawIndexModel model;
        appendRows(model, {{-1, "G", 0}, {15, "Пятнадцать", -1}});
        const QModelIndex index = model.rawIndex(row);
        QCOMPARE(model.data(index, role), expected);
    }

    void parentRoleAndJsonRole()
    {
        QmlTreeModel model;
        auto items = appendRows(model, {{-1, "G", 0}, {15, "o", -1}});
        // ParentRole carries the address of the parent item as an integer, and 0 at the top level.
        // It serves to compare or identify parents and is not a row number.
        QCOMPARE(model.index(1).data(QmlTreeModel::ParentRole).toLongLong(), qint64(quintptr(items.value(-1))));
        QCOMPARE(model.index(1).data(QmlTreeModel::JsonObjectRole).toJsonObject(), items.value(15)->jsonObject());
        QCOMPARE(model.roleNames().values().size(), 6);
        QCOMPARE(model.roleNames().value(QmlTreeModel::JsonObjectRole), QByteArray("jsonObject"));
    }

    void setDataThroughModel()
    {
        QmlTreeModel model;
        auto items = appendRows(model, {{1, "a", 0}});
        model.setCurrentItem(items.value(1));
        QSignalSpy updated(&model, &QmlTreeModel::currentItemUpdated);
        // Writing the display role also changes the name in the JSON, so both views of the item
        // agree. As the item is current, currentItemUpdated follows.
        QCOMPARE(model.setData(model.index(0), "b", Qt::DisplayRole), true);
        QCOMPARE(items.value(1)->jsonObject().value("name").toString(), QString("b"));
        QCOMPARE(updated.size(), 1);
        // A role the model does not know is stored with the item and read back under the same
        // number.
        QCOMPARE(model.setData(model.index(0), 3, Qt::UserRole + 40), true);
        QCOMPARE(model.index(0).data(Qt::UserRole + 40), QVariant(3));
        QCOMPARE(model.setData(QModelIndex(), 3, Qt::DisplayRole), false);
    }

    void matchJsonKeys_data()
    {
        QTest::addColumn<QVariantMap>("wanted");
        QTest::addColumn<QList<int>>("rows");
        // One matching key is enough: row 0 has the color and row 2 the speed. Row 1 has another
        // color and is left out.
        QTest::newRow("either-key") << QVariantMap{{"color", "red"}, {"speed", 5}} << QList<int>{0, 2};
        // The JSON holds the tag as the text "2", and the number 2 must still find it.
        QTest::newRow("tag-text-against-number") << QVariantMap{{"tag", 2}} << QList<int>{1};
        QTest::newRow("no-key-matches") << QVariantMap{{"color", "blue"}} << QList<int>{};
        QTest::newRow("empty-map") << QVariantMap{} << QList<int>{};
    }
    void matchJsonKeys()
    {
        QFETCH(QVariantMap, wanted);
        QFETCH(QList<int>, rows);
        QmlTreeModel model;
        auto items = appendRows(model, {{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
        items.value(1)->setData("color", "red");
        items.value(2)->setData("color", "green");
        items.value(3)->setData("speed", 5);
        QList<int> found;
        // The search starts at the last row and asks for one hit, yet the rows 0 and 2 are
        // expected. For this role neither the start nor the hit limit narrows the result.
        for (const QModelIndex &index : model.match(model.index(2), QmlTreeModel::JsonObjectRole, wanted, 1))
            found << index.row();
        QCOMPARE(found, rows);
    }

    void multiselection()
    {
        QmlTreeModel model;
        auto items = appendRows(model, {{1, "a", 0}, {2, "b", 0}});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Three toggles leave only the second item marked, and each of them announces a change.
        model.toggleMultiselected(items.value(1));
        model.toggleMultiselected(items.value(2));
        model.toggleMultiselected(items.value(1));
        QCOMPARE(items.value(1)->isMultiselected(), false);
        QCOMPARE(model.index(1).data(QmlTreeModel::MultiselectedRole), QVariant(true));
        QCOMPARE(changed.size(), 3);
        model.clearMultiselection();
        QCOMPARE(items.value(2)->isMultiselected(), false);
        // Clearing adds one change, for the one item that was still marked.
        QCOMPARE(changed.size(), 4);
    }

    // Lookups by tag go through a hash; they must find exactly what a scan
    // with QVariant equality from the top finds, whatever the tag types.
    void itemByTagMatchesScan_data()
    {
        QTest::addColumn<bool>("withOddTags");
        QTest::newRow("integer-and-text-tags") << false;
        QTest::newRow("with-double-bool-invalid-tags") << true;
    }
    void itemByTagMatchesScan()
    {
        QFETCH(bool, withOddTags);
        // The tags are chosen to collide or nearly collide: the same 5 in several integer types
        // and as text, 4294967301, which is 5 once cut to 32 bits, and -1 beside the largest
        // unsigned values. A hash key that merges or separates them differently from QVariant
        // equality shows up as a wrong row.
        const QVariantList common{
            QVariant(5), QVariant(qint64(5)), QVariant(5u), QVariant(quint64(5)), QVariant("5"), QVariant("05"),
            QVariant(" 5"), QVariant(-1), QVariant(4294967295u), QVariant(qint64(-1)),
            QVariant(std::numeric_limits<quint64>::max()), QVariant("-1"), QVariant("4294967301"),
            QVariant(qint64(4294967301)), QVariant(""), QVariant(QString()), QVariant("abc"), QVariant("Сто"),
            QVariant(-1234567890), QVariant("18446744073709551615"), QVariant(0), QVariant("0")};
        const QVariantList odd{QVariant(5.0), QVariant(true), QVariant(), QVariant(QByteArray("5")),
                               QVariant(-1.0000000000001), QVariant("5.0")};
        QVariantList tags = common;
        if (withOddTags)
            tags += odd;
        // The odd values are looked up even when no row has such a tag, since a double 5.0 may
        // still equal an integer tag that is there.
        QVariantList probes = common + odd;
        for (int order = 0; order < 2; ++order) {
            QmlTreeModel model;
            for (const QVariant &tag : tags)
                model.appendItem(new QmlTreeModelItem(tag, tag.toString()));
            for (const QVariant &probe : probes) {
                const int expected = scanForTag(model, probe);
                // For a tag that is not found, itemByTag gives the empty item, whose index is
                // invalid, so the row is -1 just as in the scan.
                const int found = model.indexOfItem(model.itemByTag(probe)).row();
                QVERIFY2(found == expected, qPrintable(QString("probe %1 (%2): found row %3, scan gives %4")
                                                           .arg(probe.toString(), probe.typeName())
                                                           .arg(found)
                                                           .arg(expected)));
            }
            // The second pass has the same tags upside down. Another of the equal tags is then
            // topmost, which catches a lookup that returns the last or any other equal item.
            std::reverse(tags.begin(), tags.end());
        }
    }

    // A long scripted run of inserts and removals in the middle of the list:
    // rows found by item and by tag always agree with a plain scan.
    void lookupsStayInStepWithTheRows()
    {
        QmlTreeModel model;
        // The tester listens to the signals of the model and checks its consistency on each
        // change. Broken begin and end calls or wrong row counts are reported as test failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A fixed seed repeats the same run of edits every time, so a failure can be reproduced.
        QRandomGenerator random(20261214);
        auto items = appendRows(model, objectTree());
        Q_UNUSED(items)
        int nextTag = 1000;
        for (int step = 0; step < 300; ++step) {
            const int count = model.rowCount();
            // bounded() needs an upper limit above zero, hence the qMax.
            QmlTreeModelItem *some = model.item(int(random.bounded(quint32(qMax(count, 1)))));
            switch (random.bounded(5)) {
            case 0:
                // The remainder keeps these tags between 0 and 36, so they repeat and also meet
                // the tags 1, 2, 3, 11 and 12 of objectTree. The counter starts at 1000, which
                // gives 1.
                model.appendItem(new QmlTreeModelItem(nextTag++ % 37, "a"), some->hasChildren() ? some : nullptr);
                break;
            case 1:
                // Only an item with a negative tag, a group, is used as parent. Otherwise the item
                // is inserted at the top level.
                model.insertItem(new QmlTreeModelItem(nextTag++, "i"), int(random.bounded(3)),
                                 some->tag().toInt() < 0 ? some : nullptr);
                break;
            case 2:
                model.insertItems({new QmlTreeModelItem(nextTag++ % 37, "m"), new QmlTreeModelItem(nextTag++, "n")},
                                  int(random.bounded(quint32(count + 1))));
                break;
            default:
                // Only childless items are removed, so no subtree loses its parent, and the limit
                // keeps at least three rows. The default branch takes two of the five draws.
                if (!some->hasChildren() && count > 3)
                    model.removeItem(some, true);
                break;
            }
            // Every row is checked after every step, because an edit in the middle shifts all the
            // rows below it.
            for (int row = 0; row < model.rowCount(); ++row)
                QCOMPARE(model.indexOfItem(model.item(row)).row(), row);
            for (int probe = 0; probe < 10; ++probe) {
                const QVariant tag = model.item(int(random.bounded(quint32(model.rowCount()))))->tag();
                // The tag may occur in several rows, so the expected row comes from the scan and
                // not from the row that was drawn.
                QCOMPARE(model.indexOfItem(model.itemByTag(tag)).row(), scanForTag(model, tag));
            }
        }
    }
};

// Runs the tests with a QCoreApplication and no display. The moc file is included after it because
// the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TstQmlTreeModel)
#include "tst_qmltreemodel.moc"
