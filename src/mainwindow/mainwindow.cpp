#include "mainwindow/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSound>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebView>
#include <QtDebug>

#include "dialogauth/dialogauth.h"
#include "general/accountsettings.h"
#include "general/commondata.h"
#include "general/protectedstorage.h"
#include "general/sqlquery.h"
#include "general/useraccount.h"
#include "general/utils.h"
#include "hintlabel.h"
#include "hintlayout.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/iconsdownloadmanager.h"
#include "devicestab.h"
#include "devicestabmessages.h"
#include "ui_devicestab.h"
#include "localdatabase/localdatabase.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "splash/splashwhatnew.h"
#include "startup/startup.h"
#include "textviewer/textviewer.h"
#include "websocketclient/mywebsocketclient.h"
#include "webscriptsmanager/scriptliteral.h"

namespace {
int g_initDelayMs = 500;
// How long closing waits for the connection to say goodbye before the
// teardown runs anyway.
constexpr int kCloseGraceMs = 3000;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
}

class MainWindowPrivate
{
public:
    MyWebSocketClient *connection = nullptr;
    LocalDatabase database;
    double scaleRatio = 1.0;
    bool terminated = false;
    bool resetting = false;
    UserAccount account;
    CommonData commonData;
    QPointer<UpdateCheck> updater;
    bool updatesReady = false;
    bool installOnExit = false;
    QPointer<QPushButton> updateButton;
    MonitoringWidget *monitoringWidget = nullptr;
    QSettings *settings = nullptr;
    QLabel *statusLabel = nullptr;
    HintLayout *hintLayout = nullptr;
    QPointer<HintLabel> connectionHint;
    QWidget *mapView = nullptr;
    QPointer<QTimer> errorSoundTimer;
    QAction *geozonesAction = nullptr;
    QPointer<HintLabel> demoHint;
    QPointer<HintLabel> loginErrorHint;
    IconsDownloadManager *iconsDownloader = nullptr;
    QString baseTitle;

    UpdaterHooks updaterHooks;
    // A login result that arrived while a reset was still running.
    bool authPending = false;
    // The connection is down and the loss has been handled once.
    bool connectionLost = false;
    bool initDone = false;
    bool tornDown = false;
    int exitCode = 0;
};

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
    , d(new MainWindowPrivate)
{
    Q_INIT_RESOURCE(theme);
    d->settings = new QSettings(dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
    d->settings->setIniCodec("UTF-8");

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
    if (d->installOnExit && d->updatesReady && d->updaterHooks.installUpdates)
        d->updaterHooks.installUpdates();
    delete d->settings;
    d->settings = nullptr;
    delete d;
}

QSize MainWindow::sizeHint() const
{
    return QSize(800, 600);
}

WebSocketClient *MainWindow::client() const { return d->connection; }
CommonData *MainWindow::commonData() const { return &d->commonData; }
UserAccount *MainWindow::account() const { return &d->account; }
QSettings *MainWindow::settings() const { return d->settings; }
HintLayout *MainWindow::hintLayout() const { return d->hintLayout; }
MonitoringWidget *MainWindow::monitoringWidget() const { return d->monitoringWidget; }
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
}

void MainWindow::setInitDelayForTest(int ms)
{
    g_initDelayMs = ms;
}

QString MainWindow::localDatabasePath(const QString &dataFolder, const QString &database, int idUser)
{
    QString name = database.toLower();
    for (QChar &c : name) {
        const bool safe = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                          || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        if (!safe)
            c = QLatin1Char('_');
    }
    return LocalDatabase::localDatabasePath(dataFolder, name, idUser);
}

QMap<QString, QString> MainWindow::urlsFrom(const QJsonObject &urls)
{
    QMap<QString, QString> map;
    for (auto it = urls.constBegin(); it != urls.constEnd(); ++it)
        map.insert(it.key(), it.value().isString() ? it.value().toString() : QString());
    return map;
}

bool MainWindow::clockDiffers(qint64 serverTime, qint64 now)
{
    if (serverTime == 0)
        return false;
    return now + 120 < serverTime || now - serverTime > 180;
}

