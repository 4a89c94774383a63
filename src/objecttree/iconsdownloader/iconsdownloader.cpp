/*
 * Ties an icon download manager to the component's life: init() creates it if there is a client,
 * start() sets it working and teardown() deletes it.
 */
#include "iconsdownloader/iconsdownloader.h"

#include <QtDebug>

#include "deviceslist/iconsdownloadmanager.h"
#include "websocketclient/mywebsocketclient.h"

bool IconsDownloader::init()
{
    qDebug().noquote() << Q_FUNC_INFO;
    // Without a connection there is nothing to synchronise; the program runs on.
    if (!services().client)
        return true;
    m_manager = new IconsDownloadManager(services().client, QStringLiteral("devices"), this);
    connect(m_manager, &IconsDownloadManager::iconsUpdated, this, [] { qDebug() << "Map icons updated"; });
    return true;
}

void IconsDownloader::start(const LoginResult &)
{
    if (m_manager)
        m_manager->doWork();
}

void IconsDownloader::teardown()
{
    // Cleared so that a later start() or teardown() finds null.
    delete m_manager;
    m_manager = nullptr;
}
