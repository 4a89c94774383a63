#include "settings/dialogsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimeZone>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

#include "appsettings/appsettings.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/protectedstorage.h"
#include "general/sharednames.h"
#include "notice.pb.h"
#include "packet.pb.h"
#include "reports/reportslib.h"
#include "settings/noticechannels.h"
#include "settings/settingstools.h"
#include "settings/templatepackages.h"
#include "updater/updatefiles.h"
#include "websocketclient/websocketclient.h"

namespace {

const QString ProxyPasswordKey = QStringLiteral("Proxy/Password");
const QString SteelBlue = QStringLiteral("steelblue");
const QString SeaGreen = QStringLiteral("seagreen");

void tighten(QLayout *layout)
{
    layout->setSpacing(4);
    layout->setContentsMargins(3, 3, 3, 3);
}

QCheckBox *checkBox(const char *objectName, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(objectName));
    return box;
}

QLineEdit *lineEdit(const char *objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(objectName));
    edit->setPlaceholderText(placeholder);
    return edit;
}

QPushButton *button(const char *objectName, const QString &text, QWidget *parent)
{
    auto *btn = new QPushButton(text, parent);
    btn->setObjectName(QLatin1String(objectName));
    btn->setAutoDefault(false);
    return btn;
}

QGroupBox *group(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    return box;
}

QLabel *rightLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}

