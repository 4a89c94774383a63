/*
 * Drives a real main window through its menus, settings, update dialogs and information pages, and
 * checks what the operator would see. A test may first prepare the settings file, then calls
 * startWindow(), which adds the login values, builds the window, installs the updater hooks and
 * waits for the menu bar. The hooks write into m_updater, so a test reads there which update
 * checks were made and emits their results by hand. Dialogs are looked up as children of the
 * window or through AppFixture while the test keeps running. cleanup() deletes the window and
 * flushes deferred deletions, so the next test begins with a fresh one.
 */
#include <QMenu>
#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QImageReader>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QWebView>
#include <QtTest>

#include "appfixture.h"
#include "general/commondata.h"
#include "general/protectedstorage.h"
#include "mainwindow/mainwindow.h"
#include "helppages/helppages.h"
#include "updater/updatecheck.h"
#include "updater/updateflow.h"
#include "monitoringwidget/monitoringwidget.h"
#include "splash/splashwhatnew.h"
#include "textviewer/textviewer.h"
#include "websocketclient/websocketclient.h"
#include "wireschema.h"

namespace {
// Stands in for the updater: the test decides what the check finds.
class FakeCheck : public UpdateCheck
{
public:
    using UpdateCheck::UpdateCheck;
    // Only counts the call. No result arrives by itself, so a check stays under way until the test
    // emits one of its signals or deletes it.
    void doWork() override { ++started; }
    int started = 0;
};

// What the hooks were called with. The two flag lists grow together, one entry per check created,
// so their size is the number of checks so far.
struct UpdaterLog
{
    QList<bool> interactive;
    QList<bool> automatic;
    // Guarded pointer: it turns null when the check is deleted, and the next check created
    // replaces it.
    QPointer<FakeCheck> last;
    int installs = 0;
    QStringList sources;
};

// Separators become "-", so a single list comparison covers texts, order and grouping.
QStringList entries(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}
}

// The menu bar, settings application, the update offer and the information
// pages of the main window (no server needed).
class TestMainWindowMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menusInOrder();
    void monitoringEntryFollowsTheDock();
    void proxySettingsBecomeTheApplicationProxy_data();
    void proxySettingsBecomeTheApplicationProxy();
    void otherSettingsTakeEffect();
    void updateOfferFlow();
    void checkWhileCheckingTellsTheOperator();
    void missingHelpPageShowsError();
    void helpPageOpensAsLocalFile();
    void whatsNewChoosesViewerOrSplash_data();
    void whatsNewChoosesViewerOrSplash();
    void screenshotSavedAsPngUnderProposedName();
    void aboutBoxNamesTheVersion();
    void reloadChord_data();
    void reloadChord();

private:
    MainWindow *startWindow(const QVariantMap &settings = {});
    QAction *action(const QString &menu, const QString &entry) const;
    HelpPages *helpPages() const { return m_window->findChild<HelpPages *>(); }
    UpdateFlow *updateFlow() const { return m_window->findChild<UpdateFlow *>(); }

    // Owned by the test. Code that deletes it early must also set it to null, because cleanup()
    // deletes it again.
    MainWindow *m_window = nullptr;
    // The hooks capture this object and write here, even while the window is being destroyed, so
    // the log has to outlive the window.
    UpdaterLog m_updater;
};

void TestMainWindowMenu::initTestCase()
{
    // Static setters, called once before the first window is built.
    MainWindow::setInitDelayForTest(0);
    SplashWhatNew::setSlideIntervalForTest(50);
}

void TestMainWindowMenu::init()
{
    AppFixture::clearDataFolder();
    // Counts start from zero for every test and every data row.
    m_updater = UpdaterLog();
}

