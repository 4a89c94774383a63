#pragma once

#include <QObject>

#include <functional>

class MainWindow;

// One run of the application update check as the main window drives it. The
// updater feature provides the real one; the window only starts it and
// listens to its two outcomes. An object that finds nothing deletes itself.
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void doWork() = 0;

signals:
    // Updates were found and not downloaded.
    void newUpdatesAvaible();
    // Updates are downloaded and ready to install.
    void updatesDownloaded();
};

// What the window needs of the updater: a check to run, the installer started
// on exit, and the rewriting of the update source when the server names one.
struct UpdaterHooks
{
    std::function<UpdateCheck *(MainWindow *window, bool interactive, bool automaticDownload)> createCheck;
    std::function<bool()> installUpdates;
    std::function<void(const QString &source)> setUpdatesPath;
};
