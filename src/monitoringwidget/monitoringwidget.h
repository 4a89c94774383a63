#pragma once

#include <QDockWidget>
#include <QSharedPointer>

#include <functional>

#include "devicestab/devicestab.h"
#include "shell/shellservices.h"

class DevicesList;
class HintLayout;
class MonitoringTabWidget;

// The "Мониторинг" dock: a tab widget with the pages of objects, events and
// reports. It hands the page controllers the shell services, starts and
// resets them in order, keeps the events page's caption on the current object
// and decides what a change of tab does.
class MonitoringWidget : public QDockWidget
{
    Q_OBJECT

public:
    explicit MonitoringWidget(const ShellServices &services, QWidget *parent = nullptr);
    ~MonitoringWidget() override;

    bool init();
    void start();
    void reset();

    bool isStarted() const { return m_started; }
    MonitoringTabWidget *tabWidget() const { return m_tabWidget; }
    DevicesTab *devicesTab() { return &m_devicesTab; }
    QSharedPointer<DevicesList> devicesList() const { return m_devicesTab.devicesList(); }
    HintLayout *hintLayout() const;
    void addDockWidget(Qt::DockWidgetArea area, QDockWidget *dock);

    // The events page's caption for an object, read from the cache database
    // on the connection database; the name is escaped for the rich-text label.
    static QString captionFor(int idDev, const QString &database = SharedNames::MainDatabase);
    QString eventsCaption() const { return m_eventsCaption; }

    // Once the dock is started, the page at index keeps the operator while
    // busy() says so (the events page while its events load): leaving it
    // shows it again at once, and nothing else of the change happens.
    void holdPageWhile(int index, const std::function<bool()> &busy);

signals:
    void clearTrack();
    // The shown page changed and the change stands (a page that kept the
    // operator sends no change).
    void pageChanged(int previous, int index);
    // The events page's caption: the current object's name as rich text.
    void eventsCaptionChanged(const QString &caption);
    void reseted();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onTabChanged(int index);
    void onReset();

private:
    void updateCaption();
    void returnToEvents();
    void setEventsCaption(const QString &caption);

    ShellServices m_services;
    MonitoringTabWidget *m_tabWidget;
    QString m_eventsCaption;
    int m_previousTab = 0;
    int m_heldPage = -1;
    std::function<bool()> m_heldPageBusy;
    bool m_returning = false;
    bool m_started = false;
    // The reset under way ends a running session (not a second reset before
    // the next login, as the login of a reconnection brings).
    bool m_sessionEnding = false;
    // The keyboard was on the page that the reset leaves for the objects page.
    bool m_focusOnLeavingPage = false;
    // The object whose events page was shown when a running session was
    // reset; 0 when another page was.
    int m_eventsObjectBeforeReset = 0;
    DevicesTab m_devicesTab;
};
