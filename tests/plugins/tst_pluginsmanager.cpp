/*
 * Checks the plug-in manager with real shared libraries copied into a temporary program folder.
 * The shared path is load(): it fills the folder, builds a manager over a window, points it at the
 * folder and loads, after which a case looks at the menu, the status bar and the plug-in
 * descriptions. Plug-ins are questioned through execute() with their id and a command name, since
 * their classes are not linked in. The two static helpers, for the folder and for the server's
 * list, are checked by data tables without loading a library. The account case goes through
 * PluginsComponent instead, which builds the manager itself.
 */
#include <QAction>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include "general/useraccount.h"
#include "plugins/pluginscomponent.h"
#include "plugins/pluginsmanager.h"
#include "pluginfolder.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "quiet.h"

// The plug-in manager loading real plug-in libraries from a program folder
// of the test's own.
class TestPluginsManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
    // row, so the two names must stay paired.
    void pluginsFolderBesideTheProgram_data();
    void pluginsFolderBesideTheProgram();
    void serverPluginList_data();
    void serverPluginList();
    void samplePluginLoadsAndIsWired();
    void executeByPluginId();
    void guardCrewPluginTakesTasks_data();
    void guardCrewPluginTakesTasks();
    void wrongLibrariesAreRefused();
    void noPluginsNoMenuNoButton();
    void nullIconGivesTextButtonAndServerEntriesOnce();
    void firstLoadedOfOneIdAnswers();
    void pluginSeesTheAccountWithoutPassword();
    void deletingWithTheDockShownIsSafe();

private:
    // Members are destroyed in reverse order: the manager goes first, while the window it points
    // to and the folder its libraries came from still exist. Keep the manager last.
    struct Loaded
    {
        PluginFolder folder;
        QMainWindow window;
        std::unique_ptr<PluginsManager> manager;
    };
    static std::unique_ptr<Loaded> load(const QStringList &libraries, HintLayout *hints = nullptr);
};

// Returns null when the libraries cannot be copied or loadPlugins() reports failure, so callers
// check the result before using it. A library that the manager refuses is no failure: the result
// is then a manager with fewer plug-ins.
std::unique_ptr<TestPluginsManager::Loaded> TestPluginsManager::load(const QStringList &libraries, HintLayout *hints)
{
    auto loaded = std::make_unique<Loaded>();
    if (!loaded->folder.fill(libraries))
        return nullptr;
    // The manager keeps working on this window after the return: Loaded lives on the heap, so
    // handing over the unique_ptr does not move the window.
    loaded->manager = std::make_unique<PluginsManager>(&loaded->window, nullptr, hints);
    // Must come before loadPlugins(). The program path ends in "release", so "<tmp>/release" leads
    // to "<tmp>/plugins"; taking "<tmp>/release/plugins" instead would find the decoys.
    loaded->manager->setApplicationFolder(loaded->folder.programPath());
    if (!loaded->manager->loadPlugins())
        return nullptr;
    return loaded;
}

void TestPluginsManager::pluginsFolderBesideTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("plugins");
    QTest::newRow("plain") << "/opt/app/bin" << "/opt/app/bin/plugins";
    QTest::newRow("release-uses-parent") << "/opt/app/release" << "/opt/app/plugins";
    // The folder name is compared without regard to case, and "debug" counts just as "release"
    // does.
    QTest::newRow("Debug-any-case-uses-parent") << "/opt/app/Debug" << "/opt/app/plugins";
    QTest::newRow("release-trailing-slash") << "/opt/app/RELEASE/" << "/opt/app/plugins";
    // The whole last name has to match: "releases" begins with "release" but keeps its own plugins
    // folder.
    QTest::newRow("releases-is-no-build-folder") << "/opt/app/releases" << "/opt/app/releases/plugins";
    // The last folder alone decides; a "release" further up the path changes nothing.
    QTest::newRow("release-higher-up-stays") << "/opt/release/bin" << "/opt/release/bin/plugins";
    // The path is cleaned first: "/opt/app/bin/../lib" becomes "/opt/app/lib", and "plugins" is
    // added to that.
    QTest::newRow("dot-dot-resolved") << "/opt/app/bin/../lib" << "/opt/app/lib/plugins";
}

void TestPluginsManager::pluginsFolderBesideTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, plugins);
    QCOMPARE(PluginsManager::pluginsFolder(program), plugins);
}