void TestMainWindowMenu::cleanup()
{
    // Deleting null does nothing, which covers a test that has already destroyed its window.
    delete m_window;
    m_window = nullptr;
    // Objects released with deleteLater() would otherwise wait for an event loop and could live on
    // into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

MainWindow *TestMainWindowMenu::startWindow(const QVariantMap &settings)
{
    // An ordinary stored login keeps the login dialog away; nothing listens there.
    QVariantMap values{{QStringLiteral("user"), QStringLiteral("operator")},
                       {QStringLiteral("Server"), QStringLiteral("127.0.0.1:1|unsecure")},
                       {QStringLiteral("Map/Url"), QStringLiteral("http://127.0.0.1:1/index.html")}};
    // insert() replaces an equal key, so a caller can override the login values above or add to
    // them, as with WhatsNewIssue.
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        values.insert(it.key(), it.value());
    // Keys already in the file have to survive this write: the proxy test stores its settings
    // first, and they are not part of these values.
    AppFixture::writeSettings(values);
    m_window = new MainWindow;
    UpdaterHooks hooks;
    // Runs once per check the window asks for; the recorded flags show who asked.
    hooks.createCheck = [this](QWidget *window, bool interactive, bool automatic) {
        m_updater.interactive.append(interactive);
        m_updater.automatic.append(automatic);
        m_updater.last = new FakeCheck(window);
        return m_updater.last.data();
    };
    hooks.installUpdates = [this] {
        ++m_updater.installs;
        return true;
    };
    hooks.setUpdatesPath = [this](const QString &source) { m_updater.sources.append(source); };
    // Installed before the wait below first runs the event loop, so the check made a second after
    // start already gets the fake.
    m_window->setUpdaterHooks(hooks);
    // On failure QTRY_VERIFY_WITH_TIMEOUT leaves with a bare return, which a function returning a
    // pointer cannot contain; the lambda gives it a void function. A timeout therefore ends only
    // the lambda, and the window is still returned.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_window->menuBar()->actions().size() > 0, 2000); }();
    return m_window;
}

QAction *TestMainWindowMenu::action(const QString &menu, const QString &entry) const
{
    return AppFixture::menuAction(m_window, menu, entry);
}

void TestMainWindowMenu::menusInOrder()
{
    startWindow();
    QStringList titles;
    for (QAction *top : m_window->menuBar()->actions())
        titles.append(top->text());
    QCOMPARE(titles, QStringList({QStringLiteral("Подключение"), QStringLiteral("Вид"), QStringLiteral("Карта"),
                                  QStringLiteral("Помощь")}));

    // The fixed positions 0 to 3 are valid here, because the title comparison above has already
    // ended the test if a menu were missing.
    const QList<QAction *> menus = m_window->menuBar()->actions();
    QCOMPARE(entries(menus.at(0)->menu()),
             QStringList({QStringLiteral("Авторизация"), QStringLiteral("-"), QStringLiteral("Настройки"),
                          QStringLiteral("-"), QStringLiteral("Выход")}));
    QCOMPARE(entries(menus.at(1)->menu()),
             QStringList({QStringLiteral("Мониторинг"), QStringLiteral("Менеджер геозон/маршрутов"),
                          QStringLiteral("Уведомления"),
                          QStringLiteral("Приборная панель"), QStringLiteral("-"),
                          QStringLiteral("Скрывать пустые группы"), QStringLiteral("Всплывающее окно информации"),
                          QStringLiteral("Строка состояния объекта")}));
    // The status-line entries in the order of their texts, ticked by the default mask 391.
    QMenu *status = action(QStringLiteral("Вид"), QStringLiteral("Строка состояния объекта"))->menu();
    QVERIFY(status);
    // The tick is put into the text as " +", so one comparison checks order, wording and state.
    QStringList ticked;
    for (QAction *a : status->actions())
        ticked.append(a->text() + (a->isChecked() ? QStringLiteral(" +") : QString()));
    // 391 is 256 + 128 + 4 + 2 + 1: five bits set, and five entries carry the tick.
    QCOMPARE(ticked, QStringList({QStringLiteral("Борт. напряжение +"), QStringLiteral("Доп. датчики"),
                                  QStringLiteral("Метки +"), QStringLiteral("Моточасы"), QStringLiteral("Одометр"),
                                  QStringLiteral("Скорость +"), QStringLiteral("Спутники"),
                                  QStringLiteral("Стоянка/движение +"), QStringLiteral("Температура"),
                                  QStringLiteral("Топливо +")}));
    QCOMPARE(entries(menus.at(2)->menu()),
             QStringList({QStringLiteral("Отображать геозоны"), QStringLiteral("Группировать объекты"),
                          QStringLiteral("Анимация на карте"), QStringLiteral("Скрывать неактивные объекты"),
                          QStringLiteral("-"), QStringLiteral("Домой"),
                          QStringLiteral("Запомнить текущий вид как домашний"),
                          QStringLiteral("Сделать скриншот")}));
    QCOMPARE(entries(menus.at(3)->menu()),
             QStringList({QStringLiteral("Справка"), QStringLiteral("Лицензионное соглашение"), QStringLiteral("-"),
                          QStringLiteral("Проверить обновления"), QStringLiteral("Список изменений"),
                          QStringLiteral("Обзор возможностей"), QStringLiteral("O библиотеках Qt"),
                          QStringLiteral("О программе")}));
    // The Qt entry begins with the Latin letter O.
    QCOMPARE(action(QStringLiteral("Помощь"), QStringLiteral("O библиотеках Qt"))->text().at(0), QChar('O'));
}

void TestMainWindowMenu::monitoringEntryFollowsTheDock()
{
    startWindow();
    QAction *monitoring = action(QStringLiteral("Вид"), QStringLiteral("Мониторинг"));
    QVERIFY(monitoring);
    QCOMPARE(monitoring->isCheckable(), true);
    QCOMPARE(monitoring->isChecked(), true);
    // The layout shows a newly docked widget on the next pass of the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->monitoringWidget()->isVisible(), true, 1000);
    m_window->monitoringWidget()->close();
    QTRY_COMPARE_WITH_TIMEOUT(monitoring->isChecked(), false, 1000);
    // No waiting on the way back: the dock is visible and the entry ticked by the time trigger()
    // returns.
    monitoring->trigger();
    QCOMPARE(m_window->monitoringWidget()->isVisible(), true);
    QCOMPARE(monitoring->isChecked(), true);
}

void TestMainWindowMenu::proxySettingsBecomeTheApplicationProxy_data()
{
    QTest::addColumn<bool>("enabled");
    // True stores the password through ProtectedStorage, false writes it as plain text, which must
    // still be accepted.
    QTest::addColumn<bool>("sealed");
    QTest::newRow("enabled-with-sealed-password") << true << true;
    QTest::newRow("enabled-with-readable-old-password") << true << false;
    QTest::newRow("disabled-gives-the-default") << false << true;
}

void TestMainWindowMenu::proxySettingsBecomeTheApplicationProxy()
{
    QFETCH(bool, enabled);
    QFETCH(bool, sealed);
    // An address, not a name: the window's connection tries the proxy, and
    // a name would be looked up past this machine.
    QVariantMap settings{{QStringLiteral("Proxy/Enabled"), enabled},
                         {QStringLiteral("Proxy/HostName"), QStringLiteral("127.0.0.3")},
                         {QStringLiteral("Proxy/Port"), 8080},
                         {QStringLiteral("Proxy/User"), QStringLiteral("agent")}};
    if (!sealed)
        settings.insert(QStringLiteral("Proxy/Password"), QStringLiteral("s3cret"));
    AppFixture::writeSettings(settings);
    if (sealed) {
        // The block ends the life of this QSettings, which writes its changes to disk before the
        // window opens the same file.
        QSettings file(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
        QVERIFY(ProtectedStorage::writePassword(file, QStringLiteral("Proxy/Password"), QStringLiteral("s3cret")));
        // The stored form must not show the password, so the comparison at the end proves that it
        // was unsealed again.
        QVERIFY(!file.value(QStringLiteral("Proxy/Password")).toString().contains(QStringLiteral("s3cret")));
    }
    // The application proxy is global to the process. Starting from a foreign one shows that the
    // window really replaces it; otherwise the disabled row could pass on an untouched default.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("earlier"), 1));
    startWindow();
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    if (!enabled) {
        // Qt keeps "no application proxy" as NoProxy.
        QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
        QCOMPARE(proxy.hostName(), QString());
        return;
    }
    QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(proxy.hostName(), QStringLiteral("127.0.0.3"));
    QCOMPARE(proxy.port(), quint16(8080));
    QCOMPARE(proxy.user(), QStringLiteral("agent"));
    QCOMPARE(proxy.password(), QStringLiteral("s3cret"));
}

void TestMainWindowMenu::otherSettingsTakeEffect()
{
    startWindow();
    QCOMPARE(m_window->commonData()->debug, false);
    QCOMPARE(m_window->client()->url(), QUrl(QStringLiteral("ws://127.0.0.1:1/ws")));
    m_window->settings()->setValue(QStringLiteral("Debug"), true);
    m_window->settings()->setValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1:2|unsecure"));
    // Called by name through the meta-object; the result is false if no such method can be
    // invoked, hence the QVERIFY.
    QVERIFY(QMetaObject::invokeMethod(m_window, "applySettings"));
    QCOMPARE(m_window->commonData()->debug, true);
    QCOMPARE(m_window->client()->url(), QUrl(QStringLiteral("ws://127.0.0.1:2/ws")));
}

// Follows one offer through its states: found, downloaded, declined, accepted. The steps build on
// each other, so their order matters.
void TestMainWindowMenu::updateOfferFlow()
{
    startWindow();
    // The automatic check a second after start: not interactive.
    QTRY_COMPARE_WITH_TIMEOUT(m_updater.interactive.size(), 1, 3000);
    QCOMPARE(m_updater.interactive.first(), false);
    QCOMPARE(m_updater.automatic.first(), false);
    QCOMPARE(m_updater.last->started, 1);

    // Found, not downloaded: the status-bar button.
    emit m_updater.last->newUpdatesAvaible();
    auto *button = m_window->statusBar()->findChild<QPushButton *>(QStringLiteral("updateButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Обновление"));
    // The setting mirrors the offer: true while the button is shown, false once it has been
    // clicked.
    QCOMPARE(m_window->settings()->value(QStringLiteral("HasNewUpdates")).toBool(), true);
    // Ends this check. While one is under way no other is created, as
    // checkWhileCheckingTellsTheOperator() shows, and the click below needs a new one.
    delete m_updater.last.data();

    // The button runs an interactive check and goes away.
    button->click();
    QCOMPARE(m_updater.interactive.size(), 2);
    QCOMPARE(m_updater.interactive.last(), true);
    // The button is gone from the status bar's children, not merely hidden.
    QCOMPARE(m_window->statusBar()->findChild<QPushButton *>(QStringLiteral("updateButton")), nullptr);
    QCOMPARE(m_window->settings()->value(QStringLiteral("HasNewUpdates")).toBool(), false);
    emit m_updater.last->updatesDownloaded();
    delete m_updater.last.data();

    // Ready: the next check asks; No changes nothing.
    action(QStringLiteral("Помощь"), QStringLiteral("Проверить обновления"))->trigger();
    // Still two: with the updates downloaded, the menu entry asks about installing instead of
    // creating a third check.
    QCOMPARE(m_updater.interactive.size(), 2);
    QList<QMessageBox *> asked = AppFixture::visibleBoxes(m_window, QStringLiteral("Обновление программы"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first()->text(), QStringLiteral("Обновления готовы к установке, обновить программу сейчас?"));
    asked.first()->button(QMessageBox::No)->click();
    QSignalSpy teardown(m_window, &MainWindow::teardownFinished);
    // 300 ms is well beyond the roughly 100 ms in which Yes closes the window, so a timeout here
    // means that No started nothing.
    QCOMPARE(teardown.wait(300), false);

    // Yes: the window closes within about 100 ms and the installer starts with its end.
    action(QStringLiteral("Помощь"), QStringLiteral("Проверить обновления"))->trigger();
    asked = AppFixture::visibleBoxes(m_window, QStringLiteral("Обновление программы"));
    QCOMPARE(asked.size(), 1);
    asked.first()->button(QMessageBox::Yes)->click();
    QVERIFY(teardown.wait(1000));
    // The end of the teardown is not yet the moment of installing; the hook runs only when the
    // window object is destroyed.
    QCOMPARE(m_updater.installs, 0);
    delete m_window;
    m_window = nullptr;
    QCOMPARE(m_updater.installs, 1);
}

void TestMainWindowMenu::checkWhileCheckingTellsTheOperator()
{
    startWindow();
    // Started directly rather than waiting for the check after start. The fake never reports, so
    // it stays under way for the rest of the test.
    updateFlow()->checkForUpdates(false, false);
    QCOMPARE(m_updater.interactive.size(), 1);
    // An automatic one is dropped silently, the operator's is answered.
    updateFlow()->checkForUpdates(false, false);
    QCOMPARE(AppFixture::visibleBoxes(m_window, QStringLiteral("Обновление программы")).size(), 0);
    updateFlow()->checkForUpdates(true);
    const QList<QMessageBox *> told = AppFixture::visibleBoxes(m_window, QStringLiteral("Обновление программы"));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first()->text(), QStringLiteral("Проверка обновлений уже выполняется."));
    // Neither of the two later calls created a check.
    QCOMPARE(m_updater.interactive.size(), 1);
}

void TestMainWindowMenu::missingHelpPageShowsError()
{
    startWindow();
    helpPages()->showHelp(QStringLiteral("Справка"), QStringLiteral("/docs/web/missing-help.htm"));
    const QList<QMessageBox *> errors = AppFixture::visibleBoxes(m_window, QStringLiteral("Ошибка"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first()->text(), QStringLiteral("Файл не найден"));
    // The error takes the place of the help dialog and does not appear on top of an empty one.
    QCOMPARE(m_window->findChild<QDialog *>(QStringLiteral("helpDialog")), nullptr);
}

void TestMainWindowMenu::helpPageOpensAsLocalFile()
{
    const QString relative = QStringLiteral("/tst_mainwindowmenu-help.htm");
    // showHelp() takes a path relative to the program's folder, with a leading slash, so the page
    // is written there.
    const QString path = QCoreApplication::applicationDirPath() + relative;
    QFile page(path);
    // WriteOnly truncates, so a page left over from an earlier run does no harm.
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body><h2>Справка</h2></body></html>");
    page.close();
    startWindow();
    helpPages()->showHelp(QStringLiteral("Справка"), relative);
    auto *dialog = m_window->findChild<QDialog *>(QStringLiteral("helpDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Справка"));
    // Modal, yet showHelp() has already returned: the dialog does not block its caller, which lets
    // the test inspect it.
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    auto *view = dialog->findChild<QWebView *>();
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl::fromLocalFile(path), 2000);
    QCOMPARE(view->url().toString(), QStringLiteral("file://") + path);
    dialog->close();
    QFile::remove(path);
}

void TestMainWindowMenu::whatsNewChoosesViewerOrSplash_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("issue");
    QTest::addColumn<bool>("viewer");
    // Without a delay the stored issue plays no part: 0 is older than the unseen 1 below, and the
    // change list still appears.
    QTest::newRow("no-delay-shows-the-change-list") << 0 << 0 << true;
    QTest::newRow("seen-splash-shows-the-change-list-later") << 50 << 2 << true;
    QTest::newRow("unseen-splash-shows-the-splash-later") << 50 << 1 << false;
}

void TestMainWindowMenu::whatsNewChoosesViewerOrSplash()
{
    QFETCH(int, delay);
    QFETCH(int, issue);
    QFETCH(bool, viewer);
    startWindow({{QStringLiteral("WhatsNewIssue"), issue}});
    helpPages()->showWhatsNew(delay);
    // The casts give both branches one type; the conditional operator does not look for a common
    // base of two different widget classes.
    QWidget *shown = viewer ? static_cast<QWidget *>(m_window->findChild<TextViewer *>())
                            : static_cast<QWidget *>(m_window->findChild<SplashWhatNew *>());
    QVERIFY(shown);
    // The widget exists at once in both cases, but with a delay it stays hidden until that has
    // passed.
    QCOMPARE(shown->isVisible(), delay == 0);
    QTRY_COMPARE_WITH_TIMEOUT(shown->isVisible(), true, 1000);
    // Only the chosen one may be created; the other must not wait hidden in the window.
    if (viewer)
        QCOMPARE(m_window->findChild<SplashWhatNew *>(), nullptr);
    else
        QCOMPARE(m_window->findChild<TextViewer *>(), nullptr);
}

void TestMainWindowMenu::screenshotSavedAsPngUnderProposedName()
{
    // No documents folder yet, as in a fresh account: the dialog still opens
    // there (made for it), not in the program's working folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Deletes whatever folder QStandardPaths names as documents, so the run needs a test location
    // there and not a user's own.
    QDir(documents).removeRecursively();
    startWindow();
    action(QStringLiteral("Карта"), QStringLiteral("Сделать скриншот"))->trigger();
    auto *dialog = m_window->findChild<QFileDialog *>(QStringLiteral("screenshotDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Сохранение"));
    QCOMPARE(dialog->nameFilters(), QStringList({QStringLiteral("Изображения (*.png)")}));
    // value(0) yields an empty string when nothing is proposed, so the check below fails with a
    // message instead of reading past the list.
    const QString proposed = dialog->selectedFiles().value(0);
    QVERIFY2(proposed.startsWith(documents + QStringLiteral("/Карта ")), qPrintable(proposed));
    QCOMPARE(dialog->directory().absolutePath(), QDir(documents).absolutePath());
    // QFileDialog declares accept() protected, so it is invoked by name.
    QMetaObject::invokeMethod(dialog, "accept");
    // The proposal may come without its ending; the saved file has it either way, and it is not
    // doubled.
    const QString file = proposed.endsWith(QStringLiteral(".png")) ? proposed : proposed + QStringLiteral(".png");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 1000);
    // The reader checks the content too, so a file that is merely named .png does not pass.
    QCOMPARE(QImageReader(file).format(), QByteArray("png"));
    // The image counts pixels and the widget device-independent units; the two agree at a device
    // pixel ratio of 1.
    QCOMPARE(QImage(file).size(), m_window->mapView()->size());
    QFile::remove(file);
}

