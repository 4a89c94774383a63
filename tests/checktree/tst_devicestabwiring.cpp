/*
 * Runs the devices tab against a demo server in the same process, with a real client and a real
 * cache database. init() brings the chain up in order: server, cache, login, tab, then the first
 * load of the list. The tests act on the current row through menus, a key or a signal, and wait
 * for the answer to show in the tree or read it from the cache. Object rows have positive tags,
 * and group rows carry their id negated.
 */
#include <QtTest>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "cachedatabase.h"
#include "demoserver.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "devicestab.h"
#include "devicestabactions/devicestabactions.h"
#include "dialogdeviceusertag/dialogdeviceusertag.h"
#include "general/commondata.h"
#include "general/sqlfunctions.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

// Searches depth first and returns the first match. An action that opens a submenu is only
// descended into and is never matched by its own text, so a group's name finds the entry that can
// be triggered.
QAction *findEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            if (QAction *found = findEntry(action->menu(), text))
                return found;
        } else if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

// The object actions inside the devices tab, end to end: the demo server
// in-process, the real object list controller and the QML list. A command
// goes out from a menu or a key, the server's push comes back through the
// object list, and the row changes.
class TestDevicesTabWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void moveSubmenuFollowsTheReload();
    void rightClickOnRowsOpensTheirMenus();
    void moveToGroupMovesTheRow();
    void repairKeyMarksTheRow();
    void starWritesTheCache();

private:
    QmlTreeModel *tree() const { return m_tab->devicesList()->model(); }
    int objectRows() const;
    // The first object row whose parent is the group with this id.
    int objectInGroup(int idGroup) const;
    void makeCurrent(int tag);

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MyWebSocketClient> m_client;
    UserAccount m_account;
    CommonData m_common;
    std::unique_ptr<QWidget> m_dock;
    // Owned by hand and deleted in cleanup(). It is also a child of m_dock, so it has to be
    // deleted before the dock, which would otherwise delete it first.
    DevicesTab *m_tab = nullptr;
};

void TestDevicesTabWiring::init()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    // The server must be listening before the client is created, because the client is given its
    // address.
    QVERIFY(m_server->listen());

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(CacheDatabase::open(m_dir->path()));
    // The functions are installed on the open connection, so this can only follow the opening of
    // the cache.
    QVERIFY(SqlFunctions::install(QSqlDatabase::database(QStringLiteral("MAINDB"))));

    m_client = std::make_unique<MyWebSocketClient>(m_server->url().toString(), QStringLiteral("tovik"),
                                                   QStringLiteral("tovik"), QStringLiteral("s0"));
    // The spy is in place before the client is activated, so the login answer cannot be missed.
    QSignalSpy auth(m_client.get(), &WebSocketClient::authChanged);
    m_client->setIsActive(true);
    QVERIFY(auth.wait(5000));
    m_account = UserAccount();
    m_account.login = QStringLiteral("tovik");
    // The user id is known only from the login answer, so the account is filled in after the wait.
    m_account.idUser = m_client->lastAuth().iduser();
    // m_common outlives a single test, so the object chosen in the previous one is cleared here.
    m_common.clearCurrentObject();
    m_common.demoMode = false;

    m_dock = std::make_unique<QWidget>();
    m_dock->resize(360, 700);
    m_tab = new DevicesTab(m_dock.get());
    // Account, common data and client are handed over before init() of the tab, and the list's
    // worker is reached only after it.
    m_tab->setAccount(&m_account);
    m_tab->setCommonData(&m_common);
    m_tab->setClient(m_client.get());
    QVERIFY(m_tab->init());
    m_tab->devicesList()->worker()->setBatchInterval(20);
    m_tab->widget()->setParent(m_dock.get());
    m_tab->widget()->resize(m_dock->size());
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock.get()));

    m_tab->start();
    const int objects = m_server->account().objects.size();
    // Waits for both the end of the reload and the full number of objects, so a test starts with a
    // complete list that is at rest.
    QVERIFY(QTest::qWaitFor([&] { return !m_tab->devicesList()->isReloading() && objectRows() == objects; }, 10000));
}

void TestDevicesTabWiring::cleanup()
{
    // Taken down from the user to the used: the tab holds the client, and the client talks to the
    // server. The cache is closed before its directory is removed.
    delete m_tab;
    m_tab = nullptr;
    m_dock.reset();
    m_client.reset();
    m_server.reset();
    CacheDatabase::close();
    m_dir.reset();
}

int TestDevicesTabWiring::objectRows() const
{
    int rows = 0;
    // Counts only rows with a positive tag, leaving out groups and the root, so the number can be
    // compared with the server's objects.
    for (int row = 0; row < tree()->rowCount(); ++row)
        rows += tree()->item(row)->tag().toInt() > 0 ? 1 : 0;
    return rows;
}

int TestDevicesTabWiring::objectInGroup(int idGroup) const
{
    for (int row = 0; row < tree()->rowCount(); ++row) {
        const QmlTreeModelItem *item = tree()->item(row);
        // Group 3 is the row with tag -3, so an object belongs to it when its parent has that tag.
        // The result is 0 if there is none, which callers test before going on.
        if (item->tag().toInt() > 0 && item->parent() && item->parent()->tag().toInt() == -idGroup)
            return item->tag().toInt();
    }
    return 0;
}

