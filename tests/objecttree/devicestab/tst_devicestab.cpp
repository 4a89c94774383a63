/*
 * Drives a DevicesTab without a server and checks its settings, filter, search, popups and the
 * windows it opens. init() resets the shared state and makes an empty dock; a test then calls
 * makeTab(), calls init() on the tab where the list or view is needed, and takes m_list from it.
 * Rows come from buildTree(), which needs m_list, and object names in a database from openCache(),
 * called before the tab is made. cleanup() undoes this in reverse, the tab before the settings and
 * the dock it uses.
 */
#include "formchild.h"
#include "appsettings/appsettings.h"
#include "cachedatabase.h"
#include "general/commondata.h"
#include "dashboard/devicedashboard.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "devicestab/devicestabmessages.h"
#include "objectinfo/objectinfowidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "widgets/waitingspinnerwidget.h"
#include "quiet.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>
#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolTip>
#include <QWizard>
#include <QtTest>

// The devices tab on its own: the object tree controller is real but has no
// server connection; the rows are put into its model directly.
class tst_DevicesTab : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusMaskReadAndWrittenBack_data();
    void statusMaskReadAndWrittenBack();
    void statusMenuTogglesBit();
    void initWiresListAndView();
    void filterButtonFollowsChoice_data();
    void filterButtonFollowsChoice();
    void resetReturnsFilterToAll();
    void searchFiltersOnEveryKeystroke();
    void currentItemUpdatesCommonData();
    void selectObjectKeepsRowForUnknownObject_data();
    void selectObjectKeepsRowForUnknownObject();
    void spinnerOnAndOff();
    void hoverPopup();
    void hoverPopupGivesWayToDialogs_data();
    void hoverPopupGivesWayToDialogs();
    void objectInfoDockFollowsObject();
    void dashboardOpensOnce();
    void demoModeRefusesCommandConsole();
    void commandConsoleIsAskedFor();
    void sceneGraphErrorReloadsView();
    void muteButtonShowsTheSilencedSpeaker();

private:
    // The same path the application's settings use, so a test can write the file before the tab
    // reads it and read it after the tab is gone.
    QString optionsPath() const;
    QAction *filterAction(const QString &text) const;
    void buildTree();
    void openCache();

    // The parent widget given to the tab. Message boxes and dashboards are looked for among its
    // children.
    QWidget *m_dock = nullptr;
    DevicesTab *makeTab();

    // Made by the test itself, since several tests must set up options or shared state first. Some
    // delete it early to see what it wrote, and then set it to null so that cleanup() does not
    // delete it twice.
    DevicesTab *m_tab = nullptr;
    // The tab gets a bare pointer to it, so it has to outlive the tab.
    std::unique_ptr<QSettings> m_settings;
    // One object for all tests; init() sets back the fields they change.
    CommonData m_common;
    // Belongs to the tab's side and is not deleted here. It can be taken from devicesList() once
    // the tab's init() has run.
    DevicesList *m_list = nullptr;
    // Set only in tests that called openCache(), which is how cleanup() knows whether there is a
    // database to close.
    QScopedPointer<QTemporaryDir> m_cacheDir;
};

QString tst_DevicesTab::optionsPath() const
{
    return AppSettings::file();
}

// The tab with the shared state of the test and a settings object on options.ini.
DevicesTab *tst_DevicesTab::makeTab()
{
    // Replaces the settings object of an earlier call, so a tab made before must be deleted first.
    m_settings = AppSettings::open(optionsPath());
    ShellServices services;
    services.settings = m_settings.get();
    services.commonData = &m_common;
    return new DevicesTab(services, m_dock);
}

void tst_DevicesTab::init()
{
    // With no file the tab starts from its defaults, whatever the test before stored.
    QFile::remove(optionsPath());
    m_common.demoMode = false;
    m_common.guardMode = false;
    m_common.timeOffset = 0;
    m_common.clearCurrentObject();
    // Left hidden; the tests that need a real window on the screen show it themselves.
    m_dock = new QWidget;
    m_dock->resize(400, 600);
}

