/*
 * Runs a real MainWindow against a demo server inside the same process and checks what plug-ins
 * add to it: the login data, a menu, status-bar buttons and docks. Before each test init() empties
 * the data folder and starts a fresh server; the test then calls startWindow(), which stores
 * settings and builds the window. The tests follow progress through signals of the server and the
 * window, so most steps wait with a time limit. cleanup() takes the window down before the server
 * it talks to.
 */
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include "appfixture.h"
#include "general/appinfo.h"
#include "mainwindow/mainwindow.h"
#include "widgets/hintlabel.h"

// The main window with the sample plug-ins beside the program, against the
// demo server.
class TestPluginsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loginCarriesThePluginListAndTheMenuSitsBeforeHelp();
    void closingWithThePluginDockShownIsSafe();
    void pluginDockShowsItsWholeText();

private:
    MainWindow *startWindow();
    QList<QPushButton *> pluginButtons() const;

    // Owns the server for the running test and has to outlive m_window, which is why cleanup()
    // resets it last.
    std::unique_ptr<AppFixture> m_app;
    MainWindow *m_window = nullptr;
};

void TestPluginsWindow::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void TestPluginsWindow::init()
{
    // Emptied before startWindow() writes its settings, so that nothing saved by the previous test
    // reaches the next window.
    AppFixture::clearDataFolder();
    m_app.reset(new AppFixture);
    QVERIFY(m_app->startServer());
}

void TestPluginsWindow::cleanup()
{
    // Deleting null is harmless when a test failed before startWindow(). Objects released with
    // deleteLater() would otherwise wait for an event loop, so their deletion is forced while the
    // server still exists.
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

// The returned window stays owned by m_window; callers must not delete it.
MainWindow *TestPluginsWindow::startWindow()
{
    AppFixture::writeSettings(m_app->operatorSettings());
    m_window = new MainWindow;
    // The macro leaves its function with a bare return, which would not compile in a function
    // returning a pointer, so a lambda takes it. After a timeout the failure is recorded, yet the
    // window is still returned and the caller goes on.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_window->client() != nullptr, 2000); }();
    return m_window;
}

QList<QPushButton *> TestPluginsWindow::pluginButtons() const
{
    QList<QPushButton *> found;
    for (QPushButton *button : m_window->statusBar()->findChildren<QPushButton *>())
        if (button->toolTip() == QStringLiteral("Пример"))
            found.append(button);
    return found;
}

void TestPluginsWindow::loginCarriesThePluginListAndTheMenuSitsBeforeHelp()
{
    // Created before the window, because the login may already arrive while startWindow() runs the
    // event loop. A plain wait() would then miss it, hence the count check first.
    QSignalSpy loggedIn(&m_app->server, &DemoServer::loggedIn);
    MainWindow *window = startWindow();
    QVERIFY(loggedIn.count() == 1 || loggedIn.wait(3000));
    // Both plug-ins name "sample"; it goes once.
    QCOMPARE(QString::fromUtf8(m_app->server.lastLoginData()), QStringLiteral(R"({"plugins":["sample","twin"]})"));

    QStringList menus;
    for (QAction *action : window->menuBar()->actions())
        menus.append(action->text());
    const int plugins = menus.indexOf(QStringLiteral("Плагины"));
    QVERIFY2(plugins >= 0, qPrintable(menus.join(QLatin1Char(','))));
    // value() gives an empty string past the end, so a plug-in menu standing last fails the
    // comparison instead of reading out of range.
    QCOMPARE(menus.value(plugins + 1), QStringLiteral("Помощь"));
    QMenu *menu = window->menuBar()->actions().at(plugins)->menu();
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Пример плагина [1.0]"));
    QCOMPARE(pluginButtons().size(), 2);
}

void TestPluginsWindow::closingWithThePluginDockShownIsSafe()
{
    MainWindow *window = startWindow();
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    const QList<QPushButton *> buttons = pluginButtons();
    QVERIFY(!buttons.isEmpty());
    QMenu *menu = nullptr;
    for (QAction *action : window->menuBar()->actions())
        if (action->text() == QStringLiteral("Плагины"))
            menu = action->menu();
    QVERIFY(menu);
    menu->actions().first()->setChecked(true);
    QCOMPARE(buttons.first()->isChecked(), true);
    auto *dock = window->findChild<QDockWidget *>(QStringLiteral("samplePluginDock:sample"));
    QVERIFY(dock);
    // isHidden() tells the dock's own state; isVisible() would also need the window on screen, and
    // this test never calls show().
    QTRY_COMPARE_WITH_TIMEOUT(dock->isHidden(), false, 2000);
    QPointer<QDockWidget> watch(dock);

    QSignalSpy teardown(window, &MainWindow::teardownFinished);
    // Otherwise closing the window could end exec() before the teardown is over. The setting
    // belongs to the whole application, so it is put back after the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(window, &MainWindow::teardownFinished, qApp,
            [window] { QCoreApplication::exit(window->exitCode()); }, Qt::QueuedConnection);
    // Deferred so that the close happens inside exec(); an exit() requested before the loop runs
    // would have no effect.
    QTimer::singleShot(0, window, &QWidget::close);
    const int exitCode = QCoreApplication::exec();
    QApplication::setQuitOnLastWindowClosed(true);
    QCOMPARE(exitCode, 0);
    QCOMPARE(teardown.count(), 1);
    // The plug-in's dock went with the plug-in, before the monitoring dock.
    QCOMPARE(watch.isNull(), true);
    QCOMPARE(pluginButtons().size(), 0);
}

// The sample plug-in's dock beside the map of a 1280x720 screen is at least
// as wide as its text, which shows whole.
void TestPluginsWindow::pluginDockShowsItsWholeText()
{
    MainWindow *window = startWindow();
    window->resize(1280, 680);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.count() == 1 || authSuccess.wait(3000));
    const QList<QPushButton *> buttons = pluginButtons();
    QVERIFY(!buttons.isEmpty());
    for (QPushButton *button : buttons)
        button->setChecked(true);
    auto *dock = window->findChild<QDockWidget *>(QStringLiteral("samplePluginDock:sample"));
    QVERIFY(dock);
    QTRY_COMPARE_WITH_TIMEOUT(dock->isVisible(), true, 2000);
    auto *label = qobject_cast<QLabel *>(dock->widget());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Плагин \"sample\" работает"));
    // The text's painted width, whichever of its ink and its advance is wider.
    const QFontMetrics metrics = label->fontMetrics();
    const int text = qMax(metrics.boundingRect(label->text()).width(), metrics.horizontalAdvance(label->text()));
    // Room on both sides, so that no edge of the dock cuts the letters.
    const int room = 2 * 4;
    // A lambda, so that the failure message gives the widths at the end of the wait and not those
    // from before the layout settled.
    const auto sizes = [&] {
        return QStringLiteral("text %1, label %2 (shown %3), dock %4")
            .arg(text).arg(label->width()).arg(label->visibleRegion().boundingRect().width()).arg(dock->width());
    };
    // The visible part equals the label's size only when nothing clips it. For a text 150 pixels
    // wide, both the label's contents and the dock need at least 158.
    QTRY_VERIFY2_WITH_TIMEOUT(label->visibleRegion().boundingRect().size() == label->size()
                                  && label->contentsRect().width() >= text + room && dock->width() >= text + room,
                              qPrintable(sizes()), 2000);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setApplicationVersion(QStringLiteral("2.4.0"));
    TestPluginsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pluginswindow.moc"
