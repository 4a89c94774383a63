/*
 * Ties together two menu actions, the map layer, the manager dock and the server client. Showing
 * geozones or opening the manager creates the layer, and it is deleted when neither needs it any
 * more. reload makes the client announce its cached lists and then ask the server; each
 * geozonesLoaded redraws the layer. The layer and dock pointers turn null when their objects die,
 * and the code takes that as "not open".
 */
#include "geozones/geozones.h"

#include <QAction>
#include <QDebug>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QSignalBlocker>

#include "geozones/geozonesclient.h"
#include "geozones/geozonesdockwidget.h"
#include "geozones/geozoneslayer.h"
#include "webscriptsmanager/abstractwebscriptsmanager.h"

const QString GeoZones::VisibleKey = QStringLiteral("GeoZonesLayer");

GeoZones::GeoZones(AbstractWebScriptsManager *scripts, WebSocketClient *client, UserAccount *account,
                   QSettings *settings, const QString &connectionName)
    : m_scripts(scripts)
    , m_settings(settings)
    , m_connectionName(connectionName)
    , m_client(new GeoZonesClient(client, account, connectionName))
{
    m_managerAction = new QAction(QStringLiteral("Менеджер геозон/маршрутов"), this);
    m_managerAction->setCheckable(true);
    // triggered comes from the user's choice and not from setChecked, so ticking the action from
    // code does not run showWidget again.
    connect(m_managerAction, &QAction::triggered, this, &GeoZones::showWidget);
    connect(this, &GeoZones::widgetClosed, m_managerAction, &QAction::setChecked);

    m_visibilityAction = new QAction(QStringLiteral("Отображать геозоны"), this);
    m_visibilityAction->setCheckable(true);
    // toggled also fires for setChecked, which is why setGeozonesVisible blocks the action's
    // signals while it sets the tick.
    connect(m_visibilityAction, &QAction::toggled, this, [this](bool visible) {
        setGeozonesVisible(visible);
        reload();
    });
}

GeoZones::~GeoZones()
{
    qDebug() << "GeoZones::~GeoZones";
    if (m_dock)
        m_dock->deleteLater();
    // The client is created without a parent, so it has to be released here.
    m_client->deleteLater();
    if (m_layer)
        m_layer->deleteLater();
}

GeoZonesLayer *GeoZones::layer() const
{
    return m_layer;
}

GeoZonesDockWidget *GeoZones::dock() const
{
    return m_dock;
}

void GeoZones::setMainWindow(QMainWindow *window)
{
    m_mainWindow = window;
}

void GeoZones::setTabifyDock(QDockWidget *dock)
{
    m_tabifyDock = dock;
}

void GeoZones::setDockPlacement(std::function<void(QDockWidget *)> place)
{
    m_placeDock = std::move(place);
}

void GeoZones::setPrompts(const GeoZonesPrompts &prompts)
{
    m_prompts = prompts;
}

void GeoZones::addManagerAction(QMenu *menu)
{
    if (menu)
        menu->addAction(m_managerAction);
}

void GeoZones::addVisibilityAction(QMenu *menu)
{
    if (menu)
        menu->addAction(m_visibilityAction);
}

void GeoZones::applyStoredVisibility()
{
    const bool visible = m_settings && m_settings->value(VisibleKey, false).toBool();
    setGeozonesVisible(visible);
}

void GeoZones::storeVisibility() const
{
    if (m_settings)
        m_settings->setValue(VisibleKey, m_visibilityAction->isChecked());
}

void GeoZones::setWidgetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_dock)
        m_dock->setEnabled(enabled);
}

void GeoZones::setGeozonesVisible(bool visible)
{
    // Kept apart from the layer's existence: while the manager is open there is a layer even when
    // this is false.
    m_layerVisible = visible;
    {
        // The switch follows without running its own handler again.
        const QSignalBlocker blocker(m_visibilityAction);
        m_visibilityAction->setChecked(visible);
    }
    // Hiding while the manager is open keeps the layer; onCloseWidget deletes it later.
    if (visible)
        createLayer();
    else if (!m_dock)
        deleteLayer();
}

void GeoZones::showWidget(bool visible)
{
    if (!visible) {
        if (m_dock)
            m_dock->close();
        // The dock may stay open for a question about unsaved edits.
        m_managerAction->setChecked(m_dock && m_dock->isVisible());
        return;
    }
    if (m_dock) {
        m_dock->show();
        m_dock->raise();
        return;
    }
    // Must come before setLayer below, which hands the dock this layer. Without a script runner
    // the dock gets null.
    createLayer();
    m_dock = new GeoZonesDockWidget(m_client, m_mainWindow);
    if (m_prompts)
        m_dock->setPrompts(*m_prompts);
    m_dock->setConnectionName(m_connectionName);
    m_dock->setLayer(m_layer);
    m_dock->init();
    m_dock->setEnabled(m_enabled);
    // Bound to the dock's destruction, not to its hiding. The guarded pointer is already null by
    // then, so the slot sees the manager as closed.
    connect(m_dock, &QObject::destroyed, this, &GeoZones::onCloseWidget);
    connect(m_dock, &GeoZonesDockWidget::refresh, this, &GeoZones::reload);
    // showWidget can also be called directly, without the menu, so the tick is set here too.
    m_managerAction->setChecked(true);

    reload();
    if (m_mainWindow) {
        // Docked beside the monitoring dock as its tab; on the left when
        // there is none.
        if (m_tabifyDock && m_mainWindow->dockWidgetArea(m_tabifyDock) != Qt::NoDockWidgetArea) {
            // The dock first joins the neighbour's area and is then stacked on it as a tab.
            m_mainWindow->addDockWidget(m_mainWindow->dockWidgetArea(m_tabifyDock), m_dock);
            m_mainWindow->tabifyDockWidget(m_tabifyDock, m_dock);
        } else {
            m_mainWindow->addDockWidget(Qt::LeftDockWidgetArea, m_dock);
        }
    } else if (m_placeDock) {
        // Reached only when no main window is set; with one, the docking above applies.
        m_placeDock(m_dock);
    }
    m_dock->show();
    m_dock->raise();
}

void GeoZones::reload()
{
    qDebug() << "[Geozones] Reload";
    // Cached lists are announced before any request goes out, so views have something to show
    // while the server answers. Geozones have no call here because the groups request goes on to
    // them itself.
    m_client->loadFromDatabase();
    m_client->getGeoZonesGroups(true);
    m_client->getRoutes(true);
}

void GeoZones::onCloseWidget()
{
    if (m_layer) {
        if (m_layerVisible)
            m_layer->reload();
        else
            deleteLayer();
    }
    emit widgetClosed(false);
}

void GeoZones::createLayer()
{
    // Safe to repeat: an existing layer is kept, and a second connection to geozonesLoaded is
    // never made for it.
    if (m_layer || !m_scripts)
        return;
    m_layer = new GeoZonesLayer(m_scripts);
    // The layer is the context: once it is gone, new lists draw nothing.
    GeoZonesLayer *layer = m_layer;
    connect(m_client, &GeoZonesClient::geozonesLoaded, layer, [this, layer] {
        layer->setGeoZones(m_client->geoZones());
        layer->reload();
    });
    layer->reload();
}

void GeoZones::deleteLayer()
{
    // Deleted at once, which clears the guarded pointer. With deleteLater the pointer would stay
    // set for a while, and a createLayer in between would return without building a new layer.
    delete m_layer;
}
