#include "devicecmd/devicecmdcomponent.h"

#include <QDebug>
#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>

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
    if (services().host)
        fitOnScreen(services().host->pluginWindow(), console);
    m_console = console;
    return console;
}

void DeviceCmdComponent::fitOnScreen(QMainWindow *window, QDockWidget *console)
{
    if (!window || !window->layout())
        return;
    // Stacked under the other docks of its side, the console may ask for
    // more height than the screen has: the window grows past the screen's
    // bottom and takes the status bar and the console's own command line
    // with it. Then it goes beside the lowest of those docks, as a tab.
    window->layout()->activate();
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const int frame = window->frameGeometry().height() - window->geometry().height();
    if (window->minimumSizeHint().height() <= screen->availableGeometry().height() - frame)
        return;
    QDockWidget *lowest = nullptr;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (dock == console || dock->isFloating() || dock->isHidden()
            || window->dockWidgetArea(dock) != Qt::LeftDockWidgetArea)
            continue;
        if (!lowest || dock->geometry().bottom() > lowest->geometry().bottom())
            lowest = dock;
    }
    if (!lowest)
        return;
    qDebug() << "[DeviceCmd] no room below the other docks: the console goes beside" << lowest->objectName();
    window->tabifyDockWidget(lowest, console);
    console->raise();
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