int MainWindow::noticeObjectId(const QJsonObject &notice)
{
    const QJsonValue receiver = notice.value(QStringLiteral("receiverData"));
    if (receiver.isUndefined())
        return -1;
    const QJsonObject data = QJsonDocument::fromJson(receiver.toString().toUtf8()).object();
    const QJsonValue idDev = data.value(QStringLiteral("idDev"));
    if (idDev.isUndefined())
        return -1;
    return idDev.isDouble() ? idDev.toInt() : 0;
}

QString MainWindow::noticePopupScript(const QJsonObject &notice)
{
    return QStringLiteral("openNoticePopup(%1);")
        .arg(ScriptLiteral::json(notice));
}

QString MainWindow::noticeAddressScript(const QString &address)
{
    return QStringLiteral("appendAddressToNoticePopup(%1);").arg(ScriptLiteral::string(address));
}

QString MainWindow::screenshotFileName(const QString &folder, const QString &objectName,
                                       const QDateTime &time)
{
    // An object name is text from the server: it may name a file, never a folder.
    QString safe;
    for (const QChar c : objectName) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            safe.append(c);
        else
            safe.append(QLatin1Char('_'));
    }
    safe = safe.simplified().left(80);
    QString name = QStringLiteral("Карта ");
    if (!safe.isEmpty())
        name += QLatin1Char('\'') + safe + QStringLiteral("' ");
    name += time.toString(QStringLiteral("dd-MM-yy HH-mm"));
    return folder + QLatin1Char('/') + name;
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

    // The map view (MyWebView) becomes the central widget here, with "jsTimeout"
    // (default 1000 ms) as its script runner's timeout-check interval. Until it
    // exists a plain area stands in its place so the toasts have somewhere to go.
    d->mapView = new QWidget(this);
    d->mapView->setObjectName(QStringLiteral("mapArea"));
    d->hintLayout = new HintLayout(d->mapView);
    d->mapView->setLayout(d->hintLayout);
    setCentralWidget(d->mapView);

    d->account = AccountSettings::readAccount(s);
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
    // The map view starts here with the shared state's "maps" address.

    connect(d->connection, &WebSocketClient::bytesDownloaded, this, &MainWindow::updateTrafficStat);
    connect(d->connection, &WebSocketClient::onSocketBytesUploaded, this, &MainWindow::updateTrafficStat);
    connect(d->connection, &WebSocketClient::netError, this, &MainWindow::onNetworkError);
    connect(d->connection, &WebSocketClient::netSuccess, this, &MainWindow::onNetworkSuccess);
    connect(d->connection, &WebSocketClient::disconnected, this, &MainWindow::onDisconnected);
    connect(d->connection, &WebSocketClient::newAuthRequested, this, &MainWindow::reset);
    connect(d->connection, &WebSocketClient::authChanged, this, &MainWindow::onAuthChanged);
    connect(d->connection, &MyWebSocketClient::newAppUpdatesAvaible, this, [this](const PBAppUpdates &updates) {
        if (d->updateButton || d->updatesReady)
            return;
        if (updates.has_source() && d->updaterHooks.setUpdatesPath)
            d->updaterHooks.setUpdatesPath(QString::fromStdString(updates.source()));
        checkForUpdates(false, false);
    });
    if (d->hintLayout)
        connect(d->connection, &WebSocketClient::packetError, this, &MainWindow::onPacketError);

    initNoticesWidget();

    d->monitoringWidget = new MonitoringWidget(this);
    connect(d->monitoringWidget, &MonitoringWidget::reseted, this, &MainWindow::onReset);
    d->monitoringWidget->setClient(d->connection);
    d->monitoringWidget->settings = d->settings;
    d->monitoringWidget->account = &d->account;
    d->monitoringWidget->setCommonData(&d->commonData);

    // The geocoder (Geocoder on the connection, "GeocoderExclude" as its
    // excluded words) is created here and handed to the monitoring dock.

    if (!d->monitoringWidget->init()) {
        QTimer::singleShot(50, Qt::PreciseTimer, this, &MainWindow::showStartFailure);
        return;
    }

    // The plug-ins manager loads its plug-ins here; the "plugins" arrays of
    // their "server" objects, without repeats and in load order, go to the
    // connection's setData as {"plugins": [...]}.

    addDockWidget(Qt::LeftDockWidgetArea, d->monitoringWidget);

    // The web map is created here on the map view's script runner and the
    // shared state, with the object list, the events list and the hint layout.

    if (d->commonData.guardMode)
        initAlarmWidget();
    else
        d->monitoringWidget->devicesTab()->ui()->btnMuteSound->hide();

    // The geozones controller is created here (script runner, connection,
    // account; its main window pointer; setGeozonesVisible("GeoZonesLayer")),
    // followed by the double-click link from the reports page's geozone list.

    initMainMenu();
    initIconsDownloadManager();
    connectWidgets();

    qInfo() << "End application init";
    onInitComplited(true);
}

