#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QSignalSpy>
#include <QtTest>

#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/deviceslistworker.h"
#include "demosimulation.h"
#include "general/appinfo.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "settings/dialogsettings.h"
#include "websocketclient/websocketclient.h"
#include "quiet.h"

namespace {

// Warnings of a thread's database connection that was used while the GUI
// thread's connection was closed, removed or added again.
QMutex s_mutex;
QStringList s_connectionWarnings;
QtMessageHandler s_previous = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QStringList signs{QStringLiteral("Driver not loaded"), QStringLiteral("cannot open the cache"),
                                   QStringLiteral("Cannot open the cache"), QStringLiteral("still in use"),
                                   QStringLiteral("does not belong to the calling thread"),
                                   QStringLiteral("cannot open LISTDB")};
    for (const QString &sign : signs) {
        if (message.contains(sign)) {
            QMutexLocker locker(&s_mutex);
            s_connectionWarnings.append(message);
            break;
        }
    }
    if (s_previous)
        s_previous(type, context, message);
}

}

// Saving the settings dialog of a logged-in window, again and again, while
// the object tree loads: a new server reconnects with every thread's cache
// connection closed and opened anew; a change of nothing but the sound
// leaves the connection and the tree alone.
class TstSettingsSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newServerReconnectsWhileTheTreeLoads();
    void soundOnlyChangeKeepsTheConnection();
    void picturesOfTheDialog();

private:
    MainWindow *startWindow();
    DialogSettings *openDialog();
    bool treeComplete() const;
    QStringList warnings() const;

    std::unique_ptr<AppFixture> m_app;
    MainWindow *m_window = nullptr;
    // In the build tree's test folder, for a person to look at.
    QString m_artefacts;
};

void TstSettingsSave::initTestCase()
{
    m_artefacts = QDir::currentPath();
    MainWindow::setInitDelayForTest(0);
    // The runtime folder holds the reference database the window prepares from.
    QVERIFY(AppFixture::useRuntimeFolder());
    s_previous = qInstallMessageHandler(recordWarnings);
}

void TstSettingsSave::init()
{
    AppFixture::clearDataFolder();
    m_app = std::make_unique<AppFixture>();
    QVERIFY(m_app->startServer());
    QMutexLocker locker(&s_mutex);
    s_connectionWarnings.clear();
}

void TstSettingsSave::cleanup()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

MainWindow *TstSettingsSave::startWindow()
{
    AppFixture::writeSettings(m_app->operatorSettings());
    m_window = new MainWindow;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_window->client() != nullptr, 2000); }();
    m_window->client()->setReconnectTimeout(100);
    return m_window;
}

DialogSettings *TstSettingsSave::openDialog()
{
    QAction *entry = AppFixture::menuAction(m_window, QStringLiteral("Подключение"), QStringLiteral("Настройки"));
    if (!entry)
        return nullptr;
    entry->trigger();
    return m_window->findChild<DialogSettings *>();
}

bool TstSettingsSave::treeComplete() const
{
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    if (list->isReloading())
        return false;
    for (const DemoObject &o : m_app->server.account().objects)
        if (!o.removed && !list->model()->itemByTag(o.idDev)->tag().isValid())
            return false;
    return true;
}

QStringList TstSettingsSave::warnings() const
{
    QMutexLocker locker(&s_mutex);
    return s_connectionWarnings;
}