void tst_DevicesTab::cleanup()
{
    // The tab goes first: it still uses the settings and the dock, and its mask is in the options
    // by the time it is gone.
    delete m_tab;
    m_tab = nullptr;
    m_settings.reset();
    m_list = nullptr;
    delete m_dock;
    m_dock = nullptr;
    if (m_cacheDir) {
        // The database is closed before its folder is removed, as the folder cannot be relied on
        // to go while a file in it is open.
        CacheDatabase::close();
        m_cacheDir.reset();
    }
}

// The account cache with the objects of buildTree().
void tst_DevicesTab::openCache()
{
    m_cacheDir.reset(new QTemporaryDir);
    QVERIFY(CacheDatabase::open(m_cacheDir->path()));
    // CacheDatabase::open() is expected to have registered the connection under this name.
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    QVERIFY(query.exec(QStringLiteral("insert into device (id_dev, name, id_dev_group) values "
                                      "(101, 'Камаз', 5), (102, 'Газель', 0)")));
}

QAction *tst_DevicesTab::filterAction(const QString &text) const
{
    // Looks an entry up by its label, so the tests do not depend on its place in the menu. An
    // unknown label gives null.
    const auto actions = formChild<QToolButton>(m_tab->widget(), "btnFilter")->menu()->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Root, group 5 with object 101 (type 3), "Без группы" with object 102.
void tst_DevicesTab::buildTree()
{
    // Needs m_list, so the tab must be made and initialised before. A parent is appended before
    // its children, which name it as their place.
    QmlTreeModel *model = m_list->model();
    auto *root = new QmlTreeModelItem(-1234567890, "Все объекты");
    model->appendItem(root);
    // A group's tag is its id made negative: group 5 has the tag -5, so it cannot clash with
    // object 5.
    auto *group = new QmlTreeModelItem(-5, "Грузовики");
    group->setData("id_dev_group", 5);
    model->appendItem(group, root);
    auto *object = new QmlTreeModelItem(101, "Камаз");
    object->setData("id_dev_group", 5);
    object->setData("id_dev_type", 3);
    model->appendItem(object, group);
    auto *noGroup = new QmlTreeModelItem(0, "Без группы");
    // The stored group id is -1 here, though the tag is 0. currentItemUpdatesCommonData() checks
    // that the shared state gets 0 for it.
    noGroup->setData("id_dev_group", -1);
    model->appendItem(noGroup, root);
}

void tst_DevicesTab::statusMaskReadAndWrittenBack_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    // An invalid value stands for no file at all: the test then writes nothing.
    QTest::newRow("no-options-file-default-391") << QVariant() << 391;
    QTest::newRow("stored-mask-kept") << QVariant(5) << 5;
    // Zero is a real choice, all items off, and must not be taken for a missing value.
    QTest::newRow("stored-zero-kept") << QVariant(0) << 0;
    // Turning "abc" into a number without checking would give 0 and hide all optional items; the
    // default is wanted instead.
    QTest::newRow("garbage-default-391") << QVariant("abc") << 391;
}

void tst_DevicesTab::statusMaskReadAndWrittenBack()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    if (stored.isValid()) {
        // The braces end the life of this object before the tab is made, so the value is written
        // by then.
        QSettings options(optionsPath(), QSettings::IniFormat);
        options.setValue("DevicesTab/DeviceStatusMask", stored);
    }
    m_tab = makeTab();
    // The mask is there without init(): the tab reads it when it is made.
    QCOMPARE(m_tab->messages()->deviceStatusMask(), expected);
    delete m_tab;
    m_tab = nullptr;

    QSettings options(optionsPath(), QSettings::IniFormat);
    // The stored value is the mask in use, so a missing or unreadable one is replaced by 391 in
    // the file.
    QCOMPARE(options.value("DevicesTab/DeviceStatusMask").toInt(), expected);
}

