/*
 * Drives the object editor dialog on its own, without the main window. The fixture f holds the
 * server, the local cache, the common data and the dialog; a test opens the dialog, works its
 * widgets by name and calls the slots that would otherwise be called on a login, a change of the
 * current object or a pushed change. The form is filled from the cache while saves go to the
 * server, so a test that wants a reload first brings the cache up to date and then announces the
 * change. Results are read from the widgets, the server's account and the list of saves sent.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QToolButton>

#include "dialogdeviceeditortest.h"
#include "dialogdeviceeditor/infofieldswidget.h"
#include "iconsviewer/iconsviewerbutton.h"
#include "widgets/titlefit.h"

namespace {

// Titles in page order, so a comparison also checks where the terminal page stands.
QStringList toolBoxItems(QToolBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

}

void TestDialogDeviceEditor::init()
{
    // The server is started before its account is copied into the local cache, from which the
    // dialog fills its form.
    QVERIFY(f.start());
    QVERIFY(f.cacheAccount());
}

void TestDialogDeviceEditor::cleanup()
{
    f.stop();
}

// Leaves the dialog in edit mode with one unsaved change, on the fixture's default object, 5. The
// click on btnReadOnly toggles the mode, so this works because a fresh dialog starts in view mode.
DialogDeviceEditor *TestDialogDeviceEditor::editName(const QString &name)
{
    DialogDeviceEditor *dialog = f.open();
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QLineEdit>("edDeviceName")->setText(name);
    return dialog;
}

// True at once when no save is running, so by itself it does not prove that one was sent; tests
// look at savesSent or the server for that. The dialog pointer is tested too, because the dialog
// may be deleted during the wait.
bool TestDialogDeviceEditor::waitSaved()
{
    return QTest::qWaitFor([this] { return f.dialog && !f.dialog->isSaving(); }, 5000);
}

void TestDialogDeviceEditor::terminalPageFollowsAdminFlag_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("operator") << false << QStringList{"Объект", "Доп. параметры"};
    QTest::newRow("administrator") << true << QStringList{"Объект", "Доп. параметры", "Терминал"};
}

void TestDialogDeviceEditor::terminalPageFollowsAdminFlag()
{
    QFETCH(bool, admin);
    QFETCH(QStringList, items);
    f.open(EditorFixture::kObject, admin);
    QToolBox *box = f.child<QToolBox>("toolBox");
    QCOMPARE(toolBoxItems(box), items);
    // Hidden or not, the terminal fields are filled.
    QCOMPARE(f.child<QLineEdit>("edDeviceSerial")->text(), f.server->account().object(5)->serial);

    // The flag may change with the next login.
    f.account.isAdmin = !admin;
    f.dialog->onAuthSuccess();
    // A second call with the same flag must neither add the page again nor fail on a page already
    // removed.
    f.dialog->onAuthSuccess();
    QCOMPARE(toolBoxItems(box).contains(QStringLiteral("Терминал")), !admin);
    // contains() would be true for two pages as well. Starting as operator, the flag turns to true
    // and one page is expected; starting as administrator, none.
    QCOMPARE(toolBoxItems(box).count(QStringLiteral("Терминал")), admin ? 0 : 1);
}

void TestDialogDeviceEditor::reloginClosesTheDialog()
{
    f.open();
    QVERIFY(f.dialog->isVisible());
    QSignalSpy finished(f.dialog.data(), &QDialog::finished);
    // The administrator logs in on the same connection.
    f.client->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    QVERIFY(finished.wait(5000));
    QTRY_VERIFY_WITH_TIMEOUT(f.dialog.isNull(), 2000);
}

void TestDialogDeviceEditor::viewAndEditModes()
{
    f.open(EditorFixture::kObject, true);
    const DemoObject *object = f.server->account().object(5);
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [5]"));
    QCOMPARE(f.dialog->isEditMode(), false);
    auto *name = f.child<QLineEdit>("edDeviceName");
    auto *nameLabel = f.child<QLabel>("lbDeviceName");
    QCOMPARE(nameLabel->text(), object->name);
    // isVisibleTo asks whether the widget would show if the dialog were shown, so the answer
    // depends on the mode and not on the state of the window.
    QCOMPARE(nameLabel->isVisibleTo(f.dialog), true);
    QCOMPARE(name->isVisibleTo(f.dialog), false);
    QCOMPARE(f.child<QPushButton>("btnSave")->isVisibleTo(f.dialog), false);
    QCOMPARE(f.child<QTextEdit>("tEdDeviceDescription")->isReadOnly(), true);
    QCOMPARE(f.child<QLabel>("lbDeviceType")->text(), f.server->account().devTypes.first().name);
    QCOMPARE(f.dialog->textFieldsEditor()->tableView()->isReadOnly(), true);
    // Object 5 holds fields 1, 24 and 30 as text and 31 as a parameter: three rows here and one
    // below.
    QCOMPARE(f.dialog->textFieldsEditor()->model()->rowCount(), 3);
    QCOMPARE(f.dialog->paramsEditor()->model()->rowCount(), 1);

    f.child<QPushButton>("btnReadOnly")->click();
    QCOMPARE(f.dialog->isEditMode(), true);
    QCOMPARE(name->isVisibleTo(f.dialog), true);
    QCOMPARE(nameLabel->isVisibleTo(f.dialog), false);
    QCOMPARE(f.child<QPushButton>("btnSave")->isVisibleTo(f.dialog), true);
    // Asked relative to its page, not to the dialog: a QToolBox hides the pages that are not
    // current, which would make the answer false for a reason other than the mode.
    QCOMPARE(f.child<QComboBox>("cmBoxDeviceType")->isVisibleTo(f.dialog->terminalPage()), true);
    QCOMPARE(f.child<QTextEdit>("tEdDeviceDescription")->isReadOnly(), false);
    QCOMPARE(f.dialog->textFieldsEditor()->tableView()->isReadOnly(), false);
    // The labels mirror the editors; a name is text, never markup.
    name->setText(QStringLiteral("<b>Новое</b> имя"));
    QCOMPARE(nameLabel->text(), QStringLiteral("<b>Новое</b> имя"));
    QCOMPARE(nameLabel->textFormat(), Qt::PlainText);
    f.child<QLineEdit>("edDeviceSim0")->setText(QStringLiteral("+7 900"));
    QCOMPARE(f.child<QLabel>("lbDeviceSim0")->text(), QStringLiteral("+7 900"));
}

void TestDialogDeviceEditor::noObjectDisablesTheForm()
{
    // No object has this id, so the title asks for a choice and there is nothing to edit.
    f.open(-3);
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [выберите объект]"));
    QCOMPARE(f.child<QTabWidget>("tabWidget")->isEnabled(), false);
    QCOMPARE(f.child<QPushButton>("btnSave")->isEnabled(), false);
    // onIdDevChanged takes no id and goes by the current object in the common data, so that is set
    // first.
    f.common.setCurrentObject(6, 0, 0);
    f.dialog->onIdDevChanged();
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [6]"));
    QCOMPARE(f.child<QTabWidget>("tabWidget")->isEnabled(), true);
}

void TestDialogDeviceEditor::iconIsAnObjectIcon()
{
    // Icon ids repeat across the sets: the sensor icon with the object's id
    // comes first in the table.
    const int idIcon = f.server->account().object(5)->idIcon;
    QVERIFY(EditorFixture::run("insert into icons (id, name, source, group_name) values (?, ?, ?, ?)",
                               {idIcon, "Топливо", "/images/sensors/fuel.svg", "Датчики"}));
    QVERIFY(EditorFixture::run("insert into icons (id, name, source, group_name) values (?, ?, ?, ?)",
                               {idIcon, "Грузовой", QStringLiteral("/images/devices/%1.png").arg(idIcon), "Транспорт"}));
    f.open();
    // Both rows carry the same id, so the id alone would not tell them apart; the path shows that
    // the object icon was taken.
    QCOMPARE(f.dialog->iconButton()->property("iconSource").toString(),
             QStringLiteral("/images/devices/%1.png").arg(idIcon));
    QCOMPARE(f.dialog->iconButton()->idIcon(), idIcon);
}

void TestDialogDeviceEditor::typeBoxShowsWholeNames()
{
    f.open(EditorFixture::kObject, true);
    f.child<QPushButton>("btnReadOnly")->click();
    auto *type = f.child<QComboBox>("cmBoxDeviceType");
    QVERIFY(type->count() > 1);
    int widest = 0;
    for (int i = 0; i < type->count(); ++i)
        widest = qMax(widest, type->fontMetrics().horizontalAdvance(type->itemText(i)));
    // The box is at least as wide as its longest name plus the arrow.
    QVERIFY2(type->sizeHint().width() > widest, qPrintable(QString::number(type->sizeHint().width())));
    // Either the minimum already holds the longest name, or the size policy makes the hint follow
    // the contents.
    QVERIFY(type->minimumSizeHint().width() > widest || type->sizeAdjustPolicy() == QComboBox::AdjustToContents);
    QCOMPARE(type->maximumWidth(), QWIDGETSIZE_MAX);
}

void TestDialogDeviceEditor::emptyQuestionnaireSaysSo()
{
    // Field 22 holds the questionnaire. It is removed before the dialog opens, because the form is
    // filled on opening.
    QVERIFY(EditorFixture::run("delete from object_info where id_field = 22"));
    f.open();
    auto *description = f.child<QTextEdit>("tEdDeviceDescription");
    QCOMPARE(description->document()->isEmpty(), true);
    QCOMPARE(description->placeholderText(), QStringLiteral("Анкета не заполнена"));
    f.child<QPushButton>("btnReadOnly")->click();
    QCOMPARE(description->placeholderText(), QStringLiteral("Введите текст анкеты"));
}

void TestDialogDeviceEditor::viewModeNamesTheGroup_data()
{
    QTest::addColumn<int>("idGroup");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no-group") << 0 << QStringLiteral("Без группы");
    // The server knows no such group either: the record is not saved here.
    QTest::newRow("group-not-in-cache") << 444 << QStringLiteral("Без группы");
    // An empty expectation means the group's own name. Qt Test calls the _data function before
    // init, so the server's account is not there to ask yet.
    QTest::newRow("group") << 3 << QString();
}

void TestDialogDeviceEditor::viewModeNamesTheGroup()
{
    QFETCH(int, idGroup);
    QFETCH(QString, shown);
    if (shown.isEmpty())
        shown = f.server->account().groups.value(idGroup).name;
    // value() gives a default record for an unknown group; this stops an empty name from being
    // compared with an empty label.
    QVERIFY(!shown.isEmpty());
    QVERIFY(EditorFixture::run(QStringLiteral("update device set id_dev_group = ? where id_dev = 5"), {idGroup}));
    f.open();
    QCOMPARE(f.child<QLabel>("lbDeviceGroup")->text(), shown);
    QCOMPARE(f.child<QLabel>("lbDeviceGroup")->isVisibleTo(f.dialog), true);
    QCOMPARE(f.child<QToolButton>("btnDeviceGroup")->text(), shown);
    if (idGroup == 444)
        return;
    // A save in edit mode leaves the same words in view mode.
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QLineEdit>("edDeviceName")->setText(QStringLiteral("МАЗ с группой"));
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    QCOMPARE(f.dialog->isEditMode(), false);
    QCOMPARE(f.child<QLabel>("lbDeviceGroup")->text(), shown);
}

void TestDialogDeviceEditor::pushedChangeReloadsTheForm()
{
    editName(QStringLiteral("Сохранено"));
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    // The object list writes what the server pushed, then announces it.
    QVERIFY(f.cacheObject(5));
    QVERIFY(EditorFixture::run("update object_info set value = 'Т100ТТ16' where id_dev = 5 and id_field = 24"));
    // The object shown is second in the list and its record carries a type; the whole array has to
    // be searched, not just its first entry.
    f.dialog->onChangedDevices(QJsonArray{QJsonObject{{"idDev", 9}}, QJsonObject{{"idDev", 5}, {"type", 4}}});
    QCOMPARE(f.box(), nullptr);
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Сохранено"));
    QStandardItemModel *model = f.dialog->textFieldsEditor()->model();
    QCOMPARE(model->item(rowOfField(model, 24), 1)->text(), QStringLiteral("Т100ТТ16"));
    QCOMPARE(f.dialog->isEditMode(), false);

    // A change of another object leaves the form alone.
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QLineEdit>("edDeviceName")->setText(QStringLiteral("Правка"));
    f.dialog->onChangedDevices(changeRecord(6));
    QCOMPARE(f.box(), nullptr);
    // Object 6 was reported while 5 is shown with an unsaved name; had the form reloaded, the name
    // would be back to the saved one.
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Правка"));
}

void TestDialogDeviceEditor::changeAnnouncedDuringSaveKeepsTheSavedForm()
{
    editName(QStringLiteral("Сохранено"));
    f.child<QPushButton>("btnSave")->click();
    // The click returns with the save still under way. No event loop runs before the announcement
    // below, so it comes before the reply is handled.
    QVERIFY(f.dialog->isSaving());
    // A change written before the save came back: the cache still has the
    // old name when the reply arrives.
    f.dialog->onChangedDevices(changeRecord(5));
    QVERIFY(waitSaved());
    QCOMPARE(f.dialog->isEditMode(), false);
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Сохранено"));
    QCOMPARE(f.child<QLabel>("lbDeviceName")->text(), QStringLiteral("Сохранено"));
    // The server's own announcement of the saved record reloads the form.
    QVERIFY(f.cacheObject(5));
    f.dialog->onChangedDevices(changeRecord(5));
    QCOMPARE(f.child<QLabel>("lbDeviceName")->text(), QStringLiteral("Сохранено"));
    QCOMPARE(f.box(), nullptr);
}

void TestDialogDeviceEditor::changeAnnouncedBeforeTheSavedRecordKeepsTheSavedForm()
{
    editName(QStringLiteral("Сохранено"));
    f.child<QPushButton>("btnSave")->click();
    QVERIFY(waitSaved());
    // Saved; the information rows of every object, written before the
    // server's announcement of the saved record, are announced first: the
    // cache still holds the old name.
    f.dialog->onChangedDevices(QJsonArray{QJsonObject{{"idDev", 4}, {"type", 4}}, QJsonObject{{"idDev", 5}, {"type", 4}}});
    // Had the form reloaded here, the cache would have brought the old name back.
    QCOMPARE(f.child<QLabel>("lbDeviceName")->text(), QStringLiteral("Сохранено"));
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Сохранено"));
    QCOMPARE(f.dialog->isEditMode(), false);
    QCOMPARE(f.box(), nullptr);
    // The saved record's announcement reloads the form from the cache, and
    // a change of another hand after it shows.
    QVERIFY(f.cacheObject(5));
    f.dialog->onChangedDevices(changeRecord(5));
    QCOMPARE(f.child<QLabel>("lbDeviceName")->text(), QStringLiteral("Сохранено"));
    QVERIFY(EditorFixture::run("update device set name = 'Изменено другим' where id_dev = 5"));
    // The saved record has been announced by now, so the form takes what the cache holds: the name
    // goes from "Сохранено" to "Изменено другим".
    f.dialog->onChangedDevices(changeRecord(5));
    QCOMPARE(f.child<QLabel>("lbDeviceName")->text(), QStringLiteral("Изменено другим"));
}

void TestDialogDeviceEditor::pushedChangeAsksAboutUnsavedEdits()
{
    editName(QStringLiteral("Не сохранено"));
    // Another user's change, written straight into the cache; the form does not see it until the
    // announcement.
    QVERIFY(EditorFixture::run("update device set name = 'Изменено другим' where id_dev = 5"));
    f.dialog->onChangedDevices(changeRecord(5));
    QMessageBox *box = f.box();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Редактор"));
    QCOMPARE(box->text(), QStringLiteral("Сохранить изменения?"));
    // Until answered, the edits stay; a second push asks nothing more.
    f.dialog->onChangedDevices(changeRecord(5));
    // f.box() hands back a single box; counting the dialog's children shows that no second one was
    // made.
    QCOMPARE(f.dialog->findChildren<QMessageBox *>().size(), 1);
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Не сохранено"));
    // No drops the edits and loads the cache, which already holds the other name.
    box->button(QMessageBox::No)->click();
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Изменено другим"));
    QCOMPARE(f.savesSent(), QList<int>());
}

void TestDialogDeviceEditor::movingToAnotherObjectAsks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("save") << true << QList<int>{PTSetDevice};
    QTest::newRow("discard") << false << QList<int>();
}

void TestDialogDeviceEditor::movingToAnotherObjectAsks()
{
    QFETCH(bool, yes);
    QFETCH(QList<int>, sent);
    editName(QStringLiteral("Переименован"));
    f.common.setCurrentObject(EditorFixture::kOtherObject, 0, 0);
    f.dialog->onIdDevChanged();
    QMessageBox *box = f.box();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Сохранить изменения?"));
    // The common data already names object 6, but the form stays on 5 until the question is
    // answered.
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [5]"));
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    if (yes) {
        // The previous object stays on screen until its save is done.
        QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [5]"));
        QCOMPARE(f.dialog->isSaving(), true);
        QVERIFY(waitSaved());
        QCOMPARE(f.server->account().object(5)->name, QStringLiteral("Переименован"));
    }
    // Reached by both rows: on No the form moves within the click, on Yes when the save has ended.
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [6]"));
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), f.server->account().object(6)->name);
    QCOMPARE(f.box(), nullptr);
    QCOMPARE(f.savesSent(), sent);

    // Without edits the next object comes without a question.
    f.common.setCurrentObject(EditorFixture::kObject, 0, 0);
    f.dialog->onIdDevChanged();
    QCOMPARE(f.box(), nullptr);
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Свойства объекта [5]"));
}

void TestDialogDeviceEditor::cancelReloadsAfterQuestion()
{
    editName(QStringLiteral("Отменить"));
    f.child<QPushButton>("btnCancel")->click();
    QMessageBox *box = f.box();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Подтверждение"));
    QCOMPARE(box->text(), QStringLiteral("Отменить изменения?"));
    // No keeps the text and the edit mode; the second round below answers Yes and gets the stored
    // name back.
    box->button(QMessageBox::No)->click();
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), QStringLiteral("Отменить"));
    QCOMPARE(f.dialog->isEditMode(), true);
    f.child<QPushButton>("btnCancel")->click();
    f.box()->button(QMessageBox::Yes)->click();
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), f.server->account().object(5)->name);
    QCOMPARE(f.dialog->isEditMode(), false);
    // Without edits there is nothing to ask about: editing just ends.
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QPushButton>("btnCancel")->click();
    QCOMPARE(f.box(), nullptr);
    QCOMPARE(f.dialog->isEditMode(), false);
    QCOMPARE(f.savesSent(), QList<int>());
}

void TestDialogDeviceEditor::escapeDoesNotClose()
{
    editName(QStringLiteral("Esc"));
    QSignalSpy finished(f.dialog.data(), &QDialog::finished);
    f.child<QLineEdit>("edDeviceName")->setFocus();
    // QDialog rejects on Escape and clicks its default button on Return. The keys go to the
    // focused field and to the dialog itself, since a key that a line edit does not use is passed
    // on to its parent.
    QTest::keyClick(f.child<QLineEdit>("edDeviceName"), Qt::Key_Escape);
    QTest::keyClick(f.dialog.data(), Qt::Key_Escape);
    QTest::keyClick(f.child<QLineEdit>("edDeviceName"), Qt::Key_Return);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(f.dialog->isVisible(), true);
    QCOMPARE(f.savesSent(), QList<int>());
    // The window's close button still closes it, and it goes.
    f.dialog->close();
    // close() emits finished within the call, while the deletion comes later through the event
    // loop and has to be waited for.
    QCOMPARE(finished.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(f.dialog.isNull(), 2000);
}

void TestDialogDeviceEditor::frameHoldsTheTitle_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<bool>("newObject");
    QTest::addColumn<QString>("title");
    QTest::newRow("object") << int(EditorFixture::kObject) << false << QStringLiteral("Свойства объекта [5]");
    QTest::newRow("no-object-chosen") << 0 << false << QStringLiteral("Свойства объекта [выберите объект]");
    QTest::newRow("new-object") << 0 << true << QStringLiteral("Свойства объекта [новый объект]");
}

void TestDialogDeviceEditor::frameHoldsTheTitle()
{
    QFETCH(int, idDev);
    QFETCH(bool, newObject);
    QFETCH(QString, title);
    // An estimate for the title bar: the title's width in the bold form of Qt's sub-window title
    // font. It leaves out the buttons and the icon, so the dialog has to be wider than this
    // number.
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    const int text = QFontMetrics(bold).horizontalAdvance(title);
    f.open(idDev);
    // addNewDevice replaces the title after the dialog is already open, which is the case where
    // the width could lag behind.
    if (newObject)
        f.dialog->addNewDevice();
    QCOMPARE(f.dialog->windowTitle(), title);
    // The title changed as the form filled: the frame grew with it.
    QVERIFY2(f.dialog->width() > text, qPrintable(QString::number(f.dialog->width())));
    QVERIFY(f.dialog->width() >= TitleFit::neededWidth(f.dialog));
    // Shown again after it was narrowed: the title has its room again.
    f.dialog->hide();
    // Asks for 200 pixels while hidden; showing the dialog has to make room for the title again.
    f.dialog->resize(200, f.dialog->height());
    f.dialog->show();
    QVERIFY(f.dialog->width() > text);
    QVERIFY(f.dialog->width() >= TitleFit::neededWidth(f.dialog));
}

// The class's saving tests are in a second source file, which has no main of its own; this one
// runs them all.
QTEST_MAIN(TestDialogDeviceEditor)
