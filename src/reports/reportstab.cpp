#include "reports/reportstab.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QDialog>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLayout>
#include <QQuickWidget>
#include <QStandardPaths>
#include <QSet>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

#include "deviceslist/deviceslist.h"
#include "general/commondata.h"
#include "general/safepath.h"
#include "general/utils.h"
#include "general/sharednames.h"
#include "stores/geozonestore.h"
#include "stores/reporttemplatestore.h"
#include "reports/reportjob.h"
#include "reports/reportopener.h"
#include "shell/shellhost.h"
#include "reports/reportperiod.h"
#include "stores/reportresult.h"
#include "reports/reportslib.h"
#include "reports/reportstab_p.h"
#include "reports/reportsmessages.h"
#include "reports/templatecontrols.h"
#include "ui_pagereports.h"
#include "ui_reportsform.h"
#include "widgets/calendarpopup.h"
#include "widgets/hintlayout.h"

namespace {

const QString KeyJsonConf = QStringLiteral("Reports/jsonConf");
const QString KeyConfigs = QStringLiteral("Reports/Configs");
const QString KeyDockViewMode = QStringLiteral("Reports/DockViewMode");
const QString KeyUseDefaultPath = QStringLiteral("Reports/UseDefaultPath");
const QString KeyDefaultPath = QStringLiteral("Reports/DefaultPath");
const QString KeyAutoOpen = QStringLiteral("Reports/AutoOpen");
const int SeparatorData = -1;
const int DockDelayMs = 100;

// The stored JSON text of key: its root object (or array), empty when the
// value is missing or not valid JSON.
QJsonDocument storedJson(const QSettings *settings, const QString &key)
{
    if (!settings)
        return QJsonDocument();
    return QJsonDocument::fromJson(settings->value(key).toString().toUtf8());
}

QString stemOfTemplate(const QJsonObject &description)
{
    return ReportsLib::templateStem(QFileInfo(description.value(QStringLiteral("fileName")).toString()).fileName());
}

} // namespace

ReportsTabPrivate::ReportsTabPrivate()
    : templatesGroup(&templatesMenu)
{
    programFolder = QCoreApplication::applicationDirPath();
}

ReportsTabPrivate::~ReportsTabPrivate()
{
    qDebug().noquote() << Q_FUNC_INFO;
    // The geozone list is a member: it must not stay in a dialog or layout
    // that would delete it again.
    geozonesWidget.setParent(nullptr);
    if (splitter)
        splitter->deleteLater();
    if (downloadManager)
        downloadManager->deleteLater();
    if (dock)
        dock->deleteLater();
    if (jobsWidget)
        jobsWidget->deleteLater();
    if (dutyView)
        dutyView->deleteLater();
    if (page)
        page->deleteLater();
}

ReportsTab::ReportsTab(WebSocketClient *client, QSettings *settings, CommonData *commonData, HintLayout *hintLayout,
                       QObject *parent)
    : QObject(parent)
    , d(new ReportsTabPrivate)
{
    d->client = client;
    d->settings = settings;
    d->commonData = commonData;
    d->hintLayout = hintLayout;
    d->ui = new Ui::PageReports;
    d->page = new QWidget;
    d->ui->setupUi(d->page);

    connect(d->ui->btnRepCreate, &QPushButton::clicked, this, &ReportsTab::doWork);

    d->templatesGroup.setExclusive(true);
    d->ui->btnReportTemplate->setMenu(&d->templatesMenu);
    connect(&d->templatesMenu, &QMenu::triggered, this, [this](QAction *action) {
        d->ui->btnReportTemplate->setText(action->text());
        onReportTemplatesIndexChanged(action->data().toInt());
    });

    d->runner = new ReportJobRunner(&d->jobsModel, d->client, this);
    connect(d->runner, &ReportJobRunner::progressChanged, this, &ReportsTab::progressChanged);
    connect(this, &ReportsTab::progressChanged, &d->jobsModel, &ReportsJobsModel::onProgressChanged);
    connect(d->runner, &ReportJobRunner::allDone, this, &ReportsTab::onAllJobsDone);
    connect(d->runner, &ReportJobRunner::jobFinished, this, &ReportsTab::onJobFinished);
    connect(d->runner, &ReportJobRunner::jobFailed, this, &ReportsTab::onJobFailed);
    connect(&d->jobsModel, &ReportsJobsModel::jobRemoved, this, &ReportsTab::onJobRemoved);

    connectOpener();
    // Result files of an earlier run that ended without removing its jobs.
    ReportsLib::removeTempFiles();
}

ReportsTab::~ReportsTab()
{
    qDebug().noquote() << Q_FUNC_INFO;
    disconnect(this, nullptr, nullptr, nullptr);
    saveSettings();
    delete d->runner;
    d->runner = nullptr;
    // The journal's page reads the jobs model, which goes with d.
    if (d->jobsWidget)
        d->jobsWidget->view()->setSource(QUrl());
    delete d->ui;
    d->ui = nullptr;
    delete d;
}

void ReportsTab::setDevicesList(QSharedPointer<DevicesList> devicesList)
{
    d->devicesList = devicesList;
}

void ReportsTab::setGeocoder(Geocoder *geocoder)
{
    d->geocoder = geocoder;
    d->runner->setGeocoder(geocoder);
}

void ReportsTab::setTabHost(QTabWidget *tabWidget, QWidget *reportsPage)
{
    d->tabWidget = tabWidget;
    d->reportsPage = reportsPage;
}

void ReportsTab::setDockHost(ShellHost *host)
{
    d->dockHost = host;
}

void ReportsTab::setProgramFolder(const QString &folder)
{
    d->programFolder = folder;
}

