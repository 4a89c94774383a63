/*
 * Drives the object list's actions through menus, keys and dialogs, then checks the packets sent,
 * the state of the in-process demo server and the local cache. init() builds a fresh world for
 * every data row: cache, server, logged-in client, tree and window, and cleanup() takes it down
 * again. A typical test picks a row or current object, triggers an action, finds and answers the
 * dialog it opened, and decodes what SentLog caught. Group rows carry the negated group id as
 * their tag, object rows the plain object id. Cache, server and tree are filled separately, so a
 * fixture change may be needed in all three.
 */
#include <QtTest>

#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include "cachefixture.h"
#include "demoserver.h"
#include "device.pb.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslistnetmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "devicestabactions/devicestabactions.h"
#include "dialogdeviceusertag/dialogdeviceusertag.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/sqlquery.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "qmltreemodel/qmltreemodel.h"
#include "simpledeviceslistwidget/simpledeviceslistwidget.h"
#include "qmltreemodel/standardtreemodel.h"
#include "table.pb.h"
#include "websocketclient/mywebsocketclient.h"
#include "wireschema.h"
#include "quiet.h"
#include "stores/objecttreereader.h"

namespace {

const int RootTag = DevicesTabActions::RootTag;

// What the client put on the wire, logins and pings left out.
struct SentLog : QObject
{
    // Kept in sending order. Tests rely on init() having emptied it, so that the first packet here
    // is the one their own action produced.
    QList<PBPacket> packets;

    explicit SentLog(WebSocketClient *client)
    {
        // The log itself is the context object, so the connection ends when the log is destroyed.
        // Bytes that do not parse as a PBPacket are dropped, so a malformed message shows up in a
        // test as a missing packet.
        connect(client, &WebSocketClient::socketSendBinaryMessage, this, [this](const QByteArray &bytes) {
            PBPacket packet;
            if (packet.ParseFromArray(bytes.constData(), bytes.size()) && packet.type() != PTGetAuth
                && packet.type() != PTPing && packet.type() != PTPong)
                packets << packet;
        });
    }

    // Comparing this whole list with an expected one checks the number and order of the packets as
    // well as their types, so an extra packet fails the test too.
    QList<int> types() const
    {
        QList<int> out;
        for (const PBPacket &p : packets)
            out << p.type();
        return out;
    }
};

// The cells of a named call as text: "user", an integer, or a quoted string.
QString callText(const PBPacket &packet)
{
    // The call is a message nested in the packet's data field. A call with the user cell, 17 and
    // no further cells reads as "client.m_change_repair(user, 17)", which lets the data tables
    // state expectations as plain text.
    PBGetTable call;
    if (!call.ParseFromString(packet.data()))
        return "unparsable";
    QStringList cells;
    for (const PBTableCell &cell : call.values()) {
        if (cell.has_vdefined())
            cells << (cell.vdefined() == DFIdUser ? "user" : "defined");
        else if (cell.has_vint())
            cells << QString::number(cell.vint());
        else if (cell.has_vstring())
            cells << "'" + QString::fromStdString(cell.vstring()) + "'";
        else
            cells << "other";
    }
    return QString::fromStdString(call.name()) + "(" + cells.join(", ") + ")";
}

// Only the top level is listed: a submenu appears by its title and its contents are not followed.
// Hidden actions are skipped because one group menu serves the root, the groups and the row
// without a group by showing different entries.
QStringList visibleEntries(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            out << action->text();
    }
    return out;
}

// A submenu becomes title{contents}, a separator "-", and a plain entry text(data), so a group A
// with one child A1 reads "A{A(1)|-|A1(2)}". An action without data also prints 0, because toInt()
// of an empty QVariant is 0.
QString menuDump(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << "-";
        else if (action->menu())
            out << action->text() + "{" + menuDump(action->menu()) + "}";
        else
            out << QString("%1(%2)").arg(action->text()).arg(action->data().toInt());
    }
    return out.join('|');
}

// Searches depth first and returns the first match, or nullptr. The text must match exactly,
// including a "&" mnemonic. A submenu's own title is never returned, so looking for "A" in the
// move menu finds the entry inside submenu A, the one that can be triggered.
QAction *findEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            if (QAction *found = findEntry(action->menu(), text))
                return found;
        } else if (action->text() == text && !action->isSeparator()) {
            return action;
        }
    }
    return nullptr;
}

