/*
 * Edits one geozone at a time: its record is read from the client, shown in the form, changed by
 * the field handlers and sent back whole. Selecting an item leads to loadItem(), which reads the
 * record, fills the form and stores a JSON snapshot; comparing the record with that snapshot
 * decides whether there is something to save. Saves and map drawings finish later, through
 * signals, and reloadTree() then rebuilds the tree and picks the current item. The flags loading
 * and settingCurrent keep signals raised by the code itself from being taken for the operator's
 * actions.
 */
#include "geozones/pagegeozones.h"

#include <QDebug>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTime>

#include "general/displayformat.h"
#include "general/messagetojson.h"
#include "general/theme.h"
#include "geozones.pb.h"
#include "geozones/geozonesclient.h"
#include "geozones/geozoneslayer.h"
#include "geozones/pagegeozones_p.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "ui_pagegeozones.h"
#include "widgets/wheelguard.h"

namespace {

const QString WarningTitle = QStringLiteral("Предупреждение");
const QString ErrorTitle = QStringLiteral("Ошибка");
const QString NoGroupText = QStringLiteral("Без группы");
const QString NewNameText = QStringLiteral("Новая геозона");

// Bits of the noticein and noticeout masks, so the values combine: notice and mail together are 1
// | 4 = 5.
enum NoticeBit { Notice = 1, Alarm = 2, Mail = 4 };

// An invalid index has no data and gives 0, which is also the id of an unsaved geozone, so a
// caller that must tell the two apart has to test the index too.
int idOf(const QModelIndex &index)
{
    return index.data(SimpleGeozonesTreeModel::IdRole).toInt();
}

bool isGroup(const QModelIndex &index)
{
    return index.data(SimpleGeozonesTreeModel::KindRole).toString() == SimpleGeozonesTreeModel::KindGroup;
}

bool isGeozone(const QModelIndex &index)
{
    return index.data(SimpleGeozonesTreeModel::KindRole).toString() == SimpleGeozonesTreeModel::KindGeozone;
}

// Seconds since midnight; an invalid time counts as 0.
int secondsOf(const QTime &time)
{
    return time.isValid() ? QTime(0, 0).secsTo(time) : 0;
}

// A position is an array whose first member is a number.
bool isPosition(const QJsonValue &value)
{
    return value.isArray() && !value.toArray().isEmpty() && value.toArray().first().isDouble();
}

}

// Copies page->ui, so the page must have created its form before it creates this object. The tree
// widget and the client are set afterwards by the page's constructor.
PageGeozonesPrivate::PageGeozonesPrivate(PageGeozones *page)
    : q(page)
    , ui(page->ui)
    , prompts(GeoZonesPrompts::standard())
{
}

SimpleGeozonesTreeView &PageGeozonesPrivate::tree()
{
    return geozonesWidget->treeView;
}

void PageGeozonesPrivate::readRecord(int id)
{
    if (client) {
        client->readGeoZone(id, &geozone);
        return;
    }
    // Clear() also drops the presence of the fields. Setting the id to 0 marks it as present
    // again, which hasEdits() and fillForm() require before they treat the record as loaded.
    geozone.Clear();
    geozone.set_id(0);
    geozone.set_idorg(0);
    geozone.set_iduser(0);
    geozone.set_isaddress(true);
    geozone.set_isactive(true);
    geozone.set_isborder(false);
}

// The snapshot and the later comparison both go through this one conversion, so equal records give
// equal bytes.
QByteArray PageGeozonesPrivate::recordJson() const
{
    QByteArray json;
    messageToJson(geozone, json);
    return json;
}

bool PageGeozonesPrivate::hasEdits() const
{
    // The whole record is compared instead of noting that a field was touched: a name changed from
    // A to AB and back to A counts as unmodified again.
    return geozone.has_id() && recordJson() != snapshot;
}

bool PageGeozonesPrivate::isModified()
{
    // A record without an id has nothing to compare, and the buttons keep the state they have.
    if (!geozone.has_id())
        return false;
    const bool modified = hasEdits();
    ui->btnSave->setEnabled(modified);
    ui->btnCancel->setEnabled(modified);
    return modified;
}

