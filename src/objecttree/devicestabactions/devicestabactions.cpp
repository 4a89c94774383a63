/*
 * Builds the context menus of the object list and carries out their entries and the list's hot
 * keys. An entry takes its target from CommonData's current object or from the tree's current row,
 * usually asks the operator first, and then sends the change through the net manager or straight
 * through the client. The tree and the net manager are handed over after construction; until then
 * rows are not found and confirmed answers that need the net manager do nothing. Row tags tell the
 * target apart: 1 and above is an object, a negative tag is a negated group id. Questions do not
 * block, so a handler returns before the operator has answered.
 */
#include "devicestabactions/devicestabactions.h"

#include <QAction>
#include <QCursor>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>

#include "device.pb.h"
#include "general/devicerules.h"
#include "deviceslist/deviceslistnetmanager.h"
#include "dialogdeviceusertag/dialogdeviceusertag.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/connectionwriter.h"
#include "general/sharednames.h"
#include "widgets/hintlayout.h"
#include "packet.pb.h"
#include "qmltreemodel/qmltreemodel.h"
#include "src_res/commonresources.h"
#include "stores/objectstore.h"
#include "websocketclient/websocketclient.h"

namespace {

// The name of the row's first tag of a kind; empty without one.
QString tagName(const QJsonObject &row, int kind)
{
    // A row without "tagsList" yields an empty array, so the loop is skipped and the empty name is
    // returned.
    for (const QJsonValue &tag : row.value(QLatin1String("tagsList")).toArray()) {
        if (tag.toObject().value(QLatin1String("type")).toInt() == kind)
            return tag.toObject().value(QLatin1String("name")).toString();
    }
    return QString();
}

} // namespace

// State shared by the menu handlers, together with the dialogs they have in common. Dialog
// callbacks run later, so they capture ids and names by value and test the guarded pointers again
// when they run.
class DevicesTabActionsPrivate
{
public:
    QWidget *page = nullptr;
    QWidget *dock = nullptr;
    // The QPointer members turn null when their object is destroyed, which is why handlers test
    // them before use. The plain CommonData pointer has no such protection and must stay valid for
    // as long as it is used here.
    QPointer<WebSocketClient> client;
    CommonData *commonData = nullptr;
    QPointer<QmlTreeModel> tree;
    QPointer<HintLayout> hints;
    QPointer<DevicesListNetManager> net;

    QMenu *deviceMenu = nullptr;
    QMenu *groupMenu = nullptr;
    // A submenu of the object menu. Its content depends on the stored groups, unlike the other
    // entries, which are fixed in the constructor.
    QMenu *moveMenu = nullptr;
    // The groups of the move menu are read again when it is next shown or asked for.
    bool moveMenuStale = false;
    // The group actions are kept because menuForRow() shows, hides and renames them for the row
    // that was clicked.
    QAction *addGroupAction = nullptr;
    QAction *renameGroupAction = nullptr;
    QAction *delGroupAction = nullptr;
    QAction *addObjectAction = nullptr;
    // The star is stored off the window thread.
    std::unique_ptr<ConnectionWriter> writer;

    // Gives 0 without common data, so callers treat any id below 1 as "no object" and stop.
    int currentObject() const { return commonData ? commonData->idDev : 0; }

    QmlTreeModelItem *currentRow() const { return tree ? tree->currentItem() : nullptr; }

    // Looks an object up by id, whichever row is current; null when the tree is not set or does
    // not hold it.
    QmlTreeModelItem *objectRow(int idDev) const { return tree ? tree->itemByTag(idDev) : nullptr; }

    // Empty when the object has no row or its tag is invalid, so dialog titles and hints can be
    // built without a check.
    QString objectName(int idDev) const
    {
        const QmlTreeModelItem *item = objectRow(idDev);
        return item && item->tag().isValid() ? item->name() : QString();
    }

    bool passesDemoGate() const { return DevicesTabActions::passDemoGate(commonData, dock); }

