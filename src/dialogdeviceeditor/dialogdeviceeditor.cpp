#include "dialogdeviceeditor/dialogdeviceeditor.h"

#include <QApplication>
#include <QDebug>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "configs.pb.h"
#include "device.pb.h"
#include "devicestabactions/devicestabactions.h"
#include "dialogdeviceeditor/infofieldswidget.h"
#include "dialogdeviceeditor/wraplabel.h"
#include "gallery/gallerywidget.h"
#include "general/commondata.h"
#include "general/devicerules.h"
#include "general/messagetojson.h"
#include "general/sharednames.h"
#include "general/useraccount.h"
#include "iconsviewer/iconsviewerbutton.h"
#include "packet.pb.h"
#include "stores/editorstore.h"
#include "stores/objectcachewriter.h"
#include "stores/objectstore.h"
#include "stores/objecttreereader.h"
#include "stores/typeliststore.h"
#include "ui_dialogdeviceeditor.h"
#include "ui_pagedevicesystem.h"
#include "websocketclient/replyerror.h"
#include "websocketclient/websocketclient.h"
#include "widgets/titlefit.h"
#include "widgets/wheelguard.h"

namespace {

const char kTag[] = "[DialogDeviceEditor]";
const QString TerminalTitle = QStringLiteral("Терминал");
const QString NoGroupText = QStringLiteral("Без группы");
const QString SaveText = QStringLiteral("Сохранить");
const QString DeviceIconSet = QStringLiteral("devices");
constexpr int DescriptionField = 22;
// How long after a box closed a window manager's choice of the next window
// is still taken back from it; a click on another window that late is the
// operator's.
constexpr int FocusSettleMs = 1000;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString text(const std::string &utf8Text)
{
    return QString::fromStdString(utf8Text);
}

QByteArray jsonOf(const google::protobuf::Message &message)
{
    QByteArray json;
    messageToJson(message, json);
    return json;
}

}

class DialogDeviceEditorPrivate
{
public:
    explicit DialogDeviceEditorPrivate(DialogDeviceEditor *owner)
        : q(owner)
    {
    }

    // What the form holds against what was loaded. fingerprint stands for
    // the whole edited state, so that a state already saved is recognised.
    struct Changes
    {
        bool device = false;
        PBDevice edited;
        PBDeviceInfoRows rows;
        // The parts of rows that came from the text and the parameter fields.
        PBDeviceInfoRows textRows;
        PBDeviceInfoRows paramRows;
        QByteArray fingerprint;
        bool any() const { return device || rows.rows_size() > 0; }
    };

    Changes collectChanges() const;
    // Why the server would refuse the edited record (no name, a changed SIM
    // that is no phone number), with the field to mend; empty when nothing.
    QString refusedRecord(const PBDevice &edited, QWidget **field) const;
    // Brings the page of the field to the front and the focus into it.
    void showField(QWidget *field);
    bool hasUnsavedChanges() const;
    // After the server confirmed a save: what was sent becomes the loaded
    // state, so that nothing saved counts as an edit any more.
    void adoptSavedState();
    void leaveEditMode();
    // The description as the editor holds it; empty when the editor is.
    QString description() const;
    void fillDevTypes(const PBDevTypes &types);
    void reloadFieldChoices(InfoFieldsWidget *editor, int fieldType) const;
    void showType(int idDevType);
    void setSavingButtons(bool saving);
    // A refusal names the field at fault, if the client found one.
    void finishSave(bool ok, const QString &error = QString(), QWidget *field = nullptr);
    // Once a box over the dialog has closed, the keys come back to the
    // dialog, into field when given: the window manager activates the main
    // window next, not the tool window the box belonged to.
    void returnFocus(QWidget *field);
    // A Yes/No question over the dialog; one at a time. answered runs with
    // true for Yes, then a reload that waited for the answer runs.
    void ask(const QString &title, const QString &text, std::function<void(bool)> answered);
    void runPendingReload();