void MainWindow::onInitComplited(bool res)
{
    if (!res) {
        QTimer::singleShot(50, Qt::PreciseTimer, this, &MainWindow::showStartFailure);
        return;
    }
    if (d->monitoringWidget)
        d->monitoringWidget->setEnabled(false);
    // The geozones dock (setWidgetEnabled(false)) and the notices dock are
    // disabled here as well until a login succeeds.

    applySettings();
    QTimer::singleShot(1000, Qt::PreciseTimer, this, [this] { checkForUpdates(false, true); });

    const QString demo = AccountSettings::demoLogin(*d->settings);
    if (d->settings->value(QLatin1String(AccountSettings::kUser), demo).toString() == demo)
        showAuthDialog();
    else
        d->connection->setIsActive(true);
}

void MainWindow::showStartFailure()
{
    QMessageBox *box = openMessageBox(QMessageBox::Critical, QStringLiteral("Критическая ошибка"),
                                      QStringLiteral("Ошибка запуска программы. Переустановка программы "
                                                     "поможет решить эту проблему"));
    connect(box, &QMessageBox::finished, this, &MainWindow::close);
}

void MainWindow::showAuthDialog()
{
    auto *dialog = new DialogAuth(this, d->scaleRatio);
    dialog->setSettings(d->settings);
    const UserAccount stored = AccountSettings::readAccount(*d->settings);
    dialog->setLoginData(stored.login, stored.userPassword, stored.database);
    connect(this, &MainWindow::authSuccess, dialog, &DialogAuth::onAuthSuccess);
    connect(this, &MainWindow::authFailed, dialog, &DialogAuth::onAuthFailed);
    connect(dialog, &DialogAuth::tryLogin, d->connection,
            qOverload<const QString &, const QString &, const QString &, const QString &>(&WebSocketClient::getAuth));
    dialog->show();
}

bool MainWindow::initStatusBar()
{
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setWindowIcon(QIcon(QStringLiteral("./logo/favicon.ico")));
    d->baseTitle = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                               QCoreApplication::applicationVersion());
    setWindowTitle(d->baseTitle);
    d->statusLabel = new QLabel(QStringLiteral("Связь отсутствует"), this);
    d->statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusBar()->addPermanentWidget(d->statusLabel, 0);
    statusBar()->show();
    return true;
}

bool MainWindow::initNoticesWidget()
{
    // "Notices/ListenChannels" (default "ovlex.*", "geozones.*", "offline.*")
    // goes to the notices interface; the floating notices dock is created
    // here with the account, settings, hint layout and notices interface, its
    // onNoticeClicked to ours, init(), and its button into the status bar.
    return true;
}

bool MainWindow::initAlarmWidget()
{
    qDebug().noquote() << Q_FUNC_INFO << "start";
    d->baseTitle = QStringLiteral("%1 %2 / Пульт охраны")
                       .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    setWindowTitle(d->baseTitle);
    // The alarms manager is created here with this window and the shared
    // state, then setDevicesModel, setGeocoder, setClient, setPluginsManager.
    qDebug().noquote() << Q_FUNC_INFO << "complited";
    return true;
}

bool MainWindow::initIconsDownloadManager()
{
    qDebug().noquote() << Q_FUNC_INFO;
    if (!d->connection)
        return false;
    d->iconsDownloader = new IconsDownloadManager(d->connection, QStringLiteral("devices"), this);
    connect(d->iconsDownloader, &IconsDownloadManager::iconsUpdated, this, [] { qDebug() << "Map icons updated"; });
    return true;
}