// Searches all descendants and returns the last visible one, or nullptr. The visibility test
// passes over dialogs that are closed but not yet deleted. The parent passed in matters: page and
// dock are siblings, so a window found under one is proven not to belong to the other.
template <typename T>
T *openWindow(QWidget *parent)
{
    T *found = nullptr;
    for (T *w : parent->findChildren<T *>()) {
        if (w->isVisible())
            found = w;
    }
    return found;
}

using Cells = QString;

} // namespace

// The object and group actions of the object list against the demo server
// over a loopback WebSocket: what each action sends, what it asks first, and
// the server's push that follows.
class TestDevicesTabActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menusPerRowKind_data();
    void menusPerRowKind();
    void contextMenuPopsUpForCurrentRow();
    void moveSubmenuFollowsGroups_data();
    void moveSubmenuFollowsGroups();
    void moveToGroupSendsInfoRowAndServerMovesObject();
    void markKeysOpenDialog_data();
    void markKeysOpenDialog();
    void hideOnMapAsksFirst_data();
    void hideOnMapAsksFirst();
    void engineBlock_data();
    void engineBlock();
    void demoLoginRefusesGatedActions_data();
    void demoLoginRefusesGatedActions();
    void deleteObjectAsksAndIsNotGated();
    void groupNameActions_data();
    void groupNameActions();
    void deleteGroup_data();
    void deleteGroup();
    void favouriteWritesCacheAndShowsToast_data();
    void favouriteWritesCacheAndShowsToast();

private:
    bool waitForServer(const std::function<bool()> &condition);
    void setCurrentRow(int tag);

    // Declared first and therefore destroyed last, after the members that may still have files
    // open in it.
    QTemporaryDir workFolder;
    std::unique_ptr<CacheFixture> cache;
    std::unique_ptr<DemoServer> server;
    std::unique_ptr<MyWebSocketClient> client;
    std::unique_ptr<SentLog> sent;
    std::unique_ptr<DevicesListNetManager> net;
    std::unique_ptr<QWidget> window;
    // page and dock are owned by window through Qt parenting. They dangle after cleanup() until
    // the next init() sets them again.
    QWidget *page = nullptr;
    QWidget *dock = nullptr;
    std::unique_ptr<QmlTreeModel> tree;
    std::unique_ptr<HintLayout> hints;
    // Held by value and not rebuilt between tests, so whatever a test changes here has to be set
    // back in init().
    CommonData commonData;
    std::unique_ptr<DevicesTabActions> actions;
};

void TestDevicesTabActions::initTestCase()
{
    registerWireSchema();
    // The program's pictures come from its folder whatever the working
    // folder is; the tests run from another one.
    AppInfo::setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    // Relative paths used from here on resolve inside the temporary folder, which is removed
    // together with the test object.
    QVERIFY(workFolder.isValid());
    QVERIFY(QDir::setCurrent(workFolder.path()));
}

