/*
 * Checks StandardTreeItem, StandardTreeModel and StandardTreeProxyModel on one small tree of two
 * groups, built anew by Fixture for each data row. Tests name items by short keys, act on the
 * model through indexes and compare the outcome as lists of names or check states in tree order.
 * Item behaviour comes first, then the spread of check states, searching, removal and headers, and
 * last the proxy's filters. QAbstractItemModelTester watches the models where check states,
 * removals or filters change.
 */
#include <QtTest>

#include <QAbstractItemModelTester>

#include "qmltreemodel/standardtreemodel.h"
#include "qmltreemodel/standardtreeproxymodel.h"

namespace {

// The fixture stores each item's identifier under this role in column 0; searches and filter
// predicates read it from there.
const int IdRole = Qt::UserRole + 1;
// An item's default flags lack ItemIsUserCheckable, and without that flag a check state written to
// it is dropped.
const int Checkable = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;

// root
//   GroupA "Group Alpha" / "G-A"      id -1
//     a1 "Station One" / "S-1"        id 1
//     a2 "STAR two" / "S-2"           id 2
//     SubB "Sub" / "G-B"              id -2
//       b1 "sta lower" / "S-3"        id 3
//   GroupC "Машины" / "G-C"             id -3
//     c1 "Грузовик" / "T-4"              id 4
struct Fixture
{
    StandardTreeModel model;
    // Short key to item. Entries are not taken out when rows are removed or the model is cleared,
    // so such a key must not be used afterwards.
    QHash<QString, StandardTreeItem *> byName;

    Fixture()
    {
        model.setHeaderData(0, Qt::Horizontal, "Название");
        model.setHeaderData(1, Qt::Horizontal, "Код");
        // A parent has to be added before its children: operator[] on a missing key would insert a
        // null pointer, and add() calls insertChild on it.
        add("GroupA", "Group Alpha", "G-A", -1, model.root());
        add("a1", "Station One", "S-1", 1, byName["GroupA"]);
        add("a2", "STAR two", "S-2", 2, byName["GroupA"]);
        add("SubB", "Sub", "G-B", -2, byName["GroupA"]);
        add("b1", "sta lower", "S-3", 3, byName["SubB"]);
        add("GroupC", "Машины", "G-C", -3, model.root());
        add("c1", "Грузовик", "T-4", 4, byName["GroupC"]);
        // The rows were inserted through the items and not through the model, so refresh comes
        // last, once the whole tree is in place.
        model.refresh();
    }

    void add(const QString &key, const QString &name, const QString &code, int id, StandardTreeItem *parent)
    {
        auto *item = new StandardTreeItem({name, code}, parent);
        item->setFlags(Checkable);
        item->setData(0, id, IdRole);
        // The tool tip is set on column 1 but built from the name in column 0, so the swap tests
        // can tell it from the code shown there.
        item->setData(1, name + " (подсказка)", Qt::ToolTipRole);
        // Naming the parent in the constructor does not attach the item; it becomes a child with
        // this call.
        parent->insertChild(item);
        byName.insert(key, item);
    }

    // An unknown or empty key gives a null item and so an invalid index, which stands for the top
    // level.
    QModelIndex indexOf(const QString &key) const { return model.indexFromItem(byName.value(key)); }

    QString checkStates() const
    {
        QStringList states;
        // The keys are listed in tree order, since a QHash has no order of its own. In the result
        // 0 is unchecked, 1 partially checked and 2 checked.
        for (const QString &key : QStringList{"GroupA", "a1", "a2", "SubB", "b1", "GroupC", "c1"})
            states << QString("%1=%2").arg(key).arg(byName.value(key)->checkState(0));
        return states.join(' ');
    }

    QStringList names(const QModelIndexList &indexes) const
    {
        QStringList out;
        for (const QModelIndex &index : indexes)
            out << byName.key(static_cast<StandardTreeItem *>(index.internalPointer()));
        return out;
    }
};

// Lists the column 0 texts depth first, each parent before its children. It uses just the general
// model interface, so it serves the model and the proxy alike.
QStringList shownTree(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        out << index.data().toString();
        out += shownTree(model, index);
    }
    return out;
}

} // namespace

