#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <QSplitter>
#include <QString>

#include "reports/reportsdockwidget.h"
#include "shell/shellhost.h"
#include "reports/reportsdownloadmanager.h"

class CommonData;
class HintLayout;
class QSettings;
class QTabWidget;
class ReportOutputStep;
class ReportParametersForm;
class ReportQueueController;
class ReportsJournal;
class WebSocketClient;

// The state of the reports page. Widgets the page moves between the tab and
// the dock are deleted later by the destructor, so that their current parent
// never deletes them twice.
class ReportsTabPrivate
{
public:
    ~ReportsTabPrivate();

    bool started = false;
    // The stored form was restored (loadSettings ran): from then on the form
    // may be stored; before it, storing would overwrite the stored shifts,
    // geozones and choices with the empty form.
    bool settingsLoaded = false;
    WebSocketClient *client = nullptr;
    QSettings *settings = nullptr;
    CommonData *commonData = nullptr;
    HintLayout *hintLayout = nullptr;
    QPointer<QTabWidget> tabWidget;
    QPointer<QWidget> reportsPage;
    ShellHost *dockHost = nullptr;

    QPointer<ReportsDockWidget> dock;
    // The left column as it stood before the dock came into it: it gets
    // these heights back when the page returns to its tab.
    ShellHost::DockHeights heightsBeforeDock;
    QPointer<QSplitter> splitter;
    // In tab mode the height the journal's rows needed at its last fit; 0
    // when it is to be placed afresh.
    int journalNeeded = 0;
    // The journal's height under the form as the operator last set it with
    // the splitter; 0 while it never was.
    int journalShare = 0;
    // A fit of the page (column and journal), or of the column alone, is queued.
    bool pageFitPending = false;
    bool columnFitPending = false;
    QPointer<ReportsDownloadManager> downloadManager;
    bool dockViewMode = false;

    // Deleted in this order by ReportsTab: the journal's page reads the
    // queue's model, the queue reads the form.
    ReportParametersForm *form = nullptr;
    ReportQueueController *queue = nullptr;
    ReportOutputStep *output = nullptr;
    ReportsJournal *journal = nullptr;
};
