/*
 * Checks the tree of groups and objects that SimpleDevicesListWidget builds from the database
 * tables. Each test fills a CacheFixture, gives the view an ObjectTreeReader as its catalogue,
 * calls reload() and then inspects the rows. Catalogue and check-box mode are set before reload(),
 * and ids are selected after it, once rows exist. In the row ids a positive number is an object, a
 * negative one is a group with its sign changed, and 0 is the row for objects without a group. The
 * helpers turn a whole tree into one string, so a single comparison covers its texts or check
 * states.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QStandardPaths>

#include "cachefixture.h"
#include "simpledeviceslistwidget/simpledeviceslistwidget.h"
#include "stores/objecttreereader.h"
#include "qmltreemodel/standardtreemodel.h"

namespace {

// Groups: A(1) > A1(2), A2(3, empty); B(4); E(5, empty); P(6) > C(7, empty).
// Objects: 17 Truck and 18 Bus in A1, 20 Car in A, 21 Van in B.
void addBaseAccount(const CacheFixture &cache)
{
    // An empty QVariant as the last argument makes a top-level group.
    cache.addGroup(1, "A", QVariant());
    cache.addGroup(2, "A1", 1);
    cache.addGroup(3, "A2", 1);
    cache.addGroup(4, "B", QVariant());
    cache.addGroup(5, "E", QVariant());
    cache.addGroup(6, "P", QVariant());
    cache.addGroup(7, "C", 6);
    cache.addObject(17, "Truck", 2);
    cache.addObject(18, "Bus", 2);
    cache.addObject(20, "Car", 1);
    cache.addObject(21, "Van", 4);
}

// Writes the tree as text by recursion: rows are joined by commas, and the children of a row
// follow it in braces, as in "A{A1{[18] Bus,[17] Truck},[20] Car}". A row without children gets no
// braces.
QString dump(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        QString text = index.data().toString();
        if (model->rowCount(index) > 0)
            text += "{" + dump(model, index) + "}";
        rows << text;
    }
    return rows.join(',');
}

// Lists each row as id=state, a parent before its children, separated by spaces. States are the
// Qt::CheckState numbers: 0 unchecked, 1 partly checked, 2 checked. For example, "-2=1 18=0 17=2"
// is group 2 with only object 17 checked.
QString checkDump(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        rows << QString("%1=%2").arg(index.data(SimpleDevicesListWidget::IdRole).toInt())
                    .arg(index.data(Qt::CheckStateRole).toInt());
        const QString below = checkDump(model, index);
        if (!below.isEmpty())
            rows << below;
    }
    return rows.join(' ');
}

// Finds a row by its role id, so -2 is group 2 and 17 is object 17.
QModelIndex rowById(SimpleDevicesListWidget &view, int id)
{
    const QModelIndexList found =
        view.treeModel()->findItems(nullptr, 0, id, SimpleDevicesListWidget::IdRole, 1);
    // value(0) gives an invalid index when nothing matched, where at(0) would fail on the empty
    // list.
    return found.value(0);
}

using IdList = QList<int>;

// A check-box tree of "MAINDB", fully expanded and on screen.
void showCheckTree(SimpleDevicesListWidget &view)
{
    view.setCatalogue(std::make_shared<ObjectTreeReader>("MAINDB"));
    view.setCheckable(true);
    view.reload();
    // Rows under a collapsed parent have no rectangle on screen, and the mouse tests need one to
    // aim at.
    view.expandAll();
    view.resize(300, 400);
    view.show();
}

} // namespace

class TestSimpleDevicesListWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode moves the standard paths to a separate place, so the icon test does not write
        // into the user's own data folder.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Without a catalogue reload() must cope and leave no rows and an empty header, even though
    // the tables hold data.
    void noCatalogueGivesEmptyTree()
    {
        CacheFixture cache;
        addBaseAccount(cache);
        SimpleDevicesListWidget view;
        view.reload();
        QCOMPARE(view.model()->rowCount(), 0);
        QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(), QString());
    }

    void treeFromTables_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("expected");

        // Base case with no extra statements: A2, E and C hold no objects and are left out, and so
        // is P, whose only child is the empty C. Within a group, subgroups come before objects.
        QTest::newRow("groups-and-objects-empty-groups-hidden")
            << QStringList() << "A{A1{[18] Bus,[17] Truck},[20] Car},B{[21] Van}";
        // Object 30 names group 99, which does not exist, and object 31 has no group at all; both
        // land in the same extra row at the top.
        QTest::newRow("unknown-and-null-group-under-no-group")
            << QStringList{"insert into device (id_dev, name, id_dev_group) values (30, 'Lost', 99)",
                           "insert into device (id_dev, name, id_dev_group) values (31, 'Nowhere', NULL)"}
            << "Без группы{[31] Nowhere,[30] Lost},A{A1{[18] Bus,[17] Truck},[20] Car},B{[21] Van}";
        QTest::newRow("group-zero-is-no-group")
            << QStringList{"insert into device (id_dev, name, id_dev_group) values (32, 'Free', 0)"}
            << "Без группы{[32] Free},A{A1{[18] Bus,[17] Truck},[20] Car},B{[21] Van}";
        // Group 8 names a missing parent 77, so it does not appear, and its object 40 moves to the
        // row for objects without a group instead of being lost.
        QTest::newRow("group-under-missing-parent-not-read")
            << QStringList{"insert into dev_groups (id_dev_group, name, id_parent) values (8, 'Orphan', 77)",
                           "insert into device (id_dev, name, id_dev_group) values (40, 'Stray', 8)"}
            << "Без группы{[40] Stray},A{A1{[18] Bus,[17] Truck},[20] Car},B{[21] Van}";
        // Names are kept as they are, tags included. The new group comes first because "<" sorts
        // before "A".
        QTest::newRow("markup-and-cyrillic-names-shown-as-text")
            << QStringList{"insert into dev_groups (id_dev_group, name, id_parent) values (9, '<b>Склад</b>', NULL)",
                           "insert into device (id_dev, name, id_dev_group) values (41, 'Погрузчик <i>№2</i>', 9)"}
            << "<b>Склад</b>{[41] Погрузчик <i>№2</i>},A{A1{[18] Bus,[17] Truck},[20] Car},B{[21] Van}";
        // The second row for group 10 names the group as its own parent. Reading must not follow
        // that loop without end, and the group and its object must each appear once.
        QTest::newRow("repeated-group-id-naming-itself-ends")
            << QStringList{"insert into dev_groups (id_dev_group, name, id_parent) values (10, 'Loop', NULL)",
                           "insert into dev_groups (id_dev_group, name, id_parent) values (10, 'Loop', 10)",
                           "insert into device (id_dev, name, id_dev_group) values (50, 'Spinner', 10)"}
            << "A{A1{[18] Bus,[17] Truck},[20] Car},B{[21] Van},Loop{[50] Spinner}";
    }

    void treeFromTables()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, expected);
        CacheFixture cache;
        addBaseAccount(cache);
        // The extra statements run after the base data and before reload(), which reads the
        // tables.
        cache.runAll(statements);

        SimpleDevicesListWidget view;
        // The tester is attached before the first reload(), so it watches the model while it is
        // being filled. In fatal mode a broken model rule stops the run at once.
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        view.setCatalogue(std::make_shared<ObjectTreeReader>("MAINDB"));
        view.reload();
        QCOMPARE(dump(view.model()), expected);
        QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(), QString("Все объекты"));

        // A second reload starts from scratch.
        view.reload();
        // Rows of the first load must be gone, or each of them would show up twice.
        QCOMPARE(dump(view.model()), expected);
    }

    void rowRoles_data()
    {
        QTest::addColumn<bool>("checkable");
        QTest::newRow("check-box-mode") << true;
        QTest::newRow("single-selection") << false;
    }

    void rowRoles()
    {
        QFETCH(bool, checkable);
        CacheFixture cache;
        addBaseAccount(cache);
        // Group 99 does not exist, so this object brings up the row with id 0 that is looked up
        // below.
        cache.addObject(30, "Lost", 99);
        SimpleDevicesListWidget view;
        view.setCatalogue(std::make_shared<ObjectTreeReader>("MAINDB"));
        view.setCheckable(checkable);
        view.reload();

        const QModelIndex noGroup = rowById(view, 0);
        const QModelIndex group = rowById(view, -2);
        const QModelIndex object = rowById(view, 17);
        QCOMPARE(noGroup.data().toString(), QString("Без группы"));
        QCOMPARE(noGroup.row(), 0);
        QCOMPARE(group.data(SimpleDevicesListWidget::KindRole).toString(), QString("group"));
        QCOMPARE(noGroup.data(SimpleDevicesListWidget::KindRole).toString(), QString("group"));
        QCOMPARE(object.data(SimpleDevicesListWidget::KindRole).toString(), QString("dev"));
        QCOMPARE(object.data().toString(), QString("[17] Truck"));
        // 75 is QFont::Bold on the 0 to 99 weight scale.
        QCOMPARE(group.data(Qt::FontRole).value<QFont>().weight(), 75);
        QCOMPARE(group.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(12, 69, 125));
        // An invalid value means the model sets no font for objects, so the view's own font
        // applies.
        QCOMPARE(object.data(Qt::FontRole).isValid(), false);

        const bool userCheckable = view.model()->flags(object) & Qt::ItemIsUserCheckable;
        QCOMPARE(userCheckable, checkable);
        // A view draws a check box whenever this role holds a value, so in single selection the
        // role has to be empty, not merely unchecked.
        QCOMPARE(object.data(Qt::CheckStateRole).isValid(), checkable);
        if (checkable)
            QCOMPARE(group.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    // An object's icon is read from a picture file named after the number stored with the object,
    // 5.png here, in the data folder.
    void objectIconFromDataFolder()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/images/devices";
        QVERIFY(QDir().mkpath(folder));
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(folder + "/5.png"));
        // An earlier run or another test may have left this file, and the second object relies on
        // its absence.
        QFile::remove(folder + "/6.png");

        CacheFixture cache;
        // The last argument is the icon number: 5 has a picture, 6 has none.
        cache.addObject(60, "With icon", 0, 5);
        cache.addObject(61, "Without icon", 0, 6);
        SimpleDevicesListWidget view;
        view.setCatalogue(std::make_shared<ObjectTreeReader>("MAINDB"));
        view.reload();
        QCOMPARE(rowById(view, 60).data(Qt::DecorationRole).value<QIcon>().isNull(), false);
        // Without a picture the role stays empty, so the view has no decoration to draw.
        QCOMPARE(rowById(view, 61).data(Qt::DecorationRole).isValid(), false);
    }

    void pressToggles_data()
    {
        QTest::addColumn<IdList>("checked");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QString>("expected");

        // Only 17 of the group's two objects is checked, so the group is partly checked. Pressing
        // it checks both, which leaves the parent A partly checked because object 20 is still off.
        QTest::newRow("partly-checked-group-checks-subtree")
            << IdList{17} << -2 << "-1=1 -2=2 18=2 17=2 20=0 -4=0 21=0";
        QTest::newRow("checked-group-unchecks-subtree")
            << IdList{-1} << -1 << "-1=0 -2=0 18=0 17=0 20=0 -4=0 21=0";
        // 18 is already checked; pressing 17 completes the group, so its row turns from partly
        // checked to checked and A to partly checked.
        QTest::newRow("last-object-completes-its-group")
            << IdList{18} << 17 << "-1=1 -2=2 18=2 17=2 20=0 -4=0 21=0";
        // Unchecking 20 takes A from checked to partly checked, while A1 below it and the separate
        // group B keep their full check.
        QTest::newRow("checked-object-unchecks-and-group-goes-partly")
            << IdList{-4, -1} << 20 << "-1=1 -2=2 18=2 17=2 20=0 -4=2 21=2";
    }

    void pressToggles()
    {
        QFETCH(IdList, checked);
        QFETCH(int, pressed);
        QFETCH(QString, expected);
        CacheFixture cache;
        addBaseAccount(cache);
        SimpleDevicesListWidget view;
        showCheckTree(view);
        // Row rectangles are only reliable once the window is shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setSelectedIds(checked);

        // The middle of the row is pressed, not the check box itself; the test after this one
        // covers the box.
        const QRect rect = view.visualRect(rowById(view, pressed));
        QVERIFY(rect.isValid());
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        // The state is compared after the release, so a second toggle on release would be noticed.
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QCOMPARE(checkDump(view.model()), expected);
    }

    // A click on the box could be handled both by the view's press handling and by the item
    // delegate. Two toggles would cancel out and leave the row unchecked, so the state is checked
    // after each of two clicks.
    void clickOnCheckBoxTogglesOnce()
    {
        CacheFixture cache;
        addBaseAccount(cache);
        SimpleDevicesListWidget view;
        showCheckTree(view);
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QModelIndex row = rowById(view, 21);
        // Builds the same kind of option the view uses for painting, so the style can tell where
        // the check box lies in the row.
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = view.visualRect(row);
        // Without this feature the style reserves no room for a check box and would give no usable
        // rectangle.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    // Each row gives the ids to check and the two forms of the answer: one with whole groups named
    // by their ids, the other with objects only.
    void selectedIdsInCheckBoxMode_data()
    {
        QTest::addColumn<IdList>("checked");
        QTest::addColumn<IdList>("withGroups");
        QTest::addColumn<IdList>("devicesOnly");

        QTest::newRow("nothing-checked") << IdList() << IdList() << IdList();
        // A fully checked group that holds only objects is given by its id alone, so -2 stands for
        // 18 and 17.
        QTest::newRow("full-group-of-objects-is-its-negative-id")
            << IdList{-2} << IdList{-2} << IdList{18, 17};
        QTest::newRow("one-object") << IdList{17} << IdList{17} << IdList{17};
        QTest::newRow("no-group-row-is-zero") << IdList{0} << IdList{0} << IdList{30};
        // Van is the only object in B, so checking 21 makes the group complete and the answer
        // names -4 instead.
        QTest::newRow("checked-objects-complete-their-group")
            << IdList{21} << IdList{-4} << IdList{21};
        // A holds a subgroup, so its answer is -1 followed by its objects one by one. The checked
        // subgroup A1 does not appear as -2.
        QTest::newRow("group-with-subgroup-lists-objects-after-the-subgroup")
            << IdList{-1} << IdList{-1, 18, 17, 20} << IdList{18, 17, 20};
        QTest::newRow("unknown-ids-ignored")
            << IdList{999, -999, 17} << IdList{17} << IdList{17};
        // Object 30 is alone in the row with id 0 and so completes it. The answer follows the
        // order of the tree, with that row first.
        QTest::newRow("object-and-group")
            << IdList{30, -2} << IdList{0, -2} << IdList{30, 18, 17};
    }

    void selectedIdsInCheckBoxMode()
    {
        QFETCH(IdList, checked);
        QFETCH(IdList, withGroups);
        QFETCH(IdList, devicesOnly);
        CacheFixture cache;
        addBaseAccount(cache);
        // Gives the row for objects without a group its only member; several data rows depend on
        // it.
        cache.addObject(30, "Lost", 99);
        SimpleDevicesListWidget view;
        view.setCatalogue(std::make_shared<ObjectTreeReader>("MAINDB"));
        view.setCheckable(true);
        view.reload();
        view.setSelectedIds(checked);
        QCOMPARE(view.selectedIds(false), withGroups);
        QCOMPARE(view.selectedIds(true), devicesOnly);

        // Restoring the answer in a fresh tree gives the same choice.
        SimpleDevicesListWidget restored;
        restored.setCatalogue(std::make_shared<ObjectTreeReader>("MAINDB"));
        restored.setCheckable(true);
        restored.reload();
        // The list can name a group and its objects together, such as -1, 18, 17 and 20. Selecting
        // must therefore set the check and not toggle it, or the objects would be switched off
        // again.
        restored.setSelectedIds(withGroups);
        QCOMPARE(restored.selectedIds(true), devicesOnly);
    }

    void singleSelection_data()
    {
        QTest::addColumn<IdList>("ids");
        QTest::addColumn<IdList>("expected");
        // Only one row can be current, so the first id wins and 21 is dropped.
        QTest::newRow("first-id-becomes-current") << IdList{17, 21} << IdList{17};
        QTest::newRow("unknown-id-leaves-no-current") << IdList{999} << IdList();
        // Single selection picks objects only, so the id of an existing group selects nothing.
        QTest::newRow("group-ids-are-not-matched") << IdList{-2} << IdList();
        QTest::newRow("empty-list") << IdList() << IdList();
    }

    void singleSelection()
    {
        QFETCH(IdList, ids);
        QFETCH(IdList, expected);
        CacheFixture cache;
        addBaseAccount(cache);
        SimpleDevicesListWidget view;
        view.setCatalogue(std::make_shared<ObjectTreeReader>("MAINDB"));
        view.reload();
        view.setSelectedIds(ids);
        QCOMPARE(view.selectedIds(false), expected);
        // The current row is always an object here, so asking for objects only makes no difference
        // to the answer.
        QCOMPARE(view.selectedIds(true), expected);

        // Pressing a row in single selection changes no check state.
        view.onPressed(rowById(view, 21));
        // The role must stay empty, since writing even an unchecked state would make a check box
        // appear on the row.
        QCOMPARE(rowById(view, 21).data(Qt::CheckStateRole).isValid(), false);
    }
};

QTEST_MAIN(TestSimpleDevicesListWidget)
#include "tst_simpledeviceslistwidget.moc"