void TestPluginsManager::serverPluginList_data()
{
    QTest::addColumn<QByteArray>("infos");
    QTest::addColumn<QByteArray>("expected");
    // The lists are joined in the order met, and a repeat is dropped: "lgs", "map" from the first
    // description, then "map" is skipped and "Охрана" added.
    QTest::newRow("same-entry-twice")
        << QByteArray(R"([{"server":{"plugins":["lgs","map"]}},{"server":{"plugins":["map","Охрана"]}}])")
        << QByteArray(R"({"plugins":["lgs","map","Охрана"]})");
    // Entries are compared by value, not as strings, so two separate {"id":1} objects count as
    // one.
    QTest::newRow("equal-objects-once")
        << QByteArray(R"([{"server":{"plugins":[{"id":1}]}},{"server":{"plugins":[{"id":1},{"id":2}]}}])")
        << QByteArray(R"({"plugins":[{"id":1},{"id":2}]})");
    // With nothing to list the result is empty, not an object with an empty "plugins" array.
    QTest::newRow("no-server-lists") << QByteArray(R"([{"name":"x"},{"server":{}}])") << QByteArray();
    // A "server" that is no object and a "plugins" that is no array are passed over without
    // spoiling the rest. The entries themselves may be of another type than string, so the number
    // 7 stays.
    QTest::newRow("wrong-types-ignored")
        << QByteArray(R"([{"server":"plugins"},{"server":{"plugins":"lgs"}},{"server":[1]},{"server":{"plugins":[7]}}])")
        << QByteArray(R"({"plugins":[7]})");
}

void TestPluginsManager::serverPluginList()
{
    QFETCH(QByteArray, infos);
    QFETCH(QByteArray, expected);
    QList<QJsonObject> list;
    for (const QJsonValue &info : QJsonDocument::fromJson(infos).array())
        list.append(info.toObject());
    // The exact JSON text is compared, so spacing and the order of entries count too.
    QCOMPARE(QString::fromUtf8(PluginsManager::serverPluginList(list)), QString::fromUtf8(expected));
}

void TestPluginsManager::samplePluginLoadsAndIsWired()
{
    auto loaded = load({QStringLiteral(SAMPLE_PLUGIN)});
    QVERIFY(loaded);
    PluginsManager &manager = *loaded->manager;
    QCOMPARE(manager.pluginCount(), 1);

    // init comes after every setter and the button.
    const QStringList calls = manager.execute(QStringLiteral("sample"), QStringLiteral("calls"), {}).toStringList();
    // The whole list is compared, so a setter added, dropped, repeated or moved in the manager
    // fails here and needs this list changed with it.
    QCOMPARE(calls, (QStringList{"setDockWidget", "setMainWindow", "setContext", "setDevicesModel", "setEventsModel",
                                 "setNoticesInterface", "setSettings", "setWebScriptsManager", "setStatusButton",
                                 "init"}));

    QMenu *menu = manager.pluginsMenu();
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("Плагины"));
    QCOMPARE(menu->actions().size(), 1);
    QAction *entry = menu->actions().first();
    QCOMPARE(entry->text(), QStringLiteral("Пример плагина [1.0]"));
    QCOMPARE(entry->isCheckable(), true);
    QCOMPARE(entry->isChecked(), false);

    const QList<QPushButton *> buttons = loaded->window.statusBar()->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 1);
    QPushButton *button = buttons.first();
    QCOMPARE(button->isCheckable(), true);
    QCOMPARE(button->isChecked(), false);
    QCOMPARE(button->icon().isNull(), false);
    // With an icon the title goes to the tooltip and the text stays empty; a button without an
    // icon shows the title as its text instead.
    QCOMPARE(button->text(), QString());
    QCOMPARE(button->toolTip(), QStringLiteral("Пример"));
    QCOMPARE(button->maximumSize(), QSize(240, 24));

    // The button and the menu entry mirror each other; the button shows the dock.
    button->setChecked(true);
    QCOMPARE(entry->isChecked(), true);
    // The plug-in is asked because the window is never shown here: a docked widget's isVisible()
    // would stay false whatever the button does.
    QCOMPARE(manager.execute(QStringLiteral("sample"), QStringLiteral("dockVisible"), {}).toBool(), true);
    entry->setChecked(false);
    QCOMPARE(button->isChecked(), false);
    QCOMPARE(manager.execute(QStringLiteral("sample"), QStringLiteral("dockVisible"), {}).toBool(), false);
    // trigger() flips a checkable action, as a click in the menu would: it was just switched off,
    // so it goes on and takes the button with it.
    entry->trigger();
    QCOMPARE(button->isChecked(), true);

    QCOMPARE(manager.pluginInfos().size(), 1);
    QCOMPARE(QString::fromUtf8(PluginsManager::serverPluginList(manager.pluginInfos())),
             QStringLiteral(R"({"plugins":["sample"]})"));
}