void tst_DevicesTab::statusMenuTogglesBit()
{
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    QSignalSpy changed(m_tab->messages(), &DevicesTabMessages::deviceStatusMaskChanged);

    QAction satellites("Спутники");
    satellites.setCheckable(true);
    satellites.setData(0x10u);
    // The state is set before the call, as a menu does: a checkable entry has already changed when
    // its click is reported.
    satellites.setChecked(true);
    m_tab->onStatusMenuClicked(&satellites);
    // 391 is 0x187 and lacks the bit 0x10, so it becomes 0x197, which is 407. Clearing 0x1 below
    // then leaves 406, with the bit just set still in place.
    QCOMPARE(m_tab->messages()->deviceStatusMask(), 391 | 0x10);

    QAction speed("Скорость");
    speed.setCheckable(true);
    speed.setData(0x1u);
    speed.setChecked(false);
    m_tab->onStatusMenuClicked(&speed);
    QCOMPARE(m_tab->messages()->deviceStatusMask(), (391 | 0x10) & ~0x1);
    // One signal for each change, so a view bound to the mask updates twice.
    QCOMPARE(changed.count(), 2);

    delete m_tab;
    m_tab = nullptr;
    QSettings options(optionsPath(), QSettings::IniFormat);
    QCOMPARE(options.value("DevicesTab/DeviceStatusMask").toInt(), (391 | 0x10) & ~0x1);
}

void tst_DevicesTab::initWiresListAndView()
{
    // Set before the tab is made, so that it finds them when it hands them to the view.
    m_common.guardMode = true;
    m_common.timeOffset = 3600;
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    QVERIFY(m_list);

    QQuickWidget *view = formChild<QQuickWidget>(m_tab->widget(), "deviceListView");
    QCOMPARE(view->status(), QQuickWidget::Ready);
    QCOMPARE(view->resizeMode(), QQuickWidget::SizeRootObjectToView);
    // The pointer is cast so that both sides have the same type; QCOMPARE does not compare a
    // QObject pointer with one to a derived class.
    QCOMPARE(view->rootContext()->contextProperty("myModel").value<QObject *>(),
             static_cast<QObject *>(m_list->proxyModel()));
    QCOMPARE(view->rootContext()->contextProperty("isGuardMode").toBool(), true);
    QCOMPARE(view->rootContext()->contextProperty("customTimeZoneOffset").toInt(), 3600);
    QCOMPARE(view->rootContext()->contextProperty("brandColorA").toString(), QString("#0C457D"));

    // Labels and codes are gathered in menu order and compared as two lists, so an entry with
    // another's code fails too.
    const auto actions = formChild<QToolButton>(m_tab->widget(), "btnFilter")->menu()->actions();
    QStringList texts;
    QList<int> codes;
    for (QAction *action : actions) {
        texts << action->text();
        codes << action->data().toInt();
    }
    // The extra brackets keep the macro from taking the commas of the list for its own arguments.
    QCOMPARE(texts, (QStringList{"Все", "Избранное", "В движении", "На стоянке", "На связи", "Без связи",
                                 "Без координат", "Зажигание", "Охрана", "Блокировка", "Отключен",
                                 "В ремонте", "В простое"}));
    // The codes do not follow the menu order: the third entry, "В движении", has code 11 and the
    // fifth, "На связи", has 1. The list has to use the code and not the position.
    QCOMPARE(codes, (QList<int>{0, 8, 11, 12, 1, 2, 3, 7, 4, 5, 6, 9, 10}));
    QCOMPARE(formChild<QLineEdit>(m_tab->widget(), "searchEdit")->placeholderText(), QString("Быстрый поиск"));
    QCOMPARE(m_tab->widget()->objectName(), QString("PageDevicesList"));
}

void tst_DevicesTab::filterButtonFollowsChoice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("weight");
    // Choosing the entry that is already in force must leave the button looking unused.
    QTest::newRow("all-unchecked-normal") << "Все" << 0 << false << int(QFont::Normal);
    QTest::newRow("ignition-checked-bold") << "Зажигание" << 7 << true << int(QFont::Bold);
    QTest::newRow("parked-checked-bold") << "На стоянке" << 12 << true << int(QFont::Bold);
}