class TstStandardTreeModel : public QObject
{
    Q_OBJECT
private slots:
    void itemBasics()
    {
        StandardTreeItem parent({"p", "q", "r"});
        // Without texts of its own the item takes its three columns from the parent, each with an
        // empty text. It is not yet a child, so the parent's count stays 0.
        auto *child = new StandardTreeItem({}, &parent);
        QCOMPARE(child->columnCount(), 3);
        QCOMPARE(child->data(2, Qt::DisplayRole), QVariant(QString()));
        QCOMPARE(parent.childCount(), 0);
        // Position 7 is past the end of an empty list, so the child is appended. Inserting "first"
        // at 0 then moves it to row 1.
        parent.insertChild(child, 7);
        auto *first = new StandardTreeItem({"first"});
        parent.insertChild(first, 0);
        QCOMPARE(parent.child(0), first);
        QCOMPARE(child->row(), 1);
        QCOMPARE(parent.child(2), nullptr);
        QCOMPARE(parent.child(-1), nullptr);
        QCOMPARE(parent.flags(), Qt::ItemFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled));

        // Edit and display role share one value, so text written under one is read under the
        // other.
        child->setData(1, "edited", Qt::EditRole);
        QCOMPARE(child->data(1, Qt::DisplayRole), QVariant("edited"));
        // Writing to column 5 widens the item to six columns, 0 to 5. Reading column 9 gives an
        // invalid value.
        child->setData(5, "far", Qt::ToolTipRole);
        QCOMPARE(child->columnCount(), 6);
        QCOMPARE(child->data(9, Qt::DisplayRole), QVariant());

        child->setData(0, Qt::Checked, Qt::CheckStateRole);
        // Still unchecked, because the item was not checkable when the state was written; the same
        // write after setFlags takes hold.
        QCOMPARE(child->checkState(0), 0);
        child->setFlags(Checkable);
        child->setData(0, Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(child->checkState(0), 2);
        QCOMPARE(child->checkState(12), 0);

        QCOMPARE(child->data(0, Qt::DecorationRole), QVariant());
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        child->setIcon(QIcon(pixmap));
        QCOMPARE(child->data(0, Qt::DecorationRole).userType(), int(QMetaType::QIcon));

        StandardTreeItem stranger({"x"});
        // An item that is not a child is refused. After "first" is taken out the other child moves
        // up to row 0, and an item without a parent also reports row 0.
        QCOMPARE(parent.removeChild(&stranger), false);
        QCOMPARE(parent.removeChild(first), true);
        QCOMPARE(child->row(), 0);
        QCOMPARE(stranger.row(), 0);
    }

