/*
 * Drives one update check from start to finish and then deletes itself. doWork() prepares the
 * updates folder, the backend searches and downloads, and its signals come back to the on...
 * slots, held back while a login dialog is visible. Between search and download stands either the
 * list dialog or, with autoDownload, nothing. The outcome passes to the installation through files
 * in the program folder: the static installUpdates() starts the updater from the package list, and
 * completeInstallUpdates() later merges the updater's records into the installed-package list.
 * Every path of the check finishes in end().
 */
#include "updater/applicationupdater.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtDebug>

#include <algorithm>

#include "general/appinfo.h"
#include "general/theme.h"
#include "widgets/hintlayout.h"
#include "widgets/titlefit.h"
#include "updater/updatebackend.h"
#include "updater/updatefiles.h"
#include "updater/updaterefusals.h"
#include "updater/updaterwidget.h"

namespace {

const QString kUpdateTitle = QStringLiteral("Обновление программы");

// Shows the box with open(), which returns at once, so callers go on, often straight to end(),
// while the box is still on screen. It deletes itself on closing and belongs to parent, not to the
// updater. The returned pointer is for setting a name or connecting signals right after the call.
QMessageBox *openBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                     Qt::TextFormat format = Qt::PlainText,
                     QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    auto *box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(format);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The window manager cuts a title wider than its window ("Обновле... ограммы").
    TitleFit::fit(box);
    box->open();
    return box;
}

// Does nothing when the host supplies no hintLayout function or when that function returns null,
// so callers need no check of their own.
void addHint(const UpdaterHost &host, const QString &text)
{
    if (HintLayout *hints = host.hintLayout ? host.hintLayout() : nullptr)
        hints->addHint(text, 1, 5000, 200);
}

} // namespace

// State of one check. The widgets are held by QPointer because others can destroy them first: the
// main window as their parent, their own deleteLater, or the backend's stopped signal in the case
// of the progress bar.
class ApplicationUpdaterPrivate
{
public:
    UpdaterHost host;
    QPointer<UpdaterWidget> listDialog;
    UpdateBackend *backend = nullptr;
    // Tells the destructor whether to announce updates that were found but not made ready for
    // installation. The search sets it, a refused package recomputes it, and a completed download
    // clears it.
    bool updatesFound = false;
    bool interactive = false;
    bool autoDownload = false;

    QString folder;
    QPointer<QProgressDialog> progressDialog;
    QPointer<QProgressBar> progressBar;
    // Set by the first end(); later calls return early.
    bool ending = false;
    // The search ended with an error the operator was told of.
    bool searchFailed = false;

    // May be null, when the host gives no settings function or the function returns null; the
    // refusals are then handled with a null settings pointer.
    QSettings *settings() const { return host.settings ? host.settings() : nullptr; }
    // The packages that failed their check (packageIdentity): not offered
    // again to any profile of the installation until the feed offers another
    // one; identity -> why it was refused.
    QMap<QString, QString> refused() const { return UpdateRefusals(folder, settings()).read(); }
    void setRefused(const QMap<QString, QString> &refusals) { UpdateRefusals(folder, settings()).write(refusals); }
};

// An empty folder means the program's own folder. Only the connections are made here; nothing is
// searched until doWork() is called.
ApplicationUpdater::ApplicationUpdater(const UpdaterHost &host, bool interactive, bool autoDownload,
                                       const QString &folder)
    : d(std::make_unique<ApplicationUpdaterPrivate>())
{
    d->host = host;
    d->interactive = interactive;
    d->autoDownload = autoDownload;
    d->folder = folder.isEmpty() ? AppInfo::programFolder() : folder;
    init();
}

ApplicationUpdater::~ApplicationUpdater()
{
    qDebug().noquote() << Q_FUNC_INFO;
    // Reached with the flag still set when, for example, the operator rejected the list or the
    // download failed for a reason other than a refusal. The signal is emitted first, while the
    // private data is still intact.
    if (d->updatesFound)
        emit newUpdatesAvaible();
    if (d->listDialog) {
        // Cuts the dialog's signals to this object, so that its closing cannot call
        // downloadlUpdates() or abort() on an updater that is being destroyed.
        d->listDialog->disconnect(this);
        d->listDialog->deleteLater();
    }
    delete d->progressDialog;
    delete d->progressBar;
}

