#include "reports/reportstab.h"

#include <QDockWidget>
#include <QEvent>
#include <QLayout>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <utility>

#include "general/commondata.h"
#include "reports/reportformat.h"
#include "reports/reportjob.h"
#include "reports/reportoutputstep.h"
#include "reports/reportparametersform.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsjobswidget.h"
#include "reports/reportsjournal.h"
#include "reports/reportslib.h"
#include "reports/reportsoptions.h"
#include "reports/reportstab_p.h"
#include "shell/shellhost.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "stores/reportresult.h"
#include "ui_reportsform.h"
#include "widgets/hintlayout.h"

namespace {

const int DockDelayMs = 100;
const int JournalMaximumHeight = 5000;

} // namespace

ReportsTabPrivate::~ReportsTabPrivate()
{
    qDebug().noquote() << Q_FUNC_INFO;
    if (splitter)
        splitter->deleteLater();
    if (downloadManager)
        downloadManager->deleteLater();
    if (dock)
        dock->deleteLater();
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

    d->form = new ReportParametersForm(settings, commonData, this);
    d->queue = new ReportQueueController(d->form, client, hintLayout, this);
    d->output = new ReportOutputStep(d->queue->jobsModel(), settings, commonData, this);
    d->journal = new ReportsJournal(d->queue, commonData, this);

    connect(d->form, &ReportParametersForm::createClicked, this, &ReportsTab::doWork);
    connect(d->form, &ReportParametersForm::settingsClicked, this,
            [this] { emit settingsRequested(QStringLiteral("Отчеты")); });
    connect(d->form, &ReportParametersForm::viewModeToggled, this, [this](bool on) {
        setDockViewMode(on, true);
        saveSettings();
    });
    connect(d->output, &ReportOutputStep::progressChanged, d->queue, &ReportQueueController::progressChanged);
    connect(d->queue, &ReportQueueController::progressChanged, this, &ReportsTab::progressChanged);
    connect(d->queue, &ReportQueueController::openRequested, this,
            [this](int id) { openReport(d->queue->jobsModel()->jobById(id)); });
    connect(d->queue, &ReportQueueController::jobsQueued, this, [this](bool queueWasEmpty) {
        if (queueWasEmpty)
            showJournal();
    });
    connect(d->queue, &ReportQueueController::allDone, this, &ReportsTab::showJournal);
    connect(d->journal, &ReportsJournal::openRequested, this,
            [this](int id) { openReport(d->queue->jobsModel()->jobById(id)); });
    connect(d->journal, &ReportsJournal::pageRequested, this, [this] {
        if (d->tabWidget)
            d->tabWidget->setCurrentIndex(ReportsTabIndex);
    });

    connect(&d->form->geozonesWidget()->treeView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) {
                const int id = index.data(SimpleGeozonesTreeModel::IdRole).toInt();
                if (index.data(SimpleGeozonesTreeModel::KindRole).toString() == SimpleGeozonesTreeModel::KindGeozone
                    && id > 0)
                    emit geozoneActivated(id);
            });

    // Result files of an earlier run that ended without removing its jobs.
    ReportsLib::removeTempFiles();
}

ReportsTab::~ReportsTab()
{
    qDebug().noquote() << Q_FUNC_INFO;
    disconnect(this, nullptr, nullptr, nullptr);
    saveSettings();
    delete d->journal;
    delete d->output;
    delete d->queue;
    delete d->form;
    delete d;
}

void ReportsTab::setDevicesList(QSharedPointer<DevicesList> devicesList)
{
    d->form->setDevicesList(devicesList);
    d->queue->setDevicesList(devicesList);
}

void ReportsTab::setGeocoder(Geocoder *geocoder)
{
    d->queue->setGeocoder(geocoder);
}

void ReportsTab::setTabHost(QTabWidget *tabWidget, QWidget *reportsPage)
{
    d->tabWidget = tabWidget;
    d->reportsPage = reportsPage;
    QWidget *parent = dialogParent();
    d->form->setDialogParent(parent);
    d->queue->setDialogParent(parent);
    d->output->setDialogParent(parent);
}