void MainWindow::connectWidgets()
{
    // Monitoring dock and web map: clearTrack -> WebMap::clearTrack, the events
    // tab's currentTracerPointChanged -> WebMap::centerMapView(lon, lat, true).
    // Monitoring dock and alarms manager: showObjectInfo, muteSoundChanged and
    // the mute button. Notices dock and web map: showNoticePopup runs
    // noticePopupScript() and, with the geocoder, noticeAddressScript().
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
    if (d->monitoringWidget)
        d->monitoringWidget->devicesTab()->startSpinner();
    const PBAuth auth = d->connection->lastAuth();
    qDebug().noquote() << Q_FUNC_INFO << "idUser:" << auth.iduser();

    const bool authorized = d->connection->isAuth();
    if (d->monitoringWidget)
        d->monitoringWidget->setEnabled(authorized);
    // GeoZones::setWidgetEnabled(authorized) and the notices dock's enabled
    // state follow here.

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
            openMessageBox(QMessageBox::Warning, QStringLiteral("Ошибка авторизации"), error);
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

    const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(auth.data())).object();
    d->account.isAdmin = data.value(QStringLiteral("isAdmin")).toBool(false);
    // Written under the key that init reads: INI keys differ by case on Linux.
    AccountSettings::setClientKey(*d->settings, d->connection->clientKey());

    const qint64 serverTime = qint64(data.value(QStringLiteral("serverTime")).toDouble(0));
    if (serverTime != 0) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (clockDiffers(serverTime, now))
            openMessageBox(QMessageBox::Warning, QStringLiteral("Предупреждение"),
                           QStringLiteral("Системное время установлено неверно, проверьте настройки "
                                          "часового пояса и времени вашего компьютера."));
        qInfo() << "Time checks" << serverTime << now << (now + 120 < serverTime) << (now - serverTime > 180);
    }

    d->commonData.urls = urlsFrom(data.value(QStringLiteral("urls")).toObject());
    // The installation key is a credential: the log only tells whether there is one.
    qInfo().noquote() << "Auth success, login, clientKey:" << d->account.login << "id_user:" << d->account.idUser
                      << (d->connection->clientKey().isEmpty() ? "none" : "given");
    qInfo() << "Is admin:" << d->account.isAdmin;
    qInfo() << "Server urls" << d->commonData.urls;

    const QString folder = dataFolder();
    const QString localFile = localDatabasePath(folder, d->account.database, d->account.idUser);
    const QString refFile = QStringLiteral("./data/mon.db2.ref");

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

    if (!openDatabase(localFile, refFile)) {
        d->exitCode = 1;
        close();
    }
}

bool MainWindow::openDatabase(const QString &localPath, const QString &refPath, const QString &connectionName)
{
    return d->database.openDatabase(localPath, refPath, connectionName);
}

void MainWindow::closeDatabase(const QString &connectionName)
{
    LocalDatabase::closeDatabase(connectionName);
}

void MainWindow::onDatabaseOpened()
{
    // A preparation that ends after the login was lost must not start the
    // components: the reset has run already and the next login prepares anew.
    if (d->resetting || d->connectionLost || !d->connection || !d->connection->isAuth()) {
        qInfo() << "[MainWindow] The login ended while its database was prepared";
        if (!d->resetting)
            closeDatabase(QStringLiteral("MAINDB"));
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"), false);
    {
        SqlQuery query(&db, QStringLiteral("[MainWindow]"));
        query.prepare(QStringLiteral("select id_user, id_org from logins where id_user = ?"));
        query.addBindValue(d->account.idUser);
        const bool known = query.exec() && query.next();
        SqlQuery write(&db, QStringLiteral("[MainWindow]"));
        if (known) {
            write.prepare(QStringLiteral("update logins set id_org = ?, id_group = ? where id_user = ?"));
            write.addBindValue(d->account.idOrg);
            write.addBindValue(d->account.idGroup);
            write.addBindValue(d->account.idUser);
        } else {
            write.prepare(QStringLiteral("insert into logins (id_user, login, id_org, id_group) values (?, ?, ?, ?)"));
            write.addBindValue(d->account.idUser);
            write.addBindValue(d->account.login);
            write.addBindValue(d->account.idOrg);
            write.addBindValue(d->account.idGroup);
        }
        write.exec();
    }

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
        if (d->monitoringWidget) {
            QTimer::singleShot(5000, Qt::CoarseTimer, this, [this] {
                // The window may have been closed meanwhile: the teardown deletes the dock.
                if (!d->monitoringWidget)
                    return;
                d->monitoringWidget->devicesTab()->showInfographic();
                d->monitoringWidget->devicesTab()->showDashboard();
            });
        }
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
    if (d->monitoringWidget)
        d->monitoringWidget->start();
    // The notices dock (setAccount, start) and the geozones (reload) start here.
    if (d->iconsDownloader)
        d->iconsDownloader->doWork();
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
    // After 2500 ms the map view restarts on the "maps" address; the geocoder
    // takes the "geocoder" address here.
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
                [] { QSound::play(QStringLiteral("./sounds/error.wav")); });
        d->errorSoundTimer->start();
    }
    // The map view shows its offline page here (MyWebView::reset).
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
    if (d->monitoringWidget)
        d->monitoringWidget->reset();
    else
        onReset();
}

