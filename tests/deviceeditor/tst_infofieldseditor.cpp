/*
 * Drives an InfoFieldsWidget the way a user would and checks what it reports back. Compact strings
 * such as "101:24:А1" become protobuf rows, load() puts them into a widget, and edits go straight
 * into its item model. compareInfoRowsChanges then sets the model against the loaded rows and
 * fills a change message, which is flattened to strings for comparison. The loaded rows must
 * therefore stay unmodified until that last step. Other tests switch between read-only and
 * editing, answer the delete question, or watch the table's info map.
 */
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include "configs.pb.h"
#include "device.pb.h"
#include "dialogdeviceeditor/infofieldswidget.h"
#include "dialogdeviceeditor/infotableview.h"

// Lets QTest::addColumn and QFETCH carry whole field lists in togglingModesNeverDeletesStoredRows.
// The macro has to stand at global scope, so it stays outside the unnamed namespace.
Q_DECLARE_METATYPE(PBInfoFields)

namespace {

// Builds the definitions in list order from id and name pairs; duplicates are not filtered.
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

// The default definitions for load(). Ids 24 and 1 are mostly taken by stored rows, which leaves
// 30 as the free field for adding.
const PBInfoFields TextFields =
    fieldsOf({{24, QStringLiteral("Гос. номер")}, {30, QStringLiteral("Водитель")}, {1, QStringLiteral("Марка ТС")}});

// Loaded rows of object 5 from "id:idField:value" entries.
PBDeviceInfoRows loadedRows(const QStringList &entries)
{
    PBDeviceInfoRows rows;
    // changeRules expects this same 5 in the change message, even when no row changed.
    rows.set_iddev(5);
    for (const QString &entry : entries) {
        // An entry needs at least the id and idField parts, since both are read by index.
        // Everything after the second colon is joined again, so a value may itself hold colons.
        const QStringList parts = entry.split(QLatin1Char(':'));
        PBDeviceInfoRow *row = rows.add_rows();
        row->set_id(parts[0].toInt());
        row->set_idfield(parts[1].toInt());
        row->set_value(parts.mid(2).join(QLatin1Char(':')).toStdString());
    }
    return rows;
}

// "id|idField|value" per change row, "-" for an absent part.
QStringList changesOf(const PBDeviceInfoRows &changes)
{
    QStringList list;
    for (const PBDeviceInfoRow &row : changes.rows()) {
        // Presence is tested, not content, so an unset id or value shows as "-" while a set but
        // empty value shows as nothing. The value is filled in last, so a percent sign in it is
        // not taken for a placeholder.
        list << QStringLiteral("%1|%2|%3")
                    .arg(row.has_id() ? QString::number(row.id()) : QStringLiteral("-"))
                    .arg(row.idfield())
                    .arg(row.has_value() ? QString::fromStdString(row.value()) : QStringLiteral("-"));
    }
    return list;
}

// Returns the first row whose key cell carries idField, or -1 when there is none.
int rowOfField(QStandardItemModel *model, int idField)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(InfoTableView::FieldIdRole).toInt() == idField)
            return row;
    }
    return -1;
}

int inputRow(QStandardItemModel *model)
{
    // A key cell without a field id reads as 0, because toInt() of an invalid QVariant is 0. So 0
    // finds the row still waiting for a field, and no test definition may use id 0.
    return rowOfField(model, 0);
}

// Fills the editor with the loaded rows the way the object editor does.
void load(InfoFieldsWidget &widget, const PBDeviceInfoRows &rows, const PBInfoFields &fields = TextFields)
{
    // The empty row is appended after the stored ones, so it can only end up last. The mode is
    // left alone: a test that edits calls setReadOnly(false) after this.
    widget.setFields(fields);
    widget.clear();
    for (const PBDeviceInfoRow &row : rows.rows())
        widget.addInfoRow(row);
    widget.appendEmptyRow();
}

QMessageBox *openBox(QWidget *parent)
{
    const auto boxes = parent->findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes) {
        // A closed box may still be a child of the parent, so only a visible one counts as open.
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

}

// The information rows editor: edit operations through its model, the
// change rules that become PTSetDeviceInfoRows, the mode switches and the
// delete cross.
class TestInfoFieldsEditor : public QObject
{
    Q_OBJECT
private slots:
    void changeRules_data();
    void changeRules();
    void changesAppendToEarlierOnes();
    void togglingModesNeverDeletesStoredRows_data();
    void togglingModesNeverDeletesStoredRows();
    void crossAsksBeforeDeleting_data();
    void crossAsksBeforeDeleting();
    void clearedKeyRemovesTheRow();
    void infoMapFollowsEdits();
};

