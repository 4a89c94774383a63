// The links between components: every line here joins two subsystems.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QAbstractButton>
#include <QPointer>

#include "alarms/alarmscomponent.h"
#include "alarms/alarmsmanager.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "mapactions/mapactions.h"
#include "monitoringwidget/monitoringcomponent.h"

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
}
