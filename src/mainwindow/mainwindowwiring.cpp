// The links between components: every line here joins two subsystems.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QPointer>

#include "charts/chartscomponent.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "gallery/gallerycomponent.h"
#include "gallery/gallerymanager.h"
#include "geocoder/geocoder.h"
#include "geocoder/geocodercomponent.h"
#include "helppages/helppages.h"
#include "mapactions/mapactions.h"
#include "monitoringwidget/monitoringcomponent.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "reports/reportscomponent.h"
#include "updater/updateflow.h"

namespace {
// The pages of the monitoring dock's tab widget.
constexpr int EventsPage = 1;
constexpr int ReportsPage = 2;
}

void MainWindow::connectComponents()
{
    QPointer<DevicesTab> devices = d->monitoring->devicesTab();
    if (devices) {
        connect(this, &MainWindow::loginResultArrived, devices, &DevicesTab::startSpinner);
        connect(this, &MainWindow::reloadViewsRequested, devices, &DevicesTab::initQuickWidget);
        d->mapActions->setCurrentObjectName([devices] { return devices ? devices->currentObjectName() : QString(); });
    }

    Geocoder *geocoder = d->geocoder->geocoder();
    MonitoringWidget *dock = d->monitoring->dock();
    if (devices)
        devices->setAddressLookup(Geocoder::lookupFor(geocoder));

    d->events->setGeocoder(geocoder);
    if (dock) {
        d->events->setTabHost(dock->tabWidget(), EventsPage);
        connect(dock, &MonitoringWidget::eventsCaptionChanged, d->events, &EventsComponent::setCaption);
        d->events->setCaption(dock->eventsCaption());
    }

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
    if (dock && dock->devicesList() && gallery)
        connect(dock->devicesList().data(), &DevicesList::changedDevices, gallery.data(),
                &GalleryManager::onChangedDevices);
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