void ApplicationUpdater::init()
{
    d->backend = new UpdateBackend(d->folder, this);
    connect(this, &ApplicationUpdater::aborted, d->backend, &UpdateBackend::stop);
    // What a search or download found is shown once the operator is not
    // logging in: nothing of the check comes over the login dialog.
    connect(d->backend, &UpdateBackend::searchError, this, [this](int code, const QString &text) {
        whenLoginClosed([this, code, text] { onSearchError(code, text); });
    });
    connect(d->backend, &UpdateBackend::searchFinished, this,
            [this] { whenLoginClosed([this] { onSearchFinished(); }); });
    connect(d->backend, &UpdateBackend::downloadFinished, this,
            [this] { whenLoginClosed([this] { onDownloadFinished(); }); });
}

// Runs step at once when no login dialog is visible, otherwise after the visible one has been
// destroyed; merely hiding it does not release the step. The queued connection makes the new look
// happen from the event loop, not in the middle of the dialog's destruction. With this as context,
// a waiting step is dropped if the updater goes first, so step may use the updater's members.
void ApplicationUpdater::whenLoginClosed(const std::function<void()> &step)
{
    QWidget *login = d->host.loginDialog ? d->host.loginDialog() : nullptr;
    if (!login || !login->isVisible()) {
        step();
        return;
    }
    qInfo() << "[Updater] Waiting for the login dialog to close";
    // Looked at again once it has gone: another one may have opened meanwhile.
    connect(login, &QObject::destroyed, this, [this, step] { whenLoginClosed(step); }, Qt::QueuedConnection);
}

void ApplicationUpdater::doWork()
{
    const QString lastUpdate = UpdateFiles::lastUpdateFile(d->folder);
    // installUpdates() leaves this stamp when the updater started. The next check that the
    // operator did not ask for finds it, removes it, reports the installation and ends without
    // searching; the one after that searches again. An interactive check ignores the stamp and
    // leaves it in place.
    if (!d->interactive && QFile::exists(lastUpdate)) {
        QFile::remove(lastUpdate);
        whenLoginClosed([this] {
            addHint(d->host, QStringLiteral("Были установлены обновления программы"));
            if (d->host.showWhatsNew)
                d->host.showWhatsNew(2000);
            end();
        });
        return;
    }
    qInfo() << "Checking for updates..";

    const QString updates = UpdateFiles::updatesFolder(d->folder);
    // Whatever an earlier run left in the folder is dropped, so the search begins with an empty
    // one. mkpath() also succeeds when the folder still exists, so the warning below concerns a
    // folder that is absent and cannot be made.
    QDir(updates).removeRecursively();
    if (!QDir(d->folder).mkpath(QStringLiteral("updates"))) {
        qWarning() << "Cannot create update dir";
        whenLoginClosed([this] {
            openBox(d->host.window, QMessageBox::Warning, kUpdateTitle,
                    QStringLiteral("Невозможно загрузить обновления, нет доступа к папке с программой."));
            end();
        });
        return;
    }
    checkForUpdates();
}

void ApplicationUpdater::checkForUpdates()
{
    // number appears in the box in square brackets, while file goes to the log alone: failed("1",
    // "./Packages.xml") shows "[1]". The inner step copies number because it may run long after
    // this function has returned.
    const auto failed = [this](const QString &number, const QString &file) {
        qWarning().noquote() << "Update error:" << file << "not found";
        whenLoginClosed([this, number] {
            openBox(d->host.window, QMessageBox::Critical, QStringLiteral("Ошибка"),
                    QStringLiteral("<b><font color='red'>ВНИМАНИЕ!</font><br>Сбой проверки обновлений программы [%1].</b>"
                                   "<br><br>Необходимо переустановить программу.")
                        .arg(number),
                    Qt::RichText);
            end();
        });
    };
    // No source list, or one naming no address, is an installation without
    // an update source (the operator left the address empty): nothing to ask.
    const UpdateFiles::Sources sources = UpdateFiles::readSources(d->folder);
    // A source list that exists but is not valid is let through even without addresses: with
    // exists true, valid false and no urls the condition is false, the search goes ahead, and
    // onSearchError() can then tell the operator that the program must be reinstalled. A missing
    // list, or a valid one without addresses, ends here, with a box for an interactive check and
    // quietly otherwise.
    if (sources.urls.isEmpty() && (!sources.exists || sources.valid)) {
        qInfo() << "No update source is set";
        if (d->interactive)
            openBox(d->host.window, QMessageBox::Information, kUpdateTitle,
                    QStringLiteral("Источник обновлений не задан"));
        end();
        return;
    }
    if (!QFile::exists(UpdateFiles::packagesFile(d->folder))) {
        failed(QStringLiteral("1"), QStringLiteral("./Packages.xml"));
        return;
    }
    if (d->interactive) {
        auto *progress = new QProgressDialog(d->host.window);
        progress->setObjectName(QStringLiteral("updateSearchProgress"));
        progress->setWindowTitle(QStringLiteral("Поиск обновлений"));
        progress->setWindowModality(Qt::ApplicationModal);
        // With automatic closing and resetting on, the dialog would vanish by itself on reaching
        // 100. It has to stay until onSearchFinished() or abort() takes it down.
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setRange(0, 100);
        connect(progress, &QProgressDialog::canceled, this, &ApplicationUpdater::abort);
        connect(d->backend, &UpdateBackend::progressValue, progress, &QProgressDialog::setValue);
        connect(d->backend, &UpdateBackend::progressText, progress, &QProgressDialog::setLabelText);
        TitleFit::fit(progress);
        progress->show();
        d->progressDialog = progress;
    }
    // Passed on before startSearch(), so that the search already knows which package identities
    // were refused.
    d->backend->setRefused(d->refused().keys());
    d->backend->startSearch();
}

