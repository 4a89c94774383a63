// The links between components: every line here joins two subsystems.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QAbstractButton>
#include <QPointer>

#include "alarms/alarmscomponent.h"
#include "alarms/alarmsmanager.h"
#include "charts/chartscomponent.h"
#include "devicecmd/devicecmdcomponent.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "devicestabactions/devicestabactions.h"
#include "dialogdeviceeditor/deviceeditorcomponent.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "gallery/gallerycomponent.h"
#include "gallery/gallerymanager.h"
#include "geocoder/geocoder.h"
#include "geocoder/geocodercomponent.h"
#include "geozones/geozonescomponent.h"
#include "helppages/helppages.h"
#include "infographic/infographiccomponent.h"
#include "infographic/infographicwidget.h"
#include "mapactions/mapactions.h"
#include "mapview/maplayercomponent.h"
#include "mapview/mapviewcomponent.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "notices/noticemappopup.h"
#include "notices/noticescomponent.h"
#include "plugins/pluginscomponent.h"
#include "plugins/pluginsmanager.h"
#include "reports/reportscomponent.h"
#include "session/session.h"
#include "shell/floatingwindows.h"
#include "settings/dialogsettings.h"
#include "settings/settingscomponent.h"
#include "updater/updateflow.h"
#include "webmap/webmap.h"

namespace {
// The pages of the monitoring dock's tab widget.
constexpr int EventsPage = 1;
constexpr int ReportsPage = 2;
}

