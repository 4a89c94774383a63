// The object editor, continued: what a save sends and when, what the
// server keeps of it, and the saves refused here or by the server.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QToolButton>

#include "dialogdeviceeditortest.h"
#include "dialogdeviceeditor/infofieldswidget.h"
#include "general/messagetojson.h"
#include "general/sharednames.h"
#include "stores/editorstore.h"
#include "quiet.h"

namespace {

// Lets two messages be compared as a whole instead of field by field, and prints both readably
// when they differ.
QString json(const google::protobuf::Message &message)
{
    QByteArray out;
    messageToJson(message, out);
    return QString::fromUtf8(out);
}

}

void TestDialogDeviceEditor::savingChangedNameSendsDeviceOnly()
{
    editName(QStringLiteral("МАЗ новый"));
    QSignalSpy complited(f.dialog.data(), &DialogDeviceEditor::saveComplited);
    auto *save = f.child<QPushButton>("btnSave");
    save->click();
    QCOMPARE(save->text(), QStringLiteral("Ждите..."));
    // click() on a disabled button does nothing, so below the slot is invoked by name to reach the
    // guard in the dialog itself.
    QCOMPARE(save->isEnabled(), false);
    QCOMPARE(f.child<QPushButton>("btnCancel")->isEnabled(), false);
    // A second click while saving sends nothing more.
    f.dialog->metaObject()->invokeMethod(f.dialog, "onBtnSaveDeviceClicked");
    QVERIFY(complited.wait(5000));
    // One completion for two requests: the second neither queued a save nor reported one.
    QCOMPARE(complited.count(), 1);
    QCOMPARE(save->text(), QStringLiteral("Сохранить"));
    QCOMPARE(save->isEnabled(), true);
    QCOMPARE(f.child<QPushButton>("btnCancel")->isEnabled(), true);

    QCOMPARE(f.savesSent(), QList<int>{PTSetDevice});
    PBDevice sent;
    QVERIFY(sent.ParseFromString(f.sentOf(PTSetDevice).first().data()));
    // Nothing has copied the server's record back since the save, so the cache still holds the old
    // one. Changing the name alone in it gives what must have been sent, which shows that no other
    // field was altered on the way.
    PBDevice expected = EditorStore(SharedNames::MainDatabase).device(5);
    expected.set_name("МАЗ новый");
    QCOMPARE(json(sent), json(expected));
    QCOMPARE(f.server->account().object(5)->name, QStringLiteral("МАЗ новый"));
    QCOMPARE(f.box(), nullptr);
}

