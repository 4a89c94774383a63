/*
 * Checks the geozone tree's model, view and search widget against a cache database that init
 * creates in a temporary directory and fills from Fixture. The model gets its rows from reader
 * functions or from a client's lists and rebuilds them on reload. Most checks turn the visible
 * tree into indented lines with dump and compare them with ExpectedTree or a part of it. Groups
 * appear there under their negated ids, geozones under their own, and the root under 0.
 */
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "general/sharednames.h"
#include "general/useraccount.h"
#include "geozones/geozonesclient.h"
#include "simplegeozoneslistwidget/simplegeozonestreemodel.h"
#include "simplegeozoneslistwidget/simplegeozonestreeview.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "stores/geozonestore.h"

namespace {

using Model = SimpleGeozonesTreeModel;

// The tree and the geozones as the cache holds them, read through the store.
Model::RowsReader cachedGroups()
{
    // The store is created inside the function, so each call reads the database as it is then; a
    // reload sees changed rows.
    return [] { return GeoZoneStore(SharedNames::MainDatabase).groupTree(); };
}

Model::RowsReader cachedGeozones()
{
    return [] { return GeoZoneStore(SharedNames::MainDatabase).geoZoneNames(); };
}

// Groups: Склады(1); Клиенты(2) with Магазины(3) holding Ночные(5), and
// Аптеки(4); Архив(6), empty. Geozones 10..17: two in Склады, one each in
// Магазины, Аптеки and Ночные, one without group, one of a deleted group and
// one with group 0.
const char *const Fixture[] = {
    "insert into geozones_groups (id, name, id_parent) values (1, 'Склады', NULL), (2, 'Клиенты', NULL), "
    "(3, 'Магазины', 2), (4, 'Аптеки', 2), (5, 'Ночные', 3), (6, 'Архив', NULL)",
    "insert into geozones (id, name, id_group, id_org, geozone) values "
    "(10, 'Склад (Север)', 1, 1, ''), (11, 'склад.юг', 1, 1, ''), (12, 'Магазин 1', 3, 1, ''), "
    "(13, 'Аптека', 4, 1, ''), (14, 'Без группы', NULL, 1, ''), (15, 'Сирота', 99, 1, ''), "
    "(16, 'Ночной магазин', 5, 1, ''), (17, 'Zeta', 0, 1, '')",
};

// 15 lines: the root, 6 groups and 8 geozones. Subgroups come before the geozones of the same
// parent, as Ночные before Магазин 1. Geozones with no group, group 0 or a deleted group hang
// directly under the root, after the groups.
const QStringList ExpectedTree = {
    "Все геозоны [0]",
    "  Архив [-6]",
    "  Клиенты [-2]",
    "    Аптеки [-4]",
    "      Аптека [13]",
    "    Магазины [-3]",
    "      Ночные [-5]",
    "        Ночной магазин [16]",
    "      Магазин 1 [12]",
    "  Склады [-1]",
    "    Склад (Север) [10]",
    "    склад.юг [11]",
    "  Zeta [17]",
    "  Без группы [14]",
    "  Сирота [15]",
};

// Walks the tree depth first, with two spaces per level. It sees the model's current rows, so rows
// hidden by a search are missing from the lines.
void dump(const QAbstractItemModel &model, const QModelIndex &parent, int depth, QStringList *lines)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        lines->append(QString(depth * 2, ' ') + QStringLiteral("%1 [%2]").arg(index.data().toString())
                      .arg(index.data(Model::IdRole).toInt()));
        dump(model, index, depth + 1, lines);
    }
}

QStringList dump(const QAbstractItemModel &model)
{
    QStringList lines;
    dump(model, QModelIndex(), 0, &lines);
    return lines;
}

// The index is invalid when the id is not in the tree at the moment. Look it up again after a
// reload or a search instead of keeping it.
QModelIndex indexOf(SimpleGeozonesTreeView &view, int id)
{
    return view.indexOfId(id);
}

void check(SimpleGeozonesTreeView &view, int id, Qt::CheckState state = Qt::Checked)
{
    // Goes through setData, the way a click on the check box does, so parents and children are
    // updated as well.
    QVERIFY(view.treeModel.setData(indexOf(view, id), int(state), Qt::CheckStateRole));
}

}

class TestSimpleGeozones : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void treeShape_data();
    void treeShape();
    void emptyAccountShowsOnlyTheRoot();
    void checkedIdsBothWays();
    void setCheckedIdsSkipsHiddenAndNeedsCheckBoxes();
    void reloadKeepsExpansionChecksAndCurrent();
    void setCurrentIdFallsBackToFirstRow();
    void searchIsLiteralAndIgnoresCase_data();
    void searchIsLiteralAndIgnoresCase();
    void checkedOnlySwitchSurvivesReload();