    DialogDeviceEditor *q;
    Ui::DialogDeviceEditor ui;
    Ui::PageDeviceSystem terminal;
    QWidget *terminalPage = nullptr;
    CommonData *commonData = nullptr;
    WebSocketClient *client = nullptr;
    UserAccount *account = nullptr;
    QString connectionName = SharedNames::MainDatabase;
    QMenu *groupsMenu = nullptr;
    PBDevice loaded;
    InfoFieldsWidget *textFields = nullptr;
    InfoFieldsWidget *paramFields = nullptr;
    IconsViewerButton *iconButton = nullptr;
    PBDeviceInfoRows loadedText;
    PBDeviceInfoRows loadedParams;
    PBDeviceInfoRows loadedDescription;
    // The stored description as the editor shows it after loading.
    QString loadedDescriptionHtml;
    QSharedPointer<GalleryManager> galleryManager;
    GalleryWidget *gallery = nullptr;

    bool saving = false;
    // A reload asked for while a save or a question was under way.
    bool reloadPending = false;
    // The information rows of the save under way, taken when it started.
    PBDeviceInfoRows pendingRows;
    QByteArray savingFingerprint;
    // What the save under way sends, for the new loaded state.
    bool savingSnapshot = false;
    Changes savingChanges;
    QString savingDescription;
    // The state the last successful save sent; cleared by every load.
    QByteArray savedFingerprint;
    // The object record the server gave back for the last save, until the
    // cache holds it: a change announced meanwhile (the information rows of
    // every object, say) would read the record from before the save.
    int savedIdDev = 0;
    int savedUpdate = 0;
    QPointer<QMessageBox> question;
};

void DialogDeviceEditorPrivate::reloadFieldChoices(InfoFieldsWidget *editor, int fieldType) const
{
    editor->setFields(TypeListStore(connectionName).infoFields(fieldType));
}

DialogDeviceEditor::DialogDeviceEditor(QSharedPointer<GalleryManager> galleryManager, WebSocketClient *client,
                                       UserAccount *account, CommonData *commonData, QWidget *parent)
    : QDialog(parent)
    , d(new DialogDeviceEditorPrivate(this))
{
    d->commonData = commonData;
    d->client = client;
    d->account = account;
    if (client)
        connect(client, &WebSocketClient::authChanged, this, &QDialog::reject);
    setWindowFlags(windowFlags() | Qt::Tool);
    d->terminalPage = new QWidget;
    d->groupsMenu = new QMenu(this);
    d->textFields = new InfoFieldsWidget;
    d->textFields->setObjectName(QStringLiteral("textFields"));
    d->paramFields = new InfoFieldsWidget;
    d->paramFields->setObjectName(QStringLiteral("paramFields"));
    d->iconButton = new IconsViewerButton(nullptr, false, DeviceIconSet);
    d->iconButton->setCatalogue(std::make_shared<ObjectTreeReader>());
    d->terminal.setupUi(d->terminalPage);
    d->ui.setupUi(this);
    // The tool box scrolls its pages; the terminal page joins it later.
    WheelGuard::protect(this);
    WheelGuard::protect(d->terminalPage);
    // The title names the object: the frame keeps room for all of it.
    TitleFit::fit(this);

    d->galleryManager = galleryManager;
    if (galleryManager) {
        d->gallery = new GalleryWidget(galleryManager, this);
        d->gallery->hide();
    }

    d->ui.ltDeviceIcon->addWidget(d->iconButton);
    d->ui.ltInfo->addWidget(d->textFields);
    d->ui.ltParams->addWidget(d->paramFields);

    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    connect(d->groupsMenu, &QMenu::triggered, this, &DialogDeviceEditor::onMenuDevGroupsClicked);
    connect(d->ui.btnDeviceGroup, &QToolButton::released, this, [this] {
        d->groupsMenu->popup(d->ui.btnDeviceGroup->mapToGlobal(QPoint(0, d->ui.btnDeviceGroup->height())));
    });
    connect(d->ui.btnSave, &QPushButton::clicked, this, &DialogDeviceEditor::onBtnSaveDeviceClicked);
    connect(this, &DialogDeviceEditor::saveComplited, this, [this] { d->setSavingButtons(false); });
    connect(d->ui.btnReadOnly, &QPushButton::toggled, this, &DialogDeviceEditor::onChBoxAdminModeToggled);
    connect(d->ui.edDeviceName, &QLineEdit::textChanged, d->ui.lbDeviceName, &WrapLabel::setWholeText);
    connect(d->terminal.edDeviceSerial, &QLineEdit::textChanged, d->terminal.lbDeviceSerial, &QLabel::setText);
    connect(d->terminal.edDeviceSim0, &QLineEdit::textChanged, d->terminal.lbDeviceSim0, &QLabel::setText);
    connect(d->terminal.edDeviceSim1, &QLineEdit::textChanged, d->terminal.lbDeviceSim1, &QLabel::setText);
    connect(d->terminal.cmBoxDeviceType, &QComboBox::currentTextChanged, d->terminal.lbDeviceType,
            &QLabel::setText);
    connect(d->ui.btnCancel, &QPushButton::clicked, this, [this] {
        // Nothing to throw away: editing just ends.
        if (!d->hasUnsavedChanges()) {
            d->leaveEditMode();
            return;
        }
        d->ask(QStringLiteral("Подтверждение"), QStringLiteral("Отменить изменения?"), [this](bool yes) {
            if (!yes)
                return;
            onIdDevChanged(false);
            d->leaveEditMode();
        });
    });
    onChBoxAdminModeToggled(false);
}