void MainWindow::connectComponents()
{
    QPointer<DevicesTab> devices = d->monitoring->devicesTab();
    if (devices) {
        // The list turns its busy sign from a granted login until its tree is
        // read; a refused login loads nothing.
        connect(this, &MainWindow::loginResultArrived, devices, [devices](bool granted) {
            if (granted)
                devices->startSpinner();
            else
                devices->stopSpinner();
        });
        connect(this, &MainWindow::reloadViewsRequested, devices, &DevicesTab::initQuickWidget);
        d->mapActions->setCurrentObjectName([devices] { return devices ? devices->currentObjectName() : QString(); });
        connect(devices, &DevicesTab::deviceCmdWidgetRequested, d->deviceCmd,
                [this, devices] { d->deviceCmd->showConsole(devices->devicesList()); });
        d->deviceEditor->setObjectList(devices->devicesList());
        d->deviceEditor->setDialogParent(d->monitoring->dock());
        connect(devices, &DevicesTab::deviceEditorRequested, d->deviceEditor, &DeviceEditorComponent::showEditor);
        connect(this, &MainWindow::authSuccess, d->deviceEditor, &DeviceEditorComponent::onAuthSuccess);
        connect(devices->actions(), &DevicesTabActions::addObjectRequested, d->deviceEditor,
                &DeviceEditorComponent::showWizard);
        connect(d->notices, &NoticesComponent::objectRequested, devices, &DevicesTab::selectObject);
        devices->setInfographicOpener([this, devices]() -> QWidget * {
            return devices ? d->infographic->showInfographic(devices->devicesList()) : nullptr;
        });
    }
    if (AlarmsManager *alarms = d->alarms->manager(); alarms && devices) {
        alarms->setDevicesModel(devices->devicesList()->proxyModel());
        connect(alarms, &AlarmsManager::showObjectInfo, devices, qOverload<int>(&DevicesTab::showObjectInfo));
        connect(alarms, &AlarmsManager::muteSoundChanged, devices->muteButton(), &QAbstractButton::setChecked);
        connect(devices->muteButton(), &QAbstractButton::toggled, alarms, &AlarmsManager::setMuteSound);
    }

    // The map's markers follow the object tree (its current row and its filter: a filter that
    // narrows the tree under the same current row changes the set too), and "Карта" stores its
    // view as the home view; the events page's row is drawn as the track, which leaves with
    // the events page; the chart tracer moves the map.
    if (WebMap *webMap = d->mapLayer->webMap()) {
        if (devices) {
            webMap->setDevicesList(devices->devicesList());
            connect(devices->devicesList().data(), &DevicesList::filterApplied, webMap, &WebMap::reloadDeviceLabels);
        }
        connect(d->mapActions, &MapActions::homeViewRequested, webMap, &WebMap::saveMapPosition);
        connect(d->mapActions, &MapActions::homeRequested, webMap, &WebMap::goHome);
        if (MonitoringWidget *monitoring = d->monitoring->dock())
            connect(monitoring, &MonitoringWidget::clearTrack, webMap, &WebMap::clearTrack);
        webMap->setEventsList(d->events->eventsList());
        connect(d->events, &EventsComponent::currentTracerPointChanged, webMap,
                [webMap](float lon, float lat) { webMap->centerMapView(lon, lat, true); });
        // The floating windows keep off the selected object's marker, as the
        // page shows it in the map view, which fills the central area.
        if (d->floating) {
            // The page opens its pop-ups where no window of the program covers the map.
            connect(d->floating, &FloatingWindows::clearAreasChanged, webMap, &WebMap::setClearAreas);
            webMap->setClearAreas(d->floating->clearAreas());
        }
    }
    // A lost connection sends the map to its offline page until the next login.
    connect(d->session, &Session::connectionLost, d->map, &MapViewComponent::showOffline);
    // The geozones manager opens as a tab of the monitoring dock; a geozone
    // double-clicked in the reports page's filter is shown on the map.
    d->geozones->setTabifyDock(d->monitoring->dock());
    connect(d->reports, &ReportsComponent::geozoneActivated, d->geozones, &GeoZonesComponent::showOnMap);

    Geocoder *geocoder = d->geocoder->geocoder();
    MonitoringWidget *dock = d->monitoring->dock();
    if (devices)
        devices->setAddressLookup(Geocoder::lookupFor(geocoder));

    d->events->setGeocoder(geocoder);
    d->alarms->setGeocoder(geocoder);
    // A notice's "на карте" opens its pop-up on the map page, with the address.
    d->notices->mapPopup()->setRunner(d->map->scriptsManager());
    d->notices->mapPopup()->setGeocoder(geocoder);
    if (dock) {
        d->events->setTabHost(dock->tabWidget(), EventsPage);
        connect(dock, &MonitoringWidget::eventsCaptionChanged, d->events, &EventsComponent::setCaption);
        d->events->setCaption(dock->eventsCaption());
        // The operator stays on the events page while its events load.
        QPointer<EventsComponent> events = d->events;
        dock->holdPageWhile(EventsPage, [events] { return events && events->isBusy(); });
        connect(dock, &MonitoringWidget::pageChanged, d->events, &EventsComponent::onPageChanged);
    }
    connect(this, &MainWindow::reloadViewsRequested, d->events, &EventsComponent::reloadView);

    if (devices)
        d->events->setObjectList(devices->devicesList());
    d->charts->setEventsList(d->events->eventsList());
    connect(d->events, &EventsComponent::chartsRequested, d->charts, &ChartsComponent::showCharts);
    connect(d->charts, &ChartsComponent::visibilityChanged, d->events, &EventsComponent::setChartsChecked);
    // The tracer's point leaves through the events page, as the map expects it.
    connect(d->charts, &ChartsComponent::currentTracerPointChanged, d->events,
            &EventsComponent::currentTracerPointChanged);

    d->reports->setGeocoder(geocoder);
    if (dock) {
        d->reports->setDevicesList(dock->devicesList());
        d->reports->setTabHost(dock->tabWidget(), ReportsPage);
    }

    const QSharedPointer<GalleryManager> gallery = d->gallery->manager();
    if (devices)
        devices->setGalleryManager(gallery);
    d->deviceEditor->setGalleryManager(gallery);
    if (dock && dock->devicesList() && gallery)
        connect(dock->devicesList().data(), &DevicesList::changedDevices, gallery.data(),
                &GalleryManager::onChangedDevices);

    // Saved settings reach every component.
    connect(d->settingsDialog, &SettingsComponent::settingsApplied, this, &MainWindow::applySettings);
    // The reports page opens the settings on its own page; saved from there,
    // they also restore the page's form (a save from the menu leaves it alone).
    connect(d->reports, &ReportsComponent::settingsRequested, d->settingsDialog, [this](const QString &title) {
        if (DialogSettings *dialog = d->settingsDialog->openSettings(title))
            connect(dialog, &DialogSettings::applySettings, d->reports, &ReportsComponent::applyPageSettings);
    });

    // The plug-ins get what the other components own before they are loaded.
    if (PluginsManager *plugins = d->plugins->manager()) {
        plugins->setDockWidget(d->monitoring->dock());
        if (devices && devices->devicesList())
            plugins->setDevicesModel(devices->devicesList()->proxyModel());
        plugins->setWebScriptsManager(d->map->scriptsManager());
        plugins->setEventsModel(d->events->eventsList()->proxyModel());
        plugins->setNoticesInterface(d->notices->noticesInterface());
        d->plugins->loadPlugins();
        // An alarm row's crew action goes to the guard-crew plug-in "mod_lgs".
        if (AlarmsManager *alarms = d->alarms->manager()) {
            QPointer<PluginsManager> manager = plugins;
            alarms->setPluginsManager([manager](const QString &id, const QString &command, const QVariant &args) {
                if (manager)
                    manager->execute(id, command, args);
            });
        }
    }
}

void MainWindow::showWhatsNew(int delayMs)
{
    if (d->helpPages)
        d->helpPages->showWhatsNew(delayMs);
}

void MainWindow::onInstallUpdatesRequested()
{
    if (d->updates)
        d->updates->onInstallUpdatesRequested();
}