void ReportsTab::init()
{
    qDebug().noquote() << "[ReportTab] Init";
    Ui::PageReports *ui = d->ui;

    ui->cmBoxDataPartition->addItem(QStringLiteral("Дни"), 0);
    ui->cmBoxDataPartition->addItem(QStringLiteral("Смены"), 1);
    ui->cmBoxDataPartition->addItem(QStringLiteral("Нет (итог за весь период)"), 2);
    connect(ui->cmBoxDataPartition, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        if (d->dutyView)
            d->dutyView->setVisible(d->ui->cmBoxDataPartition->currentData().toInt() == 1);
    });
    d->dutyView = new DutyTableView;
    d->dutyView->hide();
    ui->verticalLayout_9->addWidget(d->dutyView);

    // The form names what a report would be made for: the object list's
    // current row.
    if (d->devicesList) {
        QmlTreeModel *objects = d->devicesList->model();
        connect(objects, &QmlTreeModel::currentItemChanged, this, &ReportsTab::updateReportTarget);
        connect(objects, &QmlTreeModel::currentItemChangedQML, this, &ReportsTab::updateReportTarget);
        connect(objects, &QmlTreeModel::currentItemUpdated, this, &ReportsTab::updateReportTarget);
        connect(objects, &QmlTreeModel::dataCleared, this, &ReportsTab::updateReportTarget);
    }
    updateReportTarget();

    connect(ui->deRepStart, &QDateTimeEdit::dateTimeChanged, this, &ReportsTab::onReportTimeStartChanged);
    connect(ui->deRepEnd, &QDateTimeEdit::dateTimeChanged, this, &ReportsTab::onReportTimeEndChanged);
    connect(ui->deRepStart, &QDateTimeEdit::editingFinished, this, &ReportsTab::onRepIntervalEdit);
    connect(ui->deRepEnd, &QDateTimeEdit::editingFinished, this, &ReportsTab::onRepIntervalEdit);

    connect(ui->btnRepStartCalendar, &QPushButton::clicked, this,
            [this] { openCalendar(d->ui->btnRepStartCalendar, d->ui->deRepStart); });
    connect(ui->btnRepEndCalendar, &QPushButton::clicked, this,
            [this] { openCalendar(d->ui->btnRepEndCalendar, d->ui->deRepEnd); });

    const QList<QPair<QString, int>> presets = {
        {QStringLiteral("Сегодня"), ReportPeriod::Today},
        {QStringLiteral("Вчера"), ReportPeriod::Yesterday},
        {QStringLiteral("Позавчера"), ReportPeriod::DayBeforeYesterday},
        {QStringLiteral("Текущая неделя"), ReportPeriod::CurrentWeek},
        {QStringLiteral("Прошлая неделя"), ReportPeriod::PreviousWeek},
        {QStringLiteral("Текущий месяц"), ReportPeriod::CurrentMonth},
        {QStringLiteral("Прошлый месяц"), ReportPeriod::PreviousMonth},
        {QStringLiteral("Другой"), ReportPeriod::Other},
    };
    for (const auto &preset : presets)
        ui->cmBoxReportIntervals->addItem(preset.first, preset.second);
    connect(ui->cmBoxReportIntervals, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ReportsTab::onReportInterval);
    onReportInterval(0);

    for (const QDate &month : ReportPeriod::months(QDate::currentDate()))
        ui->cmBoxReportMonth->addItem(ReportPeriod::monthTitle(month), month);
    connect(ui->cmBoxReportMonth, QOverload<int>::of(&QComboBox::activated), this, &ReportsTab::onReportMonth);

    d->geozonesWidget.setReaders([] { return GeoZoneStore(SharedNames::MainDatabase).groupTree(); },
                                 [] { return GeoZoneStore(SharedNames::MainDatabase).geoZoneNames(); });
    d->geozonesWidget.setCheckable(true);
    connect(ui->btnRepGeozones, &QPushButton::clicked, this, &ReportsTab::openGeozonesFilter);

    d->actionView = d->formatsMenu.addAction(QStringLiteral("Просмотр"));
    d->actionExcel = d->formatsMenu.addAction(QStringLiteral("Excel"));
    d->actionPdf = d->formatsMenu.addAction(QStringLiteral("PDF"));
    auto *formats = new QActionGroup(&d->formatsMenu);
    formats->setExclusive(true);
    for (QAction *action : {d->actionView, d->actionExcel, d->actionPdf}) {
        action->setCheckable(true);
        formats->addAction(action);
    }
    ui->btnRepFormat->setMenu(&d->formatsMenu);
    connect(formats, &QActionGroup::triggered, this, [this](QAction *action) {
        d->ui->btnRepFormat->setText(action->text());
    });

    ui->frameExtraControls->hide();

    connect(ui->btnSettings, &QPushButton::clicked, this,
            [this] { emit settingsRequested(QStringLiteral("Отчеты")); });
    connect(ui->btnRepViewMode, &QPushButton::toggled, this, [this](bool on) {
        setDockViewMode(on, true);
        saveSettings();
    });

    // The tab is offered only while the report generator is there; the first
    // template list checks again.
    setReportsTabEnabled(ReportsLib::reporterExists(d->programFolder));
    qDebug().noquote() << Q_FUNC_INFO << "complited";
}

void ReportsTab::start()
{
    qDebug().noquote() << "[ReportsTab] Start";
    d->started = true;
    d->ui->deRepStart->setMaximumDate(QDate::currentDate());
    d->ui->deRepEnd->setMaximumDate(QDate::currentDate());
    updateGeozonesTree();
    if (!d->downloadManager) {
        d->downloadManager = new ReportsDownloadManager(d->commonData, d->client, d->settings);
        connect(d->downloadManager, &ReportsDownloadManager::templatesUpdated, this, &ReportsTab::onTemplatesUpdated);
    }
    d->downloadManager->start();
}

void ReportsTab::reset()
{
    qDebug().noquote() << "[ReportsTab] Reset";
    if (!d->started)
        return;
    if (d->downloadManager)
        d->downloadManager->reset();
    saveSettings();
    d->geozonesWidget.treeView.clear();
    d->started = false;
    d->runner->onReportAbort();
    d->runner->reset();
    d->jobsModel.clearJobs();
}

void ReportsTab::updateGeozonesTree()
{
    d->geozonesWidget.reload(true);
    d->geozonesWidget.treeView.expandAll();
}

void ReportsTab::onTemplatesUpdated(bool error)
{
    if (error && d->hintLayout)
        d->hintLayout->addHint(QStringLiteral("Ошибка загрузки шаблонов отчетов"), 1, 5000, 200);
    loadTemplates();
}

// ---- View mode ----

bool ReportsTab::dockViewMode() const
{
    return d->dockViewMode;
}

int ReportsTab::monitoringHeight() const
{
    return d->tabWidget ? d->tabWidget->height() : 0;
}

QWidget *ReportsTab::dialogParent() const
{
    if (d->tabWidget)
        return d->tabWidget;
    return d->page;
}

void ReportsTab::setReportsTabEnabled(bool enabled)
{
    if (d->tabWidget)
        d->tabWidget->setTabEnabled(ReportsTabIndex, enabled);
}

void ReportsTab::initReportsJobsWidget()
{
    if (d->jobsWidget)
        return;
    d->jobsWidget = new ReportsJobsWidget(nullptr, d->commonData);
    d->jobsWidget->setObjectName(QStringLiteral("reportsJobsWidget"));
    d->jobsWidget->setJobsModel(&d->jobsModel);
    connect(d->jobsWidget, &ReportsJobsWidget::removeJob, this, &ReportsTab::onRemoveJob);
    connect(d->jobsWidget, &ReportsJobsWidget::openJob, this,
            [this](int id) { openReport(d->jobsModel.jobById(id)); });
    connect(d->jobsWidget, &ReportsJobsWidget::doAction, this, &ReportsTab::onDoAction);
}

