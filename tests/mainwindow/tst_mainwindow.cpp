/*
 * Each test writes the settings it needs, builds a real MainWindow through startWindow(), and
 * compares the window's state with what those settings should produce. The settings must be
 * written before startWindow(), since the window is already initialised when that call returns.
 * One demo server, started in initTestCase(), serves all the tests, while the data folder is
 * cleared before each one and the window is destroyed after it.
 */
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include <QLineEdit>

#include "appfixture.h"
#include "dialogauth/dialogauth.h"
#include "general/commondata.h"
#include "general/utils.h"
#include "widgets/hintlayout.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringwidget.h"
#include "websocketclient/websocketclient.h"
#include "wireschema.h"

// Construction and initialisation of the main window against the demo server.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initBuildsTheWindow();
    void firstStartWithTheDemoLoginMakesNoConnection();
    void storedLoginConnectsAtOnce();
    void serverListKeepsEmptyEntries();
    void customTimeZone_data();
    void customTimeZone();
    void guardModeTitlesTheConsole();

private:
    MainWindow *startWindow();

    AppFixture m_app;
    // Owned by the fixture: startWindow() sets it and cleanup() deletes it, so tests must not
    // delete the pointer they receive.
    MainWindow *m_window = nullptr;
};

void TestMainWindow::initTestCase()
{
    MainWindow::setInitDelayForTest(0);
    QVERIFY(m_app.startServer());
}

void TestMainWindow::init()
{
    AppFixture::clearDataFolder();
}

void TestMainWindow::cleanup()
{
    delete m_window;
    m_window = nullptr;
    // Objects queued with deleteLater() are destroyed here, so that they do not live on into the
    // next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

MainWindow *TestMainWindow::startWindow()
{
    m_window = new MainWindow;
    // The QTRY macro leaves its function with a plain return on failure, which a function
    // returning a pointer cannot do, hence the void lambda. After a timeout the test is marked
    // failed, yet the window is still returned.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_window->monitoringWidget() != nullptr, 2000); }();
    return m_window;
}

void TestMainWindow::initBuildsTheWindow()
{
    MainWindow *window = startWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmar 2.4.0"));
    auto *status = window->statusBar()->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Связь отсутствует"));
    QCOMPARE(window->centralWidget(), window->mapView());
    // QCOMPARE needs both sides to have the same type, so the hint layout is cast to its base
    // class.
    QCOMPARE(window->mapView()->layout(), static_cast<QLayout *>(window->hintLayout()));
    QCOMPARE(window->dockWidgetArea(window->monitoringWidget()), Qt::LeftDockWidgetArea);
    QCOMPARE(window->corner(Qt::TopLeftCorner), Qt::LeftDockWidgetArea);
    QCOMPARE(window->corner(Qt::BottomLeftCorner), Qt::LeftDockWidgetArea);
    // Disabled until a login succeeds.
    QCOMPARE(window->monitoringWidget()->isEnabled(), false);
    QCOMPARE(window->sizeHint(), QSize(800, 600));
}

void TestMainWindow::firstStartWithTheDemoLoginMakesNoConnection()
{
    QSignalSpy sessions(&m_app.server, &DemoServer::sessionOpened);
    // Only the server address is stored, without a login, so the window has to ask for one through
    // the dialog.
    AppFixture::writeSettings({{QStringLiteral("Server"), QStringLiteral("127.0.0.1:%1|unsecure").arg(m_app.server.port())}});
    MainWindow *window = startWindow();
    QCOMPARE(window->client()->isActive(), false);
    auto *dialog = window->findChild<DialogAuth *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->isVisible(), true);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("editUser"))->text(), QStringLiteral("tovik@s0"));
    QCOMPARE(sessions.wait(500), false);
}

void TestMainWindow::storedLoginConnectsAtOnce()
{
    QSignalSpy sessions(&m_app.server, &DemoServer::sessionOpened);
    AppFixture::writeSettings(m_app.operatorSettings());
    MainWindow *window = startWindow();
    QCOMPARE(window->client()->isActive(), true);
    // The session may have opened while startWindow() was still processing events. wait() sees
    // only later signals, so the count is checked first.
    QVERIFY(sessions.count() > 0 || sessions.wait(1000));
}

void TestMainWindow::serverListKeepsEmptyEntries()
{
    // Splitting at each semicolon gives four entries: the doubled one yields an empty second entry
    // and the trailing one an empty fourth.
    AppFixture::writeSettings({{QStringLiteral("ServersList"), QStringLiteral("A=host1;;B=host2;")}});
    MainWindow *window = startWindow();
    QCOMPARE(window->client()->serverList(),
             QStringList({QStringLiteral("A=host1"), QString(), QStringLiteral("B=host2"), QString()}));
}

void TestMainWindow::customTimeZone_data()
{
    QTest::addColumn<QVariant>("zone");
    QTest::addColumn<int>("offset");
    QTest::newRow("absent") << QVariant() << 0;
    // The offset is relative to the machine's own zone: if localUtcOffset() returns 7200, this row
    // expects 3600 and the next one -25200.
    QTest::newRow("moscow") << QVariant(10800) << 10800 - localUtcOffset();
    QTest::newRow("west-of-utc") << QVariant(-18000) << -18000 - localUtcOffset();
}

void TestMainWindow::customTimeZone()
{
    QFETCH(QVariant, zone);
    QFETCH(int, offset);
    // For the "absent" row nothing is written, so the key is missing, and the window should report
    // -1 as the zone with a zero offset.
    if (zone.isValid())
        AppFixture::writeSettings({{QStringLiteral("CustomTimeZone"), zone}});
    MainWindow *window = startWindow();
    QCOMPARE(window->commonData()->customTimeZone, zone.isValid() ? zone.toInt() : -1);
    QCOMPARE(window->commonData()->timeOffset, offset);
}

void TestMainWindow::guardModeTitlesTheConsole()
{
    AppFixture::writeSettings({{QStringLiteral("GuardMode"), true}});
    MainWindow *window = startWindow();
    QCOMPARE(window->commonData()->guardMode, true);
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmar 2.4.0 / Пульт охраны"));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindow>(argc, argv);
}

#include "tst_mainwindow.moc"