    // A question box shown without a nested event loop; onYes runs when the
    // operator answers Yes. Texts are plain unless the caller escaped them.
    void ask(QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButton defaultButton,
             Qt::TextFormat format, const std::function<void()> &onYes) const
    {
        // The box outlives this call, so it deletes itself on closing, and the callback is copied
        // into the connection. Closing it in any way other than Yes runs nothing.
        auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box->setTextFormat(format);
        // NoButton leaves the choice of the default button to Qt; the callers that pass No keep a
        // stray Enter from confirming.
        if (defaultButton != QMessageBox::NoButton)
            box->setDefaultButton(defaultButton);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [onYes](int result) {
            if (result == QMessageBox::Yes)
                onYes();
        });
        box->open();
    }

    // A name asked without a nested event loop; empty names send nothing.
    void askName(const QString &title, const QString &preset, const std::function<void(const QString &)> &onName) const
    {
        auto *dialog = new QInputDialog(dock);
        dialog->setWindowTitle(title);
        dialog->setLabelText(QStringLiteral("Название группы"));
        dialog->setTextEchoMode(QLineEdit::Normal);
        dialog->setTextValue(preset);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // textValueSelected comes only when the dialog is accepted, so Cancel sends nothing.
        // Trimming serves the emptiness test alone: " Depot " is passed on with its spaces, while
        // "   " is dropped.
        QObject::connect(dialog, &QInputDialog::textValueSelected, dialog, [onName](const QString &name) {
            if (!name.trimmed().isEmpty())
                onName(name);
        });
        dialog->open();
    }

    // The repair and downtime marks: the dialog says which way the mark goes;
    // the call itself only toggles it.
    void changeMark(const char *field, int commentKind, const QString &markName, const QString &iconFile,
                    void (DevicesListNetManager::*change)(int, const QString &))
    {
        if (!passesDemoGate())
            return;
        // The id is fixed here, before the dialog opens. If the operator selects another row
        // meanwhile, the mark still goes to the object named in the title.
        const int idDev = currentObject();
        if (idDev <= 0 || !client)
            return;
        // The direction shown is read from the row: "f_repair" equal to 1 gives "Снять метку",
        // while 0 or a missing row gives "Установить метку".
        const QmlTreeModelItem *item = objectRow(idDev);
        const bool isSet = item && item->data(QLatin1String(field)).toInt() != 0;
        const QString text = (isSet ? QStringLiteral("Снять метку '%1'") : QStringLiteral("Установить метку '%1'")).arg(markName);
        auto *dialog = new DialogDeviceUserTag(objectName(idDev), text, QIcon(iconFile), page);
        // Before the mark is taken away the operator reads why it was set.
        if (isSet && item)
            dialog->setCurrentComment(tagName(item->jsonObject(), commentKind));
        // The comment is read at acceptance, so it holds the operator's final text. The member
        // pointer picks which mark to toggle, and nothing is sent if the net manager has gone by
        // then.
        QObject::connect(dialog, &QDialog::accepted, dialog, [this, dialog, idDev, change] {
            if (net)
                (net->*change)(idDev, dialog->comment());
        });
        dialog->show();
    }

    // Serves both blocking and unblocking; the flag selects the wording and is sent unchanged in
    // the request, so unlike the marks this command states the wanted state instead of toggling
    // it.
    void runEngineBlock(bool lock)
    {
        if (!passesDemoGate())
            return;
        const int idDev = currentObject();
        if (idDev < 1)
            return;
        const QmlTreeModelItem *current = currentRow();
        const QString name = current && current->tag().isValid() ? current->name() : objectName(idDev);
        const QString title = lock ? QStringLiteral("Предупреждение") : QStringLiteral("Разблокировка двигателя");
        const QString text = (lock ? QStringLiteral("Вы действительно хотите заблокировать двигатель\n%1?")
                                   : QStringLiteral("Вы действительно хотите разблокировать двигатель\n%1?")).arg(name);
        // The client is tested inside the callback, because the connection object can disappear
        // while the question is open.
        ask(dock, title, text, QMessageBox::No, Qt::PlainText, [this, idDev, lock] {
            if (!client)
                return;
            PBRunMotorBlock block;
            block.set_iddev(idDev);
            block.set_ison(lock);
            client->request(PTRunMotorBlock, block);
        });
    }
};

