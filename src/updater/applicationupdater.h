#pragma once

#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>

#include "updater/updatecheck.h"

class ApplicationUpdaterPrivate;
class HintLayout;
class QMainWindow;
class QSettings;
class QWidget;
struct FoundUpdate;

// What the updater uses of the window that runs it: the parent of its boxes
// and dialogs and owner of the status bar, the settings, the toasts, the news
// page and the request to install on exit. Any of the functions may be empty.
struct UpdaterHost
{
    QMainWindow *window = nullptr;
    std::function<QSettings *()> settings;
    std::function<HintLayout *()> hintLayout;
    std::function<void(int delayMs)> showWhatsNew;
    std::function<void()> installRequested;
    // The login dialog while it is open (it deletes itself once closed): what
    // the check has to show waits until it has gone.
    std::function<QWidget *()> loginDialog;
};

// One update check of the client: reports an installation that has just
// happened, or searches the update source for packages newer than the
// installed ones, lists them (or downloads them at once), downloads and
// checks them, writes the list the updater program reads and asks whether to
// install now. It ends itself (deleteLater) when its work is over; while it
// lives no other check starts. The two static operations hand the downloaded
// packages to the updater program and record what it installed; the client
// runs them at start-up, and the hand-over also when it closes to install.
//
// Files live in the working folder (the constructor's folder in tests).
class ApplicationUpdater : public UpdateCheck
{
    Q_OBJECT
public:
    ApplicationUpdater(const UpdaterHost &host, bool interactive, bool autoDownload,
                       const QString &folder = QString());
    ~ApplicationUpdater() override;

    void doWork() override;

    // Starts a copy of the updater program, in a private temporary folder,
    // when downloaded packages wait and the updater has not installed them
    // yet; true when it started (the client should then end). The hand-over
    // time stamp is written only then.
    static bool installUpdates();
    static bool installUpdates(const QString &folder, const QString &clientProgram, qint64 clientPid);
    // Records the packages the updater reports as installed; the downloaded
    // list and the updater's marker are removed only when the marker shows
    // the updater has run.
    static void completeInstallUpdates();
    static void completeInstallUpdates(const QString &folder);

signals:
    void aborted();

private slots:
    void abort();
    void downloadlUpdates();

private:
    void init();
    // Runs step now, or once no login dialog is open.
    void whenLoginClosed(const std::function<void()> &step);
    void checkForUpdates();
    void onSearchError(int code, const QString &text);
    void onSearchFinished();
    // One line per package the search passed over as refused before, with
    // the reason it was refused.
    QStringList refusalTexts() const;
    void showUpdaterWidget();
    bool writePackagesList(const QList<FoundUpdate> &updates);
    void onDownloadFinished();
    void askToInstall();
    void end();

    std::unique_ptr<ApplicationUpdaterPrivate> d;
};