void TestDevicesTabActions::init()
{
    // Drops anything left from an init() that stopped at a failed check. Before the first test the
    // pointers are still empty, and resetting them does nothing.
    cleanup();
    // Local cache: A(1) > A1(2), A2(3); B(4).
    cache = std::make_unique<CacheFixture>();
    cache->addGroup(1, "A", QVariant());
    cache->addGroup(2, "A1", 1);
    cache->addGroup(3, "A2", 1);
    cache->addGroup(4, "B", QVariant());
    cache->addObject(17, "Truck", 1);
    cache->addObject(18, "Bus", 4);

    server = std::make_unique<DemoServer>();
    QVERIFY(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    // A reference into the server's own data. The fixture file supplies the account, and its
    // groups and objects are replaced so that they mirror the local cache. Tests later read this
    // same account to see what the server did.
    DemoAccount &account = server->account();
    account.groups.clear();
    account.objects.clear();
    for (const DemoGroup &g : {DemoGroup{1, "A", 0, 1, 1, 1}, DemoGroup{2, "A1", 1, 1, 1, 1},
                               DemoGroup{3, "A2", 1, 1, 1, 1}, DemoGroup{4, "B", 0, 1, 1, 1}})
        account.groups.insert(g.id, g);
    for (const auto &o : {std::make_pair(17, "Truck"), std::make_pair(18, "Bus")}) {
        DemoObject object;
        object.idDev = o.first;
        object.name = o.second;
        object.idUser = 1;
        object.idOrg = 1;
        // Truck starts in group 1 (A) here and in the cache, while the tree built below shows it
        // under A1. The move to A1 therefore changes something on the server although the tree
        // already shows it there.
        object.idDevGroup = o.first == 17 ? 1 : 4;
        object.offline = true;
        account.objects.insert(object.idDev, object);
    }
    QVERIFY(server->listen());

    client = std::make_unique<MyWebSocketClient>(server->url().toString(), "tovik", "tovik", "S0");
    // The log is attached before the client is activated, so it misses nothing sent from the
    // start. Whatever setup sends beyond the filtered types is cleared at the end of init().
    sent = std::make_unique<SentLog>(client.get());
    client->setIsActive(true);
    // Waits for the login, so that packets from the actions go out over an authorised connection.
    QTRY_COMPARE_WITH_TIMEOUT(client->isAuth(), true, 5000);

    // The object tree: root > A > (A1 > Truck, A2), B > Bus, and "Без группы".
    tree = std::make_unique<QmlTreeModel>();
    QHash<int, QmlTreeModelItem *> rows;
    // A parent has to be added before its children, because value() gives a null pointer for a tag
    // it does not know. The root relies on this: its parent tag 0 is not in the hash yet, so it is
    // appended with no parent. The row tagged 0 is added last.
    const auto add = [&](int tag, const QString &name, int parentTag, const QJsonObject &fields) {
        auto *item = new QmlTreeModelItem(tag, name);
        item->setJsonObject(fields);
        tree->appendItem(item, rows.value(parentTag));
        rows.insert(tag, item);
    };
    add(RootTag, "Все объекты", 0, {});
    // The id_parent fields repeat the nesting as data: null for a top-level group, 1 for A1 and
    // A2. The rename rows expect exactly these values as the parent sent.
    add(-1, "A", RootTag, {{"id_parent", QJsonValue::Null}});
    add(-2, "A1", -1, {{"id_parent", 1}});
    add(17, "Truck", -2, {{"name", "Truck"}, {"f_repair", 0}, {"f_downtime", 0}, {"perms", 0}});
    add(-3, "A2", -1, {{"id_parent", 1}});
    add(-4, "B", RootTag, {{"id_parent", QJsonValue::Null}});
    // Bus has 1 in all three mark fields where Truck has 0. The mark tests expect the wording for
    // clearing a mark on 18 and for setting one on 17.
    add(18, "Bus", -4, {{"name", "Bus"}, {"f_repair", 1}, {"f_downtime", 1}, {"perms", 1}});
    add(0, "Без группы", RootTag, {});

    window = std::make_unique<QWidget>();
    page = new QWidget(window.get());
    dock = new QWidget(window.get());
    hints = std::make_unique<HintLayout>(window.get());
    // The demo tests switch this on and commonData outlives them, so without the reset later tests
    // would be refused their actions.
    commonData.demoMode = false;
    // Truck is the current object by default. Tests that act on another object call this again,
    // since the tree's current row is set separately by setCurrentRow().
    commonData.setCurrentObject(17, 2, 0);

    actions = std::make_unique<DevicesTabActions>(client.get(), &commonData, hints.get(), window.get(), page, dock);
    net = std::make_unique<DevicesListNetManager>(client.get());
    actions->setNetManager(net.get());
    actions->setTreeModel(tree.get());
    window->show();
    sent->packets.clear();
}

// The order follows who points at whom. The actions go first because they were given raw pointers
// to the client, net manager, hints, tree and widgets. The log goes before the client it listens
// to, and the client before its server.
void TestDevicesTabActions::cleanup()
{
    actions.reset();
    net.reset();
    hints.reset();
    window.reset();
    tree.reset();
    sent.reset();
    client.reset();
    server.reset();
    cache.reset();
}

// For changes in the server's memory, which give the test no signal to wait on. qWaitFor() keeps
// the event loop running, so socket traffic proceeds while the condition is polled. It returns
// false after three seconds.
bool TestDevicesTabActions::waitForServer(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 3000);
}

void TestDevicesTabActions::setCurrentRow(int tag)
{
    tree->setCurrentItem(tree->itemByTag(tag));
}

// The tag is a QVariant so that "no row at all" (an empty QVariant) can be told from the row
// tagged 0, which is the one for objects without a group.
void TestDevicesTabActions::menusPerRowKind_data()
{
    QTest::addColumn<QVariant>("tag");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("object-row") << QVariant(17) << "device"
                                << QStringList{"Переместить в группу", "Свойства объекта", "Информация",
                                               "Приборная панель", "SMS/GPRS команды", "Метки", "Дополнительно",
                                               "Удалить"};
    QTest::newRow("root-row") << QVariant(RootTag) << "group" << QStringList{"Добавить группу", "Добавить объект"};
    QTest::newRow("group-row") << QVariant(-2) << "group"
                               << QStringList{"Добавить подгруппу", "Переименовать группу", "Удалить группу",
                                              "Добавить объект"};
    QTest::newRow("no-group-row") << QVariant(0) << "group" << QStringList{"Добавить объект"};
    QTest::newRow("no-row") << QVariant() << "none" << QStringList();
}