void TestDialogDeviceEditor::savedEditsBecomeTheViewedState()
{
    editName(QStringLiteral("МАЗ сохранён"));
    // Several kinds of change go into this one save: name and group belong to the device record;
    // the text of field 24, the removed row and the description belong to the information rows.
    QStandardItemModel *model = f.dialog->textFieldsEditor()->model();
    model->item(rowOfField(model, 24), 1)->setText(QStringLiteral("Х777ХХ16"));
    model->removeRow(rowOfField(model, 30));
    QMenu *groups = f.dialog->groupsMenu();
    QAction *group = nullptr;
    // Group entries may sit in submenus, so all descendant actions are searched for the last
    // group's id. Entries without text are passed over; the last match wins.
    for (QAction *action : groups->findChildren<QAction *>()) {
        if (action->data().toInt() == f.server->account().groups.last().id && !action->text().isEmpty())
            group = action;
    }
    QVERIFY(group);
    // The menu is not opened, so its signal is emitted directly with the chosen action, as a click
    // in it would.
    groups->triggered(group);
    auto *description = f.child<QTextEdit>("tEdDeviceDescription");
    description->setPlainText(QStringLiteral("Рефрижератор"));
    // setPlainText does not leave the document marked as modified the way typing does, so the mark
    // is set by hand to make this count as an edit.
    description->document()->setModified(true);

    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.savesSent(), (QList<int>{PTSetDevice, PTSetDeviceInfoRows}));
    QCOMPARE(f.server->account().object(5)->name, QStringLiteral("МАЗ сохранён"));

    // The server has it: the dialog shows the saved values in view mode.
    QCOMPARE(f.dialog->isEditMode(), false);
    QCOMPARE(f.child<QPushButton>("btnSave")->isVisibleTo(f.dialog), false);
    QCOMPARE(f.child<QLabel>("lbDeviceName")->isVisibleTo(f.dialog), true);
    QCOMPARE(f.child<QLabel>("lbDeviceName")->text(), QStringLiteral("МАЗ сохранён"));
    QCOMPARE(f.child<QLabel>("lbDeviceGroup")->text(), group->text());
    QCOMPARE(f.dialog->textFieldsEditor()->tableView()->isReadOnly(), true);
    // Rows are looked up by field again, because the removal may have shifted them.
    QCOMPARE(model->item(rowOfField(model, 24), 1)->text(), QStringLiteral("Х777ХХ16"));
    QCOMPARE(rowOfField(model, 30), -1);
    QCOMPARE(description->isReadOnly(), true);
    // This must now be the saved record, as the next edits are measured against it.
    QCOMPARE(f.dialog->loadedDevice().name(), std::string("МАЗ сохранён"));

    // What was saved is the new baseline: cancelling asks nothing, a second
    // save sends nothing, and another object comes without a question.
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QPushButton>("btnCancel")->click();
    QCOMPARE(f.box(), nullptr);
    QCOMPARE(f.dialog->isEditMode(), false);
    QCOMPARE(f.child<QLabel>("lbDeviceName")->text(), QStringLiteral("МАЗ сохранён"));
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.savesSent().size(), 2);
    f.child<QPushButton>("btnReadOnly")->click();
    f.common.setCurrentObject(EditorFixture::kOtherObject, 0, 0);
    f.dialog->onIdDevChanged();
    QCOMPARE(f.box(), nullptr);
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [6]"));

    // A later edit of the saved values is compared with what was saved.
    f.common.setCurrentObject(EditorFixture::kObject, 0, 0);
    // The form loads from the cache, which still has the record from before the save; without this
    // copy the old name could come back.
    QVERIFY(f.cacheObject(5));
    f.dialog->onIdDevChanged();
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("МАЗ сохранён"));
    f.child<QLineEdit>("edDeviceName")->setText(QStringLiteral("МАЗ ещё раз"));
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.savesSent(), (QList<int>{PTSetDevice, PTSetDeviceInfoRows, PTSetDevice}));
    QCOMPARE(f.server->account().object(5)->name, QStringLiteral("МАЗ ещё раз"));
}

void TestDialogDeviceEditor::savingRowsAfterDevice()
{
    editName(QStringLiteral("МАЗ 2"));
    InfoFieldsWidget *text = f.dialog->textFieldsEditor();
    QStandardItemModel *model = text->model();
    const int plate = rowOfField(model, 24);
    model->item(plate, 1)->setText(QStringLiteral("Х001ХХ16"));
    model->removeRow(rowOfField(model, 30));
    // Parameters are edited in a table of their own but travel in the same rows message as the
    // text fields.
    QStandardItemModel *params = f.dialog->paramsEditor()->model();
    params->item(rowOfField(params, 31), 1)->setText(QStringLiteral("250"));

    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.savesSent(), (QList<int>{PTSetDevice, PTSetDeviceInfoRows}));
    PBDeviceInfoRows rows;
    QVERIFY(rows.ParseFromString(f.sentOf(PTSetDeviceInfoRows).first().data()));
    QCOMPARE(rows.iddev(), 5);
    const DemoObject *object = f.server->account().object(5);
    QStringList stored;
    for (const DemoInfoRow &r : object->info)
        stored << QStringLiteral("%1=%2").arg(r.idField).arg(r.value);
    // The server's order is not what is tested. As strings, "1=" sorts before "24=" and "31=".
    stored.sort();
    QCOMPARE(stored, (QStringList{"1=МАЗ", "24=Х001ХХ16", "31=250"}));
    // Three rows are sent for three changes: new values for 24 and 31 and the removal of 30. Row 1
    // was not touched; it stays on the server without being sent.
    QCOMPARE(rows.rows_size(), 3);
}

