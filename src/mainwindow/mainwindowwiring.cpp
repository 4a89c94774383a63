// The links between components: every line here joins two subsystems.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QPointer>

#include "devicestab/devicestab.h"
#include "mapactions/mapactions.h"
#include "deviceslist/deviceslist.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "monitoringwidget/monitoringwidget.h"
#include "plugins/pluginscomponent.h"
#include "plugins/pluginsmanager.h"

void MainWindow::connectComponents()
{
    QPointer<DevicesTab> devices = d->monitoring->devicesTab();
    if (devices) {
        connect(this, &MainWindow::loginResultArrived, devices, &DevicesTab::startSpinner);
        connect(this, &MainWindow::reloadViewsRequested, devices, &DevicesTab::initQuickWidget);
        d->mapActions->setCurrentObjectName([devices] { return devices ? devices->currentObjectName() : QString(); });
    }

    // The plug-ins get what the other components own before they are loaded.
    if (PluginsManager *plugins = d->plugins->manager()) {
        plugins->setDockWidget(d->monitoring->dock());
        if (devices && devices->devicesList())
            plugins->setDevicesModel(devices->devicesList()->proxyModel());
        d->plugins->loadPlugins();
    }
}
