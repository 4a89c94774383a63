/*
 * Runs one complete editing session: an object is renamed and given a registration number, saved
 * to the in-process server, and the change is followed back into the object list and the editor.
 * The list fills the cache from the server, the editor reads and saves the object, and the list's
 * change signal leads back to the editor. Setup must wait until the list has written the objects
 * and their information rows, because the editor is opened on that cache. Most steps after the
 * save are asynchronous and are polled with a timeout.
 */
#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QtTest>

#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "dialogdeviceeditor/infofieldswidget.h"
#include "dialogdeviceeditor/infotableview.h"
#include "editorfixture.h"
#include "gallery/gallerymanager.h"
#include "gallery/gallerywidget.h"
#include "general/sqlfunctions.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "quiet.h"

namespace {

// The field shown in the combo as "Гос. номер". init() removes it from object 5 so that the test
// can add it.
constexpr int kPlateField = 24;

// Returns -1 if no row has the field. Searching for 0 finds the input row, where a new field is
// chosen.
int rowOfField(QStandardItemModel *model, int idField)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(InfoTableView::FieldIdRole).toInt() == idField)
            return row;
    }
    return -1;
}

// Returns -1 when the query fails, so an error is not mistaken for an object without rows.
int storedInfoRows(int idDev)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    query.prepare(QStringLiteral("select count(*) from object_info where id_dev = ?"));
    query.addBindValue(idDev);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

QString treeName(DevicesList *list, int idDev)
{
    // The tag is compared once more, so an item with a different tag counts as not found. An empty
    // name means that the object is not in the tree.
    QmlTreeModelItem *item = list->model()->itemByTag(idDev);
    return item && item->tag().toInt() == idDev ? item->name() : QString();
}

}

// The object editor end to end: the demo server in-process, the real object
// list filling the cache and announcing changes, the editor saving through
// the server and following the pushed change.
class TestDeviceEditorDemo : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void renameAndAddRegistrationNumber();

private:
    EditorFixture f;
    std::unique_ptr<DevicesList> m_list;
    QSharedPointer<GalleryManager> m_gallery;
};

void TestDeviceEditorDemo::init()
{
    QVERIFY(f.start());
    // The functions are installed on the open connection, so this has to come after f.start().
    QVERIFY(SqlFunctions::install(QSqlDatabase::database(QStringLiteral("MAINDB"))));
    // Object 5 has no registration number yet.
    DemoObject *object = f.server->account().object(EditorFixture::kObject);
    // Removed on the server before the list starts, so the row never reaches the cache. Three rows
    // remain, the number awaited below.
    object->info.erase(std::remove_if(object->info.begin(), object->info.end(),
                                      [](const DemoInfoRow &r) { return r.idField == kPlateField; }),
                       object->info.end());

    m_list = std::make_unique<DevicesList>(f.client.get(), &f.account);
    m_list->init();
    m_list->worker()->setBatchInterval(20);
    m_list->start();
    const int objects = f.server->account().objects.size();
    // Uses the number of objects as the id of the object to wait for, so the fixture must contain
    // an object with that id.
    QTRY_VERIFY_WITH_TIMEOUT(!m_list->isReloading() && !treeName(m_list.get(), objects).isEmpty(), 10000);
    // The information rows come after the first full load.
    QTRY_COMPARE_WITH_TIMEOUT(storedInfoRows(EditorFixture::kObject), 3, 10000);
    m_gallery = QSharedPointer<GalleryManager>::create(f.client.get(), QStringLiteral("MAINDB"), 1);
}

void TestDeviceEditorDemo::cleanup()
{
    // The dialog goes first because it was given the gallery, the client and the account. The
    // gallery and the list use the client too, so they must be gone before f.stop() destroys it.
    // f.stop() then finds the dialog pointer already null, and deleting null does nothing.
    delete f.dialog.data();
    m_gallery.reset();
    m_list.reset();
    f.stop();
}