DialogDeviceEditor::~DialogDeviceEditor()
{
    qDebug() << kTag << "destroyed";
    delete d->terminalPage;
}

void DialogDeviceEditor::setConnectionName(const QString &connectionName)
{
    d->connectionName = connectionName;
}

void DialogDeviceEditor::init()
{
    d->reloadFieldChoices(d->textFields, 1);
    d->reloadFieldChoices(d->paramFields, 2);

    d->fillDevTypes(TypeListStore(d->connectionName).devTypes());

    if (d->gallery) {
        d->ui.ltGallery->addWidget(d->gallery);
        d->gallery->show();
    }
    d->ui.btnSave->hide();
    d->ui.btnCancel->hide();

    onAuthSuccess();
    onIdDevChanged(true);
}

QWidget *DialogDeviceEditor::terminalPage() const
{
    return d->terminalPage;
}

InfoFieldsWidget *DialogDeviceEditor::textFieldsEditor() const
{
    return d->textFields;
}

InfoFieldsWidget *DialogDeviceEditor::paramsEditor() const
{
    return d->paramFields;
}

IconsViewerButton *DialogDeviceEditor::iconButton() const
{
    return d->iconButton;
}

GalleryWidget *DialogDeviceEditor::gallery() const
{
    return d->gallery;
}

QMenu *DialogDeviceEditor::groupsMenu() const
{
    return d->groupsMenu;
}

const PBDevice &DialogDeviceEditor::loadedDevice() const
{
    return d->loaded;
}

bool DialogDeviceEditor::isEditMode() const
{
    return d->ui.btnReadOnly->isChecked();
}

bool DialogDeviceEditor::isSaving() const
{
    return d->saving;
}

void DialogDeviceEditor::onAuthSuccess()
{
    if (!d->account)
        return;
    QToolBox *box = d->ui.toolBox;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) == TerminalTitle) {
            if (!d->account->isAdmin)
                box->removeItem(i);
            return;
        }
    }
    if (d->account->isAdmin)
        box->addItem(d->terminalPage, TerminalTitle);
}

void DialogDeviceEditor::onIdDevChanged()
{
    onIdDevChanged(true);
}