void ReportsTab::setDockViewMode(bool dock, bool show)
{
    initReportsJobsWidget();
    Ui::PageReports *ui = d->ui;
    QLayout *reportsPageLayout = d->reportsPage ? d->reportsPage->layout() : nullptr;
    if (dock) {
        if (d->dock) {
            qDebug().noquote() << "[Reports] Dock already created";
            return;
        }
        d->dock = new ReportsDockWidget(d->tabWidget);
        // While the reports stand in their own dock the monitoring dock's
        // "Отчеты" tab would be an empty page: it is shown only while that
        // dock is closed, to bring it back.
        connect(d->dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
            if (d->tabWidget && d->dockViewMode)
                d->tabWidget->setTabVisible(ReportsTabIndex, !visible);
        });
        ui->frame->setFrameStyle(QFrame::NoFrame);
        ui->verticalLayout_3->setContentsMargins(0, 0, 0, 0);
        d->dock->ui()->verticalLayout_2->addWidget(d->page);
        d->dock->contentWidget()->layout()->addWidget(ui->frameToolButtons);
        d->dock->ui()->verticalLayout_3->addWidget(d->jobsWidget);
        if (d->splitter) {
            if (reportsPageLayout)
                reportsPageLayout->removeWidget(d->splitter);
            delete d->splitter;
        }
        if (show)
            showDock();
        if (d->tabWidget && d->tabWidget->currentIndex() == ReportsTabIndex)
            d->tabWidget->setCurrentIndex(0);
    } else {
        if (d->splitter) {
            qDebug().noquote() << "[Reports] Tab already created";
            return;
        }
        ui->verticalLayout_3->addWidget(ui->frameToolButtons);
        d->splitter = new QSplitter(Qt::Vertical);
        ui->frame->setFrameStyle(QFrame::StyledPanel);
        ui->verticalLayout_3->setContentsMargins(6, 6, 6, 6);
        d->jobsWidget->setMaximumHeight(monitoringHeight() / 2);
        d->splitter->addWidget(d->page);
        d->splitter->addWidget(d->jobsWidget);
        if (d->dock) {
            d->dock->close();
            delete d->dock;
        }
        if (reportsPageLayout)
            reportsPageLayout->addWidget(d->splitter);
        if (d->tabWidget)
            d->tabWidget->setTabVisible(ReportsTabIndex, true);
        QTimer::singleShot(DockDelayMs, this, [this, show] {
            if (d->jobsWidget)
                d->jobsWidget->setMaximumHeight(5000);
            if (show && d->tabWidget)
                d->tabWidget->setCurrentIndex(ReportsTabIndex);
        });
    }
    d->dockViewMode = dock;
    if (dock && d->tabWidget)
        d->tabWidget->setTabVisible(ReportsTabIndex, !d->dock->isVisible());
    ui->btnRepViewMode->setChecked(dock);
}

void ReportsTab::showDock()
{
    if (!d->dock)
        return;
    d->dock->setMinimumHeight(monitoringHeight() / 2);
    d->dock->show();
    d->dock->raise();
    if (d->dockHost)
        d->dockHost->addDock(Qt::LeftDockWidgetArea, d->dock);
    QTimer::singleShot(DockDelayMs, this, [this] {
        if (d->dock)
            d->dock->setMinimumHeight(100);
    });
}

// ---- Template catalogue ----

void ReportsTab::loadTemplates()
{
    d->templatesMenu.clear();
    d->templates.clear();
    if (!ReportsLib::reporterExists(d->programFolder)) {
        setReportsTabEnabled(false);
        return;
    }
    setReportsTabEnabled(true);

    QStringList titles;
    QList<QList<QJsonObject>> groups;

    QList<QJsonObject> local;
    ReportsLib::readTemplatesDir(ReportsLib::localTemplatesFolder(), local);
    titles.append(QStringLiteral("Пользовательские отчеты (локальные)"));
    groups.append(local);

    QSet<QString> serverStems;
    {
        QString previousTitle;
        bool serverGroup = false;
        const QString content = ReportsLib::contentFolder();
        for (const ReportTemplateRow &row : ReportTemplateStore(SharedNames::MainDatabase).templates()) {
            const QString &name = row.name;
            const QString folder = SafePath::resolveInside(content, row.path);
            QList<QJsonObject> group;
            if (folder.isEmpty())
                qWarning().noquote() << "[ReportsTab] Template folder refused:" << row.path;
            else
                ReportsLib::readTemplatesDir(folder, group);
            for (const QJsonObject &description : qAsConst(group))
                serverStems.insert(stemOfTemplate(description));
            if (serverGroup && name == previousTitle) {
                groups.last().append(group);
            } else {
                titles.append(name);
                groups.append(group);
                previousTitle = name;
                serverGroup = true;
            }
        }
    }

    // A shipped template that a server template replaces (same exact stem)
    // is not offered.
    QList<QJsonObject> standard;
    ReportsLib::readTemplatesDir(ReportsLib::standardTemplatesFolder(d->programFolder), standard);
    serverStems.remove(QString());
    standard.erase(std::remove_if(standard.begin(), standard.end(),
                                  [&serverStems](const QJsonObject &description) {
                                      return serverStems.contains(stemOfTemplate(description));
                                  }),
                   standard.end());
    titles.append(QStringLiteral("Стандартные отчеты"));
    groups.append(standard);

    int index = 0;
    for (int g = 0; g < groups.size(); ++g) {
        QList<QJsonObject> &group = groups[g];
        if (group.isEmpty())
            continue;
        std::stable_sort(group.begin(), group.end(), templateNameLessThan);
        QAction *separator = d->templatesMenu.addSection(titles.at(g));
        separator->setData(SeparatorData);
        for (const QJsonObject &description : qAsConst(group)) {
            d->templates.append(description);
            QAction *action = d->templatesMenu.addAction(description.value(QStringLiteral("name")).toString());
            action->setData(index++);
            action->setCheckable(true);
            d->templatesGroup.addAction(action);
        }
    }

    if (d->currentTemplate.isEmpty())
        loadSettings();
    else
        selectTemplate(d->currentTemplate.value(QStringLiteral("fileName")).toString());
}

void ReportsTab::selectTemplate(const QString &fileName)
{
    int found = -1;
    for (int i = 0; i < d->templates.size(); ++i) {
        if (d->templates.at(i).value(QStringLiteral("fileName")).toString() == fileName) {
            found = i;
            break;
        }
    }
    const QList<QAction *> actions = d->templatesMenu.actions();
    for (QAction *action : actions) {
        if (action->isSeparator())
            continue;
        if (found < 0 || action->data().toInt() == found) {
            action->trigger();
            return;
        }
    }
}

QList<QJsonObject> ReportsTab::templates() const
{
    return d->templates;
}

// ---- Parameter form ----

