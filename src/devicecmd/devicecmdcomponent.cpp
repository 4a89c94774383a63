#include "devicecmd/devicecmdcomponent.h"

#include "devicecmd/devicecmdwidget.h"
#include "general/commondata.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

DeviceCmdWidget *DeviceCmdComponent::showConsole(const QSharedPointer<DevicesList> &devicesList)
{
    if (m_tornDown || !services().client || !services().commonData || services().commonData->demoMode)
        return nullptr;
    if (m_console) {
        m_console->show();
        m_console->raise();
        return m_console;
    }
    auto *console = new DeviceCmdWidget(services().host ? services().host->mainWidget() : nullptr);
    console->setCommonData(services().commonData);
    console->setClient(services().client);
    console->setDevicesList(devicesList);
    console->init();
    if (services().host)
        services().host->addDock(Qt::LeftDockWidgetArea, console);
    console->show();
    m_console = console;
    return console;
}

DeviceCmdWidget *DeviceCmdComponent::console() const
{
    return m_console;
}

void DeviceCmdComponent::reset()
{
    // The subscription belonged to the login that ended.
    if (m_console)
        m_console->close();
    emit resetFinished();
}

void DeviceCmdComponent::teardown()
{
    m_tornDown = true;
    delete m_console.data();
}