void TestDevicesTabActions::menusPerRowKind()
{
    QFETCH(QVariant, tag);
    QFETCH(QString, menu);
    QFETCH(QStringList, entries);
    // The group row after the root row must not keep the root's texts.
    actions->menuForRow(RootTag);
    // The returned pointer tells the kind: null for no row, the device menu for an object, and
    // otherwise the group menu.
    QMenu *shown = actions->menuForRow(tag);
    const QString kind = !shown ? "none" : shown == actions->deviceMenu() ? "device" : "group";
    QCOMPARE(kind, menu);
    QCOMPARE(shown ? visibleEntries(shown) : QStringList(), entries);
    // This entry is absent from the top-level list checked above, so it is looked up through the
    // submenus.
    QCOMPARE(findEntry(actions->deviceMenu(), "Установить/снять метку ремонта (&R)") != nullptr, true);
    QCOMPARE(actions->deviceMenu()->parentWidget(), window.get());
}

// Goes through the request slot instead of menuForRow(), so the row has to come from the tree's
// current item. Rename being visible shows that the menu was prepared for group B and not for the
// root.
void TestDevicesTabActions::contextMenuPopsUpForCurrentRow()
{
    setCurrentRow(-4);
    actions->onDevicesContextMenuRequested();
    QTRY_COMPARE_WITH_TIMEOUT(actions->groupMenu()->isVisible(), true, 1000);
    QCOMPARE(actions->renameGroupAction()->isVisible(), true);
    QCOMPARE(actions->deviceMenu()->isVisible(), false);
    actions->groupMenu()->hide();
}

void TestDevicesTabActions::moveSubmenuFollowsGroups_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("showGroups");
    QTest::addColumn<QString>("expected");

    // A has children, so it becomes a submenu that opens with A itself and a separator; otherwise
    // A could not be chosen as a target. A2 and B have no children and stay plain entries. The
    // entry for no group carries 0.
    QTest::newRow("groups-with-children-are-submenus")
        << QStringList() << true << "Без группы(0)|A{A(1)|-|A1(2)|A2(3)}|B(4)";
    // Group 5 under A1 turns A1 into a submenu as well. A2 must then land back in A, and B at the
    // top, which fails if the builder loses its level after the deepest branch.
    QTest::newRow("three-levels-then-back-to-top")
        << QStringList{"insert into dev_groups (id_dev_group, name, id_parent) values (5, 'A11', 2)"} << true
        << "Без группы(0)|A{A(1)|-|A1{A1(2)|-|A11(5)}|A2(3)}|B(4)";
    QTest::newRow("no-groups-at-all") << QStringList{"delete from dev_groups"} << true << "Без группы(0)";
    QTest::newRow("flat-tree-disables-menus") << QStringList() << false << "";
}

void TestDevicesTabActions::moveSubmenuFollowsGroups()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, showGroups);
    QFETCH(QString, expected);
    // The statements change the cache before the menu is loaded, because the menu's groups are
    // read from there.
    cache->runAll(statements);
    // Loading with the opposite setting first means each row also tests the switch from the other
    // state, not just a load into an untouched menu.
    actions->loadMenuGroupList(!showGroups);
    actions->loadMenuGroupList(showGroups);
    // findChildren() is recursive, and each "{" in the expected text stands for one submenu at any
    // depth: one in the first row, two in the three-level row.
    QCOMPARE(menuDump(actions->moveMenu()), expected);
    // Reloading twice must not leave the earlier submenus behind as hidden children.
    QCOMPARE(actions->moveMenu()->findChildren<QMenu *>().size(), int(expected.count('{')));
    QCOMPARE(actions->moveMenu()->isEnabled(), showGroups);
    QCOMPARE(actions->groupMenu()->isEnabled(), showGroups);
}

