/*
 * Turns the criteria set in a tool window into a JSON search clause and back. An edit restarts a
 * single-shot timer; when it runs out, doSearch() builds the clause from the widgets and emits it
 * if it differs from m_clause, the last clause emitted or loaded. loadClause() goes the other way
 * and fills the widgets without emitting. Code that fills or empties the form raises m_suspended,
 * so that the widgets' own change signals start no search. The flag starts raised, so edits are
 * ignored until a call such as reset() has filled the form and lowered it.
 */
#include "advancedsearch/dialogadvancedsearch.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "configs.pb.h"
#include "device.pb.h"
#include "dialogdeviceeditor/infofieldswidget.h"
#include "iconsviewer/iconsviewerbutton.h"
#include "qmltreemodel/standardtreemodel.h"
#include "simpledeviceslistwidget/simpledeviceslistwidget.h"
#include "stores/objectstore.h"
#include "stores/objecttreereader.h"
#include "stores/typeliststore.h"

namespace {

QJsonArray toArray(const QList<int> &ids)
{
    QJsonArray array;
    for (const int id : ids)
        array.append(id);
    return array;
}

// Passing the owner to the constructor installs the layout on it, which is why buildForm() can
// later reach the right column through right->layout().
QVBoxLayout *tightColumn(QWidget *owner)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setSpacing(4);
    layout->setContentsMargins(3, 3, 3, 3);
    return layout;
}

// The edit is created without a parent; adding it to a layout that is installed on a tab page
// hands it to that page.
QLineEdit *searchEdit(const QString &name, const QString &placeholder)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setClearButtonEnabled(true);
    edit->setPlaceholderText(placeholder);
    return edit;
}

}