void TestMainWindowMenu::aboutBoxNamesTheVersion()
{
    startWindow();
    action(QStringLiteral("Помощь"), QStringLiteral("О программе"))->trigger();
    // The box is found by its full title, version included, so a new version number has to be
    // changed here as well.
    const QList<QMessageBox *> about =
        AppFixture::visibleBoxes(m_window, QStringLiteral("О программе Quillmar версия 2.4.0"));
    QCOMPARE(about.size(), 1);
    QCOMPARE(about.first()->textFormat(), Qt::RichText);
    QVERIFY(about.first()->text().contains(QStringLiteral("<b>ГЛОНАСС/GPS</b>")));
}

namespace {
// At file level because a message handler is a plain function and cannot reach the test object.
QStringList chordMessages;
void collectChordMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    chordMessages.append(text);
}
}

void TestMainWindowMenu::reloadChord_data()
{
    // Shift and Alt are both required and an added Ctrl does not get in the way; either one alone
    // does nothing.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("shift-alt-f") << int(Qt::ShiftModifier | Qt::AltModifier) << true;
    QTest::newRow("ctrl-shift-alt-f") << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier) << true;
    QTest::newRow("alt-f") << int(Qt::AltModifier) << false;
    QTest::newRow("shift-f") << int(Qt::ShiftModifier) << false;
}

