// The components of the window: the order of creation and the order of teardown.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QtDebug>

#include "alarms/alarmscomponent.h"
#include "charts/chartscomponent.h"
#include "devicecmd/devicecmdcomponent.h"
#include "dialogdeviceeditor/deviceeditorcomponent.h"
#include "events/eventscomponent.h"
#include "gallery/gallerycomponent.h"
#include "geocoder/geocodercomponent.h"
#include "geozones/geozonescomponent.h"
#include "helppages/helppages.h"
#include "iconsdownloader/iconsdownloader.h"
#include "infographic/infographiccomponent.h"
#include "mapactions/mapactions.h"
#include "mapview/maplayercomponent.h"
#include "mapview/mapviewcomponent.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "notices/noticescomponent.h"
#include "plugins/pluginscomponent.h"
#include "reports/reportscomponent.h"
#include "settings/settingscomponent.h"
#include "updater/updateflow.h"

// Runs once from init, after the services are filled, since every constructor receives them. Each
// component is registered under its log name and also kept in its own field of d, which the wiring
// and the teardown use. A new component needs a place in teardownOrder as well: left out there, it
// would be deleted without its teardown() ever being called.
void MainWindow::createComponents()
{
    const ShellServices &s = d->services;
    d->geocoder = d->add("geocoder", new GeocoderComponent(s, this));
    d->monitoring = d->add("monitoring dock", new MonitoringComponent(s, this));
    d->map = d->add("map view", new MapViewComponent(s, this));
    // The map view must exist by now: the map layer and the geozones both take its scripts manager
    // in their constructors.
    d->mapLayer = d->add("map layer", new MapLayerComponent(s, d->map->scriptsManager(), this));
    d->geozones = d->add("geozones", new GeoZonesComponent(s, d->map->scriptsManager(), this));
    d->icons = d->add("icons downloader", new IconsDownloader(s, this));
    d->mapActions = d->add("map actions", new MapActions(s, this));
    d->helpPages = d->add("help pages", new HelpPages(s, this));
    // Takes the hooks stored so far; setUpdaterHooks passes on any that come later.
    d->updates = d->add("updater", new UpdateFlow(s, d->updaterHooks, this));
    d->plugins = d->add("plug-ins", new PluginsComponent(s, this));
    d->alarms = d->add("alarms", new AlarmsComponent(s, this));
    d->events = d->add("events page", new EventsComponent(s, this));
    d->charts = d->add("charts dock", new ChartsComponent(s, this));
    d->reports = d->add("reports page", new ReportsComponent(s, this));
    d->gallery = d->add("gallery", new GalleryComponent(s, this));
    d->settingsDialog = d->add("settings dialog", new SettingsComponent(s, this));
    d->deviceCmd = d->add("command console", new DeviceCmdComponent(s, this));
    d->deviceEditor = d->add("object editor", new DeviceEditorComponent(s, this));
    d->notices = d->add("notices", new NoticesComponent(s, this));
    d->infographic = d->add("infographic", new InfographicComponent(s, this));
    Q_ASSERT(QSet<ShellComponent *>(d->components.list().cbegin(), d->components.list().cend())
             == QSet<ShellComponent *>(teardownOrder().cbegin(), teardownOrder().cend()));
}

// Components that use what another one owns go before it; the monitoring
// dock, whose pages the others reach, goes last.
QList<ShellComponent *> MainWindow::teardownOrder() const
{
    // For example, the geozones and the map layer, built on the map view's scripts manager, stand
    // before d->map. The order is written out by hand and is not the reverse of creation, so check
    // it whenever one component starts to use another.
    return {d->updates, d->geozones, d->mapLayer, d->notices, d->icons, d->plugins, d->mapActions, d->helpPages,
            d->alarms, d->deviceEditor, d->deviceCmd, d->settingsDialog, d->charts, d->events, d->reports,
            d->gallery, d->geocoder, d->map, d->infographic, d->monitoring};
}

void MainWindow::teardownComponents()
{
    // If the window goes before init has created anything, the fields in teardownOrder are still
    // null and the loop would call through them.
    if (d->components.isEmpty())
        return;
    // Nothing is deleted in this loop. Every component object lives until deleteAll in the
    // destructor, so a pointer to one torn down earlier still points to an existing object.
    for (ShellComponent *component : teardownOrder()) {
        qInfo().noquote() << "[MainWindow] Terminate:" << component->objectName();
        component->teardown();
    }
}