void TestDevicesTabActions::moveToGroupSendsInfoRowAndServerMovesObject()
{
    // The object list's subscription, whose replies and pushes go through the
    // cache writer into the local cache, which the check tree reads.
    DevicesListDbManager writer;
    writer.setAccout(1);
    QSignalSpy written(&writer, &DevicesListDbManager::taskComplited);
    QObject receiver;
    QList<PBDeviceList> pushes;
    PBGetDeviceList request;
    request.set_idupdate(0);
    request.set_subscribe(true);
    // Every reply is kept in pushes for checking and also handed to the writer, so the cache
    // changes only through what the server sends, not through the action under test.
    client->subscribe(PTGetDeviceList, request, &receiver, [&](const PBPacket &packet) {
        PBDeviceList list;
        if (list.ParseFromString(packet.data()))
            pushes << list;
        writer.addTask(DevicesListTasks::DeviceList,
                       DevicesListTasks::payloadFromReply(DevicesListTasks::DeviceList, packet), true);
    });
    // The first reply has to be stored before the starting group is read. It also makes pushes
    // hold one entry, so the push caused by the move is the second.
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 3000);
    SimpleDevicesListWidget checkTree;
    checkTree.setCatalogue(std::make_shared<ObjectTreeReader>("MAINDB"));
    // Reloads from the cache on every call, which lets it be polled. The result joins the object's
    // text and its parent's, as in "[17] Truck in A", and is empty when 17 is not found.
    const auto groupOfTruck = [&checkTree] {
        checkTree.reload();
        const QModelIndexList rows =
            checkTree.treeModel()->findItems(nullptr, 0, 17, SimpleDevicesListWidget::IdRole, 1);
        return rows.isEmpty() ? QString() : rows.first().data().toString() + " in " + rows.first().parent().data().toString();
    };
    QCOMPARE(groupOfTruck(), QString("[17] Truck in A"));
    // Removes the subscription request, so that the move is the only packet left to compare.
    sent->packets.clear();

    actions->loadMenuGroupList(true);
    QAction *a1 = findEntry(actions->moveMenu(), "A1");
    QVERIFY(a1);
    a1->trigger();

    // Checked without waiting, so the packet has to be sent within trigger() itself. The group id
    // 2 travels as text in the row's value.
    QCOMPARE(sent->types(), QList<int>{PTSetDeviceInfoRows});
    PBDeviceInfoRows rows;
    QVERIFY(rows.ParseFromString(sent->packets.first().data()));
    QCOMPARE(rows.iddev(), 17);
    QCOMPARE(rows.rows_size(), 1);
    QCOMPARE(rows.rows(0).idfield(), 28);
    QCOMPARE(QString::fromStdString(rows.rows(0).value()), QString("2"));

    QTRY_COMPARE_WITH_TIMEOUT(pushes.size(), 2, 3000);
    QCOMPARE(pushes.last().device_size(), 1);
    QCOMPARE(pushes.last().device(0).iddevgroup(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(groupOfTruck(), QString("[17] Truck in A1"), 3000);
}

// The keys are raw codes: 82 and 68 are Latin R and D, 1050 and 1042 the Cyrillic letters К and В
// that share those physical keys on a Russian layout. The shortcut has to work in either layout.
void TestDevicesTabActions::markKeysOpenDialog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("object");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("call");

    QTest::newRow("R-sets-repair-with-comment")
        << 82 << 17 << "Установить метку 'На ремонте'" << "  замена шин " << true
        << "client.m_change_repair(user, 17, 'замена шин')";
    // A comment of blanks alone is expected to add no third argument, while the row above expects
    // the surrounding blanks to be trimmed from "замена шин".
    QTest::newRow("cyrillic-K-clears-repair-without-comment")
        << 1050 << 18 << "Снять метку 'На ремонте'" << "   " << true << "client.m_change_repair(user, 18)";
    QTest::newRow("D-sets-downtime")
        << 68 << 17 << "Установить метку 'В простое'" << "ждёт водителя" << true
        << "client.m_change_downtime(user, 17, 'ждёт водителя')";
    QTest::newRow("cyrillic-V-clears-downtime")
        << 1042 << 18 << "Снять метку 'В простое'" << "" << true << "client.m_change_downtime(user, 18)";
    QTest::newRow("R-cancel-sends-nothing") << 82 << 17 << "Установить метку 'На ремонте'" << "x" << false << "";
}