void TestMainWindowMenu::reloadChord()
{
    QFETCH(int, modifiers);
    QFETCH(bool, reloads);
    startWindow();
    // Both QML lists: the object list and the events list.
    QList<QPointer<QQuickItem>> roots;
    QList<QQuickWidget *> views;
    for (const char *name : {"deviceListView", "eventsListView"}) {
        auto *view = m_window->findChild<QQuickWidget *>(QLatin1String(name));
        QVERIFY2(view && view->rootObject(), name);
        views.append(view);
        // A guarded pointer shows that the old root was destroyed. Comparing addresses would not,
        // since a new item may be placed where the old one was.
        roots.append(view->rootObject());
    }
    // The list outlives a data row, so a message from the previous row would count for this one.
    chordMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectChordMessages);
    QTest::keyClick(m_window, Qt::Key_F, Qt::KeyboardModifiers(modifiers));
    // Restored before the first comparison: a failing QCOMPARE returns at once and would leave the
    // collector swallowing all later output.
    qInstallMessageHandler(previous);
    QCOMPARE(chordMessages.contains(QStringLiteral("secret code F")), reloads);
    for (int i = 0; i < views.size(); ++i) {
        // A reload replaces the view's root item with a new one.
        QCOMPARE(roots.at(i).isNull(), reloads);
        // Holds for every row: untouched lists keep their root, and reloaded ones have a new one
        // that loaded without errors.
        QVERIFY(views.at(i)->rootObject());
        QCOMPARE(views.at(i)->status(), QQuickWidget::Ready);
    }
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowMenu>(argc, argv);
}

#include "tst_mainwindowmenu.moc"
