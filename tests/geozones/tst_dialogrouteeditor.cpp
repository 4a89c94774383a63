/*
 * Tests the dialog that edits the points of a route, with a tree of geozones to choose from and an
 * ordered list of chosen points. A point is a signed number: the geozone's id to pass it, the
 * negated id to avoid it, so 5 and -5 name the same geozone. Each test gets a newly shown dialog
 * from init(), fills the list with setRoutePoints(), acts through the buttons or the model, and
 * reads the outcome as texts, signed points or routePoints().
 */
#include <QDialogButtonBox>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "geozones/dialogrouteeditor.h"
#include "simplegeozoneslistwidget/simplegeozonestreeview.h"

namespace {

QJsonObject group(int id, const QString &name, int level)
{
    return QJsonObject{{"id", id}, {"name", name}, {"idParent", 0}, {"level", level}};
}

QJsonObject geozone(int id, const QString &name, int idGroup)
{
    return QJsonObject{{"id", id}, {"name", name}, {"type", 0}, {"radius", 0.0}, {"isBorder", false},
                       {"idGroup", idGroup}};
}

}

class TestDialogRouteEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pointsShown();
    void addButtons_data();
    void addButtons();
    void removeSelected();
    void rowsMoveAndNeverNest();
    void okReturnsTheListedOrder();
    void cancelLeavesPoints();

private:
    void selectTree(int id);
    QPushButton *button(const char *name) const { return m_editor->findChild<QPushButton *>(QLatin1String(name)); }
    QStringList texts() const;
    QList<int> points() const;

    // Groups: Базы(-1) with Склад(3) and Депо(4); Клиенты(-2) with Магазин(5).
    QList<QJsonObject> m_groups{group(1, "Базы", 0), group(2, "Клиенты", 0)};
    // The rows stand in name order, so the ids run 4, 5, 3 and match neither the row numbers nor
    // an order by id.
    QList<QJsonObject> m_geozones{geozone(4, "Депо", 1), geozone(5, "Магазин", 2), geozone(3, "Склад", 1)};
    // The dialog deletes itself some time after it closes. A QPointer then turns null, which the
    // closing tests wait for.
    QPointer<DialogRouteEditor> m_editor;
};

void TestDialogRouteEditor::init()
{
    m_editor = new DialogRouteEditor;
    m_editor->setGeozones(m_groups, m_geozones);
    m_editor->init();
    m_editor->show();
}

void TestDialogRouteEditor::cleanup()
{
    // Does nothing when the dialog has already gone and the pointer is null.
    delete m_editor;
}

// Takes a tree id: positive for a geozone, negated for a group, 0 for the root. So 4 selects Депо
// and -1 selects the group Базы.
void TestDialogRouteEditor::selectTree(int id)
{
    SimpleGeozonesTreeView *tree = m_editor->geozonesTree();
    const QModelIndex index = tree->indexOfId(id);
    QVERIFY(index.isValid());
    tree->setCurrentIndex(index);
}

QStringList TestDialogRouteEditor::texts() const
{
    QStringList result;
    for (int row = 0; row < m_editor->pointsModel()->rowCount(); ++row)
        result << m_editor->pointsModel()->item(row)->text();
    return result;
}

// Reads the signed number under PointRole, because the text is the same for a geozone to pass and
// one to avoid.
QList<int> TestDialogRouteEditor::points() const
{
    QList<int> result;
    for (int row = 0; row < m_editor->pointsModel()->rowCount(); ++row)
        result << m_editor->pointsModel()->item(row)->data(DialogRouteEditor::PointRole).toInt();
    return result;
}

void TestDialogRouteEditor::pointsShown()
{
    QCOMPARE(m_editor->windowTitle(), QStringLiteral("Точки маршрута"));
    QVERIFY(m_editor->isModal());
    // 3 is passed and -5 avoided, while -17 and 0 match no geozone. The unknown ones keep their
    // number, sign included, in both the text and the data, so they are not lost by opening the
    // editor.
    m_editor->setRoutePoints({3, -5, -17, 0});
    QCOMPARE(texts(), QStringList({"Склад", "Магазин", "Нет данных: ID -17", "Нет данных: ID 0"}));
    QCOMPARE(points(), QList<int>({3, -5, -17, 0}));
    MyStandardItemModel *model = m_editor->pointsModel();
    QCOMPARE(model->item(1)->foreground().color(), QColor("red"));
    // A decoration set on the item is enough, even if its icon turns out to be null.
    QVERIFY(!model->item(1)->icon().isNull() || model->item(1)->data(Qt::DecorationRole).isValid());
    QVERIFY(!model->item(0)->data(Qt::ForegroundRole).isValid());
    // An unknown geozone to avoid is not coloured.
    QVERIFY(!model->item(2)->data(Qt::ForegroundRole).isValid());
}

