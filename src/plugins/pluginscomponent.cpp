/*
 * Owns the plug-in manager from init() to teardown() and keeps the account copy whose address the
 * plug-ins receive. A login overwrites that copy in place, so the pointer stays valid.
 */
#include "plugins/pluginscomponent.h"

#include "plugins/pluginsmanager.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

PluginsComponent::PluginsComponent(const ShellServices &services, QObject *parent)
    : ShellComponent(services, parent)
{
}

PluginsComponent::~PluginsComponent() = default;

bool PluginsComponent::init()
{
    const ShellServices &s = services();
    m_manager = std::make_unique<PluginsManager>(s.host ? s.host->pluginWindow() : nullptr, s.settings, s.hintLayout);
    if (s.account)
        m_account = accountView(*s.account);
    // The member's address is passed, so start() needs no second setContext().
    m_manager->setContext(s.client, s.database, &m_account, s.commonData);
    return true;
}

void PluginsComponent::start(const LoginResult &login)
{
    m_account = accountView(login.account);
}

void PluginsComponent::teardown()
{
    m_manager.reset();
}

PluginsManager *PluginsComponent::manager() const
{
    return m_manager.get();
}

void PluginsComponent::loadPlugins()
{
    if (!m_manager)
        return;
    m_manager->loadPlugins();
    // Read after loading, because accepting a plug-in is what fills the infos.
    const QByteArray list = PluginsManager::serverPluginList(m_manager->pluginInfos());
    if (!list.isEmpty() && services().client)
        services().client->setData(list);

    // The menu is created with the first accepted plug-in; null means there is nothing to add.
    QMenu *menu = m_manager->pluginsMenu();
    if (menu && services().host)
        services().host->addMenuBarMenu(menu);
}

UserAccount PluginsComponent::accountView(const UserAccount &account)
{
    UserAccount view = account;
    view.userPassword.clear();
    return view;
}