// Setting these widgets raises their change signals, and the connected handlers would write the
// blank values into the record. Call this only while loading is true, as fillForm() does.
void PageGeozonesPrivate::clearForm()
{
    ui->btnSave->setEnabled(false);
    ui->btnCancel->setEnabled(false);
    ui->tabsProperties->setTabText(0, QStringLiteral("Свойства"));
    ui->edName->clear();
    ui->btnGroup->setText(NoGroupText);
    ui->btnLinks->setText(QString());
    ui->chBoxIsActive->setChecked(true);
    ui->chBoxIsAddress->setChecked(true);
    ui->chBoxIsBorder->setChecked(false);
    ui->teMinDuration->setTime(QTime(0, 0));
    ui->teTimeLimit->setTime(QTime(0, 0));
    ui->spBoxZ->setValue(0);
    ui->spBoxSpeedLimit->setValue(0);
    for (QCheckBox *box : {ui->chBoxNoticeInNotice, ui->chBoxNoticeInAlarm, ui->chBoxNoticeInMail,
                           ui->chBoxNoticeOutNotice, ui->chBoxNoticeOutAlarm, ui->chBoxNoticeOutMail})
        box->setChecked(false);
    ui->lbRadius->setEnabled(false);
    ui->spBoxRadius->setEnabled(false);
    ui->spBoxRadius->setValue(0);
}

void PageGeozonesPrivate::fillForm(bool keepSnapshot)
{
    // Holds loading true until the function returns, so the field handlers ignore the values set
    // here. The rollback restores the earlier value, so a nested use does not switch the guard off
    // too early.
    QScopedValueRollback<bool> guard(loading, true);
    clearForm();
    if (geozone.has_id()) {
        ui->tabsProperties->setTabText(0, QStringLiteral("Свойства [%1]").arg(geozone.id()));
        ui->edName->setText(QString::fromStdString(geozone.name()));
        ui->btnLinks->setText(PageGeozones::linksText(geozone.links_size()));
        ui->btnGroup->setText(NoGroupText);
        if (client) {
            for (const QJsonObject &group : client->groups()) {
                // If no group matches, the button keeps the text for no group that was set above.
                if (group.value(QLatin1String("id")).toInt() == geozone.idgroup()) {
                    ui->btnGroup->setText(group.value(QLatin1String("name")).toString());
                    break;
                }
            }
        }
        // The time of day of the stored seconds: whole days are not shown.
        ui->teMinDuration->setTime(
            QDateTime::fromSecsSinceEpoch(qint64(geozone.minduration()), Qt::UTC).time());
        ui->spBoxZ->setValue(geozone.z());
        // The three boxes split one mask: 5 checks notice and mail and leaves alarm unchecked.
        ui->chBoxNoticeInNotice->setChecked(geozone.noticein() & Notice);
        ui->chBoxNoticeInAlarm->setChecked(geozone.noticein() & Alarm);
        ui->chBoxNoticeInMail->setChecked(geozone.noticein() & Mail);
        ui->chBoxNoticeOutNotice->setChecked(geozone.noticeout() & Notice);
        ui->chBoxNoticeOutAlarm->setChecked(geozone.noticeout() & Alarm);
        ui->chBoxNoticeOutMail->setChecked(geozone.noticeout() & Mail);
        // The box shows the opposite of the field: an isactive of true leaves it unchecked. The
        // toggled handler in init() inverts in the same way, so change both together.
        ui->chBoxIsActive->setChecked(!geozone.isactive());
        ui->chBoxIsAddress->setChecked(geozone.isaddress());
        ui->chBoxIsBorder->setChecked(geozone.isborder());
        if (geozone.has_data()) {
            const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(geozone.data())).object();
            // The limits are stored as strings inside the JSON object:
            // {"speedLimit":"60","timeLimit":"90"} shows 60 and 00:01:30. A limit stored as a JSON
            // number would read as 0, because toString() gives an empty string for it.
            ui->spBoxSpeedLimit->setValue(data.value(QLatin1String("speedLimit")).toString().toInt());
            ui->teTimeLimit->setTime(
                QTime(0, 0).addSecs(data.value(QLatin1String("timeLimit")).toString().toInt()));
        }
        // The radius field was disabled by clearForm() and is opened again for a point geometry
        // alone.
        if (geozone.Geometry_case() == PBGeozone::kGeoJson) {
            const QJsonObject geometry =
                QJsonDocument::fromJson(QByteArray::fromStdString(geozone.geojson())).object();
            if (geometry.value(QLatin1String("type")).toString() == QLatin1String("Point")) {
                ui->lbRadius->setEnabled(true);
                ui->spBoxRadius->setEnabled(true);
                ui->spBoxRadius->setValue(int(geozone.radius()));
            }
        }
    }
    // From here on hasEdits() measures against this state. A caller that passes keepSnapshot wants
    // the record to go on counting as different from the older snapshot.
    if (!keepSnapshot)
        snapshot = recordJson();
}