void TestDevicesTabActions::markKeysOpenDialog()
{
    QFETCH(int, key);
    QFETCH(int, object);
    QFETCH(QString, label);
    QFETCH(QString, comment);
    QFETCH(bool, accept);
    QFETCH(QString, call);
    commonData.setCurrentObject(object, 0, 0);
    // The server's marks are remembered because the call toggles them. The test looks for a change
    // from this state, so the server need not agree with the mark fields in the tree.
    const bool repairBefore = server->account().object(object)->isRepair;
    const bool downtimeBefore = server->account().object(object)->isDowntime;

    actions->onListKeyPressed(key);
    QPointer<DialogDeviceUserTag> dialog = openWindow<DialogDeviceUserTag>(page);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), object == 17 ? QString("Truck") : QString("Bus"));
    QCOMPARE(dialog->findChild<QLabel *>("lbTagName")->text(), label);
    QVERIFY(!dialog->findChild<QLabel *>("lbIcon")->pixmap(Qt::ReturnByValue).isNull());
    dialog->findChild<QLineEdit *>("edComment")->setText(comment);
    if (accept)
        dialog->accept();
    else
        dialog->reject();
    // The QPointer turns null only when the dialog is deleted, so this checks that an answered
    // dialog is destroyed and not merely hidden.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.isNull(), true, 1000);

    if (!accept) {
        // No event announces that nothing was sent, so a late packet gets time to appear before
        // the count is taken.
        Quiet::wait(Quiet::events);
        QCOMPARE(sent->packets.size(), 0);
        return;
    }
    QCOMPARE(sent->types(), QList<int>{PTGetTable});
    QCOMPARE(callText(sent->packets.first()), call);
    // The demo server took the call and toggled the mark.
    const bool repair = call.startsWith("client.m_change_repair");
    QVERIFY(waitForServer([&] {
        const DemoObject *o = server->account().object(object);
        return repair ? o->isRepair != repairBefore : o->isDowntime != downtimeBefore;
    }));
}

void TestDevicesTabActions::hideOnMapAsksFirst_data()
{
    QTest::addColumn<int>("object");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("yes");
    QTest::newRow("shown-object-yes") << 17 << "Установить метку 'Скрыть на карте'?" << true;
    QTest::newRow("hidden-object-yes") << 18 << "Снять метку 'Скрыть на карте'?" << true;
    QTest::newRow("no-sends-nothing") << 17 << "Установить метку 'Скрыть на карте'?" << false;
}

void TestDevicesTabActions::hideOnMapAsksFirst()
{
    QFETCH(int, object);
    QFETCH(QString, question);
    QFETCH(bool, yes);
    commonData.setCurrentObject(object, 0, 0);
    // V opens a question under page, like the repair and downtime dialogs. The engine and delete
    // questions are looked for under dock.
    actions->onListKeyPressed(Qt::Key_V);
    QMessageBox *box = openWindow<QMessageBox>(page);
    QVERIFY(box);
    QCOMPARE(box->text(), question);
    QCOMPARE(box->windowTitle(), object == 17 ? QString("Truck") : QString("Bus"));
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    Quiet::wait(Quiet::events);
    QCOMPARE(sent->packets.size(), yes ? 1 : 0);
    if (yes)
        QCOMPARE(callText(sent->packets.first()), QString("client.m_change_hide_on_map(user, %1)").arg(object));
}

void TestDevicesTabActions::engineBlock_data()
{
    QTest::addColumn<bool>("lock");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("title");
    QTest::newRow("lock-yes") << true << true << "Предупреждение";
    QTest::newRow("unlock-yes") << false << true << "Разблокировка двигателя";
    QTest::newRow("lock-no") << true << false << "Предупреждение";
}

void TestDevicesTabActions::engineBlock()
{
    QFETCH(bool, lock);
    QFETCH(bool, yes);
    QFETCH(QString, title);
    // The name comes from the tree's current row; a name with markup stays text.
    setCurrentRow(17);
    tree->itemByTag(17)->setName("<b>Truck</b>");
    // The output starts in the opposite state, 0 before locking and 1 before unlocking, so the
    // final check on the lowest bit can pass only if the server carried out the command.
    server->account().object(17)->state.dOutputs = lock ? 0 : 1;
    lock ? actions->lockEngine() : actions->unlockEngine();
    QMessageBox *box = openWindow<QMessageBox>(dock);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(box->text(), QString("Вы действительно хотите %1 двигатель\n<b>Truck</b>?")
                              .arg(lock ? "заблокировать" : "разблокировать"));
    // Plain text format keeps the tags in the name visible as typed, so the name appears in the
    // question unescaped.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::No));
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    if (!yes) {
        Quiet::wait(Quiet::events);
        QCOMPARE(sent->packets.size(), 0);
        return;
    }
    QCOMPARE(sent->types(), QList<int>{PTRunMotorBlock});
    PBRunMotorBlock block;
    QVERIFY(block.ParseFromString(sent->packets.first().data()));
    QCOMPARE(block.iddev(), 17);
    QCOMPARE(block.ison(), lock);
    QVERIFY(waitForServer([&] { return (server->account().object(17)->state.dOutputs & 1) == (lock ? 1 : 0); }));
}

