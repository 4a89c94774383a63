#pragma once

#include <QPointer>

#include "mainwindow/updatecheck.h"
#include "updater/applicationupdater.h"
#include "updater/updatefiles.h"

// The updater's side of the window's update hooks, for any window class with
// settings(), hintLayout(), showWhatsNew(int) and onInstallUpdatesRequested():
//     window->setUpdaterHooks(applicationUpdaterHooks<MainWindow>());
// The window is reached through a guarded pointer, so a check that outlives
// it only loses those services.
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
    return host;
}

template <class Window>
UpdaterHooks applicationUpdaterHooks()
{
    UpdaterHooks hooks;
    hooks.createCheck = [](Window *window, bool interactive, bool automaticDownload) -> UpdateCheck * {
        return new ApplicationUpdater(updaterHostOf(window), interactive, automaticDownload);
    };
    hooks.installUpdates = [] { return ApplicationUpdater::installUpdates(); };
    hooks.setUpdatesPath = [](const QString &source) { UpdateFiles::setUpdatesPath(source); };
    return hooks;
}