void PageGeozonesPrivate::setDataValue(const QString &key, int value)
{
    QJsonObject data;
    // Starts from the stored object, so the other limit and unknown keys survive the change.
    if (geozone.has_data())
        data = QJsonDocument::fromJson(QByteArray::fromStdString(geozone.data())).object();
    if (value != 0)
        data.insert(key, QString::number(value));
    else
        data.remove(key);
    // Dropping the field instead of storing an empty object makes the record equal to one that had
    // no limits: with just speedLimit "60" stored, setting 0 removes the key and then the field.
    if (data.isEmpty())
        geozone.clear_data();
    else
        geozone.set_data(QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString());
    isModified();
}

void PageGeozonesPrivate::setNoticeBit(bool in, int bit, bool checked)
{
    const int mask = in ? geozone.noticein() : geozone.noticeout();
    // Changes one bit and leaves the others: with mask 5, checking alarm gives 5 | 2 = 7, and
    // unchecking mail gives 5 & ~4 = 1.
    const int changed = checked ? (mask | bit) : (mask & ~bit);
    if (in)
        geozone.set_noticein(changed);
    else
        geozone.set_noticeout(changed);
    isModified();
}

void PageGeozonesPrivate::moveTo(const QModelIndex &index)
{
    // The selection model reports the change within the call, and onCurrentGeoZoneChanged()
    // returns at once while this flag is set. The form is therefore not loaded; a caller that
    // wants that calls loadItem() itself.
    QScopedValueRollback<bool> guard(settingCurrent, true);
    tree().selectionModel()->setCurrentIndex(index, QItemSelectionModel::Current);
    if (index.isValid())
        tree().scrollTo(index, QAbstractItemView::EnsureVisible);
}

void PageGeozonesPrivate::loadItem(const QModelIndex &cur)
{
    // Map editing ends before currentId changes, while it still names the geozone being edited.
    if (layer)
        layer->endEdit(true);
    currentId = qAbs(idOf(cur));
    // A group or an empty selection has no form: the id -1 marks that state, and the options are
    // disabled so the blank fields cannot be edited.
    if (!cur.isValid() || isGroup(cur)) {
        currentId = -1;
        readRecord(-1);
        fillForm(false);
        ui->wgtOptions->setEnabled(false);
        return;
    }
    ui->wgtOptions->setEnabled(true);
    readRecord(currentId);
    fillForm(false);
    // One unsaved geozone at a time: while the new one with id 0 is current, another cannot be
    // added.
    ui->btnAdd->setEnabled(currentId != 0);
    ui->btnSave->setEnabled(currentId != -1);
    ui->btnCancel->setEnabled(currentId != -1);
    // Sets the save and cancel buttons again from the comparison. The two lines above it matter
    // just for a record without an id, where this call leaves the buttons alone.
    isModified();
    emit q->geoZoneSelected(currentId);
}

// Works on currentId and the record of the item being left, so it has to run before loadItem()
// replaces both.
void PageGeozonesPrivate::restoreDrawing()
{
    if (!layer)
        return;
    if (currentId == 0)
        layer->remove(0);
    else if (geozone.Geometry_case() == PBGeozone::kGeoJson && !geozone.geojson().empty())
        layer->showGeoZone(currentId, false);
}

bool PageGeozonesPrivate::save(const QVariant &then)
{
    // Besides answering, this refreshes the buttons. An unmodified record is not sent.
    if (!isModified())
        return false;
    ui->wgtTree->setEnabled(true);
    if (ui->edName->text().trimmed().isEmpty()) {
        prompts.warning(q, ErrorTitle, QStringLiteral("Укажите название геозоны"));
        ui->edName->setFocus();
        return false;
    }
    if (!client)
        return false;
    // Stored before the request goes out, so it is already in place if the client answers within
    // the call.
    selectAfterSave = then;
    emit q->startSpinner(ui->wgtOptions);
    client->saveGeoZone(geozone);
    // True means that the record was sent, not that it was stored. The outcome arrives through
    // geoZoneSaved, and the tree moves on with the next reload.
    return true;
}