// Covers both routes to the gated actions: the engine entries through the device menu, the three
// marks through their keys.
void TestDevicesTabActions::demoLoginRefusesGatedActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("engine-lock") << "lock";
    QTest::newRow("engine-unlock") << "unlock";
    QTest::newRow("repair-key") << "repair";
    QTest::newRow("downtime-key") << "downtime";
    QTest::newRow("hide-on-map-key") << "hide";
}

void TestDevicesTabActions::demoLoginRefusesGatedActions()
{
    QFETCH(QString, action);
    commonData.demoMode = true;
    if (action == "lock")
        findEntry(actions->deviceMenu(), "Блокировка двигателя")->trigger();
    else if (action == "unlock")
        findEntry(actions->deviceMenu(), "Разблокировка двигателя")->trigger();
    else
        actions->onListKeyPressed(action == "repair" ? Qt::Key_R : action == "downtime" ? Qt::Key_D : Qt::Key_V);

    // The refusal appears under dock for all five actions, even those whose own dialogs belong to
    // page. The two checks on page below prove that no such dialog opened alongside it.
    QMessageBox *box = openWindow<QMessageBox>(dock);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("Демо режим"));
    QCOMPARE(box->text(), QString("Извините, эта функция недоступна в демо режиме."));
    QCOMPARE(openWindow<DialogDeviceUserTag>(page), nullptr);
    QCOMPARE(openWindow<QMessageBox>(page), nullptr);
    box->button(QMessageBox::Ok)->click();
    Quiet::wait(Quiet::events);
    QCOMPARE(sent->packets.size(), 0);
}

void TestDevicesTabActions::deleteObjectAsksAndIsNotGated()
{
    commonData.demoMode = true;
    findEntry(actions->deviceMenu(), "Удалить")->trigger();
    QMessageBox *box = openWindow<QMessageBox>(dock);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("Удаление объекта ID 17"));
    QCOMPARE(box->text(), QString("Вы действительно хотите удалить объект?"));
    QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::No));
    box->button(QMessageBox::Yes)->click();
    // Counted right after the click, so the delete call has to be sent synchronously. Demo mode is
    // on, which shows that this action is not refused there.
    QCOMPARE(sent->packets.size(), 1);
    QCOMPARE(callText(sent->packets.first()), QString("client.pr_delete_device(17, user)"));
    // Reads a flag on the object, so the server is expected to mark it as removed and keep its
    // entry.
    QVERIFY(waitForServer([&] { return server->account().objects.value(17).removed; }));
}

void TestDevicesTabActions::groupNameActions_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("expected"); // id|name|idParent or "" for nothing sent

    // The expected id is 0 for a new group, with the parent taken from the row: none for the root,
    // 1 for the row tagged -1. A rename sends the row's own id and its existing parent, so -2
    // gives "2|...|1".
    QTest::newRow("add-on-root-is-top-level")
        << RootTag << false << "Создание новой группы" << "Новая группа" << "Склад" << true << "0|Склад|-";
    QTest::newRow("add-on-group-is-subgroup")
        << -1 << false << "Создание новой группы" << "Новая группа" << "Рефы" << true << "0|Рефы|1";
    QTest::newRow("rename-keeps-parent")
        << -2 << true << "Переименование группы" << "A1" << "A1 <новая>" << true << "2|A1 <новая>|1";
    QTest::newRow("rename-top-level-sends-no-parent")
        << -4 << true << "Переименование группы" << "B" << "B2" << true << "4|B2|-";
    QTest::newRow("blank-name-sends-nothing")
        << RootTag << false << "Создание новой группы" << "Новая группа" << "   " << true << "";
    QTest::newRow("cancel-sends-nothing")
        << -2 << true << "Переименование группы" << "A1" << "Другое" << false << "";
}

void TestDevicesTabActions::groupNameActions()
{
    QFETCH(int, row);
    QFETCH(bool, rename);
    QFETCH(QString, title);
    QFETCH(QString, preset);
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QString, expected);
    setCurrentRow(row);
    // The row is both the tree's current one and the one the menu is prepared for, so the action
    // finds the same group whichever it consults.
    actions->menuForRow(row);
    (rename ? actions->renameGroupAction() : actions->addGroupAction())->trigger();

    QPointer<QInputDialog> dialog = openWindow<QInputDialog>(dock);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->labelText(), QString("Название группы"));
    QCOMPARE(dialog->textValue(), preset);
    dialog->setTextValue(typed);
    accept ? dialog->accept() : dialog->reject();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.isNull(), true, 1000);

    if (expected.isEmpty()) {
        Quiet::wait(Quiet::events);
        QCOMPARE(sent->packets.size(), 0);
        return;
    }
    QCOMPARE(sent->types(), QList<int>{PTSetDevGroup});
    PBDevGroup group;
    QVERIFY(group.ParseFromString(sent->packets.first().data()));
    QCOMPARE(QString("%1|%2|%3").arg(group.id()).arg(QString::fromStdString(group.name()))
                 .arg(group.has_idparent() ? QString::number(group.idparent()) : "-"),
             expected);
    const QString name = QString::fromStdString(group.name());
    // Each accepted name is new to the fixture, so finding it on the server proves that this
    // request was applied.
    QVERIFY(waitForServer([&] {
        for (const DemoGroup &g : server->account().groups) {
            if (g.name == name)
                return true;
        }
        return false;
    }));
}