void TestInfoFieldsEditor::changeRules_data()
{
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("changes");
    // Fields 24 and 1 are stored and 30 is free, so one input row is there for the "add" edits.
    const QStringList stored{"101:24:А123ВС16", "102:1:УАЗ"};
    QTest::newRow("untouched") << stored << QStringList() << QStringList();
    QTest::newRow("edited-value") << stored << QStringList{"set:24:В777ОР16"} << QStringList{"101|24|В777ОР16"};
    QTest::newRow("edited-value-trimmed") << stored << QStringList{"set:24:  В777ОР16 "}
                                          << QStringList{"101|24|В777ОР16"};
    QTest::newRow("new-row") << stored << QStringList{"add:30:Иванов И.И."} << QStringList{"-|30|Иванов И.И."};
    QTest::newRow("new-row-left-blank") << stored << QStringList{"add:30:  "} << QStringList();
    // A deletion names only the field: neither row id nor value is set.
    QTest::newRow("crossed-row") << stored << QStringList{"cross:1"} << QStringList{"-|1|-"};
    QTest::newRow("whitespace-only-change") << stored << QStringList{"set:24: А123ВС16  "} << QStringList();
    // Blanking a value is not a deletion. Only removing the row asks for one, as in "crossed-row".
    QTest::newRow("emptied-value") << stored << QStringList{"set:24:"} << QStringList();
    QTest::newRow("spaces-only-value") << stored << QStringList{"set:24:   "} << QStringList();
    // The stored side is trimmed for the comparison too, otherwise an untouched row would be
    // reported as edited.
    QTest::newRow("stored-value-with-spaces") << QStringList{"101:24: А123ВС16 "} << QStringList() << QStringList();
    QTest::newRow("apostrophe-sent-as-typed") << stored << QStringList{"add:30:O'Brien \\ \"x\""}
                                              << QStringList{"-|30|O'Brien \\ \"x\""};
    // The three shapes are id with value for an edit, value without id for a new row, and neither
    // for a deletion. The deletion comes last here although the cross was made before the add.
    QTest::newRow("all-three-shapes") << stored << QStringList{"set:24:Б1", "cross:1", "add:30:Петров"}
                                      << QStringList{"101|24|Б1", "-|30|Петров", "-|1|-"};
    // Adding a field back after crossing it yields one edit under the old row id 102, not a
    // deletion plus a new row.
    QTest::newRow("crossed-then-added-again") << stored << QStringList{"cross:1", "add:1:ГАЗ"}
                                              << QStringList{"102|1|ГАЗ"};
}

void TestInfoFieldsEditor::changeRules()
{
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, changes);
    const PBDeviceInfoRows rows = loadedRows(loaded);
    InfoFieldsWidget widget;
    load(widget, rows);
    widget.setReadOnly(false);
    QStandardItemModel *model = widget.model();
    for (const QString &edit : edits) {
        const QStringList parts = edit.split(QLatin1Char(':'));
        const int idField = parts[1].toInt();
        // Spaces are kept as written, so any trimming seen in the result was done by the widget.
        const QString value = parts.mid(2).join(QLatin1Char(':'));
        if (parts[0] == QLatin1String("set")) {
            const int row = rowOfField(model, idField);
            QVERIFY(row >= 0);
            // setText() on an item ignores the editable flag, so the flag is checked on its own; a
            // user could not type into the cell without it.
            QCOMPARE(model->item(row, 1)->isEditable(), true);
            model->item(row, 1)->setText(value);
        } else if (parts[0] == QLatin1String("add")) {
            const int row = inputRow(model);
            QVERIFY(row >= 0);
            QString name;
            for (const PBInfoField &field : TextFields.fields())
                name = field.id() == idField ? QString::fromStdString(field.name()) : name;
            // What choosing the field in the key combo writes.
            model->setItemData(model->index(row, 0), {{Qt::DisplayRole, name}, {InfoTableView::FieldIdRole, idField}});
            QCOMPARE(model->item(row, 1)->isEditable(), true);
            model->item(row, 1)->setText(value);
        } else {
            // Removes the row directly, without the question that crossAsksBeforeDeleting covers.
            model->removeRow(rowOfField(model, idField));
        }
    }
    PBDeviceInfoRows result;
    // The return value must agree with the message: true exactly when rows are expected.
    QCOMPARE(widget.compareInfoRowsChanges(rows, result), !changes.isEmpty());
    QCOMPARE(result.iddev(), 5);
    QCOMPARE(changesOf(result), changes);
}