// Picks the message by the state of the source list: an invalid list means reinstalling, a valid
// one with addresses means the server cannot be reached, and anything else is only logged. It does
// not call end(): taking down the progress dialog and ending are left to onSearchFinished(), which
// sees searchFailed and shows no second box.
void ApplicationUpdater::onSearchError(int code, const QString &text)
{
    d->searchFailed = true;
    const UpdateFiles::Sources sources = UpdateFiles::readSources(d->folder);
    if (!sources.valid) {
        openBox(d->host.window, QMessageBox::Critical, QStringLiteral("Ошибка"),
                QStringLiteral("<b><font color='red'>ВНИМАНИЕ!</font><br><br>Проверка обновлений программы "
                               "невозможна.</b><br><br>Необходимо переустановить программу."),
                Qt::RichText);
    } else if (!sources.urls.isEmpty()) {
        openBox(d->host.window, QMessageBox::Warning, QStringLiteral("Ошибка"),
                QStringLiteral("<b><font color='red'>ВНИМАНИЕ!</font><br><br>Сервер обновлений недоступен.</b><br><br>"
                               "Если ошибка повторится в дальнейшем, обратитесь к администратору или в "
                               "техническую поддержку."),
                Qt::RichText);
    }
    qWarning().noquote() << "Update error" << code << text;
}

void ApplicationUpdater::onSearchFinished()
{
    if (d->progressDialog) {
        // Disconnected before hiding, so that a cancel arriving from the dialog can no longer
        // reach abort() once the search is over.
        d->progressDialog->disconnect(this);
        d->progressDialog->hide();
        d->progressDialog->deleteLater();
    }
    const QList<FoundUpdate> updates = d->backend->updates();
    const bool found = !updates.isEmpty();
    // One box per check: a search that failed has said so already. Asked
    // for, the check names what it found and passed over, and why.
    if (d->interactive && !found && !d->searchFailed) {
        const QStringList refusals = refusalTexts();
        if (refusals.isEmpty())
            openBox(d->host.window, QMessageBox::Information, kUpdateTitle, QStringLiteral("Нет доступных обновлений"));
        else
            openBox(d->host.window, QMessageBox::Warning, kUpdateTitle,
                    QStringLiteral("Нет доступных обновлений\n\n") + refusals.join(QLatin1Char('\n'))
                        + QStringLiteral("\n\nОтклонённый пакет не будет предложен снова, пока источник обновлений "
                                         "не предложит другой."))
                ->setObjectName(QStringLiteral("refusedUpdatesBox"));
    }
    // Skipped after a failed search, because an incomplete list of offered packages would wipe
    // refusals that still hold. Example: with A and B refused and only B offered now, A is
    // forgotten and B stays refused.
    if (!d->searchFailed) {
        // A refusal is kept while the feed still offers that package.
        QMap<QString, QString> refused = d->refused();
        const QStringList offered = d->backend->offeredPackages();
        for (auto it = refused.begin(); it != refused.end();) {
            if (offered.contains(it.key()))
                ++it;
            else
                it = refused.erase(it);
        }
        d->setRefused(refused);
    }
    qInfo() << "Updates available count:" << updates.size();
    // Must be set before downloadlUpdates(), which returns without doing anything while the flag
    // is false.
    d->updatesFound = found;
    if (!found) {
        end();
        return;
    }
    if (d->autoDownload) {
        downloadlUpdates();
        return;
    }
    // Creates the dialog and its two columns, so it has to come before the rows are filled in
    // below.
    showUpdaterWidget();
    QTableWidget *table = d->listDialog->table();
    table->setRowCount(updates.size());
    for (int row = 0; row < updates.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(updates.at(row).data(QStringLiteral("Description")).toString()));
        auto *version = new QTableWidgetItem(updates.at(row).data(QStringLiteral("Version")).toString());
        version->setTextAlignment(Qt::AlignCenter);
        version->setForeground(QColor(Theme::BrandColorA));
        table->setItem(row, 1, version);
    }
}

