/*
 * Creates the monitoring dock, places it in the shell host and forwards login, reset, enabling and
 * menu requests to it. init() comes first: before it, and again once teardown() has deleted the
 * dock, the QPointer is null and calls do nothing or return null. Only reset() still answers then,
 * by reporting completion itself.
 */
#include "monitoringwidget/monitoringcomponent.h"

#include <QAction>
#include <QMenu>

#include <QAbstractButton>

#include "general/commondata.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "shell/shellhost.h"

bool MonitoringComponent::init()
{
    ShellHost *host = services().host;
    m_dock = new MonitoringWidget(services(), host ? host->mainWidget() : nullptr);
    // Connected before the dock's own init(), so a reset finishes through this relay, whenever the
    // dock emits reseted().
    connect(m_dock, &MonitoringWidget::reseted, this, &ShellComponent::resetFinished);
    if (!m_dock->init())
        return false;
    if (host)
        host->addDock(Qt::LeftDockWidgetArea, m_dock);
    // Missing common data counts as guard mode being off.
    if (!services().commonData || !services().commonData->guardMode)
        m_dock->devicesTab()->muteButton()->hide();
    return true;
}

void MonitoringComponent::showFirstPage()
{
    // Not guaranteed to stick: in a started session a held page that is still busy makes
    // MonitoringWidget switch straight back.
    if (m_dock)
        m_dock->tabWidget()->setCurrentIndex(0);
}

MonitoringWidget *MonitoringComponent::dock() const
{
    return m_dock;
}

DevicesTab *MonitoringComponent::devicesTab() const
{
    return m_dock ? m_dock->devicesTab() : nullptr;
}

void MonitoringComponent::start(const LoginResult &)
{
    if (m_dock)
        m_dock->start();
}

void MonitoringComponent::reset()
{
    if (m_dock)
        m_dock->reset();
    else
        emit resetFinished();
}

void MonitoringComponent::setEnabled(bool enabled)
{
    if (m_dock)
        m_dock->setEnabled(enabled);
}

void MonitoringComponent::addMenuEntries(MenuSection section, QMenu *menu)
{
    if (!m_dock)
        return;
    if (section == MenuSection::ViewMonitoring) {
        QAction *monitoring = menu->addAction(QStringLiteral("Мониторинг"));
        monitoring->setObjectName(QStringLiteral("actionMonitoring"));
        monitoring->setCheckable(true);
        monitoring->setChecked(true);
        QDockWidget *dock = m_dock;
        // triggered() fires on the operator's click but not on setChecked(), so the tick following
        // the dock below cannot loop back here.
        connect(monitoring, &QAction::triggered, dock, [dock](bool checked) {
            if (!checked) {
                dock->close();
                return;
            }
            dock->show();
            // A tab behind another dock comes to the front.
            dock->raise();
        });
        // The tick says whether the dock is open: a tab hidden behind the
        // geozones manager is still open (visibilityChanged would untick it).
        connect(dock->toggleViewAction(), &QAction::toggled, monitoring, &QAction::setChecked);
    } else if (section == MenuSection::ViewObjectList) {
        m_dock->devicesTab()->addViewMenuEntries(menu);
    }
}

void MonitoringComponent::teardown()
{
    if (!m_dock)
        return;
    // Cut first, so that nothing the dock emits while closing reaches this component or other
    // listeners.
    disconnect(m_dock, nullptr, nullptr, nullptr);
    m_dock->close();
    delete m_dock;
}
