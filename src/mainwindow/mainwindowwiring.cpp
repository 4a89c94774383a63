// The links between components: every line here joins two subsystems.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QPointer>

#include "devicestab/devicestab.h"
#include "devicestabactions/devicestabactions.h"
#include "dialogdeviceeditor/deviceeditorcomponent.h"
#include "mapactions/mapactions.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "monitoringwidget/monitoringwidget.h"

void MainWindow::connectComponents()
{
    QPointer<DevicesTab> devices = d->monitoring->devicesTab();
    if (devices) {
        connect(this, &MainWindow::loginResultArrived, devices, &DevicesTab::startSpinner);
        connect(this, &MainWindow::reloadViewsRequested, devices, &DevicesTab::initQuickWidget);
        d->mapActions->setCurrentObjectName([devices] { return devices ? devices->currentObjectName() : QString(); });
        d->deviceEditor->setObjectList(devices->devicesList());
        d->deviceEditor->setDialogParent(d->monitoring->dock());
        connect(devices, &DevicesTab::deviceEditorRequested, d->deviceEditor, &DeviceEditorComponent::showEditor);
        connect(this, &MainWindow::authSuccess, d->deviceEditor, &DeviceEditorComponent::onAuthSuccess);
        connect(devices->actions(), &DevicesTabActions::addObjectRequested, d->deviceEditor,
                &DeviceEditorComponent::showWizard);
    }
}
