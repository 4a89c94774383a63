/*
 * Keeps a list of routes next to an edit form and passes finished edits to the client. A
 * routesLoaded signal leads to reloadRoutes(), which refills the model and makes a row current;
 * that change reaches showRoute(), which fills the form and takes a snapshot of it. isModified()
 * compares the form with that snapshot, and every way to another route checks it first. Answers to
 * prompts arrive in callbacks, so code after a prompt may run before the answer. init() must be
 * called once before the page is used.
 */
#include "geozones/pageroutes.h"

#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonObject>
#include <QScopedValueRollback>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

#include "geozones/dialogrouteeditor.h"
#include "geozones/geozonesclient.h"
#include "simplegeozoneslistwidget/simplegeozonestreeview.h"
#include "ui_pageroutes.h"
#include "widgets/wheelguard.h"

namespace {

const QString WarningTitle = QStringLiteral("Предупреждение");
const QString ErrorTitle = QStringLiteral("Ошибка");
const QString ChooseText = QStringLiteral(" Выбрать");
// The control geozone's id is kept as a property of its button; while it is unset, toInt() reads
// it as 0.
const char *const IdGeoProperty = "idGeo";
constexpr int SecondsPerDay = 86400;
// The longest maximum length the form offers, in km.
constexpr int MaxLengthKm = 1000;

}

// Only the client's signal is connected here; the list and the buttons stay unconnected until
// init(). The client is not owned, and it is held so that the pointer turns null if the client
// goes first.
PageRoutes::PageRoutes(GeoZonesClient *client, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PageRoutes)
    , m_prompts(GeoZonesPrompts::standard())
{
    ui->setupUi(this);
    WheelGuard::protect(this);
    m_client = client;
    if (client)
        connect(client, &GeoZonesClient::routesLoaded, this, &PageRoutes::reloadRoutes);
}

PageRoutes::~PageRoutes()
{
    qDebug() << "PageRoutes::~PageRoutes";
    // The list goes before its model, which is a member.
    ui->listRoutes->setModel(nullptr);
    delete ui;
}

void PageRoutes::setPrompts(const GeoZonesPrompts &prompts)
{
    m_prompts = prompts;
}

void PageRoutes::init()
{
    // The model is set first because setModel() gives the view a new selection model; a connection
    // made earlier would be to the old one.
    ui->listRoutes->setModel(&m_routesModel);
    connect(ui->listRoutes->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &PageRoutes::onCurrentRouteChanged);
    connect(ui->btnAdd, &QPushButton::clicked, this, &PageRoutes::onBtnAddClicked);
    connect(ui->btnDel, &QPushButton::clicked, this, &PageRoutes::onBtnDelClicked);
    // Cancel takes the same path as a reload, so edits are dropped without a question.
    connect(ui->btnCancel, &QPushButton::clicked, this, &PageRoutes::reloadRoutes);
    connect(ui->btnEdit, &QPushButton::clicked, this, &PageRoutes::onBtnEditClicked);
    connect(ui->btnSave, &QPushButton::clicked, this, &PageRoutes::onBtnSaveClicked);
    connect(ui->btnContolGeoZone, &QPushButton::clicked, this, &PageRoutes::onBtnControlGeoZoneClicked);
}

// Parts are trimmed before conversion: "12, x,,-5" gives 12 and -5, with a warning for x and none
// for the empty part. The order and the signs are kept, since both carry meaning for the route.
QList<int> PageRoutes::parsePoints(const QString &text)
{
    QList<int> points;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int point = part.trimmed().toInt(&ok);
        if (ok)
            points.append(point);
        else
            qWarning().noquote() << "PageRoutes: a route point that is no number is left out:" << part.left(40);
    }
    return points;
}

