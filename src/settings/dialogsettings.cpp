/*
 * Composes the settings pages into one tabbed dialog and takes them through loading, checking and
 * saving. The constructor builds and nests the pages; init() must follow it, as it connects the
 * buttons, loads the values and shows the dialog. A save first asks the pages to check themselves
 * and stops at the first refusal, then announces a restart if one is needed, and only then lets
 * the pages write to the shared m_settings.
 */
#include "settings/dialogsettings.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include "appsettings/appsettings.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/sharednames.h"
#include "settings/channelssettingspage.h"
#include "settings/connectionsettingspage.h"
#include "settings/monitoringsettingspage.h"
#include "settings/noticessettingspage.h"
#include "settings/reportssettingspage.h"
#include "settings/settingstools.h"
#include "settings/systemsettingspage.h"
#include "settings/updatessettingspage.h"
#include "updater/updatefiles.h"
#include "websocketclient/websocketclient.h"
#include "widgets/wheelguard.h"

DialogSettings::DialogSettings(QWidget *parent, CommonData *commonData, WebSocketClient *client, QSettings *settings)
    : QDialog(parent)
    , m_prompts(SettingsPrompts::standard())
{
    Q_ASSERT(client);
    setObjectName(QStringLiteral("DialogSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowModality(Qt::ApplicationModal);
    resize(380, 448);
    // Set before the pages are built, because the channels and system pages receive it in their
    // constructors.
    m_settings = settings ? settings : AppSettings::shared();

    auto *layout = new QVBoxLayout(this);
    SettingsWidgets::tighten(layout);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(tabWidget);

    m_monitoring = new MonitoringSettingsPage(commonData ? commonData->timeZones : QMap<int, QString>(), this);
    m_updates = new UpdatesSettingsPage(AppInfo::programFolder(), this);
    // The update page sits inside the monitoring page, as the channels page does inside the
    // notices page. Neither is a tab of its own, yet both stand in m_pages.
    m_monitoring->insertSection(MonitoringSettingsPage::UpdatesSection, m_updates);
    m_connection = new ConnectionSettingsPage(client->serverList(), this);
    m_notices = new NoticesSettingsPage(this);
    m_channels = new ChannelsSettingsPage(client, m_settings, &m_prompts, this);
    m_notices->insertSection(-1, m_channels, 1);
    m_reports = new ReportsSettingsPage(&m_prompts, QCoreApplication::applicationDirPath(), this);
    m_system = new SystemSettingsPage(m_settings, &m_prompts, SharedNames::dataFolder(), this);
    // Checks run in this order too, so a refusal by the connection page is shown before one by a
    // later page.
    m_pages = {m_connection, m_updates, m_monitoring, m_reports, m_notices, m_channels, m_system};

    tabWidget->addTab(m_monitoring, QStringLiteral("Общие"));
    tabWidget->addTab(m_connection, QStringLiteral("Подключение"));
    tabWidget->addTab(m_notices, QStringLiteral("Уведомления"));
    tabWidget->addTab(m_reports, QStringLiteral("Отчеты"));
    tabWidget->addTab(m_system, QStringLiteral("System"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = SettingsWidgets::button("btnOK", QStringLiteral("Сохранить"), this);
    btnCancel = SettingsWidgets::button("btnCancel", QStringLiteral("Отменить"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    WheelGuard::protect(this);
}

DialogSettings::~DialogSettings()
{
    // What the dialog wrote is on disk once it is gone.
    if (m_settings)
        m_settings->sync();
}

void DialogSettings::setPrompts(const SettingsPrompts &prompts)
{
    // The pages were given the address of m_prompts, so the new prompts are assigned into that
    // same object.
    m_prompts = prompts;
}

// Reaches the reports page only; the update page keeps the folder it got in the constructor.
void DialogSettings::setProgramFolder(const QString &folder)
{
    m_reports->setProgramFolder(folder);
}

void DialogSettings::setCurrentTab(const QString &title)
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (tabWidget->tabText(i) == title) {
            tabWidget->setCurrentIndex(i);
            return;
        }
    }
}

void DialogSettings::init()
{
    // removeTab() does not delete the page: it stays in m_pages and is loaded, checked and saved
    // while hidden.
    tabWidget->removeTab(tabWidget->indexOf(m_system));
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    connect(btnOK, &QPushButton::clicked, this, &DialogSettings::saveSettings);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    m_reports->updateReportsTemplates();
    QSettings &s = *m_settings;
    // An older version, or the raw file written back, may hold a readable password.
    if (SettingsTools::sealReadablePasswords(s) > 0)
        s.sync();
    for (SettingsPage *page : qAsConst(m_pages))
        page->load(s);
    show();
}

// Climbs the parents until one is a tab. The channels page has no tab index itself, so the climb
// ends at the notices page; a page outside the tabs changes nothing.
void DialogSettings::showPage(SettingsPage *page)
{
    for (QWidget *widget = page; widget; widget = widget->parentWidget()) {
        const int index = tabWidget->indexOf(widget);
        if (index >= 0) {
            tabWidget->setCurrentIndex(index);
            return;
        }
    }
}

// Must be asked before the pages write: the answer comes from comparing fields with the stored
// values, which are equal afterwards.
bool DialogSettings::isRestartRequired() const
{
    for (const SettingsPage *page : m_pages)
        if (page->isRestartRequired(*m_settings))
            return true;
    return false;
}

void DialogSettings::saveSettings()
{
    // Ignores another click while the restart message is still open.
    if (m_saving)
        return;
    for (SettingsPage *page : qAsConst(m_pages)) {
        if (!page->check()) {
            showPage(page);
            return;
        }
    }
    // Set only after all checks passed, so a refused save can be tried again. It is not reset, as
    // writing closes the dialog.
    m_saving = true;
    if (!isRestartRequired()) {
        writeSettings();
        return;
    }
    // The answer may come after the dialog was deleted; the pointer is null then and nothing is
    // written.
    QPointer<DialogSettings> self(this);
    m_prompts.information(this, QCoreApplication::applicationName(),
                          QStringLiteral("Изменения вступят после перезагрузки программы"), [self] {
                              if (self)
                                  self->writeSettings();
                          });
}

void DialogSettings::writeSettings()
{
    QSettings &s = *m_settings;
    for (SettingsPage *page : qAsConst(m_pages))
        page->save(s);
    // The window re-reads the file through its own settings object.
    s.sync();
    // accept() emits finished(), which only schedules the deletion, so the object still exists for
    // the signal below. Receivers find the file already synced.
    accept();
    emit applySettings();
}

void DialogSettings::updateReportsTemplates()
{
    m_reports->updateReportsTemplates();
}

void DialogSettings::addTemplatePackages(const QStringList &packages)
{
    m_reports->addTemplatePackages(packages);
}

bool DialogSettings::noticeChannelsLoaded() const
{
    return m_channels->noticeChannelsLoaded();
}

void DialogSettings::keyPressEvent(QKeyEvent *event)
{
    // Other flags, such as the one for keypad keys, are dropped, since they would keep the key
    // from equalling the stored combination.
    const int modifiers =
        int(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QKeySequence pressed(event->key() | modifiers);
    if (pressed == SettingsTools::systemPageKeys(*m_settings))
        showSystemPage();
    // Other keys do nothing here: Escape does not close the dialog, Enter
    // does not save it.
}

void DialogSettings::showSystemPage()
{
    // The tab is already there after the first press.
    if (tabWidget->indexOf(m_system) >= 0)
        return;
    qDebug() << "System setting show";
    tabWidget->addTab(m_system, QStringLiteral("System"));
    // Other pages have hidden fields as well, such as the map address of the monitoring page.
    for (SettingsPage *page : qAsConst(m_pages))
        page->showSystemFields();
}

QString DialogSettings::readUpdatesPath() const
{
    return m_updates->readUpdatesPath();
}

void DialogSettings::setUpdatesPath(const QString &address)
{
    UpdateFiles::setUpdatesPath(address, AppInfo::programFolder());
}
