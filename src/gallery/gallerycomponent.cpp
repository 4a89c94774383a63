/*
 * Holds the gallery manager from init() to teardown() and keeps it on the current object by
 * passing each idDevChanged on to setIdLink(). Without a client no manager is made, yet init()
 * succeeds, and the other methods pass over the null pointer.
 */
#include "gallery/gallerycomponent.h"

#include "gallery/gallerymanager.h"
#include "general/commondata.h"
#include "websocketclient/mywebsocketclient.h"

namespace {
// Pictures of objects, not of tasks.
constexpr int ObjectLinks = 1;
}

bool GalleryComponent::init()
{
    if (!services().client)
        return true;
    m_manager = QSharedPointer<GalleryManager>::create(services().client, services().database, ObjectLinks);
    if (CommonData *commonData = services().commonData) {
        GalleryManager *manager = m_manager.data();
        connect(commonData, &CommonData::idDevChanged, manager,
                [manager, commonData] { manager->setIdLink(commonData->idDev); });
    }
    return true;
}

void GalleryComponent::start(const LoginResult &)
{
    if (m_manager)
        m_manager->integrityCheck();
}

QSharedPointer<GalleryManager> GalleryComponent::manager() const
{
    return m_manager;
}

void GalleryComponent::teardown()
{
    // Other holders of the shared pointer may keep the manager alive after the reset, so its link
    // to commonData is cut by hand.
    if (m_manager && services().commonData)
        disconnect(services().commonData, nullptr, m_manager.data(), nullptr);
    m_manager.reset();
}
