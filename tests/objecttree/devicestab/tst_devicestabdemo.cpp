/*
 * Drives the devices tab against a demo server running in the same process and checks the tree,
 * the menus, the dialogs and the cache database against the server's own account data. Before a
 * test, init() builds a fresh server, cache, login and tab; the test starts the tab, mostly
 * through startAndWait(), acts on it through widgets, menus or signals, and compares. Results that
 * need a trip to the server or a worker are polled with a timeout, while immediate effects are
 * compared at once. In the tree, object rows carry their positive id as tag and group rows the
 * negated group id. cleanup() then takes everything down, users before what they use.
 */
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "formchild.h"
#include "appsettings/appsettings.h"
#include "advancedsearch/devicesliststabwidget.h"
#include "advancedsearch/dialogadvancedsearch.h"
#include "cachedatabase.h"
#include "general/sqlquery.h"
#include "democlient.h"
#include "demoserver.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "devicestab/devicestab.h"
#include "devicestabactions/devicestabactions.h"
#include "devicestab/devicestabmessages.h"
#include "dialogdeviceusertag/dialogdeviceusertag.h"
#include "objectinfo/objectinfowidget.h"
#include "general/commondata.h"
#include "general/sqlfunctions.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"
#include "widgets/waitingspinnerwidget.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

// An entry of the menu or of its submenus by text.
QAction *findEntry(const QMenu *menu, const QString &text)
{
    // Depth first, and the first exact match wins. An action that opens a submenu is only searched
    // through, so its own title is never matched.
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

// The devices tab end to end: the demo server in-process, the login, the
// real object list controller and the QML list in the tab's page.
class tst_DevicesTabDemo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every test function, so no test inherits a
    // tab or a cache from the one before.
    void init();
    void cleanup();

    void liveTreeWithSpinnerUntilFirstReload();
    void filterChoiceUpdatesButton();
    void quickSearchFiltersAsYouType();
    void choosingRowsUpdatesCommonData();
    void statusMenuReloadsTree();
    void defaultMaskWrittenBackOnExit();
    void moveSubmenuFollowsTheReload();
    void rightClickOnRowsOpensTheirMenus();
    void moveToGroupMovesTheRow();
    void repairKeyMarksTheRow();
    void starWritesTheCache();
    void savedListsSurviveDisconnectAndClose();
    void advancedSearchFiltersAndSaves();

private:
    // False when the tree is not complete within ten seconds; callers wrap it in QVERIFY to stop
    // there.
    bool startAndWait();
    int objectRows() const;
    QString optionsPath() const;
    // The first object row whose parent is the group with this id.
    int objectInGroup(int idGroup) const;
    void makeCurrent(int tag);

    // Its account() is the reference for expected values, and some tests change or read objects in
    // it directly.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MyWebSocketClient> m_client;
    // Handed to the tab by address, like the common data below, so both must outlive it.
    UserAccount m_account;
    CommonData m_common;
    std::unique_ptr<QWidget> m_dock;
    std::unique_ptr<QSettings> m_settings;
    // Owned by hand. A test that deletes the tab early must also set this to nullptr, because
    // cleanup() deletes it again.
    DevicesTab *m_tab = nullptr;
};

QString tst_DevicesTabDemo::optionsPath() const
{
    return AppSettings::file();
}

void tst_DevicesTabDemo::init()
{
    // Must come before the settings are opened: with no options file the tab starts from its
    // defaults, which the tests of the status mask count on.
    QFile::remove(optionsPath());
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());

    // A new directory for the cache, so stars and saved lists written by one test are not found by
    // the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(CacheDatabase::open(m_dir->path()));
    // Works on the named connection, so the cache has to be open by now. The tests run their own
    // queries on the same connection.
    QVERIFY(SqlFunctions::install(QSqlDatabase::database(QStringLiteral("MAINDB"))));

    QVERIFY(DemoClient::login(m_client, m_server->url()));
    // The account and the common data are members of the one test object and live through the
    // whole run, so what a former test left in them is cleared here. The user id is known only
    // after the login above.
    m_account = UserAccount();
    m_account.login = QStringLiteral("tovik");
    m_account.idUser = m_client->lastAuth().iduser();
    m_common.clearCurrentObject();

    m_dock = std::make_unique<QWidget>();
    m_dock->resize(360, 700);
    m_settings = AppSettings::open(optionsPath());
    ShellServices services;
    services.client = m_client.get();
    services.settings = m_settings.get();
    services.account = &m_account;
    services.commonData = &m_common;
    m_tab = new DevicesTab(services, m_dock.get());
    QVERIFY(m_tab->init());
    m_tab->devicesList()->worker()->setBatchInterval(20);
    // The page needs a parent that is really on screen: tests look for drawn QML rows and visible
    // menus, hence the wait for the window to be exposed.
    m_tab->widget()->setParent(m_dock.get());
    m_tab->widget()->resize(m_dock->size());
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock.get()));
}