DialogSettings::DialogSettings(QWidget *parent, CommonData *commonData, WebSocketClient *client, QSettings *settings)
    : QDialog(parent)
    , m_commonData(commonData)
    , m_prompts(SettingsPrompts::standard())
    , m_programFolder(QCoreApplication::applicationDirPath())
    , m_dataFolder(SharedNames::dataFolder())
{
    setObjectName(QStringLiteral("DialogSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowModality(Qt::ApplicationModal);
    resize(380, 448);
    m_settings = settings ? settings : AppSettings::shared();
    m_channelsMenu = new QMenu(this);
    buildWidgets();
    Q_ASSERT(client);
    m_client = client;
    fillServerList(client->serverList());
    loadNoticeChannels();
}

DialogSettings::~DialogSettings()
{
    // What the dialog wrote is on disk once it is gone.
    if (m_settings)
        m_settings->sync();
}

// ---------------------------------------------------------------------------
// The widget tree

void DialogSettings::buildWidgets()
{
    auto *layout = new QVBoxLayout(this);
    tighten(layout);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(tabWidget);
    tabWidget->addTab(buildCommonPage(), QStringLiteral("Общие"));
    tabWidget->addTab(buildConnectionPage(), QStringLiteral("Подключение"));
    tabWidget->addTab(buildNoticesPage(), QStringLiteral("Уведомления"));
    tabWidget->addTab(buildReportsPage(), QStringLiteral("Отчеты"));
    tabDevelop = buildDevelopPage();
    tabWidget->addTab(tabDevelop, QStringLiteral("System"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = button("btnOK", QStringLiteral("Сохранить"), this);
    btnCancel = button("btnCancel", QStringLiteral("Отменить"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
}

QWidget *DialogSettings::buildCommonPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tabCommon"));
    auto *layout = new QVBoxLayout(page);
    tighten(layout);

    QGroupBox *layers = group(QStringLiteral("Дополнительные слои карты"), page);
    auto *layersLayout = new QVBoxLayout(layers);
    tighten(layersLayout);
    auto *row = new QHBoxLayout;
    chBoxBing = checkBox("chBoxBing", QStringLiteral("Bing"), layers);
    chBoxYandex = checkBox("chBoxYandex", QStringLiteral("Yandex"), layers);
    chBox2GIS = checkBox("chBox2GIS", QStringLiteral("2GIS"), layers);
    row->addWidget(chBoxBing);
    row->addWidget(chBoxYandex);
    row->addWidget(chBox2GIS);
    layersLayout->addLayout(row);
    edMapUrl = lineEdit("edMapUrl", QStringLiteral("Url к картам по умолчанию"), layers);
    edMapUrl->setClearButtonEnabled(true);
    layersLayout->addWidget(edMapUrl);
    layout->addWidget(layers);

    QGroupBox *options = group(QStringLiteral("Настройки"), page);
    auto *optionsLayout = new QVBoxLayout(options);
    tighten(optionsLayout);
    chBoxGuardAddon = checkBox("chBoxGuardAddon", QStringLiteral("Режим \"Пульт охраны\""), options);
    chBoxGuardAddon->setToolTip(QStringLiteral("<html><head/><body><p>Работа в режиме пульта охраны. Реагирование "
                                               "на тревожные сообщений.</p></body></html>"));
    chBoxCleanData = checkBox("chBoxCleanData", QStringLiteral("Очистить БД при следующем запуске программы"), options);
    chBoxCleanData->setToolTip(QStringLiteral("Очистить локальную базу данных после перезагрузки прораммы"));
    chBoxSoftOpenGL = checkBox("chBoxSoftOpenGL", QStringLiteral("Программный режим OpenGL"), options);
    optionsLayout->addWidget(chBoxGuardAddon);
    optionsLayout->addWidget(chBoxCleanData);
    optionsLayout->addWidget(chBoxSoftOpenGL);
    layout->addWidget(options);

    QGroupBox *updates = group(QStringLiteral("Обновления"), page);
    auto *updatesLayout = new QVBoxLayout(updates);
    tighten(updatesLayout);
    chBoxAutoUpdate = checkBox("chBoxAutoUpdate", QStringLiteral("Загружать автоматически"), updates);
    edUpdatesPath = lineEdit("edUpdatesPath", QStringLiteral("Путь к папке с обновлениям"), updates);
    edUpdatesPath->setClearButtonEnabled(true);
    updatesLayout->addWidget(chBoxAutoUpdate);
    updatesLayout->addWidget(edUpdatesPath);
    layout->addWidget(updates);

    QGroupBox *zone = group(QStringLiteral("Часовой пояс"), page);
    auto *zoneLayout = new QVBoxLayout(zone);
    tighten(zoneLayout);
    cmBoxTimeZone = new QComboBox(zone);
    cmBoxTimeZone->setObjectName(QStringLiteral("cmBoxTimeZone"));
    zoneLayout->addWidget(cmBoxTimeZone);
    auto *localRow = new QHBoxLayout;
    localRow->addWidget(new QLabel(QStringLiteral("Системный часовой пояс:"), zone));
    lbLocalTimeZone = new QLabel(zone);
    lbLocalTimeZone->setObjectName(QStringLiteral("lbLocalTimeZone"));
    localRow->addWidget(lbLocalTimeZone, 1);
    zoneLayout->addLayout(localRow);
    layout->addWidget(zone);
    layout->addStretch();
    return page;
}

QWidget *DialogSettings::buildConnectionPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tabConnection"));
    auto *layout = new QVBoxLayout(page);
    tighten(layout);

    QGroupBox *service = group(QStringLiteral("Сервис мониторинга"), page);
    auto *serviceLayout = new QGridLayout(service);
    tighten(serviceLayout);
    serviceLayout->addWidget(rightLabel(QStringLiteral("Сервер"), service), 0, 0);
    cmBoxHost = new QComboBox(service);
    cmBoxHost->setObjectName(QStringLiteral("cmBoxHost"));
    serviceLayout->addWidget(cmBoxHost, 0, 1);
    lbHost = rightLabel(QStringLiteral("Адрес"), service);
    lbHost->setObjectName(QStringLiteral("lbHost"));
    edHost = lineEdit("edHost", QString(), service);
    serviceLayout->addWidget(lbHost, 1, 0);
    serviceLayout->addWidget(edHost, 1, 1);
    layout->addWidget(service);

    QGroupBox *proxy = group(QStringLiteral("Прокси-сервер"), page);
    proxy->setObjectName(QStringLiteral("grBoxProxy"));
    auto *proxyLayout = new QGridLayout(proxy);
    tighten(proxyLayout);
    chBoxUseProxy = checkBox("chBoxUseProxy", QStringLiteral("Использовать прокси-сервер"), proxy);
    proxyLayout->addWidget(chBoxUseProxy, 0, 0, 1, 3);
    proxyLayout->addWidget(rightLabel(QStringLiteral("Сервер:"), proxy), 1, 0);
    edProxyHostName = lineEdit("edProxyHostName", QStringLiteral("IP-адрес или имя сервера"), proxy);
    edProxyPort = lineEdit("edProxyPort", QStringLiteral("Порт"), proxy);
    edProxyPort->setMaximumWidth(50);
    proxyLayout->addWidget(edProxyHostName, 1, 1);
    proxyLayout->addWidget(edProxyPort, 1, 2);
    proxyLayout->addWidget(rightLabel(QStringLiteral("Логин:"), proxy), 2, 0);
    edProxyLogin = lineEdit("edProxyLogin", QStringLiteral("Имя пользователя"), proxy);
    proxyLayout->addWidget(edProxyLogin, 2, 1, 1, 2);
    proxyLayout->addWidget(rightLabel(QStringLiteral("Пароль:"), proxy), 3, 0);
    edProxyPassword = lineEdit("edProxyPassword", QStringLiteral("Пароль"), proxy);
    edProxyPassword->setEchoMode(QLineEdit::Password);
    proxyLayout->addWidget(edProxyPassword, 3, 1, 1, 2);
    for (QLineEdit *edit : {edProxyHostName, edProxyPort, edProxyLogin, edProxyPassword})
        edit->setEnabled(false);
    layout->addWidget(proxy);
    layout->addStretch();
    return page;
}

QWidget *DialogSettings::buildNoticesPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tabNotices"));
    auto *layout = new QVBoxLayout(page);
    tighten(layout);

    QGroupBox *fresh = group(QStringLiteral("Новые уведомления"), page);
    auto *freshLayout = new QVBoxLayout(fresh);
    tighten(freshLayout);
    chBoxNoticesSound = checkBox("chBoxNoticesSound", QStringLiteral("Звуковой сигнал"), fresh);
    chBoxNoticesRiseOnNew = checkBox("chBoxNoticesRiseOnNew", QStringLiteral("Всплывающее окно"), fresh);
    freshLayout->addWidget(chBoxNoticesSound);
    freshLayout->addWidget(chBoxNoticesRiseOnNew);
    layout->addWidget(fresh);

    QGroupBox *channels = group(QStringLiteral("Подписки на каналы уведомлений"), page);
    auto *channelsLayout = new QVBoxLayout(channels);
    tighten(channelsLayout);
    tableNoticeChannels = new QTableWidget(channels);
    tableNoticeChannels->setObjectName(QStringLiteral("tableNoticeChannels"));
    tableNoticeChannels->setContextMenuPolicy(Qt::CustomContextMenu);
    tableNoticeChannels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    channelsLayout->addWidget(tableNoticeChannels);
    layout->addWidget(channels, 1);
    return page;
}

QWidget *DialogSettings::buildReportsPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tabReports"));
    auto *layout = new QVBoxLayout(page);
    tighten(layout);

    QGroupBox *reports = group(QStringLiteral("Отчеты"), page);
    auto *reportsLayout = new QVBoxLayout(reports);
    tighten(reportsLayout);
    chBoxDockViewMode = checkBox("chBoxDockViewMode", QStringLiteral("В отдельном окне"), reports);
    chBoxAutoOpen = checkBox("chBoxAutoOpen", QStringLiteral("Открывать отчеты автоматически"), reports);
    reportsLayout->addWidget(chBoxDockViewMode);
    reportsLayout->addWidget(chBoxAutoOpen);
    auto *pathRow = new QHBoxLayout;
    chBoxDefaultPath = checkBox("chBoxDefaultPath", QStringLiteral("Сохранять в папке по умолчанию"), reports);
    btnDefaultPath = button("btnDefaultPath", QStringLiteral(" Обзор.."), reports);
    btnDefaultPath->setIcon(QIcon(QStringLiteral(":/img/folder-16.png")));
    btnDefaultPath->setEnabled(false);
    pathRow->addWidget(chBoxDefaultPath);
    pathRow->addWidget(btnDefaultPath);
    reportsLayout->addLayout(pathRow);
    layout->addWidget(reports);

    QGroupBox *templates = group(QStringLiteral("Шаблоны отчетов"), page);
    auto *templatesLayout = new QVBoxLayout(templates);
    tighten(templatesLayout);
    listReportsTemplates = new QListWidget(templates);
    listReportsTemplates->setObjectName(QStringLiteral("listReportsTemplates"));
    templatesLayout->addWidget(listReportsTemplates);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnReportsAdd = button("btnReportsAdd", QStringLiteral("Добавить"), templates);
    btnReportsDelete = button("btnReportsDelete", QStringLiteral("Удалить"), templates);
    buttons->addWidget(btnReportsAdd);
    buttons->addWidget(btnReportsDelete);
    templatesLayout->addLayout(buttons);
    layout->addWidget(templates, 1);
    return page;
}

QWidget *DialogSettings::buildDevelopPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tabDevelop"));
    auto *layout = new QVBoxLayout(page);
    tighten(layout);
    tEdDebug = new QPlainTextEdit(page);
    tEdDebug->setObjectName(QStringLiteral("tEdDebug"));
    tEdDebug->setTabStopDistance(10);
    layout->addWidget(tEdDebug, 1);

    auto *grid = new QGridLayout;
    tighten(grid);
    btnLoadOptions = button("btnLoadOptions", QStringLiteral("Загрузить"), page);
    btnSaveOptions = button("btnSaveOptions", QStringLiteral("Сохранить"), page);
    btnLoadLog = button("btnLoadLog", QStringLiteral("Загрузить"), page);
    btnClearLog = button("btnClearLog", QStringLiteral("Очистить"), page);
    btnOpenAppData = button("btnOpenAppData", QStringLiteral("Открыть"), page);
    grid->addWidget(new QLabel(QStringLiteral("Файл настроек"), page), 0, 0);
    grid->addWidget(btnLoadOptions, 0, 1);
    grid->addWidget(btnSaveOptions, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Файл лога"), page), 1, 0);
    grid->addWidget(btnLoadLog, 1, 1);
    grid->addWidget(btnClearLog, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Папка данных"), page), 2, 0);
    grid->addWidget(btnOpenAppData, 2, 1);
    layout->addLayout(grid);
    return page;
}

// ---------------------------------------------------------------------------
// Opening

void DialogSettings::setPrompts(const SettingsPrompts &prompts)
{
    m_prompts = prompts;
}

void DialogSettings::setProgramFolder(const QString &folder)
{
    m_programFolder = folder;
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

void DialogSettings::fillServerList(const QStringList &servers)
{
    cmBoxHost->clear();
    cmBoxHost->addItem(QStringLiteral("Автовыбор"), QStringLiteral("auto"));
    for (const QString &entry : servers) {
        const QStringList parts = entry.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() == 2)
            cmBoxHost->addItem(parts.at(0), parts.at(1));
    }
    cmBoxHost->addItem(QStringLiteral("Указать вручную"), QString());
    cmBoxHost->setCurrentIndex(0);
}

void DialogSettings::init()
{
    tabWidget->removeTab(tabWidget->indexOf(tabDevelop));
    edMapUrl->hide();
    edUpdatesPath->hide();

    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    connect(btnLoadOptions, &QPushButton::clicked, this, &DialogSettings::onBtnLoadOptionsClicked);
    connect(btnSaveOptions, &QPushButton::clicked, this, &DialogSettings::onBtnSaveOptionsClicked);
    connect(btnLoadLog, &QPushButton::clicked, this, &DialogSettings::onBtnLoadLogClicked);
    connect(btnClearLog, &QPushButton::clicked, this, &DialogSettings::onBtnClearLogClicked);
    connect(btnOpenAppData, &QPushButton::clicked, this, &DialogSettings::openDataFolder);
    connect(btnOK, &QPushButton::clicked, this, &DialogSettings::saveSettings);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    edHost->hide();
    lbHost->hide();
    connect(cmBoxHost, qOverload<int>(&QComboBox::currentIndexChanged), this, &DialogSettings::onServerChoiceChanged);

    cmBoxTimeZone->clear();
    if (m_commonData) {
        // QMap keeps its keys in ascending order: local time (-1) comes first.
        for (auto it = m_commonData->timeZones.constBegin(); it != m_commonData->timeZones.constEnd(); ++it)
            cmBoxTimeZone->addItem(it.value(), it.key());
    }
    lbLocalTimeZone->setText(
        QTimeZone::systemTimeZone().displayName(QTimeZone::GenericTime, QTimeZone::LongName, QLocale()));

    connect(chBoxUseProxy, &QCheckBox::toggled, this, &DialogSettings::setProxyFieldsEnabled);
    if (!SettingsTools::softwareOpenGlAvailable())
        chBoxSoftOpenGL->setEnabled(false);

    connect(chBoxDefaultPath, &QCheckBox::toggled, btnDefaultPath, &QPushButton::setEnabled);
    connect(btnDefaultPath, &QPushButton::clicked, this, &DialogSettings::chooseDefaultReportsFolder);
    connect(btnReportsAdd, &QPushButton::clicked, this, &DialogSettings::addTemplatePackagesClicked);
    connect(btnReportsDelete, &QPushButton::clicked, this, &DialogSettings::deleteTemplate);

    updateReportsTemplates();
    loadSettings();
    initNoticeChannelsTable();
    show();
}

void DialogSettings::onServerChoiceChanged(int index)
{
    const bool manual = cmBoxHost->itemData(index).toString().isEmpty();
    edHost->setVisible(manual);
    lbHost->setVisible(manual);
}

void DialogSettings::setProxyFieldsEnabled(bool enabled)
{
    for (QLineEdit *edit : {edProxyHostName, edProxyPort, edProxyLogin, edProxyPassword})
        edit->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Reading and writing the keys

void DialogSettings::loadSettings()
{
    QSettings &s = *m_settings;
    // An older version, or the raw file written back, may hold a readable password.
    if (SettingsTools::sealReadablePasswords(s) > 0)
        s.sync();

    const QString server = s.value(QStringLiteral("Server"), QStringLiteral("auto")).toString();
    const QString host = server.split(QLatin1Char(';'), Qt::KeepEmptyParts).first();
    const int hostIndex = cmBoxHost->findData(host, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (hostIndex >= 0) {
        cmBoxHost->setCurrentIndex(hostIndex);
    } else {
        cmBoxHost->setCurrentIndex(cmBoxHost->findData(QString(), Qt::UserRole, Qt::MatchExactly));
        // "127.0.0.1:36167|unsecure": the box shows the address; the options
        // after "|" stay with it.
        const int bar = host.indexOf(QLatin1Char('|'));
        edHost->setText(bar < 0 ? host : host.left(bar));
        m_hostOptions = bar < 0 ? QString() : host.mid(bar);
    }

    chBoxAutoUpdate->setChecked(s.value(QStringLiteral("AutoInstall"), false).toBool());
    m_loadedUpdatesPath = readUpdatesPath();
    edUpdatesPath->setText(m_loadedUpdatesPath);
    chBoxGuardAddon->setChecked(s.value(QStringLiteral("GuardMode"), false).toBool());
    chBoxSoftOpenGL->setChecked(s.value(QStringLiteral("SoftOpenGL"), false).toBool());
    // "CleanData" is not read back: the clean-up is asked for anew each time.
    chBoxCleanData->setChecked(false);

    const int zoneIndex = cmBoxTimeZone->findData(s.value(QStringLiteral("CustomTimeZone"), -1).toInt());
    if (zoneIndex >= 0)
        cmBoxTimeZone->setCurrentIndex(zoneIndex);

    chBoxUseProxy->setChecked(s.value(QStringLiteral("Proxy/Enabled"), false).toBool());
    edProxyHostName->setText(s.value(QStringLiteral("Proxy/HostName")).toString());
    edProxyPort->setText(s.value(QStringLiteral("Proxy/Port")).toString());
    edProxyLogin->setText(s.value(QStringLiteral("Proxy/User")).toString());
    edProxyPassword->setText(ProtectedStorage::readPassword(s, ProxyPasswordKey));
    edMapUrl->setText(s.value(QStringLiteral("Map/Url")).toString());

    if (QSslSocket::supportsSsl()) {
        chBoxYandex->setChecked(!s.value(QStringLiteral("Map/NoYandex"), true).toBool());
    } else {
        chBoxYandex->setEnabled(false);
        chBoxYandex->setChecked(false);
    }
    chBox2GIS->setChecked(!s.value(QStringLiteral("Map/No2Gis"), true).toBool());
    chBoxBing->setChecked(!s.value(QStringLiteral("Map/NoBing"), false).toBool());

    chBoxDefaultPath->setChecked(s.value(QStringLiteral("Reports/UseDefaultPath"), false).toBool());
    btnDefaultPath->setProperty("path", s.value(QStringLiteral("Reports/DefaultPath")).toString());
    chBoxAutoOpen->setChecked(s.value(QStringLiteral("Reports/AutoOpen"), true).toBool());
    // Unlike the reports page, the dialog shows an absent key as set.
    chBoxDockViewMode->setChecked(s.value(QStringLiteral("Reports/DockViewMode"), true).toBool());
    chBoxNoticesSound->setChecked(s.value(QStringLiteral("Notices/Sound"), false).toBool());
    chBoxNoticesRiseOnNew->setChecked(s.value(QStringLiteral("Notices/RiseOnNew"), false).toBool());
}

bool DialogSettings::isRestartRequired() const
{
    const QSettings &s = *m_settings;
    return chBoxGuardAddon->isChecked() != s.value(QStringLiteral("GuardMode"), false).toBool()
        || chBoxCleanData->isChecked()
        || chBoxSoftOpenGL->isChecked() != s.value(QStringLiteral("SoftOpenGL"), false).toBool()
        || cmBoxTimeZone->currentData().toInt() != s.value(QStringLiteral("CustomTimeZone"), -1).toInt();
}

void DialogSettings::saveSettings()
{
    if (m_saving)
        return;
    m_saving = true;
    if (!isRestartRequired()) {
        writeSettings();
        return;
    }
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
    const int zone = cmBoxTimeZone->currentData().toInt();
    if (zone != 0)
        s.setValue(QStringLiteral("CustomTimeZone"), zone);
    else
        s.remove(QStringLiteral("CustomTimeZone"));

    s.setValue(QStringLiteral("AutoInstall"), chBoxAutoUpdate->isChecked());
    // Only what the operator entered is written, and only when it changed:
    // an emptied field leaves no update source.
    const QString updatesPath = edUpdatesPath->text().trimmed();
    if (updatesPath != m_loadedUpdatesPath) {
        if (updatesPath.isEmpty())
            UpdateFiles::clearUpdatesPath(AppInfo::programFolder());
        else
            setUpdatesPath(updatesPath);
    }
    s.setValue(QStringLiteral("GuardMode"), chBoxGuardAddon->isChecked());
    s.setValue(QStringLiteral("SoftOpenGL"), chBoxSoftOpenGL->isChecked());
    s.setValue(QStringLiteral("CleanData"), chBoxCleanData->isChecked());

    QString server = cmBoxHost->currentData().toString();
    if (server.isEmpty()) {
        server = edHost->text().trimmed();
        if (!server.isEmpty() && !server.contains(QLatin1Char('|')) && !server.contains(QLatin1String("://")))
            server += m_hostOptions;
    }
    if (!server.isEmpty()) {
        const QString stored = s.value(QStringLiteral("Server"), QStringLiteral("auto")).toString();
        if (server != stored.split(QLatin1Char(';'), Qt::KeepEmptyParts).first())
            s.setValue(QStringLiteral("Server"), server);
    }

    s.setValue(QStringLiteral("Proxy/Enabled"), chBoxUseProxy->isChecked());
    s.setValue(QStringLiteral("Proxy/HostName"), edProxyHostName->text());
    s.setValue(QStringLiteral("Proxy/Port"), edProxyPort->text());
    s.setValue(QStringLiteral("Proxy/User"), edProxyLogin->text());
    ProtectedStorage::writePassword(s, ProxyPasswordKey, edProxyPassword->text());

    if (!edMapUrl->text().isEmpty())
        s.setValue(QStringLiteral("Map/Url"), edMapUrl->text());
    else
        s.remove(QStringLiteral("Map/Url"));
    s.setValue(QStringLiteral("Map/NoYandex"), !chBoxYandex->isChecked());
    s.setValue(QStringLiteral("Map/No2Gis"), !chBox2GIS->isChecked());
    s.setValue(QStringLiteral("Map/NoBing"), !chBoxBing->isChecked());

    s.setValue(QStringLiteral("Reports/UseDefaultPath"), chBoxDefaultPath->isChecked());
    const QString defaultPath = btnDefaultPath->property("path").toString();
    if (!defaultPath.isEmpty())
        s.setValue(QStringLiteral("Reports/DefaultPath"), defaultPath);
    s.setValue(QStringLiteral("Reports/AutoOpen"), chBoxAutoOpen->isChecked());
    s.setValue(QStringLiteral("Reports/DockViewMode"), chBoxDockViewMode->isChecked());
    s.setValue(QStringLiteral("Notices/Sound"), chBoxNoticesSound->isChecked());
    s.setValue(QStringLiteral("Notices/RiseOnNew"), chBoxNoticesRiseOnNew->isChecked());

    // Before the server's reply the table holds the common channel only:
    // storing it then would drop every subscription.
    if (m_channelsLoaded)
        s.setValue(QLatin1String(NoticeChannels::kSettingsKey), checkedChannelPatterns());
    else
        qInfo() << "[Settings] The notice channels were not loaded yet; the stored list stays";

    // The window re-reads the file through its own settings object.
    s.sync();
    accept();
    emit applySettings();
}

// ---------------------------------------------------------------------------
// The notice channel table

void DialogSettings::loadNoticeChannels()
{
    tableNoticeChannels->clear();
    tableNoticeChannels->setColumnCount(2);
    tableNoticeChannels->setRowCount(0);
    m_channelsLoaded = false;

    tableNoticeChannels->setRowCount(1);
    auto *common = new QTableWidgetItem(QStringLiteral("#ovlex"));
    common->setData(Qt::UserRole, NoticeChannels::patternOf(QLatin1String(NoticeChannels::kCommonName)));
    common->setForeground(QColor(SteelBlue));
    common->setFlags(Qt::ItemIsUserCheckable);
    common->setCheckState(Qt::Checked);
    tableNoticeChannels->setItem(0, 0, common);
    auto *description = new QTableWidgetItem(QStringLiteral("Общий информационный канал"));
    description->setFlags(Qt::NoItemFlags);
    tableNoticeChannels->setItem(0, 1, description);

    m_client->requestWithoutPayload(PTGetNoticeChannelList, this,
                                    [this](const PBPacket &reply) { onNoticeChannelsReceived(reply); });
}

void DialogSettings::onNoticeChannelsReceived(const PBPacket &reply)
{
    if (reply.errorcode() != 0)
        qInfo().noquote() << "[Settings] No notice channels from the server:"
                          << QString::fromStdString(reply.errorstring());
    const QList<NoticeChannels::Row> rows =
        NoticeChannels::rows(NoticeChannels::storedPatterns(*m_settings), NoticeChannels::parseReply(reply));
    for (const NoticeChannels::Row &row : rows) {
        if (row.kind == NoticeChannels::Row::Server)
            appendChannelRow(row.name, SteelBlue, row.checked, &row.description);
        else
            appendChannelRow(row.name, SeaGreen, row.checked, nullptr);
    }
    m_channelsLoaded = true;
}

void DialogSettings::appendChannelRow(const QString &name, const QString &colour, bool checked,
                                      const QString *description)
{
    const int row = tableNoticeChannels->rowCount();
    tableNoticeChannels->setRowCount(row + 1);
    auto *channel = new QTableWidgetItem(QStringLiteral("#") + name);
    channel->setData(Qt::UserRole, NoticeChannels::patternOf(name));
    channel->setForeground(QColor(colour));
    channel->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    channel->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    tableNoticeChannels->setItem(row, 0, channel);
    if (description) {
        auto *item = new QTableWidgetItem(*description);
        item->setFlags(Qt::ItemIsEnabled);
        tableNoticeChannels->setItem(row, 1, item);
    }
}

QStringList DialogSettings::checkedChannelPatterns() const
{
    QStringList patterns;
    for (int row = 0; row < tableNoticeChannels->rowCount(); ++row) {
        const QTableWidgetItem *item = tableNoticeChannels->item(row, 0);
        if (item && item->checkState() == Qt::Checked)
            patterns.append(item->data(Qt::UserRole).toString());
    }
    return NoticeChannels::uniquePatterns(patterns);
}

bool DialogSettings::noticeChannelsLoaded() const
{
    return m_channelsLoaded;
}

void DialogSettings::initNoticeChannelsTable()
{
    QTableWidget *table = tableNoticeChannels;
    table->setColumnCount(2);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setHorizontalHeaderLabels({QStringLiteral("Канал"), QStringLiteral("Описание")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->setDefaultSectionSize(19);
    table->verticalHeader()->hide();

    QAction *add = m_channelsMenu->addAction(QStringLiteral("Добавить канал вручную"));
    connect(add, &QAction::triggered, this, &DialogSettings::addNoticeChannel);
    connect(table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_channelsMenu->popup(tableNoticeChannels->viewport()->mapToGlobal(pos)); });
}

void DialogSettings::addNoticeChannel()
{
    QPointer<DialogSettings> self(this);
    m_prompts.text(this, QStringLiteral("Каналы уведомлений"), QStringLiteral("Название канала #:"),
                   [self](bool accepted, const QString &name) {
                       if (self && accepted && !name.isEmpty())
                           self->appendChannelRow(name, SeaGreen, true, nullptr);
                   });
}

// ---------------------------------------------------------------------------
// The report templates

QString DialogSettings::localTemplatesFolder() const
{
    return ReportsLib::localTemplatesFolder();
}

void DialogSettings::updateReportsTemplates()
{
    listReportsTemplates->clear();
    const QList<QJsonObject> templates =
        TemplatePackages::listTemplates(ReportsLib::standardTemplatesFolder(m_programFolder), localTemplatesFolder());
    for (const QJsonObject &description : templates) {
        const QString fileName = description.value(QLatin1String("fileName")).toString();
        auto *item = new QListWidgetItem(description.value(QLatin1String("name")).toString(), listReportsTemplates);
        item->setData(Qt::UserRole, fileName);
        // A file name may look like markup; the tool tip shows it as text.
        item->setToolTip(Qt::convertFromPlainText(fileName, Qt::WhiteSpaceNormal));
    }
}

void DialogSettings::addTemplatePackagesClicked()
{
    QPointer<DialogSettings> self(this);
    m_prompts.openFiles(this, QStringLiteral("Добавление шаблонов"), QStringLiteral("*.qvpkg"),
                        [self](const QStringList &files) {
                            if (self && !files.isEmpty())
                                self->addTemplatePackages(files);
                        });
}

void DialogSettings::addTemplatePackages(const QStringList &packages)
{
    // Packages unpack on a worker thread; "Добавить" waits for them to end.
    btnReportsAdd->setEnabled(false);
    auto *watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QStringList names = watcher->result();
        watcher->deleteLater();
        btnReportsAdd->setEnabled(true);
        if (!names.isEmpty())
            m_prompts.information(this, QStringLiteral("Шаблоны отчетов"),
                                  QStringLiteral("Добавлены шаблоны:\n%1").arg(TemplatePackages::announcement(names)),
                                  nullptr);
        updateReportsTemplates();
    });
    watcher->setFuture(TemplatePackages::addPackagesAsync(packages, localTemplatesFolder()));
}

void DialogSettings::deleteTemplate()
{
    const QListWidgetItem *item = listReportsTemplates->currentItem();
    if (!item || item->text().isEmpty())
        return;
    const QString description = item->data(Qt::UserRole).toString();
    QPointer<DialogSettings> self(this);
    m_prompts.question(this, QStringLiteral("Удаление шаблона"),
                       QStringLiteral("Удалить шаблон '%1'?").arg(item->text()), [self, description](bool yes) {
                           if (!self || !yes)
                               return;
                           TemplatePackages::deleteTemplate(description);
                           self->updateReportsTemplates();
                       });
}

// ---------------------------------------------------------------------------
// The hidden page and its tools

void DialogSettings::keyPressEvent(QKeyEvent *event)
{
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
    if (tabWidget->indexOf(tabDevelop) >= 0)
        return;
    qDebug() << "System setting show";
    tabWidget->addTab(tabDevelop, QStringLiteral("System"));
    edMapUrl->show();
    edUpdatesPath->show();
}

void DialogSettings::onBtnLoadOptionsClicked()
{
    tEdDebug->clear();
    m_settings->sync();
    QFile file(m_settings->fileName());
    if (file.open(QIODevice::ReadOnly))
        tEdDebug->setPlainText(QString::fromUtf8(file.readAll()));
}

void DialogSettings::onBtnSaveOptionsClicked()
{
    QPointer<DialogSettings> self(this);
    m_prompts.question(this, QStringLiteral("Предупреждение"), QStringLiteral("Сохранить?"), [self](bool yes) {
        if (!self || !yes)
            return;
        QSettings &s = *self->m_settings;
        s.sync();
        QSaveFile file(s.fileName());
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning().noquote() << "[Settings] Cannot write" << s.fileName();
            return;
        }
        file.write(self->tEdDebug->toPlainText().toUtf8());
        if (!file.commit()) {
            qWarning().noquote() << "[Settings] Cannot write" << s.fileName();
            return;
        }
        // A password typed into the raw text goes into protected storage at once.
        s.sync();
        if (SettingsTools::sealReadablePasswords(s) > 0)
            s.sync();
    });
}

void DialogSettings::onBtnLoadLogClicked()
{
    tEdDebug->clear();
    QFile file(SettingsTools::todaysDebugLog(m_dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return;
    tEdDebug->setPlainText(QString::fromUtf8(file.readAll()));
    tEdDebug->verticalScrollBar()->setValue(tEdDebug->verticalScrollBar()->maximum());
}

void DialogSettings::onBtnClearLogClicked()
{
    QPointer<DialogSettings> self(this);
    m_prompts.question(this, QStringLiteral("Предупреждение"), QStringLiteral("Очистить?"), [self](bool yes) {
        if (!self || !yes)
            return;
        QFile::remove(SettingsTools::todaysDebugLog(self->m_dataFolder));
        self->tEdDebug->clear();
    });
}

void DialogSettings::openDataFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_dataFolder));
}

void DialogSettings::chooseDefaultReportsFolder()
{
    QString start = btnDefaultPath->property("path").toString();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QPointer<DialogSettings> self(this);
    m_prompts.folder(this, QStringLiteral("Выберите папку для сохранения отчетов"), start,
                     [self](const QString &folder) {
                         qDebug().noquote() << "Default path" << folder;
                         if (self && !folder.isEmpty())
                             self->btnDefaultPath->setProperty("path", folder);
                     });
}

// ---------------------------------------------------------------------------
// The update source

QString DialogSettings::readUpdatesPath() const
{
    // No file or no address is no source: nothing is invented in its place.
    const QStringList urls = UpdateFiles::readSources(AppInfo::programFolder()).urls;
    return urls.isEmpty() ? QString() : urls.constLast();
}

void DialogSettings::setUpdatesPath(const QString &address)
{
    UpdateFiles::setUpdatesPath(address, AppInfo::programFolder());
}
