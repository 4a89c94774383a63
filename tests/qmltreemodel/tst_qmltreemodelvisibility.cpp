/*
 * Checks which rows of a tree model count as shown after expanding, collapsing and filtering, and
 * which signals tell the views so. Most tests fill a model from objectTree(), change it, then
 * compare row names with the row ranges that signal spies recorded. Where a proxy sits on the
 * model, its shown rows must follow the model's announcements, so a missing or misplaced signal
 * surfaces as a wrong proxy row list. The expected row numbers rest on objectTree() giving nine
 * rows in this order: root, G1, S, s1, s2, g1a, g1b, G2, g2a.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QRegularExpression>

#include <memory>

#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "treebuilder.h"

namespace {

// Scans all rows, hidden ones included, and returns the first match, so names must be unique in
// the tree to be told apart. A name that is not there gives null, which the caller must rule out
// before using the result.
QmlTreeModelItem *itemNamed(const QmlTreeModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.item(row)->name() == name)
            return model.item(row);
    }
    return nullptr;
}

// Reads each row's own filter flag in row order, whether or not its parents are expanded. The
// expected lists must therefore be in tree order, not in the order in which rows were filtered.
QStringList filteredNames(const QmlTreeModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.item(row)->isFiltered())
            names << model.item(row)->name();
    }
    return names;
}

// objectTree() in a model with a proxy on it, both checked by QAbstractItemModelTester.
struct CheckedTree
{
    CheckedTree()
    {
        // The proxy and both testers are attached while the model is still empty, so the inserts
        // done by appendRows() are checked as well.
        proxy.setSourceModel(&model);
        modelTester = std::make_unique<QAbstractItemModelTester>(&model,
                                                                 QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxyTester = std::make_unique<QAbstractItemModelTester>(&proxy,
                                                                 QAbstractItemModelTester::FailureReportingMode::QtTest);
        items = appendRows(model, objectTree());
    }

    // The testers are declared after the model and the proxy and so are destroyed before them; the
    // proxy in turn goes before its source model.
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
    QHash<int, QmlTreeModelItem *> items;
};

} // namespace

// Makes the vector usable as a test data column, which QTest stores by meta type. It has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<TreeRow>)

// Which rows of the tree model show and how the views hear of it: expanding
// and collapsing, the filters and their verdicts, and the changes gathered
// into one announcement.
class TstQmlTreeModelVisibility : public QObject
{
    Q_OBJECT
private slots:
    void collapseThenExpandShowsDirectChildren()
    {
        QmlTreeModel model;
        auto items = appendRows(model, objectTree());
        // Parents come before their children here, so each group is already shown when its own
        // turn comes, and in the end all nine rows are visible.
        for (int tag : {-100, -1, -3, -2})
            model.expandItem(model.indexOfItem(items.value(tag)));
        QCOMPARE(visibleNames(model), rowNames(model));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.collapseItem(model.indexOfItem(items.value(-100)));
        QCOMPARE(visibleNames(model), QStringList{"root"});
        // Collapsing works down the subtree: S was expanded on its own and is closed along with
        // the root. That is why expanding the root again brings back G1 and G2 but none of their
        // children.
        QCOMPARE(items.value(-3)->isCollapsed(), true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), model.rowCount() - 1);

        model.expandItem(model.indexOfItem(items.value(-100)));
        QCOMPARE(visibleNames(model), (QStringList{"root", "G1", "G2"}));
        QCOMPARE(items.value(-1)->isCollapsed(), true);

        model.collapseItem(model.indexOfItem(items.value(-100)));
        model.collapseItem(model.indexOfItem(items.value(-100)));
        // Two announcements came from the first collapse and the expand, and two more from the
        // repeated collapse. Collapsing an item that is already collapsed still announces its
        // rows.
        QCOMPARE(changed.size(), 4);
        // An invalid index is accepted and ignored: the count of announcements stays at four.
        model.collapseItem(QModelIndex());
        model.expandItem(QModelIndex());
        QCOMPARE(changed.size(), 4);
    }

    void applyFilters_data()
    {
        QTest::addColumn<QVector<TreeRow>>("tree");
        QTest::addColumn<bool>("withFilter");
        QTest::addColumn<bool>("hideEmpty");
        QTest::addColumn<QStringList>("filtered");
        // Adds a childless group under the root, giving ten rows. Its tag is negative like that of
        // the other groups, yet it has no children and so is judged by its name.
        const QVector<TreeRow> tree = objectTree() + QVector<TreeRow>{{-4, "Empty", -100}};
        // The filter keeps objects whose name ends in "a"; groups without
        // children are leaves to the predicates.
        QTest::newRow("filter-hides-groups-left-empty")
            << tree << true << false << QStringList{"S", "s1", "s2", "g1b", "Empty"};
        // S goes because both of its children went, while G1 stays because g1a passes. Here no
        // filter hides anything, so even the childless Empty stays: the rule alone does not filter
        // it.
        QTest::newRow("hide-empty-parents-alone") << tree << false << true << QStringList{};
        QTest::newRow("nothing-set-only-clears") << tree << false << false << QStringList{};
        QTest::newRow("root-never-filtered-by-empty-rule")
            << QVector<TreeRow>{{-100, "root", 0}, {1, "x", -100}} << true << true << QStringList{"x"};
        // Filtering climbs more than one level: x is rejected, which empties H, which in turn
        // empties G. The root keeps ya.
        QTest::newRow("parent-of-emptied-sub-groups-filtered")
            << QVector<TreeRow>{{-100, "root", 0}, {-1, "G", -100}, {-2, "H", -1}, {1, "x", -2}, {2, "ya", -100}}
            << true << false << QStringList{"G", "H", "x"};
    }
    void applyFilters()
    {
        QFETCH(QVector<TreeRow>, tree);
        QFETCH(bool, withFilter);
        QFETCH(bool, hideEmpty);
        QFETCH(QStringList, filtered);
        QmlTreeModel model;
        // The tree is not expanded in this test, since filter flags are set on collapsed rows too.
        appendRows(model, tree);
        // Flags left from an earlier pass must be cleared first.
        model.addFilter([](const QmlTreeModelItem *) { return false; });
        // This pass rejects every leaf, so flags are really set before the filter is dropped.
        // Clearing the filters does not replace the second pass, whose result is what gets
        // compared.
        model.applyFilters();
        model.clearFilters();
        QStringList asked;
        if (withFilter) {
            model.addFilter([&asked](const QmlTreeModelItem *item) {
                asked << item->name();
                return item->name().endsWith('a');
            });
        }
        model.setHideEmptyParents(hideEmpty);
        // The spy starts after the preparing pass, so the single announcement it counts belongs to
        // the pass under test.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.applyFilters();
        QCOMPARE(filteredNames(model), filtered);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), model.rowCount() - 1);
        // Predicates may be asked about leaves only; a group's fate follows from its children. The
        // lookup cannot give null, because each name was recorded from an item in the model.
        for (const QString &name : asked)
            QVERIFY2(!itemNamed(model, name)->hasChildren(), qPrintable(name));
        // Empty must have been asked about exactly when a filter is set and the tree is the
        // ten-row one. The two small trees have two and five rows and hold no such item.
        QCOMPARE(asked.contains("Empty"), withFilter && tree.size() == objectTree().size() + 1);
    }

    void filtersRunInOrderOnUnfilteredLeaves()
    {
        QmlTreeModel model;
        appendRows(model, objectTree());
        QStringList second;
        model.addFilter([](const QmlTreeModelItem *item) { return item->tag() != 1; });
        model.addFilter([&second](const QmlTreeModelItem *item) {
            second << item->name();
            return true;
        });
        model.applyFilters();
        // Tag 1 is g1a. The first filter rejects it, so the second is never asked about it, and
        // the other four leaves reach the second in row order.
        QCOMPARE(second, (QStringList{"s1", "s2", "g1b", "g2a"}));
    }

    void subtreeItemsSkipsFilteredLeaves()
    {
        QmlTreeModel model;
        auto items = appendRows(model, objectTree());
        model.addFilter([](const QmlTreeModelItem *item) { return item->tag() != 11 && item->tag() != 12; });
        model.applyFilters();
        QStringList names;
        for (QmlTreeModelItem *item : QmlTreeModel::subtreeItems(items.value(-1)))
            names << item->name();
        // Tags 11 and 12 are s1 and s2, the only children of S. S is left without a passing child
        // but is still listed, since only leaves are skipped for being filtered. The item asked
        // about comes first in its own list.
        QCOMPARE(names, (QStringList{"G1", "S", "g1a", "g1b"}));
        QCOMPARE(QmlTreeModel::subtreeItems(nullptr).size(), 0);
    }

    // The tester watches the model and a proxy through the life of a list.
    void scriptedSequenceUnderTester()
    {
        QmlTreeModel model;
        QmlTreeProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // The second round loads the same tags again over a filled model. The prepared rows must
        // replace the old ones: one root plus three groups of five rows makes 16, not 32.
        for (int reload = 0; reload < 2; ++reload) {
            model.beginPrepare();
            auto *root = new QmlTreeModelItem(-100, "root");
            model.addPreparedItems({root});
            for (int group = 1; group <= 3; ++group) {
                auto *g = new QmlTreeModelItem(-group, QString("G%1").arg(group), root);
                model.addPreparedItems({g}, root);
                QList<QmlTreeModelItem *> objects;
                // Tags are built as group times ten plus position, so 21 is o1 in G2. The names
                // repeat across groups, which is why items are looked up by tag from here on.
                for (int object = 0; object < 4; ++object)
                    objects << new QmlTreeModelItem(group * 10 + object, QString("o%1").arg(object));
                model.addPreparedItems(objects, g);
            }
            model.endPrepare();
        }
        QCOMPARE(model.rowCount(), 16);
        QCOMPARE(proxy.rowCount(), 1);
        model.expandItem(model.index(0));
        QCOMPARE(shownNames(proxy), (QStringList{"root", "G1", "G2", "G3"}));
        // Making a hidden item current opens its group: the four rows shown before grow by the
        // four objects of G2. The row index counts shown rows in the proxy: root 0, G1 1, G2 2, o0
        // 3, o1 4.
        model.setCurrentItemByTag(21);
        QCOMPARE(proxy.rowCount(), 8);
        QCOMPARE(proxy.rowIndex(), 4);
        // The position counts among the children of G2, not among the model's rows, so the new
        // item lands between o0 and o1.
        model.insertItem(new QmlTreeModelItem(25, "new"), 1, model.itemByTag(-2));
        model.appendItem(new QmlTreeModelItem(26, "last"), model.itemByTag(-2));
        QCOMPARE(shownNames(proxy),
                 (QStringList{"root", "G1", "G2", "o0", "new", "o1", "o2", "o3", "last", "G3"}));
        model.removeItem(model.itemByTag(20), true);
        // Of the tags left in G2, 25, 21 and 23 are odd and stay, while 22 and 26 go. The groups'
        // own tags would fail this test, as -1 % 2 is -1 in C++, but groups with children are not
        // asked.
        model.addFilter([](const QmlTreeModelItem *item) { return item->tag().toInt() % 2 == 1; });
        model.applyFilters();
        QCOMPARE(shownNames(proxy), (QStringList{"root", "G1", "G2", "new", "o1", "o3", "G3"}));
        model.clearFilters();
        model.applyFilters();
        model.collapseItem(model.indexOfItem(model.itemByTag(-100)));
        QCOMPARE(proxy.rowCount(), 1);
        model.expandItem(model.index(0));
        // The root shows its three groups again, and G2 comes back closed although it was open
        // before the root was collapsed.
        QCOMPARE(proxy.rowCount(), 4);
        model.clear();
        QCOMPARE(proxy.rowCount(), 0);
    }

    // A group opened or closed in a long list changes its own rows only: the
    // rows after its subtree are not announced (a proxy would look at each).
    void expandAndCollapseAnnounceTheSubtree_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // The ranges are model rows and include the item itself: G1 spans rows 1 to 6, S 2 to 4,
        // and G2 7 to 8.
        QTest::newRow("expand-group-in-the-middle") << -1 << true << 1 << 6;
        QTest::newRow("collapse-group-in-the-middle") << -1 << false << 1 << 6;
        QTest::newRow("collapse-sub-group") << -3 << false << 2 << 4;
        QTest::newRow("expand-last-group") << -2 << true << 7 << 8;
        // An object without children has a subtree of one row, and collapsing it still announces
        // that row.
        QTest::newRow("collapse-object-row") << 1 << false << 5 << 5;
        QTest::newRow("collapse-root") << -100 << false << 0 << 8;
    }
    void expandAndCollapseAnnounceTheSubtree()
    {
        QFETCH(int, tag);
        QFETCH(bool, expand);
        QFETCH(int, first);
        QFETCH(int, last);
        QmlTreeModel model;
        QmlTreeProxyModel proxy;
        proxy.setSourceModel(&model);
        auto items = appendRows(model, objectTree());
        // Open everything but the group expanded by the row under test.
        for (int open : {-100, -1, -3, -2}) {
            // When G1 is the group left closed, S is still expanded beneath it, so a group can be
            // opened while its parent is closed.
            if (!(expand && open == tag))
                model.expandItem(model.indexOfItem(items.value(open)));
        }
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QModelIndex index = model.indexOfItem(items.value(tag));
        if (expand)
            model.expandItem(index);
        else
            model.collapseItem(index);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), first);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), last);
        // The proxy follows all the same.
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.item(row)->isVisible())
                shown << model.item(row)->name();
        }
        // The expected names are taken from the model's own visibility flags, so this compares
        // proxy and model without a list for each data row.
        QCOMPARE(shownNames(proxy), shown);
    }

    // Within a bulk change the view hears of a walk over many groups and a
    // filter pass once, over the rows they touched; a row inserted meanwhile
    // is announced after what was gathered before it.
    void bulkChangeAnnouncesOnce()
    {
        CheckedTree tree;
        QmlTreeModel &model = tree.model;
        QmlTreeProxyModel &proxy = tree.proxy;
        const auto &items = tree.items;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        {
            // The guards nest: leaving the inner one announces nothing, and the gathered rows go
            // out when the outer one is left. The inner scope is there to prove that.
            QmlTreeBulkChange outer(model);
            model.expandItem(model.indexOfItem(items.value(-1)));
            {
                QmlTreeBulkChange inner(model);
                model.expandItem(model.indexOfItem(items.value(-3)));
                model.collapseItem(model.indexOfItem(items.value(-2)));
            }
            QCOMPARE(changed.size(), 0);
            // The proxy still shows the rows of before.
            QCOMPARE(shownNames(proxy), QStringList{"root"});
            model.expandItem(model.indexOfItem(items.value(-100)));
        }
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        // The gathered ranges merge into one: rows 1 to 6, 2 to 4 and 7 to 8, then 0 to 8 from the
        // root.
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 8);
        QCOMPARE(shownNames(proxy), (QStringList{"root", "G1", "S", "s1", "s2", "g1a", "g1b", "G2"}));

        changed.clear();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QStringList order;
        connect(&model, &QAbstractItemModel::dataChanged, this, [&order] { order << "changed"; });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&order] { order << "inserted"; });
        {
            QmlTreeBulkChange bulk(model);
            model.collapseItem(model.indexOfItem(items.value(-3)));
            model.appendItem(new QmlTreeModelItem(4, "g2b"), items.value(-2));
            model.addFilter([](const QmlTreeModelItem *item) { return item->name() != "g1b"; });
            model.applyFilters();
        }
        // The collapse of S covers rows 2 to 4 and must go out before the insert, while those row
        // numbers still hold. The filter pass comes after the insert and is announced separately,
        // up to the new last row.
        QCOMPARE(order, (QStringList{"changed", "inserted", "changed"}));
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 4);
        QCOMPARE(changed.at(1).at(1).toModelIndex().row(), model.rowCount() - 1);
        // The added g2b passes the filter but stays hidden, because G2 was collapsed in the first
        // part.
        QCOMPARE(shownNames(proxy), (QStringList{"root", "G1", "S", "g1a", "G2"}));

        // A reset drops what was gathered: nothing is announced for rows gone.
        changed.clear();
        {
            QmlTreeBulkChange bulk(model);
            model.expandItem(model.indexOfItem(items.value(-2)));
            model.clear();
        }
        QCOMPARE(changed.size(), 0);
        // No bulk change is open at this point, so this call has nothing to close, and the proxy
        // must still be empty after it.
        model.endBulkChange();
        QCOMPARE(proxy.rowCount(), 0);
    }

    // A change that shows or hides many rows reaches the proxy and its views
    // as one new layout, whatever it walked; one of few rows as changed rows.
    // Rows inserted meanwhile end it first, and a reset takes its place.
    void relayoutChangeIsOneNewLayout()
    {
        CheckedTree tree;
        QmlTreeModel &model = tree.model;
        QmlTreeProxyModel &proxy = tree.proxy;
        const auto &items = tree.items;
        QStringList order;
        connect(&model, &QAbstractItemModel::dataChanged, this, [&order] { order << "changed"; });
        connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, this, [&order] { order << "about"; });
        connect(&model, &QAbstractItemModel::layoutChanged, this, [&order] { order << "layout"; });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&order] { order << "inserted"; });
        QSignalSpy rowIndex(&proxy, &QmlTreeProxyModel::rowIndexChanged);
        model.setCurrentItem(items.value(-100));
        rowIndex.clear();
        // Few rows shown anew: announced as changed rows.
        {
            QmlTreeBulkChange bulk(model, QmlTreeBulkChange::Relayout);
            // Just two rows, G1 and G2, are shown anew, which stays below the model's default
            // limit for a new layout. The limit is lowered further on so that this small tree can
            // reach it.
            model.expandItem(model.indexOfItem(items.value(-100)));
        }
        QCOMPARE(order, QStringList{"changed"});
        QCOMPARE(shownNames(proxy), (QStringList{"root", "G1", "G2"}));
        model.collapseItem(model.indexOfItem(items.value(-100)));

        order.clear();
        rowIndex.clear();
        model.setRelayoutRows(2);
        {
            QmlTreeBulkChange bulk(model, QmlTreeBulkChange::Relayout);
            {
                // A walk of its own inside takes part in the new layout.
                QmlTreeBulkChange inner(model);
                model.expandItem(model.indexOfItem(items.value(-100)));
                model.expandItem(model.indexOfItem(items.value(-1)));
            }
            model.addFilter([](const QmlTreeModelItem *item) { return item->name() != "g1a"; });
            model.applyFilters();
            // Even the filter pass is held back, so the proxy keeps its old single row until the
            // outer guard is left.
            QCOMPARE(shownNames(proxy), QStringList{"root"});
        }
        QCOMPARE(order, (QStringList{"about", "layout"}));
        QCOMPARE(shownNames(proxy), (QStringList{"root", "G1", "S", "g1b", "G2"}));
        // The views read their rows afresh, and hear of the current row again.
        QCOMPARE(rowIndex.count(), 1);
        QCOMPARE(proxy.rowIndex(), 0);

        order.clear();
        {
            QmlTreeBulkChange bulk(model, QmlTreeBulkChange::Relayout);
            model.collapseItem(model.indexOfItem(items.value(-1)));
            model.appendItem(new QmlTreeModelItem(4, "g2b"), items.value(-2));
            model.expandItem(model.indexOfItem(items.value(-2)));
        }
        // Hiding S and g1b reaches the limit of two and becomes a layout, which the append forces
        // out before its insert. What follows in the same guard is announced as changed rows, even
        // though g2a and g2b are again two rows.
        QCOMPARE(order, (QStringList{"about", "layout", "inserted", "changed"}));
        QCOMPARE(shownNames(proxy), (QStringList{"root", "G1", "G2", "g2a", "g2b"}));

        order.clear();
        {
            QmlTreeBulkChange bulk(model, QmlTreeBulkChange::Relayout);
            model.collapseItem(model.indexOfItem(items.value(-2)));
            model.clear();
        }
        // Neither layout signal may be sent during the collapse; otherwise the reset would leave a
        // layout announced as coming but never finished.
        QCOMPARE(order, QStringList());
        QCOMPARE(proxy.rowCount(), 0);
    }

    // A verdict made a slice of rows at a time is the verdict of one pass;
    // one made for other rows than the model holds is refused whole.
    void verdictInSlicesEqualsOnePass()
    {
        QmlTreeModel model;
        auto items = appendRows(model, objectTree());
        const QList<QmlTreeModel::Filter> filters{
            [](const QmlTreeModelItem *item) { return item->name() != "s1"; },
            [](const QmlTreeModelItem *item) { return !item->name().endsWith('b'); }};
        QVector<bool> whole;
        model.evaluateFilters(filters, 0, model.rowCount() - 1, whole);
        QVector<bool> sliced;
        // Each call adds its part to what earlier calls left in the vector, so slices must be
        // taken in row order. With nine rows they are 0 to 2, 3 to 5 and 6 to 8, the last ending
        // on the last row.
        for (int first = 0; first < model.rowCount(); first += 3)
            model.evaluateFilters(filters, first, first + 2, sliced);
        QCOMPARE(sliced, whole);
        // Judged only: nothing changed yet.
        QCOMPARE(filteredNames(model), QStringList());

        model.setFilters(filters);
        QVERIFY(model.applyFilterVerdict(sliced));
        // One row falls to each filter: s1 to the first and g1b to the second. S and G1 stay
        // because s2 and g1a pass.
        QCOMPARE(filteredNames(model), (QStringList{"s1", "g1b"}));

        QVector<bool> stale = whole;
        // Eight verdicts for nine rows: the length no longer fits, so nothing may be applied and
        // the earlier flags must survive.
        stale.removeLast();
        // The expected warning has to be registered before the call that prints it, and the test
        // fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("filter verdict for .* refused"));
        QCOMPARE(model.applyFilterVerdict(stale), false);
        QCOMPARE(filteredNames(model), (QStringList{"s1", "g1b"}));
        Q_UNUSED(items)
    }
};

// Runs the tests with a core application, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(TstQmlTreeModelVisibility)
#include "tst_qmltreemodelvisibility.moc"