DialogAdvancedSearch::DialogAdvancedSearch(QWidget *parent)
    : QDialog(parent, Qt::Tool)
    , m_timer(new QTimer(this))
{
    // Has to come first: the calls and connections below use the widgets it creates.
    buildForm();
    m_infoFields->setSearchMode(true);
    m_timer->setObjectName(QStringLiteral("searchTimer"));
    // Each start() of a running timer begins the pause anew, so a burst of edits ends in one
    // search. With 1000 ms, edits at 0, 400 and 900 ms give a single search at 1900 ms.
    m_timer->setSingleShot(true);
    m_timer->setInterval(DefaultSearchDelayMs);

    // Closing the window destroys it, so whoever opened it must not go on using a plain pointer
    // afterwards.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    connect(m_timer, &QTimer::timeout, this, &DialogAdvancedSearch::doSearch);
    // textChanged is also emitted for setText() and clear(), unlike textEdited, so loading or
    // clearing the form relies on m_suspended to stay silent.
    for (QLineEdit *edit : {m_name, m_serial, m_sim})
        connect(edit, &QLineEdit::textChanged, this, &DialogAdvancedSearch::onSearchEdited);
    connect(m_owner, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogAdvancedSearch::onSearchEdited);
    // The casts give the list a single element type, which the loop needs. Check marks in the tree
    // and the type list, as well as edited info fields, arrive here as dataChanged.
    for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(m_devices->model()),
                                      m_types->model(),
                                      static_cast<QAbstractItemModel *>(m_infoFields->model())}) {
        connect(model, &QAbstractItemModel::dataChanged, this, &DialogAdvancedSearch::onSearchEdited);
    }
    // A row deleted with its cross changes the criteria without any data change.
    connect(m_infoFields->model(), &QAbstractItemModel::rowsRemoved, this,
            &DialogAdvancedSearch::onSearchEdited);
    connect(m_showGroups, &QPushButton::toggled, this, &DialogAdvancedSearch::onSearchEdited);
    connect(m_icons, &IconsViewerButton::idIconChanged, this, &DialogAdvancedSearch::onSearchEdited);
    connect(m_types, &QListWidget::pressed, this, [this](const QModelIndex &index) {
        QListWidgetItem *item = m_types->item(index.row());
        if (!item || !(item->flags() & Qt::ItemIsUserCheckable))
            return;
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    connect(m_clear, &QPushButton::clicked, this, &DialogAdvancedSearch::onClear);
    connect(m_save, &QPushButton::released, this, [this] {
        m_saveMenu->popup(m_save->mapToGlobal(QPoint(0, m_save->height())));
    });
    connect(m_saveMenu, &QMenu::triggered, this, &DialogAdvancedSearch::onMenuSaveClicked);
}

DialogAdvancedSearch::~DialogAdvancedSearch()
{
    qDebug() << "[AdvancedSearch]" << Q_FUNC_INFO;
}

// Runs before the constructor connects anything, so the initial values set here start no search.
// Most widgets are created without a parent and get one when their layout or container takes them
// in.
void DialogAdvancedSearch::buildForm()
{
    setObjectName(QStringLiteral("DialogAdvancedSearch"));
    setWindowTitle(QStringLiteral("Расширенный поиск"));
    resize(520, 470);

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(4);
    grid->setContentsMargins(3, 3, 3, 3);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("splitter"));
    auto *left = new QWidget;
    left->setObjectName(QStringLiteral("layoutWidget"));
    QVBoxLayout *devicesColumn = tightColumn(left);
    devicesColumn->setObjectName(QStringLiteral("ltDeviceList"));
    m_devices = new SimpleDevicesListWidget;
    m_devices->header()->hide();
    m_devices->setCatalogue(std::make_shared<ObjectTreeReader>(m_connectionName));
    devicesColumn->addWidget(m_devices);
    splitter->addWidget(left);

    auto *right = new QWidget;
    right->setObjectName(QStringLiteral("verticalLayoutWidget"));
    tightColumn(right)->setObjectName(QStringLiteral("verticalLayout"));
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    right->layout()->addWidget(m_tabs);
    splitter->addWidget(right);

    auto *objectTab = new QWidget;
    objectTab->setObjectName(QStringLiteral("tab"));
    QVBoxLayout *objectColumn = tightColumn(objectTab);
    objectColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    m_name = searchEdit(QStringLiteral("edDevName"), QStringLiteral("Поиск по названию"));
    objectColumn->addWidget(m_name);
    objectColumn->addWidget(new QLabel(QStringLiteral("Принадлежность")));
    m_owner = new QComboBox;
    m_owner->setObjectName(QStringLiteral("cmBoxDeviceOwner"));
    // The position in this list is what the clause stores as the owner: 0 means no criterion, 1
    // and 2 are written as they are. Reordering the entries would change the meaning of lists
    // already saved.
    m_owner->addItems({QStringLiteral("Любая"), QStringLiteral("Моей организации"),
                       QStringLiteral("Других организаций")});
    objectColumn->addWidget(m_owner);
    objectColumn->addWidget(new QLabel(QStringLiteral("Пиктограмма")));
    auto *iconRow = new QHBoxLayout;
    iconRow->setObjectName(QStringLiteral("ltIcon"));
    m_icons = new IconsViewerButton(objectTab, true, QStringLiteral("devices"));
    m_icons->setCatalogue(std::make_shared<ObjectTreeReader>());
    iconRow->addWidget(m_icons);
    objectColumn->addLayout(iconRow);
    objectColumn->addWidget(new QLabel(QStringLiteral("Доп. информация")));
    auto *infoColumn = new QVBoxLayout;
    infoColumn->setObjectName(QStringLiteral("ltTextInfo"));
    infoColumn->setSpacing(0);
    m_infoFields = new InfoFieldsWidget;
    infoColumn->addWidget(m_infoFields);
    objectColumn->addLayout(infoColumn);
    m_tabs->addTab(objectTab, QStringLiteral("Объект"));

    auto *terminalTab = new QWidget;
    terminalTab->setObjectName(QStringLiteral("tab_2"));
    QVBoxLayout *terminalColumn = tightColumn(terminalTab);
    terminalColumn->setObjectName(QStringLiteral("verticalLayout_3"));
    m_serial = searchEdit(QStringLiteral("edDevSerial"), QStringLiteral("Поиск по идентификатору"));
    m_sim = searchEdit(QStringLiteral("edDevSim"), QStringLiteral("Поиск по номеру сим-карты"));
    terminalColumn->addWidget(m_serial);
    terminalColumn->addWidget(m_sim);
    auto *typesLabel = new QLabel(QStringLiteral("Тип устройства"));
    typesLabel->setObjectName(QStringLiteral("lbDeviceTypes"));
    typesLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    terminalColumn->addWidget(typesLabel);
    m_types = new QListWidget;
    m_types->setObjectName(QStringLiteral("listDeviceTypes"));
    m_types->setSelectionMode(QAbstractItemView::NoSelection);
    terminalColumn->addWidget(m_types);
    m_tabs->addTab(terminalTab, QStringLiteral("Терминал"));
    m_tabs->setCurrentIndex(0);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setContentsMargins(3, 3, 3, 3);
    buttons->addStretch();
    m_showGroups = new QPushButton(QIcon(QStringLiteral(":/img/folder-16.png")), QStringLiteral(" Группировать"));
    m_showGroups->setObjectName(QStringLiteral("btnShowGroups"));
    m_showGroups->setCheckable(true);
    m_showGroups->setChecked(true);
    m_save = new QPushButton(QIcon(QStringLiteral(":/img/save-16.png")), QStringLiteral(" Сохранить.."));
    m_save->setObjectName(QStringLiteral("btnSave"));
    m_clear = new QPushButton(QIcon(QStringLiteral(":/src_res/x-mark-4-16.png")), QStringLiteral("  Очистить"));
    m_clear->setObjectName(QStringLiteral("btnClear"));
    for (QPushButton *button : {m_showGroups, m_save, m_clear})
        buttons->addWidget(button);

    grid->addWidget(splitter, 0, 0);
    grid->addLayout(buttons, 1, 0);

    m_saveMenu = new QMenu(this);
    // onMenuSaveClicked() tells the two entries apart by this number, not by their text.
    m_saveMenu->addAction(QIcon(QStringLiteral(":/img/search-12.png")), QStringLiteral("условия поиска"))
        ->setData(0);
    m_saveMenu->addAction(QIcon(QStringLiteral(":/img/menu-12.png")), QStringLiteral("результат поиска"))
        ->setData(1);
}