void PageGeozonesPrivate::reloadTree(bool keepEdits)
{
    if (layer) {
        layer->cancelDraw();
        layer->setSelectedStyle(currentId);
    }
    q->setEnabled(true);
    // Has to be worked out before the code below clears both values. It tells a reload that
    // follows a successful save from one with another cause.
    const bool afterSave = pendingId != -1 || selectAfterSave.isValid();
    // Lists reloaded for another reason (a new group, the switch of the
    // map's geozones) do not drop what the operator is editing.
    keepRecord = keepEdits && !afterSave && hasEdits();
    // The tree is locked only when the kept record is a new geozone: it has no stored item to
    // return to, so selecting another would lose it.
    ui->wgtTree->setEnabled(!(keepRecord && currentId == 0));
    geozonesWidget->reload(!afterSave);
    // keepRecord is meant for the selection changes raised during reload(). Left set, it would
    // make a later selection skip loading its record.
    keepRecord = false;
    // The item chosen before the save question wins over the saved one: after saving 12 on the way
    // to 7, pendingId is 12 and this value is 7, and 7 becomes current. Both are cleared before
    // setCurrentId(), so a reload started from there would not repeat the move.
    if (selectAfterSave.isValid()) {
        const QVariant then = selectAfterSave;
        selectAfterSave.clear();
        pendingId = -1;
        tree().setCurrentId(then);
    } else if (pendingId != -1) {
        const int id = pendingId;
        pendingId = -1;
        tree().setCurrentId(id);
    }
}


PageGeozones::PageGeozones(GeoZonesClient *client, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PageGeozones)
{
    ui->setupUi(this);
    WheelGuard::protect(this);
    ui->lbDrawHint->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: #FFF4D6; border: 1px solid %2; padding: 4px; }")
            .arg(Theme::BrandColorA, Theme::BrandColorB));
    // The tree and the form share the height.
    ui->splitter->setSizes({1000, 1000});
    // Comes after setupUi(), because the private object copies the ui pointer and works on its
    // widgets.
    d = new PageGeozonesPrivate(this);
    d->geozonesWidget = new SimpleGeozonesWidget(this);
    // Needs geozonesWidget to exist, since it hands the client's lists to the tree model.
    connectClient(client);
}

PageGeozones::~PageGeozones()
{
    qDebug() << "PageGeozones::~PageGeozones";
    // Done while d still exists: if cancelling raises drawCanceled, the connected handler uses d.
    if (d->layer)
        d->layer->cancelDraw();
    // The tree widget is not deleted here: it belongs to the page's widget tree, and Qt deletes it
    // with the page.
    delete d;
    delete ui;
}

void PageGeozones::setPrompts(const GeoZonesPrompts &prompts)
{
    d->prompts = prompts;
}

void PageGeozones::setConnectionName(const QString &name)
{
    d->connectionName = name;
}

const PBGeozone &PageGeozones::geozone() const
{
    // A reference to the live record: its content changes as the form is edited and when another
    // item is loaded, so copy it to keep a state.
    return d->geozone;
}

int PageGeozones::currentId() const
{
    return d->currentId;
}

SimpleGeozonesWidget *PageGeozones::geozonesWidget() const
{
    return d->geozonesWidget;
}

QMenu *PageGeozones::addMenu() const
{
    // The menu is a member of d, so it ends with the page and must not be deleted by the caller.
    return &d->addMenu;
}

QString PageGeozones::drawHint(const QString &kind)
{
    if (kind == QLatin1String("Point"))
        return QStringLiteral("Кликните на карте центр круга, затем точку на его краю. Esc — отмена.");
    if (kind == QLatin1String("Polygon"))
        return QStringLiteral("Кликните на карте вершины многоугольника, двойной клик завершает его. Esc — отмена.");
    if (kind == QLatin1String("POI"))
        return QStringLiteral("Кликните на карте место точки. Esc — отмена.");
    return QStringLiteral("Перетащите точки геозоны на карте, двойной клик завершает изменение. Esc — отмена.");
}

void PageGeozones::showDrawHint(const QString &kind)
{
    // Shown while the page waits for the map; the page is disabled then, the
    // hint keeps its colours (its style sheet) so that it reads as an instruction.
    ui->lbDrawHint->setText(drawHint(kind));
    // Callers disable the page first; on an enabled page the hint would stay hidden.
    ui->lbDrawHint->setVisible(!isEnabled());
}

void PageGeozones::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Whatever brings the page back (a drawn, edited or cancelled geometry) ends the hint.
    if (event->type() == QEvent::EnabledChange && isEnabled())
        ui->lbDrawHint->hide();
}

QString PageGeozones::linksText(int count)
{
    // No links reads as all objects, not as a count of zero.
    if (count == 0)
        return QStringLiteral("Все объекты");
    return DisplayFormat::objects(count);
}