void DialogDeviceEditor::onIdDevChanged(bool checkChanges)
{
    if (!d->commonData || !d->account)
        return;
    // The form keeps what is being saved or asked about; the object comes
    // afterwards.
    if (d->saving || d->question) {
        d->reloadPending = true;
        return;
    }
    if (isEditMode() && checkChanges && askSaveChanges())
        return;
    d->reloadPending = false;
    const int id = d->commonData->idDev;
    if (d->savedIdDev > 0 && id == d->savedIdDev
        && EditorStore(d->connectionName).deviceUpdate(id) < d->savedUpdate) {
        // The form shows what was saved; the server's announcement of the
        // saved record reloads it.
        return;
    }
    clearForm();

    d->ui.tabWidget->setEnabled(id > 0);
    d->ui.btnSave->setEnabled(id > 0);
    d->ui.btnCancel->setEnabled(id > 0);
    if (id < 1) {
        setWindowTitle(QStringLiteral("Свойства объекта [выберите объект]"));
        return;
    }
    setWindowTitle(QStringLiteral("Свойства объекта [%1]").arg(id));

    const EditorStore store(d->connectionName);
    d->loaded = store.device(id);
    d->ui.edDeviceName->setText(text(d->loaded.name()));
    d->ui.edDeviceName->setCursorPosition(0);

    if (const std::optional<QString> name = ObjectStore(d->connectionName).groupName(d->loaded.iddevgroup())) {
        d->ui.btnDeviceGroup->setText(*name);
        d->ui.lbDeviceGroup->setText(*name);
    }
    d->ui.btnDeviceGroup->setProperty("idDevGroup", d->loaded.iddevgroup());

    if (d->loaded.has_iddevtype())
        d->showType(d->loaded.iddevtype());

    d->terminal.edDeviceSerial->setText(text(d->loaded.serial()));
    d->terminal.edDeviceSerial->setCursorPosition(0);
    d->terminal.edDeviceSim0->setText(text(d->loaded.sim1()));
    d->terminal.edDeviceSim1->setText(text(d->loaded.sim2()));

    const QString iconPath = store.deviceIconSource(d->loaded.idicon());
    d->iconButton->setIcon(d->loaded.idicon(), iconPath);
    d->ui.lbDeviceIcon->setPixmap(d->iconButton->icon().pixmap(32, 32, QIcon::Normal, QIcon::Off));

    // Field definitions may have arrived since the last object; a stored
    // value of a field defined later must show its name.
    const struct {
        InfoFieldsWidget *editor;
        PBDeviceInfoRows *rows;
        int type;
    } editors[] = {{d->textFields, &d->loadedText, 1}, {d->paramFields, &d->loadedParams, 2}};
    for (const auto &part : editors) {
        d->reloadFieldChoices(part.editor, part.type);
        *part.rows = store.infoRows(id, part.type);
        for (const PBDeviceInfoRow &row : part.rows->rows())
            part.editor->addInfoRow(row);
        part.editor->appendEmptyRow();
    }

    d->loadedDescription = store.infoRows(id, 3);
    if (d->loadedDescription.rows_size() > 0)
        d->ui.tEdDeviceDescription->setHtml(text(d->loadedDescription.rows(0).value()));
    d->ui.tEdDeviceDescription->document()->setModified(false);
    d->loadedDescriptionHtml = d->description();
}

void DialogDeviceEditor::clearForm()
{
    d->loaded.Clear();
    d->loadedText.Clear();
    d->loadedParams.Clear();
    d->loadedDescription.Clear();
    d->loadedDescriptionHtml.clear();
    d->savedFingerprint.clear();
    d->savedIdDev = 0;
    d->savedUpdate = 0;

    d->ui.lbDeviceIcon->setPixmap(QPixmap());
    d->textFields->clear();
    d->paramFields->clear();
    d->ui.tEdDeviceDescription->clear();
    d->ui.tEdDeviceDescription->document()->setModified(false);

    d->ui.btnDeviceGroup->setText(NoGroupText);
    d->ui.btnDeviceGroup->setProperty("idDevGroup", 0);
    // The view mode says what the edit mode's button says.
    d->ui.lbDeviceGroup->setText(NoGroupText);
    DevicesTabActions::fillGroupsMenu(d->groupsMenu);

    d->ui.edDeviceName->clear();
    d->fillDevTypes(TypeListStore(d->connectionName).devTypes());
    d->terminal.cmBoxDeviceType->setCurrentIndex(0);
    // Id 0 with the set's own default picture path, as the button starts.
    d->iconButton->setIcon(0, QStringLiteral("/images/devices/0.png"));
    d->terminal.edDeviceSerial->clear();
    d->terminal.edDeviceSim0->clear();
    d->terminal.edDeviceSim1->clear();
}

void DialogDeviceEditorPrivate::fillDevTypes(const PBDevTypes &types)
{
    QComboBox *combo = terminal.cmBoxDeviceType;
    combo->clear();
    combo->addItem(QStringLiteral("Не задан"), 0);
    for (const PBDevType &type : types.devtypes())
        combo->addItem(text(type.name()), type.id());
}

