#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QSound>
#include <QStatusBar>
#include <QTimeZone>
#include <QTimer>
#include <QtDebug>

#include "alarms/alarmscomponent.h"
#include "appsettings/appsettings.h"
#include "charts/chartscomponent.h"
#include "devicecmd/devicecmdcomponent.h"
#include "dialogauth/dialogauth.h"
#include "events/eventscomponent.h"
#include "gallery/gallerycomponent.h"
#include "dialogdeviceeditor/deviceeditorcomponent.h"
#include "general/accountsettings.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/protectedstorage.h"
#include "general/sharednames.h"
#include "general/useraccount.h"
#include "general/utils.h"
#include "geocoder/geocodercomponent.h"
#include "helppages/helppages.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "iconsdownloader/iconsdownloader.h"
#include "infographic/infographiccomponent.h"
#include "localdatabase/localdatabase.h"
#include "mapactions/mapactions.h"
#include "mapview/maplayercomponent.h"
#include "mapview/mapviewcomponent.h"
#include "geozones/geozonescomponent.h"
#include "reports/reportscomponent.h"
#include "plugins/pluginscomponent.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "monitoringwidget/monitoringwidget.h"
#include "settings/settingscomponent.h"
#include "notices/noticescomponent.h"
#include "shell/loginreply.h"
#include "shell/shellcomponent.h"
#include "shell/shellmenus.h"
#include "startup/startup.h"
#include "updater/updateflow.h"
#include "websocketclient/mywebsocketclient.h"

namespace {
int g_initDelayMs = 500;
// How long closing waits for the connection to say goodbye before the
// teardown runs anyway.
constexpr int kCloseGraceMs = 3000;
}


// ---------------------------------------------------------------------------
// The components: the order of creation and the order of teardown

void MainWindow::createComponents()
{
    const ShellServices &s = d->services;
    d->geocoder = d->add("geocoder", new GeocoderComponent(s, this));
    d->monitoring = d->add("monitoring dock", new MonitoringComponent(s, this));
    d->map = d->add("map view", new MapViewComponent(s, this));
    d->mapLayer = d->add("map layer", new MapLayerComponent(s, d->map->scriptsManager(), this));
    d->geozones = d->add("geozones", new GeoZonesComponent(s, d->map->scriptsManager(), this));
    d->icons = d->add("icons downloader", new IconsDownloader(s, this));
    d->mapActions = d->add("map actions", new MapActions(s, this));
    d->helpPages = d->add("help pages", new HelpPages(s, this));
    d->updates = d->add("updater", new UpdateFlow(s, d->updaterHooks, this));
    d->plugins = d->add("plug-ins", new PluginsComponent(s, this));
    d->alarms = d->add("alarms", new AlarmsComponent(s, this));
    d->events = d->add("events page", new EventsComponent(s, this));
    d->charts = d->add("charts dock", new ChartsComponent(s, this));
    d->reports = d->add("reports page", new ReportsComponent(s, this));
    d->gallery = d->add("gallery", new GalleryComponent(s, this));
    d->settingsDialog = d->add("settings dialog", new SettingsComponent(s, this));
    d->deviceCmd = d->add("command console", new DeviceCmdComponent(s, this));
    d->deviceEditor = d->add("object editor", new DeviceEditorComponent(s, this));
    d->notices = d->add("notices", new NoticesComponent(s, this));
    d->infographic = d->add("infographic", new InfographicComponent(s, this));
}

// Components that use what another one owns go before it; the monitoring
// dock, whose pages the others reach, goes last.
QList<ShellComponent *> MainWindow::teardownOrder() const
{
    return {d->updates, d->geozones, d->mapLayer, d->notices, d->icons, d->plugins, d->mapActions, d->helpPages,
            d->alarms, d->deviceEditor, d->deviceCmd, d->settingsDialog, d->charts, d->events, d->reports,
            d->gallery, d->geocoder, d->map, d->infographic, d->monitoring};
}

// ---------------------------------------------------------------------------

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
    , d(new MainWindowPrivate)
{
    Q_INIT_RESOURCE(theme);
    d->settings = AppSettings::open().release();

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
    terminate();
    if (d->updates)
        d->updates->installIfRequested();
    qDeleteAll(d->components);
    d->components.clear();
    delete d->settings;
    d->settings = nullptr;
    delete d;
}

