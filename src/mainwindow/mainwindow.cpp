/*
 * Runs the life of the main window, from first show to ordered teardown. The constructor opens the
 * settings and the session, then leaves the rest to a delayed init, which builds the central area,
 * fills the ShellServices and creates, starts up and links the components. From then on the
 * session drives it: its signals lead to login, start, reset and teardown. Closing only asks the
 * session to drop the connection, and terminate follows from its answer; aboutToQuit and the
 * destructor call terminate too. The flags initDone, terminated and tornDown keep these paths from
 * running twice or out of order.
 */
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"
#include "mainwindow/dockminimumfollower.h"
#include "mainwindow/windowscreenfit.h"
#include "mainwindow/windowsizekeeper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QtDebug>

#include "appsettings/appsettings.h"
#include "dialogauth/dialogauth.h"
#include "general/accountsettings.h"
#include "general/appinfo.h"
#include "general/sharednames.h"
#include "general/utils.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "session/session.h"
#include "shell/floatingwindows.h"
#include "shell/footband.h"
#include "shell/sessionstatus.h"
#include "shell/shellmenus.h"
#include "startup/startup.h"
#include "updater/updateflow.h"
#include "websocketclient/mywebsocketclient.h"
#include "widgets/hintlayout.h"
#include "widgets/titlefit.h"

namespace {
// Shared by the whole process and read once, in the constructor, so a test has to set it before it
// makes the window.
int g_initDelayMs = 500;
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
    , d(new MainWindowPrivate)
{
    // Registers the theme resource by hand: a linker may drop its initializer when the resource
    // sits in a static library.
    Q_INIT_RESOURCE(theme);
    d->screenFit = new WindowScreenFit(this);
    new DockMinimumFollower(this);
    d->sizeKeeper = new WindowSizeKeeper(this);
    // Every dialog the components open shows its whole title (main() installs it too).
    TitleFit::install(qApp);
    // The window owns the settings from here on through a plain pointer; the destructor deletes
    // them after the session that uses them.
    d->settings = AppSettings::open().release();
    d->session = new Session(d->settings, &d->commonData);
    connect(d->session, &Session::resetRequested, this, &MainWindow::reset);
    connect(d->session, &Session::loginFinished, this, &MainWindow::onLoginFinished);
    connect(d->session, &Session::cacheOpened, this, &MainWindow::onCacheOpened);
    connect(d->session, &Session::connectionClosed, this, &MainWindow::terminate);
    // The exit code is set before close(), so whoever reads exitCode() during or after the
    // teardown gets 1.
    connect(d->session, &Session::cacheFailed, this, [this] {
        d->exitCode = 1;
        close();
    });

    // The size 24 is in points, so the x-height in pixels follows the screen's logical DPI. An
    // x-height of 8 gives a ratio of 1.0, one of 12 gives 1.5.
    const qreal xHeight = QFontMetricsF(QFont(QStringLiteral("Arial"), 24)).xHeight();
    d->scaleRatio = xHeight * 0.125;
    qDebug() << "Window scale ratio:" << d->scaleRatio << "Font height:" << xHeight;

    // The teardown must have run before the process ends, whichever way the
    // event loop was left.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::terminate);

    showMaximized();
    QTimer::singleShot(g_initDelayMs, this, &MainWindow::init);
}

MainWindow::~MainWindow()
{
    qDebug().noquote() << Q_FUNC_INFO;
    // Does nothing if the teardown has already run; otherwise the components get theirs here,
    // while the session and settings still exist.
    terminate();
    // After the teardown, with the cache closed and the connection released, but before deleteAll,
    // since the updater is itself one of the components.
    if (d->updates)
        d->updates->installIfRequested();
    // Users go before what they use: the components hold the session's client and account through
    // the services, and the session holds the settings and the shared state inside d.
    d->components.deleteAll();
    delete d->session;
    delete d->settings;
    delete d;
}

QSize MainWindow::sizeHint() const { return QSize(800, 600); }
const ShellServices &MainWindow::services() const { return d->services; }
WebSocketClient *MainWindow::client() const { return d->session->client(); }
CommonData *MainWindow::commonData() const { return &d->commonData; }
UserAccount *MainWindow::account() const { return d->session->account(); }
QSettings *MainWindow::settings() const { return d->settings; }
// Null until init has built the central area, as is mapView().
HintLayout *MainWindow::hintLayout() const { return d->hintLayout; }
MonitoringWidget *MainWindow::monitoringWidget() const { return d->monitoring ? d->monitoring->dock() : nullptr; }
QWidget *MainWindow::mapView() const { return d->mapView; }
double MainWindow::scaleRatio() const { return d->scaleRatio; }
bool MainWindow::isTerminated() const { return d->terminated; }
int MainWindow::exitCode() const { return d->exitCode; }

// Emits even when the value does not change. terminate writes the field directly, so a quit that
// never passes closeEvent sends no signal.
void MainWindow::setIsTerminated(bool isTerminated)
{
    d->terminated = isTerminated;
    emit isTerminatedChanged();
}

// Hooks set before init are kept and given to the updater when createComponents makes it; later
// ones go straight to it.
void MainWindow::setUpdaterHooks(const UpdaterHooks &hooks)
{
    d->updaterHooks = hooks;
    if (d->updates)
        d->updates->setHooks(hooks);
}

void MainWindow::setInitDelayForTest(int ms) { g_initDelayMs = ms; }

void MainWindow::init()
{
    // The window may be closed while the timer is still waiting; building components then would
    // start a program that is already shutting down.
    if (d->initDone || d->terminated)
        return;
    d->initDone = true;
    qInfo() << "Begin application init";
    setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::North);
    // Both left corners belong to the left area, so its column runs the full height and docks
    // under the map begin to the right of it.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setWindowIcon(QIcon(AppInfo::programFile(QStringLiteral("logo/favicon.ico"))));