void tst_DevicesTab::filterButtonFollowsChoice()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(bool, checked);
    QFETCH(int, weight);

    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    QAction *action = filterAction(text);
    QVERIFY(action);
    // Runs the entry as a click in the menu would, so the link from menu to list to button is
    // tested as a whole.
    action->trigger();
    QCOMPARE(m_list->filter(), code);
    QCOMPARE(formChild<QToolButton>(m_tab->widget(), "btnFilter")->isChecked(), checked);
    // A filter other than 0 is shown by the pressed state, the bold font and the label together,
    // so that the operator notices that objects are hidden.
    QCOMPARE(formChild<QToolButton>(m_tab->widget(), "btnFilter")->font().weight(), weight);
    QCOMPARE(formChild<QToolButton>(m_tab->widget(), "btnFilter")->text(), text);
}

void tst_DevicesTab::resetReturnsFilterToAll()
{
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    filterAction("Зажигание")->trigger();
    QSignalSpy reseted(m_tab, &DevicesTab::reseted);

    // Makes sure that there is something to reset; otherwise the checks below would pass on a tab
    // that does nothing.
    QCOMPARE(m_list->filter(), 7);
    m_tab->reset();
    // The reset may end after the call returned, so the values are read only once the tab has
    // reported it.
    QTRY_COMPARE_WITH_TIMEOUT(reseted.count(), 1, 2000);
    QCOMPARE(m_list->filter(), 0);
    QCOMPARE(formChild<QToolButton>(m_tab->widget(), "btnFilter")->isChecked(), false);
    QCOMPARE(formChild<QToolButton>(m_tab->widget(), "btnFilter")->font().weight(), int(QFont::Normal));
    QCOMPARE(formChild<QToolButton>(m_tab->widget(), "btnFilter")->text(), QString("Все"));
}

void tst_DevicesTab::searchFiltersOnEveryKeystroke()
{
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    QLineEdit *edit = formChild<QLineEdit>(m_tab->widget(), "searchEdit");
    // The text is checked after each key with no wait, so a search held back by a timer would fail
    // here.
    QTest::keyClick(edit, Qt::Key_K);
    QCOMPARE(m_list->searchText(), QString("k"));
    QTest::keyClick(edit, Qt::Key_A);
    QCOMPARE(m_list->searchText(), QString("ka"));
    // Put in directly, because the simulated keys above type Latin letters. The expected text
    // therefore joins Latin "ka" with a Cyrillic letter.
    edit->insert("м");
    QCOMPARE(m_list->searchText(), QString("kaм"));
    edit->clear();
    QCOMPARE(m_list->searchText(), QString());
}

void tst_DevicesTab::currentItemUpdatesCommonData()
{
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    buildTree();
    // The spies start after the tree is built, so changes made while filling it are not counted.
    QSignalSpy devChanged(&m_common, &CommonData::idDevChanged);
    QSignalSpy typeChanged(&m_common, &CommonData::idDevTypeChanged);
    QmlTreeModel *model = m_list->model();

    model->setCurrentItemByTag(101);
    // Id, group and type are taken from the one item, and each signal comes once although three
    // values changed.
    QCOMPARE(m_common.idDev, 101);
    QCOMPARE(m_common.idDevGroup, 5);
    QCOMPARE(m_common.idDevType, 3);
    QCOMPARE(devChanged.count(), 1);
    QCOMPARE(typeChanged.count(), 1);

    // A click from the list on the current row changes nothing.
    model->setCurrentItem(model->itemByTag(101), true);
    QCOMPARE(devChanged.count(), 1);
    QCOMPARE(typeChanged.count(), 1);

    model->setCurrentItem(model->itemByTag(-5), true);
    // For a group the id is its negative tag and the group its positive id. It has no type, so the
    // type goes from 3 to 0, which is a change of its own.
    QCOMPARE(m_common.idDev, -5);
    QCOMPARE(m_common.idDevGroup, 5);
    QCOMPARE(m_common.idDevType, 0);
    QCOMPARE(devChanged.count(), 2);
    QCOMPARE(typeChanged.count(), 2);

    model->setCurrentItemByTag(0);
    QCOMPARE(m_common.idDev, 0);
    QCOMPARE(m_common.idDevGroup, 0);
    // The type was 0 already, so only the id signal is sent; the last check of typeChanged still
    // expects 2.
    QCOMPARE(devChanged.count(), 3);

    model->setCurrentItemByTag(-5);
    // A tag that is not in the tree clears the current item, and the shared state with it. The
    // group before it gave the fourth signal and this gives the fifth. DevicesTab::selectObject()
    // behaves otherwise and keeps the row.
    model->setCurrentItemByTag(424242);
    QCOMPARE(m_common.idDev, 0);
    QCOMPARE(m_common.idDevGroup, 0);
    QCOMPARE(m_common.idDevType, 0);
    QCOMPARE(devChanged.count(), 5);
    QCOMPARE(typeChanged.count(), 2);
}