void TestPluginsManager::executeByPluginId()
{
    auto loaded = load({QStringLiteral(SAMPLE_PLUGIN)});
    QVERIFY(loaded);
    PluginsManager &manager = *loaded->manager;

    // Before each call ok holds the opposite of what is expected, so a manager that left it
    // untouched would be noticed.
    bool ok = false;
    const QVariant value = QVariantMap{{"text", QStringLiteral("привет")}, {"n", 3}};
    QCOMPARE(manager.execute(QStringLiteral("sample"), QStringLiteral("echo"), value, &ok), value);
    QCOMPARE(ok, true);
    // Without an ok pointer the plug-in still runs.
    QCOMPARE(manager.execute(QStringLiteral("sample"), QStringLiteral("echo"), 5), QVariant(5));

    ok = true;
    const QVariant unknown = manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmTask"), value, &ok);
    QCOMPARE(unknown.isValid(), false);
    QCOMPARE(ok, false);
    // Ids are matched with regard to case: "Sample" does not reach the plug-in "sample".
    ok = true;
    QCOMPARE(manager.execute(QStringLiteral("Sample"), QStringLiteral("echo"), 1, &ok).isValid(), false);
    QCOMPARE(ok, false);
}

void TestPluginsManager::guardCrewPluginTakesTasks_data()
{
    // The column is a QVariant because the last row passes a plain string where the others pass a
    // JSON object.
    QTest::addColumn<QVariant>("task");
    QTest::addColumn<bool>("taken");
    QTest::newRow("as-the-alarm-row-sends")
        << QVariant(QJsonObject{{"guardIdDev", 52}, {"targetIdDev", QStringLiteral("5")}}) << true;
    QTest::newRow("object-as-number") << QVariant(QJsonObject{{"guardIdDev", 52}, {"targetIdDev", 5}}) << true;
    QTest::newRow("no-crew") << QVariant(QJsonObject{{"targetIdDev", QStringLiteral("5")}}) << false;
    QTest::newRow("object-not-a-number")
        << QVariant(QJsonObject{{"guardIdDev", 52}, {"targetIdDev", QStringLiteral("пять")}}) << false;
    QTest::newRow("no-object-at-all") << QVariant(QStringLiteral("{\"guardIdDev\":52}")) << false;
}

void TestPluginsManager::guardCrewPluginTakesTasks()
{
    QFETCH(QVariant, task);
    QFETCH(bool, taken);
    auto loaded = load({QStringLiteral(GUARD_CREW_PLUGIN)});
    QVERIFY(loaded);
    PluginsManager &manager = *loaded->manager;
    QCOMPARE(QString::fromUtf8(PluginsManager::serverPluginList(manager.pluginInfos())),
             QStringLiteral(R"({"plugins":["mod_lgs"]})"));
    // Has to be registered before the call that logs, and just for the refused rows: an expected
    // message that never comes fails the test.
    if (!taken)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[GuardCrewPlugin\\] alarmTask without")));
    bool ok = false;
    QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmTask"), task, &ok), QVariant(taken));
    // ok tells that the plug-in was found and ran; whether it took the task is in the returned
    // value. A refused task thus gives false with ok true.
    QCOMPARE(ok, true);
    // Looks the box up anew on every call, as it goes away after the answer and a kept pointer
    // would dangle.
    auto question = [&loaded] {
        return loaded->window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"));
    };
    if (taken) {
        // Nothing is listed or sent before the operator agrees.
        QVERIFY(question());
        QCOMPARE(question()->windowTitle(), QStringLiteral("Отправка экипажа"));
        // No object list was given to the manager, so the ids stand in for names. The object reads
        // "#5" whether it came as the string "5" or the number 5.
        QCOMPARE(question()->text(), QStringLiteral("Направить экипаж «#52» на тревогу по объекту «#5»?"));
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("tasks"), {}).toList().size(), 0);
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("dockVisible"), {}).toBool(), false);
        // A second pick while the question is open is dropped.
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmTask"), task).toBool(), false);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[GuardCrewPlugin\\] the server did not take")));
        question()->button(QMessageBox::Yes)->click();
    } else {
        QCOMPARE(question(), nullptr);
    }
    // Read straight after the click with no events run in between, so the task must be listed by
    // the time click() returns.
    const QVariantList tasks = manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("tasks"), {}).toList();
    QCOMPARE(tasks.size(), taken ? 1 : 0);
    QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("dockVisible"), {}).toBool(), taken);
    if (taken) {
        // No connection here: the task stays listed, marked as not taken.
        const QStringList row = tasks.first().toStringList();
        // The time is left out of the comparison, as it differs from run to run; the next check
        // only asks that it parses in the table's format.
        QCOMPARE(row.mid(0, 3), (QStringList{"#5", "Не принято сервером", "#52"}));
        QVERIFY(QDateTime::fromString(row.at(3), QStringLiteral("dd.MM.yyyy HH:mm:ss")).isValid());
        // A task the server did not take may be sent again, in its own row.
        QTRY_COMPARE_WITH_TIMEOUT(question(), nullptr, 2000);
        // Accepted only because the earlier box is gone by now; while it was open the same call
        // returned false.
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmTask"), task).toBool(), true);
        QVERIFY(question());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[GuardCrewPlugin\\] the server did not take")));
        question()->button(QMessageBox::Yes)->click();
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("tasks"), {}).toList().size(), 1);
        // The alarm ends: its tasks go.
        const QVariant ended = QVariant(QJsonObject{{"targetIdDev", 5}});
        // The answer is the number of tasks removed. The object is given as a number here even for
        // the row that sent it as a string, so both forms must mean the same object.
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmEnded"), ended).toInt(), 1);
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("tasks"), {}).toList().size(), 0);
    }
}