void PageRoutes::reloadRoutes()
{
    qDebug() << "PageRoutes::reloadRoutes";
    // A reload shows the routes as the server keeps them: what the form held goes.
    m_modified = false;
    // With the flag cleared and a fresh snapshot, isModified() is false although the form still
    // holds the old values. Otherwise making a row current below would ask about changes that are
    // being dropped.
    m_shownState = formState();
    {
        // While the guard is set, onCurrentRouteChanged() returns at once, so emptying the list
        // cannot reset m_currentRouteId, which is needed below to find the route again.
        QScopedValueRollback<bool> guard(m_settingCurrent, true);
        m_routesModel.clear();
    }
    // With no rows there is no change of the current one to wait for, so the handler is called
    // directly to empty the form.
    if (!m_client || m_client->routes().isEmpty()) {
        onCurrentRouteChanged(QModelIndex(), QModelIndex());
        return;
    }
    for (const QJsonObject &route : m_client->routes()) {
        auto *item = new QStandardItem(route.value(QLatin1String("name")).toString());
        item->setData(route.value(QLatin1String("id")).toInt(), Qt::UserRole);
        m_routesModel.appendRow(item);
    }
    // The route is found again by id because its row may have moved. If 7 was shown and is now
    // gone, or the route shown was a new one with id 0, the first row is taken.
    QModelIndex shown = m_currentRouteId != 0 ? rowOfId(m_currentRouteId) : QModelIndex();
    if (!shown.isValid())
        shown = m_routesModel.index(0, 0);
    // This change of the current row is what fills the form, through onCurrentRouteChanged().
    ui->listRoutes->setCurrentIndex(shown);
}

// An id that no row has gives an invalid index, which moveTo() and showRoute() both accept as "no
// route".
QModelIndex PageRoutes::rowOfId(int id) const
{
    for (int row = 0; row < m_routesModel.rowCount(); ++row) {
        const QModelIndex index = m_routesModel.index(row, 0);
        if (index.data(Qt::UserRole).toInt() == id)
            return index;
    }
    return QModelIndex();
}