void tst_DevicesTab::selectObjectKeepsRowForUnknownObject_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<bool>("known");
    QTest::newRow("group-in-the-tree") << -5 << true;
    // Tag 0 is a row like the others here, not a sign for "nothing".
    QTest::newRow("no-group-row") << 0 << true;
    QTest::newRow("object-not-in-the-tree") << 424242 << false;
    QTest::newRow("unknown-negative-tag") << -777 << false;
}

// A notice naming an object the tree does not hold leaves the operator's row.
void tst_DevicesTab::selectObjectKeepsRowForUnknownObject()
{
    QFETCH(int, idDev);
    QFETCH(bool, known);
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    buildTree();
    QmlTreeModel *model = m_list->model();
    // Starts from a known row, so that keeping it can be told from clearing it.
    m_tab->selectObject(101);
    QCOMPARE(model->currentItem()->tag(), QVariant(101));
    QCOMPARE(m_common.idDev, 101);
    QSignalSpy devChanged(&m_common, &CommonData::idDevChanged);

    if (!known) {
        // Has to be set before the call. The test fails if the warning does not come, so the log
        // line is checked along with the row.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[DevicesTab\\] Object %1 is not in the object list")
                                                    .arg(idDev)));
    }
    m_tab->selectObject(idDev);
    const int current = known ? idDev : 101;
    QCOMPARE(model->currentItem()->tag(), QVariant(current));
    QCOMPARE(m_common.idDev, current);
    // For an unknown object no signal may be sent, or windows that follow the current object would
    // reload for nothing.
    QCOMPARE(devChanged.count(), known ? 1 : 0);
}

void tst_DevicesTab::spinnerOnAndOff()
{
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    QWidget *view = formChild<QQuickWidget>(m_tab->widget(), "deviceListView");
    QCOMPARE(view->findChildren<WaitingSpinnerWidget *>().size(), 0);

    // The calls may overlap: two starts must not lay two spinners over each other.
    m_tab->startSpinner();
    m_tab->startSpinner();
    QCOMPARE(view->findChildren<WaitingSpinnerWidget *>().size(), 1);
    QCOMPARE(view->isEnabled(), false);
    m_tab->stopSpinner();
    m_tab->stopSpinner();
    // No events are run since the stop, so a spinner that was only marked for later deletion would
    // still be found here.
    QCOMPARE(view->findChildren<WaitingSpinnerWidget *>().size(), 0);
    QCOMPARE(view->isEnabled(), true);
}