void TestDevicesTabWiring::makeCurrent(int tag)
{
    tree()->setCurrentItemByTag(tag);
    // For an object the common data must follow the choice. For a group or the root the value is
    // compared with itself, so nothing is demanded there.
    QCOMPARE(m_common.idDev, tag > 0 ? tag : m_common.idDev);
}

void TestDevicesTabWiring::moveSubmenuFollowsTheReload()
{
    QMenu *move = m_tab->actions()->moveMenu();
    QCOMPARE(move->isEnabled(), true);
    QCOMPARE(m_tab->actions()->deviceMenu()->parentWidget()->objectName(), QString("deviceListView"));
    // Every group of the account has an entry carrying its id.
    for (const DemoGroup &group : m_server->account().groups) {
        const QAction *entry = findEntry(move, group.name);
        QVERIFY2(entry, qPrintable(group.name));
        QCOMPARE(entry->data().toInt(), group.id);
    }
    // The entry for no group carries 0, an id apart from those of the groups.
    QCOMPARE(findEntry(move, "Без группы")->data().toInt(), 0);
}

void TestDevicesTabWiring::rightClickOnRowsOpensTheirMenus()
{
    QmlTreeProxyModel *proxy = m_tab->devicesList()->proxyModel();
    const int object = objectInGroup(3);
    QVERIFY(object > 0);
    makeCurrent(object);
    // The click is reported for the proxy's current row, so the wanted row has to be made current
    // first.
    proxy->onRowRightClicked(proxy->rowIndex(), 0);
    // The menu need not open within the call, so its visibility is polled for up to a second.
    QTRY_COMPARE_WITH_TIMEOUT(m_tab->actions()->deviceMenu()->isVisible(), true, 1000);
    m_tab->actions()->deviceMenu()->hide();

    makeCurrent(DevicesTabActions::RootTag);
    proxy->onRowRightClicked(proxy->rowIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_tab->actions()->groupMenu()->isVisible(), true, 1000);
    QCOMPARE(m_tab->actions()->addGroupAction()->text(), QString("Добавить группу"));
    // The root row shares the group menu but cannot be renamed, so that action is hidden while
    // adding a group remains.
    QCOMPARE(m_tab->actions()->renameGroupAction()->isVisible(), false);
    m_tab->actions()->groupMenu()->hide();
}

void TestDevicesTabWiring::moveToGroupMovesTheRow()
{
    const int object = objectInGroup(3);
    QVERIFY(object > 0);
    makeCurrent(object);
    QAction *target = findEntry(m_tab->actions()->moveMenu(), "Автопарк");
    QVERIFY(target);
    QCOMPARE(target->data().toInt(), 1);
    target->trigger();
    // The row moves only when the server's push has come back. The item is looked up by tag on
    // each try, as the reload may replace it. Group 1 is the parent with tag -1.
    QTRY_COMPARE_WITH_TIMEOUT(tree()->itemByTag(object)->parent()->tag().toInt(), -1, 5000);
    QCOMPARE(m_server->account().object(object)->idDevGroup, 1);
}

void TestDevicesTabWiring::repairKeyMarksTheRow()
{
    const int object = objectInGroup(3);
    QVERIFY(object > 0);
    // Clears the mark on the server first, so that the 1 seen at the end can only come from this
    // command.
    m_server->account().object(object)->isRepair = false;
    makeCurrent(object);
    QCOMPARE(tree()->itemByTag(object)->data("f_repair").toInt(), 0);

    // The list view hands the keys it does not use to the tab.
    QQuickItem *root = m_tab->widget()->findChild<QQuickWidget *>("deviceListView")->rootObject();
    QVERIFY(root);
    // Calls the QML root's signal by name, as if the list had passed on the key. The dialog is
    // expected to be open when the call returns, without blocking it.
    QVERIFY(QMetaObject::invokeMethod(root, "keyPressed", Q_ARG(int, Qt::Key_R)));
    DialogDeviceUserTag *dialog = m_tab->widget()->findChild<DialogDeviceUserTag *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), tree()->itemByTag(object)->name());
    QCOMPARE(dialog->findChild<QLabel *>("lbTagName")->text(), QString("Установить метку 'На ремонте'"));
    dialog->findChild<QLineEdit *>("edComment")->setText("ТО-2");
    // Accepting sends the command; the row shows the mark once the push has arrived.
    dialog->accept();
    QTRY_COMPARE_WITH_TIMEOUT(tree()->itemByTag(object)->data("f_repair").toInt(), 1, 5000);
}

void TestDevicesTabWiring::starWritesTheCache()
{
    const int object = objectInGroup(3);
    QVERIFY(object > 0);
    // The signal is emitted in place of a click on the star. The cache is read right afterwards
    // without waiting, so the write has to happen during the emit.
    emit m_tab->devicesList()->favoriteChanged(object, 1);
    QSqlQuery query(QSqlDatabase::database("MAINDB"));
    query.prepare("select f_favorite from device where id_dev = ?");
    query.addBindValue(object);
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

QTEST_MAIN(TestDevicesTabWiring)
#include "tst_devicestabwiring.moc"