    QSettings &s = *d->settings;
    d->commonData.guardMode = s.value(QStringLiteral("GuardMode"), false).toBool();
    d->commonData.setCustomTimeZone(s.value(QStringLiteral("CustomTimeZone"), -1).toInt(), localUtcOffset());

    // The central area that the map fills; every toast of the program stacks over it.
    d->mapView = new QWidget(this);
    d->mapView->setObjectName(QStringLiteral("mapArea"));
    d->hintLayout = new HintLayout(d->mapView);
    d->mapView->setLayout(d->hintLayout);
    setCentralWidget(d->mapView);
    // The strip at the window's foot for the important notice's band, and
    // where the windows over the map stand (above that strip).
    d->footBand = new FootBand(this);
    d->floating = new FloatingWindows(d->mapView, d->hintLayout, this);
    d->floating->setFootBand(d->footBand);

    // Must come before the services are filled, because they copy the client pointer.
    d->session->createConnection(Startup::defaultServersList());

    d->services.client = d->session->client();
    d->services.settings = d->settings;
    d->services.account = d->session->account();
    d->services.commonData = &d->commonData;
    d->services.hintLayout = d->hintLayout;
    d->services.host = this;
    d->services.scaleRatio = d->scaleRatio;
    d->services.database = SharedNames::MainDatabase;
    // Its label comes first in the status bar, before the components' widgets.
    d->status = new SessionStatus(d->session, d->services, this);
    statusBar()->show();

    createComponents();
    connect(&d->components, &ShellComponents::resetFinished, this, &MainWindow::onReset);
    // On failure the menu and the links are never made, and initDone stays set, so there is no
    // second try. The components already created still go through the usual teardown.
    if (!d->components.init()) {
        QTimer::singleShot(50, Qt::PreciseTimer, this, &MainWindow::showStartFailure);
        return;
    }

    initMainMenu();
    connectComponents();
    qInfo() << "End application init";
    onInitComplited(true);
}

void MainWindow::onInitComplited(bool res)
{
    if (!res) {
        QTimer::singleShot(50, Qt::PreciseTimer, this, &MainWindow::showStartFailure);
        return;
    }
    // Components stay disabled until a login is granted (onLoginFinished). Settings are applied
    // first, so that the connection has them before a stored login is opened.
    d->components.setEnabled(false);
    applySettings();
    if (!d->session->openStoredLogin())
        showAuthDialog();
}

// showMessage does not block, so the window closes only once the operator has dismissed the box.
void MainWindow::showStartFailure()
{
    QMessageBox *box = showMessage(QMessageBox::Critical, QStringLiteral("Критическая ошибка"),
                                   QStringLiteral("Ошибка запуска программы. Переустановка программы "
                                                  "поможет решить эту проблему"));
    connect(box, &QMessageBox::finished, this, &MainWindow::close);
}