void tst_DevicesTab::hoverPopup()
{
    openCache();
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    buildTree();
    // The popup appears only with the mouse over the dock, so the tab's widget has to be in it and
    // on the screen.
    m_tab->widget()->setParent(m_dock);
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock));
    // A short delay keeps the test fast; the waits below add the time for events to it.
    const int hoverDelay = 20;
    m_tab->setHoverDelay(hoverDelay);
    // The tab looks at the real pointer position when the delay ends, so the pointer is placed
    // inside the dock.
    QCursor::setPos(m_dock->mapToGlobal(QPoint(50, 100)));

    // Switched off: nothing follows a hover.
    m_tab->onListDeviceHovered(101, 0, 40, QString());
    // That something does not appear cannot be waited for with a retry, which would pass at once.
    // The whole delay has to go by first.
    Quiet::wait(hoverDelay + Quiet::events);
    QCOMPARE(QToolTip::isVisible(), false);

    // The mouse left the row before the delay ran out.
    m_tab->setShowDeviceToolTip(true);
    m_tab->onListDeviceHovered(101, 0, 40, QString());
    // An id of 0 says that the mouse is over no object and cancels the pending popup.
    m_tab->onListDeviceHovered(0, 0, 0, QString());
    Quiet::wait(hoverDelay + Quiet::events);
    QCOMPARE(QToolTip::isVisible(), false);

    m_tab->onListDeviceHovered(101, 0, 40, QString());
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::isVisible(), true, 1000);
    QVERIFY(QToolTip::text().contains("<span style='font-weight:600;'>Камаз</span>"));
    QToolTip::hideText();
    // A tool tip does not go at once when told to hide. Without the wait the next check could see
    // the old one.
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::isVisible(), false, 2000);

    // The mouse is no longer over the monitoring dock when the delay runs out.
    QCursor::setPos(m_dock->mapToGlobal(QPoint(-200, -200)));
    m_tab->onListDeviceHovered(101, 0, 40, QString());
    Quiet::wait(hoverDelay + Quiet::events);
    QCOMPARE(QToolTip::isVisible(), false);
}

void tst_DevicesTab::hoverPopupGivesWayToDialogs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("wizard") << "wizard";
    QTest::newRow("message-box") << "message-box";
}

// A wizard or a box that opens ends the object's summary, and a summary
// that would stand over an open one is not shown; beside it, it is.
void tst_DevicesTab::hoverPopupGivesWayToDialogs()
{
    QFETCH(QString, kind);
    openCache();
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    buildTree();
    m_tab->widget()->setParent(m_dock);
    // The dialog is placed by the dock's edges below, so the dock starts in the corner to leave
    // room on its right.
    m_dock->move(0, 0);
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock));
    m_dock->activateWindow();
    const int hoverDelay = 20;
    m_tab->setHoverDelay(hoverDelay);
    m_tab->setShowDeviceToolTip(true);
    QCursor::setPos(m_dock->mapToGlobal(QPoint(50, 100)));
    m_tab->onListDeviceHovered(101, 0, 40, QString());
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::isVisible(), true, 2000);

    // It opens over the summary, which sits at the list's right edge.
    std::unique_ptr<QDialog> dialog;
    if (kind == QLatin1String("wizard")) {
        auto *wizard = new QWizard(m_dock);
        // A wizard needs a page to show.
        wizard->addPage(new QWizardPage);
        dialog.reset(wizard);
    } else {
        dialog.reset(new QMessageBox(QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Текст"),
                                     QMessageBox::Ok, m_dock));
    }
    // The dock is 400 wide, so the dialog starts at 350 and covers the dock's last 50 pixels and
    // the space to the right of it, where the summary is.
    dialog->setGeometry(QRect(m_dock->mapToGlobal(QPoint(m_dock->width() - 50, 0)), QSize(400, 400)));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::isVisible(), false, 2000);

    // The mouse rests on a row again while it is open there.
    m_tab->onListDeviceHovered(101, 0, 40, QString());
    // The wait is full length, since the summary must stay away although the mouse rests on a row.
    Quiet::wait(hoverDelay + Quiet::events);
    QCOMPARE(QToolTip::isVisible(), false);

    // Away from where the summary goes, it leaves it be.
    dialog->move(m_dock->mapToGlobal(QPoint(m_dock->width() + 600, 0)));
    m_tab->onListDeviceHovered(101, 0, 40, QString());
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::isVisible(), true, 2000);
    QToolTip::hideText();
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::isVisible(), false, 2000);
}