DevicesTabActions::DevicesTabActions(WebSocketClient *client, CommonData *commonData, HintLayout *hints,
                                     QWidget *menuParent, QWidget *page, QWidget *dock, QObject *parent)
    : QObject(parent)
    , d(new DevicesTabActionsPrivate)
{
    initCommonResources();
    d->writer = std::make_unique<ConnectionWriter>(this, SharedNames::MainDatabase, QStringLiteral("DevicesTabActions"));
    d->client = client;
    d->commonData = commonData;
    d->hints = hints;
    d->page = page;
    d->dock = dock;

    d->deviceMenu = new QMenu(menuParent);
    d->moveMenu = d->deviceMenu->addMenu(QIcon(QStringLiteral(":/img/arrow-right-16.png")), QStringLiteral("Переместить в группу"));
    // QMenu also reports actions triggered in its nested submenus, so this one connection covers
    // groups at every depth.
    connect(d->moveMenu, &QMenu::triggered, this, &DevicesTabActions::moveToGroup);
    // Filling on aboutToShow means the group list is read just before the operator sees it, and
    // only if it was marked stale.
    connect(d->moveMenu, &QMenu::aboutToShow, this, [this] { refreshMoveMenu(); });
    d->deviceMenu->addSeparator();
    // The lambdas ask for the current object when the entry is clicked, not when the menu is
    // built, since the same menu serves every object row.
    d->deviceMenu->addAction(QIcon(QStringLiteral(":/img/edit-16.png")), QStringLiteral("Свойства объекта"), this,
                             [this] { emit showDeviceEditorRequested(d->currentObject()); });
    d->deviceMenu->addAction(QIcon(QStringLiteral(":/img/info-16.png")), QStringLiteral("Информация"), this,
                             [this] { emit showObjectInfoRequested(d->currentObject()); });
    d->deviceMenu->addAction(QIcon(QStringLiteral(":/img/dashboard-16.png")), QStringLiteral("Приборная панель"), this,
                             &DevicesTabActions::showDashboardRequested);
    d->deviceMenu->addAction(QIcon(QStringLiteral(":/img/message-16.png")), QStringLiteral("SMS/GPRS команды"), this,
                             &DevicesTabActions::showDeviceCmdWidgetRequested);
    QMenu *marks = d->deviceMenu->addMenu(QStringLiteral("Метки"));
    // The mark pictures are delivered beside the program, not in its resources.
    marks->addAction(QIcon(AppInfo::programFile(QStringLiteral("images/repair12.png"))),
                     QStringLiteral("Установить/снять метку ремонта (&R)"), this, &DevicesTabActions::changeRepairState);
    marks->addAction(QIcon(AppInfo::programFile(QStringLiteral("images/keys.png"))),
                     QStringLiteral("Установить/снять метку простоя (&D)"), this, &DevicesTabActions::changeDowntimeState);
    marks->addAction(QIcon(QStringLiteral(":/img/hidden-20.png")),
                     QStringLiteral("Установить/снять метку 'Скрыть на карте' (&V)"), this,
                     &DevicesTabActions::changeHideOnMapState);
    QMenu *more = d->deviceMenu->addMenu(QStringLiteral("Дополнительно"));
    more->addAction(QIcon(AppInfo::programFile(QStringLiteral("images/devices_list/engine_lock.png"))),
                    QStringLiteral("Блокировка двигателя"), this, &DevicesTabActions::lockEngine);
    more->addAction(QIcon(AppInfo::programFile(QStringLiteral("images/devices_list/engine_unlock.png"))),
                    QStringLiteral("Разблокировка двигателя"), this, &DevicesTabActions::unlockEngine);
    d->deviceMenu->addSeparator();
    d->deviceMenu->addAction(QIcon(QStringLiteral(":/src_res/x-mark-4-16.png")), QStringLiteral("Удалить"), this,
                             &DevicesTabActions::deleteDevice);

    // Separate from the object menu, and likewise built once; menuForRow() adapts its entries
    // before each use.
    d->groupMenu = new QMenu(menuParent);
    d->addGroupAction = d->groupMenu->addAction(QIcon(QStringLiteral(":/img/folder-add-16.png")),
                                                QStringLiteral("Добавить группу"), this, &DevicesTabActions::addGroup);
    d->renameGroupAction = d->groupMenu->addAction(QIcon(QStringLiteral(":/img/folder-edit-16.png")),
                                                   QStringLiteral("Переименовать группу"), this,
                                                   &DevicesTabActions::renameDeviceGroup);
    d->delGroupAction = d->groupMenu->addAction(QIcon(QStringLiteral(":/img/folder-remove-16.png")),
                                                QStringLiteral("Удалить группу"), this, &DevicesTabActions::delGroup);
    d->groupMenu->addSeparator();
    d->addObjectAction = d->groupMenu->addAction(QIcon(QStringLiteral(":/src_res/add-16.png")),
                                                 QStringLiteral("Добавить объект"), this, [this] {
                                                     // The group is read from CommonData at the click;
                                                     // without common data the request carries group 0.
                                                     emit addObjectRequested(d->commonData ? d->commonData->idDevGroup : 0);
                                                 });
}