void ReportsTab::onReportTemplatesIndexChanged(int index)
{
    Ui::PageReports *ui = d->ui;
    saveTemplateConfig();
    if (d->extraControlsLayout) {
        clearLayout(d->extraControlsLayout);
        delete d->extraControlsLayout;
        d->extraControlsLayout = nullptr;
    }
    ui->frameExtraControls->hide();

    if (index < 0 || index >= d->templates.size()) {
        d->currentTemplate = QJsonObject();
        ui->frameDataPartition->hide();
        for (QAction *action : {d->actionView, d->actionExcel, d->actionPdf}) {
            if (action)
                action->setEnabled(false);
        }
        ui->btnRepCreate->hide();
        return;
    }

    d->currentTemplate = d->templates.at(index);
    const QJsonObject &t = d->currentTemplate;
    ui->cmBoxReportMonth->setVisible(t.value(QStringLiteral("monthly")).toBool());
    ui->frameDataPartition->setVisible(t.value(QStringLiteral("dutyList")).toBool());

    const QJsonArray formats = t.value(QStringLiteral("formats")).toArray();
    if (formats.isEmpty()) {
        d->actionView->setEnabled(true);
        d->actionPdf->setEnabled(true);
        d->actionExcel->setEnabled(t.value(QStringLiteral("xlsExport")).toBool());
    } else {
        d->actionView->setEnabled(formats.contains(QStringLiteral("lm")));
        d->actionPdf->setEnabled(formats.contains(QStringLiteral("pdf")));
        d->actionExcel->setEnabled(formats.contains(QStringLiteral("xls")));
    }

    ui->frameGeozones->setVisible(t.value(QStringLiteral("geozones")).toBool());

    const QJsonValue controls = t.value(QStringLiteral("controls"));
    if (controls.isArray()) {
        const QJsonArray elements = controls.toArray();
        qDebug().noquote() << "Template has custom controls, count:" << elements.size();
        const QJsonValue stored = loadTemplateConfig().value(QStringLiteral("controls"));
        ui->frameExtraControls->show();
        d->extraControlsLayout = new QFormLayout(ui->wgtExtraControls);
        d->extraControlsLayout->setContentsMargins(3, 3, 3, 3);
        d->extraControlsLayout->setSpacing(4);
        for (const QJsonValue &value : elements) {
            const QJsonObject element = value.toObject();
            const QString type = TemplateControls::textOf(element.value(QStringLiteral("type")));
            const QString id = TemplateControls::textOf(element.value(QStringLiteral("id")));
            QString initial = TemplateControls::textOf(element.value(QStringLiteral("default")));
            if (stored.isArray()) {
                for (const QJsonValue &entry : stored.toArray()) {
                    if (entry.toObject().value(QStringLiteral("id")).toString() == id) {
                        initial = entry.toObject().value(QStringLiteral("value")).toString();
                        break;
                    }
                }
            }
            QWidget *widget = TemplateControls::createControl(element, initial);
            if (!widget) {
                qDebug().noquote() << "Unknown control type" << type;
                continue;
            }
            d->extraControlsLayout->addRow(TemplateControls::textOf(element.value(QStringLiteral("name"))), widget);
        }
    }
    ui->btnRepCreate->show();
}

void ReportsTab::clearLayout(QLayout *layout)
{
    while (layout->count() > 0) {
        QLayoutItem *item = layout->takeAt(0);
        if (QLayout *inner = item->layout()) {
            clearLayout(inner);
            delete inner;
            continue;
        }
        delete item->widget();
        delete item;
    }
}

QJsonArray ReportsTab::configValues() const
{
    QJsonArray values;
    if (!d->extraControlsLayout)
        return values;
    for (int row = 0; row < d->extraControlsLayout->rowCount(); ++row) {
        QLayoutItem *field = d->extraControlsLayout->itemAt(row, QFormLayout::FieldRole);
        const QWidget *widget = field ? field->widget() : nullptr;
        if (!widget)
            continue;
        const QString id = widget->property("id").toString();
        if (id.isEmpty())
            continue;
        bool known = false;
        const QString value = TemplateControls::controlValue(widget, &known);
        if (!known)
            qDebug().noquote() << "Unknown custom control type" << widget->metaObject()->className();
        if (!value.isEmpty())
            values.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("value"), value}});
    }
    return values;
}

QJsonObject ReportsTab::currentTemplate() const
{
    return d->currentTemplate;
}

QString ReportsTab::templateFileName() const
{
    return d->currentTemplate.value(QStringLiteral("fileName")).toString();
}

QJsonObject ReportsTab::loadTemplateConfig() const
{
    const QJsonArray configs = storedJson(d->settings, KeyConfigs).array();
    const QString fileName = templateFileName();
    for (const QJsonValue &config : configs) {
        if (config.toObject().value(QStringLiteral("fileName")).toString() == fileName)
            return config.toObject();
    }
    return QJsonObject();
}

void ReportsTab::saveTemplateConfig()
{
    if (!d->settings)
        return;
    QJsonArray configs = storedJson(d->settings, KeyConfigs).array();
    const QJsonArray values = configValues();
    if (values.isEmpty())
        return;
    const QString fileName = templateFileName();
    for (int i = 0; i < configs.size(); ++i) {
        if (configs.at(i).toObject().value(QStringLiteral("fileName")).toString() == fileName) {
            configs.removeAt(i);
            break;
        }
    }
    configs.append(QJsonObject{{QStringLiteral("fileName"), fileName}, {QStringLiteral("controls"), values}});
    d->settings->setValue(KeyConfigs, QString::fromUtf8(QJsonDocument(configs).toJson(QJsonDocument::Compact)));
}

QString ReportsTab::formatCode() const
{
    if (d->actionView && d->actionView->isChecked())
        return QStringLiteral("lm");
    if (d->actionPdf && d->actionPdf->isChecked())
        return QStringLiteral("pdf");
    if (d->actionExcel && d->actionExcel->isChecked())
        return QStringLiteral("xls");
    return QString();
}

QDateTime ReportsTab::periodStart() const
{
    return d->ui->deRepStart->dateTime();
}

QDateTime ReportsTab::periodEnd() const
{
    return d->ui->deRepEnd->dateTime();
}

int ReportsTab::dataPartition() const
{
    return d->ui->cmBoxDataPartition->currentData().toInt();
}

QList<int> ReportsTab::checkedGeozones() const
{
    return d->geozonesWidget.treeView.treeModel.checkedIds(true);
}

void ReportsTab::loadSettings()
{
    qDebug().noquote() << "[ReportsTab] LoadSettings";
    Ui::PageReports *ui = d->ui;
    const QJsonDocument stored = storedJson(d->settings, KeyJsonConf);
    if (stored.isObject()) {
        const QJsonObject conf = stored.object();
        ui->cmBoxDataPartition->setCurrentIndex(conf.value(QStringLiteral("dataPartition")).toInt(0));

        QList<Duty> duties;
        for (const QJsonValue &value : conf.value(QStringLiteral("dutyList")).toArray()) {
            const QJsonObject entry = value.toObject();
            const Duty duty{entry.value(QStringLiteral("id")).toInt(), entry.value(QStringLiteral("time")).toInt(),
                            entry.value(QStringLiteral("duration")).toInt()};
            if (duty.duration != 0)
                duties.append(duty);
        }
        if (duties.size() == 1 && duties.first().time == 0 && duties.first().duration == 86400)
            duties.clear();

        selectTemplate(conf.value(QStringLiteral("currentReport")).toString());

        const QString format = conf.value(QStringLiteral("format")).toString();
        if (format == QLatin1String("pdf"))
            d->actionPdf->trigger();
        else if (format == QLatin1String("xls"))
            d->actionExcel->trigger();
        else
            d->actionView->trigger();

        QList<int> geozones;
        for (const QJsonValue &value : conf.value(QStringLiteral("geozones")).toArray())
            geozones.append(value.toInt());
        d->geozonesWidget.treeView.treeModel.setCheckedIds(geozones);
        updateGeozonesButton();

        if (d->dutyView)
            d->dutyView->setDutyList(duties);
    }
    d->settingsLoaded = true;
    loadReportSettings();
}