void tst_DevicesTabDemo::cleanup()
{
    // The tab goes first, while the dock, settings, client and account it was given pointers to
    // still exist. Deleting nullptr does nothing, which covers the tests that have already deleted
    // it.
    delete m_tab;
    m_tab = nullptr;
    m_dock.reset();
    m_settings.reset();
    m_client.reset();
    m_server.reset();
    // Closed before the directory is removed, since some platforms refuse to delete a file that is
    // still open.
    CacheDatabase::close();
    m_dir.reset();
}

int tst_DevicesTabDemo::objectRows() const
{
    // Counts in the source model, not in the proxy, so rows hidden by the proxy still count.
    // Groups and the root have negative tags and are left out: tags -3, 1, 2 give 2.
    QmlTreeModel *model = m_tab->devicesList()->model();
    int rows = 0;
    for (int r = 0; r < model->rowCount(); ++r)
        rows += model->item(r)->tag().toInt() > 0 ? 1 : 0;
    return rows;
}

bool tst_DevicesTabDemo::startAndWait()
{
    m_tab->start();
    // Both conditions must hold in the same check: no reload running, and as many object rows as
    // the account has objects. qWaitFor() runs the event loop between checks, so replies can come
    // in meanwhile.
    const int objects = m_server->account().objects.size();
    return QTest::qWaitFor([&] { return !m_tab->devicesList()->isReloading() && objectRows() == objects; }, 10000);
}

void tst_DevicesTabDemo::liveTreeWithSpinnerUntilFirstReload()
{
    QWidget *view = formChild<QQuickWidget>(m_tab->widget(), "deviceListView");
    // Calls start() itself instead of startAndWait(), because the spinner must be seen before the
    // event loop runs and the first reload can finish.
    m_tab->start();
    QCOMPARE(view->findChildren<WaitingSpinnerWidget *>().size(), 1);
    const int objects = m_server->account().objects.size();
    QTRY_COMPARE_WITH_TIMEOUT(objectRows(), objects, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_tab->devicesList()->isReloading(), false, 5000);
    // Compared without a wait: the spinner has to be gone by the time the list reports that it is
    // no longer reloading.
    QCOMPARE(view->findChildren<WaitingSpinnerWidget *>().size(), 0);

    // The root row is drawn, and object rows as the groups are opened.
    QQuickItem *root = formChild<QQuickWidget>(m_tab->widget(), "deviceListView")->rootObject();
    QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::findShown(root, "groupRow").isEmpty(), 2000);
    // A positive tag, so this is the object with id 1, which the fixture must contain. Making it
    // current is what brings object rows into view.
    m_tab->devicesList()->model()->setCurrentItemByTag(1);
    QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::findShown(root, "deviceRow").isEmpty(), 2000);
}

void tst_DevicesTabDemo::filterChoiceUpdatesButton()
{
    QVERIFY(startAndWait());
    QToolButton *button = formChild<QToolButton>(m_tab->widget(), "btnFilter");
    QAction *online = nullptr;
    // Kept in a const copy so that the range-for does not detach the list.
    const auto actions = button->menu()->actions();
    for (QAction *action : actions) {
        if (action->text() == QStringLiteral("На связи"))
            online = action;
    }
    QVERIFY(online);
    online->trigger();
    QCOMPARE(m_tab->devicesList()->filter(), 1);
    QCOMPARE(button->text(), QStringLiteral("На связи"));
    QCOMPARE(button->isChecked(), true);
    QCOMPARE(button->font().weight(), int(QFont::Bold));

    // A disconnect puts the filter back to "Все".
    QSignalSpy reseted(m_tab, &DevicesTab::reseted);
    m_tab->reset();
    // reset() may emit before it returns or later. QSignalSpy::wait() only reacts to a new
    // emission, so the count is looked at first; otherwise an early signal would end in a timeout.
    QVERIFY(reseted.count() == 1 || reseted.wait(5000));
    QCOMPARE(m_tab->devicesList()->filter(), 0);
    QCOMPARE(button->text(), QStringLiteral("Все"));
    QCOMPARE(button->isChecked(), false);
}

