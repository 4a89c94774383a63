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
    auto *console = new DeviceCmdWidget(services().commonData, services().client,
                                        services().host ? services().host->mainWidget() : nullptr);
    console->setDevicesList(devicesList);
    console->init();
    // Opened between two logins, it waits for the next one.
    if (!services().client->isAuth())
        console->setOnline(false);
    m_consoleUser = m_loginUser;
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

QString DeviceCmdComponent::userOf(const LoginResult &login)
{
    return QStringLiteral("%1/%2").arg(login.account.database).arg(login.account.idUser);
}

void DeviceCmdComponent::start(const LoginResult &login)
{
    m_loginUser = userOf(login);
    if (!m_console)
        return;
    // Another user's console (its log, its objects) is not handed on.
    if (m_loginUser != m_consoleUser || login.demo) {
        m_console->close();
        return;
    }
    m_console->setOnline(true);
}

void DeviceCmdComponent::reset()
{
    // The subscription belonged to the login that ended; the console keeps
    // its log and waits for the next login.
    if (m_console)
        m_console->setOnline(false);
    emit resetFinished();
}

void DeviceCmdComponent::teardown()
{
    m_tornDown = true;
    delete m_console.data();
}