void TestDialogDeviceEditor::nothingChangedSendsNothing()
{
    // No stored description: the empty editor is no new description either.
    QVERIFY(EditorFixture::run("delete from object_info where id_field = 22"));
    f.open();
    f.child<QPushButton>("btnReadOnly")->click();
    // Toggling the modes changes nothing either.
    f.child<QPushButton>("btnReadOnly")->click();
    // Third click: edit, view, edit again, so the save starts in edit mode.
    f.child<QPushButton>("btnReadOnly")->click();
    QSignalSpy complited(f.dialog.data(), &DialogDeviceEditor::saveComplited);
    f.child<QPushButton>("btnSave")->click();
    // No wait is needed: with nothing to send, the save completes within the click.
    QCOMPARE(complited.count(), 1);
    QCOMPARE(f.child<QPushButton>("btnSave")->text(), QStringLiteral("Сохранить"));
    // A message sent by mistake would need time to reach the server, so the check for none comes
    // after a pause.
    Quiet::wait();
    QCOMPARE(f.savesSent(), QList<int>());
}

void TestDialogDeviceEditor::unknownTypeAndGroupAreKept()
{
    // Neither the type nor the group is in the cached lists, so both ids must survive without a
    // name.
    QVERIFY(EditorFixture::run("update device set id_dev_type = 17, id_dev_group = 444 where id_dev = 5"));
    f.open(EditorFixture::kObject, true);
    auto *types = f.child<QComboBox>("cmBoxDeviceType");
    QCOMPARE(types->currentText(), QStringLiteral("17"));
    QCOMPARE(types->currentData().toInt(), 17);
    auto *model = qobject_cast<QStandardItemModel *>(types->model());
    // The entry made for the unknown type shows its number and is disabled: it can stay as the
    // current value but cannot be picked from the list.
    QCOMPARE(model->item(types->currentIndex())->isEnabled(), false);
    QCOMPARE(f.child<QToolButton>("btnDeviceGroup")->text(), QStringLiteral("Без группы"));
    // The words shown and the id kept are separate: the button reads as without a group, yet the
    // property still has 444, and so does the message sent at the end.
    QCOMPARE(f.child<QToolButton>("btnDeviceGroup")->property("idDevGroup").toInt(), 444);

    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.savesSent(), QList<int>());

    // Another type chosen is saved as chosen.
    types->setCurrentIndex(types->findData(2));
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    PBDevice sent;
    QVERIFY(sent.ParseFromString(f.sentOf(PTSetDevice).value(0).data()));
    QCOMPARE(sent.iddevtype(), 2);
    QCOMPARE(sent.iddevgroup(), 444);
}

void TestDialogDeviceEditor::fieldDefinedLaterKeepsItsValue()
{
    // The editor opens before the field "Цвет" is defined; the object's value
    // of it arrives with the definition.
    f.open();
    QVERIFY(EditorFixture::run("insert into object_info_fields (id_field, name, field_type) values (40, 'Цвет', 1)"));
    QVERIFY(EditorFixture::run("insert into object_info (id, id_dev, id_field, value) values (900, 5, 40, 'синий')"));
    // A single announcement has to bring in both the new definition and the object's value,
    // although the table was built without the field.
    f.dialog->onChangedDevices(changeRecord(5));
    QStandardItemModel *model = f.dialog->textFieldsEditor()->model();
    const int row = rowOfField(model, 40);
    QVERIFY(row >= 0);
    QCOMPARE(model->item(row, 0)->text(), QStringLiteral("Цвет"));

    // Four toggles lead back to view mode; the click after the check enters edit mode. The late
    // row must keep its place through them.
    for (int i = 0; i < 4; ++i)
        f.child<QPushButton>("btnReadOnly")->click();
    QCOMPARE(rowOfField(model, 40), row);
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    // A field that came with a reload is part of the baseline, not an edit.
    QCOMPARE(f.savesSent(), QList<int>());
}

