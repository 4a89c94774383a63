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
// "События" tab (setTabHost) and follows that tab widget: the period may
// reach today whenever the page is shown, the charts button follows
// "PlotterVisible", a tree of another object is dropped (at once when the
// current object changes, and when it arrives late; the rows the object
// list passes through while it reloads after a reconnect do not count), and
// the operator cannot leave the page while its events load.
class EventsComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    bool init() override;
    void start(const LoginResult &login) override;
    void reset() override;
    void applySettings() override;
    void teardown() override;

    // The addresses of parkings; may come after init.
    void setGeocoder(Geocoder *geocoder);
    // Puts the page into the layout of tabs' page at index and follows the
    // tab changes.
    void setTabHost(QTabWidget *tabs, int index);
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

signals:
    void chartsRequested(bool visible);
    void currentTracerPointChanged(float lon, float lat);

private:
    void onTabChanged(int index);
    // Empties the page when its events are not those of the current object.
    void dropOtherObjectsEvents();
    bool chartsChecked() const;

    QPointer<EventsTab> m_tab;
    QPointer<QTabWidget> m_tabs;
    // Not shared: the list goes with the objects page, whatever the order of
    // the teardown.
    QPointer<DevicesList> m_objects;
    int m_index = -1;
    int m_previousTab = 0;
    bool m_started = false;
    bool m_returning = false;
};