void DialogDeviceEditorPrivate::showType(int idDevType)
{
    QComboBox *combo = terminal.cmBoxDeviceType;
    int index = combo->findData(idDevType);
    if (index < 0) {
        // A type the list does not know yet stays the object's type unless
        // the user picks another; it cannot be picked again once left.
        combo->addItem(QString::number(idDevType), idDevType);
        index = combo->count() - 1;
        if (auto *model = qobject_cast<QStandardItemModel *>(combo->model()))
            model->item(index)->setEnabled(false);
    }
    combo->setCurrentIndex(index);
}

void DialogDeviceEditor::onChBoxAdminModeToggled(bool toggled)
{
    const QList<QWidget *> editors{d->iconButton,           d->ui.btnSave,           d->ui.btnCancel,
                                   d->ui.btnDeviceGroup,    d->ui.edDeviceName,      d->terminal.cmBoxDeviceType,
                                   d->terminal.edDeviceSerial, d->terminal.edDeviceSim0, d->terminal.edDeviceSim1};
    const QList<QWidget *> labels{d->ui.lbDeviceGroup,        d->ui.lbDeviceName,       d->terminal.lbDeviceType,
                                  d->terminal.lbDeviceSerial, d->terminal.lbDeviceSim0, d->terminal.lbDeviceSim1,
                                  d->ui.lbDeviceIcon};
    for (QWidget *widget : editors)
        widget->setVisible(toggled);
    for (QWidget *widget : labels)
        widget->setVisible(!toggled);
    d->textFields->setReadOnly(!toggled);
    d->paramFields->setReadOnly(!toggled);
    d->ui.tEdDeviceDescription->setReadOnly(!toggled);
    // An empty questionnaire says so rather than showing a blank pane.
    d->ui.tEdDeviceDescription->setPlaceholderText(toggled ? QStringLiteral("Введите текст анкеты")
                                                           : QStringLiteral("Анкета не заполнена"));
    if (d->gallery)
        d->gallery->setReadOnly(!toggled);
}

void DialogDeviceEditor::onMenuDevGroupsClicked(QAction *act)
{
    d->ui.btnDeviceGroup->setText(act->text());
    d->ui.btnDeviceGroup->setProperty("idDevGroup", act->data().toInt());
}

bool DialogDeviceEditor::compareDeviceChanges(const PBDevice &loaded, PBDevice &edited) const
{
    edited.Clear();
    edited.CopyFrom(loaded);
    edited.set_name(utf8(d->ui.edDeviceName->text()));
    edited.set_iddevgroup(d->ui.btnDeviceGroup->property("idDevGroup").toInt());
    edited.set_idicon(d->iconButton->property("iconId").toInt());
    edited.set_serial(utf8(d->terminal.edDeviceSerial->text()));
    edited.set_iddevtype(d->terminal.cmBoxDeviceType->currentData().toInt());
    edited.set_sim1(utf8(d->terminal.edDeviceSim0->text()));
    edited.set_sim2(utf8(d->terminal.edDeviceSim1->text()));
    const QByteArray before = jsonOf(loaded);
    const QByteArray after = jsonOf(edited);
    if (before == after)
        return false;
    // The records hold SIM numbers: debug level only.
    qDebug() << kTag << "old device" << before.constData();
    qDebug() << kTag << "new device" << after.constData();
    return true;
}

QString DialogDeviceEditorPrivate::description() const
{
    QTextEdit *editor = ui.tEdDeviceDescription;
    return editor->document()->isEmpty() ? QString() : editor->toHtml();
}

DialogDeviceEditorPrivate::Changes DialogDeviceEditorPrivate::collectChanges() const
{
    Changes changes;
    changes.device = q->compareDeviceChanges(loaded, changes.edited);
    PBDeviceInfoRows scratch;
    textFields->compareInfoRowsChanges(loadedText, scratch);
    changes.rows.MergeFrom(scratch);
    changes.textRows = scratch;
    scratch.Clear();
    paramFields->compareInfoRowsChanges(loadedParams, scratch);
    changes.rows.MergeFrom(scratch);
    changes.paramRows = scratch;

    // The editor rewrites any HTML it loads; the stored text counts as
    // unchanged until the text itself is edited.
    const QString html = description();
    if (ui.tEdDeviceDescription->document()->isModified() && html != loadedDescriptionHtml) {
        PBDeviceInfoRow *row = changes.rows.add_rows();
        row->set_idfield(DescriptionField);
        // The server takes the description with its apostrophes escaped and
        // finds the object's row by the field alone.
        if (!html.isEmpty())
            row->set_value(utf8(QString(html).replace(QLatin1Char('\''), QStringLiteral("\\'"))));
    }
    changes.rows.set_iddev(loaded.iddev());
    changes.fingerprint = jsonOf(changes.edited) + '\n' + jsonOf(changes.rows);
    return changes;
}