QSize MainWindow::sizeHint() const
{
    return QSize(800, 600);
}

const ShellServices &MainWindow::services() const { return d->services; }
WebSocketClient *MainWindow::client() const { return d->connection; }
CommonData *MainWindow::commonData() const { return &d->commonData; }
UserAccount *MainWindow::account() const { return &d->account; }
QSettings *MainWindow::settings() const { return d->settings; }
HintLayout *MainWindow::hintLayout() const { return d->hintLayout; }
MonitoringWidget *MainWindow::monitoringWidget() const { return d->monitoring ? d->monitoring->dock() : nullptr; }
QWidget *MainWindow::mapView() const { return d->mapView; }
double MainWindow::scaleRatio() const { return d->scaleRatio; }
bool MainWindow::isTerminated() const { return d->terminated; }
int MainWindow::exitCode() const { return d->exitCode; }

void MainWindow::setIsTerminated(bool isTerminated)
{
    d->terminated = isTerminated;
    emit isTerminatedChanged();
}

void MainWindow::setUpdaterHooks(const UpdaterHooks &hooks)
{
    d->updaterHooks = hooks;
    if (d->updates)
        d->updates->setHooks(hooks);
}

void MainWindow::setInitDelayForTest(int ms)
{
    g_initDelayMs = ms;
}

// ---------------------------------------------------------------------------
// What the window offers the components

QWidget *MainWindow::mainWidget() { return this; }
QWidget *MainWindow::centralArea() { return centralWidget(); }

void MainWindow::addDock(Qt::DockWidgetArea area, QDockWidget *dock)
{
    addDockWidget(area, dock);
}

void MainWindow::tabifyDock(QDockWidget *beside, QDockWidget *dock)
{
    const Qt::DockWidgetArea area = beside ? dockWidgetArea(beside) : Qt::NoDockWidgetArea;
    if (area == Qt::NoDockWidgetArea) {
        addDockWidget(Qt::LeftDockWidgetArea, dock);
        return;
    }
    addDockWidget(area, dock);
    tabifyDockWidget(beside, dock);
}

void MainWindow::addStatusWidget(QWidget *widget)
{
    statusBar()->addPermanentWidget(widget, 0);
}

void MainWindow::removeStatusWidget(QWidget *widget)
{
    statusBar()->removeWidget(widget);
}

void MainWindow::addMenuBarMenu(QMenu *menu)
{
    QAction *before = nullptr;
    const QList<QAction *> entries = menuBar()->actions();
    for (QAction *entry : entries) {
        if (entry->menu() && entry->text() == QStringLiteral("Помощь"))
            before = entry;
    }
    menuBar()->insertMenu(before, menu);
}

QMainWindow *MainWindow::pluginWindow()
{
    return this;
}

QMessageBox *MainWindow::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, title, text, buttons, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

void MainWindow::closeWindow()
{
    close();
}

// ---------------------------------------------------------------------------
// Initialisation

void MainWindow::init()
{
    if (d->initDone || d->terminated)
        return;
    d->initDone = true;
    qInfo() << "Begin application init";

    connect(&d->database, &LocalDatabase::databaseOpened, this, &MainWindow::onDatabaseOpened);
    connect(&d->database, &LocalDatabase::databaseFailed, this, [this] {
        d->exitCode = 1;
        close();
    });
    setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::North);
    initStatusBar();

    QSettings &s = *d->settings;
    d->commonData.guardMode = s.value(QStringLiteral("GuardMode"), false).toBool();
    d->commonData.setCustomTimeZone(s.value(QStringLiteral("CustomTimeZone"), -1).toInt(), localUtcOffset());

    // The central area that the map fills; every toast of the program stacks over it.
    d->mapView = new QWidget(this);
    d->mapView->setObjectName(QStringLiteral("mapArea"));
    d->hintLayout = new HintLayout(d->mapView);
    d->mapView->setLayout(d->hintLayout);
    setCentralWidget(d->mapView);

    d->account = AccountSettings::readAccount(s);
    initConnection();

    d->services.client = d->connection;
    d->services.settings = d->settings;
    d->services.account = &d->account;
    d->services.commonData = &d->commonData;
    d->services.hintLayout = d->hintLayout;
    d->services.host = this;
    d->services.scaleRatio = d->scaleRatio;
    d->services.database = SharedNames::MainDatabase;

    createComponents();
    Q_ASSERT(QSet<ShellComponent *>(d->components.cbegin(), d->components.cend())
             == QSet<ShellComponent *>(teardownOrder().cbegin(), teardownOrder().cend()));
    for (ShellComponent *component : qAsConst(d->components)) {
        connect(component, &ShellComponent::resetFinished, this, [this, component] { onComponentReset(component); });
        if (!component->init()) {
            QTimer::singleShot(50, Qt::PreciseTimer, this, &MainWindow::showStartFailure);
            return;
        }
    }

    if (d->commonData.guardMode) {
        d->baseTitle = QStringLiteral("%1 %2 / Пульт охраны")
                           .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        setWindowTitle(d->baseTitle);
    }

    initMainMenu();
    connectComponents();

    qInfo() << "End application init";
    onInitComplited(true);
}