void TestPluginsManager::wrongLibrariesAreRefused()
{
    // Declared before the loaded manager so that it is destroyed after it: the manager was given
    // the hint layout built on this widget.
    QWidget area;
    auto *hints = new HintLayout(&area);
    // Both messages are logged inside load(), so they are registered ahead of it. The second one
    // spells out the needed interface version and has to change along with it.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[PluginsManager\\] Wrong plugin interface .*libnotaplugin\\.so")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[PluginsManager\\] Wrong iface version:  .*libbadversionplugin\\.so  needed: 2\\.4$")));
    auto loaded = load({QStringLiteral(BAD_VERSION_PLUGIN), QStringLiteral(NOT_A_PLUGIN)}, hints);
    // Refusing every library still counts as a successful load, with no plug-ins.
    QVERIFY(loaded);
    QCOMPARE(loaded->manager->pluginCount(), 0);
    QCOMPARE(loaded->manager->pluginsMenu(), nullptr);
    QCOMPARE(loaded->manager->pluginInfos().size(), 0);
    QCOMPARE(loaded->window.statusBar()->findChildren<QPushButton *>().size(), 0);

    // Only the wrong version gets a hint: orange, for 10 s.
    QCOMPARE(hints->hints().size(), 1);
    HintLabel *hint = hints->hints().first();
    QCOMPARE(hint->text(), QStringLiteral("Ошибка загрузки плагина \"libbadversionplugin.so\": несовместимая версия"));
    QCOMPARE(hint->kind(), 1);
    QCOMPARE(hint->showTime(), 10000);
    bool ok = true;
    // A refused plug-in cannot be reached by its id either: the call ends like one for an unknown
    // id.
    QCOMPARE(loaded->manager->execute(QStringLiteral("badversion"), QStringLiteral("echo"), 1, &ok).isValid(), false);
    QCOMPARE(ok, false);
}

void TestPluginsManager::noPluginsNoMenuNoButton()
{
    // A program folder without a "plugins" folder beside it.
    QTemporaryDir empty;
    QMainWindow window;
    PluginsManager manager(&window);
    manager.setApplicationFolder(empty.path());
    // A folder that does not exist is no error: loading succeeds with nothing loaded, and the menu
    // is null rather than empty.
    QCOMPARE(manager.loadPlugins(), true);
    QCOMPARE(manager.pluginCount(), 0);
    QCOMPARE(manager.pluginsMenu(), nullptr);
    QCOMPARE(window.statusBar()->findChildren<QPushButton *>().size(), 0);
}

void TestPluginsManager::nullIconGivesTextButtonAndServerEntriesOnce()
{
    auto loaded = load({QStringLiteral(SAMPLE_PLUGIN), QStringLiteral(TWIN_PLUGIN)});
    QVERIFY(loaded);
    QCOMPARE(loaded->manager->pluginCount(), 2);
    QCOMPARE(loaded->manager->pluginsMenu()->actions().size(), 2);
    // Both plug-ins have a button in the same status bar; the null icon is what tells the twin's
    // from the sample's.
    QPushButton *twin = nullptr;
    for (QPushButton *button : loaded->window.statusBar()->findChildren<QPushButton *>()) {
        if (button->icon().isNull())
            twin = button;
    }
    QVERIFY(twin);
    QCOMPARE(twin->text(), QStringLiteral("Пример"));
    QCOMPARE(QString::fromUtf8(PluginsManager::serverPluginList(loaded->manager->pluginInfos())),
             QStringLiteral(R"({"plugins":["sample","twin"]})"));
}

