/*
 * Funnels the start timer, the server's offer, the menu entry and the status-bar button into
 * checkForUpdates, which either starts a check or, once updates are downloaded, asks to install
 * them. m_check allows one check at a time, and its two signals set m_updatesReady or bring up the
 * button. Installing takes two steps: a request sets m_installOnExit and closes the window, and
 * installIfRequested acts on both flags after teardown.
 */
#include "updater/updateflow.h"

#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtDebug>

#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

namespace {
int g_startDelayMs = 1000;
const QString HasNewUpdates = QStringLiteral("HasNewUpdates");
const QString BoxTitle = QStringLiteral("Обновление программы");
}

UpdateFlow::UpdateFlow(const ShellServices &services, const UpdaterHooks &hooks, QObject *parent)
    : ShellComponent(services, parent)
    , m_hooks(hooks)
{
}

void UpdateFlow::setHooks(const UpdaterHooks &hooks)
{
    m_hooks = hooks;
}

void UpdateFlow::setStartDelayForTest(int ms)
{
    // Takes effect only when set before init(), which reads the delay once.
    g_startDelayMs = ms;
}

bool UpdateFlow::init()
{
    if (MyWebSocketClient *client = services().client) {
        connect(client, &MyWebSocketClient::newAppUpdatesAvaible, this, [this](const PBAppUpdates &updates) {
            // checkForUpdates would take the button away or, with updates ready, put up the
            // install question, so an offer that tells nothing new is ignored.
            if (m_button || m_updatesReady)
                return;
            // The source is rewritten before the check starts, so that this check already searches
            // the new one.
            if (updates.has_source() && m_hooks.setUpdatesPath)
                m_hooks.setUpdatesPath(QString::fromStdString(updates.source()));
            checkForUpdates(false, false);
        });
    }
    QTimer::singleShot(g_startDelayMs, Qt::PreciseTimer, this, [this] { checkForUpdates(false, true); });
    return true;
}

void UpdateFlow::addMenuEntries(MenuSection section, QMenu *menu)
{
    if (section == MenuSection::HelpUpdates)
        menu->addAction(QStringLiteral("Проверить обновления"), this, [this] { checkForUpdates(true, false); });
}

void UpdateFlow::checkForUpdates(bool userCheck, bool initCheck)
{
    Q_UNUSED(initCheck)
    ShellHost *host = services().host;
    // Also resets HasNewUpdates. If the check finds updates again, newUpdatesAvaible restores both
    // the flag and the button.
    removeUpdateButton();
    // A check deletes itself when done and the QPointer then turns null, so a living object means
    // a running check. Only a user's request is answered; silent ones just end.
    if (m_check) {
        if (userCheck && host)
            host->showMessage(QMessageBox::Information, BoxTitle, QStringLiteral("Проверка обновлений уже выполняется."));
        return;
    }
    // The flag is not reset, so once updates are downloaded no new check starts and each call asks
    // this question again.
    if (m_updatesReady) {
        if (!host)
            return;
        QMessageBox *box = host->showMessage(QMessageBox::Question, BoxTitle,
                                             QStringLiteral("Обновления готовы к установке, обновить программу сейчас?"),
                                             QMessageBox::Yes | QMessageBox::No);
        connect(box, &QMessageBox::finished, this, [this](int result) {
            if (result == QMessageBox::Yes)
                onInstallUpdatesRequested();
        });
        return;
    }
    if (!m_hooks.createCheck) {
        qInfo() << "[UpdateFlow] No updater to check for updates";
        return;
    }
    const bool automatic = services().settings && services().settings->value(QStringLiteral("AutoInstall"), false).toBool();
    m_check = m_hooks.createCheck(host ? host->mainWidget() : nullptr, userCheck, automatic);
    if (!m_check)
        return;
    connect(m_check, &UpdateCheck::updatesDownloaded, this, [this] {
        removeUpdateButton();
        m_updatesReady = true;
    });
    connect(m_check, &UpdateCheck::newUpdatesAvaible, this, [this] {
        if (services().settings)
            services().settings->setValue(HasNewUpdates, true);
        showUpdateButton();
    });
    // Comes after both connects, since a check may emit its outcome while doWork is still running.
    m_check->doWork();
}

void UpdateFlow::showUpdateButton()
{
    if (m_button || !services().host)
        return;
    m_button = new QPushButton(QStringLiteral("Обновление"));
    m_button->setObjectName(QStringLiteral("updateButton"));
    m_button->setStyleSheet(QStringLiteral("font: bold 8pt; color: 'firebrick'"));
    m_button->setMinimumHeight(24);
    connect(m_button, &QPushButton::clicked, this, [this] { checkForUpdates(true, false); });
    services().host->addStatusWidget(m_button);
}

void UpdateFlow::removeUpdateButton()
{
    if (services().settings)
        services().settings->setValue(HasNewUpdates, false);
    if (m_button) {
        if (services().host)
            services().host->removeStatusWidget(m_button);
        // Deleting empties the QPointer, which lets showUpdateButton create a new button later.
        delete m_button;
    }
}

void UpdateFlow::onInstallUpdatesRequested()
{
    // Only records the wish. Without a host nothing is closed, and the request waits for the
    // normal exit.
    m_installOnExit = true;
    // Closing runs the ordered teardown, after which the process ends and the
    // window's destructor starts the installer.
    if (ShellHost *host = services().host)
        QTimer::singleShot(100, this, [host] { host->closeWindow(); });
}

void UpdateFlow::teardown()
{
    // m_updatesReady and m_installOnExit are left alone, because installIfRequested reads them
    // after this.
    delete m_check;
    removeUpdateButton();
}

void UpdateFlow::installIfRequested()
{
    // Both flags are needed: the request slot is public and can be called when nothing has been
    // downloaded.
    if (m_installOnExit && m_updatesReady && m_hooks.installUpdates)
        m_hooks.installUpdates();
}