void MainWindow::initConnection()
{
    QSettings &s = *d->settings;
    d->connection = new MyWebSocketClient(QString(), d->account.login, d->account.userPassword,
                                          d->account.database, AccountSettings::clientKey(s));
    const int customTimeZone = d->commonData.customTimeZone;
    d->connection->setTimezone(customTimeZone != -1 ? customTimeZone : localUtcOffset());
    d->connection->setServerList(
        s.value(QStringLiteral("ServersList"), Startup::defaultServersList()).toString().split(QLatin1Char(';')));
    d->connection->setServerConfig(s.value(QStringLiteral("Server"), QString()).toString());
    d->connection->setClientVersion(QCoreApplication::applicationVersion());
    d->connection->setClientName(QCoreApplication::applicationName());
    connect(d->connection, &WebSocketClient::connected, this, &MainWindow::onConnected);
    connect(d->connection, &WebSocketClient::bytesDownloaded, this, &MainWindow::updateTrafficStat);
    connect(d->connection, &WebSocketClient::onSocketBytesUploaded, this, &MainWindow::updateTrafficStat);
    connect(d->connection, &WebSocketClient::netError, this, &MainWindow::onNetworkError);
    connect(d->connection, &WebSocketClient::netSuccess, this, &MainWindow::onNetworkSuccess);
    connect(d->connection, &WebSocketClient::disconnected, this, &MainWindow::onDisconnected);
    connect(d->connection, &WebSocketClient::newAuthRequested, this, &MainWindow::reset);
    connect(d->connection, &WebSocketClient::authChanged, this, &MainWindow::onAuthChanged);
    if (d->hintLayout)
        connect(d->connection, &WebSocketClient::packetError, this, &MainWindow::onPacketError);
}

void MainWindow::onInitComplited(bool res)
{
    if (!res) {
        QTimer::singleShot(50, Qt::PreciseTimer, this, &MainWindow::showStartFailure);
        return;
    }
    for (ShellComponent *component : qAsConst(d->components))
        component->setEnabled(false);
    applySettings();

    const QString demo = AccountSettings::demoLogin(*d->settings);
    if (d->settings->value(QLatin1String(AccountSettings::kUser), demo).toString() == demo)
        showAuthDialog();
    else
        d->connection->setIsActive(true);
}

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
    const UserAccount stored = AccountSettings::readAccount(*d->settings);
    dialog->setLoginData(stored.login, stored.userPassword, stored.database);
    connect(this, &MainWindow::authSuccess, dialog, &DialogAuth::onAuthSuccess);
    connect(this, &MainWindow::authFailed, dialog, &DialogAuth::onAuthFailed);
    connect(dialog, &DialogAuth::tryLogin, d->connection,
            qOverload<const QString &, const QString &, const QString &, const QString &>(&WebSocketClient::getAuth));
    dialog->show();
}

void MainWindow::initStatusBar()
{
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setWindowIcon(QIcon(AppInfo::programFile(QStringLiteral("logo/favicon.ico"))));
    d->baseTitle = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                               QCoreApplication::applicationVersion());
    setWindowTitle(d->baseTitle);
    d->statusLabel = new QLabel(QStringLiteral("Связь отсутствует"), this);
    d->statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusBar()->addPermanentWidget(d->statusLabel, 0);
    statusBar()->show();
}

