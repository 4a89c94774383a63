#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "shell/shellcomponent.h"

class DevicesList;
class EventsList;
class EventsTab;
class Geocoder;
class QTabWidget;

// The events page as a component of the main window: it builds the page
// and its events list at init, takes its place in the monitoring dock's
// "События" tab (setTabHost) and follows the dock's page changes
// (onPageChanged): the period may reach today whenever the page is shown,
// the charts button follows "PlotterVisible", and a tree of another object
// is dropped (at once when the current object changes, and when it arrives
// late; the rows the object list passes through while it reloads after a
// reconnect do not count). While its events load the dock keeps the
// operator on the page (isBusy).
class EventsComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    bool init() override;
    void start(const LoginResult &login) override;
    void applySettings() override;
    void teardown() override;

    // The addresses of parkings; may come after init.
    void setGeocoder(Geocoder *geocoder);
    // Puts the page into the layout of tabs' page at index.
    void setTabHost(QTabWidget *tabs, int index);
    // A load started by the page is running.
    bool isBusy() const;
    // The object list whose current row names the current object.
    void setObjectList(const QSharedPointer<DevicesList> &objects);

    // Null before init and after teardown.
    EventsTab *eventsTab() const;
    QSharedPointer<EventsList> eventsList() const;

public slots:
    // The object's name, as rich text, over the list.
    void setCaption(const QString &caption);
    // Ticks or unticks " Графики" (the charts dock follows through chartsRequested).
    void setChartsChecked(bool checked);
    // The dock shows the page at index instead of previous: leaving the
    // events page stores the charts button as "PlotterVisible" and unticks
    // it; coming back ticks it as stored.
    void onPageChanged(int previous, int index);
    // Shift+Alt+F: the events list loads its view again.
    void reloadView();

signals:
    void chartsRequested(bool visible);
    void currentTracerPointChanged(float lon, float lat);

private:
    // Empties the page when its events are not those of the current object.
    void dropOtherObjectsEvents();
    bool chartsChecked() const;

    QPointer<EventsTab> m_tab;
    // Not shared: the list goes with the objects page, whatever the order of
    // the teardown.
    QPointer<DevicesList> m_objects;
    int m_index = -1;
};