// Moves the highlight alone: the guard keeps the form and m_currentRouteId as they are. The
// rollback restores the guard's earlier value.
void PageRoutes::moveTo(const QModelIndex &index)
{
    QScopedValueRollback<bool> guard(m_settingCurrent, true);
    ui->listRoutes->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Runs for clicks, keys and the page's own moves. Without unsaved changes the row is shown at
// once; otherwise the list steps back and the rest happens in the answer's callback.
void PageRoutes::onCurrentRouteChanged(const QModelIndex &cur, const QModelIndex &prev)
{
    if (m_settingCurrent)
        return;
    if (isModified()) {
        // The shown route stays selected until the operator answers.
        const int chosen = cur.isValid() ? cur.data(Qt::UserRole).toInt() : -1;
        // Ids are kept for later, not indexes: the model may change before the answer, and then
        // cur and prev would no longer be valid.
        const int shown = m_currentRouteId;
        moveTo(prev);
        // A click selects its row after this change of the current one: the
        // highlight goes back to the shown route once the click is done.
        m_asking = true;
        // m_asking is set before the question because the answer may come before this timer fires.
        // The timer then leaves the list alone instead of undoing the move the answer made.
        QTimer::singleShot(0, this, [this, shown] {
            if (m_asking)
                moveTo(rowOfId(shown));
        });
        m_prompts.question(this, WarningTitle, QStringLiteral("Сохранить изменения маршрута?"), [this, chosen](bool yes) {
            m_asking = false;
            if (yes) {
                // The reload after the server's answer shows the saved
                // route again; a refused or failed save keeps the form.
                save();
                return;
            }
            m_modified = false;
            // A new route is the last row, as addRoute() appends it, so in A, B, new it is the
            // third that goes. The guard is needed because removing the current row changes it,
            // which would lead back into this handler while m_currentRouteId is still 0.
            if (m_currentRouteId == 0 && m_routesModel.rowCount() > 0) {
                QScopedValueRollback<bool> guard(m_settingCurrent, true);
                m_routesModel.removeRow(m_routesModel.rowCount() - 1);
            }
            // The lookup comes after the removal, so the index fits the model as it now is. The
            // form is filled by a direct call, because moveTo() keeps the handler quiet.
            const QModelIndex index = rowOfId(chosen);
            moveTo(index);
            showRoute(index);
        });
        return;
    }
    showRoute(cur);
}

// The model holds just the name and the id; the other values are looked up in the client's rows by
// id. An invalid index empties the form and sets the id to -1. m_modified is left to the callers.
void PageRoutes::showRoute(const QModelIndex &cur)
{
    ui->wgtOptions->setEnabled(cur.isValid());
    m_routePoints.clear();
    // An earlier route may have raised the limit above MaxLengthKm, so each one starts from the
    // usual limit again.
    ui->spBoxMaxLength->setMaximum(MaxLengthKm);
    if (!cur.isValid()) {
        ui->edName->clear();
        setMaxDuration(0);
        ui->spBoxMaxLength->setValue(0);
        ui->tEdGeozones->clear();
        m_currentRouteId = -1;
        ui->wgtRoutes->setEnabled(true);
        m_shownState = formState();
        return;
    }
    m_currentRouteId = cur.data(Qt::UserRole).toInt();
    // The list is locked while a new route is not saved.
    ui->wgtRoutes->setEnabled(m_currentRouteId != 0);
    ui->edName->setText(cur.data().toString());

    QJsonObject route;
    if (m_client) {
        for (const QJsonObject &row : m_client->routes()) {
            if (row.value(QLatin1String("id")).toInt() == m_currentRouteId) {
                route = row;
                break;
            }
        }
    }
    if (!route.isEmpty()) {
        m_routePoints = parsePoints(route.value(QLatin1String("geozones_list")).toString());
        setMaxDuration(route.value(QLatin1String("max_duration")).toInt());
        // The operator enters up to 1000 km; a route stored with more keeps
        // its length (and is saved with it) instead of being cut silently.
        const int length = qMax(0, route.value(QLatin1String("max_length")).toInt());
        if (length > MaxLengthKm)
            qInfo() << "PageRoutes: route" << m_currentRouteId << "is stored with a maximum length of" << length
                    << "km, above the" << MaxLengthKm << "km the form offers";
        // The limit is raised before the value is set, since a spin box cuts a value to its range:
        // 1500 set under a limit of 1000 would become 1000, and a save would then store that.
        ui->spBoxMaxLength->setMaximum(qMax(MaxLengthKm, length));
        ui->spBoxMaxLength->setValue(length);
        const int control = route.value(QLatin1String("control_geozone")).toInt();
        const QJsonObject geozone = control != 0 && m_client ? m_client->geoZone(control) : QJsonObject();
        setControlGeozone(geozone.isEmpty() ? 0 : control, geozone.value(QLatin1String("name")).toString());
    } else {
        // A new route starts empty.
        setMaxDuration(0);
        ui->spBoxMaxLength->setValue(0);
        setControlGeozone(0, QString());
    }
    updateRoutePoints();
    // The snapshot comes last and is read back from the widgets, so whatever they adjusted is part
    // of it and merely showing a route does not count as a change.
    m_shownState = formState();
}

// The values are compared as one list, so a new form field has to be added here for isModified()
// to notice it. The points go in as variants and are compared one by one, order included: 12,-5
// differs from -5,12.
QVariantList PageRoutes::formState() const
{
    QVariantList points;
    for (int point : m_routePoints)
        points.append(point);
    return {ui->edName->text(), maxDuration(), ui->spBoxMaxLength->value(),
            ui->btnContolGeoZone->property(IdGeoProperty).toInt(), points};
}

// The flag covers what the snapshot cannot show: a new route whose form is untouched, and points
// accepted in the editor. A name changed and then typed back leaves no difference, so without the
// flag it counts as unmodified.
bool PageRoutes::isModified() const
{
    return m_modified || (m_currentRouteId != -1 && formState() != m_shownState);
}

void PageRoutes::setControlGeozone(int id, const QString &name)
{
    if (id == 0) {
        ui->btnContolGeoZone->setText(ChooseText);
        // An invalid value removes the property, so the choice dialog finds nothing to preselect
        // and formState() and save() read 0.
        ui->btnContolGeoZone->setProperty(IdGeoProperty, QVariant());
        return;
    }
    ui->btnContolGeoZone->setText(QLatin1Char(' ') + name);
    ui->btnContolGeoZone->setProperty(IdGeoProperty, id);
}

// Splits the seconds between the two fields: 90061 becomes 1 day and 01:01:01. A negative value is
// shown as zero. maxDuration() is the reverse.
void PageRoutes::setMaxDuration(int seconds)
{
    const int value = qMax(0, seconds);
    ui->spBoxMaxDurationDays->setValue(value / SecondsPerDay);
    ui->teMaxDuration->setTime(QTime(0, 0).addSecs(value % SecondsPerDay));
}

// The sum is made in 64 bits because days times 86400 can pass the range of int: 30000 days are
// 2592000000 seconds, which is returned as 2147483647.
int PageRoutes::maxDuration() const
{
    const QTime time = ui->teMaxDuration->time();
    const qint64 seconds =
        qint64(ui->spBoxMaxDurationDays->value()) * SecondsPerDay + (time.isValid() ? QTime(0, 0).secsTo(time) : 0);
    return int(qMin<qint64>(seconds, std::numeric_limits<int>::max()));
}

// Writes the points as numbered lines of HTML. The sign gives the colour and the absolute value
// the zone: 12,-5 shows zone 12 in green and zone 5 in red. A point whose zone is not found keeps
// its number and shows its id.
void PageRoutes::updateRoutePoints()
{
    ui->tEdGeozones->clear();
    QString text;
    int position = 0;
    for (int point : qAsConst(m_routePoints)) {
        ++position;
        const QJsonObject geozone = m_client ? m_client->geoZone(qAbs(point)) : QJsonObject();
        if (geozone.isEmpty()) {
            text += QStringLiteral("%1. <span style='color: \"gray\"'>Нет данных: ID %2</span><br>")
                        .arg(position)
                        .arg(qAbs(point));
            continue;
        }
        // The name goes into HTML, so a "<" in it must be escaped or it would be read as a tag.
        const QString name = geozone.value(QLatin1String("name")).toString().toHtmlEscaped();
        // Colour and name are put in by one arg() call, so a "%2" inside a name is not taken for a
        // placeholder.
        text += QStringLiteral("%1. <span style='color: \"%2\"'>%3</span><br>")
                    .arg(position)
                    .arg(point < 1 ? QStringLiteral("firebrick") : QStringLiteral("darkGreen"), name);
    }
    ui->tEdGeozones->setHtml(text);
}

void PageRoutes::onBtnAddClicked()
{
    if (!isModified()) {
        addRoute();
        return;
    }
    // Changes of the shown route are settled before a new one is added.
    m_prompts.question(this, WarningTitle, QStringLiteral("Сохранить изменения маршрута?"), [this](bool yes) {
        if (yes) {
            // Only the save is started. A row added now would be lost when a reload clears the
            // model, so the operator adds the route afterwards.
            save();
            return;
        }
        m_modified = false;
        // Showing the route again puts back its stored values and takes a new snapshot; addRoute()
        // would otherwise see the form as modified and add nothing.
        showRoute(ui->listRoutes->currentIndex());
        addRoute();
    });
}

void PageRoutes::addRoute()
{
    m_prompts.text(this, QStringLiteral("Создание маршрута"), QStringLiteral("Название маршрута"),
                   QStringLiteral("Новый маршрут"), [this](bool accepted, const QString &name) {
                       // The form is checked once more because it may have been edited while the
                       // prompt was open.
                       if (!accepted || name.isEmpty() || isModified())
                           return;
                       auto *item = new QStandardItem(name);
                       item->setData(0, Qt::UserRole);
                       m_routesModel.appendRow(item);
                       m_currentRouteId = 0;
                       ui->listRoutes->setCurrentIndex(item->index());
                       // Set only after the new row has become current: any earlier, that change
                       // of row would have asked about unsaved changes.
                       m_modified = true;
                   });
}

void PageRoutes::onBtnDelClicked()
{
    const QModelIndex index = ui->listRoutes->currentIndex();
    if (!index.isValid())
        return;
    // The id is fixed before the question, so the answer applies to the route named in it even if
    // another one is shown by then.
    const int id = m_currentRouteId;
    m_prompts.question(this, QStringLiteral("Удаление маршрута"),
                       QStringLiteral("Вы действительно хотите удалить %1").arg(index.data().toString().toHtmlEscaped()),
                       [this, id](bool yes) {
                           if (!yes)
                               return;
                           // An unsaved route exists in the list alone, so its row is removed and
                           // nothing is sent. The change of the current row that follows shows
                           // another route.
                           if (id == 0) {
                               m_modified = false;
                               // The unsaved route goes without a question about its changes.
                               m_currentRouteId = -1;
                               if (m_routesModel.rowCount() > 0)
                                   m_routesModel.removeRow(m_routesModel.rowCount() - 1);
                               return;
                           }
                           // The row is not removed here; it goes at a reload in which the client
                           // no longer has the route.
                           if (m_client && id > 0)
                               m_client->deleteRoute(id);
                       });
}

void PageRoutes::onBtnEditClicked()
{
    if (m_currentRouteId == -1)
        return;
    auto *dialog = new DialogRouteEditor(this);
    if (m_client)
        dialog->setGeozones(m_client->groups(), m_client->geoZones());
    // The editor gets zones and points before init(). m_routePoints is replaced only on
    // acceptance, and even the same points then count as a change.
    dialog->setRoutePoints(m_routePoints);
    dialog->init();
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_routePoints = dialog->routePoints();
        m_modified = true;
        qDebug() << "New route" << m_routePoints;
        updateRoutePoints();
    });
    dialog->show();
}

