/*
 * Checks the table of info rows under calls, mouse and keyboard, together with the store that
 * reads field and type lists from the cache database. The widget tests need no database:
 * fieldsOf() and infoRow() make their data, and infoRows() reads back what the table counts as
 * filled. A spare input row for a new key sits below the data in normal mode and above it in
 * search mode, which is why search tests find an added row at row 1. Tests that click or type
 * first wait until the window is exposed.
 */
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "configs.pb.h"
#include "device.pb.h"
#include "general/sharednames.h"
#include "dialogdeviceeditor/infofieldswidget.h"
#include "dialogdeviceeditor/infotableview.h"
#include "searchfixture.h"
#include "stores/typeliststore.h"
#include "quiet.h"

namespace {

PBInfoFields fieldsOf(const QList<QPair<int, QString>> &list)
{
    PBInfoFields fields;
    for (const auto &entry : list) {
        PBInfoField *field = fields.add_fields();
        field->set_id(entry.first);
        field->set_name(entry.second.toStdString());
    }
    return fields;
}

PBDeviceInfoRow infoRow(int idField, const QString &value)
{
    PBDeviceInfoRow row;
    row.set_idfield(idField);
    row.set_value(value.toStdString());
    return row;
}

}

class TestInfoFieldsWidget : public QObject
{
    Q_OBJECT
private slots:
    void loadInfoFields_data();
    void loadInfoFields();
    void loadDevTypes();
    void searchRows();
    void modesAndInputRow();
    void searchModeCrossDeletesAtOnce();
    void rowRemovedRightAfterChoosingItsKey();
    void searchValueCountsWhileTyped();
    void crossLeavesNoSelectedCell();
};

// Type -1 asks for all types, and a type no field has gives an empty list. The expected names are
// in alphabetical order, while the rows are inserted as Марка, Параметр, Гос. номер.
void TestInfoFieldsWidget::loadInfoFields_data()
{
    QTest::addColumn<int>("fieldType");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("text-fields") << 1 << QStringList{"Гос. номер", "Марка"};
    QTest::newRow("all-types") << -1 << QStringList{"Гос. номер", "Марка", "Параметр"};
    QTest::newRow("unused-type") << 7 << QStringList();
}

void TestInfoFieldsWidget::loadInfoFields()
{
    QFETCH(int, fieldType);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    QVERIFY(CacheDatabase::open(dir.path()));
    QVERIFY(CacheFixture::run("insert into object_info_fields (id_field, name, field_type) values "
                              "(1, 'Марка', 1), (50, 'Параметр', 2), (24, 'Гос. номер', 1)"));
    PBInfoFields fields;
    // A second call replaces what the first one filled.
    fields = TypeListStore(SharedNames::MainDatabase).infoFields(-1);
    fields = TypeListStore(SharedNames::MainDatabase).infoFields(fieldType);
    // Closed before the comparison, so that a failure, which returns at once, does not leave the
    // database open while its directory is removed.
    CacheDatabase::close();
    QStringList loaded;
    for (const PBInfoField &field : fields.fields())
        loaded << QString::fromStdString(field.name());
    QCOMPARE(loaded, names);
}

// The first call runs with no database open and must give an empty list, with nothing left of
// entry 99. The second must give type 2 before type 3, the reverse of the insertion.
void TestInfoFieldsWidget::loadDevTypes()
{
    PBDevTypes types;
    types.add_devtypes()->set_id(99);
    types = TypeListStore(SharedNames::MainDatabase).devTypes();
    QCOMPARE(types.devtypes_size(), 0);

    QTemporaryDir dir;
    QVERIFY(CacheDatabase::open(dir.path()));
    QVERIFY(CacheFixture::run("insert into dev_types (id_dev_type, name) values (3, 'Б'), (2, 'А')"));
    types = TypeListStore(SharedNames::MainDatabase).devTypes();
    CacheDatabase::close();
    QCOMPARE(types.devtypes_size(), 2);
    QCOMPARE(types.devtypes(0).id(), 2);
    QCOMPARE(QString::fromStdString(types.devtypes(1).name()), QStringLiteral("Б"));
}

// Two of the four rows survive. The value of field 24 is trimmed to А123, and row 99 is kept
// though no such field was set; the blank value of field 1 and the row with field id 0 are left
// out.
void TestInfoFieldsWidget::searchRows()
{
    InfoFieldsWidget widget;
    widget.setFields(fieldsOf({{24, "Гос. номер"}, {1, "Марка"}, {5, "Цвет"}}));
    widget.setReadOnly(false);
    widget.addInfoRow(infoRow(24, "  А123 "));
    widget.addInfoRow(infoRow(1, "   "));
    widget.addInfoRow(infoRow(0, "no field"));
    widget.addInfoRow(infoRow(99, "unknown field"));
    const PBDeviceInfoRows rows = widget.infoRows();
    QCOMPARE(rows.rows_size(), 2);
    QCOMPARE(rows.rows(0).idfield(), 24);
    QCOMPARE(QString::fromStdString(rows.rows(0).value()), QStringLiteral("А123"));
    QCOMPARE(rows.rows(1).idfield(), 99);
    // The input row goes too, hence zero rows and not one.
    widget.clear();
    QCOMPARE(widget.model()->rowCount(), 0);
}