void tst_DevicesTab::objectInfoDockFollowsObject()
{
    openCache();
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    buildTree();
    m_list->model()->setCurrentItemByTag(101);

    // Object 102 is in the database but not among the rows of buildTree(), so its name has to come
    // from the database. The current object stays 101.
    m_tab->showObjectInfo(102);
    // Becomes null by itself when the window is deleted, which the test waits for further down.
    QPointer<ObjectInfoWidget> dock;
    // The window stands on its own and is not handed out by the tab, so it is searched for among
    // the top windows.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<ObjectInfoWidget *>(widget))
            dock = found;
    }
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), QStringLiteral("[102] Газель"));

    // Without an id the dock shows the current object, and then follows it.
    m_tab->showObjectInfo();
    QCOMPARE(dock->windowTitle(), QStringLiteral("[101] Камаз"));
    // A rename the object list wrote and announced reaches the dock too.
    QSqlQuery rename(QSqlDatabase::database(QStringLiteral("MAINDB")));
    // The new name is written before the signal is sent, as the window reads it again on hearing
    // the signal.
    QVERIFY(rename.exec(QStringLiteral("update device set name = 'Камаз 2' where id_dev = 101")));
    emit m_list->changedDevices(QJsonArray{QJsonObject{{"idDev", 101}, {"type", 3}}});
    QCOMPARE(dock->windowTitle(), QStringLiteral("[101] Камаз 2"));
    m_list->model()->setCurrentItemByTag(-5);
    // A group has no object data to show: the window takes its id but falls back to the general
    // title.
    QCOMPARE(dock->idDev(), -5);
    QCOMPARE(dock->windowTitle(), QStringLiteral("Информация"));

    dock->close();
    // The window is deleted some time after it closes. Counting before that would find the old one
    // beside the new.
    QTRY_COMPARE_WITH_TIMEOUT(dock.isNull(), true, 1000);
    m_list->model()->setCurrentItemByTag(101);
    m_tab->showObjectInfo(0);
    const QWidgetList windows = QApplication::topLevelWidgets();
    // An id of 0 after closing opens a new window, and exactly one.
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget *w) { return qobject_cast<ObjectInfoWidget *>(w) != nullptr; }),
             1);
}

void tst_DevicesTab::dashboardOpensOnce()
{
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    m_list = m_tab->devicesList().data();
    buildTree();
    m_list->model()->setCurrentItemByTag(101);

    m_tab->showDashboard();
    QPointer<DeviceDashboard> dashboard = m_dock->findChild<DeviceDashboard *>();
    QVERIFY(dashboard);
    // The dashboard is filled from the current item when it opens; no id is passed to it.
    QCOMPARE(dashboard->item().value("tag").toVariant().toInt(), 101);
    QCOMPARE(dashboard->dataMask(), DeviceDashboard::DefaultDataMask);

    m_tab->showDashboard();
    // A second call uses the open dashboard again.
    QCOMPARE(m_dock->findChildren<DeviceDashboard *>().size(), 1);

    m_list->model()->setCurrentItemByTag(-5);
    // It also follows a change of the current row while it is open, to a group as well.
    QCOMPARE(dashboard->item().value("tag").toVariant().toInt(), -5);

    dashboard->close();
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.isNull(), true, 1000);
    m_tab->showDashboard();
    // The tab has to notice that the closed dashboard is gone and make another, not use the
    // deleted one.
    QCOMPARE(m_dock->findChildren<DeviceDashboard *>().size(), 1);
}

