#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../updater/updatefixture.h"
#include "appfixture.h"
#include "demoupdates.h"
#include "general/appinfo.h"
#include "mainwindow/mainwindow.h"
#include "splash/splashwhatnew.h"
#include "updater/applicationupdater.h"
#include "updater/updatebackend.h"
#include "updater/updatefiles.h"
#include "updater/updateflow.h"
#include "updater/updaterhookup.h"
#include "widgets/hintlabel.h"
#include "wireschema.h"
#include "quiet.h"

// The update road of the real window against the demo server: the server
// names a feed, the window checks it silently, downloads the signed package
// and asks; Yes closes the window, the updater (its test-key build) installs
// the package and starts the client again, and the next start tells about it
// and shows the news.
class TestMainWindowUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pushedUpdateInstallsRestartsAndShowsNews();

private:
    MainWindow *startWindow(const QString &client);

    AppFixture m_app;
    QTemporaryDir m_folder;
};

void TestMainWindowUpdate::initTestCase()
{
    MainWindow::setInitDelayForTest(0);
    UpdateFlow::setStartDelayForTest(0);
    SplashWhatNew::setSlideIntervalForTest(50);
    UpdateBackend::setTrustedKeyForTest(UpdateFixture::testPublicKey());
    QVERIFY(m_app.startServer());
    // The program's folder: the reference database, the installed version,
    // the updater beside it; no feed until the server names one.
    QVERIFY(m_folder.isValid());
    QVERIFY(QDir().mkpath(m_folder.filePath(QStringLiteral("data"))));
    QVERIFY(QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"),
                        m_folder.filePath(QStringLiteral("data/mon.db2.ref"))));
    QVERIFY(UpdateFixture::makeProgramFolder(m_folder.path(), QString()));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_TESTKEY_PROGRAM), UpdateFiles::updaterProgram(m_folder.path())));
    QVERIFY(QDir::setCurrent(m_folder.path()));
    AppInfo::setProgramFolder(m_folder.path());
    AppFixture::clearDataFolder();
    QVariantMap settings = m_app.operatorSettings();
    settings.insert(QStringLiteral("AutoInstall"), true);
    AppFixture::writeSettings(settings);
}

// The window as main() builds it, except that the updater starts a stand-in
// for the client instead of this test.
MainWindow *TestMainWindowUpdate::startWindow(const QString &client)
{
    auto *window = new MainWindow;
    UpdaterHooks hooks = applicationUpdaterHooks([window](QWidget *) { return updaterHostOf(window); });
    const QString folder = m_folder.path();
    hooks.installUpdates = [folder, client] { return ApplicationUpdater::installUpdates(folder, client, 0); };
    window->setUpdaterHooks(hooks);
    return window;
}

void TestMainWindowUpdate::pushedUpdateInstallsRestartsAndShowsNews()
{
    DemoUpdates updates(m_app.server);
    DemoUpdates::Release release;
    release.version = QStringLiteral("2.4.1");
    release.description = QStringLiteral("Исправления 2.4.1");
    release.files.insert(QStringLiteral("docs/news.txt"), "news of 2.4.1");
    QVERIFY(updates.publish(release));
    const QString client = m_folder.filePath(QStringLiteral("Quillmar"));
    const QString relaunched = m_folder.filePath(QStringLiteral("relaunched.txt"));
    QVERIFY(UpdateFixture::writeStandIn(client, relaunched));

    MainWindow *window = startWindow(client);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(10000));
    // The start-up check finds no feed and stays quiet.
    Quiet::wait();
    QCOMPARE(AppFixture::visibleBoxes(window, QStringLiteral("Ошибка")).size(), 0);

    // The server names its feed: the package is downloaded and the window asks.
    updates.offer();
    QTRY_COMPARE_WITH_TIMEOUT(UpdateFiles::readSources(m_folder.path()).urls, QStringList{updates.feedUrl()}, 5000);
    QMessageBox *question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((question = window->findChild<QMessageBox *>(QStringLiteral("installNowQuestion")))
                                 && question->isVisible(),
                             10000);
    QVERIFY(QFile::exists(UpdateFiles::packageListFile(m_folder.path())));

    // Yes: the window closes and, once gone, hands the package to the updater.
    QSignalSpy torn(window, &MainWindow::teardownFinished);
    question->button(QMessageBox::Yes)->click();
    QVERIFY(torn.wait(5000));
    delete window;
    QVERIFY(QFile::exists(UpdateFiles::lastUpdateFile(m_folder.path())));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(relaunched), 10000);
    QCOMPARE(UpdateFixture::readFile(m_folder.filePath(QStringLiteral("docs/news.txt"))), QByteArray("news of 2.4.1"));

    // The restarted client records the installation, as main() does, and its
    // first check tells about it and shows the news.
    QCOMPARE(ApplicationUpdater::installUpdates(m_folder.path(), client, 0), false);
    ApplicationUpdater::completeInstallUpdates(m_folder.path());
    QVERIFY(!QFile::exists(UpdateFiles::packageListFile(m_folder.path())));
    window = startWindow(client);
    const auto told = [window] {
        for (HintLabel *hint : window->findChildren<HintLabel *>())
            if (hint->text() == QStringLiteral("Были установлены обновления программы"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(told(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<SplashWhatNew *>() && window->findChild<SplashWhatNew *>()->isVisible(),
                             10000);
    QVERIFY(!QFile::exists(UpdateFiles::lastUpdateFile(m_folder.path())));
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowUpdate>(argc, argv);
}

#include "tst_mainwindowupdate.moc"