// Call it once, after the constructor: a second call would add the menu entries again and run the
// handlers twice per signal.
void PageGeozones::init()
{
    // The data values 0, 1 and 2 are the cases of the switch in onMenuAddClicked(). An entry
    // without a case there would do nothing when clicked.
    d->addMenu.addAction(QIcon(QStringLiteral(":/img/circle-16.png")), QStringLiteral(" радиус"))->setData(0);
    d->addMenu.addAction(QIcon(QStringLiteral(":/img/polygon-16.png")), QStringLiteral(" полигон"))->setData(1);
    d->addMenu.addAction(QIcon(QStringLiteral(":/img/marker-16.png")), QStringLiteral(" точку"))->setData(2);
    ui->layoutGeozonesTree->addWidget(d->geozonesWidget);

    connect(ui->btnAddGroup, &QPushButton::clicked, this, [this] {
        d->prompts.text(this, QStringLiteral("Новая группа"), QStringLiteral("Название группы"), QString(),
                        [this](bool accepted, const QString &name) {
                            // The client is tested when the answer comes, since it may have gone
                            // while the prompt was open.
                            if (!d->client || !accepted || name.trimmed().isEmpty())
                                return;
                            PBGeoGroup group;
                            group.set_name(name.toStdString());
                            // Inside the selected group, or the group of the
                            // selected geozone.
                            const QModelIndex index = d->tree().currentIndex();
                            int parent = 0;
                            if (index.isValid())
                                parent = isGroup(index) ? idOf(index)
                                                        : (index.parent().isValid() ? idOf(index.parent()) : 0);
                            // A parent of 0 means the top level, and idparent then stays absent.
                            // The sign of a tree id is dropped: -5 gives the parent 5.
                            if (qAbs(parent) != 0)
                                group.set_idparent(qAbs(parent));
                            d->client->saveGroup(group);
                        });
    });
    connect(ui->btnAdd, &QPushButton::released, this,
            [this] { d->addMenu.popup(ui->btnAdd->mapToGlobal(QPoint(0, ui->btnAdd->height()))); });
    connect(&d->addMenu, &QMenu::triggered, this, &PageGeozones::onMenuAddClicked);
    // Bound to the selection model the view has now. Setting another model on the view would
    // replace that object, and this connection would have to be made again.
    connect(d->tree().selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PageGeozones::onCurrentGeoZoneChanged);
    connect(&d->tree(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && d->layer)
            d->layer->centerOnGeoZone(d->currentId);
    });
    connect(ui->btnEditGeometry, &QPushButton::clicked, this, [this] {
        if (!d->layer)
            return;
        // The page stays disabled from here until the layer reports edited, cleared or
        // drawCanceled, whose handlers enable it again.
        d->layer->beginEdit(d->currentId);
        setEnabled(false);
        showDrawHint(QString());
    });
    connect(ui->btnDelete, &QPushButton::clicked, this, &PageGeozones::onBtnDeleteGeoZoneClicked);
    connect(ui->btnGroup, &QPushButton::clicked, this, &PageGeozones::onBtnGroupClicked);
    connect(ui->btnLinks, &QPushButton::clicked, this, &PageGeozones::onBtnLinksClicked);
    connect(ui->btnShow, &QPushButton::clicked, this, [this] {
        if (d->layer)
            d->layer->centerOnGeoZone(d->currentId);
    });

    // Every field handler writes its field and runs the modified check,
    // except while the form is being filled.
    const auto field = [this](auto write) {
        // The generic parameter lets one wrapper serve signals that carry a QString, a bool, an
        // int or a QTime.
        return [this, write](auto value) {
            if (d->loading)
                return;
            write(value);
            d->isModified();
        };
    };
    connect(ui->edName, &QLineEdit::textChanged, this,
            field([this](const QString &text) { d->geozone.set_name(text.toStdString()); }));
    connect(ui->chBoxIsActive, &QCheckBox::toggled, this,
            field([this](bool checked) { d->geozone.set_isactive(!checked); }));
    connect(ui->chBoxIsAddress, &QCheckBox::toggled, this,
            field([this](bool checked) { d->geozone.set_isaddress(checked); }));
    connect(ui->chBoxIsBorder, &QCheckBox::toggled, this,
            field([this](bool checked) { d->geozone.set_isborder(checked); }));
    // The time is stored as seconds: 01:30:00 becomes 5400.
    connect(ui->teMinDuration, &QTimeEdit::timeChanged, this,
            field([this](const QTime &time) { d->geozone.set_minduration(quint32(secondsOf(time))); }));
    connect(ui->spBoxZ, QOverload<int>::of(&QSpinBox::valueChanged), this,
            field([this](int value) { d->geozone.set_z(value); }));
    const auto notice = [this](QCheckBox *box, bool in, int bit) {
        // Not built with the field wrapper, because setNoticeBit() runs the modified check itself;
        // the same holds for setDataValue() below.
        connect(box, &QCheckBox::toggled, this, [this, in, bit](bool checked) {
            if (!d->loading)
                d->setNoticeBit(in, bit, checked);
        });
    };
    notice(ui->chBoxNoticeInNotice, true, Notice);
    notice(ui->chBoxNoticeInAlarm, true, Alarm);
    notice(ui->chBoxNoticeInMail, true, Mail);
    notice(ui->chBoxNoticeOutNotice, false, Notice);
    notice(ui->chBoxNoticeOutAlarm, false, Alarm);
    notice(ui->chBoxNoticeOutMail, false, Mail);
    connect(ui->spBoxSpeedLimit, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        if (!d->loading)
            d->setDataValue(QStringLiteral("speedLimit"), value);
    });
    connect(ui->teTimeLimit, &QTimeEdit::timeChanged, this, [this](const QTime &time) {
        if (!d->loading)
            d->setDataValue(QStringLiteral("timeLimit"), secondsOf(time));
    });
    connect(ui->spBoxRadius, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        // A disabled field belongs to a geometry without a radius, so its value must not reach the
        // record.
        if (d->loading || !ui->spBoxRadius->isEnabled())
            return;
        d->geozone.set_radius(float(value));
        d->isModified();
    });
    connect(ui->btnSave, &QPushButton::clicked, this, &PageGeozones::onBtnSaveClicked);
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] {
        if (d->currentId != -1 && d->layer)
            d->layer->showGeoZone(d->currentId, true);
        // Passing false leaves keepRecord off, so when the rebuilt tree makes an item current,
        // loadItem() reads the stored record over the edits.
        d->reloadTree(false);
    });

    // Comes last, so that an item the reload makes current already finds the selection handler
    // connected and is loaded into the form.
    d->reloadTree(false);
}