void MainWindow::initMainMenu()
{
    qDebug().noquote() << Q_FUNC_INFO << "start";
    ShellMenus::build(menuBar(), d->components, [this](MenuSection section, QMenu *menu) {
        if (section == MenuSection::ConnectionLogin)
            menu->addAction(QStringLiteral("Авторизация"), this, &MainWindow::showAuthDialog);
        else if (section == MenuSection::ConnectionExit)
            menu->addAction(QStringLiteral("Выход"), this, &MainWindow::close);
    });
    qDebug().noquote() << Q_FUNC_INFO << "complited";
}

// ---------------------------------------------------------------------------
// Login result, start, reset and shutdown

void MainWindow::onAuthChanged()
{
    if (d->resetting) {
        // The reset after a new login request is still running; the result is
        // handled once it has finished.
        d->authPending = true;
        return;
    }
    processAuthResult();
}

void MainWindow::processAuthResult()
{
    d->authPending = false;
    emit loginResultArrived();
    const PBAuth auth = d->connection->lastAuth();
    qDebug().noquote() << Q_FUNC_INFO << "idUser:" << auth.iduser();

    const bool authorized = d->connection->isAuth();
    for (ShellComponent *component : qAsConst(d->components))
        component->setEnabled(authorized);

    if (!authorized) {
        qInfo() << "Auth failed";
        if (d->hintLayout) {
            if (d->loginErrorHint)
                d->hintLayout->removeHint(d->loginErrorHint);
            d->loginErrorHint = d->hintLayout->addHint(QStringLiteral("Ошибка авторизации пользователя"), 1, 0, 200);
        }
        emit authFailed();
        const QString error = d->connection->lastError();
        if (!error.isEmpty())
            showMessage(QMessageBox::Warning, QStringLiteral("Ошибка авторизации"), error);
        setWindowTitle(d->baseTitle);
        return;
    }

    if (d->connection->database() != d->account.database)
        qInfo() << "Server changed";
    d->account.idGroup = auth.idgroup();
    d->account.idOrg = auth.idorg();
    d->account.idUser = auth.iduser();
    d->account.database = d->connection->database();
    d->account.login = d->connection->login();
    d->account.userPassword = d->connection->password();

    const LoginReply reply = LoginReply::parse(auth.data());
    d->account.isAdmin = reply.isAdmin;
    // Written under the key that init reads: INI keys differ by case on Linux.
    AccountSettings::setClientKey(*d->settings, d->connection->clientKey());

    if (reply.serverTime != 0) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (LoginReply::clockDiffers(reply.serverTime, now))
            showMessage(QMessageBox::Warning, QStringLiteral("Предупреждение"),
                        QStringLiteral("Системное время установлено неверно, проверьте настройки "
                                       "часового пояса и времени вашего компьютера."));
        qInfo() << "Time checks" << reply.serverTime << now << (now + 120 < reply.serverTime)
                << (now - reply.serverTime > 180);
    }

    d->commonData.urls = reply.urls;
    // The installation key is a credential: the log only tells whether there is one.
    qInfo().noquote() << "Auth success, login, clientKey:" << d->account.login << "id_user:" << d->account.idUser
                      << (d->connection->clientKey().isEmpty() ? "none" : "given");
    qInfo() << "Is admin:" << d->account.isAdmin;
    qInfo() << "Server urls" << d->commonData.urls;

    const QString folder = SharedNames::dataFolder();
    if (d->settings->value(QStringLiteral("CleanData"), false).toBool()) {
        qWarning() << "Cleanup user data";
        for (const QString &sub : {QStringLiteral("/content"), QStringLiteral("/data"), QStringLiteral("/images"),
                                   QStringLiteral("/tmp"), QStringLiteral("/downloads")})
            QDir(folder + sub).removeRecursively();
        d->settings->setValue(QStringLiteral("CleanData"), false);
    }

    QString title = d->baseTitle + QStringLiteral(" / ") + d->account.login;
    const int zone = d->commonData.customTimeZone;
    if (zone != -1) {
        const QString zoneName = d->commonData.timeZones.value(zone);
        title += QStringLiteral(" / ")
                 + (zoneName.isEmpty() ? QTimeZone::systemTimeZone().displayName(QTimeZone::GenericTime,
                                                                                  QTimeZone::LongName, QLocale())
                                       : zoneName);
    }
    setWindowTitle(title);

    const QString localFile = LocalDatabase::accountDatabasePath(folder, d->account.database, d->account.idUser);
    if (!d->database.openDatabase(localFile, AppInfo::programFile(QStringLiteral("data/mon.db2.ref")), SharedNames::MainDatabase)) {
        d->exitCode = 1;
        close();
    }
}