void TestPluginsManager::firstLoadedOfOneIdAnswers()
{
    // Named here in the opposite of the expected order, so that the order of copying cannot be
    // what decides.
    auto loaded = load({QStringLiteral(SECOND_SAMPLE_PLUGIN), QStringLiteral(SAMPLE_PLUGIN)});
    QVERIFY(loaded);
    // A second plug-in with an id already in use is still loaded and counted; execute() just goes
    // to the first one. Their "tag" answers tell the two apart.
    QCOMPARE(loaded->manager->pluginCount(), 2);
    // Loaded by file name: libsampleplugin before libsecondsampleplugin.
    QCOMPARE(loaded->manager->execute(QStringLiteral("sample"), QStringLiteral("tag"), {}).toString(),
             QStringLiteral("sample"));
    // A plug-in without a server list adds no description.
    QCOMPARE(loaded->manager->pluginInfos().size(), 2);
    // Two descriptions, yet one entry in the merged list.
    QCOMPARE(QString::fromUtf8(PluginsManager::serverPluginList(loaded->manager->pluginInfos())),
             QStringLiteral(R"({"plugins":["sample"]})"));
}

void TestPluginsManager::pluginSeesTheAccountWithoutPassword()
{
    // Declared before the component, so the libraries' folder outlives it if a check fails before
    // teardown().
    PluginFolder folder;
    QVERIFY(folder.fill({QStringLiteral(SAMPLE_PLUGIN)}));
    UserAccount account;
    account.login = QStringLiteral("operator");
    account.userPassword = QStringLiteral("secret");
    ShellServices services;
    services.account = &account;
    PluginsComponent component(services);
    // init() comes first, as the manager is used right after it; the folder is then set before
    // loadPlugins() looks for libraries.
    QVERIFY(component.init());
    component.manager()->setApplicationFolder(folder.programPath());
    component.loadPlugins();
    QCOMPARE(component.manager()->execute(QStringLiteral("sample"), QStringLiteral("account"), {}).toStringList(),
             (QStringList{"operator", ""}));
    // A later login is seen as well, still without the password.
    LoginResult later;
    later.granted = true;
    later.account = account;
    later.account.login = QStringLiteral("другой");
    component.start(later);
    QCOMPARE(component.manager()->execute(QStringLiteral("sample"), QStringLiteral("account"), {}).toStringList(),
             (QStringList{"другой", ""}));
    // The password is blanked for the plug-in alone: the caller's login result keeps it.
    QCOMPARE(later.account.userPassword, QStringLiteral("secret"));
    component.teardown();
    QCOMPARE(component.manager(), nullptr);
}

void TestPluginsManager::deletingWithTheDockShownIsSafe()
{
    auto loaded = load({QStringLiteral(SAMPLE_PLUGIN)});
    QVERIFY(loaded);
    // Needed for the check below: a dock reports itself visible only once its window is shown.
    loaded->window.show();
    QPushButton *button = loaded->window.statusBar()->findChild<QPushButton *>();
    QVERIFY(button);
    button->setChecked(true);
    QDockWidget *dock = loaded->window.findChild<QDockWidget *>(QStringLiteral("samplePluginDock:sample"));
    QVERIFY(dock);
    QTRY_COMPARE_WITH_TIMEOUT(dock->isVisible(), true, 2000);
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching the freed widgets.
    QPointer<QDockWidget> watch(dock);
    QPointer<QPushButton> watchButton(button);

    // Only the manager is deleted; the window stays. The dock and button must be gone before
    // reset() returns: the checks that follow run no events first, so a deferred deletion would
    // fail them.
    loaded->manager.reset();
    // The plug-in took its dock along; the window still runs events and
    // paints after the plug-in has gone.
    QCOMPARE(watch.isNull(), true);
    QCOMPARE(watchButton.isNull(), true);
    loaded->window.repaint();
    // Carries out deletions still queued with deleteLater(), so that anything left behind by the
    // plug-in comes up here, within the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Quiet::wait(Quiet::events);
}

// Creates the application object that the widgets need before the first test runs.
QTEST_MAIN(TestPluginsManager)
#include "tst_pluginsmanager.moc"