// Gives one sentence for each package the search passed over. The stored reason follows a colon,
// so its first letter is lowered; an empty reason is replaced beforehand, since it has no first
// character to read. The three-argument arg() fills all the places in one pass, so a "%1" inside a
// name or reason stays as it is.
QStringList ApplicationUpdater::refusalTexts() const
{
    QStringList texts;
    const QMap<QString, QString> refused = d->refused();
    for (const FeedPackage &package : d->backend->passedOver()) {
        QString reason = refused.value(packageIdentity(package));
        if (reason.isEmpty())
            reason = QStringLiteral("пакет не прошёл проверку");
        else
            reason[0] = reason.at(0).toLower();
        texts.append(QStringLiteral("Найден пакет %1 %2, но он отклонён: %3.").arg(package.name, package.version, reason));
    }
    return texts;
}

void ApplicationUpdater::showUpdaterWidget()
{
    delete d->listDialog;
    auto *dialog = new UpdaterWidget(d->host.window);
    d->listDialog = dialog;
    dialog->autoInstallBox()->setChecked(d->autoDownload);
    connect(this, &ApplicationUpdater::aborted, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::accepted, this, &ApplicationUpdater::downloadlUpdates);
    connect(dialog, &QDialog::rejected, this, &ApplicationUpdater::abort);
    // The handler works on a copy of the host and has the dialog as its context. It therefore
    // survives the disconnect(this) calls in downloadlUpdates() and the destructor, and the check
    // box is saved whether the dialog was accepted or rejected.
    const UpdaterHost host = d->host;
    connect(dialog, &QDialog::finished, dialog, [dialog, host] {
        if (QSettings *settings = host.settings ? host.settings() : nullptr)
            settings->setValue(QStringLiteral("AutoInstall"), dialog->autoInstallBox()->isChecked());
    });
    QTableWidget *table = dialog->table();
    table->setColumnCount(2);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setDefaultSectionSize(70);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->setHorizontalHeaderLabels({QStringLiteral("Обновление"), QStringLiteral("Версия")});
    dialog->show();
}

// Reached from the accepted list dialog, or directly from onSearchFinished() with autoDownload,
// when there is no dialog to take down.
void ApplicationUpdater::downloadlUpdates()
{
    if (d->listDialog) {
        // Both directions are cut: the dialog's signals to the updater, and the updater's aborted
        // signal to the dialog. Deletion is deferred because this method may be running inside the
        // dialog's own accepted signal.
        d->listDialog->disconnect(this);
        disconnect(d->listDialog);
        d->listDialog->deleteLater();
        d->listDialog = nullptr;
    }
    if (!d->updatesFound)
        return;
    addHint(d->host, QStringLiteral("Загрузка обновлений программы"));

    const QString packages = UpdateFiles::packagesFile(d->folder);
    const QString copy = UpdateFiles::packagesCopyFile(d->folder);
    // An existing copy is kept: left over from an interrupted download, it holds the list as it
    // was before that download, and this is the state onDownloadFinished() has to restore.
    if (!QFile::exists(copy))
        QFile::copy(packages, copy);

    if (d->host.window) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("updateDownloadProgress"));
        bar->setMaximumSize(80, 23);
        bar->setRange(0, 100);
        connect(d->backend, &UpdateBackend::progressValue, bar, &QProgressBar::setValue);
        // The bar also goes when the backend stops, which may happen without onDownloadFinished()
        // being reached; the QPointer then reads as null.
        connect(d->backend, &UpdateBackend::stopped, bar, &QObject::deleteLater);
        d->host.window->statusBar()->addPermanentWidget(bar);
        d->progressBar = bar;
    }
    d->backend->startDownload();
}