void MainWindow::onReset()
{
    // The notices dock's reset (which waits for its thread) goes here.
    closeDatabase(QStringLiteral("MAINDB"));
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

    if (d->monitoringWidget)
        d->monitoringWidget->tabWidget()->setCurrentIndex(0);
    disconnect(&d->commonData, nullptr, nullptr, nullptr);
    if (d->connection)
        disconnect(d->connection, nullptr, nullptr, nullptr);
    if (d->monitoringWidget)
        disconnect(d->monitoringWidget, nullptr, nullptr, nullptr);
    // The geozones controller, the web map and the notices dock are
    // disconnected here as well.

    if (d->updater) {
        qInfo() << "[MainWindow] Terminate: updater";
        delete d->updater;
    }
    // The geozones controller, the web map and the notices dock are deleted
    // here, in that order, before the icons downloader.
    if (d->iconsDownloader) {
        qInfo() << "[MainWindow] Terminate: icons downloader";
        delete d->iconsDownloader;
        d->iconsDownloader = nullptr;
    }
    if (d->geozonesAction)
        d->settings->setValue(QStringLiteral("GeoZonesLayer"), d->geozonesAction->isChecked());
    // The plug-ins manager is deleted here.
    if (d->monitoringWidget) {
        qInfo() << "[MainWindow] Terminate: monitoring dock";
        d->monitoringWidget->close();
        delete d->monitoringWidget;
        d->monitoringWidget = nullptr;
    }
    removeUpdateButton();

    // A preparation still running on the pool uses connections of its own.
    disconnect(&d->database, nullptr, this, nullptr);
    d->database.abandon();
    closeDatabase(QStringLiteral("MAINDB"));
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
    if (d->connection) {
        qInfo() << "[MainWindow] Terminate: connection";
        d->connection->deleteLater();
        d->connection = nullptr;
    }
    qInfo() << "[MainWindow] Terminate complited";
    emit teardownFinished();
}

// ---------------------------------------------------------------------------
// Status bar and wiring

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

void MainWindow::onNoticeClicked(QJsonObject notice)
{
    const int idDev = noticeObjectId(notice);
    if (idDev < 0)
        return;
    // The devices tab's object list model makes idDev current here
    // (QmlTreeModel::setCurrentItemByTag).
    qDebug().noquote() << "[MainWindow] Notice points at object" << idDev;
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event)
    // The visible notices dock goes to the bottom right of the central widget
    // and the devices tab's infographic window to its bottom left here.
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_F && (mods & Qt::ShiftModifier) && (mods & Qt::AltModifier)) {
        qDebug() << "secret code F";
        if (d->monitoringWidget)
            d->monitoringWidget->devicesTab()->initQuickWidget();
        // EventsTab::initQuickWidget runs here.
    }
}

// ---------------------------------------------------------------------------
// Menu, settings, updates and information pages