DevicesTabActions::~DevicesTabActions() = default;

void DevicesTabActions::setTreeModel(QmlTreeModel *tree)
{
    d->tree = tree;
}

void DevicesTabActions::setNetManager(DevicesListNetManager *net)
{
    d->net = net;
}

QMenu *DevicesTabActions::deviceMenu() const
{
    return d->deviceMenu;
}

QMenu *DevicesTabActions::groupMenu() const
{
    return d->groupMenu;
}

// Brings the menu up to date before returning it, so a caller that embeds or inspects it sees the
// groups even though aboutToShow has not fired.
QMenu *DevicesTabActions::moveMenu() const
{
    refreshMoveMenu();
    return d->moveMenu;
}

// Does nothing unless loadMenuGroupList() marked the menu stale. Only direct submenus are deleted
// explicitly; deeper ones are children of those and go with them.
void DevicesTabActions::refreshMoveMenu() const
{
    if (!d->moveMenu || !d->moveMenuStale)
        return;
    d->moveMenuStale = false;
    // clear() drops the submenus' actions but not the submenus, which the menu
    // owns; without this every reload of the list would leave them behind.
    qDeleteAll(d->moveMenu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
    d->moveMenu->clear();
    // A disabled menu stays empty. Enabling it goes through loadMenuGroupList(), which marks it
    // stale again, so the groups are filled in at the next request.
    if (d->moveMenu->isEnabled())
        fillGroupsMenu(d->moveMenu);
}

QAction *DevicesTabActions::addGroupAction() const
{
    return d->addGroupAction;
}

QAction *DevicesTabActions::renameGroupAction() const
{
    return d->renameGroupAction;
}

QAction *DevicesTabActions::delGroupAction() const
{
    return d->delGroupAction;
}

QAction *DevicesTabActions::addObjectAction() const
{
    return d->addObjectAction;
}

// Chooses the menu by tag and prepares the group actions as a side effect, so call it right before
// showing the menu. An invalid tag gives no menu.
QMenu *DevicesTabActions::menuForRow(const QVariant &tag)
{
    if (!tag.isValid())
        return nullptr;
    const int row = tag.toInt();
    if (row >= 1)
        return d->deviceMenu;
    // Tag 0 leaves only "Добавить объект" visible. The RootTag row can also get a new group but
    // cannot be renamed or deleted, and any other group row offers everything, with the first
    // entry reading "Добавить подгруппу".
    d->addGroupAction->setVisible(row != 0);
    d->renameGroupAction->setVisible(row != 0 && row != RootTag);
    d->delGroupAction->setVisible(row != 0 && row != RootTag);
    d->addGroupAction->setText(row == RootTag ? QStringLiteral("Добавить группу") : QStringLiteral("Добавить подгруппу"));
    return d->groupMenu;
}

// Turns the flat group rows into nested menus. It relies on depth-first order, because a group is
// recognised as a parent only when its first child follows it directly.
void DevicesTabActions::fillGroupsMenu(QMenu *menu)
{
    menu->clear();
    const QIcon folder(QStringLiteral(":/img/folder-16.png"));
    const QIcon arrow(QStringLiteral(":/img/arrow-right-16.png"));
    // Data 0 is a valid choice for moveToGroup(): it takes the object out of its group.
    menu->addAction(folder, QStringLiteral("Без группы"))->setData(0);

    // The last menu on the stack receives the next entry; the first one is the caller's menu and
    // is never popped.
    QList<QMenu *> stack{menu};
    int depth = 0;
    bool hasPrevious = false;
    int previousId = 0;
    QString previousName;
    // Each row is added one step late, once the next row shows whether it has children. For A (id
    // 1, level 0), B (parent 1, level 1) and C (level 0): B makes A a submenu, C puts B into it
    // and pops back, and the code after the loop adds C at the top.
    for (const ObjectStore::GroupRow &group : ObjectStore().groupTree()) {
        const int id = group.id;
        const QVariant &parent = group.idParent;
        const int level = group.level;
        if (hasPrevious) {
            if (!parent.isNull() && parent.toInt() == previousId) {
                QMenu *submenu = stack.last()->addMenu(folder, previousName);
                stack.append(submenu);
                // Clicking a submenu's title only opens it, so the parent group is repeated inside
                // as an entry that can be chosen.
                submenu->addAction(arrow, previousName)->setData(previousId);
                submenu->addSeparator();
            } else {
                stack.last()->addAction(folder, previousName)->setData(previousId);
            }
        }
        if (level > depth)
            depth = level;
        // Leaving a branch closes one submenu per level: going from level 3 to level 1 pops two.
        // The previous row has already been added by now, so it stays in its own branch.
        while (level < depth && stack.size() > 1) {
            stack.removeLast();
            --depth;
        }
        // With only the top menu left there is nothing to pop, so the depth is simply set to the
        // row's level. Otherwise later comparisons would start from too deep a level.
        if (stack.size() == 1 && level < depth)
            depth = level;
        hasPrevious = true;
        previousId = id;
        previousName = group.name;
    }
    // The last row has no successor to trigger its adding, and for the same reason it cannot have
    // children. With no groups at all the menu keeps just "Без группы".
    if (hasPrevious)
        stack.last()->addAction(folder, previousName)->setData(previousId);
}

// Returns true when the action may go on, which includes having no common data. In demo mode it
// opens a notice and returns false at once, without waiting for the notice to be closed.
bool DevicesTabActions::passDemoGate(const CommonData *commonData, QWidget *parent)
{
    if (!commonData || !commonData->demoMode)
        return true;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Демо режим"),
                                QStringLiteral("Извините, эта функция недоступна в демо режиме."), QMessageBox::Ok,
                                parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

// Works on the current row, so the clicked row must already be current. Without one, or with an
// invalid tag, no menu appears.
void DevicesTabActions::onDevicesContextMenuRequested()
{
    const QmlTreeModelItem *row = d->currentRow();
    if (!row)
        return;
    if (QMenu *menu = menuForRow(row->tag()))
        menu->popup(QCursor::pos());
}

// Only sends the request; neither the tree nor CommonData is changed here. Entries without data
// and the value -1 are ignored.
void DevicesTabActions::moveToGroup(QAction *act)
{
    if (!act || !act->data().isValid())
        return;
    const int group = act->data().toInt();
    const int idDev = d->currentObject();
    if (group == -1 || idDev <= 0 || !d->client)
        return;
    PBDeviceInfoRows rows;
    rows.set_iddev(idDev);
    // The group travels as an ordinary information field of the object, with the id as decimal
    // text: group 12 is sent as "12".
    PBDeviceInfoRow *row = rows.add_rows();
    row->set_idfield(GroupInfoField);
    row->set_value(QString::number(group).toStdString());
    d->client->request(PTSetDeviceInfoRows, rows);
}

void DevicesTabActions::changeRepairState()
{
    d->changeMark("f_repair", DeviceRules::TagRepairComment, QStringLiteral("На ремонте"),
                  AppInfo::programFile(QStringLiteral("images/repair.png")),
                  &DevicesListNetManager::changeRepair);
}

void DevicesTabActions::changeDowntimeState()
{
    d->changeMark("f_downtime", DeviceRules::TagDowntimeComment, QStringLiteral("В простое"),
                  AppInfo::programFile(QStringLiteral("images/keys.png")),
                  &DevicesListNetManager::changeDowntime);
}

void DevicesTabActions::changeHideOnMapState()
{
    if (!d->passesDemoGate())
        return;
    const int idDev = d->currentObject();
    if (idDev <= 0 || !d->client)
        return;
    const QmlTreeModelItem *item = d->objectRow(idDev);
    // Only the lowest bit of "perms" counts: 5 & 1 is 1, so the object is hidden, while 4 & 1 is
    // 0. The result affects just the wording, as the later call passes the id alone.
    const bool hidden = item && (item->data(QStringLiteral("perms")).toInt() & 0x1);
    const QString text = hidden ? QStringLiteral("Снять метку 'Скрыть на карте'?")
                                : QStringLiteral("Установить метку 'Скрыть на карте'?");
    d->ask(d->page, d->objectName(idDev), text, QMessageBox::NoButton, Qt::PlainText, [this, idDev] {
        if (d->net)
            d->net->changeHideOnMap(idDev);
    });
}

void DevicesTabActions::lockEngine()
{
    d->runEngineBlock(true);
}

void DevicesTabActions::unlockEngine()
{
    d->runEngineBlock(false);
}

void DevicesTabActions::deleteDevice()
{
    const int idDev = d->currentObject();
    if (idDev <= 0)
        return;
    // The id stands in the title and is captured for the callback, so the object asked about is
    // the one deleted even if the selection moves.
    d->ask(d->dock, QStringLiteral("Удаление объекта ID %1").arg(idDev),
           QStringLiteral("Вы действительно хотите удалить объект?"), QMessageBox::No, Qt::PlainText, [this, idDev] {
               if (d->net)
                   d->net->deleteDevice(idDev);
           });
}

void DevicesTabActions::addGroup()
{
    const QmlTreeModelItem *row = d->currentRow();
    if (!row || !row->tag().isValid())
        return;
    // Group tags are negated ids, so a new group under the row tagged -12 gets parent 12. The id 0
    // passed below stands where renaming passes the existing group's id.
    const int parent = qAbs(row->tag().toLongLong());
    d->askName(QStringLiteral("Создание новой группы"), QStringLiteral("Новая группа"),
               [this, parent](const QString &name) {
                   if (d->net)
                       d->net->setDevGroup(0, name, parent);
               });
}

void DevicesTabActions::renameDeviceGroup()
{
    const QmlTreeModelItem *row = d->currentRow();
    if (!row || !row->tag().isValid())
        return;
    // Objects, tag 0 and the RootTag row are not groups that can be renamed, so they stop here.
    const int tag = row->tag().toInt();
    if (tag >= 0 || tag == RootTag)
        return;
    // The parent is sent along unchanged so that renaming does not move the group: tag -12 with
    // "id_parent" 3 becomes setDevGroup(12, name, 3). Both numbers are copied now because the row
    // may be gone when the name is entered.
    const int parent = row->data(QStringLiteral("id_parent")).toInt();
    d->askName(QStringLiteral("Переименование группы"), row->name(),
               [this, tag, parent](const QString &name) {
                   if (d->net)
                       d->net->setDevGroup(-tag, name, parent);
               });
}

void DevicesTabActions::delGroup()
{
    const QmlTreeModelItem *row = d->currentRow();
    if (!row || !row->tag().isValid())
        return;
    const int tag = row->tag().toInt();
    if (tag >= 0 || tag == RootTag)
        return;
    // A group with subgroups or objects in the tree is refused with a warning, before any question
    // is asked.
    if (row->hasChildren()) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Ошибка"),
                                    QStringLiteral("Группа должна быть пустой"), QMessageBox::Ok, d->dock);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    const int id = -tag;
    // This question is rich text, so the name is escaped; a group called "<b>" would otherwise be
    // read as markup and vanish from the text.
    d->ask(d->dock, QStringLiteral("Удаление группы"),
           QStringLiteral("Удалить группу '%1'?<br>").arg(row->name().toHtmlEscaped()), QMessageBox::NoButton,
           Qt::RichText, [this, id] {
               if (d->net)
                   d->net->delDevGroup(id);
           });
}

// Call it whenever the groups may have changed. It switches the move and group menus on or off
// together and leaves the reading of the groups to refreshMoveMenu().
void DevicesTabActions::loadMenuGroupList(bool showGroups)
{
    if (!d->moveMenu)
        return;
    d->moveMenu->setEnabled(showGroups);
    d->groupMenu->setEnabled(showGroups);
    // Built when it is shown or asked for, not at every reload of the list:
    // a big account's groups are hundreds of menus.
    d->moveMenuStale = true;
}

void DevicesTabActions::onChangeFavorite(int idDev, int f_favorite)
{
    // The job opens its store on the connection name it is given and captures only the two
    // numbers, so it touches nothing of this object while running elsewhere.
    d->writer->write([idDev, f_favorite](const QString &connectionName) {
        return ObjectStore(connectionName).setFavorite(idDev, f_favorite);
    });
    // The hint is optional, while the star is queued for storing either way. It appears without
    // waiting for the write's result.
    if (!d->hints)
        return;
    const QString name = d->objectName(idDev);
    d->hints->addHint(f_favorite != 0 ? QStringLiteral("[%1] добавлен в избранное").arg(name)
                                      : QStringLiteral("[%1] удален из избранного").arg(name),
                      0, 5000, 200);
}

void DevicesTabActions::onListKeyPressed(int key)
{
    // Each mark answers to two key codes that lead to the same handler, and the handlers do their
    // own checks for demo mode and a current object. Other keys are ignored.
    switch (key) {
    case Qt::Key_D:
    case 1042:
        changeDowntimeState();
        break;
    case Qt::Key_R:
    case 1050:
        changeRepairState();
        break;
    case Qt::Key_V:
    case 1052:
        changeHideOnMapState();
        break;
    default:
        break;
    }
}