void TestDialogDeviceEditor::descriptionSentEscapedWithoutId()
{
    DemoObject *object = f.server->account().object(5);
    const int id = f.server->account().nextInfoRowId();
    // Stored as HTML. The row is added to the server's account first and then copied to the cache,
    // from which the dialog loads it.
    object->info.append({id, 22, QStringLiteral("<p>Рейс <b>Казань</b></p>")});
    QVERIFY(f.cacheObject(5));
    f.open();
    f.child<QPushButton>("btnReadOnly")->click();
    auto *description = f.child<QTextEdit>("tEdDeviceDescription");
    QCOMPARE(description->toPlainText(), QStringLiteral("Рейс Казань"));

    // Loaded and untouched: nothing to send.
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.savesSent(), QList<int>());

    f.child<QPushButton>("btnReadOnly")->click();
    description->moveCursor(QTextCursor::End);
    // Typed at the end, with three apostrophes to be escaped: it's becomes it\'s.
    description->insertPlainText(QStringLiteral(" it's O'Brien's"));
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.savesSent(), QList<int>{PTSetDeviceInfoRows});
    PBDeviceInfoRows rows;
    QVERIFY(rows.ParseFromString(f.sentOf(PTSetDeviceInfoRows).first().data()));
    QCOMPARE(rows.rows_size(), 1);
    // The row goes out without its row id: the field tells the server which row of the object to
    // replace.
    QCOMPARE(rows.rows(0).has_id(), false);
    QCOMPARE(rows.rows(0).idfield(), 22);
    const QString sent = QString::fromStdString(rows.rows(0).value());
    QVERIFY2(sent.contains(QStringLiteral("it\\'s O\\'Brien\\'s")), qPrintable(sent));
    // Each apostrophe in the message must belong to an escaped pair, including those the HTML
    // markup itself may contain: a bare one would make the first count larger than the second.
    QCOMPARE(sent.count(QLatin1Char('\'')), sent.count(QStringLiteral("\\'")));
    // The server reads the escaped form back: the stored row keeps its id and the typed text.
    QCOMPARE(object->info.count(), 5);
    // Five rows are the object's four and the description. The same id at the end shows that the
    // row was replaced in place and not added anew.
    QCOMPARE(object->info.last().id, id);
    QCOMPARE(object->info.last().value, QString(sent).replace(QStringLiteral("\\'"), QStringLiteral("'")));
    QVERIFY(object->info.last().value.contains(QStringLiteral("it's O'Brien's")));
}

void TestDialogDeviceEditor::clearedDescriptionIsDeleted()
{
    DemoObject *object = f.server->account().object(5);
    object->info.append({f.server->account().nextInfoRowId(), 22, QStringLiteral("<p>Старое</p>")});
    QVERIFY(f.cacheObject(5));
    f.open();
    f.child<QPushButton>("btnReadOnly")->click();
    auto *description = f.child<QTextEdit>("tEdDeviceDescription");
    description->selectAll();
    // Removed through the cursor, as a user's deletion would be, so the document counts as
    // modified.
    description->textCursor().removeSelectedText();
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    PBDeviceInfoRows rows;
    QVERIFY(rows.ParseFromString(f.sentOf(PTSetDeviceInfoRows).value(0).data()));
    QCOMPARE(rows.rows_size(), 1);
    QCOMPARE(rows.rows(0).idfield(), 22);
    QCOMPARE(rows.rows(0).has_id(), false);
    // The value is absent, not empty: a row with a field and no value asks the server to delete
    // it, and the object goes from five rows back to four.
    QCOMPARE(rows.rows(0).has_value(), false);
    QCOMPARE(object->info.size(), 4);
}

void TestDialogDeviceEditor::newObjectIsCreatedOnce()
{
    f.open();
    f.child<QPushButton>("btnReadOnly")->click();
    // The argument is the group for the new object; the sent record below has it as group 2.
    f.dialog->addNewDevice(2);
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [новый объект]"));
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Новый объект"));
    QStandardItemModel *model = f.dialog->textFieldsEditor()->model();
    // The row whose field is 0 is the blank input row, where a new field is chosen.
    const int input = rowOfField(model, 0);
    QVERIFY(input >= 0);
    // FieldIdRole carries id 24 beside the visible name, which turns the input row into a row of
    // that field.
    model->setItemData(model->index(input, 0), {{Qt::DisplayRole, QStringLiteral("Гос. номер")},
                                                {InfoTableView::FieldIdRole, 24}});
    model->item(input, 1)->setText(QStringLiteral("Н001НН16"));
    const int objects = f.server->account().objects.size();
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.server->account().objects.size(), objects + 1);
    PBDevice sent;
    QVERIFY(sent.ParseFromString(f.sentOf(PTSetDevice).value(0).data()));
    // Id 0 asks the server to create an object. The rows need the real id, so they can go out only
    // after the reply; the new id is therefore read from the rows message.
    QCOMPARE(sent.iddev(), 0);
    QCOMPARE(sent.iddevgroup(), 2);
    PBDeviceInfoRows rows;
    QVERIFY(rows.ParseFromString(f.sentOf(PTSetDeviceInfoRows).value(0).data()));
    const int created = rows.iddev();
    QVERIFY(created > 0);
    const DemoObject *object = f.server->account().object(created);
    QVERIFY(object);
    QCOMPARE(object->name, QStringLiteral("Новый объект"));
    QCOMPARE(object->info.size(), 1);
    QCOMPARE(object->info.first().value, QStringLiteral("Н001НН16"));
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [%1]").arg(created));

    // Saving again changes that object and creates no second one.
    QCOMPARE(f.dialog->isEditMode(), false);
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QLineEdit>("edDeviceName")->setText(QStringLiteral("Новый объект 2"));
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.server->account().objects.size(), objects + 1);
    QCOMPARE(f.server->account().object(created)->name, QStringLiteral("Новый объект 2"));
    // The saved row is the loaded one now: it is not sent again.
    QCOMPARE(f.sentOf(PTSetDeviceInfoRows).size(), 1);
    QCOMPARE(f.server->account().object(created)->info.size(), 1);
}

