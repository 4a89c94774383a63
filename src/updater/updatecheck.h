#pragma once

#include <QObject>

#include <functional>

class QWidget;

// One run of the application update check as the update flow drives it. The
// updater provides the real one; the flow only starts it and listens to its
// two outcomes. An object that finds nothing deletes itself.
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

// What the update flow needs of the updater: a check to run (window is the
// main window, the parent of its dialogs), the installer started on exit, and
// the rewriting of the update source when the server names one.
struct UpdaterHooks
{
    std::function<UpdateCheck *(QWidget *window, bool interactive, bool automaticDownload)> createCheck;
    std::function<bool()> installUpdates;
    std::function<void(const QString &source)> setUpdatesPath;
};
