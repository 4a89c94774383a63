/*
 * Keeps the events list until the charts dock exists, then hands it on, and relays the dock's
 * signals. Without a list or a host showCharts() creates nothing, and a later call tries again.
 */
#include "charts/chartscomponent.h"

#include "charts/plotterdockwidget.h"
#include "shell/shellhost.h"

void ChartsComponent::setEventsList(const QSharedPointer<EventsList> &list)
{
    m_eventsList = list;
    if (m_dock)
        m_dock->setEventsList(list);
}

PlotterDockWidget *ChartsComponent::dock() const
{
    return m_dock;
}

void ChartsComponent::showCharts(bool visible)
{
    if (m_dock) {
        m_dock->setVisible(visible);
        return;
    }
    ShellHost *host = services().host;
    if (!visible || !host || !m_eventsList)
        return;
    m_dock = new PlotterDockWidget(services().commonData, services().settings, host->mainWidget());
    connect(m_dock, &QDockWidget::visibilityChanged, this, &ChartsComponent::visibilityChanged);
    connect(m_dock, &PlotterDockWidget::currentTracerPointChanged, this, &ChartsComponent::currentTracerPointChanged);
    m_dock->setEventsList(m_eventsList);
    m_dock->dockInto(host);
}

void ChartsComponent::teardown()
{
    if (m_dock) {
        // Cut first, so that deleting a visible dock does not report visibilityChanged here; the
        // QPointer then turns null by itself.
        disconnect(m_dock, nullptr, this, nullptr);
        if (services().settings)
            m_dock->storeHeight();
        delete m_dock;
    }
    m_eventsList.reset();
}