// The devices tab's entries of the menu "Вид": the dashboard, the two switches
// and the status-line submenu.
void MainWindow::initDevicesTabMenu(QMenu *viewMenu)
{
    DevicesTab *tab = d->monitoringWidget->devicesTab();
    QAction *dashboard = viewMenu->addAction(QStringLiteral("Приборная панель"));
    dashboard->setCheckable(true);
    connect(dashboard, &QAction::triggered, tab, &DevicesTab::showDashboard);
    viewMenu->addSeparator();

    QSettings *settings = d->settings;
    QAction *hideEmpty = viewMenu->addAction(QStringLiteral("Скрывать пустые группы"));
    hideEmpty->setCheckable(true);
    connect(hideEmpty, &QAction::toggled, this, [tab, settings](bool hide) {
        tab->devicesList()->setHideEmptyGroups(hide);
        settings->setValue(QStringLiteral("HideEmptyGroups"), hide);
    });
    hideEmpty->setChecked(settings->value(QStringLiteral("HideEmptyGroups"), false).toBool());

    QAction *toolTip = viewMenu->addAction(QStringLiteral("Всплывающее окно информации"));
    toolTip->setCheckable(true);
    connect(toolTip, &QAction::toggled, this, [tab, settings](bool show) {
        tab->setShowDeviceToolTip(show);
        settings->setValue(QStringLiteral("ShowDeviceToolTip"), show);
    });
    toolTip->setChecked(settings->value(QStringLiteral("ShowDeviceToolTip"), true).toBool());

    // Ordered by their texts, as a map orders them.
    const QMap<QString, uint> bits{
        {QStringLiteral("Скорость"), 0x1},         {QStringLiteral("Топливо"), 0x2},
        {QStringLiteral("Борт. напряжение"), 0x4}, {QStringLiteral("Одометр"), 0x8},
        {QStringLiteral("Спутники"), 0x10},        {QStringLiteral("Моточасы"), 0x20},
        {QStringLiteral("Температура"), 0x40},     {QStringLiteral("Стоянка/движение"), 0x80},
        {QStringLiteral("Метки"), 0x100},          {QStringLiteral("Доп. датчики"), 0x200},
    };
    auto *statusMenu = new QMenu(QStringLiteral("Строка состояния объекта"), this);
    const uint mask = uint(tab->messages()->deviceStatusMask());
    for (auto it = bits.cbegin(); it != bits.cend(); ++it) {
        QAction *entry = statusMenu->addAction(it.key());
        entry->setCheckable(true);
        entry->setData(it.value());
        entry->setChecked((mask & it.value()) != 0);
    }
    connect(statusMenu, &QMenu::triggered, tab, &DevicesTab::onStatusMenuClicked);
    viewMenu->addMenu(statusMenu);
}

bool MainWindow::initMainMenu()
{
    qDebug().noquote() << Q_FUNC_INFO << "start";

    QMenu *connectionMenu = menuBar()->addMenu(tr("Подключение"));
    connectionMenu->addAction(QStringLiteral("Авторизация"), this, &MainWindow::showAuthDialog);
    connectionMenu->addSeparator();
    // "Настройки" opens the settings dialog on its default tab here.
    connectionMenu->addSeparator();
    connectionMenu->addAction(QStringLiteral("Выход"), this, &MainWindow::close);

    QMenu *viewMenu = menuBar()->addMenu(tr("Вид"));
    QAction *monitoringAction = viewMenu->addAction(QStringLiteral("Мониторинг"));
    monitoringAction->setCheckable(true);
    monitoringAction->setChecked(true);
    if (d->monitoringWidget) {
        connect(monitoringAction, &QAction::triggered, d->monitoringWidget, &QWidget::setVisible);
        connect(d->monitoringWidget, &QDockWidget::visibilityChanged, monitoringAction, &QAction::setChecked);
    }
    // "Менеджер геозон/маршрутов" (with the geozones controller) and "Уведомления"
    // (with the notices dock) follow here.
    if (d->monitoringWidget)
        initDevicesTabMenu(viewMenu);

    QMenu *mapMenu = menuBar()->addMenu(tr("Карта"));
    // The switches "Отображать геозоны" (geozones controller; d->geozonesAction),
    // "Группировать объекты", "Анимация на карте" and "Скрывать неактивные
    // объекты" (web map) come first here.
    mapMenu->addSeparator();
    mapMenu->addAction(QStringLiteral("Запомнить текущий вид как домашний"), this, &MainWindow::setHomeLocation);
    mapMenu->addAction(QStringLiteral("Сделать скриншот"), this, &MainWindow::takeScreenshot);

    // The plug-ins manager's own menu is added here when it has built one.

    QMenu *helpMenu = menuBar()->addMenu(tr("Помощь"));
    helpMenu->addAction(QStringLiteral("Справка"), this,
                        [this] { showHelp(QStringLiteral("Справка"), QStringLiteral("/docs/web/help.htm")); });
    helpMenu->addAction(QStringLiteral("Лицензионное соглашение"), this, [this] {
        showHelp(QStringLiteral("Лицензионное соглашение"), QStringLiteral("/docs/web/license.htm"));
    });
    helpMenu->addSeparator();
    helpMenu->addAction(QStringLiteral("Проверить обновления"), this, [this] { checkForUpdates(true, false); });
    helpMenu->addAction(QStringLiteral("Список изменений"), this, [this] {
        auto *viewer = new TextViewer(this);
        viewer->load(QStringLiteral("./changelog.htm"));
        viewer->show();
    });
    helpMenu->addAction(QStringLiteral("Обзор возможностей"), this, [this] { (new SplashWhatNew(this))->show(); });
    // The title begins with the Latin letter O.
    helpMenu->addAction(QStringLiteral("O библиотеках Qt"), this,
                        [this] { QMessageBox::aboutQt(this, QStringLiteral("O библиотеках Qt")); });
    helpMenu->addAction(QStringLiteral("О программе"), this, &MainWindow::aboutApplication);

    qDebug().noquote() << Q_FUNC_INFO << "complited";
    return true;
}