void ReportsTab::setDockHost(ShellHost *host)
{
    d->dockHost = host;
    // A dock that comes, goes or changes its minimum in the page's column
    // lays the window out again: the page may get the room it asked for.
    if (host && host->mainWidget())
        host->mainWidget()->installEventFilter(this);
}

void ReportsTab::setProgramFolder(const QString &folder)
{
    d->output->setProgramFolder(folder);
}

void ReportsTab::init()
{
    qDebug().noquote() << "[ReportTab] Init";
    if (!d->tabWidget) {
        QWidget *parent = dialogParent();
        d->form->setDialogParent(parent);
        d->queue->setDialogParent(parent);
        d->output->setDialogParent(parent);
    }
    d->form->init();
    // The tab is offered only while the report generator is there; the first
    // template list checks again.
    setReportsTabEnabled(ReportsLib::reporterExists(d->output->programFolder()));
    qDebug().noquote() << Q_FUNC_INFO << "complited";
}

void ReportsTab::start()
{
    qDebug().noquote() << "[ReportsTab] Start";
    d->started = true;
    d->form->start();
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
    d->form->clearGeozones();
    d->started = false;
    d->queue->reset();
}

void ReportsTab::updateGeozonesTree()
{
    d->form->updateGeozonesTree();
}

void ReportsTab::onTemplatesUpdated(bool error)
{
    if (error && d->hintLayout)
        d->hintLayout->addHint(QStringLiteral("Ошибка загрузки шаблонов отчетов"), 1, 5000, 200);
    loadTemplates();
}

void ReportsTab::loadTemplates()
{
    const QString programFolder = d->output->programFolder();
    if (!ReportsLib::reporterExists(programFolder)) {
        d->form->clearTemplates();
        setReportsTabEnabled(false);
        return;
    }
    setReportsTabEnabled(true);
    const QString current = d->form->templateFileName();
    d->form->loadTemplates(programFolder);
    if (current.isEmpty())
        loadSettings();
    else
        d->form->selectTemplate(current);
}

void ReportsTab::doWork()
{
    d->queue->doWork();
}

void ReportsTab::openReport(const ReportJob *job)
{
    if (!job)
        return;
    // A job made while no format was ticked is written in the one ticked
    // now, among its own template's formats, and keeps it from then on.
    QString error;
    const QString format = job->format.isEmpty()
        ? ReportFormat::choose(d->form->formatCode(), job->offeredFormats, &error)
        : job->format;
    if (job->format.isEmpty() && !format.isEmpty() && job->status >= ReportJob::Finished)
        d->queue->jobsModel()->setJobFormat(job->id, format);
    d->output->openReport(job, format, error);
}

// ---- Settings ----

void ReportsTab::loadSettings()
{
    qDebug().noquote() << "[ReportsTab] LoadSettings";
    d->form->restore();
    d->settingsLoaded = true;
    loadReportSettings();
}

void ReportsTab::loadReportSettings()
{
    if (!d->settingsLoaded)
        return;
    d->output->loadSettings();
    using namespace ReportsOptions;
    if (d->settings)
        d->queue->setAutoOpen(d->settings->value(AutoOpenKey, AutoOpenDefault).toBool());
    setDockViewMode(d->settings ? d->settings->value(DockViewModeKey, DockViewModeDefault).toBool() : DockViewModeDefault,
                    false);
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
    d->settings->setValue(ReportsOptions::DockViewModeKey, d->dockViewMode);
    d->form->store();
    qDebug().noquote() << Q_FUNC_INFO << "END";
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
    return d->form->page();
}

void ReportsTab::setReportsTabEnabled(bool enabled)
{
    if (d->tabWidget)
        d->tabWidget->setTabEnabled(ReportsTabIndex, enabled);
}

void ReportsTab::initReportsJobsWidget()
{
    d->journal->widget();
}

