/*
 * Connects the events page to the rest of the window: it creates the page, places it in a tab,
 * passes settings and the geocoder to it, and clears its events when they belong to an object
 * other than the current one. init comes first, since most other calls do nothing without the
 * page; setTabHost then gives the index by which onPageChanged recognises this page. The check of
 * the events' object runs on a change of object, on an update of the events and on a change of the
 * object list's reloading state.
 */
#include "events/eventscomponent.h"

#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QLabel>

#include "deviceslist/deviceslist.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "general/commondata.h"
#include "ui_eventstab.h"
#include "events-tree.pb.h"
#include "websocketclient/mywebsocketclient.h"

namespace {
const QString PlotterVisible = QStringLiteral("PlotterVisible");
const QString EventsFilter = QStringLiteral("Settings/EventsFilter");
}

bool EventsComponent::init()
{
    const ShellServices &s = services();
    m_tab = new EventsTab(s.client, s.settings, s.account, s.commonData, s.hintLayout);
    applySettings();
    connect(m_tab, &EventsTab::chartsRequested, this, &EventsComponent::chartsRequested);
    connect(m_tab, &EventsTab::currentTracerPointChanged, this, &EventsComponent::currentTracerPointChanged);
    // Without an account (a window built without one) the page stays empty.
    m_tab->init();
    // The page names the current object: events of another one leave it,
    // whether they stand already or arrive after the object changed.
    if (s.commonData)
        connect(s.commonData, &CommonData::idDevChanged, this, &EventsComponent::dropOtherObjectsEvents);
    if (const QSharedPointer<EventsList> list = m_tab->eventsList())
        connect(list.data(), &EventsList::updated, this, &EventsComponent::dropOtherObjectsEvents);
    return true;
}

void EventsComponent::dropOtherObjectsEvents()
{
    const QSharedPointer<EventsList> list = eventsList();
    if (!list || !list->eventsTree())
        return;
    // While the object list is emptied and reloaded (a reconnect) its current
    // row is no choice of the operator's: the events stay for the object to
    // come back, with the charts drawn from them, and are looked at again
    // once the list stands.
    if (m_objects && m_objects->isReloading())
        return;
    // Id 0 means no current object, and the events then stay. With events of object 7, a change to
    // 9 clears them, a change to 0 does not.
    const int idDev = services().commonData ? services().commonData->idDev : 0;
    if (idDev != 0 && int(list->eventsTree()->iddev()) != idDev)
        list->clear();
}

// The former list is disconnected first, so that its reloads no longer trigger the check. The
// component takes no share in the list's ownership; a null pointer just detaches it.
void EventsComponent::setObjectList(const QSharedPointer<DevicesList> &objects)
{
    if (m_objects)
        disconnect(m_objects.data(), nullptr, this, nullptr);
    m_objects = objects.data();
    if (objects)
        connect(objects.data(), &DevicesList::isReloadingChanged, this, &EventsComponent::dropOtherObjectsEvents);
}

void EventsComponent::setGeocoder(Geocoder *geocoder)
{
    if (!m_tab)
        return;
    m_tab->setGeocoder(geocoder);
    if (m_tab->eventsList())
        m_tab->eventsList()->setGeocoder(geocoder);
}

// The page must already have a layout. If anything is missing, the index is left as it was, and
// onPageChanged ignores page changes while it is negative.
void EventsComponent::setTabHost(QTabWidget *tabs, int index)
{
    if (!m_tab || !tabs || !tabs->widget(index) || !tabs->widget(index)->layout())
        return;
    m_index = index;
    tabs->widget(index)->layout()->addWidget(m_tab->widget());
}

bool EventsComponent::isBusy() const
{
    return m_tab && m_tab->isBusy();
}

void EventsComponent::reloadView()
{
    if (m_tab)
        m_tab->initQuickWidget();
}

EventsTab *EventsComponent::eventsTab() const
{
    return m_tab;
}

QSharedPointer<EventsList> EventsComponent::eventsList() const
{
    return m_tab ? m_tab->eventsList() : QSharedPointer<EventsList>();
}

void EventsComponent::setCaption(const QString &caption)
{
    if (m_tab)
        m_tab->ui()->lblEventsDeviceName->setText(caption);
}

void EventsComponent::setChartsChecked(bool checked)
{
    if (m_tab)
        m_tab->ui()->btnCharts->setChecked(checked);
}

bool EventsComponent::chartsChecked() const
{
    return m_tab && m_tab->ui()->btnCharts->isChecked();
}

void EventsComponent::start(const LoginResult &)
{
    if (m_tab)
        m_tab->updateMaximumDate();
}

void EventsComponent::applySettings()
{
    if (m_tab && services().settings)
        m_tab->setEventsFilter(services().settings->value(EventsFilter, true).toBool());
}

void EventsComponent::onPageChanged(int previous, int index)
{
    if (!m_tab || m_index < 0)
        return;
    QSettings *settings = services().settings;
    // Saved only on leaving this page and before the button is unchecked below; in the other order
    // the stored value would be false each time. Charts shown on leaving are thus shown again on
    // return.
    if (previous == m_index && index != m_index && settings)
        settings->setValue(PlotterVisible, chartsChecked());
    if (index != m_index) {
        setChartsChecked(false);
        return;
    }
    m_tab->updateMaximumDate();
    setChartsChecked(settings ? settings->value(PlotterVisible, true).toBool() : true);
    const QSharedPointer<EventsList> list = m_tab->eventsList();
    if (!list || !list->eventsTree())
        return;
    const int idDev = services().commonData ? services().commonData->idDev : 0;
    // Stricter than dropOtherObjectsEvents: here an id of 0 also clears the events of a real
    // object, and a reload of the object list is not waited for.
    if (int(list->eventsTree()->iddev()) != idDev)
        list->clear();
    else
        list->resetView();
}

void EventsComponent::teardown()
{
    delete m_tab;
}
