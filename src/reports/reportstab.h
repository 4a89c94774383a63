#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

#include "reports/reportsjobswidget.h"

class CommonData;
class DevicesList;
class DutyTableView;
class Geocoder;
class HintLayout;
class QDateTimeEdit;
class QLayout;
class QMenu;
class QSettings;
class QSplitter;
class QTabWidget;
class QWidget;
class PBGetDeviceReportList;
class ReportJobRunner;
class ReportOpener;
class ReportsDockWidget;
class ReportsJobsModel;
struct ReportJob;
class ReportsDownloadManager;
class ShellHost;
class SimpleGeozonesWidget;
class WebSocketClient;
class ReportsTabPrivate;

namespace Ui {
class PageReports;
}

// The controller of the reports page: the template menu (local, server and
// standard templates), the report parameter form, the view mode (a splitter
// with the page over the journal in the monitoring dock's "Отчеты" tab, or
// the separate dock "Отчеты" with the tabs "Настройки" and "Журнал"), the
// template download manager and the form's settings ("Reports/...").
//
// The owner hands in its services with the setters, then calls init() once;
// start() after every login, reset() when the monitoring dock resets. The
// page is placed by the first template list (loadTemplates, which restores
// the stored form and view mode). The settings button asks the owner to open
// the settings dialog (settingsRequested); when that dialog is accepted the
// owner calls loadSettings(). The monitoring dock's switch to the reports tab
// calls updateGeozonesTree() and, in dock mode, showDock() and returns to its
// first tab.
//
// GUI thread only. Message boxes never block.
class ReportsTab : public QObject
{
    Q_OBJECT
public:
    // The monitoring dock's tab of the reports page.
    static constexpr int ReportsTabIndex = 2;

    // Services; none is owned, any may be null.
    ReportsTab(WebSocketClient *client, QSettings *settings, CommonData *commonData, HintLayout *hintLayout,
               QObject *parent = nullptr);
    ~ReportsTab() override;

    void setDevicesList(QSharedPointer<DevicesList> devicesList);
    void setGeocoder(Geocoder *geocoder);
    // The monitoring dock's tab widget (tab ReportsTabIndex is "Отчеты") and
    // that tab's page, whose layout takes the page and journal in tab mode.
    void setTabHost(QTabWidget *tabWidget, QWidget *reportsPage);
    // The window whose left dock area takes the dock of the dock mode.
    void setDockHost(ShellHost *host);
    // The folder of the report generator and of the standard templates; the
    // program's own folder unless set.
    void setProgramFolder(const QString &folder);

    void init();

    bool dockViewMode() const;
    void showDock();
    void setDockViewMode(bool dock, bool show);
    SimpleGeozonesWidget *geozonesWidget();

    // What the report jobs read of the form.
    QJsonObject currentTemplate() const;
    QString templateFileName() const;
    QJsonArray configValues() const;
    // "lm", "pdf" or "xls" for the ticked format entry; empty when none is.
    QString formatCode() const;
    QDateTime periodStart() const;
    QDateTime periodEnd() const;
    // 0 days, 1 shifts, 2 none (the data of the partition entry).
    int dataPartition() const;
    QList<int> checkedGeozones() const;
    DutyTableView *dutyView() const;

    QList<QJsonObject> templates() const;
    void selectTemplate(const QString &fileName);

    QJsonObject loadTemplateConfig() const;
    void saveTemplateConfig();
    void loadSettings();
    // The report settings and the view mode alone, leaving the form as the
    // operator set it; nothing before loadSettings() has run.
    void loadReportSettings();
    void saveSettings();
    // loadSettings() has run: the stored form was restored.
    bool settingsLoaded() const;

    // The page's parts, for the journal and the report jobs.
    Ui::PageReports *form() const;
    QWidget *page() const;
    ReportsJobsWidget *jobsWidget() const;
    QMenu *templatesMenu() const;
    QMenu *formatsMenu() const;
    ReportsDockWidget *dock() const;
    QSplitter *splitter() const;
    ReportsDownloadManager *downloadManager() const;

    // The report jobs: the queue (the journal's rows) and their run.
    ReportsJobsModel *jobsModel() const;
    ReportJobRunner *jobRunner() const;
    // What a report would be made for, as the form names it: the current
    // object's name, or "Группа: «name»"; empty while nothing is chosen.
    QString reportTargetText() const;
    // Fills the request of a job over objectIds from the form and the
    // selected template; false after a message box.
    bool prepareRequest(PBGetDeviceReportList &request, const QList<int> &objectIds);
    // The id of the first job whose request is byte for byte the same, or 0.
    int findSameJob(const PBGetDeviceReportList &request) const;
    // Hands a finished job to the report generator in the chosen format.
    void openReport(const ReportJob *job);
    // Test-only: what starts the generator in place of the opener (nothing
    // is opened then) and how long a job shows "Запуск.." after it.
    void setReporterStarter(std::function<bool(const QString &program, const QStringList &arguments)> starter);
    // Runs the generator and opens what it wrote.
    ReportOpener *reportOpener() const;
    void setOpeningDelay(int msec);

    // Removes and deletes every item of the layout, nested layouts included.
    static void clearLayout(QLayout *layout);

signals:
    void progressChanged(int progress, int uid);
    // The settings button: the owner opens the settings dialog on this tab
    // and calls loadSettings() when the dialog is accepted.
    void settingsRequested(const QString &tabTitle);

public slots:
    void doWork();
    void loadTemplates();
    void updateGeozonesTree();
    void reset();
    void start();
    void initReportsJobsWidget();
    void runReportJob(bool showProgressDialog);
    void runReportJob();
    void onReportAbort();

private slots:
    void onReportTemplatesIndexChanged(int index);
    void updateReportTarget();
    void onReportTimeStartChanged(QDateTime date);
    void onReportTimeEndChanged(QDateTime date);
    void onRepIntervalEdit();
    void onReportInterval(int index);
    void onReportMonth(int index);
    void onTemplatesUpdated(bool error);
    void onRemoveJob(int id);
    void onJobRemoved(int id);
    void onDoAction(const QVariant &payload);
    void onJobFinished(int id);
    void onJobFailed(int id, const QString &errorText, bool aborted);
    void onAllJobsDone();

private:
    QWidget *dialogParent() const;
    int monitoringHeight() const;
    void openCalendar(QWidget *button, QDateTimeEdit *edit);
    void openGeozonesFilter();
    void updateGeozonesButton();
    void setReportsTabEnabled(bool enabled);
    void createJobs(const QList<QPair<int, QString>> &objects, int from, int selectId, bool queueWasEmpty);
    void finishWork(int selectId, bool queueWasEmpty);
    void chooseExportFolder(int id, const QStringList &arguments, const QString &error);
    void startReporter(int id, QStringList arguments, const QString &folder, const QString &error);
    void connectOpener();
    // The report was written but no program opened it: where it is, with
    // its folder to open and its path to copy.
    void showNotOpened(int id, const QString &path);
    void showJournal();

    ReportsTabPrivate *d;
};