void ReportsTab::setDockViewMode(bool dock, bool show)
{
    ReportsJobsWidget *journal = d->journal->widget();
    // Queued: the page tells of its rows while it lays them out, and the
    // fit resizes it.
    connect(journal, &ReportsJobsWidget::neededHeightChanged, this, &ReportsTab::fitJournal,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // A first job needs its row beside the form's essentials.
    connect(journal, &ReportsJobsWidget::neededHeightChanged, this, &ReportsTab::fitColumn,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    QWidget *page = d->form->page();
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
        d->form->setFramed(false);
        // In its own tab the journal fills the tab, jobs or none.
        d->journalNeeded = 0;
        journal->setMaximumHeight(JournalMaximumHeight);
        d->dock->ui()->verticalLayout_2->addWidget(page);
        d->dock->contentWidget()->layout()->addWidget(d->form->toolButtons());
        d->dock->ui()->verticalLayout_3->addWidget(journal);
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
        d->form->setFramed(true);
        d->splitter = new QSplitter(Qt::Vertical);
        journal->setMaximumHeight(std::min(monitoringHeight() / 2, journal->neededHeight()));
        d->splitter->addWidget(page);
        d->splitter->addWidget(journal);
        // A height the operator gives the journal comes back with its next jobs.
        connect(d->splitter, &QSplitter::splitterMoved, this, [this] {
            if (d->splitter)
                d->journalShare = d->splitter->sizes().value(1);
        });
        d->splitter->installEventFilter(this);
        if (d->dock) {
            d->dock->close();
            delete d->dock;
        }
        if (reportsPageLayout)
            reportsPageLayout->addWidget(d->splitter);
        if (d->tabWidget)
            d->tabWidget->setTabVisible(ReportsTabIndex, true);
        const ShellHost::DockHeights heights = std::exchange(d->heightsBeforeDock, {});
        QTimer::singleShot(DockDelayMs, this, [this, show, heights] {
            // Placed afresh in the room the column now gives.
            d->journalNeeded = 0;
            fitJournal();
            // The dock's room went to one of its neighbours: the column is
            // given back as it was, and the page its place in the monitoring dock.
            if (d->dockHost)
                d->dockHost->restoreDockHeights(heights);
            if (show && d->tabWidget)
                d->tabWidget->setCurrentIndex(ReportsTabIndex);
        });
    }
    d->dockViewMode = dock;
    if (dock && d->tabWidget)
        d->tabWidget->setTabVisible(ReportsTabIndex, !d->dock->isVisible());
    d->form->setViewModeChecked(dock);
}

void ReportsTab::fitJournal()
{
    ReportsJobsWidget *journal = d->journal->existingWidget();
    if (!journal || !d->splitter)
        return;
    const int needed = journal->neededHeight();
    const int before = std::exchange(d->journalNeeded, needed);
    // More would stand empty under its rows: the splitter gives the rest,
    // and whatever rows that go leave, to the form.
    journal->setMaximumHeight(needed);
    if (needed <= before)
        return;
    const QList<int> sizes = d->splitter->sizes();
    const int room = sizes.value(0) + sizes.value(1);
    if (room <= 0 || !d->splitter->isVisible()) {
        d->journalNeeded = 0;
        return;
    }
    // New rows: as many as its share holds (the height the operator gave
    // it, else half the room), as long as the form keeps its essentials in
    // view; yet one row at least, whole.
    const int share = d->journalShare > 0 ? d->journalShare : room / 2;
    const int beside = d->form->essentialHeight() > 0 ? room - d->form->essentialHeight() : share;
    const int least = std::min(needed, journal->leastHeight());
    const int height = std::min(room, std::max(least, std::min({needed, share, beside})));
    d->splitter->setSizes({room - height, height});
}

void ReportsTab::fitColumn()
{
    ReportsJobsWidget *journal = d->journal->existingWidget();
    const int essential = d->form->essentialHeight();
    if (!journal || !d->splitter || !d->splitter->isVisible() || !d->dockHost || essential <= 0)
        return;
    QDockWidget *dock = nullptr;
    for (QWidget *w = d->splitter->parentWidget(); w && !dock; w = w->parentWidget())
        dock = qobject_cast<QDockWidget *>(w);
    if (!dock || dock->isFloating())
        return;
    // The form's template, period, format and "Создать отчет" with the
    // journal's first row (its bar while it lists no job).
    const int journalLeast = std::min(journal->neededHeight(), journal->leastHeight());
    int missing = essential + d->splitter->handleWidth() + journalLeast - d->splitter->height();
    if (missing <= 0)
        return;
    // The docks standing in the page's column give their room from the
    // bottom up, each down to its minimum; the column's height stays.
    ShellHost::DockHeights column;
    for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
        const ShellHost::DockHeights docks = d->dockHost->dockHeights(area);
        if (std::any_of(docks.cbegin(), docks.cend(), [dock](const auto &entry) { return entry.first == dock; }))
            column = docks;
    }
    std::sort(column.begin(), column.end(), [](const auto &a, const auto &b) { return a.first->y() > b.first->y(); });
    int given = 0;
    for (auto &entry : column) {
        QDockWidget *other = entry.first;
        if (!other || other == dock || other->x() != dock->x())
            continue;
        const int least = other->minimumHeight() > 0 ? other->minimumHeight() : other->minimumSizeHint().height();
        const int take = std::max(0, std::min(missing - given, entry.second - least));
        entry.second -= take;
        given += take;
    }
    if (given <= 0)
        return;
    for (auto &entry : column) {
        if (entry.first == dock)
            entry.second += given;
    }
    d->dockHost->restoreDockHeights(column);
}

