/*
 * Creates the geocoder on the shared client in init, passes it the login reply's address in start
 * and deletes it in teardown. The QPointer clears itself on deletion, so a repeated teardown
 * deletes nothing.
 */
#include "geocoder/geocodercomponent.h"

#include <QSettings>

#include "geocoder/geocoder.h"
#include "websocketclient/mywebsocketclient.h"

bool GeocoderComponent::init()
{
    m_geocoder = new Geocoder(services().client);
    if (services().settings)
        m_geocoder->setExcludedWords(
            services().settings->value(QStringLiteral("GeocoderExclude"), QStringList()).toStringList());
    return true;
}

void GeocoderComponent::start(const LoginResult &login)
{
    if (m_geocoder)
        m_geocoder->setUrl(login.reply.urls.value(QStringLiteral("geocoder")));
}

void GeocoderComponent::teardown()
{
    delete m_geocoder;
}

Geocoder *GeocoderComponent::geocoder() const
{
    return m_geocoder;
}