// setup is SQL run before the dialog opens, field and value are one more edit beside the name,
// error is the expected message. An empty setup or field means none; an empty error means that the
// save is accepted.
void TestDialogDeviceEditor::recordRefusedBeforeSending_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    const QString sim1 = QStringLiteral("Сим-карта 1: номер телефона — от 7 до 15 цифр, в начале может стоять +");
    const QString sim2 = QStringLiteral("Сим-карта 2: номер телефона — от 7 до 15 цифр, в начале может стоять +");
    QTest::newRow("empty-name") << QString() << QString() << QString() << QString()
                                << QStringLiteral("Введите название объекта");
    QTest::newRow("name-of-blanks") << QString() << QStringLiteral("   ") << QString() << QString()
                                    << QStringLiteral("Введите название объекта");
    QTest::newRow("sim-of-letters") << QString() << QStringLiteral("МАЗ") << QStringLiteral("edDeviceSim0")
                                    << QStringLiteral("abc") << sim1;
    QTest::newRow("second-sim-too-short") << QString() << QStringLiteral("МАЗ") << QStringLiteral("edDeviceSim1")
                                          << QStringLiteral("12") << sim2;
    // All digits, and still no phone number: the rule says why.
    QTest::newRow("sim-five-digits") << QString() << QStringLiteral("МАЗ") << QStringLiteral("edDeviceSim0")
                                     << QStringLiteral("12345") << sim1;
    QTest::newRow("sim-sixteen-digits") << QString() << QStringLiteral("МАЗ") << QStringLiteral("edDeviceSim0")
                                        << QStringLiteral("1234567890123456") << sim1;
    // The limits are 7 and 15 digits: 5 and 16 are refused above, and 7 is accepted as the
    // shortest.
    QTest::newRow("sim-seven-digits") << QString() << QStringLiteral("МАЗ") << QStringLiteral("edDeviceSim0")
                                      << QStringLiteral("1234567") << QString();
    // What the server already holds is not judged again.
    QTest::newRow("stored-odd-sim-kept") << QStringLiteral("update device set sim1 = 'abc' where id_dev = 5")
                                         << QStringLiteral("МАЗ") << QString() << QString() << QString();
    // An emptied field is no malformed number: the record may be saved without one.
    QTest::newRow("sim-emptied") << QString() << QStringLiteral("МАЗ") << QStringLiteral("edDeviceSim0") << QString()
                                 << QString();
}

void TestDialogDeviceEditor::recordRefusedBeforeSending()
{
    QFETCH(QString, setup);
    QFETCH(QString, name);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, error);
    if (!setup.isEmpty())
        QVERIFY(EditorFixture::run(setup));
    f.open(EditorFixture::kObject, true);
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QLineEdit>("edDeviceName")->setText(name);
    if (!field.isEmpty())
        f.child<QLineEdit>(field.toLatin1().constData())->setText(value);
    QSignalSpy complited(f.dialog.data(), &DialogDeviceEditor::saveComplited);
    f.child<QPushButton>("btnSave")->click();
    if (error.isEmpty()) {
        QVERIFY(waitSaved());
        // Accepted: the device record alone goes out, since no information row was touched.
        QCOMPARE(f.savesSent(), QList<int>{PTSetDevice});
        QCOMPARE(f.box(), nullptr);
        return;
    }
    // Refused at once: nothing goes to the server, the reason is Russian and
    // the focus waits in the field to mend.
    QCOMPARE(complited.count(), 1);
    Quiet::wait();
    QCOMPARE(f.savesSent(), QList<int>());
    QMessageBox *box = f.box();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Ошибка сохранения"));
    QCOMPARE(box->text(), error);
    box->button(QMessageBox::Ok)->click();
    // Rows without a field fail on the name, so the name editor is the one expected to have the
    // focus.
    QWidget *wrong = f.child<QLineEdit>(field.isEmpty() ? "edDeviceName" : field.toLatin1().constData());
    QCOMPARE(f.dialog->focusWidget(), wrong);
    // Focus alone could rest in a field on a hidden page; the page that holds it has to be in
    // front.
    QCOMPARE(wrong->isVisibleTo(f.dialog), true);
    QCOMPARE(f.dialog->isEditMode(), true);
    QCOMPARE(f.child<QPushButton>("btnSave")->isEnabled(), true);
    // The refused name stays as typed; three blanks are still three blanks.
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), name);
}