bool ReportsTab::eventFilter(QObject *watched, QEvent *event)
{
    // When the page shows (jobs that came while it was out of sight), or the
    // column gives it another height or lays out again (a dock came in under
    // it, the window or a neighbour changed): the page asks the column for
    // the room its essentials need, as far as the other docks can give it,
    // and the journal takes its part of what the page got by its own rule.
    if (watched == d->splitter && (event->type() == QEvent::Show || event->type() == QEvent::Resize)
        && !d->pageFitPending) {
        d->pageFitPending = true;
        QTimer::singleShot(0, this, [this] {
            d->pageFitPending = false;
            fitColumn();
            d->journalNeeded = 0;
            fitJournal();
        });
    }
    // Only the column: what it gives comes back as a resize of the page.
    const bool relaidOut = event->type() == QEvent::LayoutRequest && d->dockHost
        && watched == d->dockHost->mainWidget() && d->splitter && d->splitter->isVisible();
    if (relaidOut && !d->columnFitPending) {
        d->columnFitPending = true;
        QTimer::singleShot(0, this, [this] {
            d->columnFitPending = false;
            fitColumn();
        });
    }
    return QObject::eventFilter(watched, event);
}

void ReportsTab::showDock()
{
    if (!d->dock)
        return;
    if (d->dockHost && d->dock->isHidden() && d->heightsBeforeDock.isEmpty())
        d->heightsBeforeDock = d->dockHost->dockHeights(Qt::LeftDockWidgetArea);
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

void ReportsTab::showJournal()
{
    if (d->dockViewMode && d->dock)
        d->dock->ui()->tabWidget->setCurrentIndex(1);
}

// ---- The page's parts ----

ReportParametersForm *ReportsTab::form() const
{
    return d->form;
}

ReportQueueController *ReportsTab::queue() const
{
    return d->queue;
}

ReportOutputStep *ReportsTab::output() const
{
    return d->output;
}

ReportsJournal *ReportsTab::journal() const
{
    return d->journal;
}

QWidget *ReportsTab::page() const
{
    return d->form->page();
}

ReportsJobsWidget *ReportsTab::jobsWidget() const
{
    return d->journal->existingWidget();
}

SimpleGeozonesWidget *ReportsTab::geozonesWidget() const
{
    return d->form->geozonesWidget();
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
