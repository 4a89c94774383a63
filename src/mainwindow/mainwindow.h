#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>

#include "mainwindow/updatecheck.h"

class CommonData;
class HintLayout;
class MainWindowPrivate;
class MonitoringWidget;
class QMenu;
class QSettings;
class WebSocketClient;
struct UserAccount;

// The application's only top-level window. It owns the settings, the server
// connection, the shared state, the logged-in account and every component;
// it builds them in a fixed order (init), starts them after each login,
// resets them when the connection is lost and tears them down in order when
// it closes.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(bool isTerminated READ isTerminated WRITE setIsTerminated NOTIFY isTerminatedChanged)

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QSize sizeHint() const override;

    WebSocketClient *client() const;
    CommonData *commonData() const;
    UserAccount *account() const;
    QSettings *settings() const;
    HintLayout *hintLayout() const;
    MonitoringWidget *monitoringWidget() const;
    // The central area the map page fills; the toasts stack over it.
    QWidget *mapView() const;
    double scaleRatio() const;

    bool isTerminated() const;
    void setIsTerminated(bool isTerminated);
    // The exit code the process ends with once the teardown has finished.
    int exitCode() const;

    // Prepares the account's local database and opens it as connectionName;
    // onDatabaseOpened follows. False only for unusable arguments.
    bool openDatabase(const QString &localPath, const QString &refPath,
                      const QString &connectionName = QStringLiteral("MAINDB"));
    static void closeDatabase(const QString &connectionName);

    void showHelp(const QString &title, const QString &relativePath);
    void showWhatsNew(int delayMs);

    // The updater feature installs its hooks before init runs.
    void setUpdaterHooks(const UpdaterHooks &hooks);

    // The local database file of an account: only ASCII letters, digits and
    // "_" of the database name reach the path.
    static QString localDatabasePath(const QString &dataFolder, const QString &database, int idUser);
    // Server addresses from the login reply's "urls" object; non-text values
    // become empty texts.
    static QMap<QString, QString> urlsFrom(const QJsonObject &urls);
    // Whether the local clock is too far from the server's (more than 120 s
    // behind or 180 s ahead); serverTime 0 means the server sent none.
    static bool clockDiffers(qint64 serverTime, qint64 now);
    // The object a notice points at ("idDev" in its "receiverData"), -1 for none.
    static int noticeObjectId(const QJsonObject &notice);
    // Page scripts of the notice pop-up, their arguments serialised as JSON.
    static QString noticePopupScript(const QJsonObject &notice);
    static QString noticeAddressScript(const QString &address);
    // The proposed screenshot file for an object name, kept to safe characters.
    static QString screenshotFileName(const QString &folder, const QString &objectName,
                                      const QDateTime &time);

    // Tests shorten the 500 ms between construction and init.
    static void setInitDelayForTest(int ms);

signals:
    void isTerminatedChanged();
    void timeZoneChanged();
    void authSuccess();
    void authFailed();
    void reseted();
    // The ordered teardown has run; the process may end.
    void teardownFinished();

public slots:
    void onInstallUpdatesRequested();

private slots:
    void init();
    void onInitComplited(bool res);
    void checkForUpdates(bool userCheck, bool initCheck);
    void checkForUpdates(bool userCheck);
    void aboutApplication();
    void reset();
    void start();
    void onAuthChanged();
    void onDatabaseOpened();
    void showAuthDialog();
    void applySettings();
    void updateTrafficStat(qlonglong size);
    void onNetworkError();
    void onNetworkSuccess();
    void setHomeLocation();
    void onNoticeClicked(QJsonObject notice);
    void terminate();
    void onReset();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool initStatusBar();
    bool initNoticesWidget();
    bool initAlarmWidget();
    bool initMainMenu();
    void initDevicesTabMenu(QMenu *viewMenu);
    bool initIconsDownloadManager();
    void connectWidgets();
    void applyProxySettings();
    void showUpdateButton();
    void removeUpdateButton();
    void onConnected();
    void onDisconnected();
    void onPacketError(int code, const QString &text);
    void processAuthResult();
    void showStartFailure();
    void takeScreenshot();
    // A non-blocking box with plain text that deletes itself when closed.
    QMessageBox *openMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    MainWindowPrivate *d;
};
