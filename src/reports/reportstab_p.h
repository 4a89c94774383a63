#pragma once

#include <QAction>
#include <QActionGroup>
#include <QFormLayout>
#include <QJsonObject>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QSharedPointer>
#include <QSplitter>
#include <QString>
#include <QStringList>

#include <functional>

#include "reports/dutytableview.h"
#include "reports/reportsdockwidget.h"
#include "reports/reportsdownloadmanager.h"
#include "reports/reportjobrunner.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsjobswidget.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"

class CommonData;
class DevicesList;
class Geocoder;
class HintLayout;
class ShellHost;
class ReportOpener;
class QSettings;
class QTabWidget;
class WebSocketClient;

namespace Ui {
class PageReports;
}

// The state of the reports page. Widgets the page moves between the tab and
// the dock are deleted later by the destructor, so that their current parent
// never deletes them twice.
class ReportsTabPrivate
{
public:
    ReportsTabPrivate();
    ~ReportsTabPrivate();

    bool started = false;
    // The stored form was restored (loadSettings ran): from then on the form
    // may be stored; before it, storing would overwrite the stored shifts,
    // geozones and choices with the empty form.
    bool settingsLoaded = false;
    QSharedPointer<DevicesList> devicesList;
    Geocoder *geocoder = nullptr;
    WebSocketClient *client = nullptr;
    QSettings *settings = nullptr;
    CommonData *commonData = nullptr;
    HintLayout *hintLayout = nullptr;
    QPointer<QTabWidget> tabWidget;
    QPointer<QWidget> reportsPage;
    ShellHost *dockHost = nullptr;
    QString programFolder;

    QPointer<ReportsDockWidget> dock;
    QPointer<QSplitter> splitter;
    QPointer<ReportsDownloadManager> downloadManager;
    QMenu templatesMenu;
    QActionGroup templatesGroup;
    Ui::PageReports *ui = nullptr;
    QPointer<QWidget> page;
    QMenu formatsMenu;
    QAction *actionView = nullptr;
    QAction *actionExcel = nullptr;
    QAction *actionPdf = nullptr;
    QFormLayout *extraControlsLayout = nullptr;
    bool dockViewMode = false;
    QList<QJsonObject> templates;
    QJsonObject currentTemplate;
    SimpleGeozonesWidget geozonesWidget;
    QPointer<DutyTableView> dutyView;
    QPointer<ReportsJobsWidget> jobsWidget;
    // "Reports/UseDefaultPath", "Reports/DefaultPath", "Reports/AutoOpen":
    // read by loadSettings for the report generator call and the job run.
    bool useDefaultPath = false;
    QString defaultPath;
    bool autoOpen = true;

    // The report jobs: the queue, the run, the generator call.
    ReportsJobsModel jobsModel;
    ReportJobRunner *runner = nullptr;
    bool oneJobPerObject = false;
    int openingMs = 5000;
    std::function<bool(const QString &program, const QStringList &arguments)> startReporter;
    ReportOpener *opener = nullptr;
};