// The device record goes first, so refusing it means that the rows are not sent at all; when the
// rows are refused, the device has already been sent.
void TestDialogDeviceEditor::errorReplyKeepsTheEdits_data()
{
    QTest::addColumn<int>("refused");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("device-refused") << int(PTSetDevice) << QList<int>{PTSetDevice};
    QTest::newRow("rows-refused") << int(PTSetDeviceInfoRows) << QList<int>{PTSetDevice, PTSetDeviceInfoRows};
}

void TestDialogDeviceEditor::errorReplyKeepsTheEdits()
{
    QFETCH(int, refused);
    QFETCH(QList<int>, sent);
    // The angle brackets could be taken for a tag in rich text, which is why the box's text format
    // is checked below.
    f.server->setErrorReply(refused, 403, QStringLiteral("Нет прав на изменение объекта <5>"));
    editName(QStringLiteral("Отказ"));
    QStandardItemModel *model = f.dialog->textFieldsEditor()->model();
    model->item(rowOfField(model, 24), 1)->setText(QStringLiteral("Х002ХХ16"));
    QSignalSpy complited(f.dialog.data(), &DialogDeviceEditor::saveComplited);
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(complited.wait(5000));
    QCOMPARE(f.savesSent(), sent);
    QMessageBox *box = f.box();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Ошибка сохранения"));
    QCOMPARE(box->text(), QStringLiteral("Нет прав на изменение объекта <5>"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    box->button(QMessageBox::Ok)->click();
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Отказ"));
    QCOMPARE(model->item(rowOfField(model, 24), 1)->text(), QStringLiteral("Х002ХХ16"));
    QCOMPARE(f.child<QPushButton>("btnSave")->isEnabled(), true);
    QCOMPARE(f.child<QPushButton>("btnSave")->text(), QStringLiteral("Сохранить"));
    // Nothing was saved as a whole: editing goes on.
    QCOMPARE(f.dialog->isEditMode(), true);
}

void TestDialogDeviceEditor::groupMenuChoosesGroup()
{
    f.open();
    f.child<QPushButton>("btnReadOnly")->click();
    QMenu *menu = f.dialog->groupsMenu();
    QAction *target = nullptr;
    int group = 0;
    // Ends with the last group that is not the object's own; 0 would mean there is none to change
    // to.
    for (const DemoGroup &g : f.server->account().groups)
        group = g.id != f.server->account().object(5)->idDevGroup ? g.id : group;
    QVERIFY(group != 0);
    const QString name = f.server->account().groups.value(group).name;
    // A lambda cannot call itself by name, so it is passed to itself. Entries with a submenu are
    // descended into and not compared; a leaf matches by the group id in its data.
    const auto walk = [&](const QMenu *m, const auto &self) -> void {
        for (QAction *action : m->actions()) {
            if (action->menu())
                self(action->menu(), self);
            else if (action->data().toInt() == group)
                target = action;
        }
    };
    walk(menu, walk);
    QVERIFY(target);
    QCOMPARE(target->text(), name);
    // Emitted on the top menu, wherever the entry lies: a QMenu also reports the actions of its
    // submenus.
    emit menu->triggered(target);
    QCOMPARE(f.child<QToolButton>("btnDeviceGroup")->text(), name);
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    PBDevice sent;
    QVERIFY(sent.ParseFromString(f.sentOf(PTSetDevice).value(0).data()));
    QCOMPARE(sent.iddevgroup(), group);
    QCOMPARE(f.server->account().object(5)->idDevGroup, group);
}
