#pragma once

#include <QObject>

#include "session/loginresult.h"
#include "shell/shellservices.h"

class QMenu;

// The places of the main menus that components fill. The menus show the
// sections in this order (see ShellMenus); a component adds its entries to
// the sections it owns and ignores the others.
enum class MenuSection {
    ConnectionLogin,
    ConnectionSettings,
    ConnectionExit,
    ViewMonitoring,
    ViewGeozones,
    ViewNotices,
    ViewObjectList,
    MapGeozones,
    MapLayers,
    MapHomeView,
    MapScreenshot,
    // Menus of their own, put into the menu bar between "Карта" and "Помощь".
    TopLevelMenus,
    HelpPages,
    HelpUpdates,
    HelpInformation,
};

// One subsystem as the main window sees it. The window creates the
// components in its creation order and calls init() once each; after every
// granted login, once the cache database is open, start() with that login;
// on a lost connection or a new login, reset(); setEnabled() follows every
// login result; at shutdown
// teardown() runs in the window's teardown order. The component object
// itself lives until the window is destroyed.
class ShellComponent : public QObject
{
    Q_OBJECT

public:
    explicit ShellComponent(const ShellServices &services, QObject *parent = nullptr);
    ~ShellComponent() override;

    const ShellServices &services() const { return m_services; }

    // False ends the program's start with the start failure message.
    virtual bool init();
    // The login is the one whose cache has just opened: its account, rights
    // and server addresses.
    virtual void start(const LoginResult &login);
    // Stops what runs for the logged-in account. A component that must wait
    // (for a thread, a worker) returns at once and emits resetFinished()
    // later; the window closes the cache database only after every component
    // has finished. The default finishes at once.
    virtual void reset();
    // Enabled while the server has granted the login.
    virtual void setEnabled(bool enabled);
    // The settings may have changed (start-up, the settings dialog): re-read
    // the keys the component applies while it runs.
    virtual void applySettings();
    virtual void addMenuEntries(MenuSection section, QMenu *menu);
    // Disconnects and deletes what the component built; nothing of it may
    // run afterwards.
    virtual void teardown();

signals:
    void resetFinished();

private:
    ShellServices m_services;
};
