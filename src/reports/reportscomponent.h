#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "shell/shellcomponent.h"

class DevicesList;
class Geocoder;
class QTabWidget;
class ReportsTab;

// The reports page as a component of the main window. The page is built at
// init and set up once it has its place (setTabHost: the monitoring dock's
// "Отчеты" tab, or its own dock on the left); it starts after every login,
// drops its template cycle on a reset, and on every switch to its tab
// refills the geozone filter or, in dock mode, opens the dock instead.
class ReportsComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    bool init() override;
    void start(const LoginResult &login) override;
    void reset() override;
    void teardown() override;
    // The settings dialog was accepted: the page reads the report settings
    // and the view mode again; the form keeps the operator's choices. Before
    // the first template list has restored the form this does nothing (that
    // list reads them; the window's call at start-up adds no load).
    void applySettings() override;
    // The settings dialog opened by the page's own button was accepted: the
    // form is restored from storage as well.
    void applyPageSettings();

    // The objects the reports are made for (the object list's current item).
    void setDevicesList(const QSharedPointer<DevicesList> &devicesList);
    void setGeocoder(Geocoder *geocoder);
    // The tab widget whose page at index holds the reports page; sets the page up.
    void setTabHost(QTabWidget *tabs, int index);

    // Null before init and after teardown.
    ReportsTab *reportsTab() const;

signals:
    // The page's settings button: the settings dialog on the page of that title.
    void settingsRequested(const QString &tabTitle);
    // A geozone of the page's geozone filter was double-clicked.
    void geozoneActivated(int id);

private:
    void setUp();
    void onTabChanged(int index);

    QPointer<ReportsTab> m_tab;
    QPointer<QTabWidget> m_tabs;
    int m_index = -1;
    bool m_setUp = false;
    bool m_started = false;
};
