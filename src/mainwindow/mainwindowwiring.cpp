// The links between components: every line here joins two subsystems.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QPointer>

#include "devicecmd/devicecmdcomponent.h"
#include "devicestab/devicestab.h"
#include "mapactions/mapactions.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "settings/settingscomponent.h"

void MainWindow::connectComponents()
{
    QPointer<DevicesTab> devices = d->monitoring->devicesTab();
    if (devices) {
        connect(this, &MainWindow::loginResultArrived, devices, &DevicesTab::startSpinner);
        connect(this, &MainWindow::reloadViewsRequested, devices, &DevicesTab::initQuickWidget);
        d->mapActions->setCurrentObjectName([devices] { return devices ? devices->currentObjectName() : QString(); });
        connect(devices, &DevicesTab::deviceCmdWidgetRequested, d->deviceCmd,
                [this, devices] { d->deviceCmd->showConsole(devices->devicesList()); });
    }
    connect(d->settingsDialog, &SettingsComponent::settingsApplied, this, &MainWindow::applySettings);
}