SearchClause::Condition DialogAdvancedSearch::clauseToSql(const QJsonObject &clause)
{
    return SearchClause::toSql(clause);
}

void DialogAdvancedSearch::setSearchDelay(int ms)
{
    m_timer->setInterval(ms);
}

void DialogAdvancedSearch::reset(bool)
{
    reset();
}

// Reads the choices (info fields, device types, object tree) afresh from the stores. The text
// edits, the owner, the icons and m_clause are left alone; clearForm() takes care of those.
void DialogAdvancedSearch::reset()
{
    m_suspended = true;
    m_infoFields->setFields(TypeListStore(m_connectionName).infoFields(1));
    m_infoFields->setReadOnly(false);

    m_types->clear();
    // Kept in a named variable because devtypes() refers into it; looping over a temporary's list
    // would leave the reference dangling.
    const PBDevTypes types = TypeListStore(m_connectionName).devTypes();
    for (const PBDevType &type : types.devtypes()) {
        auto *item = new QListWidgetItem(QIcon(QStringLiteral(":/img/tracker.png")),
                                         QString::fromStdString(type.name()), m_types);
        // The id is what formClause() and loadClause() work with; the name is only shown.
        item->setData(Qt::UserRole, type.id());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The item gets its check box only once a check state has been set.
        item->setCheckState(Qt::Unchecked);
    }

    m_devices->setCheckable(true);
    m_devices->reload();
    m_suspended = false;
}

// Common slot of all the form's change signals. It only restarts the pause; the form is read when
// the pause is over.
void DialogAdvancedSearch::onSearchEdited()
{
    if (!m_suspended)
        m_timer->start();
}

// Writes a key only for a criterion that is set, so two forms with the same choices give equal
// objects and doSearch() can compare them directly. The condition is added last, from the finished
// criteria.
QJsonObject DialogAdvancedSearch::formClause() const
{
    QJsonObject clause;
    QList<int> devices;
    QList<int> groups;
    // The tree gives objects positive ids and groups negative ones, while the clause keeps both as
    // positive numbers under separate keys. A selection of 12, -3 and 40 becomes objects [12, 40]
    // and groups [3].
    for (const int id : m_devices->selectedIds(false)) {
        if (id > 0)
            devices << id;
        else
            groups << -id;
    }
    if (!groups.isEmpty())
        clause.insert(SearchClause::Key::IdDevGroups, toArray(groups));
    if (!devices.isEmpty())
        clause.insert(SearchClause::Key::IdDevs, toArray(devices));
    if (!m_name->text().isEmpty())
        clause.insert(SearchClause::Key::DevName, m_name->text());
    if (m_owner->currentIndex() > 0)
        clause.insert(SearchClause::Key::Owner, m_owner->currentIndex());
    if (!m_serial->text().isEmpty())
        clause.insert(SearchClause::Key::Serial, m_serial->text());
    if (!m_sim->text().isEmpty())
        clause.insert(SearchClause::Key::Sim, m_sim->text());

    QJsonArray infoRows;
    const PBDeviceInfoRows rows = m_infoFields->infoRows();
    for (const PBDeviceInfoRow &row : rows.rows()) {
        infoRows.append(QJsonObject{{QStringLiteral("idField"), row.idfield()},
                                    {QStringLiteral("value"), QString::fromStdString(row.value())}});
    }
    if (!infoRows.isEmpty())
        clause.insert(SearchClause::Key::InfoRows, infoRows);

    QList<int> types;
    for (int i = 0; i < m_types->count(); ++i) {
        if (m_types->item(i)->checkState() == Qt::Checked)
            types << m_types->item(i)->data(Qt::UserRole).toInt();
    }
    if (!types.isEmpty())
        clause.insert(SearchClause::Key::DevTypes, toArray(types));
    if (!m_icons->idIconList().isEmpty())
        clause.insert(SearchClause::Key::Icons, toArray(m_icons->idIconList()));

    // Stored even when no criterion is set, so a clause from the form is never an empty object.
    // That is why saving tests the condition text and not whether the clause is empty.
    clause.insert(SearchClause::Key::ShowGroups, m_showGroups->isChecked());
    return SearchClause::withCondition(clause);
}

