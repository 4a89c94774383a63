/*
 * Passes the shell's calls on to one ReportsTab, held in a guarded pointer so that calls before
 * init or after teardown do nothing. init builds the page; setTabHost or start, whichever comes
 * first, sets it up, and m_setUp lets that happen once. Tab switches come in from the QTabWidget
 * through onTabChanged.
 */
#include "reports/reportscomponent.h"

#include <QTabWidget>

#include "reports/reportstab.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

bool ReportsComponent::init()
{
    const ShellServices &s = services();
    m_tab = new ReportsTab(s.client, s.settings, s.commonData, s.hintLayout);
    m_tab->setDockHost(s.host);
    connect(m_tab, &ReportsTab::settingsRequested, this, &ReportsComponent::settingsRequested);
    connect(m_tab, &ReportsTab::geozoneActivated, this, &ReportsComponent::geozoneActivated);
    return true;
}

void ReportsComponent::setDevicesList(const QSharedPointer<DevicesList> &devicesList)
{
    if (m_tab)
        m_tab->setDevicesList(devicesList);
}

void ReportsComponent::setGeocoder(Geocoder *geocoder)
{
    if (m_tab)
        m_tab->setGeocoder(geocoder);
}

void ReportsComponent::setTabHost(QTabWidget *tabs, int index)
{
    // A host given once the page is set up is ignored, so it has to come before start.
    if (!m_tab || m_setUp || !tabs || !tabs->widget(index))
        return;
    m_tabs = tabs;
    m_index = index;
    m_tab->setTabHost(tabs, tabs->widget(index));
    connect(tabs, &QTabWidget::currentChanged, this, &ReportsComponent::onTabChanged);
    setUp();
}

void ReportsComponent::setUp()
{
    if (m_setUp || !m_tab)
        return;
    // Set before init, so a call that comes back here meanwhile returns at once.
    m_setUp = true;
    m_tab->init();
}

ReportsTab *ReportsComponent::reportsTab() const
{
    return m_tab;
}

void ReportsComponent::start(const LoginResult &)
{
    // A page that was given no place still lists templates and keeps its form.
    setUp();
    if (m_tab) {
        m_started = true;
        m_tab->start();
    }
}

void ReportsComponent::reset()
{
    if (m_tab)
        m_tab->reset();
    m_started = false;
    emit resetFinished();
}

void ReportsComponent::applySettings()
{
    if (m_tab)
        m_tab->loadReportSettings();
}

void ReportsComponent::applyPageSettings()
{
    if (m_tab && m_tab->settingsLoaded())
        m_tab->loadSettings();
}

void ReportsComponent::onTabChanged(int index)
{
    if (!m_tab || index != m_index || !m_tabs)
        return;
    m_tab->updateGeozonesTree();
    // Moving to tab 0 raises currentChanged again; the index check above drops that nested call.
    if (m_tab->dockViewMode()) {
        m_tab->showDock();
        m_tabs->setCurrentIndex(0);
    }
}

void ReportsComponent::teardown()
{
    // The tab signals are cut before the page goes; m_tab then turns null by itself.
    if (m_tabs)
        disconnect(m_tabs, nullptr, this, nullptr);
    delete m_tab;
}
