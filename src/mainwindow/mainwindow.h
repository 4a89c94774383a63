#pragma once

#include <QMainWindow>

#include "shell/shellhost.h"
#include "shell/shellservices.h"
#include "updater/updatecheck.h"

class CommonData;
class HintLayout;
class MainWindowPrivate;
class MonitoringWidget;
class QSettings;
class ShellComponent;
class WebSocketClient;
struct LoginResult;
struct UserAccount;

// The application's only top-level window and the composition root of the
// program. It owns the settings, the shared state and the session (the
// connection, the login, the account and the cache database), hands them to
// every component as ShellServices, creates the components in one listed
// order (createComponents, mainwindowcomponents.cpp), links them
// (connectComponents, mainwindowwiring.cpp), starts them with each login the
// session opens, resets them when the session asks and tears them down in a
// second listed order when it closes. SessionStatus shows what the session
// says.
class MainWindow : public QMainWindow, private ShellHost
{
    Q_OBJECT
    Q_PROPERTY(bool isTerminated READ isTerminated WRITE setIsTerminated NOTIFY isTerminatedChanged)

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QSize sizeHint() const override;

    const ShellServices &services() const;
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

    // The updater installs its hooks before init runs.
    void setUpdaterHooks(const UpdaterHooks &hooks);
    // What an update check asks of the window: the news after an installation,
    // and installing on exit.
    void showWhatsNew(int delayMs);
    void onInstallUpdatesRequested();
    // The login dialog while it is open, else null.
    QWidget *loginDialog() const;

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
    // Shift+Alt+F: the QML lists load their views again.
    void reloadViewsRequested();
    // A login result arrived: granted, the object list is about to be rebuilt;
    // refused, it stays empty and nothing loads.
    void loginResultArrived(bool granted);

private slots:
    void init();
    void onInitComplited(bool res);
    void reset();
    void showAuthDialog();
    void applySettings();
    void terminate();
    void onReset();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // ShellHost
    QWidget *mainWidget() override;
    QWidget *centralArea() override;
    void addDock(Qt::DockWidgetArea area, QDockWidget *dock) override;
    void tabifyDock(QDockWidget *beside, QDockWidget *dock) override;
    DockHeights dockHeights(Qt::DockWidgetArea area) override;
    void restoreDockHeights(const DockHeights &heights) override;
    void setDockHeight(QDockWidget *dock, int height) override;
    void placeFloating(QWidget *window, int corner) override;
    FloatingWindows *floatingWindows() override;
    void setFootBand(QWidget *band) override;
    void addStatusWidget(QWidget *widget) override;
    void removeStatusWidget(QWidget *widget) override;
    void addMenuBarMenu(QMenu *menu) override;
    QMainWindow *pluginWindow() override;
    QMessageBox *showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                             QMessageBox::StandardButtons buttons = QMessageBox::Ok) override;
    void closeWindow() override;

    // The two lists, the teardown and the links between components.
    void createComponents();
    QList<ShellComponent *> teardownOrder() const;
    void teardownComponents();
    void connectComponents();

    void initMainMenu();
    void onLoginFinished(const LoginResult &login);
    void onCacheOpened(const LoginResult &login);
    void showStartFailure();

    MainWindowPrivate *d;
};
