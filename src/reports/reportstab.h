#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

class CommonData;
class DevicesList;
class Geocoder;
class HintLayout;
class QSettings;
class QSplitter;
class QTabWidget;
class QWidget;
class ReportOutputStep;
class ReportParametersForm;
class ReportQueueController;
class ReportsDockWidget;
class ReportsDownloadManager;
class ReportsJobsWidget;
class ReportsJournal;
class ShellHost;
class SimpleGeozonesWidget;
class WebSocketClient;
struct ReportJob;
class ReportsTabPrivate;

// The reports page: composes the parameter form (ReportParametersForm), the
// job queue and its run (ReportQueueController), the hand-over to the report
// generator (ReportOutputStep) and the journal (ReportsJournal), keeps the
// template download manager in step with the connection and arranges the
// page either as a splitter with the form over the journal in the monitoring
// dock's "Отчеты" tab, or as the separate dock "Отчеты" with the tabs
// "Настройки" and "Журнал". Under the form the journal takes no more than
// its rows need (only its bar while it lists no job), up to its share of
// the room, and never so much that the form's template, period, format and
// "Создать отчет" leave the view; the rest goes to the form. In a column
// shared with other docks the page asks for the height of those essentials.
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

    // Restores the stored form, then the report settings and view mode.
    void loadSettings();
    // The report settings and the view mode alone, leaving the form as the
    // operator set it; nothing before loadSettings() has run.
    void loadReportSettings();
    void saveSettings();
    // loadSettings() has run: the stored form was restored.
    bool settingsLoaded() const;

    // Hands a finished job to the report generator in the format it was made
    // in; a job made while no format was ticked takes the one ticked now.
    void openReport(const ReportJob *job);

    // The page's parts.
    ReportParametersForm *form() const;
    ReportQueueController *queue() const;
    ReportOutputStep *output() const;
    ReportsJournal *journal() const;
    QWidget *page() const;
    ReportsJobsWidget *jobsWidget() const;
    SimpleGeozonesWidget *geozonesWidget() const;
    ReportsDockWidget *dock() const;
    QSplitter *splitter() const;
    ReportsDownloadManager *downloadManager() const;

signals:
    void progressChanged(int progress, int uid);
    // The settings button: the owner opens the settings dialog on this tab
    // and calls loadSettings() when the dialog is accepted.
    void settingsRequested(const QString &tabTitle);
    // A geozone of the filter's list was double-clicked: the owner shows it
    // on the map.
    void geozoneActivated(int id);

public slots:
    void doWork();
    void loadTemplates();
    void updateGeozonesTree();
    void reset();
    void start();
    void initReportsJobsWidget();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *dialogParent() const;
    int monitoringHeight() const;
    void setReportsTabEnabled(bool enabled);
    void onTemplatesUpdated(bool error);
    void showJournal();
    void fitJournal();
    // In tab mode: the monitoring dock is made tall enough for the form's
    // essentials and the journal's first row, as far as its column can.
    void fitColumn();

    ReportsTabPrivate *d;
};