void ReportsTab::loadReportSettings()
{
    if (!d->settingsLoaded)
        return;
    if (d->settings) {
        d->useDefaultPath = d->settings->value(KeyUseDefaultPath, false).toBool();
        d->defaultPath = d->settings->value(KeyDefaultPath).toString();
        d->autoOpen = d->settings->value(KeyAutoOpen, true).toBool();
    }
    setDockViewMode(d->settings ? d->settings->value(KeyDockViewMode, false).toBool() : false, false);
}

bool ReportsTab::settingsLoaded() const
{
    return d->settingsLoaded;
}

void ReportsTab::saveSettings()
{
    if (!d->settingsLoaded || !d->settings)
        return;
    qDebug().noquote() << Q_FUNC_INFO;
    d->settings->setValue(KeyDockViewMode, d->dockViewMode);
    QJsonObject conf = storedJson(d->settings, KeyJsonConf).object();
    conf.insert(QStringLiteral("dataPartition"), d->ui->cmBoxDataPartition->currentIndex());
    QJsonArray duties;
    if (d->dutyView) {
        for (const Duty &duty : d->dutyView->dutyList()) {
            duties.append(QJsonObject{{QStringLiteral("id"), duty.id},
                                      {QStringLiteral("time"), duty.time},
                                      {QStringLiteral("duration"), duty.duration}});
        }
    }
    conf.insert(QStringLiteral("dutyList"), duties);
    if (!templateFileName().isEmpty())
        conf.insert(QStringLiteral("currentReport"), templateFileName());
    const QString format = formatCode();
    if (!format.isEmpty())
        conf.insert(QStringLiteral("format"), format);
    QJsonArray geozones;
    for (int id : d->geozonesWidget.treeView.treeModel.checkedIds(false))
        geozones.append(id);
    conf.insert(QStringLiteral("geozones"), geozones);
    d->settings->setValue(KeyJsonConf, QString::fromUtf8(QJsonDocument(conf).toJson(QJsonDocument::Compact)));
    saveTemplateConfig();
    qDebug().noquote() << Q_FUNC_INFO << "END";
}

void ReportsTab::openCalendar(QWidget *button, QDateTimeEdit *edit)
{
    auto *popup = new CalendarPopup(nullptr);
    popup->move(d->page->mapToGlobal(button->pos()) + QPoint(-100, 35));
    popup->setSelectedDate(edit->date());
    connect(popup, &QCalendarWidget::selectionChanged, this, [this, popup, edit] {
        edit->setDate(popup->selectedDate());
        popup->close();
        onRepIntervalEdit();
    });
    popup->show();
}

void ReportsTab::openGeozonesFilter()
{
    auto *dialog = new QDialog(dialogParent());
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Фильтр геозон"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(4);
    layout->addWidget(&d->geozonesWidget);
    d->geozonesWidget.show();
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        d->geozonesWidget.setParent(nullptr);
        updateGeozonesButton();
        dialog->deleteLater();
    });
    dialog->show();
}

void ReportsTab::updateGeozonesButton()
{
    const int count = d->geozonesWidget.treeView.treeModel.checkedIds(true).size();
    d->ui->btnRepGeozones->setText(count == 0 ? QStringLiteral(" Выбрать..")
                                              : QStringLiteral(" Геозон: %1").arg(count));
}

// ---- Period ----

void ReportsTab::onReportInterval(int index)
{
    QDate start;
    QDate end;
    const int preset = d->ui->cmBoxReportIntervals->itemData(index).toInt();
    if (!ReportPeriod::presetDates(preset, QDate::currentDate(), &start, &end))
        return;
    d->ui->deRepStart->setDate(start);
    d->ui->deRepEnd->setDate(end);
    d->ui->deRepStart->setCurrentSectionIndex(2);
    d->ui->deRepEnd->setCurrentSectionIndex(2);
}

void ReportsTab::onRepIntervalEdit()
{
    d->ui->cmBoxReportIntervals->setCurrentIndex(d->ui->cmBoxReportIntervals->findData(ReportPeriod::Other));
}

void ReportsTab::onReportMonth(int index)
{
    QDate start;
    QDate end;
    ReportPeriod::monthDates(d->ui->cmBoxReportMonth->itemData(index).toDate(), QDate::currentDate(), &start, &end);
    d->ui->deRepStart->setDate(start);
    d->ui->deRepEnd->setDate(end);
    onRepIntervalEdit();
}

void ReportsTab::onReportTimeStartChanged(QDateTime date)
{
    Ui::PageReports *ui = d->ui;
    ui->deRepStart->setMaximumDate(QDate::currentDate());
    ui->deRepEnd->setMaximumDate(QDate::currentDate());
    if (date < ui->deRepEnd->dateTime())
        return;
    ui->deRepEnd->setDate(date.time() < ui->deRepEnd->time() ? date.date() : date.date().addDays(1));
}

void ReportsTab::onReportTimeEndChanged(QDateTime date)
{
    Ui::PageReports *ui = d->ui;
    ui->deRepStart->setMaximumDate(QDate::currentDate());
    ui->deRepEnd->setMaximumDate(QDate::currentDate());
    if (ui->deRepStart->dateTime() < date)
        return;
    ui->deRepStart->setDate(ui->deRepStart->time() < date.time() ? date.date() : date.date().addDays(-1));
}

// ---- Accessors ----

SimpleGeozonesWidget *ReportsTab::geozonesWidget()
{
    return &d->geozonesWidget;
}

DutyTableView *ReportsTab::dutyView() const
{
    return d->dutyView;
}

Ui::PageReports *ReportsTab::form() const
{
    return d->ui;
}

QWidget *ReportsTab::page() const
{
    return d->page;
}

ReportsJobsWidget *ReportsTab::jobsWidget() const
{
    return d->jobsWidget;
}

QMenu *ReportsTab::templatesMenu() const
{
    return &d->templatesMenu;
}

QMenu *ReportsTab::formatsMenu() const
{
    return &d->formatsMenu;
}

ReportsDockWidget *ReportsTab::dock() const
{
    return d->dock;
}

QSplitter *ReportsTab::splitter() const
{
    return d->splitter;
}

ReportsDownloadManager *ReportsTab::downloadManager() const
{
    return d->downloadManager;
}

// ---- Report jobs ----

namespace {

const QString JobsTag = QStringLiteral("[ReportsTab]");
const QString ErrorTitle = QStringLiteral("Ошибка");

// A time of day moved into 0..86399 by one day at most.
int normalisedTimeOfDay(int seconds)
{
    if (seconds < 0)
        seconds += 86400;
    else if (seconds >= 86400)
        seconds -= 86400;
    return seconds;
}

} // namespace

ReportsJobsModel *ReportsTab::jobsModel() const
{
    return &d->jobsModel;
}

ReportJobRunner *ReportsTab::jobRunner() const
{
    return d->runner;
}