void tst_DevicesTabDemo::quickSearchFiltersAsYouType()
{
    QVERIFY(startAndWait());
    QmlTreeProxyModel *proxy = m_tab->devicesList()->proxyModel();
    QLineEdit *search = formChild<QLineEdit>(m_tab->widget(), "searchEdit");
    const QString name = m_server->account().objects.first().name;
    const QString typed = name.left(5);
    // Typed one character at a time, so textChanged fires for every key. The search text must
    // follow at once, while the filtered result is polled for below.
    for (const QChar c : typed) {
        search->insert(QString(c));
        QCOMPARE(m_tab->devicesList()->searchText(), search->text());
    }
    QmlTreeModel *model = m_tab->devicesList()->model();
    QTRY_VERIFY_WITH_TIMEOUT(model->item(0)->name().startsWith(QStringLiteral("Найдено: ")), 2000);
    // Taken while the search is still active; after clear() the count would describe the full
    // tree.
    const int shown = proxy->rowCount();
    search->clear();
    QCOMPARE(m_tab->devicesList()->searchText(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(model->item(0)->name(), QStringLiteral("Все объекты"), 2000);
    QVERIFY(shown > 0);
}

void tst_DevicesTabDemo::choosingRowsUpdatesCommonData()
{
    QVERIFY(startAndWait());
    // Created before the first choice, so the final count of 2 covers exactly one signal for the
    // object and one for the group.
    QSignalSpy devChanged(&m_common, &CommonData::idDevChanged);
    QmlTreeModel *model = m_tab->devicesList()->model();
    const DemoObject &object = m_server->account().objects.first();
    const int idDev = object.idDev;

    // The comparisons follow directly, so the common data must be updated within this call.
    model->setCurrentItemByTag(idDev);
    QCOMPARE(m_common.idDev, idDev);
    QCOMPARE(m_common.idDevGroup, object.idDevGroup);
    QCOMPARE(m_common.idDevType, object.idDevType);

    // A click on a group row from the list.
    QmlTreeProxyModel *proxy = m_tab->devicesList()->proxyModel();
    // Finds the first group in proxy rows, since onRowClicked() takes a proxy row. A negative tag
    // means a group, except for the one value excluded in the loop.
    int groupRow = -1;
    for (int r = 0; r < proxy->rowCount() && groupRow < 0; ++r) {
        const int tag = proxy->data(proxy->index(r, 0), QmlTreeModel::TagRole).toInt();
        if (tag < 0 && tag != -1234567890)
            groupRow = r;
    }
    QVERIFY(groupRow >= 0);
    const int groupTag = proxy->data(proxy->index(groupRow, 0), QmlTreeModel::TagRole).toInt();
    proxy->onRowClicked(groupRow, 0);
    // For a group, idDev holds the negative tag and idDevGroup the plain id: tag -3 gives idDev -3
    // and idDevGroup 3.
    QCOMPARE(m_common.idDev, groupTag);
    QCOMPARE(m_common.idDevGroup, -groupTag);
    QCOMPARE(devChanged.count(), 2);
}

void tst_DevicesTabDemo::statusMenuReloadsTree()
{
    QVERIFY(startAndWait());
    QWidget *view = formChild<QQuickWidget>(m_tab->widget(), "deviceListView");
    // Must exist before the menu click, which starts the reload.
    QSignalSpy finished(m_tab->devicesList().data(), &DevicesList::reloadFinished);
    QAction satellites(QStringLiteral("Спутники"));
    satellites.setCheckable(true);
    satellites.setChecked(true);
    // The slot is handed an action made here, whose data is the bit to switch and whose checked
    // state says on or off.
    satellites.setData(0x10u);
    m_tab->onStatusMenuClicked(&satellites);
    // 391 is 256 + 128 + 7, so bit 0x10 is not in it yet and the new mask is 407.
    QCOMPARE(m_tab->messages()->deviceStatusMask(), 391 | 0x10);
    // The reload and its spinner must start inside the click handler, as no events have run since.
    QCOMPARE(m_tab->devicesList()->isReloading(), true);
    QCOMPARE(view->findChildren<WaitingSpinnerWidget *>().size(), 1);
    QVERIFY(finished.wait(5000));
    QCOMPARE(view->findChildren<WaitingSpinnerWidget *>().size(), 0);
    QCOMPARE(objectRows(), m_server->account().objects.size());
}

void tst_DevicesTabDemo::defaultMaskWrittenBackOnExit()
{
    QVERIFY(startAndWait());
    // Nothing has been stored yet, as init() removed the options file, so this is the built-in
    // default.
    QCOMPARE(m_tab->messages()->deviceStatusMask(), 391);
    QQuickItem *root = formChild<QQuickWidget>(m_tab->widget(), "deviceListView")->rootObject();
    m_tab->devicesList()->model()->setCurrentItemByTag(m_server->account().objects.first().idDev);
    // Rows are made in the background: one that is shown has all its bindings.
    QTRY_VERIFY_WITH_TIMEOUT(!QuickItems::findShown(root, "deviceRow").isEmpty(), 2000);
    QQuickItem *row = QuickItems::findShown(root, "deviceRow").first();
    QCOMPARE(QuickItems::find(row, "speedItem").first()->isVisible(), true);
    QCOMPARE(QuickItems::find(row, "odometerItem").first()->isVisible(), false);

    // The mask is written when the tab is destroyed, so it has to go before the file is read. The
    // pointer is cleared to keep cleanup() from deleting it twice.
    delete m_tab;
    m_tab = nullptr;
    // m_settings is still open on this file. QSettings objects for the same file in one process
    // see each other's changes, so no sync() is needed first.
    QSettings options(optionsPath(), QSettings::IniFormat);
    QCOMPARE(options.value(QStringLiteral("DevicesTab/DeviceStatusMask")).toInt(), 391);
}

int tst_DevicesTabDemo::objectInGroup(int idGroup) const
{
    QmlTreeModel *model = m_tab->devicesList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QmlTreeModelItem *item = model->item(row);
        // Group 3 has tag -3, hence the negated id. The parent is tested for null because a top
        // row has none.
        if (item->tag().toInt() > 0 && item->parent() && item->parent()->tag().toInt() == -idGroup)
            return item->tag().toInt();
    }
    // 0 is never an object's tag, so callers test for a result above 0.
    return 0;
}

void tst_DevicesTabDemo::makeCurrent(int tag)
{
    m_tab->devicesList()->model()->setCurrentItemByTag(tag);
    // Only object tags are checked against the common data. A failing QCOMPARE here marks the test
    // as failed but leaves only this helper; the calling test runs on.
    QCOMPARE(m_common.idDev, tag > 0 ? tag : m_common.idDev);
}

void tst_DevicesTabDemo::moveSubmenuFollowsTheReload()
{
    QVERIFY(startAndWait());
    QMenu *move = m_tab->actions()->moveMenu();
    QCOMPARE(move->isEnabled(), true);
    QCOMPARE(m_tab->actions()->deviceMenu()->parentWidget()->objectName(), QString("deviceListView"));
    // Every group of the account has an entry carrying its id.
    for (const DemoGroup &group : m_server->account().groups) {
        const QAction *entry = findEntry(move, group.name);
        QVERIFY2(entry, qPrintable(group.name));
        // Menu entries carry the plain group id, not the negated tag the tree uses; 0 stands for
        // no group.
        QCOMPARE(entry->data().toInt(), group.id);
    }
    QCOMPARE(findEntry(move, "Без группы")->data().toInt(), 0);
}

void tst_DevicesTabDemo::rightClickOnRowsOpensTheirMenus()
{
    QVERIFY(startAndWait());
    QmlTreeProxyModel *proxy = m_tab->devicesList()->proxyModel();
    // Needs at least one object in group 3 of the fixture, as do the tests below that make the
    // same call.
    const int object = objectInGroup(3);
    QVERIFY(object > 0);
    makeCurrent(object);
    // rowIndex() is the proxy's current row, so makeCurrent() has to come first.
    proxy->onRowRightClicked(proxy->rowIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_tab->actions()->deviceMenu()->isVisible(), true, 1000);
    // Hidden again so that no open popup is in the way of the next right click.
    m_tab->actions()->deviceMenu()->hide();

    makeCurrent(DevicesTabActions::RootTag);
    proxy->onRowRightClicked(proxy->rowIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_tab->actions()->groupMenu()->isVisible(), true, 1000);
    QCOMPARE(m_tab->actions()->addGroupAction()->text(), QString("Добавить группу"));
    // The root can take new groups but is no group itself, so the rename entry must be hidden.
    QCOMPARE(m_tab->actions()->renameGroupAction()->isVisible(), false);
    m_tab->actions()->groupMenu()->hide();
}

void tst_DevicesTabDemo::moveToGroupMovesTheRow()
{
    QVERIFY(startAndWait());
    // Starts from group 3 so that the move to group 1 is a real change: the parent tag goes from
    // -3 to -1.
    const int object = objectInGroup(3);
    QVERIFY(object > 0);
    makeCurrent(object);
    QAction *target = findEntry(m_tab->actions()->moveMenu(), "Автопарк");
    QVERIFY(target);
    QCOMPARE(target->data().toInt(), 1);
    target->trigger();
    // The item is looked up anew on every poll, so no pointer to it is held across the move. The
    // server's record is compared afterwards, to show that the move did not stay in the tree
    // alone.
    QTRY_COMPARE_WITH_TIMEOUT(m_tab->devicesList()->model()->itemByTag(object)->parent()->tag().toInt(), -1, 5000);
    QCOMPARE(m_server->account().object(object)->idDevGroup, 1);
}

void tst_DevicesTabDemo::repairKeyMarksTheRow()
{
    QVERIFY(startAndWait());
    const int object = objectInGroup(3);
    QVERIFY(object > 0);
    // The tree is already loaded at this point, so the f_repair check below makes sure that the
    // row starts without the mark as well.
    m_server->account().object(object)->isRepair = false;
    makeCurrent(object);
    QCOMPARE(m_tab->devicesList()->model()->itemByTag(object)->data("f_repair").toInt(), 0);

    // The list view hands the keys it does not use to the tab.
    QQuickItem *root = m_tab->widget()->findChild<QQuickWidget *>("deviceListView")->rootObject();
    QVERIFY(root);
    QVERIFY(QMetaObject::invokeMethod(root, "keyPressed", Q_ARG(int, Qt::Key_R)));
    // Found straight after the key, so the handler must create the dialog and return without
    // running a modal loop of its own.
    DialogDeviceUserTag *dialog = m_tab->widget()->findChild<DialogDeviceUserTag *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), m_tab->devicesList()->model()->itemByTag(object)->name());
    QCOMPARE(dialog->findChild<QLabel *>("lbTagName")->text(), QString("Установить метку 'На ремонте'"));
    // isVisibleTo() tells whether the label would show together with the dialog, whatever the
    // state of the dialog itself. Without a mark there is no comment to show.
    QCOMPARE(dialog->findChild<QLabel *>("lbCurrentComment")->isVisibleTo(dialog), false);
    dialog->findChild<QLineEdit *>("edComment")->setText("ТО-2");
    dialog->accept();
    QTRY_COMPARE_WITH_TIMEOUT(m_tab->devicesList()->model()->itemByTag(object)->data("f_repair").toInt(), 1, 5000);

    // The comment comes back with the mark: in the hover summary, the
    // information card and the dialog that takes the mark away.
    QTRY_VERIFY_WITH_TIMEOUT(ObjectInfoWidget::infoHtml(object, QString()).contains(QStringLiteral("ТО-2")), 5000);
    QVERIFY(ObjectInfoWidget::infoHtml(object, QString()).contains(QStringLiteral("На ремонте")));
    m_tab->showObjectInfo(object);
    auto *card = m_tab->findChild<ObjectInfoWidget *>();
    // A card that is a window of its own is not among the tab's children, so the top-level windows
    // are searched too.
    if (!card) {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<ObjectInfoWidget *>(window))
                card = found;
    }
    QVERIFY(card);
    auto *table = card->findChild<QTableView *>(QStringLiteral("tableView"));
    QVERIFY(table);
    // Title and value are joined, so the check needs both in the same row.
    QStringList rows;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        rows << table->model()->index(row, 0).data().toString() + QLatin1Char('=') + table->model()->index(row, 1).data().toString();
    QVERIFY2(rows.contains(QStringLiteral("На ремонте=ТО-2")), qPrintable(rows.join(", ")));

    // The first dialog must be gone before the key is sent again, or findChild() could return the
    // old one.
    QTRY_VERIFY_WITH_TIMEOUT(!m_tab->widget()->findChild<DialogDeviceUserTag *>(), 2000);
    // The mark in f_repair was waited for separately. The comment must be in the row's data too
    // before the next dialog is opened, as that one has to show it.
    QTRY_VERIFY_WITH_TIMEOUT(QJsonDocument(m_tab->devicesList()->model()->itemByTag(object)->jsonObject())
                                 .toJson()
                                 .contains("ТО-2"),
                             5000);
    QVERIFY(QMetaObject::invokeMethod(root, "keyPressed", Q_ARG(int, Qt::Key_R)));
    dialog = m_tab->widget()->findChild<DialogDeviceUserTag *>();
    QVERIFY(dialog);
    // The same key now offers the opposite action, because the row is marked.
    QCOMPARE(dialog->findChild<QLabel *>("lbTagName")->text(), QString("Снять метку 'На ремонте'"));
    QCOMPARE(dialog->findChild<QLabel *>("lbCurrentComment")->text(), QString("Комментарий: ТО-2"));
    QCOMPARE(dialog->findChild<QLabel *>("lbCurrentComment")->isVisibleTo(dialog), true);
    dialog->accept();
    // Taken away with its mark.
    QTRY_COMPARE_WITH_TIMEOUT(m_tab->devicesList()->model()->itemByTag(object)->data("f_repair").toInt(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!ObjectInfoWidget::infoHtml(object, QString()).contains(QStringLiteral("ТО-2")), 5000);
    // Deleted by hand so that it does not remain among the top-level windows for later tests.
    delete card;
}

