// The links between components: every line here joins two subsystems.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QAbstractButton>
#include <QPointer>

#include "alarms/alarmscomponent.h"
#include "alarms/alarmsmanager.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "geozones/geozonescomponent.h"
#include "mapactions/mapactions.h"
#include "mapview/maplayercomponent.h"
#include "mapview/mapviewcomponent.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "monitoringwidget/monitoringwidget.h"
#include "plugins/pluginscomponent.h"
#include "plugins/pluginsmanager.h"
#include "webmap/webmap.h"

void MainWindow::connectComponents()
{
    QPointer<DevicesTab> devices = d->monitoring->devicesTab();
    if (devices) {
        connect(this, &MainWindow::loginResultArrived, devices, &DevicesTab::startSpinner);
        connect(this, &MainWindow::reloadViewsRequested, devices, &DevicesTab::initQuickWidget);
        d->mapActions->setCurrentObjectName([devices] { return devices ? devices->currentObjectName() : QString(); });
    }
    if (AlarmsManager *alarms = d->alarms->manager(); alarms && devices) {
        alarms->setDevicesModel(devices->devicesList()->proxyModel());
        connect(alarms, &AlarmsManager::showObjectInfo, devices, qOverload<int>(&DevicesTab::showObjectInfo));
        connect(alarms, &AlarmsManager::muteSoundChanged, devices->muteButton(), &QAbstractButton::setChecked);
        connect(devices->muteButton(), &QAbstractButton::toggled, alarms, &AlarmsManager::setMuteSound);
    }

    // The map's markers follow the object tree; the track leaves with the events page.
    if (WebMap *webMap = d->mapLayer->webMap()) {
        if (devices)
            webMap->setDevicesList(devices->devicesList());
        connect(d->mapActions, &MapActions::homeViewRequested, webMap, &WebMap::saveMapPosition);
        if (MonitoringWidget *monitoring = d->monitoring->dock())
            connect(monitoring, &MonitoringWidget::clearTrack, webMap, &WebMap::clearTrack);
    }
    // The geozones manager opens as a tab of the monitoring dock.
    d->geozones->setTabifyDock(d->monitoring->dock());

    // The plug-ins get what the other components own before they are loaded.
    if (PluginsManager *plugins = d->plugins->manager()) {
        plugins->setDockWidget(d->monitoring->dock());
        if (devices && devices->devicesList())
            plugins->setDevicesModel(devices->devicesList()->proxyModel());
        plugins->setWebScriptsManager(d->map->scriptsManager());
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