void ReportsTab::setReporterStarter(std::function<bool(const QString &, const QStringList &)> starter)
{
    d->startReporter = std::move(starter);
}

void ReportsTab::setOpeningDelay(int msec)
{
    d->openingMs = msec;
}

void ReportsTab::runReportJob(bool showProgressDialog)
{
    Q_UNUSED(showProgressDialog)
    d->runner->runReportJob();
}

void ReportsTab::runReportJob()
{
    runReportJob(false);
}

void ReportsTab::onReportAbort()
{
    d->runner->onReportAbort();
}

QString ReportsTab::reportTargetText() const
{
    QmlTreeModelItem *current = d->devicesList ? d->devicesList->model()->currentItem() : nullptr;
    if (!current || !current->tag().isValid())
        return QString();
    // Object rows carry the object's id; group, no-group and root rows do not.
    if (current->tag().toInt() > 0)
        return current->name();
    return QStringLiteral("Группа: «%1»").arg(current->name());
}

void ReportsTab::updateReportTarget()
{
    const QString target = reportTargetText();
    d->ui->lbReportTarget->setText(target.isEmpty() ? QStringLiteral("Не выбран: выберите объект или группу в списке")
                                                    : target);
}

void ReportsTab::doWork()
{
    d->oneJobPerObject = false;
    QWidget *parent = dialogParent();
    if (d->currentTemplate.isEmpty()) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Шаблон отчета не выбран"));
        return;
    }
    if (!d->devicesList)
        return;
    QmlTreeModelItem *current = d->devicesList->model()->currentItem();
    if (!current || !current->tag().isValid()) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                              QStringLiteral("Выберите объект или группу в списке объектов."));
        return;
    }
    QList<QPair<int, QString>> objects;
    for (QmlTreeModelItem *item : QmlTreeModel::subtreeItems(current)) {
        if (item->tag().toInt() > 0)
            objects.append({item->tag().toInt(), item->name()});
    }
    if (objects.isEmpty()) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Группа пуста."));
        return;
    }
    const bool queueWasEmpty = d->jobsModel.jobsQueueSize() == 0;
    const QJsonObject &t = d->currentTemplate;

    if (t.value(QStringLiteral("group")).toBool()) {
        QList<int> ids;
        for (const auto &object : qAsConst(objects))
            ids.append(object.first);
        auto job = std::make_shared<std::unique_ptr<ReportJob>>(new ReportJob);
        if (!prepareRequest((*job)->request, ids))
            return;
        (*job)->targetName = current->hasChildren() ? QStringLiteral("Группа: '") + current->name() + QLatin1Char('\'')
                                                    : current->name();
        (*job)->templateFile = t.value(QStringLiteral("fileName")).toString();
        (*job)->geocoding = t.value(QStringLiteral("geocoding")).toBool();
        const auto append = [this, job, queueWasEmpty] {
            const int id = d->jobsModel.appendJob(job->get());
            if (id == 0) {
                ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle,
                                      QStringLiteral("Очередь отчетов переполнена, дождитесь завершения обработки."));
                return;
            }
            job->release();
            finishWork(id, queueWasEmpty);
        };
        const int same = findSameJob((*job)->request);
        if (same == 0) {
            append();
            return;
        }
        ReportsMessages::open(parent, QMessageBox::Question, QStringLiteral("Отчет"),
                              QStringLiteral("Отчет был уже сформирован ранее. Создать заново?"),
                              QMessageBox::Yes | QMessageBox::No,
                              [this, same, append](QMessageBox::StandardButton button) {
                                  if (button != QMessageBox::Yes) {
                                      d->jobsModel.setCurrentItemByTag(same);
                                      return;
                                  }
                                  d->jobsModel.removeJob(same);
                                  append();
                              });
        return;
    }

    if (objects.size() > 1) {
        ReportsMessages::ask(parent, QStringLiteral("Предупреждение"),
                             QStringLiteral("Выбранный отчет не является групповым. Сформировать отчет по каждому "
                                            "из %1 объектов?")
                                 .arg(objects.size()),
                             [this, objects, queueWasEmpty] {
                                 d->oneJobPerObject = true;
                                 createJobs(objects, 0, 0, queueWasEmpty);
                             });
        return;
    }
    createJobs(objects, 0, 0, queueWasEmpty);
}

void ReportsTab::createJobs(const QList<QPair<int, QString>> &objects, int from, int selectId, bool queueWasEmpty)
{
    const QJsonObject &t = d->currentTemplate;
    for (int i = from; i < objects.size(); ++i) {
        auto job = std::make_shared<std::unique_ptr<ReportJob>>(new ReportJob);
        if (!prepareRequest((*job)->request, {objects.at(i).first}))
            continue;
        (*job)->targetName = objects.at(i).second;
        (*job)->templateFile = t.value(QStringLiteral("fileName")).toString();
        (*job)->geocoding = t.value(QStringLiteral("geocoding")).toBool();
        // false: the queue is full and the loop ends.
        const auto append = [this, job, &selectId] {
            const int id = d->jobsModel.appendJob(job->get());
            if (id == 0) {
                ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle,
                                      QStringLiteral("Очередь отчетов переполнена, дождитесь завершения обработки."));
                return false;
            }
            job->release();
            if (selectId == 0)
                selectId = id;
            return true;
        };
        const int same = findSameJob((*job)->request);
        if (same != 0 && !d->oneJobPerObject) {
            ReportsMessages::open(
                dialogParent(), QMessageBox::Question, QStringLiteral("Отчет"),
                QStringLiteral("Отчет был уже сформирован ранее. Создать заново?"), QMessageBox::Yes | QMessageBox::No,
                [this, job, same, objects, i, selectId, queueWasEmpty](QMessageBox::StandardButton button) {
                    if (button != QMessageBox::Yes) {
                        d->jobsModel.setCurrentItemByTag(same);
                        finishWork(selectId, queueWasEmpty);
                        return;
                    }
                    d->jobsModel.removeJob(same);
                    int select = selectId;
                    const int id = d->jobsModel.appendJob(job->get());
                    if (id == 0) {
                        ReportsMessages::open(
                            dialogParent(), QMessageBox::Warning, ErrorTitle,
                            QStringLiteral("Очередь отчетов переполнена, дождитесь завершения обработки."));
                        finishWork(select, queueWasEmpty);
                        return;
                    }
                    job->release();
                    createJobs(objects, i + 1, select == 0 ? id : select, queueWasEmpty);
                });
            return;
        }
        if (same != 0)
            d->jobsModel.removeJob(same);
        if (!append())
            break;
    }
    finishWork(selectId, queueWasEmpty);
}

void ReportsTab::finishWork(int selectId, bool queueWasEmpty)
{
    if (d->dockViewMode && queueWasEmpty)
        showJournal();
    if (selectId != 0)
        d->jobsModel.setCurrentItemByTag(selectId);
    runReportJob(false);
}

void ReportsTab::showJournal()
{
    if (d->dockViewMode && d->dock)
        d->dock->ui()->tabWidget->setCurrentIndex(1);
}

