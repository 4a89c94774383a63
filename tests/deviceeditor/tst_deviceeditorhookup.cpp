/*
 * Runs the whole main window against a demo server and checks when the object editor and the
 * new-object wizard appear, follow the list and go away. A test logs in and waits for the tree,
 * then picks an object and triggers the menu entry or action as an operator would, and looks for
 * the dialogs among the application's top-level widgets. The fixture with its server and the
 * window are held in two members and torn down after each test, so one test's dialogs do not reach
 * the next. Helpers that use the objects page need the window loaded first.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QToolBox>
#include <QToolTip>
#include <QtTest>

#include <memory>

#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "device.pb.h"
#include "devicehandlers.h"
#include "devicestab/devicestab.h"
#include "devicestabactions/devicestabactions.h"
#include "dialogdeviceeditor/dialogdeviceeditor.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "mainwindow/mainwindow.h"
#include "newdevicewizard/newdevicewizard.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "widgets/hintlabel.h"
#include "quiet.h"
#include "websocketclient/websocketclient.h"

namespace {

// Compares the whole text and looks at this menu's own actions, not into submenus; null when no
// entry has that text.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

}

// The object editor as the main window opens it: from the objects page's
// "Свойства объекта", one at a time, following the list's current object,
// closed by a new login.
class TestDeviceEditorHookup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void propertiesEntryOpensOneEditorThatFollowsTheList();
    void demonstrationFlagOpensNoEditor();
    void newLoginClosesTheEditor();
    void addObjectOpensOneWizard();
    void hoverSummaryGivesWayToTheWizard();

private:
    // Returns bool instead of checking itself, because a failed QVERIFY inside a helper leaves
    // just the helper and the test would run on.
    bool loginAndLoadTree();
    // Dereferences the monitoring widget, so it may be called only once that widget exists; the
    // wait in loginAndLoadTree tests for it first.
    DevicesTab *tab() const { return m_window->monitoringWidget()->devicesTab(); }
    // Searched afresh on each call. A closed editor still counts until it has been deleted, so
    // tests wait for the deletion before they count again.
    QList<DialogDeviceEditor *> editors() const
    {
        QList<DialogDeviceEditor *> open;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *editor = qobject_cast<DialogDeviceEditor *>(widget))
                open.append(editor);
        return open;
    }
    void choose(int idDev);
    void triggerProperties();

    std::unique_ptr<AppFixture> m_app;
    // Owned here without a smart pointer: cleanup deletes it before the fixture and sets it back
    // to null.
    MainWindow *m_window = nullptr;
};

void TestDeviceEditorHookup::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void TestDeviceEditorHookup::init()
{
    AppFixture::clearDataFolder();
    m_app.reset(new AppFixture);
    QVERIFY(m_app->startServer());
}

void TestDeviceEditorHookup::cleanup()
{
    // The window goes first, while the server it is connected to still exists. Deleting null is
    // harmless when a test failed before it made one.
    delete m_window;
    m_window = nullptr;
    // Objects given to deleteLater would wait for an event loop; they are destroyed now, before
    // the fixture goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

bool TestDeviceEditorHookup::loginAndLoadTree()
{
    AppFixture::writeSettings(m_app->operatorSettings());
    m_window = new MainWindow;
    if (!QTest::qWaitFor([this] { return m_window->monitoringWidget() && tab()->devicesList(); }, 3000))
        return false;
    const QSharedPointer<DevicesList> list = tab()->devicesList();
    // An unknown tag gives the empty item.
    return QTest::qWaitFor([&list] { return list && list->model()->itemByTag(5)->tag().toInt() == 5; }, 10000);
}

void TestDeviceEditorHookup::choose(int idDev)
{
    QmlTreeModel *model = tab()->devicesList()->model();
    QmlTreeModelItem *item = model->itemByTag(idDev);
    // An unknown id gives the empty item, whose tag is invalid; stop here before selecting it.
    QVERIFY(item->tag().isValid());
    // Its groups open first, as the operator would open them.
    QList<QmlTreeModelItem *> groups;
    // Walks up from the object and prepends, so the outermost group comes first: for an object in
    // B inside A the list is A, B.
    for (QmlTreeModelItem *group = item->parent(); group; group = group->parent())
        groups.prepend(group);
    for (QmlTreeModelItem *group : groups)
        model->expandItem(model->indexOfItem(group));
    // As a click in the list does.
    QVERIFY(model->setCurrentItem(item, true));
    QCOMPARE(m_window->commonData()->idDev, idDev);
}

void TestDeviceEditorHookup::triggerProperties()
{
    QMenu *menu = tab()->actions()->deviceMenu();
    QAction *properties = entry(menu, QStringLiteral("Свойства объекта"));
    QVERIFY(properties);
    properties->trigger();
}

void TestDeviceEditorHookup::propertiesEntryOpensOneEditorThatFollowsTheList()
{
    QVERIFY(loginAndLoadTree());
    choose(5);
    triggerProperties();
    QCOMPARE(editors().size(), 1);
    // Turns null when the editor is deleted, which the end of the test relies on.
    QPointer<DialogDeviceEditor> editor = editors().first();
    QCOMPARE(editor->isVisible(), true);
    QCOMPARE(editor->parentWidget(), static_cast<QWidget *>(m_window->monitoringWidget()));
    QCOMPARE(editor->windowTitle(), QStringLiteral("Свойства объекта [5]"));
    QCOMPARE(QString::fromStdString(editor->loadedDevice().name()), m_app->server.account().object(5)->name);
    // The operator is an administrator: the terminal page is there.
    QCOMPARE(editor->terminalPage()->parentWidget() != nullptr, true);

    // A second request raises the same editor.
    triggerProperties();
    QCOMPARE(editors().size(), 1);
    QCOMPARE(editors().first(), editor.data());

    choose(2);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Свойства объекта [2]"));

    // A change pushed for the shown object reloads it.
    QSignalSpy changed(tab()->devicesList().data(), &DevicesList::changedDevices);
    m_app->server.account().object(2)->name = QStringLiteral("ГАЗель переименована");
    DeviceHandlers::pushObjects(m_app->server, {2});
    // wait() sees just the signals that come after it starts, so one already recorded is accepted
    // as well.
    QVERIFY(changed.count() > 0 || changed.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(editor->loadedDevice().name()),
                              QStringLiteral("ГАЗель переименована"), 3000);

    // Once closed, the next request opens a new one.
    editor->close();
    // Closing deletes later; without this wait the old editor could still be counted below.
    QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), 2000);
    triggerProperties();
    QCOMPARE(editors().size(), 1);
}

void TestDeviceEditorHookup::demonstrationFlagOpensNoEditor()
{
    QVERIFY(loginAndLoadTree());
    choose(5);
    // Set after the login and the choice, so the entry is there and is triggered; the flag alone
    // is what keeps the editor away.
    m_window->commonData()->demoMode = true;
    triggerProperties();
    QCOMPARE(editors().size(), 0);
}

void TestDeviceEditorHookup::newLoginClosesTheEditor()
{
    QVERIFY(loginAndLoadTree());
    choose(5);
    triggerProperties();
    QCOMPARE(editors().size(), 1);
    QPointer<DialogDeviceEditor> editor = editors().first();
    // Created after the first login, so it records just the second one.
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    m_window->client()->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    QVERIFY(authSuccess.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), 2000);
}

void TestDeviceEditorHookup::addObjectOpensOneWizard()
{
    QVERIFY(loginAndLoadTree());
    QAction *add = tab()->actions()->addObjectAction();
    QCOMPARE(add->text(), QStringLiteral("Добавить объект"));
    add->trigger();
    const auto wizards = [] {
        QList<NewDeviceWizard *> open;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *wizard = qobject_cast<NewDeviceWizard *>(widget))
                open.append(wizard);
        return open;
    };
    QCOMPARE(wizards().size(), 1);
    QPointer<NewDeviceWizard> wizard = wizards().first();
    QCOMPARE(wizard->isVisible(), true);
    QCOMPARE(wizard->windowTitle(), QStringLiteral("Мастер добавления объекта"));
    add->trigger();
    QCOMPARE(wizards().size(), 1);
    // Finishing (here: cancelling) deletes it; the next request opens a new one.
    wizard->reject();
    QTRY_VERIFY_WITH_TIMEOUT(wizard.isNull(), 2000);
    add->trigger();
    QCOMPARE(wizards().size(), 1);
}

// The object list's summary of the object under the mouse goes when the
// new-object wizard opens, and does not come back over it.
void TestDeviceEditorHookup::hoverSummaryGivesWayToTheWizard()
{
    QVERIFY(loginAndLoadTree());
    m_window->resize(1280, 680);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->activateWindow();
    MonitoringWidget *dock = m_window->monitoringWidget();
    const int hoverDelay = 20;
    tab()->setHoverDelay(hoverDelay);
    tab()->setShowDeviceToolTip(true);
    QCursor::setPos(dock->mapToGlobal(QPoint(50, 150)));
    tab()->onListDeviceHovered(5, 0, 150, QString());
    // Shows that the summary does appear here; without this the later checks for its absence would
    // prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::isVisible(), true, 3000);

    tab()->actions()->addObjectAction()->trigger();
    NewDeviceWizard *wizard = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<NewDeviceWizard *>(widget))
            wizard = found;
    QVERIFY(wizard);
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::isVisible(), false, 3000);

    // The wizard stands beside the list, where the summary would go.
    wizard->move(dock->mapToGlobal(QPoint(dock->width() - 100, 0)));
    tab()->onListDeviceHovered(5, 0, 150, QString());
    // Absence cannot be polled for: wait past the 20 ms hover delay plus a margin for events, then
    // look once.
    Quiet::wait(hoverDelay + Quiet::events);
    QCOMPARE(QToolTip::isVisible(), false);
    wizard->reject();
}

// Widgets need a QApplication, which this macro creates; the moc file is included because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestDeviceEditorHookup)
#include "tst_deviceeditorhookup.moc"