void TestInfoFieldsEditor::changesAppendToEarlierOnes()
{
    InfoFieldsWidget text;
    InfoFieldsWidget params;
    const PBDeviceInfoRows loaded = loadedRows({"101:24:А1"});
    load(text, loaded);
    load(params, PBDeviceInfoRows(), fieldsOf({{31, QStringLiteral("Объём бака")}}));
    text.setReadOnly(false);
    text.model()->item(rowOfField(text.model(), 24), 1)->setText(QStringLiteral("Б2"));

    PBDeviceInfoRows changes;
    QCOMPARE(text.compareInfoRowsChanges(loaded, changes), true);
    // Nothing changed in the second editor, yet the message holds rows.
    QCOMPARE(params.compareInfoRowsChanges(PBDeviceInfoRows(), changes), true);
    // The second call must neither clear the row of the first nor add one of its own.
    QCOMPARE(changesOf(changes), QStringList{"101|24|Б2"});
}

void TestInfoFieldsEditor::togglingModesNeverDeletesStoredRows_data()
{
    QTest::addColumn<PBInfoFields>("fields");
    QTest::newRow("every-field-known") << TextFields;
    QTest::newRow("a-field-still-free")
        << fieldsOf({{24, QStringLiteral("Гос. номер")}, {30, QStringLiteral("Водитель")}, {1, QStringLiteral("Марка ТС")},
                     {5, QStringLiteral("Цвет")}});
    // The stored value of field 30 arrived before its definition.
    QTest::newRow("field-defined-later") << fieldsOf({{24, QStringLiteral("Гос. номер")}, {1, QStringLiteral("Марка ТС")}});
    // Even without a single definition the three stored rows must stay, and remain editable.
    QTest::newRow("no-field-known") << PBInfoFields();
}

void TestInfoFieldsEditor::togglingModesNeverDeletesStoredRows()
{
    QFETCH(PBInfoFields, fields);
    const PBDeviceInfoRows loaded = loadedRows({"101:24:А1", "103:30:Иванов", "102:1:УАЗ"});
    InfoFieldsWidget widget;
    load(widget, loaded, fields);
    QStandardItemModel *model = widget.model();
    // Several rounds show a row that is lost or doubled only on a later switch. The loop ends in
    // read-only mode, so the comparison after it runs in that mode.
    for (int round = 0; round < 4; ++round) {
        widget.setReadOnly(false);
        for (int idField : {24, 30, 1}) {
            const int row = rowOfField(model, idField);
            QVERIFY2(row >= 0, qPrintable(QString::number(idField)));
            QCOMPARE(model->item(row, 1)->isEditable(), true);
            QCOMPARE(model->item(row, 2)->data(Qt::UserRole).toBool(), true);
        }
        // One input row, at the end, only while a field is free.
        QCOMPARE(inputRow(model), fields.fields_size() > 3 ? 3 : -1);
        // With four definitions the three stored rows leave one free: input row at index 3, four
        // rows in all. With three or fewer there is no input row.
        QCOMPARE(model->rowCount(), fields.fields_size() > 3 ? 4 : 3);

        widget.setReadOnly(true);
        QCOMPARE(model->rowCount(), 3);
        // The third column, which holds the delete cross, exists only while editing.
        QCOMPARE(model->columnCount(), 2);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model->item(row, 0)->isEditable(), false);
            QCOMPARE(model->item(row, 1)->isEditable(), false);
        }
    }
    PBDeviceInfoRows changes;
    QCOMPARE(widget.compareInfoRowsChanges(loaded, changes), false);
    QCOMPARE(changesOf(changes), QStringList());
}

void TestInfoFieldsEditor::crossAsksBeforeDeleting_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<QStringList>("changes");
    // Every field is in use: no input row until one is free again; a No
    // still brings the (empty) input row back.
    QTest::newRow("yes") << true << 2 << QStringList{"-|24|-"};
    QTest::newRow("no") << false << 3 << QStringList();
}