void TestDialogRouteEditor::addButtons_data()
{
    QTest::addColumn<int>("treeId");
    QTest::addColumn<bool>("exclude");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("geozone-to-pass") << 5 << false << QList<int>{5};
    QTest::newRow("geozone-to-avoid") << 5 << true << QList<int>{-5};
    // A group's tree id is negative, so if it were taken as a point it would read as a geozone to
    // avoid. Groups and the root must therefore add nothing with either button.
    QTest::newRow("group-adds-nothing") << -1 << false << QList<int>{};
    QTest::newRow("root-adds-nothing") << 0 << true << QList<int>{};
}

void TestDialogRouteEditor::addButtons()
{
    QFETCH(int, treeId);
    QFETCH(bool, exclude);
    QFETCH(QList<int>, expected);
    m_editor->setRoutePoints({});
    selectTree(treeId);
    button(exclude ? "btnRouteAddExcludeGeozone" : "btnRouteAddGeozone")->click();
    QCOMPARE(points(), expected);
    if (!expected.isEmpty()) {
        QCOMPARE(texts(), QStringList{"Магазин"});
        QCOMPARE(m_editor->pointsModel()->item(0)->data(Qt::ForegroundRole).isValid(), exclude);
        // The same geozone may be added again.
        button(exclude ? "btnRouteAddExcludeGeozone" : "btnRouteAddGeozone")->click();
        QCOMPARE(points().size(), 2);
    }
}

void TestDialogRouteEditor::removeSelected()
{
    // Rows 0, 2 and 3 hold 3, 5 and -3, so both 4s stay. The gap matters: if row 0 went first and
    // the old numbers were still used, row 2 would by then be -3, and 5 would be left behind.
    m_editor->setRoutePoints({3, 4, 5, -3, 4});
    auto *list = m_editor->findChild<QListView *>(QStringLiteral("listRoutePoints"));
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QItemSelectionModel *selection = list->selectionModel();
    for (int row : {0, 2, 3})
        selection->select(m_editor->pointsModel()->index(row, 0), QItemSelectionModel::Select);
    button("btnRouteRemoveGeozone")->click();
    QCOMPARE(points(), QList<int>({4, 4}));
}

void TestDialogRouteEditor::rowsMoveAndNeverNest()
{
    m_editor->setRoutePoints({3, 4, 5});
    MyStandardItemModel *model = m_editor->pointsModel();
    // Rows can be dragged, never dropped onto; only between rows.
    QCOMPARE(int(model->flags(model->index(0, 0))), 37);
    // The row's 37 is selectable 1, drag enabled 4 and enabled 32, without the 8 for drop enabled.
    // The empty index stands for the top level and has just that 8, and index(7, 0) lies outside
    // the three rows, so it is the same empty index.
    QCOMPARE(int(model->flags(QModelIndex())), 8);
    QCOMPARE(int(model->flags(model->index(7, 0))), 8);
    auto *list = m_editor->findChild<QListView *>(QStringLiteral("listRoutePoints"));
    QCOMPARE(list->dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(list->defaultDropAction(), Qt::MoveAction);
    QVERIFY(!list->dragDropOverwriteMode());
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // What the list does for a drag of the first row below the last: the
    // row is inserted between rows at the top level, then the source goes.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0)}));
    // Row 3 is one past the last row and the parent is the top level. The drop gives 3, 4, 5, 3,
    // and removing row 0 then leaves 4, 5, 3.
    QVERIFY(model->canDropMimeData(data.get(), Qt::MoveAction, 3, 0, QModelIndex()));
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, QModelIndex()));
    model->removeRow(0);
    QCOMPARE(points(), QList<int>({4, 5, 3}));
    for (int row = 0; row < model->rowCount(); ++row)
        QCOMPARE(model->rowCount(model->index(row, 0)), 0);
}

void TestDialogRouteEditor::okReturnsTheListedOrder()
{
    m_editor->setRoutePoints({-17, 3});
    selectTree(4);
    button("btnRouteAddExcludeGeozone")->click();
    QSignalSpy accepted(m_editor.data(), &QDialog::accepted);
    m_editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.count(), 1);
    // Read straight after the click, while the dialog still exists; its deletion waits for the
    // event loop, which QTRY_VERIFY runs. The unknown -17 comes back unchanged and the avoided
    // Депо is appended as -4.
    QCOMPARE(m_editor->routePoints(), QList<int>({-17, 3, -4}));
    QTRY_VERIFY(m_editor.isNull());

    // An empty list gives no points.
    init();
    m_editor->setRoutePoints({});
    m_editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(m_editor->routePoints(), QList<int>());
}

void TestDialogRouteEditor::cancelLeavesPoints()
{
    m_editor->setRoutePoints({3, 5});
    selectTree(4);
    button("btnRouteAddGeozone")->click();
    m_editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    // The list held 3, 5, 4 when Cancel was clicked, yet routePoints() gives the points as they
    // were set.
    QCOMPARE(m_editor->routePoints(), QList<int>({3, 5}));
    QTRY_VERIFY(m_editor.isNull());
}

QTEST_MAIN(TestDialogRouteEditor)
#include "tst_dialogrouteeditor.moc"