// A new widget is read-only, with a key and a value column. Leaving that mode adds the delete
// column and an input row, so one data row gives three columns and two rows.
void TestInfoFieldsWidget::modesAndInputRow()
{
    InfoFieldsWidget widget;
    widget.setFields(fieldsOf({{24, "Гос. номер"}, {1, "Марка"}}));
    widget.addInfoRow(infoRow(24, "А1"));
    QCOMPARE(widget.model()->columnCount(), 2);
    QCOMPARE(widget.model()->item(0, 1)->isEditable(), false);

    widget.setReadOnly(false);
    QCOMPARE(widget.model()->columnCount(), 3);
    QCOMPARE(widget.model()->rowCount(), 2);
    QCOMPARE(widget.model()->item(0, 1)->isEditable(), true);
    // The input row is told apart by a key cell that has no field id.
    QCOMPARE(widget.model()->item(1, 0)->data(InfoTableView::FieldIdRole).isValid(), false);

    // Every field in use: no input row.
    widget.addInfoRow(infoRow(1, "x"));
    // After going through read-only and back, the count is just the two data rows, as both keys
    // are taken and an input row would have none to offer.
    widget.setReadOnly(true);
    widget.setReadOnly(false);
    QCOMPARE(widget.model()->rowCount(), 2);
    widget.setReadOnly(true);
    QCOMPARE(widget.model()->item(1, 1)->isEditable(), false);
}

// Row 0 is the input row and row 1 the data. One left click on the cross is enough, with no
// further step, and only the input row remains.
void TestInfoFieldsWidget::searchModeCrossDeletesAtOnce()
{
    InfoFieldsWidget widget;
    widget.setSearchMode(true);
    widget.setFields(fieldsOf({{24, "Гос. номер"}, {1, "Марка"}}));
    widget.setReadOnly(false);
    widget.addInfoRow(infoRow(24, "А1"));
    widget.resize(300, 200);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    InfoTableView *table = widget.tableView();
    const QModelIndex cross = widget.model()->index(1, 2);
    QCOMPARE(widget.model()->item(1, 0)->text(), QStringLiteral("Гос. номер"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cross).center());
    QCOMPARE(widget.model()->rowCount(), 1);
    QCOMPARE(widget.infoRows().rows_size(), 0);
}

// In search mode a value counts as it is typed, not only once the operator
// leaves the cell: the search runs while typing.
void TestInfoFieldsWidget::searchValueCountsWhileTyped()
{
    InfoFieldsWidget widget;
    widget.setSearchMode(true);
    widget.setFields(fieldsOf({{24, "Водитель"}, {1, "Марка"}}));
    widget.setReadOnly(false);
    widget.addInfoRow(infoRow(24, QString()));
    widget.resize(300, 200);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    InfoTableView *table = widget.tableView();
    QSignalSpy changed(widget.model(), &QAbstractItemModel::dataChanged);
    const QModelIndex value = widget.model()->index(1, InfoTableView::ValueColumn);
    QCOMPARE(widget.model()->item(1, 0)->text(), QStringLiteral("Водитель"));
    table->setCurrentIndex(value);
    table->edit(value);
    // Item views create their editor as a child of the viewport, so it is looked up there.
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("Ivanov 18"));
    // The editor is still open here, so the value read below reached the model without the
    // operator leaving the cell.
    QVERIFY(editor->isVisible());
    QVERIFY(changed.count() > 0);
    QCOMPARE(widget.infoRows().rows_size(), 1);
    QCOMPARE(QString::fromStdString(widget.infoRows().rows(0).value()), QStringLiteral("Ivanov 18"));
}

// The cross takes its row away with its selection: no empty selected cell
// is left in the row that moves up.
void TestInfoFieldsWidget::crossLeavesNoSelectedCell()
{
    InfoFieldsWidget widget;
    widget.setSearchMode(true);
    widget.setFields(fieldsOf({{24, "Гос. номер"}, {1, "Марка"}}));
    widget.setReadOnly(false);
    widget.addInfoRow(infoRow(24, "А1"));
    widget.resize(300, 200);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    InfoTableView *table = widget.tableView();
    const QModelIndex value = widget.model()->index(1, InfoTableView::ValueColumn);
    // The current cell and the selection are separate states in Qt; both are set here because both
    // are checked after the click.
    table->setCurrentIndex(value);
    table->selectionModel()->select(value, QItemSelectionModel::ClearAndSelect);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(widget.model()->index(1, InfoTableView::DeleteColumn)).center());
    QCOMPARE(widget.model()->rowCount(), 1);
    QCOMPARE(table->selectionModel()->selectedIndexes(), QModelIndexList());
    QCOMPARE(table->currentIndex().isValid(), false);
}

void TestInfoFieldsWidget::rowRemovedRightAfterChoosingItsKey()
{
    // Choosing a key opens the value editor a moment later; a row removed in that
    // moment must not be reached through its deleted items.
    InfoFieldsWidget widget;
    widget.setSearchMode(true);
    widget.setFields(fieldsOf({{24, "Гос. номер"}, {1, "Марка"}, {2, "Модель"}}));
    widget.setReadOnly(false);
    widget.resize(300, 200);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    InfoTableView *table = widget.tableView();
    QStandardItemModel *model = widget.model();
    QCOMPARE(model->rowCount(), 1);
    // Writing a key name and its field id into the input row stands for choosing a key. Another
    // row appears at once, so the count goes from 1 to 2.
    model->setItemData(model->index(0, 0), {{Qt::DisplayRole, QStringLiteral("Марка")},
                                            {InfoTableView::FieldIdRole, 1}});
    QCOMPARE(model->rowCount(), 2);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(0, 2)).center());
    QCOMPARE(model->rowCount(), 1);
    // New rows are likely to take the memory the removed one left behind.
    for (int i = 0; i < 40; ++i)
        widget.addInfoRow(infoRow(24, QString::number(i)));
    // Clears any current cell left by the steps above, so a valid index after the wait can only
    // come from the delayed editor.
    table->setCurrentIndex(QModelIndex());
    Quiet::wait();
    QCOMPARE(table->currentIndex(), QModelIndex());
}

QTEST_MAIN(TestInfoFieldsWidget)
#include "tst_infofieldswidget.moc"