void ApplicationUpdater::onDownloadFinished()
{
    if (d->progressBar)
        d->progressBar->deleteLater();
    // Whatever the outcome, the installed-package list is as it was before
    // the download and its copy goes: a refused update leaves no file behind.
    const QString packages = UpdateFiles::packagesFile(d->folder);
    const QString copy = UpdateFiles::packagesCopyFile(d->folder);
    if (QFile::exists(copy)) {
        // QFile::rename() does not overwrite an existing file, so the current list has to be
        // removed before the copy can take its name.
        QFile::remove(packages);
        QFile::rename(copy, packages);
    }
    const QString error = d->backend->downloadErrorString();
    if (!error.isEmpty()) {
        const QString refusedPackage = d->backend->refusedPackage();
        if (!refusedPackage.isEmpty()) {
            // A package that failed its check is no update to offer: it is
            // remembered, with the reason, and passed over until the feed
            // offers another one.
            qWarning().noquote() << "[Updater] Refused" << refusedPackage << "until another package is offered";
            QMap<QString, QString> refused = d->refused();
            refused.insert(refusedPackage, error);
            d->setRefused(refused);
            const QList<FoundUpdate> updates = d->backend->updates();
            // Example: of updates A and B, B was refused. A is still worth announcing, so the flag
            // stays true and the destructor emits newUpdatesAvaible(). Had B been the only one,
            // the flag would become false and nothing would be announced.
            d->updatesFound = std::any_of(updates.begin(), updates.end(), [&refused](const FoundUpdate &update) {
                return !refused.contains(packageIdentity(update.package));
            });
        }
        openBox(d->host.window, QMessageBox::Warning, QStringLiteral("Ошибка загрузки обновлений: "), error);
        end();
        return;
    }
    // On failure updatesFound is left as it is, so the destructor still announces the updates.
    const bool written = writePackagesList(d->backend->updates());

    // Installing is offered only once the updater has its list to read.
    if (!written) {
        end();
        return;
    }
    emit updatesDownloaded();
    askToInstall();
    // The operator has just been asked about these updates, so the destructor must not announce
    // them again.
    d->updatesFound = false;
    end();
}

// The caller ends the updater right after this returns, while the question is still open. The
// handlers therefore capture copies of the window pointer and the install function and touch no
// member. The box is a child of the window, so the handler cannot outlive the window it uses. Any
// answer but Yes puts a button into the status bar that offers the installation later.
void ApplicationUpdater::askToInstall()
{
    QMainWindow *window = d->host.window;
    const std::function<void()> install = d->host.installRequested;
    QMessageBox *box = openBox(window, QMessageBox::Question, kUpdateTitle,
                               QStringLiteral("Обновления готовы к установке, обновить программу сейчас?"),
                               Qt::PlainText, QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("installNowQuestion"));
    connect(box, &QMessageBox::finished, box, [window, install, box](int) {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) {
            if (install)
                install();
            return;
        }
        if (!window)
            return;
        auto *button = new QPushButton(QStringLiteral(" Установить обновления "));
        button->setObjectName(QStringLiteral("installUpdatesButton"));
        button->setStyleSheet(QStringLiteral("font: bold 8pt; color: 'firebrick';"));
        button->setMinimumHeight(24);
        QObject::connect(button, &QPushButton::clicked, button, [install] {
            if (install)
                install();
        });
        window->statusBar()->addPermanentWidget(button);
    });
}

// All or nothing: if the second of three updates is not downloaded, the result is false and no
// list is written, so the updater does not get a partial set. An empty list also gives false. Only
// a failed write shows a box here.
bool ApplicationUpdater::writePackagesList(const QList<FoundUpdate> &updates)
{
    if (updates.isEmpty())
        return false;
    QList<UpdateFiles::PackageListEntry> entries;
    for (const FoundUpdate &update : updates) {
        if (!update.downloaded)
            return false;
        UpdateFiles::PackageListEntry entry;
        entry.description = update.data(QStringLiteral("Description")).toString();
        entry.filename = update.fileName;
        entry.name = update.data(QStringLiteral("Name")).toString();
        entry.version = update.data(QStringLiteral("Version")).toString();
        entries.append(entry);
    }
    if (!UpdateFiles::writePackageList(d->folder, entries)) {
        openBox(d->host.window, QMessageBox::Warning, kUpdateTitle, QStringLiteral("Ошибка загрузки обновлений"));
        return false;
    }
    return true;
}