void MainWindow::showAuthDialog()
{
    auto *dialog = new DialogAuth(this, d->scaleRatio, d->settings);
    d->loginDialog = dialog;
    const UserAccount stored = AccountSettings::readAccount(*d->settings);
    dialog->setLoginData(stored.login, stored.userPassword, stored.database);
    connect(this, &MainWindow::authSuccess, dialog, &DialogAuth::onAuthSuccess);
    connect(this, &MainWindow::authFailed, dialog, &DialogAuth::onAuthFailed);
    // The dialog talks to the client directly; the answer comes back through the session to
    // onLoginFinished and returns to the dialog as authSuccess or authFailed.
    connect(dialog, &DialogAuth::tryLogin, d->session->client(),
            qOverload<const QString &, const QString &, const QString &, const QString &>(&WebSocketClient::getAuth));
    dialog->show();
}

QWidget *MainWindow::loginDialog() const
{
    return d->loginDialog;
}

void MainWindow::initMainMenu()
{
    qDebug().noquote() << Q_FUNC_INFO << "start";
    ShellMenus::build(menuBar(), d->components.list(), [this](MenuSection section, QMenu *menu) {
        if (section == MenuSection::ConnectionLogin)
            menu->addAction(QStringLiteral("Авторизация"), this, &MainWindow::showAuthDialog);
        else if (section == MenuSection::ConnectionExit)
            menu->addAction(QStringLiteral("Выход"), this, &MainWindow::close);
    });
    qDebug().noquote() << Q_FUNC_INFO << "complited";
}

// A refusal is reported to the dialog at once. A granted login is not yet a success: authSuccess
// waits for onCacheOpened, when the components have started.
void MainWindow::onLoginFinished(const LoginResult &login)
{
    emit loginResultArrived(login.granted);
    d->components.setEnabled(login.granted);
    d->status->showLogin(login);
    if (!login.granted)
        emit authFailed();
}

void MainWindow::onCacheOpened(const LoginResult &login)
{
    d->status->showLoggedIn(login);
    qInfo() << "[MainWindow] Start";
    d->components.start(login);
    emit authSuccess();
}

// Only begins the reset. The components report the end through resetFinished, and onReset then
// lets the session finish its part.
void MainWindow::reset()
{
    qInfo() << "[MainWindow] Reset";
    d->components.reset();
}

// Every component has finished its reset (or the wait for them was given up).
void MainWindow::onReset()
{
    d->components.endReset();
    d->session->finishReset();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (d->terminated)
        return;
    qInfo() << "Closing application...";
    // Before the window hides, which hides the docks and unticks their
    // buttons: the events page stores its charts button as the operator left it.
    if (d->monitoring)
        d->monitoring->showFirstPage();
    // Set before the connection is closed, so that a pending init gives up and another close event
    // returns early instead of asking again.
    setIsTerminated(true);
    d->session->closeConnection();
}

void MainWindow::terminate()
{
    // Three paths lead here, and one shutdown often takes more than one of them; only the first
    // does the work.
    if (d->tornDown)
        return;
    d->tornDown = true;
    d->terminated = true;
    qInfo() << "[MainWindow] Terminate";

    if (d->monitoring)
        d->monitoring->showFirstPage();
    // Cuts every connection from the shared state, so a change made to it during the teardown
    // calls no slot of a component already torn down.
    disconnect(&d->commonData, nullptr, nullptr, nullptr);
    d->session->silence();
    d->components.disconnectAll();
    teardownComponents();
    // The cache closes after the components' teardown, and the connection goes last, so both are
    // still there while each component winds up.
    d->session->closeCache();
    if (d->session->client())
        qInfo() << "[MainWindow] Terminate: connection";
    d->session->releaseConnection();
    qInfo() << "[MainWindow] Terminate complited";
    emit teardownFinished();
}

bool MainWindow::event(QEvent *event)
{
    // The helpers act after Qt has handled the event and do not alter the result. They are tested
    // for null because a child object made in the constructor already sends ChildAdded here before
    // sizeKeeper is set.
    const bool handled = QMainWindow::event(event);
    if (d->screenFit)
        d->screenFit->afterEvent(event);
    if (d->sizeKeeper)
        d->sizeKeeper->afterEvent(event);
    return handled;
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Tests single bits, not the whole mask, so Ctrl+Shift+Alt+F works as well.
    if (event->key() == Qt::Key_F && (mods & Qt::ShiftModifier) && (mods & Qt::AltModifier)) {
        qDebug() << "secret code F";
        emit reloadViewsRequested();
    }
}

// GuardMode and CustomTimeZone are not read again here; init reads them once.
void MainWindow::applySettings()
{
    qInfo() << "Applying settings...";
    d->session->applyConnectionSettings();
    d->commonData.debug = d->settings->value(QStringLiteral("Debug"), false).toBool();
    d->components.applySettings();
}