void TstSettingsSave::newServerReconnectsWhileTheTreeLoads()
{
    startWindow();
    // A reconnect as slow as a real one, and the tree's state passes asked
    // for often: one is due while the cache is closed between two logins.
    m_window->client()->setReconnectTimeout(400);
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.count() == 1 || authSuccess.wait(20000));
    m_window->monitoringWidget()->devicesList()->worker()->setBatchInterval(20);
    // The objects move: state pushes keep the cache writer and the tree busy.
    m_app->server.simulation()->setInterval(50);
    m_app->server.simulation()->start();

    // Two spellings of the same demo server: each save names another server,
    // so each one reconnects, and the next save comes while the tree of the
    // last login is still being built.
    const QStringList servers{QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_app->server.port()),
                              QStringLiteral("127.0.0.1:%1|unsecure").arg(m_app->server.port())};
    constexpr int Saves = 8;
    for (int i = 0; i < Saves; ++i) {
        QPointer<DialogSettings> dialog = openDialog();
        QVERIFY(dialog);
        auto *host = dialog->findChild<QComboBox *>(QStringLiteral("cmBoxHost"));
        host->setCurrentIndex(host->findData(QString()));
        dialog->findChild<QLineEdit *>(QStringLiteral("edHost"))->setText(servers.at(i % 2));
        const int logins = authSuccess.count();
        // A state pass falls due right after the save, when the cache of
        // this login is being closed and the next one not yet open.
        m_window->monitoringWidget()->devicesList()->worker()->addTask(DevicesListTasks::RefreshStates);
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(authSuccess.count() > logins, 10000);
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join(QLatin1Char('\n'))));
    }
    QTRY_VERIFY_WITH_TIMEOUT(treeComplete(), 15000);
    QCOMPARE(m_window->client()->isAuth(), true);
    QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join(QLatin1Char('\n'))));
}

void TstSettingsSave::soundOnlyChangeKeepsTheConnection()
{
    startWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->monitoringWidget() && m_window->client()->isAuth(), 5000);
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    QTRY_VERIFY_WITH_TIMEOUT(treeComplete() && list->model()->rowCount() > 0, 15000);
    const int rows = list->model()->rowCount();
    QSignalSpy resets(list.data(), &DevicesList::reseted);
    QSignalSpy logins(&m_app->server, &DemoServer::loggedIn);
    QSignalSpy closed(m_window->client(), &WebSocketClient::disconnected);

    for (int i = 0; i < 3; ++i) {
        QPointer<DialogSettings> dialog = openDialog();
        QVERIFY(dialog);
        dialog->findChild<QCheckBox *>(QStringLiteral("chBoxNoticesSound"))->toggle();
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 2000);
        QCOMPARE(list->model()->rowCount(), rows);
    }
    QCOMPARE(m_window->settings()->value(QStringLiteral("Notices/Sound")).toBool(), true);

    // A dialog's request for the notice channels goes through the same
    // connection and is answered: anything the saves had closed would have
    // closed by then.
    QPointer<DialogSettings> dialog = openDialog();
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->noticeChannelsLoaded(), 5000);
    dialog->reject();
    QCOMPARE(closed.count(), 0);
    QCOMPARE(logins.count(), 0);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(list->model()->rowCount(), rows);
    QCOMPARE(treeComplete(), true);
    QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join(QLatin1Char('\n'))));
}

void TstSettingsSave::picturesOfTheDialog()
{
    startWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->monitoringWidget() && m_window->client()->isAuth(), 5000);
    m_window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    QTRY_VERIFY_WITH_TIMEOUT(treeComplete() && list->model()->rowCount() > 0, 15000);
    QPointer<DialogSettings> dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QScreen *screen = QGuiApplication::primaryScreen();
    const QString size = QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height());
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    const QStringList pages{QStringLiteral("common"), QStringLiteral("connection"), QStringLiteral("notices"),
                            QStringLiteral("reports")};
    for (int page = 0; page < pages.size(); ++page) {
        tabs->setCurrentIndex(page);
        // Let the page draw before the picture is taken.
        Quiet::wait(Quiet::animations);
        QPixmap picture = screen->grabWindow(0);
        if (picture.isNull() || QGuiApplication::platformName() != QLatin1String("xcb"))
            picture = dialog->grab();
        const QString file = m_artefacts + QStringLiteral("/settings-%1-%2.png").arg(size, pages.at(page));
        QVERIFY(picture.save(file));
        qInfo().noquote() << "Picture:" << file;
    }
    // The manual server's address box shows the address only.
    tabs->setCurrentIndex(1);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("edHost"))->text(),
             QStringLiteral("127.0.0.1:%1").arg(m_app->server.port()));
    dialog->reject();
}

int main(int argc, char *argv[])
{
    return runWindowTest<TstSettingsSave>(argc, argv);
}

#include "tst_settingssave.moc"