bool ReportsTab::prepareRequest(PBGetDeviceReportList &request, const QList<int> &objectIds)
{
    QWidget *parent = dialogParent();
    const QJsonObject &t = d->currentTemplate;
    const int offset = d->commonData ? d->commonData->timeOffset : 0;
    const int zone = offset + localUtcOffset();
    request.set_subscribeprogress(true);

    if (t.value(QStringLiteral("dutyList")).toBool()) {
        const int partition = dataPartition();
        const QList<Duty> duties = d->dutyView ? d->dutyView->dutyList() : QList<Duty>();
        if (partition == 1 && duties.isEmpty()) {
            ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                                  QStringLiteral("Добавьте хотя бы одну смену, либо выберите другой способ разбиения."));
            return false;
        }
        if (partition == 0) {
            PBDuty *duty = request.add_dutylist();
            duty->set_time(uint(normalisedTimeOfDay(-zone)));
            duty->set_duration(86400);
        } else if (partition == 1) {
            for (const Duty &shift : duties) {
                PBDuty *duty = request.add_dutylist();
                duty->set_time(uint(normalisedTimeOfDay(shift.time - zone)));
                duty->set_duration(uint(shift.duration));
            }
        }
    }

    QJsonObject options = t.value(QStringLiteral("options")).toObject();
    const QJsonArray controls = configValues();
    if (!controls.isEmpty())
        options.insert(QStringLiteral("controls"), controls);
    if (!options.isEmpty())
        request.set_optionsjson(QJsonDocument(options).toJson(QJsonDocument::Indented).toStdString());

    request.set_name(t.value(QStringLiteral("name")).toString().toStdString());
    request.set_script(t.value(QStringLiteral("script")).toString().toStdString());
    request.set_timestart(uint(periodStart().toSecsSinceEpoch() - offset));
    request.set_timeend(uint(periodEnd().toSecsSinceEpoch() - offset));
    request.set_timezone(zone);

    if (t.value(QStringLiteral("group")).toBool()) {
        for (int id : objectIds)
            request.add_iddevlist(id);
    } else {
        if (objectIds.size() != 1) {
            ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                                  QStringLiteral("Для создания данного отчета должен быть выбран один объект."));
            return false;
        }
        request.add_iddevlist(objectIds.first());
    }
    if (request.iddevlist_size() == 0) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Нет выбранных объектов."));
        return false;
    }
    if (t.value(QStringLiteral("geozones")).toBool()) {
        for (int id : checkedGeozones())
            request.add_idgeolist(id);
    }
    return true;
}

int ReportsTab::findSameJob(const PBGetDeviceReportList &request) const
{
    const std::string bytes = request.SerializeAsString();
    for (const ReportJob *job : d->jobsModel.jobs()) {
        if (job->request.SerializeAsString() == bytes)
            return job->id;
    }
    return 0;
}

void ReportsTab::onRemoveJob(int id)
{
    const ReportJob *job = d->jobsModel.jobById(id);
    if (!job)
        return;
    if (d->runner->currentUid() > 0 && job->uid == d->runner->currentUid()) {
        onReportAbort();
        return;
    }
    d->jobsModel.removeJob(id);
}

void ReportsTab::onJobRemoved(int id)
{
    if (id == d->runner->currentJobId() && d->runner->currentUid() > 0)
        onReportAbort();
}

void ReportsTab::onDoAction(const QVariant &payload)
{
    const QString command = payload.toString();
    if (command == QLatin1String("settings")) {
        if (d->tabWidget)
            d->tabWidget->setCurrentIndex(ReportsTabIndex);
    } else if (command == QLatin1String("create")) {
        doWork();
    } else if (command == QLatin1String("cleanQueue")) {
        const QList<ReportJob *> jobs = d->jobsModel.jobs();
        QList<int> ids;
        for (const ReportJob *job : jobs) {
            if (job->status >= 0 && job->status < ReportJob::Finished)
                ids.append(job->id);
        }
        for (int id : qAsConst(ids))
            d->jobsModel.removeJob(id);
    } else if (command == QLatin1String("cleanAll")) {
        d->jobsModel.clearJobs();
    } else {
        qDebug().noquote() << JobsTag << "Unknown command" << command;
    }
}

void ReportsTab::onAllJobsDone()
{
    if (d->hintLayout)
        d->hintLayout->addHint(QStringLiteral("Обработка отчета(ов) завершена"), 0, 5000, 200);
    showJournal();
}

void ReportsTab::onJobFinished(int id)
{
    if (!d->autoOpen || d->oneJobPerObject)
        return;
    const QList<ReportJob *> &jobs = d->jobsModel.jobs();
    if (!jobs.isEmpty() && jobs.last()->status >= ReportJob::Finished)
        openReport(d->jobsModel.jobById(id));
}

void ReportsTab::onJobFailed(int id, const QString &errorText, bool aborted)
{
    Q_UNUSED(id)
    // A run the operator cancelled needs no error box.
    if (d->autoOpen && !d->oneJobPerObject && !aborted)
        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, errorText);
}

void ReportsTab::openReport(const ReportJob *job)
{
    if (!job)
        return;
    QWidget *parent = dialogParent();
    if (job->status < 0) {
        ReportsMessages::open(parent, QMessageBox::Information, ErrorTitle, QStringLiteral("Нет данных для отчета."));
        return;
    }
    if (job->status < ReportJob::Finished) {
        ReportsMessages::open(parent, QMessageBox::Information, ErrorTitle,
                              QStringLiteral("Отчет еще не сформирован."));
        return;
    }
    const QString program = ReportsLib::reporterProgram(d->programFolder);
    if (!ReportsLib::reporterExists(d->programFolder)) {
        qWarning().noquote() << JobsTag << "Reporter not found" << program;
        ReportsMessages::open(parent, QMessageBox::Critical, ErrorTitle, QStringLiteral("Генератор отчетов не найден."));
        return;
    }
    if (!QFileInfo::exists(job->templateFile)) {
        qWarning().noquote() << JobsTag << "Report template not found" << job->templateFile;
        emit progressChanged(ReportJob::Failed, job->id);
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Шаблон отчета не найден."));
        return;
    }
    if (job->resultFile.isEmpty() || !QFileInfo::exists(job->resultFile)) {
        qWarning().noquote() << JobsTag << "Report DB not found" << job->resultFile;
        emit progressChanged(ReportJob::Failed, job->id);
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Нет данных."));
        return;
    }
    const int zone = (d->commonData ? d->commonData->timeOffset : 0) + localUtcOffset();
    QStringList arguments{QStringLiteral("-tz"), QString::number(zone), QStringLiteral("-db"), job->resultFile,
                          QStringLiteral("-f"), job->templateFile};

    QList<QAction *> order;
    QString error;
    if (d->actionExcel->isChecked())
        order = {d->actionExcel, d->actionView, d->actionPdf};
    else if (d->actionPdf->isChecked())
        order = {d->actionPdf, d->actionView, d->actionExcel};
    else if (d->actionView->isChecked())
        order = {d->actionView, d->actionExcel, d->actionPdf};
    else
        error = QStringLiteral("Выберите формат вывода отчета.");
    if (!order.isEmpty()) {
        QString code;
        for (QAction *action : qAsConst(order)) {
            if (action->isEnabled()) {
                code = action == d->actionExcel ? QStringLiteral("xls")
                                                : (action == d->actionPdf ? QStringLiteral("pdf") : QStringLiteral("lm"));
                break;
            }
        }
        if (code.isEmpty())
            error = QStringLiteral("Формат вывода задан некорректно.");
        else
            arguments << QStringLiteral("-e") << code;
    }
    if (arguments.last() == QLatin1String("lm"))
        startReporter(job->id, arguments, QString(), error);
    else
        chooseExportFolder(job->id, arguments, error);
}

