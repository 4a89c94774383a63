// The links between components: every line here joins two subsystems.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QPointer>

#include "devicestab/devicestab.h"
#include "mapactions/mapactions.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "notices/noticescomponent.h"

void MainWindow::connectComponents()
{
    QPointer<DevicesTab> devices = d->monitoring->devicesTab();
    if (devices) {
        connect(this, &MainWindow::loginResultArrived, devices, &DevicesTab::startSpinner);
        connect(this, &MainWindow::reloadViewsRequested, devices, &DevicesTab::initQuickWidget);
        d->mapActions->setCurrentObjectName([devices] { return devices ? devices->currentObjectName() : QString(); });
        connect(d->notices, &NoticesComponent::objectRequested, devices, &DevicesTab::selectObject);
    }
}
