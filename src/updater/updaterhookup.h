#pragma once

#include <QPointer>

#include <functional>

#include "general/appinfo.h"
#include "updater/updatecheck.h"
#include "updater/applicationupdater.h"
#include "updater/updatefiles.h"

// A check's services from any window class with settings(), hintLayout(),
// showWhatsNew(int), onInstallUpdatesRequested() and loginDialog(). The window is reached
// through a guarded pointer, so a check that outlives it only loses those
// services.
template <class Window>
UpdaterHost updaterHostOf(Window *window)
{
    const QPointer<Window> guard(window);
    UpdaterHost host;
    host.window = window;
    host.settings = [guard] { return guard ? guard->settings() : nullptr; };
    host.hintLayout = [guard] { return guard ? guard->hintLayout() : nullptr; };
    host.showWhatsNew = [guard](int delayMs) {
        if (guard)
            guard->showWhatsNew(delayMs);
    };
    host.installRequested = [guard] {
        if (guard)
            guard->onInstallUpdatesRequested();
    };
    host.loginDialog = [guard]() -> QWidget * { return guard ? guard->loginDialog() : nullptr; };
    return host;
}

// The hooks the update flow runs the updater through; hostFor gives a check
// the services of the window it is created for (the main window):
//     window->setUpdaterHooks(applicationUpdaterHooks([](QWidget *w) { ... }));
inline UpdaterHooks applicationUpdaterHooks(const std::function<UpdaterHost(QWidget *window)> &hostFor)
{
    UpdaterHooks hooks;
    hooks.createCheck = [hostFor](QWidget *window, bool interactive, bool automaticDownload) -> UpdateCheck * {
        return new ApplicationUpdater(hostFor(window), interactive, automaticDownload);
    };
    hooks.installUpdates = [] { return ApplicationUpdater::installUpdates(); };
    hooks.setUpdatesPath = [](const QString &source) {
        UpdateFiles::setUpdatesPath(source, AppInfo::programFolder());
    };
    return hooks;
}