    void checkStatePropagation_data()
    {
        // Steps have the form key:state and are applied in order; the states are compared after
        // the last one.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("states");
        QTest::newRow("check-group-checks-descendants")
            << QStringList{"GroupA:2"} << "GroupA=2 a1=2 a2=2 SubB=2 b1=2 GroupC=0 c1=0";
        // A group is partial when its children differ: a1 is 0 while a2 and SubB are 2, so GroupA
        // becomes 1.
        QTest::newRow("uncheck-one-child-makes-group-partial")
            << QStringList{"GroupA:2", "a1:0"} << "GroupA=1 a1=0 a2=2 SubB=2 b1=2 GroupC=0 c1=0";
        // SubB has b1 as its one child and follows it to 0. GroupA then sees 2, 2 and 0 and
        // becomes partial.
        QTest::newRow("uncheck-deep-child-partial-up-the-chain")
            << QStringList{"GroupA:2", "b1:0"} << "GroupA=1 a1=2 a2=2 SubB=0 b1=0 GroupC=0 c1=0";
        QTest::newRow("checking-last-unchecked-child-completes-group")
            << QStringList{"GroupA:2", "a1:0", "a1:2"} << "GroupA=2 a1=2 a2=2 SubB=2 b1=2 GroupC=0 c1=0";
        QTest::newRow("only-child-checked-checks-group")
            << QStringList{"c1:2"} << "GroupA=0 a1=0 a2=0 SubB=0 b1=0 GroupC=2 c1=2";
        // A partial state set by hand spreads like the others: down to b1, which also gets 1, and
        // up to GroupA. The siblings a1 and a2 keep 0.
        QTest::newRow("partial-state-given-directly")
            << QStringList{"SubB:1"} << "GroupA=1 a1=0 a2=0 SubB=1 b1=1 GroupC=0 c1=0";
    }
    void checkStatePropagation()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, states);
        Fixture f;
        QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString &step : steps) {
            const QStringList parts = step.split(':');
            QCOMPARE(f.model.setData(f.indexOf(parts.at(0)), parts.at(1).toInt(), Qt::CheckStateRole), true);
        }
        QCOMPARE(f.checkStates(), states);
    }

    void checkStateSignals()
    {
        Fixture f;
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.model.setData(f.indexOf("GroupA"), Qt::Checked, Qt::CheckStateRole);
        QStringList touched;
        for (const QList<QVariant> &args : changed) {
            const QModelIndex topLeft = args.at(0).toModelIndex();
            const QModelIndex bottomRight = args.at(1).toModelIndex();
            QCOMPARE(args.at(2).value<QVector<int>>(), QVector<int>{Qt::CheckStateRole});
            // A signal for one cell is noted by the item's key, one for a range by its rows and
            // columns, so that a single list shows both the kind and the order of the signals.
            touched << (topLeft == bottomRight ? f.byName.key(f.model.itemFromIndex(topLeft))
                                               : QString("rows %1-%2 columns %3-%4")
                                                     .arg(topLeft.row())
                                                     .arg(bottomRight.row())
                                                     .arg(topLeft.column())
                                                     .arg(bottomRight.column()));
        }
        // The group comes first, then its descendants in tree order, then a range that fits the
        // two top-level rows and two columns, then the group again. GroupA is thus told twice.
        QCOMPARE(touched, (QStringList{"GroupA", "a1", "a2", "SubB", "b1", "rows 0-1 columns 0-1", "GroupA"}));
    }

    void checkStateOnUncheckableItemIsDropped()
    {
        Fixture f;
        // a2 alone loses its checkable flag. Checking the group passes it by, and GroupA still
        // counts as checked and not as partial.
        f.byName["a2"]->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.model.setData(f.indexOf("GroupA"), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(f.checkStates(), QString("GroupA=2 a1=2 a2=0 SubB=2 b1=2 GroupC=0 c1=0"));
        // Seven signals, as many as when each item can be checked: the item that drops the state
        // does not shorten the series.
        QCOMPARE(changed.size(), 7);
        f.model.setData(f.indexOf("a2"), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(f.byName["a2"]->checkState(0), 0);
    }

    void setDataEditRole()
    {
        Fixture f;
        const QModelIndex code = f.indexOf("a1").siblingAtColumn(1);
        QCOMPARE(f.model.setData(code, "S-100", Qt::EditRole), true);
        QCOMPARE(code.data(Qt::DisplayRole), QVariant("S-100"));
        // An invalid index is refused on writing and gives an invalid value and no flags on
        // reading; it does not reach the root item.
        QCOMPARE(f.model.setData(QModelIndex(), "x", Qt::EditRole), false);
        QCOMPARE(f.model.data(QModelIndex()), QVariant());
        QCOMPARE(f.model.flags(QModelIndex()), Qt::NoItemFlags);
        QCOMPARE(f.model.flags(code), Qt::ItemFlags(Checkable));
    }

    void findItems_data()
    {
        // An empty start means the whole tree, and -1 hits means no limit. Hits come in tree
        // order, so a limit of 1 or 2 keeps the first ones.
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("hits");
        QTest::addColumn<QStringList>("found");
        const int display = Qt::DisplayRole;
        QTest::newRow("text-ignores-case") << "" << 0 << QVariant("sta") << display << -1
                                           << QStringList{"a1", "a2", "b1"};
        QTest::newRow("upper-case-value") << "" << 0 << QVariant("STA") << display << -1
                                          << QStringList{"a1", "a2", "b1"};
        QTest::newRow("one-hit") << "" << 0 << QVariant("sta") << display << 1 << QStringList{"a1"};
        QTest::newRow("two-hits") << "" << 0 << QVariant("sta") << display << 2 << QStringList{"a1", "a2"};
        QTest::newRow("empty-text-matches-every-row")
            << "" << 0 << QVariant("") << display << -1
            << QStringList{"GroupA", "a1", "a2", "SubB", "b1", "GroupC", "c1"};
        QTest::newRow("header-is-not-a-row") << "" << 0 << QVariant("назв") << display << -1 << QStringList{};
        // "g-" stands in the codes G-A, G-B and G-C, and the indexes found must then be of column
        // 1 and not of column 0.
        QTest::newRow("second-column") << "" << 1 << QVariant("g-") << display << -1
                                       << QStringList{"GroupA", "SubB", "GroupC"};
        // The search covers the start item and what is below it. "s" also occurs in a1 and a2, but
        // they lie outside SubB.
        QTest::newRow("start-item-included") << "SubB" << 0 << QVariant("s") << display << -1
                                             << QStringList{"SubB", "b1"};
        QTest::newRow("identifier-by-equality") << "" << 0 << QVariant(3) << IdRole << -1 << QStringList{"b1"};
        // The text "1" equals the identifier 1. A search for contained text would also bring
        // GroupA, whose identifier is -1.
        QTest::newRow("identifier-given-as-text") << "" << 0 << QVariant("1") << IdRole << -1 << QStringList{"a1"};
        QTest::newRow("non-ascii-text-ignores-case") << "" << 0 << QVariant("грУЗ") << display << -1
                                                     << QStringList{"c1"};
    }
    void findItems()
    {
        QFETCH(QString, start);
        QFETCH(int, column);
        QFETCH(QVariant, value);
        QFETCH(int, role);
        QFETCH(int, hits);
        QFETCH(QStringList, found);
        Fixture f;
        const QModelIndexList indexes = f.model.findItems(f.byName.value(start), column, value, role, hits);
        QCOMPARE(f.names(indexes), found);
        for (const QModelIndex &index : indexes)
            QCOMPARE(index.column(), column);
    }

    void findCheckedRows()
    {
        Fixture f;
        // Checking SubB checks b1 and leaves GroupA partial, as a1 and a2 stay unchecked. Checking
        // c1 completes GroupC, so the group is found as well.
        f.model.setData(f.indexOf("SubB"), Qt::Checked, Qt::CheckStateRole);
        f.model.setData(f.indexOf("c1"), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(f.names(f.model.findItems(nullptr, 0, int(Qt::Checked), Qt::CheckStateRole, -1)),
                 (QStringList{"SubB", "b1", "GroupC", "c1"}));
        QCOMPARE(f.names(f.model.findItems(nullptr, 0, int(Qt::PartiallyChecked), Qt::CheckStateRole, -1)),
                 QStringList{"GroupA"});
    }

    void removeRows_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("left");
        const QStringList all{"Group Alpha", "Station One", "STAR two", "Sub", "sta lower", "Машины", "Грузовик"};
        // Two rows from row 1 would need rows 1 and 2, but the top level has just 0 and 1. The
        // call is refused as a whole and row 1 stays too.
        QTest::newRow("beyond-last-child") << "" << 1 << 2 << false << all;
        QTest::newRow("start-past-end") << "GroupA" << 3 << 1 << false << all;
        QTest::newRow("negative-row") << "" << -1 << 1 << false << all;
        QTest::newRow("zero-count") << "" << 0 << 0 << false << all;
        QTest::newRow("top-level-row") << "" << 0 << 1 << true << QStringList{"Машины", "Грузовик"};
        // Removes a2 and SubB; b1 goes with SubB, so three names leave the list.
        QTest::newRow("inner-rows") << "GroupA" << 1 << 2 << true
                                    << QStringList{"Group Alpha", "Station One", "Машины", "Грузовик"};
    }
    void removeRows()
    {
        QFETCH(QString, parent);
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(bool, result);
        QFETCH(QStringList, left);
        Fixture f;
        QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex parentIndex = f.indexOf(parent);
        QSignalSpy aboutToRemove(&f.model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QCOMPARE(f.model.removeRows(row, count, parentIndex), result);
        QCOMPARE(shownTree(f.model), left);
        // A refused call must not announce anything, and a successful one announces its whole
        // range once. The last row is inclusive: row 1 with count 2 gives 1 to 2.
        QCOMPARE(aboutToRemove.size(), result ? 1 : 0);
        if (result) {
            QCOMPARE(aboutToRemove.at(0).at(0).toModelIndex(), parentIndex);
            QCOMPARE(aboutToRemove.at(0).at(1).toInt(), row);
            QCOMPARE(aboutToRemove.at(0).at(2).toInt(), row + count - 1);
        }
    }

    // Headers exist for horizontal display alone; another orientation or role, or a section
    // outside the two columns, gives an invalid value.
    void headerData_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("horizontal-display") << 1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant("Код");
        QTest::newRow("vertical-is-invalid") << 0 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant();
        QTest::newRow("tooltip-is-invalid") << 0 << int(Qt::Horizontal) << int(Qt::ToolTipRole) << QVariant();
        QTest::newRow("missing-section") << 5 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
        QTest::newRow("negative-section") << -1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
    }
    void headerData()
    {
        QFETCH(int, section);
        QFETCH(int, orientation);
        QFETCH(int, role);
        QFETCH(QVariant, value);
        Fixture f;
        QCOMPARE(f.model.headerData(section, Qt::Orientation(orientation), role), value);
    }

    // The swap changes what the roles return for the same index: the code column shows "Station
    // One (подсказка)" and has "S-1" as its tool tip.
    void swapDisplayAndToolTip()
    {
        Fixture f;
        const QModelIndex code = f.indexOf("a1").siblingAtColumn(1);
        f.model.setSwapDisplayAndToolTip(true);
        QCOMPARE(code.data(Qt::DisplayRole), QVariant("Station One (подсказка)"));
        QCOMPARE(code.data(Qt::ToolTipRole), QVariant("S-1"));
    }

    // The tester follows the model through the way owners use it.
    void scriptedSequenceUnderTester()
    {
        Fixture f;
        // Declared after the fixture, so the proxy is destroyed before the model it reads from.
        StandardTreeProxyModel proxy;
        proxy.setSourceModel(&f.model);
        QAbstractItemModelTester modelTester(&f.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterFixedString("sta");
        f.model.setData(f.indexOf("GroupA"), Qt::Checked, Qt::CheckStateRole);
        // Removes b1 while the filter is active. It was the match that kept SubB in the filtered
        // tree, so the proxy has to follow a removal that also concerns the parent.
        f.model.removeRows(0, 1, f.indexOf("SubB"));
        proxy.setFilterFixedString(QString());
        f.model.clear();
        QCOMPARE(f.model.rowCount(), 0);
        QCOMPARE(f.model.index(0, 0), QModelIndex());
        auto *item = new StandardTreeItem({"new", "N"});
        // After clear() the root can be filled again at once. The row goes in through the item, so
        // refresh follows before the proxy is asked for its count.
        f.model.root()->insertChild(item);
        f.model.refresh();
        QCOMPARE(proxy.rowCount(), 1);
        QCOMPARE(f.model.parent(f.model.indexFromItem(item)), QModelIndex());
        // The root has no index of its own: it gives an invalid one, as a null item does, and
        // top-level items have an invalid parent.
        QCOMPARE(f.model.indexFromItem(f.model.root()), QModelIndex());
        QCOMPARE(f.model.indexFromItem(nullptr), QModelIndex());
    }

    void proxyFilters_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("withPredicate");
        QTest::addColumn<QStringList>("shown");
        // A group that matches brings its whole subtree, even rows without the text. A leaf that
        // matches brings the groups above it but not its siblings.
        QTest::newRow("matching-group-shows-its-subtree")
            << "alpha" << false << QStringList{"Group Alpha", "Station One", "STAR two", "Sub", "sta lower"};
        QTest::newRow("matching-leaf-shows-its-ancestors") << "lower" << false
                                                           << QStringList{"Group Alpha", "Sub", "sta lower"};
        QTest::newRow("code-column-matches") << "t-4" << false << QStringList{"Машины", "Грузовик"};
        QTest::newRow("no-match-shows-nothing") << "zzz" << false << QStringList{};
        QTest::newRow("empty-pattern-shows-all") << "" << false
                                                 << QStringList{"Group Alpha", "Station One", "STAR two", "Sub",
                                                                "sta lower", "Машины", "Грузовик"};
        // The predicate keeps identifiers 2 and 4 and the groups above them.
        QTest::newRow("empty-pattern-with-predicate")
            << "" << true << QStringList{"Group Alpha", "STAR two", "Машины", "Грузовик"};
        // Both conditions must hold for the same item: "st" fits a1, a2 and b1, the predicate
        // keeps identifiers 2 and 4, so a2 is left, with its group above it.
        QTest::newRow("pattern-and-predicate")
            << "st" << true << QStringList{"Group Alpha", "STAR two"};
        // As a regular expression a lone bracket would be invalid. The tool tips do contain one,
        // so the empty result also shows that they are not searched.
        QTest::newRow("regexp-special-characters-are-literal") << "(" << false << QStringList{};
    }
    void proxyFilters()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, withPredicate);
        QFETCH(QStringList, shown);
        Fixture f;
        StandardTreeProxyModel proxy;
        proxy.setSourceModel(&f.model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterFixedString(pattern);
        if (withPredicate) {
            proxy.setFilterFunction([](const StandardTreeItem *item) {
                const int id = item->data(0, IdRole).toInt();
                return id == 2 || id == 4;
            });
        }
        QCOMPARE(shownTree(proxy), shown);
    }

    // Setting another predicate has to filter anew at once, without a change in the source. A null
    // function takes the condition away and all seven rows return.
    void proxyFollowsPredicateChanges()
    {
        Fixture f;
        StandardTreeProxyModel proxy;
        proxy.setSourceModel(&f.model);
        proxy.setFilterFunction([](const StandardTreeItem *item) { return item->data(0, IdRole) == 4; });
        QCOMPARE(shownTree(proxy), (QStringList{"Машины", "Грузовик"}));
        proxy.setFilterFunction([](const StandardTreeItem *item) { return item->data(0, IdRole) == 3; });
        QCOMPARE(shownTree(proxy), (QStringList{"Group Alpha", "Sub", "sta lower"}));
        proxy.setFilterFunction(nullptr);
        QCOMPARE(shownTree(proxy).size(), 7);
    }

    void proxyMatchesToolTipWhenSwapped()
    {
        Fixture f;
        f.model.setSwapDisplayAndToolTip(true);
        StandardTreeProxyModel proxy;
        proxy.setSourceModel(&f.model);
        // The filter looks at what is displayed, so after the swap it finds the tool tip text,
        // brackets included. One top-level row is left, the group above the match; the code "T-4"
        // is now the tool tip and finds nothing.
        proxy.setFilterFixedString("Грузовик (подсказка)");
        QCOMPARE(proxy.rowCount(), 1);
        proxy.setFilterFixedString("T-4");
        QCOMPARE(proxy.rowCount(), 0);
    }
};

// Starts an application with GUI support, which the pixmap and icon in itemBasics need.
QTEST_MAIN(TstStandardTreeModel)
#include "tst_standardtreemodel.moc"