void DialogDeviceEditorPrivate::showField(QWidget *field)
{
    ui.tabWidget->setCurrentWidget(ui.tabGeneric);
    ui.toolBox->setCurrentWidget(terminalPage->isAncestorOf(field) ? terminalPage : ui.pageObject);
    field->setFocus(Qt::OtherFocusReason);
}

QString DialogDeviceEditorPrivate::refusedRecord(const PBDevice &edited, QWidget **field) const
{
    if (text(edited.name()).trimmed().isEmpty()) {
        *field = ui.edDeviceName;
        return QStringLiteral("Введите название объекта");
    }
    // Stored numbers are kept as they are; a changed one must be dialable.
    const struct {
        std::string stored, edited;
        QLineEdit *edit;
        QString caption;
    } sims[] = {{loaded.sim1(), edited.sim1(), terminal.edDeviceSim0, QStringLiteral("Сим-карта 1")},
                {loaded.sim2(), edited.sim2(), terminal.edDeviceSim1, QStringLiteral("Сим-карта 2")}};
    for (const auto &sim : sims) {
        const QString number = text(sim.edited);
        if (sim.edited != sim.stored && !number.isEmpty() && !DeviceRules::isSimNumber(number)) {
            *field = sim.edit;
            return QStringLiteral("%1: %2").arg(sim.caption, DeviceRules::simNumberRule());
        }
    }
    return QString();
}

bool DialogDeviceEditorPrivate::hasUnsavedChanges() const
{
    const Changes changes = collectChanges();
    return changes.any() && changes.fingerprint != savedFingerprint;
}

namespace {

// Applies rows as the server takes them (value with id: update; value
// without id: new; field alone: delete) to the loaded rows.
void applyRowChanges(PBDeviceInfoRows &loaded, const PBDeviceInfoRows &changes)
{
    for (const PBDeviceInfoRow &change : changes.rows()) {
        auto *rows = loaded.mutable_rows();
        if (change.has_id() && change.has_value()) {
            for (PBDeviceInfoRow &row : *rows) {
                if (row.id() == change.id())
                    row.set_value(change.value());
            }
        } else if (change.has_value()) {
            PBDeviceInfoRow *row = loaded.add_rows();
            row->set_idfield(change.idfield());
            row->set_value(change.value());
        } else {
            for (int i = rows->size() - 1; i >= 0; --i) {
                if (rows->Get(i).idfield() == change.idfield())
                    rows->DeleteSubrange(i, 1);
            }
        }
    }
}

}

void DialogDeviceEditorPrivate::adoptSavedState()
{
    if (!savingSnapshot)
        return;
    savingSnapshot = false;
    if (savingChanges.device) {
        // A new object keeps the id the server gave it.
        const int id = loaded.iddev();
        loaded = savingChanges.edited;
        loaded.set_iddev(id);
    }
    applyRowChanges(loadedText, savingChanges.textRows);
    applyRowChanges(loadedParams, savingChanges.paramRows);
    loadedText.set_iddev(loaded.iddev());
    loadedParams.set_iddev(loaded.iddev());
    loadedDescriptionHtml = savingDescription;
    if (savingDescription.isEmpty())
        loadedDescription.clear_rows();
    if (description() == savingDescription)
        ui.tEdDeviceDescription->document()->setModified(false);

    // The view mode's labels show what was saved.
    ui.lbDeviceGroup->setText(ui.btnDeviceGroup->text());
    ui.lbDeviceIcon->setPixmap(iconButton->icon().pixmap(32, 32, QIcon::Normal, QIcon::Off));
}

void DialogDeviceEditorPrivate::leaveEditMode()
{
    ui.btnReadOnly->setChecked(false);
}

