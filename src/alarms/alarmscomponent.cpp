/*
 * Ties the alarms manager and a geocoder of its own to the component's life: init creates both in
 * guard mode, start renews the details, teardown deletes both. QPointer members turn null on
 * deletion, which the other methods rely on.
 */
#include "alarms/alarmscomponent.h"

#include "alarms/alarmsmanager.h"
#include "general/commondata.h"
#include "geocoder/geocoder.h"
#include "websocketclient/mywebsocketclient.h"

bool AlarmsComponent::init()
{
    if (!services().commonData || !services().commonData->guardMode)
        return true;
    m_manager = new AlarmsManager(services());
    m_ownGeocoder = new Geocoder(services().client);
    m_manager->setGeocoder(m_ownGeocoder);
    return true;
}

void AlarmsComponent::start(const LoginResult &login)
{
    Q_UNUSED(login)
    if (m_manager)
        m_manager->askDetailsAgain();
}

AlarmsManager *AlarmsComponent::manager() const
{
    return m_manager;
}

void AlarmsComponent::setGeocoder(Geocoder *geocoder)
{
    if (!m_manager)
        return;
    m_manager->setGeocoder(geocoder);
    // Deleted only after the manager has switched over, and kept when it is the one handed in.
    if (geocoder != m_ownGeocoder)
        delete m_ownGeocoder.data();
}

void AlarmsComponent::teardown()
{
    // The manager goes first because it uses the geocoder; deleting a null pointer does nothing.
    delete m_manager.data();
    delete m_ownGeocoder.data();
}