void MainWindow::applySettings()
{
    qInfo() << "Applying settings...";
    applyProxySettings();
    if (d->connection)
        d->connection->setServerConfig(d->settings->value(QStringLiteral("Server"), QStringLiteral("auto")).toString());
    d->commonData.debug = d->settings->value(QStringLiteral("Debug"), false).toBool();
    // EventsTab::setEventsFilter("Settings/EventsFilter", default true) here.
}

void MainWindow::applyProxySettings()
{
    if (!d->connection)
        return;
    const QSettings &s = *d->settings;
    d->connection->setProxySettings(s.value(QStringLiteral("Proxy/Enabled"), false).toBool(),
                                    s.value(QStringLiteral("Proxy/HostName"), QStringLiteral("localhost")).toString(),
                                    ushort(s.value(QStringLiteral("Proxy/Port"), 3128).toUInt()),
                                    s.value(QStringLiteral("Proxy/User"), QStringLiteral("user")).toString(),
                                    ProtectedStorage::readPassword(s, QStringLiteral("Proxy/Password")));
}

void MainWindow::checkForUpdates(bool userCheck)
{
    checkForUpdates(userCheck, false);
}

void MainWindow::checkForUpdates(bool userCheck, bool initCheck)
{
    Q_UNUSED(initCheck)
    removeUpdateButton();
    if (d->updater) {
        if (userCheck)
            openMessageBox(QMessageBox::Information, QStringLiteral("Обновление программы"),
                           QStringLiteral("Проверка обновлений уже выполняется."));
        return;
    }
    if (d->updatesReady) {
        QMessageBox *box = openMessageBox(QMessageBox::Question, QStringLiteral("Обновление программы"),
                                          QStringLiteral("Обновления готовы к установке, обновить программу сейчас?"),
                                          QMessageBox::Yes | QMessageBox::No);
        connect(box, &QMessageBox::finished, this, [this](int result) {
            if (result == QMessageBox::Yes)
                onInstallUpdatesRequested();
        });
        return;
    }
    if (!d->updaterHooks.createCheck) {
        qInfo() << "[MainWindow] No updater to check for updates";
        return;
    }
    d->updater = d->updaterHooks.createCheck(this, userCheck,
                                             d->settings->value(QStringLiteral("AutoInstall"), false).toBool());
    if (!d->updater)
        return;
    connect(d->updater, &UpdateCheck::updatesDownloaded, this, [this] {
        removeUpdateButton();
        d->updatesReady = true;
    });
    connect(d->updater, &UpdateCheck::newUpdatesAvaible, this, [this] {
        d->settings->setValue(QStringLiteral("HasNewUpdates"), true);
        showUpdateButton();
    });
    d->updater->doWork();
}