void TestDeviceEditorDemo::renameAndAddRegistrationNumber()
{
    f.account.isAdmin = true;
    f.common.setCurrentObject(EditorFixture::kObject, 0, 0);
    // Built here instead of through f.open(), which passes an empty gallery pointer.
    f.dialog = new DialogDeviceEditor(m_gallery, f.client.get(), &f.account, &f.common);
    DialogDeviceEditor *dialog = f.dialog;
    dialog->init();
    // The editor is not given the list, so this connection is what passes the announced changes to
    // it.
    connect(m_list.get(), &DevicesList::changedDevices, dialog, &DialogDeviceEditor::onChangedDevices);
    dialog->resize(420, 440);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    m_gallery->setIdLink(EditorFixture::kObject);
    QVERIFY(dialog->gallery());

    const QString oldName = f.server->account().object(5)->name;
    // Confirms that the list starts with the old name, so that the later match on the new one
    // proves an update.
    QCOMPARE(treeName(m_list.get(), 5), oldName);
    // The click switches to editing, and the gallery must leave its read-only state along with the
    // form.
    f.child<QPushButton>("btnReadOnly")->click();
    QCOMPARE(dialog->gallery()->isReadOnly(), false);
    const QString newName = QStringLiteral("МАЗ Е192АН16 — рейс Казань");
    f.child<QLineEdit>("edDeviceName")->setText(newName);

    // The registration number is chosen in the input row's field combo.
    f.child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    InfoFieldsWidget *text = dialog->textFieldsEditor();
    InfoTableView *table = text->tableView();
    QStandardItemModel *model = text->model();
    const QModelIndex input = model->index(rowOfField(model, 0), 0);
    QVERIFY(input.isValid());
    // Opening the cell creates its editor as a child of the viewport, where the next line looks
    // for it.
    table->edit(input);
    auto *combo = table->viewport()->findChild<QComboBox *>();
    QVERIFY(combo);
    QCOMPARE(combo->findData(1), -1); // already in use
    combo->setCurrentIndex(combo->findText(QStringLiteral("Гос. номер")));
    QAbstractItemDelegate *delegate = table->itemDelegateForColumn(0);
    // Emitted by hand in place of the user's action: the first signal writes the choice to the
    // model, the second closes the combo. The order matters, as the editor must still exist when
    // its value is read.
    emit delegate->commitData(combo);
    emit delegate->closeEditor(combo);
    const int row = rowOfField(model, kPlateField);
    QVERIFY(row >= 0);
    // The value cell opens for typing a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(table->viewport()->findChild<QLineEdit *>() != nullptr, 10000);
    auto *valueEditor = table->viewport()->findChild<QLineEdit *>();
    valueEditor->setText(QStringLiteral("Е192АН16"));
    emit table->itemDelegate()->commitData(valueEditor);
    emit table->itemDelegate()->closeEditor(valueEditor);
    QCOMPARE(model->item(row, 1)->text(), QStringLiteral("Е192АН16"));

    f.child<QPushButton>("btnSave")->click();
    // Checked right after the click, before the event loop can deliver a reply and end the saving
    // state.
    QCOMPARE(f.child<QPushButton>("btnSave")->text(), QStringLiteral("Ждите..."));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->isSaving(), false, 5000);
    QCOMPARE(f.box(), nullptr);
    // The device must go out first and the rows second, each exactly once.
    QCOMPARE(f.savesSent(), (QList<int>{PTSetDevice, PTSetDeviceInfoRows}));

    // The server has both, the object list shows the new name, and the
    // editor follows the pushed change without asking.
    const DemoObject *object = f.server->account().object(5);
    QCOMPARE(object->name, newName);
    QVERIFY(std::any_of(object->info.begin(), object->info.end(), [](const DemoInfoRow &r) {
        return r.idField == kPlateField && r.value == QStringLiteral("Е192АН16");
    }));
    QTRY_COMPARE_WITH_TIMEOUT(treeName(m_list.get(), 5), newName, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(dialog->loadedDevice().name()), newName, 5000);
    // The row is looked up again on each try, because a reload may have moved it. The first half
    // of the condition keeps item() from being called with -1.
    QTRY_VERIFY_WITH_TIMEOUT(rowOfField(model, kPlateField) >= 0
                                 && model->item(rowOfField(model, kPlateField), 1)->text() == QStringLiteral("Е192АН16"),
                             5000);
    QCOMPARE(f.box(), nullptr);
    QCOMPARE(f.child<QLineEdit>("edDeviceName")->text(), newName);

    // A second save sends nothing: the form is what the server holds.
    f.sent.clear();
    f.child<QPushButton>("btnSave")->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->isSaving(), false, 5000);
    QCOMPARE(f.savesSent(), QList<int>());

    // Waits for the form to settle before the picture is taken. The files go to the current
    // directory.
    Quiet::wait(Quiet::animations);
    QVERIFY(dialog->grab().save(QStringLiteral("deviceeditor-info.png")));
    f.child<QTabWidget>("tabWidget")->setCurrentIndex(0);
    Quiet::wait(Quiet::events);
    QVERIFY(dialog->grab().save(QStringLiteral("deviceeditor-object.png")));
}

// Real widgets are shown here, so the full QApplication is needed.
QTEST_MAIN(TestDeviceEditorDemo)
#include "tst_deviceeditordemo.moc"
