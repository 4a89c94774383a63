/*
 * Wraps one GeoZones controller in the calls the shell makes on a component. init() creates it
 * from the shared services; reloads, enabling, menu entries and map requests are then forwarded to
 * it and do nothing while the pointer is null. teardown() undoes init() and clears the pointer, so
 * later calls fall into those null checks.
 */
#include "geozones/geozonescomponent.h"

#include <QDockWidget>

#include "geozones/geozones.h"
#include "geozones/geozonesdockwidget.h"
#include "geozones/geozoneslayer.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"
#include "webscriptsmanager/abstractwebscriptsmanager.h"

GeoZonesComponent::GeoZonesComponent(const ShellServices &services, AbstractWebScriptsManager *scripts,
                                     QObject *parent)
    : ShellComponent(services, parent)
    , m_scripts(scripts)
{
}

GeoZonesComponent::~GeoZonesComponent()
{
    delete m_geoZones;
}

bool GeoZonesComponent::init()
{
    const ShellServices &s = services();
    m_geoZones = new GeoZones(m_scripts, s.client, s.account, s.settings, s.database);
    // The host and m_beside are read when a dock is placed, not here, so setTabifyDock() may also
    // be called after init().
    m_geoZones->setDockPlacement([this](QDockWidget *dock) {
        if (ShellHost *host = services().host)
            host->tabifyDock(m_beside, dock);
    });
    m_geoZones->applyStoredVisibility();
    return true;
}

void GeoZonesComponent::start(const LoginResult &)
{
    if (m_geoZones)
        m_geoZones->reload();
}

void GeoZonesComponent::setEnabled(bool enabled)
{
    if (m_geoZones)
        m_geoZones->setWidgetEnabled(enabled);
}

void GeoZonesComponent::addMenuEntries(MenuSection section, QMenu *menu)
{
    if (!m_geoZones)
        return;
    if (section == MenuSection::ViewGeozones)
        m_geoZones->addManagerAction(menu);
    else if (section == MenuSection::MapGeozones)
        m_geoZones->addVisibilityAction(menu);
}

void GeoZonesComponent::teardown()
{
    if (!m_geoZones)
        return;
    m_geoZones->storeVisibility();
    // Cut the controller's outgoing signals first, so that no receiver runs while the dock and
    // controller are being destroyed.
    disconnect(m_geoZones, nullptr, nullptr, nullptr);
    // Deleting the dock directly bypasses closeEvent(), so its question about unsaved edits cannot
    // hold up the teardown.
    if (GeoZonesDockWidget *dock = m_geoZones->dock())
        delete dock;
    delete m_geoZones;
    m_geoZones = nullptr;
}

GeoZones *GeoZonesComponent::geoZones() const
{
    return m_geoZones;
}

void GeoZonesComponent::setTabifyDock(QDockWidget *dock)
{
    m_beside = dock;
}

void GeoZonesComponent::showOnMap(int id)
{
    GeoZonesLayer *layer = m_geoZones ? m_geoZones->layer() : nullptr;
    if (!layer)
        return;
    layer->setSelectedStyle(id);
    layer->centerOnGeoZone(id);
}
