/*
 * Drives the main window from a test by working on its models and widgets directly, with no mouse
 * or key events. The selection steps find an item in the object tree, make it current and then let
 * staysCurrent decide whether the selection held. Waiting is done with QTest::qWaitFor, which
 * keeps the event loop running so that reloads and page changes can happen meanwhile. Failures
 * come back as false, 0 or null, so the caller has to check them. addFinishedReports needs the
 * ReportsTab that openReportsWith returns.
 */
#include "monitoringsteps.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMenu>
#include <QTabWidget>
#include <QtTest>

#include "deviceslist/deviceslist.h"
#include "general/commondata.h"
#include "devicestab/devicestab.h"
#include "devicestabactions/devicestabactions.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "reports/reportjob.h"
#include "reports/reportparametersform.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportscomponent.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportstab.h"

namespace {

// The favourites' group of the tree.
constexpr int FavouritesTag = -1234567890;
// The events page's tab in the monitoring dock.
constexpr int EventsTabIndex = 1;

// The object is current once the list has ended its reload, and its events
// page can be opened (the page's tab stays as it was while the rows are built
// again); false, with a warning, when that did not come within 10 s.
bool staysCurrent(MainWindow *window, int idDev)
{
    const DevicesList *list = window->monitoringWidget()->devicesTab()->devicesList().data();
    const QTabWidget *tabs = window->monitoringWidget()->tabWidget();
    // The three conditions must hold in the same pass: an object that is current while the list
    // still reloads could yet be replaced.
    if (QTest::qWaitFor(
            [&] {
                return !list->isReloading() && window->commonData()->idDev == idDev
                    && tabs->isTabEnabled(EventsTabIndex);
            },
            10000))
        return true;
    qWarning() << "[MonitoringSteps] object" << idDev << "did not stay current with its events page open to it";
    return false;
}

} // namespace

bool MonitoringSteps::treeLoaded(const MainWindow *window)
{
    const DevicesList *list = window->monitoringWidget()->devicesTab()->devicesList().data();
    if (list->isReloading())
        return false;
    // Groups take up rows too, so a filled model is not enough. Objects are told apart by a tag
    // above zero: rows tagged -5 and 0 give false, and a further row tagged 12 gives true.
    const QmlTreeModel *model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row)->tag().toInt() > 0)
            return true;
    }
    return false;
}

int MonitoringSteps::selectNestedObject(MainWindow *window)
{
    QmlTreeModel *model = window->monitoringWidget()->devicesTab()->devicesList()->model();
    // Looks two levels up from an object. Object 12 in group -3 inside group -2 matches; with
    // FavouritesTag in place of -2 it does not, nor does it when the outer parent is missing or
    // has no negative tag.
    const auto nested = [model]() -> QmlTreeModelItem * {
        for (int row = 0; row < model->rowCount(); ++row) {
            QmlTreeModelItem *item = model->item(row);
            const QmlTreeModelItem *group = item->parent();
            if (item->tag().toInt() > 0 && group && group->parent() && group->parent()->tag().toInt() < 0
                && group->parent()->tag().toInt() != FavouritesTag)
                return item;
        }
        return nullptr;
    };
    if (!QTest::qWaitFor([&] { return nested() != nullptr; }, 10000))
        return 0;
    // Looked up afresh, since the wait yields only a bool. No events run between its success and
    // this call, so the item is still there.
    QmlTreeModelItem *item = nested();
    // The id is read before the wait in staysCurrent, which runs the event loop: a reload there
    // may build the rows again, so the item is not touched afterwards.
    const int idDev = item->tag().toInt();
    model->setCurrentItem(item, true);
    return staysCurrent(window, idDev) ? idDev : 0;
}

bool MonitoringSteps::selectObject(MainWindow *window, int idDev)
{
    QmlTreeModel *model = window->monitoringWidget()->devicesTab()->devicesList()->model();
    // An unknown tag gives the model's empty item.
    if (!QTest::qWaitFor([&] { return model->itemByTag(idDev)->tag().toInt() == idDev; }, 10000))
        return false;
    QmlTreeModelItem *item = model->itemByTag(idDev);
    // Collected from the object upwards but prepended, so the outermost group comes first: for an
    // object in B inside A the list ends in A, B.
    QList<QmlTreeModelItem *> groups;
    for (QmlTreeModelItem *group = item->parent(); group; group = group->parent())
        groups.prepend(group);
    // Opened from the outside in. Each index is asked for just before its use, because opening the
    // group before it can move the rows below.
    for (QmlTreeModelItem *group : groups)
        model->expandItem(model->indexOfItem(group));
    // A refused selection returns at once, without the 10 s wait.
    return model->setCurrentItem(item, true) && staysCurrent(window, idDev);
}

bool MonitoringSteps::runObjectMenuEntry(MainWindow *window, const QString &text)
{
    const QMenu *menu = window->monitoringWidget()->devicesTab()->actions()->deviceMenu();
    // The text must match exactly. The function returns right after the trigger, so the menu is
    // not read again once the entry's slots have run; true means the entry was found, not that its
    // work succeeded.
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            return true;
        }
    }
    return false;
}

ReportsTab *MonitoringSteps::openReportsWith(MainWindow *window, const QString &templateFileName)
{
    QTabWidget *tabs = window->monitoringWidget()->tabWidget();
    ReportsTab *reports = window->findChild<ReportsComponent *>()->reportsTab();
    // The generator and the shipped templates lie beside the program; the
    // first template list places the page in its tab.
    reports->setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    reports->loadTemplates();
    // Loading the templates may finish later, so the page is awaited in its tab; it counts at any
    // depth below the tab's widget.
    if (!QTest::qWaitFor([&] { return tabs->widget(ReportsTab::ReportsTabIndex)->isAncestorOf(reports->page()); },
                         10000)) {
        qWarning("The reports page did not come into its tab");
        return nullptr;
    }
    // Only the last part of the path is compared, while the full name as listed is kept for
    // selectTemplate. With two matches the later one wins.
    QString chosen;
    for (const QJsonObject &description : reports->form()->templates()) {
        const QString file = description.value(QStringLiteral("fileName")).toString();
        if (QFileInfo(file).fileName() == templateFileName)
            chosen = file;
    }
    if (chosen.isEmpty()) {
        qWarning("No shipped template %s", qPrintable(templateFileName));
        return nullptr;
    }
    reports->form()->selectTemplate(chosen);
    // Read back from the form, so a choice it did not take ends here and not in a later step.
    if (reports->form()->templateFileName() != chosen) {
        qWarning("The template %s was not chosen", qPrintable(templateFileName));
        return nullptr;
    }
    tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    if (!QTest::qWaitFor([&] { return tabs->currentIndex() == int(ReportsTab::ReportsTabIndex); }, 5000)) {
        qWarning("The reports tab did not come forward");
        return nullptr;
    }
    return reports;
}

bool MonitoringSteps::addFinishedReports(ReportsTab *reports, int count)
{
    ReportsJobsModel *model = reports->queue()->jobsModel();
    for (int i = 0; i < count; ++i) {
        auto *job = new ReportJob;
        job->request.set_name("Поездки и стоянки");
        job->targetName = QStringLiteral("Объект %1").arg(i + 1);
        // An id of zero or below means refusal; the jobs added before it stay in the journal.
        const int id = model->appendJob(job);
        if (id <= 0)
            return false;
        // The job is finished through the model's own progress slot, by id, after it was appended.
        // A count of zero adds nothing and returns true.
        model->onProgressChanged(ReportJob::Finished, id);
    }
    return true;
}