void TestInfoFieldsEditor::crossAsksBeforeDeleting()
{
    QFETCH(bool, yes);
    QFETCH(int, rowsAfter);
    QFETCH(QStringList, changes);
    const PBDeviceInfoRows loaded = loadedRows({"101:24:А1", "102:1:УАЗ"});
    InfoFieldsWidget widget;
    load(widget, loaded, fieldsOf({{24, QStringLiteral("Гос. номер")}, {1, QStringLiteral("Марка ТС")}}));
    widget.setReadOnly(false);
    QStandardItemModel *model = widget.model();
    QCOMPARE(model->rowCount(), 2);
    widget.resize(320, 200);
    widget.show();
    // The table must be laid out on screen before visualRect() gives a usable place to click.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    InfoTableView *table = widget.tableView();
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(model->index(rowOfField(model, 24), 2)).center());
    // The click returns while the question is still open, so the box must not block; a nested
    // exec() would hang the test here.
    QMessageBox *box = openBox(table);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Удаление"));
    QCOMPARE(box->text(), QStringLiteral("Удалить запись?"));
    QCOMPARE(model->rowCount(), 2);
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    QCOMPARE(model->rowCount(), rowsAfter);
    // The input row is last in both cases: index 1 after Yes, behind one stored row, and index 2
    // after No, behind two.
    QCOMPARE(inputRow(model), rowsAfter - 1);
    PBDeviceInfoRows result;
    widget.compareInfoRowsChanges(loaded, result);
    QCOMPARE(changesOf(result), changes);
}

void TestInfoFieldsEditor::clearedKeyRemovesTheRow()
{
    // Leaving the key combo without a choice clears the key: the row goes,
    // and the stored value is then asked to be deleted.
    const PBDeviceInfoRows loaded = loadedRows({"101:24:А1", "102:1:УАЗ"});
    InfoFieldsWidget widget;
    load(widget, loaded);
    widget.setReadOnly(false);
    QStandardItemModel *model = widget.model();
    model->setItemData(model->index(rowOfField(model, 24), 0),
                       {{Qt::DisplayRole, QString()}, {InfoTableView::FieldIdRole, QVariant()}});
    QCOMPARE(rowOfField(model, 24), -1);
    // Three rows before, two stored and the input row; what remains is field 1 and the input row.
    QCOMPARE(model->rowCount(), 2);
    PBDeviceInfoRows result;
    widget.compareInfoRowsChanges(loaded, result);
    QCOMPARE(changesOf(result), QStringList{"-|24|-"});
}

void TestInfoFieldsEditor::infoMapFollowsEdits()
{
    InfoFieldsWidget widget;
    load(widget, loadedRows({"101:24:А1"}));
    widget.setReadOnly(false);
    InfoTableView *table = widget.tableView();
    // Created after loading and the mode switch, so signals from that setup are not counted.
    QSignalSpy changed(table, &InfoTableView::infoMapChanged);
    QStandardItemModel *model = widget.model();
    model->item(0, 1)->setText(QStringLiteral("Б2"));
    QCOMPARE(changed.count(), 1);
    // Read by property name, which also checks that the map is exposed as a property. Its keys are
    // field names, not ids.
    QCOMPARE(table->property("infoMap").toMap(), (QVariantMap{{QStringLiteral("Гос. номер"), QStringLiteral("Б2")}}));
    // A chosen field without a value is not in the map yet.
    const int input = inputRow(model);
    model->setItemData(model->index(input, 0),
                       {{Qt::DisplayRole, QStringLiteral("Водитель")}, {InfoTableView::FieldIdRole, 30}});
    QCOMPARE(table->infoMap().size(), 1);
    model->item(input, 1)->setText(QStringLiteral("Иванов"));
    QCOMPARE(table->infoMap().value(QStringLiteral("Водитель")).toString(), QStringLiteral("Иванов"));
    // Written from outside it only stores and signals.
    table->setInfoMap({});
    QCOMPARE(table->infoMap().size(), 0);
    // Clearing the map leaves the model alone: fields 24 and 30 are still there, plus a new input
    // row because field 1 is free.
    QCOMPARE(model->rowCount(), 3);
}

// Widgets need a QApplication, which this main creates. The moc include below is required because
// the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestInfoFieldsEditor)
#include "tst_infofieldseditor.moc"
