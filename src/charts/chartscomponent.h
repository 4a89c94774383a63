#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "shell/shellcomponent.h"

class EventsList;
class PlotterDockWidget;

// The charts dock "Графики" as a component of the main window: created under
// the map the first time the events page asks for it, then only shown and
// hidden; its height is kept as "PlotterHeight" when the window closes.
class ChartsComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void teardown() override;

    // The events page's list, whose current row the charts draw.
    void setEventsList(const QSharedPointer<EventsList> &list);
    // Null until the charts were first shown, and after teardown.
    PlotterDockWidget *dock() const;

public slots:
    // Shows the dock, creating it on first use, or hides it.
    void showCharts(bool visible);

signals:
    // The dock was shown or closed (the events page's " Графики" follows).
    void visibilityChanged(bool visible);
    // The chart marker's track point.
    void currentTracerPointChanged(float lon, float lat);

private:
    QSharedPointer<EventsList> m_eventsList;
    QPointer<PlotterDockWidget> m_dock;
};