void MainWindow::onDatabaseOpened()
{
    // A preparation that ends after the login was lost must not start the
    // components: the reset has run already and the next login prepares anew.
    if (d->resetting || d->connectionLost || !d->connection || !d->connection->isAuth()) {
        qInfo() << "[MainWindow] The login ended while its database was prepared";
        if (!d->resetting)
            LocalDatabase::closeDatabase(SharedNames::MainDatabase);
        return;
    }
    LocalDatabase::recordLogin(SharedNames::MainDatabase, d->account);

    if (d->hintLayout) {
        if (d->loginErrorHint)
            d->hintLayout->removeHint(d->loginErrorHint);
        if (!d->connectionHint)
            d->hintLayout->addHint(QStringLiteral("Авторизация пользователя [%1] на сервере [%2] успешна")
                                       .arg(d->account.login, d->account.database),
                                   0, 3000, 200);
    }

    if (d->account.login == AccountSettings::demoLogin(*d->settings)) {
        d->commonData.demoMode = true;
        if (!d->demoHint && d->hintLayout)
            d->demoHint = d->hintLayout->addHint(
                QStringLiteral("Демонстрационный вход. Режим ограниченного функционала."), 0, 0, 200);
    } else {
        if (d->demoHint && d->hintLayout)
            d->hintLayout->removeHint(d->demoHint);
        d->demoHint = nullptr;
        d->commonData.demoMode = false;
    }

    start();
    emit authSuccess();
}

void MainWindow::start()
{
    qInfo() << "[MainWindow] Start";
    for (ShellComponent *component : qAsConst(d->components))
        component->start();
}

void MainWindow::onConnected()
{
    const QStringList server = d->settings->value(QStringLiteral("Server"), QStringLiteral("auto"))
                                   .toString()
                                   .split(QLatin1Char(';'));
    if (server.first() == QLatin1String("auto"))
        d->settings->setValue(QStringLiteral("Server"), QStringLiteral("auto;") + d->connection->rootUrl());
    // A clean close reported no network error, so no netSuccess follows: the
    // connection is back all the same.
    if (d->connectionLost)
        onNetworkSuccess();
}

void MainWindow::onDisconnected()
{
    // A clean close by the server or our own keep-alive close is as much a
    // loss as a socket error; a connection switched off (a refused login)
    // was not lost and will not come back by itself.
    if (d->connection && d->connection->isActive())
        onNetworkError();
}

void MainWindow::onNetworkError()
{
    if (d->terminated || d->connectionLost)
        return;
    d->connectionLost = true;
    reset();
    if (d->statusLabel)
        d->statusLabel->setText(QStringLiteral("<font color='red'><b>Связь отсутствует</b></font>"));
    if (!d->connectionHint && d->hintLayout)
        d->connectionHint = d->hintLayout->addHint(QStringLiteral("Подключение к серверу..."), 2, 0, 200);
    if (d->commonData.guardMode && !d->errorSoundTimer) {
        d->errorSoundTimer = new QTimer(this);
        d->errorSoundTimer->setInterval(2000);
        connect(d->errorSoundTimer, &QTimer::timeout, this,
                [] { QSound::play(AppInfo::programFile(QStringLiteral("sounds/error.wav"))); });
        d->errorSoundTimer->start();
    }
}

void MainWindow::onNetworkSuccess()
{
    if (!d->connectionLost)
        return;
    d->connectionLost = false;
    if (d->hintLayout) {
        if (d->connectionHint)
            d->hintLayout->removeHint(d->connectionHint);
        d->connectionHint = nullptr;
        d->hintLayout->addHint(QStringLiteral("Подключение к серверу установлено"), 0, 3000, 200);
    }
    if (d->errorSoundTimer) {
        d->errorSoundTimer->stop();
        delete d->errorSoundTimer;
    }
}