void PageGeozones::connectClient(GeoZonesClient *client)
{
    d->client = client;
    if (!client)
        return;
    connect(client, &GeoZonesClient::geoZoneSaved, this, [this](int id) {
        // Kept for the next reloadTree(), which makes this id current. A value of -1 means that
        // there is nothing to move to.
        d->pendingId = id;
        // A failed save keeps the record and the selection.
        if (id == -1)
            d->selectAfterSave.clear();
    });
    connect(client, &GeoZonesClient::geozonesLoaded, this, [this] { d->reloadTree(true); });
    // The model gets the addresses of the client's lists, so these have to stay in place for as
    // long as it reads them.
    d->geozonesWidget->treeView.treeModel.setGroupsSource(&client->groups());
    d->geozonesWidget->treeView.treeModel.setGeozonesSource(&client->geoZones());
}

void PageGeozones::setLayer(GeoZonesLayer *layer)
{
    d->layer = layer;
    if (!layer)
        return;
    connect(layer, &GeoZonesLayer::clicked, this, &PageGeozones::onGeoZonesLayerClicked);
    // Shared by the ways a drawing can end without a geometry. Enabling the page also hides the
    // hint, through changeEvent().
    const auto backFromMap = [this] {
        setEnabled(true);
        if (d->layer)
            d->layer->setSelectedStyle(d->currentId);
    };
    connect(layer, &GeoZonesLayer::cleared, this, backFromMap);
    connect(layer, &GeoZonesLayer::drawCanceled, this, backFromMap);
    connect(layer, &GeoZonesLayer::edited, this, &PageGeozones::onGeozoneEdit);
    connect(this, &PageGeozones::geoZoneSelected, layer, &GeoZonesLayer::setSelectedStyle);
}

bool PageGeozones::hasUnsavedChanges() const
{
    return d->hasEdits();
}

bool PageGeozones::saveChanges()
{
    return d->save();
}

void PageGeozones::onGeoZonesLayerClicked(int id)
{
    const QModelIndex index = d->tree().indexOfId(id);
    if (!index.isValid())
        return;
    // Goes through the normal selection handler, so a click on the map also raises the question
    // about unsaved changes. An id that the tree does not hold was ignored above.
    d->tree().setCurrentIndex(index);
    d->tree().scrollTo(index, QAbstractItemView::PositionAtTop);
}