// Lets the operator pick one zone from the client's tree. The choice goes to the button only; it
// reaches the client with the next save().
void PageRoutes::onBtnControlGeoZoneClicked()
{
    auto *dialog = new QDialog(this);
    connect(dialog, &QDialog::accepted, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::rejected, dialog, &QObject::deleteLater);
    dialog->setWindowTitle(QStringLiteral("Контрольная геозона"));
    auto *layout = new QVBoxLayout(dialog);
    auto *view = new SimpleGeozonesTreeView(dialog);
    view->setObjectName(QStringLiteral("controlGeozoneTree"));
    if (m_client) {
        // The model gets the addresses of the client's own lists, so these have to stay in place
        // while the tree is in use.
        view->treeModel.setGroupsSource(&m_client->groups());
        view->treeModel.setGeozonesSource(&m_client->geoZones());
    }
    view->reload(true);
    view->expandAll();
    const QVariant current = ui->btnContolGeoZone->property(IdGeoProperty);
    if (current.isValid())
        view->setCurrentId(current);
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Reset, dialog);
    layout->addWidget(buttons);
    // Ok is not connected to accept() directly, so a wrong choice can be refused with the dialog
    // left open. Reset clears the zone and closes.
    connect(buttons, &QDialogButtonBox::clicked, dialog, [this, dialog, view, buttons](QAbstractButton *button) {
        const QDialogButtonBox::StandardButton which = buttons->standardButton(button);
        if (which == QDialogButtonBox::Reset) {
            setControlGeozone(0, QString());
            dialog->accept();
            return;
        }
        if (which != QDialogButtonBox::Ok)
            return;
        const QModelIndex index = view->currentIndex();
        const int id = index.data(SimpleGeozonesTreeModel::IdRole).toInt();
        // Groups are rows of the same tree and can be current too, so an id alone is not enough: a
        // group with id 7 is refused, a geozone with id 7 is taken.
        if (!index.isValid()
            || index.data(SimpleGeozonesTreeModel::KindRole).toString() != SimpleGeozonesTreeModel::KindGeozone
            || id <= 0) {
            m_prompts.warning(dialog, ErrorTitle, QStringLiteral("Геозона не выбрана."));
            return;
        }
        setControlGeozone(id, index.data().toString());
        dialog->accept();
    });
    dialog->show();
}

