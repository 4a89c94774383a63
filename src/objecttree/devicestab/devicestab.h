#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QSharedPointer>

#include <functional>
#include <QVariant>

#include "shell/shellservices.h"

class DevicesList;
class DevicesTabActions;
class DevicesTabMessages;
class DevicesTabPrivate;
class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

// Controller of the objects page of the monitoring dock: owns the page, the
// object tree controller and the QML list that shows it, the filter menu,
// the quick search, the status-line mask and the windows opened for the
// current object; keeps the current object of CommonData up to date. Other
// components reach the page through this class only, never through its form.
class GalleryManager;

class DevicesTab : public QObject
{
    Q_OBJECT
public:
    // dock is the monitoring dock: parent of the dialogs the tab opens; the
    // status-line mask is read from the services' settings and written back
    // there when the tab is destroyed.
    DevicesTab(const ShellServices &services, QWidget *dock);
    ~DevicesTab() override;

    bool init();
    // After a login; a demonstration login opens the infographic and the
    // dashboard five seconds later.
    void start();

    // The tab's entries of the menu "Вид": the dashboard, the switches "Скрывать
    // пустые группы" and "Всплывающее окно информации" (restored from and
    // written to the settings) and the status-line submenu.
    void addViewMenuEntries(QMenu *viewMenu);
    // The guard console's mute button on the page; hidden outside guard mode.
    QAbstractButton *muteButton() const;
    void clearSearch();
    // Makes the object current in the object list; an object the list does
    // not hold leaves the current row as it is (logged).
    void selectObject(int idDev);
    // The name of the current item when it is an object or group, else empty.
    QString currentObjectName() const;

    QSharedPointer<DevicesList> devicesList() const;
    DevicesTabMessages *messages() const;
    QWidget *widget() const;
    QWidget *infographic() const;
    // The context menus of the list and the object and group actions.
    DevicesTabActions *actions() const;
    void setShowDeviceToolTip(bool show);
    // The media gallery of the information dock and of the hover summary's
    // preview; none until the gallery is joined.
    void setGalleryManager(const QSharedPointer<GalleryManager> &manager);
    // The dashboard's address line; "Нет данных" without one.
    void setAddressLookup(const std::function<void(double lon, double lat,
                                                   std::function<void(const QString &address)> answer)> &lookup);

    // Makes (once), starts and places the infographic window; set by the window.
    void setInfographicOpener(const std::function<QWidget *()> &opener);

    // Test seams for the timers that run for seconds.
    void setHoverDelay(int ms);
    void setSceneGraphRetryDelay(int ms);
    void setDemoPagesDelay(int ms);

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
    // The command console was asked for (not in a demonstration login).
    void deviceCmdWidgetRequested();
    // "Свойства объекта" outside the demonstration login: the object editor opens.
    void deviceEditorRequested(int idDev, bool isUserOwner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The object's summary beside the list, unless it would cover a dialog.
    void showHoverPopup();
    void hideHoverPopup();
    // Reads the information card again when its object's marks changed.
    void followShownMarks();
    bool passDemoGate();

    DevicesTabPrivate *d;
};