void DialogAdvancedSearch::doSearch()
{
    // The slot can also be called directly, as saving does; without this a pause still running
    // would search a second time.
    m_timer->stop();
    const QJsonObject clause = formClause();
    // An edit taken back within the pause ends here, as the form again gives the last clause.
    if (clause == m_clause)
        return;
    // Set before emitting, so a receiver that hands the same clause back to loadClause() is
    // stopped by the comparison there and does not refill the form while the operator is typing.
    m_clause = clause;
    emit clauseChanged(m_clause);
}

void DialogAdvancedSearch::loadClause(QJsonObject obj)
{
    // Stored lists hold criteria only; the complete form compares with what the form builds.
    obj = SearchClause::withCondition(obj);
    if (obj == m_clause)
        return;
    qDebug() << "[AdvancedSearch] loadClause" << SearchClause::loggable(obj);
    // Must precede raising the flag, because clearForm() lowers it again when it ends.
    clearForm();
    m_suspended = true;

    StandardTreeModel *tree = m_devices->treeModel();
    // Ids are taken out of this list as their rows are found, which lets the loop stop early. A
    // group that is no longer in the tree ticks nothing.
    QList<int> groups = SearchClause::ids(obj.value(SearchClause::Key::IdDevGroups));
    const QModelIndexList groupRows = tree->findItems(nullptr, 0, QStringLiteral("group"),
                                                      SimpleDevicesListWidget::KindRole, -1);
    for (const QModelIndex &row : groupRows) {
        if (groups.isEmpty())
            break;
        // The row carries the negative id and the clause the positive one, so row -3 matches a
        // stored 3.
        if (groups.removeOne(qAbs(row.data(SimpleDevicesListWidget::IdRole).toInt())))
            tree->setData(row, int(Qt::Checked), Qt::CheckStateRole);
    }
    // Drops repeated ids but keeps their order: 5, 7, 5 becomes 5, 7.
    QList<int> devices;
    for (const int id : SearchClause::ids(obj.value(SearchClause::Key::IdDevs))) {
        if (!devices.contains(id))
            devices << id;
    }
    m_devices->setSelectedIds(devices);

    m_name->setText(obj.value(SearchClause::Key::DevName).toString());
    m_serial->setText(obj.value(SearchClause::Key::Serial).toString());
    m_sim->setText(obj.value(SearchClause::Key::Sim).toString());
    const int owner = obj.value(SearchClause::Key::Owner).toInt();
    // A missing owner reads as 0, and a number outside the list also falls back to the first
    // entry: with three entries, 7 becomes 0.
    m_owner->setCurrentIndex(owner >= 0 && owner < m_owner->count() ? owner : 0);

    for (const QJsonValue &entry : obj.value(SearchClause::Key::InfoRows).toArray()) {
        const QJsonObject row = entry.toObject();
        PBDeviceInfoRow infoRow;
        infoRow.set_idfield(row.value(QStringLiteral("idField")).toInt());
        infoRow.set_value(row.value(QStringLiteral("value")).toString().toStdString());
        // Rows are added one by one, which relies on clearForm() having emptied the widget above.
        m_infoFields->addInfoRow(infoRow);
    }
    m_infoFields->setReadOnly(false);

    QList<int> types = SearchClause::ids(obj.value(SearchClause::Key::DevTypes));
    for (int i = 0; i < m_types->count() && !types.isEmpty(); ++i) {
        if (types.removeOne(m_types->item(i)->data(Qt::UserRole).toInt()))
            m_types->item(i)->setCheckState(Qt::Checked);
    }
    m_icons->setIdIconList(SearchClause::ids(obj.value(SearchClause::Key::Icons)));
    // A clause without this key counts as grouped, the same default as in buildForm() and
    // clearForm().
    m_showGroups->setChecked(obj.value(SearchClause::Key::ShowGroups).toBool(true));

    // clearForm() emptied m_clause, so it is set again here. Otherwise the next doSearch() would
    // take the loaded clause for a new one and emit it back.
    m_clause = obj;
    m_suspended = false;
}

