#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QSharedPointer>
#include <QVariant>

class CommonData;
class DevicesList;
class DevicesTabActions;
class DevicesTabMessages;
class DevicesTabPrivate;
class QAction;
class QSettings;
class QWidget;
struct UserAccount;
class WebSocketClient;

namespace Ui {
class PageDevicesList;
}

// Controller of the objects page of the monitoring dock: owns the page, the
// object tree controller and the QML list that shows it, the filter menu,
// the quick search, the status-line mask and the windows opened for the
// current object; keeps the current object of CommonData up to date.
class DevicesTab : public QObject
{
    Q_OBJECT
public:
    // monitoringWidget is the monitoring dock: parent of the dialogs and docks
    // the tab opens; its parent widget is the main window.
    explicit DevicesTab(QWidget *monitoringWidget);
    ~DevicesTab() override;

    void setSettings(QSettings *settings);
    void setAccount(UserAccount *account);
    void setCommonData(CommonData *commonData);
    void setClient(WebSocketClient *client);

    bool init();
    void start();

    QSharedPointer<DevicesList> devicesList() const;
    Ui::PageDevicesList *ui() const;
    DevicesTabMessages *messages() const;
    QWidget *widget() const;
    QWidget *infographic() const;
    // The context menus of the list and the object and group actions.
    DevicesTabActions *actions() const;
    void setShowDeviceToolTip(bool show);

    // Test seams for the timers that run for seconds.
    void setHoverDelay(int ms);
    void setSceneGraphRetryDelay(int ms);

public slots:
    void reset();
    void initQuickWidget();
    void startSpinner();
    void stopSpinner();
    void onStatusMenuClicked(QAction *act);
    void onDeviceFilter(QAction *act);
    void onBtnAdvancedSearchClicked(bool toggled);
    void showObjectInfo(int idDev);
    void showObjectInfo();
    void showDashboard();
    void showInfographic();
    void closeInfographic();
    void showDeviceCmdWidget();
    void showDeviceEditor(int id, bool isUserOwner);
    void currentItemChanged();
    void onListDeviceHovered(QVariant tag, QVariant mouseX, QVariant mouseY, QString text);
    void onListKeyPressed(int key);
    void onSceneGraphError(QQuickWindow::SceneGraphError error, const QString &message);
    void onReset();

signals:
    void reseted();

private:
    void showHoverPopup();
    bool passDemoGate();

    DevicesTabPrivate *d;
};
