#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include "formchild.h"
#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "dialogauth/dialogauth.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "general/accountsettings.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/protectedstorage.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "reports/reportscomponent.h"
#include "reports/reportstab.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlabel.h"
#include "wireschema.h"
#include "quiet.h"

// The profile that the README's run command writes (scripts/demo-profile.sh)
// lands the operator in the working client with no key pressed: the stored
// password is sealed at start, the window logs in at once and shows the live
// object tree, the events page and the reports page. Pictures of each are
// written into the build tree.
class TestMainWindowRunProfile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void runProfileReachesTheLiveTree();
    void demoOptionOpensTheLoginDialog();

private:
    bool writeProfile(const QStringList &extra = {});
    // What the program does with the settings file before its window exists.
    static void startUpAsTheProgramDoes();

    AppFixture m_app;
    MainWindow *m_window = nullptr;
    // The build tree's test folder, where the pictures go.
    QString m_output;
};

void TestMainWindowRunProfile::initTestCase()
{
    // The program reads its reference database from its own folder.
    m_output = QDir::currentPath();
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
    QVERIFY(m_app.startServer());
}

void TestMainWindowRunProfile::init()
{
    AppFixture::clearDataFolder();
}

void TestMainWindowRunProfile::cleanup()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestMainWindowRunProfile::writeProfile(const QStringList &extra)
{
    const QString data = QFileInfo(AppFixture::dataFolder()).absolutePath();
    QProcess script;
    script.start(QStringLiteral("bash"),
                 QStringList{QStringLiteral(APP_TEST_SOURCE_DIR "/scripts/demo-profile.sh"), data,
                             QString::number(m_app.server.port()), QString::number(m_app.server.httpPort())}
                     + extra);
    if (!script.waitForFinished(10000) || script.exitCode() != 0) {
        qWarning() << script.readAllStandardError();
        return false;
    }
    return QFile::exists(AppFixture::dataFolder() + QStringLiteral("/options.ini"));
}

void TestMainWindowRunProfile::startUpAsTheProgramDoes()
{
    QSettings settings(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    AccountSettings::sealReadablePassword(settings);
}

void TestMainWindowRunProfile::runProfileReachesTheLiveTree()
{
    QVERIFY(writeProfile());
    startUpAsTheProgramDoes();
    {
        // The operator's password is no longer readable in the file.
        QSettings settings(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
        const QString stored = settings.value(QStringLiteral("pass")).toString();
        QVERIFY(ProtectedStorage::isProtected(stored));
        QCOMPARE(ProtectedStorage::readPassword(settings, QStringLiteral("pass")), QStringLiteral("operator"));
    }

    m_window = new MainWindow;
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(10000));
    // The report generator lies beside the program, not beside this test; the
    // template list that finds it is still on its way.
    m_window->findChild<ReportsComponent *>()->reportsTab()->setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    QVERIFY(!m_window->findChild<DialogAuth *>());
    QCOMPARE(m_window->account()->login, QStringLiteral("operator"));
    QCOMPARE(m_window->commonData()->demoMode, false);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));

    // The live tree: every object of the account, states arriving.
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    const auto objectRows = [&list] {
        int rows = 0;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            rows += list->model()->item(r)->tag().toInt() > 0 ? 1 : 0;
        return rows;
    };
    QTRY_COMPARE_WITH_TIMEOUT(objectRows(), m_app.server.account().objects.size(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(list->isReloading(), false, 5000);
    const DemoObject *moving = m_app.firstObject(true);
    QVERIFY(moving);
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->itemByTag(moving->idDev)->data(QStringLiteral("tm_event")).toDouble() > 0,
                             10000);
    m_window->monitoringWidget()->devicesTab()->selectObject(moving->idDev);
    Quiet::wait(Quiet::animations);
    QVERIFY(m_window->grab().save(m_output + QStringLiteral("/runprofile-tree.png")));

    // The events page: today's events of the chosen object.
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    QCOMPARE(tabs->isTabEnabled(1), true);
    tabs->setCurrentIndex(1);
    EventsTab *events = m_window->findChild<EventsComponent *>()->eventsTab();
    QSignalSpy updated(events->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(events->widget(), "btnGetEvents")->click();
    QVERIFY(updated.wait(10000));
    QVERIFY(events->eventsList()->proxyModel()->rowCount() >= 2);
    Quiet::wait(Quiet::animations);
    QVERIFY(m_window->grab().save(m_output + QStringLiteral("/runprofile-events.png")));

    // The reports page in its tab.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    ReportsTab *reports = m_window->findChild<ReportsComponent *>()->reportsTab();
    QTRY_VERIFY_WITH_TIMEOUT(tabs->widget(ReportsTab::ReportsTabIndex)->isAncestorOf(reports->page()), 10000);
    Quiet::wait(Quiet::animations);
    QVERIFY(m_window->grab().save(m_output + QStringLiteral("/runprofile-reports.png")));
}

void TestMainWindowRunProfile::demoOptionOpensTheLoginDialog()
{
    QVERIFY(writeProfile({QStringLiteral("--demo")}));
    startUpAsTheProgramDoes();
    QSignalSpy sessions(&m_app.server, &DemoServer::sessionOpened);
    m_window = new MainWindow;
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<DialogAuth *>(), 3000);
    auto *dialog = m_window->findChild<DialogAuth *>();
    QCOMPARE(dialog->isVisible(), true);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("editUser"))->text(), QStringLiteral("tovik@s0"));
    QCOMPARE(m_window->client()->isActive(), false);
    QCOMPARE(sessions.wait(300), false);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowRunProfile>(argc, argv);
}

#include "tst_mainwindowrunprofile.moc"