// Returns the widgets to their neutral values and forgets the last clause. Nothing is emitted; a
// caller that wants others to know does that itself.
void DialogAdvancedSearch::clearForm()
{
    m_suspended = true;
    // A search still waiting would otherwise run on the emptied form.
    m_timer->stop();
    m_clause = QJsonObject();
    StandardTreeModel *tree = m_devices->treeModel();
    // The ticked rows are collected before the first one changes, so unticking does not disturb
    // the search for them.
    const QModelIndexList checked = tree->findItems(nullptr, 0, int(Qt::Checked), Qt::CheckStateRole, -1);
    for (const QModelIndex &index : checked)
        tree->setData(index, int(Qt::Unchecked), Qt::CheckStateRole);
    for (int i = 0; i < m_types->count(); ++i)
        m_types->item(i)->setCheckState(Qt::Unchecked);
    m_name->clear();
    m_serial->clear();
    m_sim->clear();
    m_owner->setCurrentIndex(0);
    m_infoFields->clear();
    m_showGroups->setChecked(true);
    m_icons->setIdIconList({});
    m_suspended = false;
}

void DialogAdvancedSearch::onClear()
{
    clearForm();
    reset();
    // The empty object matches m_clause, which clearForm() has just emptied. The next edit is
    // emitted in any case, since a clause from the form holds at least the grouping flag.
    emit clauseChanged(QJsonObject());
}

// Saves either the criteria (0) or the objects they find now (1). clauseSave() carries only a
// name, so the receiver must already have the clause from an earlier clauseChanged().
void DialogAdvancedSearch::onMenuSaveClicked(QAction *act)
{
    // What the operator sees is what gets saved, also within the search delay.
    if (m_timer->isActive())
        doSearch();
    if (m_clause.value(QStringLiteral("SQL")).toString().isEmpty()) {
        m_prompts.information(this, QStringLiteral("Ошибка"), QStringLiteral("Ничего не выбрано"));
        return;
    }
    // Without an action the kind is -1, which matches neither branch.
    const int kind = act ? act->data().toInt() : -1;
    if (kind == 0) {
        const QString name =
            m_prompts.text(this, QStringLiteral("Сохранить поиск"), QStringLiteral("Введите название"));
        // An empty name also stands for a cancelled input box.
        if (!name.isEmpty())
            emit clauseSave(name);
    } else if (kind == 1) {
        const QString name =
            m_prompts.text(this, QStringLiteral("Сохранить список"), QStringLiteral("Введите название"));
        if (name.isEmpty())
            return;
        // Run only after a name was given, so cancelling costs no query.
        const QJsonArray ids = selectIds(clauseToSql(m_clause));
        if (ids.isEmpty()) {
            // An empty id list means no condition, which would save every object.
            m_prompts.information(this, QStringLiteral("Ошибка"), QStringLiteral("Ничего не найдено"));
            return;
        }
        // The list keeps the objects found now, not the conditions that found them.
        const QJsonObject found = SearchClause::withCondition(
            {{SearchClause::Key::IdDevs, ids}, {SearchClause::Key::ShowGroups, m_showGroups->isChecked()}});
        // Puts the found objects into the form and into m_clause. If the criteria found objects 4
        // and 9, the form now has just these two ticked.
        loadClause(found);
        // loadClause() emits nothing, so the new clause is announced here, and before
        // clauseSave(): in the other order the list would be saved under this name while the
        // receiver still had the old criteria.
        emit clauseChanged(m_clause);
        emit clauseSave(name);
    }
}

QJsonArray DialogAdvancedSearch::selectIds(const SearchClause::Condition &condition) const
{
    QJsonArray ids;
    // A query that gives no result at all is treated like one that finds nothing: the array is
    // empty and the caller reports that nothing was found.
    for (int id : ObjectStore(m_connectionName).objectIds(condition.sql, condition.values).value_or(QVector<int>()))
        ids.append(id);
    return ids;
}