private:
    // Holds the directory of the cache database; destroying it deletes the files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSimpleGeozones::init()
{
    // A new directory for each test keeps changes such as the deleted rows of one test away from
    // the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(CacheDatabase::open(m_dir->path()));
    QSqlQuery query(QSqlDatabase::database(SharedNames::MainDatabase));
    for (const char *statement : Fixture)
        QVERIFY2(query.exec(QString::fromUtf8(statement)), qPrintable(query.lastError().text()));
}

void TestSimpleGeozones::cleanup()
{
    // The database is closed first, because some platforms do not delete files that are still
    // open.
    CacheDatabase::close();
    m_dir.reset();
}

void TestSimpleGeozones::treeShape_data()
{
    // The same expected tree is checked for both ways of feeding the model, so they cannot drift
    // apart.
    QTest::addColumn<bool>("fromClientRows");
    QTest::newRow("from-connection") << false;
    QTest::newRow("from-client-rows") << true;
}

void TestSimpleGeozones::treeShape()
{
    QFETCH(bool, fromClientRows);
    UserAccount account;
    account.idUser = 1;
    account.idOrg = 1;
    // Without a connection the client has just what it loads from the cache. It is declared before
    // the view, so the lists the model points to outlive it.
    GeoZonesClient client(nullptr, &account);
    client.loadFromDatabase();

    SimpleGeozonesTreeView view;
    // The tester watches the model's signals and indexes during the reload and reports a broken
    // one as a test failure.
    QAbstractItemModelTester tester(&view.treeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (fromClientRows) {
        view.treeModel.setGroupsSource(&client.groups());
        view.treeModel.setGeozonesSource(&client.geoZones());
    } else {
        view.treeModel.setReaders(cachedGroups(), cachedGeozones());
    }
    view.reload(true);
    QCOMPARE(dump(view.treeModel), ExpectedTree);
    const QModelIndex root = view.treeModel.index(0, 0);
    QCOMPARE(root.data(Model::KindRole).toString(), QStringLiteral("group"));
    // The root is coloured like a group, while a geozone returns no colour and keeps the default
    // of the view.
    QCOMPARE(root.data(Qt::ForegroundRole).value<QColor>(), QColor("darkblue"));
    QCOMPARE(indexOf(view, 13).data(Model::KindRole).toString(), QStringLiteral("geo"));
    QVERIFY(!indexOf(view, 13).data(Qt::ForegroundRole).isValid());
    // Check boxes appear only after setCheckable(true), which this test does not call.
    QVERIFY(!(view.treeModel.flags(root) & Qt::ItemIsUserCheckable));
    QCOMPARE(view.treeModel.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Геозона"));

    // Groups alone, as the group choice shows them.
    view.treeModel.loadGroups();
    // The root and the 6 groups, without the 8 geozones.
    QCOMPARE(dump(view.treeModel).size(), 7);
}

void TestSimpleGeozones::emptyAccountShowsOnlyTheRoot()
{
    QSqlQuery query(QSqlDatabase::database(SharedNames::MainDatabase));
    // The rows are deleted before the readers are set, so the first load already finds empty
    // tables.
    QVERIFY(query.exec("delete from geozones"));
    QVERIFY(query.exec("delete from geozones_groups"));
    SimpleGeozonesTreeView view;
    view.treeModel.setReaders(cachedGroups(), cachedGeozones());
    view.reload(true);
    QCOMPARE(dump(view.treeModel), QStringList({"Все геозоны [0]"}));

    // Without a connection or lists nothing is built at all.
    SimpleGeozonesTreeView none;
    // No data source and an empty one differ: without a source even the root is missing.
    none.reload(true);
    QCOMPARE(none.treeModel.rowCount(), 0);
}

void TestSimpleGeozones::checkedIdsBothWays()
{
    SimpleGeozonesTreeView view;
    view.treeModel.setCheckable(true);
    view.treeModel.setReaders(cachedGroups(), cachedGeozones());
    view.reload(true);
    QVERIFY(view.treeModel.flags(indexOf(view, 0)) & Qt::ItemIsUserCheckable);
    // checkedIds(false) gives the short form, with a fully checked group standing for its content;
    // checkedIds(true) lists the geozones themselves.
    QCOMPARE(view.treeModel.checkedIds(false), QList<int>());

    // A group without subgroups stands for its geozones.
    check(view, -1);
    QCOMPARE(view.treeModel.checkedIds(false), QList<int>({-1}));
    QCOMPARE(view.treeModel.checkedIds(true), QList<int>({10, 11}));
    // Склады is one of several branches, so the root is only partly checked.
    QCOMPARE(indexOf(view, 0).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));

    // Restoring a stored choice: geozones first, then groups by negated id.
    view.treeModel.setCheckedIds({10, 13, -6});
    // The result follows the order of the tree, not that of the argument. The empty group 6 adds
    // no geozone.
    QCOMPARE(view.treeModel.checkedIds(true), QList<int>({13, 10}));
    // Аптеки is reported as -4 because 13 is its only geozone. Склады has just one of two checked,
    // so 10 stands alone. The empty Архив keeps its own check and gives -6.
    QCOMPARE(view.treeModel.checkedIds(false), QList<int>({-6, -4, 10}));
    // Setting the ids replaces the former choice, in which 11 was checked.
    QCOMPARE(indexOf(view, 11).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Id 0 is the root, so all 8 geozones become checked, and the short form starts with the
    // root's own id.
    view.treeModel.setCheckedIds({0});
    QCOMPARE(view.treeModel.checkedIds(true), QList<int>({13, 16, 12, 10, 11, 17, 14, 15}));
    QCOMPARE(view.treeModel.checkedIds(false).first(), 0);
}

void TestSimpleGeozones::setCheckedIdsSkipsHiddenAndNeedsCheckBoxes()
{
    SimpleGeozonesWidget widget;
    widget.setCheckable(true);
    widget.setReaders(cachedGroups(), cachedGeozones());
    auto *search = widget.findChild<QLineEdit *>(QStringLiteral("edSearch"));
    QVERIFY(search);
    // The search leaves Магазин 1 (12) in the tree and hides Склад (Север) (10).
    search->setText(QStringLiteral("магаз"));
    widget.treeView.treeModel.setCheckedIds({10, 12});
    search->clear();
    // Only 12 was visible when the ids were set; 10 stays unchecked even after the search is
    // cleared.
    QCOMPARE(widget.treeView.treeModel.checkedIds(true), QList<int>({12}));

    SimpleGeozonesTreeView plain;
    plain.treeModel.setReaders(cachedGroups(), cachedGeozones());
    plain.reload(true);
    // Without check boxes the call has no effect, and the rows have no check state at all.
    plain.treeModel.setCheckedIds({10, 12});
    QCOMPARE(plain.treeModel.checkedIds(true), QList<int>());
    QVERIFY(!indexOf(plain, 10).data(Qt::CheckStateRole).isValid());
}

void TestSimpleGeozones::reloadKeepsExpansionChecksAndCurrent()
{
    SimpleGeozonesTreeView view;
    view.treeModel.setCheckable(true);
    view.treeModel.setReaders(cachedGroups(), cachedGeozones());
    view.reload(true);
    // The parents are expanded from the root down. Склады is left collapsed, to show that the
    // reload restores the state instead of expanding everything.
    view.expand(indexOf(view, 0));
    view.expand(indexOf(view, -2));
    view.expand(indexOf(view, -3));
    check(view, 12);
    view.setCurrentId(13);

    view.reload(true);
    // The reload builds the rows anew, so the indexes are looked up again by id; ids are what
    // carries the state across.
    QVERIFY(view.isExpanded(indexOf(view, 0)));
    QVERIFY(view.isExpanded(indexOf(view, -2)));
    QVERIFY(view.isExpanded(indexOf(view, -3)));
    QVERIFY(!view.isExpanded(indexOf(view, -1)));
    QCOMPARE(view.treeModel.checkedIds(true), QList<int>({12}));
    QCOMPARE(view.currentIndex().data(Model::IdRole).toInt(), 13);

    // With false the expansion is still kept, but the checks are dropped.
    view.reload(false);
    QVERIFY(view.isExpanded(indexOf(view, -3)));
    QCOMPARE(view.treeModel.checkedIds(true), QList<int>());
}

void TestSimpleGeozones::setCurrentIdFallsBackToFirstRow()
{
    SimpleGeozonesTreeView view;
    view.treeModel.setReaders(cachedGroups(), cachedGeozones());
    view.reload(false);
    // Geozone 16 lies deepest, under 2, 3 and 5, and must be found although nothing has been
    // expanded.
    view.setCurrentId(16);
    QCOMPARE(view.currentIndex().data(Model::IdRole).toInt(), 16);
    view.setCurrentId(4242);
    // An id that is not in the tree selects the first row, the root.
    QCOMPARE(view.currentIndex(), view.treeModel.index(0, 0));
}

void TestSimpleGeozones::searchIsLiteralAndIgnoresCase_data()
{
    // The rows list the whole visible tree: a match brings its ancestors along, even if their own
    // names do not match.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("other-letter-case-with-groups")
        << "СКЛАД" << QStringList{"Все геозоны [0]", "  Склады [-1]", "    Склад (Север) [10]", "    склад.юг [11]"};
    QTest::newRow("bracket-is-a-character")
        << "(" << QStringList{"Все геозоны [0]", "  Склады [-1]", "    Склад (Север) [10]"};
    QTest::newRow("dot-is-a-character")
        << "." << QStringList{"Все геозоны [0]", "  Склады [-1]", "    склад.юг [11]"};
    QTest::newRow("nested-match-shows-ancestors")
        << "ночной" << QStringList{"Все геозоны [0]", "  Клиенты [-2]", "    Магазины [-3]", "      Ночные [-5]",
                                   "        Ночной магазин [16]"};
    // The geozone is called Аптека, which does not contain the text. It is shown because its group
    // matches.
    QTest::newRow("group-match-shows-its-geozones")
        << "аптеки" << QStringList{"Все геозоны [0]", "  Клиенты [-2]", "    Аптеки [-4]", "      Аптека [13]"};
    // These characters would be special in a pattern. Taken literally they occur in no name, so
    // not even the root remains.
    QTest::newRow("pattern-characters-match-nothing") << "[*" << QStringList{};
}

void TestSimpleGeozones::searchIsLiteralAndIgnoresCase()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    SimpleGeozonesWidget widget;
    widget.setReaders(cachedGroups(), cachedGeozones());
    // Watches the model while rows are hidden and shown again by the search.
    QAbstractItemModelTester tester(&widget.treeView.treeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
    widget.findChild<QLineEdit *>(QStringLiteral("edSearch"))->setText(text);
    QCOMPARE(dump(widget.treeView.treeModel), shown);
    // Matches deep in the tree must be seen without a click, so groups that still have rows are
    // expanded. Ids hidden by the search give an invalid index and are skipped.
    for (int id : {0, -1, -2, -3, -5}) {
        const QModelIndex index = indexOf(widget.treeView, id);
        if (index.isValid() && widget.treeView.treeModel.rowCount(index) > 0)
            QVERIFY(widget.treeView.isExpanded(index));
    }
    widget.findChild<QLineEdit *>(QStringLiteral("edSearch"))->clear();
    QCOMPARE(dump(widget.treeView.treeModel), ExpectedTree);
}

void TestSimpleGeozones::checkedOnlySwitchSurvivesReload()
{
    SimpleGeozonesWidget widget;
    widget.setCheckable(true);
    widget.setReaders(cachedGroups(), cachedGeozones());
    auto *onlyChecked = widget.findChild<QCheckBox *>(QStringLiteral("chBoxCheckedOnly"));
    QVERIFY(onlyChecked);
    // The widget is not shown in this test, so isVisible would be false in any case; isHidden
    // tells whether the row was hidden on purpose.
    QVERIFY(!onlyChecked->parentWidget()->isHidden());
    QCOMPARE(onlyChecked->text(), QStringLiteral("Показать только выбранные"));

    check(widget.treeView, -1);
    // The number counts geozones, here 10 and 11, not the checked group. It may be updated a
    // little later, so it is polled, while the tree is compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(onlyChecked->text(), QStringLiteral("Показать только выбранные (2)"), 1000);
    onlyChecked->setChecked(true);
    const QStringList checkedTree{"Все геозоны [0]", "  Склады [-1]", "    Склад (Север) [10]", "    склад.юг [11]"};
    QCOMPARE(dump(widget.treeView.treeModel), checkedTree);

    // The filter depends on the checks, so a reload that keeps them must show the same reduced
    // tree and leave the switch on.
    widget.reload(true);
    QVERIFY(onlyChecked->isChecked());
    QCOMPARE(dump(widget.treeView.treeModel), checkedTree);
    QTRY_COMPARE_WITH_TIMEOUT(onlyChecked->text(), QStringLiteral("Показать только выбранные (2)"), 1000);

    onlyChecked->setChecked(false);
    QCOMPARE(dump(widget.treeView.treeModel), ExpectedTree);

    SimpleGeozonesWidget plain;
    // Without check boxes there is nothing to filter by, so the row with the switch is hidden.
    QVERIFY(plain.findChild<QWidget *>(QStringLiteral("wgtCheckedOnly"))->isHidden());
}

QTEST_MAIN(TestSimpleGeozones)
#include "tst_simplegeozones.moc"