void MainWindow::showUpdateButton()
{
    if (d->updateButton)
        return;
    d->updateButton = new QPushButton(QStringLiteral("Обновление"));
    d->updateButton->setObjectName(QStringLiteral("updateButton"));
    d->updateButton->setStyleSheet(QStringLiteral("font: bold 8pt; color: 'firebrick'"));
    d->updateButton->setMinimumHeight(24);
    connect(d->updateButton, &QPushButton::clicked, this, [this] { checkForUpdates(true, false); });
    statusBar()->addPermanentWidget(d->updateButton, 0);
}

void MainWindow::removeUpdateButton()
{
    if (d->settings)
        d->settings->setValue(QStringLiteral("HasNewUpdates"), false);
    if (d->updateButton) {
        statusBar()->removeWidget(d->updateButton);
        delete d->updateButton;
    }
}

void MainWindow::onInstallUpdatesRequested()
{
    d->installOnExit = true;
    // Closing runs the ordered teardown, after which the process ends and the
    // destructor starts the installer.
    QTimer::singleShot(100, this, &MainWindow::close);
}

void MainWindow::aboutApplication()
{
    const QString title = QStringLiteral("О программе %1 версия %2")
                              .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    const QString text = tr("<h2>Quillmar</h2>"
                            "<p>Система спутникового мониторинга транспорта <b>ГЛОНАСС/GPS</b></p>"
                            "<br><br>"
                            "<p>Разработчики Quillmar, Россия, Казань, 2014–2026</p>"
                            "<p><a href=\"https://quillmar.example\">quillmar.example</a> · "
                            "<a href=\"mailto:support@quillmar.example\">support@quillmar.example</a></p>");
    QMessageBox *box = openMessageBox(QMessageBox::NoIcon, title, text);
    box->setTextFormat(Qt::RichText);
    box->setIconPixmap(windowIcon().pixmap(64, 64));
}

void MainWindow::showHelp(const QString &title, const QString &relativePath)
{
    const QString path = QCoreApplication::applicationDirPath() + relativePath;
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << "File is not exists" << path;
        openMessageBox(QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Файл не найден"));
        return;
    }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("helpDialog"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *view = new QWebView(dialog);
    layout->addWidget(view);
    view->load(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    dialog->show();
}

void MainWindow::showWhatsNew(int delayMs)
{
    const QString changelog = QStringLiteral("./changelog.htm");
    if (delayMs == 0) {
        auto *viewer = new TextViewer(this);
        viewer->load(changelog);
        viewer->show();
        return;
    }
    QWidget *prepared = nullptr;
    if (d->settings->value(QStringLiteral("WhatsNewIssue"), 0).toInt() > 1) {
        auto *viewer = new TextViewer(this);
        viewer->load(changelog);
        prepared = viewer;
    } else {
        prepared = new SplashWhatNew(this);
    }
    QTimer::singleShot(delayMs, prepared, &QWidget::show);
}

void MainWindow::setHomeLocation()
{
    // With the web map, "saveMapPosition();" runs on its page and the result
    // shows "Текущий вид карты установлен как домашний" or "Ошибка сохранения
    // вида карты" on its hint layout (kind 0, 5000 ms, alpha 200).
}

void MainWindow::takeScreenshot()
{
    const QPixmap pixmap = centralWidget() ? centralWidget()->grab() : QPixmap();
    // The name of the object list's current item (DevicesList::currentItem)
    // goes into the proposed name once the devices tab exists.
    const QString objectName;
    const QString proposed = screenshotFileName(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                                objectName, QDateTime::currentDateTime());
    auto *dialog = new QFileDialog(this, QStringLiteral("Сохранение"), proposed,
                                   QStringLiteral("Изображения (*.png)"));
    dialog->setObjectName(QStringLiteral("screenshotDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [pixmap](const QString &file) {
        if (!pixmap.save(file, "PNG")) {
            qWarning().noquote() << "[MainWindow] Screenshot not saved:" << file;
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    });
    dialog->open();
}

QMessageBox *MainWindow::openMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, title, text, buttons, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}