void PageGeozones::onCurrentGeoZoneChanged(const QModelIndex &cur, const QModelIndex &prev)
{
    if (d->settingCurrent)
        return;
    if (!prev.isValid()) {
        // The tree was rebuilt under an edited record: it stays as it is.
        if (d->keepRecord && (d->currentId == 0 || (isGeozone(cur) && idOf(cur) == d->currentId))) {
            // Reached when edited geozone 12 is current again after the rebuild, or when the
            // record is a new geozone. If 12 has disappeared, the record of the item now current
            // is loaded instead.
            d->isModified();
            return;
        }
        d->isModified();
        ui->wgtOptions->setEnabled(true);
    } else if (d->isModified()) {
        // The selection stays on the edited item until the operator answers.
        const QVariant chosen = cur.data(SimpleGeozonesTreeModel::IdRole);
        // moveTo() keeps this handler from running again for the step back. The chosen item is
        // remembered by id, not by index, because the tree may be rebuilt before the answer comes.
        d->moveTo(prev);
        d->prompts.question(this, WarningTitle, QStringLiteral("Сохранить изменения?"), [this, chosen](bool yes) {
            if (yes) {
                // A refused or failed save keeps the edited item current;
                // a saved one moves on once the lists are back.
                d->save(chosen);
                return;
            }
            d->restoreDrawing();
            const QModelIndex index = d->tree().indexOfId(chosen);
            // The chosen item may have vanished in the meantime; the current one is loaded then.
            // loadItem() follows explicitly, since moveTo() suppresses the handler that would call
            // it.
            d->moveTo(index.isValid() ? index : d->tree().currentIndex());
            d->loadItem(d->tree().currentIndex());
        });
        // Nothing is loaded yet: the record and the form still belong to prev until the question
        // is answered.
        return;
    }
    d->loadItem(cur);
}

void PageGeozones::onMenuAddClicked(QAction *act)
{
    if (!d->layer || d->layer->drawMode() != GeoZonesLayer::Idle || !act)
        return;
    QString type;
    switch (act->data().toInt()) {
    case 0:
        type = QStringLiteral("Point");
        break;
    case 1:
        type = QStringLiteral("Polygon");
        break;
    case 2:
        type = QStringLiteral("POI");
        break;
    default:
        return;
    }
    const auto startDrawing = [this, type] {
        // Tested again, because the question below may be answered after the layer has gone or has
        // started something else.
        if (!d->layer || d->layer->drawMode() != GeoZonesLayer::Idle)
            return;
        d->layer->draw(type);
        setEnabled(false);
        showDrawHint(type);
    };
    if (!d->isModified()) {
        startDrawing();
        return;
    }
    // A new drawing replaces the record: the edits are not dropped unasked.
    d->prompts.question(this, WarningTitle, QStringLiteral("Сохранить изменения?"), [this, startDrawing](bool yes) {
        if (yes) {
            // Yes saves without starting the drawing; the operator picks the menu entry again
            // afterwards.
            d->save();
            return;
        }
        // The order matters: the map gets the old drawing back while the edited record is still
        // loaded, then the record is reset, and then the drawing begins.
        d->restoreDrawing();
        d->loadItem(d->tree().currentIndex());
        startDrawing();
    });
}

void PageGeozones::onGeozoneEdit(int id, const QString &, const QString &geoJson, float radius)
{
    // A known id is an edited geometry and goes straight into the record; id 0 is a new drawing
    // that needs a name first.
    if (id != 0) {
        d->finishEdit(id, geoJson, radius);
        return;
    }
    // Starts a fresh record without taking a snapshot, so the one of the geozone shown before
    // stays in place and the new record differs from it.
    if (d->currentId != 0) {
        d->currentId = 0;
        d->readRecord(0);
    }
    d->prompts.text(this, QStringLiteral("Создание геозоны"), QStringLiteral("Введите название геозоны"), NewNameText,
                    [this, geoJson, radius](bool accepted, const QString &answer) {
                        // Refusing the name gives up the drawing. The reload with false then drops
                        // the unsaved record.
                        if (!accepted) {
                            if (d->layer) {
                                d->layer->endEdit(true);
                                d->layer->setSelectedStyle(d->currentId);
                                d->layer->showGeoZone(d->currentId, true);
                            }
                            setEnabled(true);
                            d->reloadTree(false);
                            return;
                        }
                        const QString name = answer.isEmpty() ? NewNameText : answer;
                        if (d->layer)
                            d->layer->endEdit(false);
                        QModelIndex index = d->tree().currentIndex();
                        if (isGeozone(index) && index.parent().isValid())
                            index = index.parent();
                        d->geozone.set_type(0);
                        d->geozone.set_name(name.toStdString());
                        if (qAbs(idOf(index)) != 0)
                            d->geozone.set_idgroup(qAbs(idOf(index)));
                        if (d->layer)
                            d->layer->setSelectedStyle(0);
                        // The old snapshot stays: the new geozone counts as modified.
                        d->fillForm(true);
                        // Comes last: it stores the geometry, sets the radius field to suit it and
                        // locks the tree until the geozone is saved.
                        d->finishEdit(0, geoJson, radius);
                    });
}