void tst_DevicesTabDemo::starWritesTheCache()
{
    QVERIFY(startAndWait());
    const int object = objectInGroup(3);
    QVERIFY(object > 0);
    // Reset after the start, so that only writes caused by the star are counted.
    SqlQuery::resetWindowThreadLoad();
    emit m_tab->devicesList()->favoriteChanged(object, 1);
    // Gives -1 when the query fails or the object has no row, which keeps that apart from 0, an
    // object without a star.
    const auto stored = [object] {
        QSqlQuery query(QSqlDatabase::database("MAINDB"));
        query.prepare("select f_favorite from device where id_dev = ?");
        query.addBindValue(object);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    };
    // Written by a worker of its own, never by the window thread.
    QTRY_COMPARE_WITH_TIMEOUT(stored(), 1, 5000);
    QCOMPARE(SqlQuery::windowThreadLoad(QStringLiteral("MAINDB")).writes, 0);
}

void tst_DevicesTabDemo::savedListsSurviveDisconnectAndClose()
{
    // The lists must be in the cache before the tab starts. init() has opened the database but has
    // not started the tab.
    QSqlQuery insert(QSqlDatabase::database(QStringLiteral("MAINDB")));
    QVERIFY(insert.exec(QStringLiteral("insert into dev_lists (id, name, state, z) values "
                                       "(1, 'Мой список', '{\"Clause\":{\"idDevs\":[1]}}', 1), "
                                       "(2, 'Второй', '{\"Clause\":{}}', 2)")));
    QVERIFY(startAndWait());
    auto *bar = m_tab->widget()->findChild<DevicesListsTabWidget *>();
    QVERIFY(bar);
    QCOMPARE(formChild<QVBoxLayout>(m_tab->widget(), "verticalLayout")->indexOf(bar), 1);
    // The two saved lists plus the tab at index 0, so the first saved list is at index 1.
    QCOMPARE(bar->count(), 3);
    QCOMPARE(bar->tabText(1), QStringLiteral("Мой список"));

    // The connection is lost: the tab bar is emptied, then the program closes.
    QSignalSpy reseted(m_tab, &DevicesTab::reseted);
    m_tab->reset();
    QTRY_COMPARE_WITH_TIMEOUT(reseted.count(), 1, 5000);
    // An empty bar must not be taken for a user who removed all lists: the tab is deleted in this
    // state, and the rows must still be in the cache.
    QCOMPARE(bar->count(), 0);
    delete m_tab;
    m_tab = nullptr;

    // The cache stays open until cleanup(), so it can be read after the tab is gone. Sorting by z
    // checks that the order was kept too.
    QSqlQuery names(QSqlDatabase::database(QStringLiteral("MAINDB")));
    QVERIFY(names.exec(QStringLiteral("select name from dev_lists order by z")));
    QStringList stored;
    while (names.next())
        stored << names.value(0).toString();
    QCOMPARE(stored, (QStringList{"Мой список", "Второй"}));
}