void MainWindow::reset()
{
    qInfo() << "[MainWindow] Reset";
    d->resetting = true;
    if (d->components.isEmpty()) {
        onReset();
        return;
    }
    // Every component is asked first, so one that finishes at once cannot end the reset early.
    for (ShellComponent *component : qAsConst(d->components))
        d->resetPending.insert(component);
    for (ShellComponent *component : qAsConst(d->components))
        component->reset();
}

void MainWindow::onComponentReset(ShellComponent *component)
{
    if (!d->resetting || !d->resetPending.remove(component))
        return;
    if (d->resetPending.isEmpty())
        onReset();
}

void MainWindow::onReset()
{
    d->resetPending.clear();
    LocalDatabase::closeDatabase(SharedNames::MainDatabase);
    d->resetting = false;
    qInfo() << "MainWindow reset completed";
    if (d->authPending && !d->terminated)
        processAuthResult();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (d->terminated)
        return;
    qInfo() << "Closing application...";
    setIsTerminated(true);
    // Without an open socket there is no goodbye to wait for.
    if (d->connection && d->connection->isActive() && d->connection->isConnected()) {
        connect(d->connection, &WebSocketClient::disconnected, this, &MainWindow::terminate);
        d->connection->setIsActive(false);
        // A server that never answers the close must not keep the program alive.
        QTimer::singleShot(kCloseGraceMs, this, &MainWindow::terminate);
    } else {
        terminate();
    }
}

void MainWindow::terminate()
{
    if (d->tornDown)
        return;
    d->tornDown = true;
    d->terminated = true;
    qInfo() << "[MainWindow] Terminate";

    disconnect(&d->commonData, nullptr, nullptr, nullptr);
    if (d->connection)
        disconnect(d->connection, nullptr, nullptr, nullptr);
    for (ShellComponent *component : qAsConst(d->components))
        disconnect(component, nullptr, nullptr, nullptr);
    if (!d->components.isEmpty()) {
        for (ShellComponent *component : teardownOrder()) {
            qInfo().noquote() << "[MainWindow] Terminate:" << component->objectName();
            component->teardown();
        }
    }

    // A preparation still running on the pool uses connections of its own.
    disconnect(&d->database, nullptr, this, nullptr);
    d->database.abandon();
    LocalDatabase::closeAllConnections();
    if (d->connection) {
        qInfo() << "[MainWindow] Terminate: connection";
        d->connection->deleteLater();
        d->connection = nullptr;
    }
    qInfo() << "[MainWindow] Terminate complited";
    emit teardownFinished();
}

// ---------------------------------------------------------------------------
// Status bar, settings and keys

void MainWindow::updateTrafficStat(qlonglong size)
{
    if (size < 0)
        return;
    d->commonData.traffic += size;
    if (d->statusLabel)
        d->statusLabel->setText(QStringLiteral("Трафик: %1").arg(formatBytes(quint64(d->commonData.traffic))));
}

void MainWindow::onPacketError(int code, const QString &text)
{
    Q_UNUSED(code)
    if (d->hintLayout)
        d->hintLayout->addHint(text, 1, 7000, 200);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_F && (mods & Qt::ShiftModifier) && (mods & Qt::AltModifier)) {
        qDebug() << "secret code F";
        emit reloadViewsRequested();
    }
}

void MainWindow::applySettings()
{
    qInfo() << "Applying settings...";
    applyConnectionSettings();
    d->commonData.debug = d->settings->value(QStringLiteral("Debug"), false).toBool();
    for (ShellComponent *component : qAsConst(d->components))
        component->applySettings();
}

void MainWindow::applyConnectionSettings()
{
    if (!d->connection)
        return;
    const ConnectionSettings wanted = ConnectionSettings::read(*d->settings);
    // Handing the client its server closes a live connection, and a reconnect
    // empties every view until the next login: only a new server or proxy
    // is worth that.
    if (d->appliedConnection && !wanted.differsFrom(*d->appliedConnection)) {
        qInfo() << "[MainWindow] Server and proxy unchanged; the connection stays";
        return;
    }
    d->appliedConnection = wanted;
    d->connection->setProxySettings(wanted.proxyEnabled, wanted.proxyHost, wanted.proxyPort, wanted.proxyUser,
                                    wanted.proxyPassword);
    d->connection->setServerConfig(wanted.server);
}