void PageGeozonesPrivate::finishEdit(int id, const QString &geoJson, float radius)
{
    // The page is released even if the geometry below turns out to be empty or unreadable; the
    // record then keeps the geometry it had.
    q->setEnabled(true);
    if (layer)
        layer->setSelectedStyle(currentId);
    ui->wgtOptions->setEnabled(true);
    // The tree stays locked while a new geozone is not saved.
    ui->wgtTree->setEnabled(id != 0);
    if (!geoJson.isEmpty()) {
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(geoJson.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qWarning().noquote() << "PageGeozones: the map sent a geometry that is no JSON object:"
                                 << geoJson.left(200);
        } else {
            QJsonObject geometry = document.object();
            // In a single ring the first member is a position such as [37.6, 55.7]. In a list of
            // rings it is an array of positions, so isPosition() is false and the geometry stays
            // as it is. Missing coordinates give an empty array, which also fails the test.
            const QJsonArray coordinates = geometry.value(QLatin1String("coordinates")).toArray();
            // The map reports a polygon as a single ring; the record keeps
            // the polygon form, a list of rings.
            if (geometry.value(QLatin1String("type")).toString() == QLatin1String("Polygon")
                && isPosition(coordinates.first())) {
                geometry.insert(QStringLiteral("coordinates"), QJsonArray{coordinates});
            }
            geozone.set_geojson(QJsonDocument(geometry).toJson(QJsonDocument::Compact).toStdString());
            // A radius of 0 is stored as an absent field, so a geometry without one leaves no
            // trace in the comparison.
            if (radius == 0.0f)
                geozone.clear_radius();
            else
                geozone.set_radius(radius);
            // The radius field follows the geometry's kind.
            QScopedValueRollback<bool> guard(loading, true);
            const bool point = geometry.value(QLatin1String("type")).toString() == QLatin1String("Point");
            ui->lbRadius->setEnabled(point);
            ui->spBoxRadius->setEnabled(point);
            // The field shows whole units: 150.6 appears as 150. The record keeps 150.6, because
            // the handler skips its write while loading is set.
            ui->spBoxRadius->setValue(point ? int(geozone.radius()) : 0);
        }
    }
    isModified();
}

void PageGeozones::onBtnSaveClicked()
{
    // Names no item to move to, so after the reload the saved geozone itself becomes current.
    d->save();
}

void PageGeozones::onBtnDeleteGeoZoneClicked()
{
    const QModelIndex index = d->tree().currentIndex();
    if (!index.isValid())
        return;
    if (isGroup(index)) {
        if (d->tree().model()->rowCount(index) > 0) {
            d->prompts.warning(this, ErrorTitle, QStringLiteral("Удаление не пустых групп запрещено."));
            return;
        }
        const int group = qAbs(idOf(index));
        // Id 0 names no stored group, so there is nothing to delete.
        if (group == 0)
            return;
        // The prompt text carries markup, so the name is escaped; a name like <b> is shown as
        // typed.
        d->prompts.question(this, WarningTitle,
                            QStringLiteral("Удалить группу<br><b>'%1'</b>?").arg(index.data().toString().toHtmlEscaped()),
                            [this, group](bool yes) {
                                if (yes && d->client)
                                    d->client->deleteGroup(group);
                            });
        return;
    }
    // Copied now, so the answer applies to the geozone named in the question even if the selection
    // has moved since.
    const int id = d->currentId;
    d->prompts.question(
        this, WarningTitle,
        QStringLiteral("Удалить геозону<br><b>'%1'</b>?").arg(QString::fromStdString(d->geozone.name()).toHtmlEscaped()),
        [this, id](bool yes) {
            // An id of 0 is a new geozone that the client has not stored, so no delete request is
            // sent for it.
            if (yes && id > 0 && d->client)
                d->client->deleteGeoZone(id);
        });
}
