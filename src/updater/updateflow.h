#pragma once

#include <QPointer>

#include "shell/shellcomponent.h"
#include "updater/updatecheck.h"

class QPushButton;

// The application update flow of the main window: the silent check a second
// after start-up, the check from the menu and from the status-bar button
// "Обновление", the server's update offer, and installing on exit. The
// updater itself comes in through UpdaterHooks.
class UpdateFlow : public ShellComponent
{
    Q_OBJECT

public:
    UpdateFlow(const ShellServices &services, const UpdaterHooks &hooks, QObject *parent = nullptr);

    bool init() override;
    void addMenuEntries(MenuSection section, QMenu *menu) override;
    void teardown() override;

    // Runs after the window's teardown: starts the installer when the operator
    // asked to install downloaded updates.
    void installIfRequested();
    void setHooks(const UpdaterHooks &hooks);

    static void setStartDelayForTest(int ms);

public slots:
    void checkForUpdates(bool userCheck, bool initCheck = false);
    // Install on exit, and close the window 100 ms later.
    void onInstallUpdatesRequested();

private:
    void showUpdateButton();
    void removeUpdateButton();

    UpdaterHooks m_hooks;
    QPointer<UpdateCheck> m_check;
    QPointer<QPushButton> m_button;
    bool m_updatesReady = false;
    bool m_installOnExit = false;
};