void TestDevicesTabActions::deleteGroup_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("text");
    // A still has child rows, so the action refuses and shows an error with only an
    // acknowledgement. The yes column has no effect in this row.
    QTest::newRow("group-with-rows-refused") << -1 << "A" << true << "Группа должна быть пустой";
    QTest::newRow("empty-group-name-escaped")
        << -3 << "<img src=x>A2" << true << "Удалить группу '&lt;img src=x&gt;A2'?<br>";
    // Ends in a line break tag, so this question is rich text, and a group name has to be escaped:
    // "<img src=x>" becomes "&lt;img src=x&gt;". The engine question gets by without that by being
    // plain text.
    QTest::newRow("empty-group-no") << -3 << "A2" << false << "Удалить группу 'A2'?<br>";
}

void TestDevicesTabActions::deleteGroup()
{
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(bool, yes);
    QFETCH(QString, text);
    tree->itemByTag(row)->setName(name);
    setCurrentRow(row);
    actions->menuForRow(row);
    actions->delGroupAction()->trigger();
    QMessageBox *box = openWindow<QMessageBox>(dock);
    QVERIFY(box);
    QCOMPARE(box->text(), text);
    // The expected text decides which kind of box this is, and with it the title and the button to
    // press.
    const bool refused = text == "Группа должна быть пустой";
    QCOMPARE(box->windowTitle(), refused ? QString("Ошибка") : QString("Удаление группы"));
    box->button(refused ? QMessageBox::Ok : yes ? QMessageBox::Yes : QMessageBox::No)->click();
    Quiet::wait(Quiet::events);
    if (refused || !yes) {
        QCOMPARE(sent->packets.size(), 0);
        return;
    }
    QCOMPARE(sent->types(), QList<int>{PTDelDevGroup});
    PBDevGroup group;
    QVERIFY(group.ParseFromString(sent->packets.first().data()));
    QCOMPARE(group.id(), 3);
    QVERIFY(waitForServer([&] { return !server->account().groups.contains(3); }));
}

void TestDevicesTabActions::favouriteWritesCacheAndShowsToast_data()
{
    QTest::addColumn<int>("favourite");
    QTest::addColumn<QString>("toast");
    QTest::newRow("star-on") << 1 << "[Truck] добавлен в избранное";
    QTest::newRow("star-off") << 0 << "[Truck] удален из избранного";
}

void TestDevicesTabActions::favouriteWritesCacheAndShowsToast()
{
    QFETCH(int, favourite);
    QFETCH(QString, toast);
    // Starts from the opposite value, 0 before switching on and 1 before switching off, so that a
    // write that never happens cannot pass.
    cache->runAll({QString("update device set f_favorite = %1 where id_dev = 17").arg(1 - favourite)});
    // Reset after the seeding statement, so the write count checked later covers only the action.
    SqlQuery::resetWindowThreadLoad();
    actions->onChangeFavorite(17, favourite);
    // Bus has no value in this column, so it reads "18=", which also shows that the update touched
    // only the given object.
    const auto rows = [this] {
        QSqlQuery query(cache->db());
        QStringList result;
        if (query.exec("select id_dev, f_favorite from device order by id_dev")) {
            while (query.next())
                result << query.value(0).toString() + "=" + query.value(1).toString();
        }
        return result;
    };
    // Stored by a worker of its own, never by the window thread.
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList({QString("17=%1").arg(favourite), "18="}), 5000);
    QCOMPARE(SqlQuery::windowThreadLoad(SharedNames::MainDatabase).writes, 0);
    QCOMPARE(hints->hints().size(), 1);
    QCOMPARE(hints->hints().first()->text(), toast);
    QCOMPARE(hints->hints().first()->kind(), 0);
    // The favourite mark is a local setting: it goes to the cache and nothing is sent to the
    // server.
    QCOMPARE(sent->packets.size(), 0);
}

QTEST_MAIN(TestDevicesTabActions)
#include "tst_devicestabactions.moc"