void tst_DevicesTab::demoModeRefusesCommandConsole()
{
    m_common.demoMode = true;
    m_tab = makeTab();
    QVERIFY(m_tab->init());

    // In demo mode the editor call must leave no box behind, so the single box found below comes
    // from the console.
    m_tab->showDeviceEditor(101, true);
    QCOMPARE(m_dock->findChildren<QMessageBox *>().size(), 0);

    m_tab->showDeviceCmdWidget();
    // The box is a child of the dock and is still open after the call returned, so it does not
    // block the program while it waits for an answer.
    const auto boxes = m_dock->findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->windowTitle(), QString("Демо режим"));
    QCOMPARE(boxes.first()->text(), QString("Извините, эта функция недоступна в демо режиме."));
}

void tst_DevicesTab::commandConsoleIsAskedFor()
{
    m_common.demoMode = false;
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    QSignalSpy asked(m_tab, &DevicesTab::deviceCmdWidgetRequested);
    m_tab->showDeviceCmdWidget();
    // The tab does not open the console itself: it asks for it with a signal and leaves the rest
    // to whoever is connected.
    QCOMPARE(asked.count(), 1);
    QCOMPARE(m_dock->findChildren<QMessageBox *>().size(), 0);
}

void tst_DevicesTab::sceneGraphErrorReloadsView()
{
    m_tab = makeTab();
    QVERIFY(m_tab->init());
    // Shortens the pause before the view is loaded again, so the limit of one second below is
    // ample.
    m_tab->setSceneGraphRetryDelay(10);
    QQuickWidget *view = formChild<QQuickWidget>(m_tab->widget(), "deviceListView");
    // Follows the old root item: it turns null when that item is deleted, which proves a real
    // reload and not just a view that was fine all along.
    QPointer<QQuickItem> before = view->rootObject();
    QVERIFY(before);
    // The error is reported by hand, since a lost graphics context cannot be brought about in a
    // test.
    m_tab->onSceneGraphError(QQuickWindow::ContextNotAvailable, "lost context");
    QTRY_VERIFY_WITH_TIMEOUT(before.isNull(), 1000);
    QVERIFY(view->rootObject());
    QCOMPARE(view->status(), QQuickWidget::Ready);
}

// The mute button says by its picture whether the siren is silenced, not
// only by the pressed look of its background.
void tst_DevicesTab::muteButtonShowsTheSilencedSpeaker()
{
    m_tab = makeTab();
    QAbstractButton *button = m_tab->muteButton();
    QCOMPARE(button->isCheckable(), true);
    const QSize size(16, 16);
    // Two images are equal only if their formats match as well, so all of them are brought to one
    // format first.
    const auto picture = [](const QString &path) { return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    const QImage sound = picture(QStringLiteral(":/img/sound-16.png"));
    const QImage silenced = picture(QStringLiteral(":/img/sound-off-16.png"));
    // A missing picture loads as a null image, so this and the next check keep the comparisons
    // below from being made with no or the same picture.
    QVERIFY(!silenced.isNull());
    QVERIFY(sound != silenced);
    // The two pictures belong to the Off and On states of one icon, so the button changes its
    // picture by its checked state alone.
    QCOMPARE(button->icon().pixmap(size, QIcon::Normal, QIcon::Off).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             sound);
    QCOMPARE(button->icon().pixmap(size, QIcon::Normal, QIcon::On).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             silenced);

    // As drawn: the red cross of the silenced speaker shows only while the
    // button is pressed, whatever the style does with its background.
    m_tab->widget()->setParent(m_dock);
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock));
    // Counts the clearly red points of the button as it is drawn: red above 150 with green and
    // blue below 100. The comparison adds 1 or 0.
    const auto redPixels = [button] {
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            }
        }
        return count;
    };
    QCOMPARE(redPixels(), 0);
    button->setChecked(true);
    // A lower bound and not an exact number, since the style decides how the picture is drawn and
    // may blend its edges.
    QVERIFY2(redPixels() >= 8, qPrintable(QString::number(redPixels())));
    button->setChecked(false);
    // Unchecking must bring the plain speaker back, so the cross does not stay on after the siren
    // sounds again.
    QCOMPARE(redPixels(), 0);
}

QTEST_MAIN(tst_DevicesTab)
#include "tst_devicestab.moc"