void ReportsTab::chooseExportFolder(int id, const QStringList &arguments, const QString &error)
{
    QWidget *parent = dialogParent();
    const QString documents = ReportsLib::exportStartFolder();
    const auto folderDialog = [this, parent, documents](const QString &title, std::function<void(QString)> chosen) {
        auto *dialog = new QFileDialog(parent, title, documents);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, [chosen](const QString &folder) { chosen(folder); });
        dialog->open();
    };

    if (d->useDefaultPath) {
        const auto useDefault = [this, id, arguments, error] {
            if (d->defaultPath.isEmpty())
                return;
            if (d->settings)
                d->settings->setValue(KeyDefaultPath, d->defaultPath);
            startReporter(id, arguments, d->defaultPath, error);
        };
        if (!d->defaultPath.isEmpty() && QFileInfo(d->defaultPath).isDir()) {
            useDefault();
            return;
        }
        qDebug().noquote() << JobsTag << "Unknown path" << d->defaultPath;
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                              QStringLiteral("Папка для отчетов указана не верно. Укажите новый путь."),
                              QMessageBox::Ok, [this, folderDialog, useDefault](QMessageBox::StandardButton) {
                                  folderDialog(QStringLiteral("Выберите папку для сохранения отчетов"),
                                               [this, useDefault](const QString &folder) {
                                                   d->defaultPath = folder;
                                                   useDefault();
                                               });
                              });
        return;
    }

    folderDialog(QStringLiteral("Выберите папку для сохранения отчета"), [this, id, arguments, error, parent,
                                                                          documents](const QString &folder) {
        if (folder.isEmpty())
            return;
        if (!d->defaultPath.isEmpty()) {
            startReporter(id, arguments, folder, error);
            return;
        }
        QMessageBox *box = ReportsMessages::open(
            parent, QMessageBox::Question, QStringLiteral("Сохранение"),
            QStringLiteral("Установить эту папку по умолчанию?"), QMessageBox::Yes | QMessageBox::No,
            [this, id, arguments, error, folder, documents](QMessageBox::StandardButton button) {
                d->useDefaultPath = button == QMessageBox::Yes;
                if (d->settings)
                    d->settings->setValue(KeyUseDefaultPath, d->useDefaultPath);
                if (d->useDefaultPath) {
                    d->defaultPath = folder;
                    if (d->settings)
                        d->settings->setValue(KeyDefaultPath, folder);
                } else if (d->settings) {
                    d->settings->setValue(KeyDefaultPath, documents);
                }
                startReporter(id, arguments, folder, error);
            });
        box->setCheckBox(new QCheckBox(QStringLiteral("Больше не спрашивать")));
    });
}

void ReportsTab::startReporter(int id, QStringList arguments, const QString &folder, const QString &error)
{
    const ReportJob *job = d->jobsModel.jobById(id);
    if (!job)
        return;
    if (!folder.isEmpty()) {
        QString target = job->targetName;
        target.replace(QStringLiteral("Группа:"), QStringLiteral("Группа -"));
        arguments << QStringLiteral("-path") << folder << QStringLiteral("-file")
                  << ReportsLib::resultFileName(QString::fromStdString(job->request.name()), target,
                                                job->request.timestart(), job->request.timeend(),
                                                job->request.timezone());
    }
    if (d->commonData && d->commonData->debug)
        arguments << QStringLiteral("-debug");

    emit progressChanged(ReportJob::Opening, id);
    QTimer::singleShot(d->openingMs, this, [this, id] {
        const ReportJob *opened = d->jobsModel.jobById(id);
        if (opened && opened->status == ReportJob::Opening)
            emit progressChanged(ReportJob::Finished, id);
    });

    if (!error.isEmpty()) {
        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, error);
        return;
    }
    const QString program = ReportsLib::reporterProgram(d->programFolder);
    qDebug().noquote() << JobsTag << "Start reporter args" << arguments;
    if (!d->startReporter) {
        d->opener->run(id, program, arguments);
        return;
    }
    if (!d->startReporter(program, arguments))
        ReportsMessages::open(nullptr, QMessageBox::Critical, ErrorTitle,
                              QStringLiteral("Генератор отчетов не запускается."));
}

void ReportsTab::connectOpener()
{
    d->opener = new ReportOpener(this);
    connect(d->opener, &ReportOpener::startFailed, this, [] {
        ReportsMessages::open(nullptr, QMessageBox::Critical, ErrorTitle,
                              QStringLiteral("Генератор отчетов не запускается."));
    });
    connect(d->opener, &ReportOpener::generatorFailed, this, [this](int, const QString &error) {
        QString text = QStringLiteral("Генератор отчетов не создал отчет.");
        if (!error.isEmpty())
            text += QStringLiteral("\n\n") + error;
        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, text);
    });
    connect(d->opener, &ReportOpener::notOpened, this, &ReportsTab::showNotOpened);
}

void ReportsTab::showNotOpened(int id, const QString &path)
{
    Q_UNUSED(id)
    const QString folder = QFileInfo(path).absolutePath();
    QMessageBox *box = ReportsMessages::open(
        dialogParent(), QMessageBox::Information, QStringLiteral("Отчет"),
        QStringLiteral("Отчет сохранен в файл:\n%1\n\nОткрыть его не удалось: на компьютере нет программы "
                       "для просмотра файлов этого типа.")
            .arg(QDir::toNativeSeparators(path)),
        QMessageBox::Open | QMessageBox::Save | QMessageBox::Close,
        [this, path, folder](QMessageBox::StandardButton button) {
            if (button == QMessageBox::Save) {
                QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(path));
            } else if (button == QMessageBox::Open) {
                d->opener->open(folder, [this, folder](bool opened) {
                    if (!opened)
                        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle,
                                              QStringLiteral("Папку открыть не удалось:\n%1")
                                                  .arg(QDir::toNativeSeparators(folder)));
                });
            }
        });
    box->setObjectName(QStringLiteral("reportNotOpenedBox"));
    box->button(QMessageBox::Open)->setText(QStringLiteral("Открыть папку"));
    box->button(QMessageBox::Save)->setText(QStringLiteral("Скопировать путь"));
    box->button(QMessageBox::Close)->setText(QStringLiteral("Закрыть"));
    box->setDefaultButton(QMessageBox::Open);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

ReportOpener *ReportsTab::reportOpener() const
{
    return d->opener;
}