bool DialogDeviceEditor::askSaveChanges()
{
    if (!d->ui.btnSave->isEnabled() || !d->loaded.has_iddev())
        return false;
    if (!d->hasUnsavedChanges())
        return false;
    d->ask(QStringLiteral("Редактор"), QStringLiteral("Сохранить изменения?"), [this](bool yes) {
        if (yes) {
            // The save runs for the object on screen; the current one follows it.
            d->reloadPending = true;
            saveDevice();
        } else {
            onIdDevChanged(false);
        }
    });
    return true;
}

void DialogDeviceEditorPrivate::ask(const QString &title, const QString &text,
                                    std::function<void(bool)> answered)
{
    if (question)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, q);
    box->setAttribute(Qt::WA_DeleteOnClose);
    question = box;
    QObject::connect(box, &QMessageBox::finished, q, [this, box, answered](int) {
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        question = nullptr;
        answered(yes);
        runPendingReload();
        returnFocus(nullptr);
    });
    box->open();
}

void DialogDeviceEditorPrivate::runPendingReload()
{
    if (!reloadPending || saving || question)
        return;
    reloadPending = false;
    q->onIdDevChanged(true);
}

void DialogDeviceEditor::onBtnSaveDeviceClicked()
{
    if (!d->client || d->saving)
        return;
    saveDevice();
}

void DialogDeviceEditorPrivate::setSavingButtons(bool busy)
{
    ui.btnSave->setText(busy ? QStringLiteral("Ждите...") : SaveText);
    ui.btnSave->setEnabled(!busy);
    ui.btnCancel->setEnabled(!busy);
}

void DialogDeviceEditor::saveDevice()
{
    if (!d->client || d->saving)
        return;
    d->saving = true;
    d->setSavingButtons(true);
    d->savingFingerprint.clear();
    if (!d->loaded.has_iddev()) {
        d->finishSave(true);
        return;
    }
    // Everything to send is taken now, so that a reload of the form while
    // the record is being saved cannot change or lose the rows.
    const DialogDeviceEditorPrivate::Changes changes = d->collectChanges();
    if (changes.device) {
        // The server refuses such a record; the operator learns why before
        // anything is sent, beside the field to mend.
        QWidget *wrong = nullptr;
        const QString refusal = d->refusedRecord(changes.edited, &wrong);
        if (!refusal.isEmpty()) {
            d->finishSave(false, refusal, wrong);
            d->showField(wrong);
            return;
        }
    }
    d->pendingRows = changes.rows;
    d->savingFingerprint = changes.fingerprint;
    d->savingChanges = changes;
    d->savingDescription = d->description();
    d->savingSnapshot = true;
    if (!changes.device) {
        saveInfoRows(d->loaded.iddev());
        return;
    }
    d->client->request(PTSetDevice, changes.edited, this, [this](const PBPacket &reply) {
        PBDevice saved;
        if (reply.has_errorcode() || !saved.ParseFromString(reply.data())) {
            d->finishSave(false, ReplyError::text(reply, QStringLiteral("Сервер не сохранил объект")));
            return;
        }
        qDebug() << kTag << "Saved id_dev" << saved.iddev();
        d->savedIdDev = saved.has_idupdate() ? saved.iddev() : 0;
        d->savedUpdate = saved.idupdate();
        if (d->loaded.has_iddev() && d->loaded.iddev() == 0 && saved.iddev() > 0) {
            // A new object is created once: the form now holds it.
            d->loaded.set_iddev(saved.iddev());
            setWindowTitle(QStringLiteral("Свойства объекта [%1]").arg(saved.iddev()));
        }
        saveInfoRows(saved.iddev());
    });
}

void DialogDeviceEditor::saveInfoRows(const int idDev)
{
    if (idDev < 1 || d->pendingRows.rows_size() == 0) {
        d->finishSave(true);
        return;
    }
    PBDeviceInfoRows message = d->pendingRows;
    message.set_iddev(idDev);
    qDebug() << kTag << "Save info rows" << jsonOf(message).constData();
    d->client->request(PTSetDeviceInfoRows, message, this, [this](const PBPacket &reply) {
        if (reply.has_errorcode())
            d->finishSave(false, ReplyError::text(reply, QStringLiteral("Сервер не сохранил информацию об объекте")));
        else
            d->finishSave(true);
    });
}