void ApplicationUpdater::abort()
{
    qWarning() << "Abort update";
    if (d->progressDialog) {
        d->progressDialog->disconnect(this);
        d->progressDialog->hide();
        d->progressDialog->deleteLater();
    }
    // Stops the backend and disposes of the list dialog through the connections made in init() and
    // showUpdaterWidget().
    emit aborted();
    end();
}

// Deletion waits for the event loop, so the object is still usable when this returns and callers
// may finish their work. Several paths can arrive here for one check; the flag lets the first one
// count. The updater has to be created with new.
void ApplicationUpdater::end()
{
    if (d->ending)
        return;
    d->ending = true;
    deleteLater();
}

bool ApplicationUpdater::installUpdates()
{
    return installUpdates(AppInfo::programFolder(), QCoreApplication::applicationFilePath(),
                          QCoreApplication::applicationPid());
}

// Returns true only when the updater process was started. It does nothing without a package list,
// or when the installed marker shows that the list has been dealt with and
// completeInstallUpdates() has yet to clear it away.
bool ApplicationUpdater::installUpdates(const QString &folder, const QString &clientProgram, qint64 clientPid)
{
    qInfo() << "Check for downloaded updates...";
    if (!QFile::exists(UpdateFiles::packageListFile(folder)) || QFile::exists(UpdateFiles::installedMarker(folder)))
        return false;
    qInfo() << "Installing updates...";

    // The copy lives in a fresh folder only this user can enter, so nothing
    // placed in a shared folder beforehand can be started in its place.
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/quillmar-updater-XXXXXX"));
    const QString copy = temporary.path() + QLatin1Char('/') + UpdateFiles::updaterCopyName();
    const QStringList arguments = UpdateFiles::updaterArguments(folder, clientPid, clientProgram);
    bool started = false;
    if (temporary.isValid() && QFile::copy(UpdateFiles::updaterProgram(folder), copy)) {
        // QFile::copy() carries over the source's permissions, so they are set outright here: the
        // owner must be able to execute the copy, and nobody else is given access.
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The stamp is in place before the updater can look at it; it stays
        // only when the updater really started.
        UpdateFiles::writeLastUpdate(folder, QDateTime::currentDateTime());
        started = QProcess::startDetached(copy, arguments, folder);
        if (!started)
            QFile::remove(UpdateFiles::lastUpdateFile(folder));
    }
    qInfo().noquote() << "Start updater" << QDir::toNativeSeparators(copy) << arguments.join(QLatin1Char(' '))
                      << started;
    // The updater runs from this folder, which would otherwise be deleted as the function returns.
    // After a failed start it is deleted, together with the copy.
    if (started)
        temporary.setAutoRemove(false);
    return started;
}

void ApplicationUpdater::completeInstallUpdates()
{
    completeInstallUpdates(AppInfo::programFolder());
}

// Takes over what the updater left behind. Each "*.installed" record is merged into the
// installed-package list, and the package list is cleared once the marker says the installation is
// complete. Without the marker the list stays, so that installUpdates() can still act on it.
void ApplicationUpdater::completeInstallUpdates(const QString &folder)
{
    const QString updates = UpdateFiles::updatesFolder(folder);
    if (!QFileInfo(updates).isDir()) {
        qWarning() << "Update dir not exists";
        return;
    }
    const QString packages = UpdateFiles::packagesFile(folder);
    const QStringList records = QDir(updates).entryList({QStringLiteral("*.installed")}, QDir::Files);
    for (const QString &name : records) {
        const QString path = updates + QLatin1Char('/') + name;
        UpdateFiles::InstalledPackage package;
        if (UpdateFiles::readInstalledRecord(path, &package))
            UpdateFiles::updatePackage(packages, package);
        // Removed even when it could not be read, so every record is handled once and a broken one
        // does not come back at each start.
        QFile::remove(path);
        qInfo().noquote() << "Package installed" << package.name << package.version
                          << package.releaseDate.toString(Qt::ISODate);
    }
    const QString marker = UpdateFiles::installedMarker(folder);
    if (!QFile::exists(marker)) {
        if (QFile::exists(UpdateFiles::packageListFile(folder)))
            qInfo() << "Downloaded updates wait for the updater";
        return;
    }
    // The list goes before the marker. If the program stops in between, the marker alone remains
    // and the next call finishes the job; the other way round, a list without a marker would look
    // to installUpdates() like updates still to be installed.
    QFile::remove(UpdateFiles::packageListFile(folder));
    QFile::remove(marker);
}
