#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include "alarmhandlers.h"
#include "appfixture.h"
#include "crewtasks.h"
#include "mainwindow/mainwindow.h"
#include "noticehandlers.h"
#include "notices/importantnoticeband.h"
#include "notices/noticescomponent.h"
#include "notices/noticesfiltermodel.h"
#include "notices/noticeswidget.h"
#include "noticesdockplace.h"
#include "quiet.h"
#include "shell/floatingwindows.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlayout.h"
#include "windowmanager.h"

namespace {

// An important alarm notice of now (the foot band shows it).
PBNotice alarm()
{
    PBNotice notice;
    notice.set_channel("ovlex.alarm");
    notice.set_type(3);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_ttl(600);
    notice.set_title(QStringLiteral("КАМАЗ Х779ХМ16 Тревога").toStdString());
    notice.set_message(QStringLiteral("КАМАЗ Х779ХМ16: нажата тревожная кнопка").toStdString());
    notice.set_senderdata(R"({"name":"КАМАЗ Х779ХМ16","important":true,"idEvent":"502"})");
    return notice;
}

} // namespace

// The notices dock of the guard console under a window manager on a
// 1280x720 screen: opened from its status-bar button after the server was
// restarted, it stands at the map area's right edge (above the foot band's
// strip), within the map where the map is as wide as the dock can be
// narrowed, at the area's bottom right where it leaves room beside it for a
// toast, else above the toasts' strip, however narrow the docks around
// leave the map.
class TestNoticesDockPlace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensAtTheMapsCornerAfterAServerRestart_data();
    void opensAtTheMapsCornerAfterAServerRestart();

private:
    void restartServer();
    // The screen as it is, into QUILLMAR_SCREENS_DIR when that is set.
    void shoot(const QString &name) const;

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
};

void TestNoticesDockPlace::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void TestNoticesDockPlace::init()
{
    AppFixture::clearDataFolder();
    m_app = std::make_unique<AppFixture>();
}

void TestNoticesDockPlace::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

void TestNoticesDockPlace::restartServer()
{
    m_window->client()->setReconnectTimeout(100);
    const quint16 port = m_app->server.port();
    QSignalSpy authSuccess(m_window.get(), &MainWindow::authSuccess);
    m_app->server.close();
    DemoNotices *store = DemoNotices::of(m_app->server);
    QVERIFY(store->restart());
    store->setAlarmChance(0);
    QVERIFY(m_app->server.listen(port));
    QVERIFY(authSuccess.wait(15000));
}

void TestNoticesDockPlace::shoot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("QUILLMAR_SCREENS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void TestNoticesDockPlace::opensAtTheMapsCornerAfterAServerRestart_data()
{
    QTest::addColumn<bool>("crewTasks");
    QTest::addColumn<bool>("band");
    // Open before the restart: it opens again by itself after the login.
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("beside-the-alarms") << false << false << false;
    // The crew tasks leave the map narrower than the dock.
    QTest::newRow("crew-tasks-open") << true << false << false;
    QTest::newRow("crew-tasks-open-band-shown") << true << true << false;
    QTest::newRow("crew-tasks-open-dock-open-before") << true << false << true;
}

void TestNoticesDockPlace::opensAtTheMapsCornerAfterAServerRestart()
{
    QFETCH(bool, crewTasks);
    QFETCH(bool, band);
    QFETCH(bool, openBefore);
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QVERIFY(m_app->prepareOperatorStart({{QStringLiteral("GuardMode"), true}}));
    DemoNotices::of(m_app->server)->setAlarmChance(0);
    m_window = AppFixture::openWindow();
    QVERIFY(m_window);
    m_window->showMaximized();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->frameGeometry().size(), available.size(), 10000);
    // An alarm: the alarms dock opens at the map's left.
    QVERIFY(AlarmHandlers::raiseAlarm(m_app->server, 5, QStringLiteral("Нападение")));
    QDockWidget *alarms = m_window->findChild<QDockWidget *>(QStringLiteral("AlarmsWidget"));
    QTRY_VERIFY_WITH_TIMEOUT((alarms = m_window->findChild<QDockWidget *>(QStringLiteral("AlarmsWidget")))
                                 && alarms->isVisible(),
                             15000);
    if (crewTasks) {
        QVERIFY(CrewTasks::open(m_window.get()));
    }
    NoticesWidget *notices = m_window->findChild<NoticesComponent *>()->widget();
    QTRY_VERIFY_WITH_TIMEOUT(notices->button()->isEnabled() && notices->proxy()->rowCount() > 0, 15000);
    if (openBefore) {
        QTest::mouseClick(notices->button(), Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(notices));
    }

    restartServer();
    if (band)
        DemoNotices::of(m_app->server)->publish(alarm());
    QTRY_VERIFY_WITH_TIMEOUT(notices->button()->isEnabled() && notices->proxy()->rowCount() > 0, 15000);
    if (band)
        QTRY_VERIFY_WITH_TIMEOUT(notices->importantBand()->isVisible(), 15000);
    if (!openBefore) {
        QVERIFY(!notices->isVisible());
        QTest::mouseClick(notices->button(), Qt::LeftButton);
    }
    QVERIFY(QTest::qWaitForWindowExposed(notices));
    const FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    QVERIFY(floating);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(NoticesDockPlace::inPlace(notices, floating, m_window->hintLayout(), &why),
                              qPrintable(why), 10000);
    // And stays there once the window manager has done with it.
    Quiet::wait();
    QVERIFY2(NoticesDockPlace::inPlace(notices, floating, m_window->hintLayout(), &why), qPrintable(why));
    QVERIFY2(!notices->frameGeometry().intersects(floating->footStrip()), qPrintable(why));
    shoot(QStringLiteral("notices-dock-after-a-server-restart-%1").arg(QTest::currentDataTag()));
}

int main(int argc, char *argv[])
{
    // The operator's screen of the report.
    if (qEnvironmentVariableIsEmpty("QUILLMAR_XVFB_SCREEN"))
        qputenv("QUILLMAR_XVFB_SCREEN", "1280x720x24");
    return runWindowTest<TestNoticesDockPlace>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_noticesdockplace.moc"