void DialogDeviceEditorPrivate::returnFocus(QWidget *field)
{
    if (!q->isVisible())
        return;
    const auto reclaim = [this, wrong = QPointer<QWidget>(field)] {
        q->activateWindow();
        if (!wrong)
            return;
        if (ui.toolBox->isAncestorOf(wrong) || terminalPage->isAncestorOf(wrong))
            showField(wrong);
        else
            wrong->setFocus(Qt::OtherFocusReason);
    };
    reclaim();
    // A window manager that never gives the focus back to a tool window
    // hands it to another window once the box is gone, in its own time and
    // possibly after this request: while it settles, the focus is taken back.
    QWindow *own = q->windowHandle();
    if (!own)
        return;
    auto *settling = new QObject(q);
    QTimer::singleShot(FocusSettleMs, settling, [settling] { settling->deleteLater(); });
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, settling, [this, own, reclaim](QWindow *now) {
        if (now && now != own && q->isVisible())
            reclaim();
    });
}

void DialogDeviceEditorPrivate::finishSave(bool ok, const QString &error, QWidget *field)
{
    saving = false;
    pendingRows.Clear();
    if (ok) {
        savedFingerprint = savingFingerprint;
        adoptSavedState();
        // The server has the edits: the dialog shows them as saved.
        leaveEditMode();
        // A change of this object announced while the save ran was read into
        // the cache before the saved record: reloading it now would show the
        // old values. The server announces the saved record itself, and that
        // reloads the form.
        if (commonData && loaded.has_iddev() && commonData->idDev == loaded.iddev())
            reloadPending = false;
    } else {
        savingSnapshot = false;
        // The edits stay on screen for another try; the object waits.
        reloadPending = false;
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Ошибка сохранения"), error,
                                    QMessageBox::Ok, q);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Without a field at fault, back to the button that was pressed.
        QObject::connect(box, &QMessageBox::finished, q,
                         [this, wrong = QPointer<QWidget>(field ? field : ui.btnSave)] { returnFocus(wrong); });
        box->open();
    }
    emit q->saveComplited();
    runPendingReload();
}

void DialogDeviceEditor::onChangedDevices(QJsonArray changedIdDevs)
{
    if (!d->loaded.has_iddev())
        return;
    for (const QJsonValue &entry : qAsConst(changedIdDevs)) {
        if (entry.toObject().value(QStringLiteral("idDev")).toInt() == d->loaded.iddev()) {
            // A new record of the object in the cache is the server's word,
            // whatever its update mark (a server restarted from scratch
            // numbers anew).
            const int kind = entry.toObject().value(QStringLiteral("type")).toInt();
            if (kind == ObjectCacheWriter::Base || kind == ObjectCacheWriter::Added) {
                d->savedIdDev = 0;
                d->savedUpdate = 0;
            }
            onIdDevChanged(true);
            return;
        }
    }
}

void DialogDeviceEditor::addNewDevice(int idGroup)
{
    clearForm();
    d->loaded.set_iddev(0);
    setWindowTitle(QStringLiteral("Свойства объекта [новый объект]"));
    d->ui.edDeviceName->setText(QStringLiteral("Новый объект"));
    d->ui.btnDeviceGroup->setProperty("idDevGroup", idGroup);
    d->ui.tabWidget->setEnabled(true);
    // The new object's information rows are typed into the input rows.
    d->reloadFieldChoices(d->textFields, 1);
    d->textFields->appendEmptyRow();
    d->reloadFieldChoices(d->paramFields, 2);
    d->paramFields->appendEmptyRow();
}

void DialogDeviceEditor::addNewDevice()
{
    addNewDevice(0);
}

void DialogDeviceEditor::keyPressEvent(QKeyEvent *event)
{
    // Nothing goes on to the standard handling: Esc does not close the
    // dialog and Enter presses no button.
    const Qt::KeyboardModifiers chord = Qt::ShiftModifier | Qt::AltModifier;
    if (event->key() == Qt::Key_D && (event->modifiers() & chord) == chord) {
        qDebug() << kTag << "secret key code D";
        if (d->gallery) {
            d->gallery->initQuickWidget();
            d->gallery->setReadOnly(!isEditMode());
        }
    }
    event->accept();
}
