#pragma once

#include <QDockWidget>
#include <QSharedPointer>

#include "devicestab.h"

class CommonData;
class DevicesList;
class HintLayout;
class MainWindow;
class MonitoringTabWidget;
class QSettings;
class WebSocketClient;
struct UserAccount;

// The "Мониторинг" dock: a tab widget with the pages of objects, events and
// reports. It hands the page controllers the main window's shared services,
// starts and resets them in order, keeps the events page's caption on the
// current object and decides what a change of tab does.
//
// The events and reports tab controllers and the shared media gallery manager
// are added here by the features that build them; the places are marked in
// init(), start(), reset(), onReset() and onTabChanged().
class MonitoringWidget : public QDockWidget
{
    Q_OBJECT

public:
    explicit MonitoringWidget(MainWindow *mainWindow);
    ~MonitoringWidget() override;

    // Assigned by the main window before init().
    QSettings *settings = nullptr;
    UserAccount *account = nullptr;

    void setClient(WebSocketClient *client);
    void setCommonData(CommonData *commonData);

    bool init();
    void start();
    void reset();

    bool isStarted() const { return m_started; }
    MonitoringTabWidget *tabWidget() const { return m_tabWidget; }
    DevicesTab *devicesTab() { return &m_devicesTab; }
    QSharedPointer<DevicesList> devicesList() const { return m_devicesTab.devicesList(); }
    HintLayout *hintLayout() const;
    void addDockWidget(Qt::DockWidgetArea area, QDockWidget *dock);

    // The events page's caption for an object, read from the local database
    // on the connection "MAINDB"; the name is escaped for the rich-text label.
    static QString captionFor(int idDev);
    QString eventsCaption() const { return m_eventsCaption; }

signals:
    void clearTrack();
    void reseted();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onTabChanged(int index);
    void onReset();

private:
    void updateCaption();
    void setEventsCaption(const QString &caption);

    MainWindow *m_mainWindow;
    MonitoringTabWidget *m_tabWidget;
    WebSocketClient *m_client = nullptr;
    CommonData *m_commonData = nullptr;
    QString m_eventsCaption;
    int m_previousTab = 0;
    bool m_started = false;
    DevicesTab m_devicesTab;
};