void PageRoutes::onBtnSaveClicked()
{
    save();
}

// True means the route was handed to the client, not that it was stored. The form and m_modified
// stay as they are, so the changes still count as unsaved until a reload.
bool PageRoutes::save()
{
    qDebug() << "Save route" << m_currentRouteId;
    QStringList parts;
    // Builds the text parsePoints() reads: 12, -5 and 7 become "12,-5,7".
    for (int point : qAsConst(m_routePoints))
        parts.append(QString::number(point));
    const QString points = parts.join(QLatin1Char(','));
    if (ui->edName->text().isEmpty()) {
        m_prompts.warning(this, ErrorTitle, QStringLiteral("Название маршрута не может быть пустым."));
        ui->edName->setFocus();
        return false;
    }
    if (points.isEmpty()) {
        m_prompts.warning(this, ErrorTitle, QStringLiteral("Маршрут не содержит точек."));
        return false;
    }
    if (!m_client)
        return false;
    // Emitted only after the checks, so a refused save starts no spinner.
    emit startSpinner(this);
    // An id of 0 stands for a new route, and an unset control geozone is also sent as 0.
    m_client->saveRoute(m_currentRouteId, ui->edName->text(), points, maxDuration(), ui->spBoxMaxLength->value(),
                        ui->btnContolGeoZone->property(IdGeoProperty).toInt());
    return true;
}