void tst_DevicesTabDemo::advancedSearchFiltersAndSaves()
{
    QVERIFY(startAndWait());
    auto *bar = m_tab->widget()->findChild<DevicesListsTabWidget *>();
    QVERIFY(bar);
    formChild<QPushButton>(m_tab->widget(), "btnSearchAdvanced")->setChecked(true);
    // Turns null by itself when the dialog is destroyed, which the end of the test relies on.
    QPointer<DialogAdvancedSearch> dialog;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<DialogAdvancedSearch *>(window))
            dialog = found;
    }
    QVERIFY(dialog);
    QCOMPARE(dialog->isVisible(), true);
    QCOMPARE(bar->tabText(bar->count() - 1), QStringLiteral("Поиск"));
    QCOMPARE(bar->isHidden(), false);

    // Search by the name of one object: the list shows it alone.
    const DemoObject &wanted = m_server->account().objects.first();
    // Set before the name is entered, so that it applies to this search.
    dialog->setSearchDelay(20);
    QSignalSpy reloaded(m_tab->devicesList().data(), &DevicesList::reloadFinished);
    dialog->findChild<QLineEdit *>(QStringLiteral("edDevName"))->setText(wanted.name);
    QVERIFY(reloaded.wait(5000));
    // Holds only while no other object in the fixture matches this name.
    QTRY_COMPARE_WITH_TIMEOUT(objectRows(), 1, 5000);
    QCOMPARE(bar->currentIndex(), bar->count() - 1);

    SearchPrompts prompts;
    // Answers the question for a name directly, so that saving does not wait for input.
    prompts.text = [](QWidget *, const QString &, const QString &) { return QStringLiteral("Мой список"); };
    dialog->setPrompts(prompts);
    // The entry is chosen by its data and handed to the slot directly, without opening the menu.
    for (QAction *action : dialog->findChild<QMenu *>()->actions()) {
        if (action->data().toInt() == 0)
            dialog->onMenuSaveClicked(action);
    }
    // The tab takes the new name at once, while the row in the cache is polled for below.
    QCOMPARE(bar->tabText(bar->currentIndex()), QStringLiteral("Мой список"));
    // Empty when the query fails or nothing is stored yet. Reading the first row is enough,
    // because this test saves a single list into a fresh cache.
    const auto storedName = [] {
        QSqlQuery stored(QSqlDatabase::database(QStringLiteral("MAINDB")));
        return stored.exec(QStringLiteral("select name from dev_lists")) && stored.next()
            ? stored.value(0).toString() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(storedName(), QStringLiteral("Мой список"), 5000);

    // Unchecking the button closes the dialog and drops the search tab.
    formChild<QPushButton>(m_tab->widget(), "btnSearchAdvanced")->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 2000);
    // Looks at every tab, since the place of the search tab is not fixed once lists are saved.
    for (int i = 0; i < bar->count(); ++i)
        QVERIFY(bar->tabText(i) != QStringLiteral("Поиск"));
}

// Creates the application object and runs the test slots. The .moc include after it is needed
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(tst_DevicesTabDemo)
#include "tst_devicestabdemo.moc"
