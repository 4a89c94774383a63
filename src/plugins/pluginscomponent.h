#pragma once

#include <memory>

#include "general/useraccount.h"
#include "shell/shellcomponent.h"

class PluginsManager;

// The widget plug-ins as a component of the main window. init() creates the
// manager with the shared context; the window's wiring hands it what other
// components own (monitoring dock, models, notices, map scripts) and then
// calls loadPlugins(), which also puts the server plug-in list into the
// login data and the "Плагины" menu before "Помощь". Torn down before the
// monitoring dock, so plug-in widgets in it go first.
class PluginsComponent : public ShellComponent
{
    Q_OBJECT

public:
    explicit PluginsComponent(const ShellServices &services, QObject *parent = nullptr);
    ~PluginsComponent() override;

    bool init() override;
    // The account view the plug-ins see follows every login.
    void start(const LoginResult &login) override;
    void teardown() override;

    // Null before init and after teardown.
    PluginsManager *manager() const;
    void loadPlugins();

    // What the plug-ins get for the account: everything but the password.
    static UserAccount accountView(const UserAccount &account);

private:
    std::unique_ptr<PluginsManager> m_manager;
    UserAccount m_account;
};
