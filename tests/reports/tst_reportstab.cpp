/*
 * Drives the reports page end to end under Qt Test: a test writes template files, builds a tab on
 * a small host window, and then uses its buttons, menu and settings as an operator would. init()
 * and cleanup() give each test row a new temporary directory, settings file, cache database and
 * host. The usual order is templates on disk, makeTab(), then loadTemplates(), because the stored
 * form is read with the first template list. Tests of stored state let the tab be destroyed in an
 * inner block and then read the settings or build a second tab.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QScopeGuard>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "general/commondata.h"
#include "hostwindow.h"
#include "reports/dutytableview.h"
#include "reports/reportperiod.h"
#include "reports/reportscomponent.h"
#include "reports/reportjob.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportsdockwidget.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsjobswidget.h"
#include "reports/reportparametersform.h"
#include "reports/reportslib.h"
#include "reports/reportstab.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "reportspageparts.h"
#include "widgets/calendarpopup.h"

namespace {

// Creates the parent folders first, because opening a file for writing does not create them. An
// existing file is truncated. The result is true when the file opened and took the whole content;
// the QFile destructor then closes it, so a reader started after the call sees the full text.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Builds the smallest template the tests need: conf("Бета") gives {"name": "Бета"}. The extra text
// is raw JSON members without outer braces or a leading comma; the comma is added here when there
// is something to follow it. The name is pasted unescaped, so it must not contain quotes or
// backslashes. Both markers are filled by one arg() call, so a percent marker inside the name is
// not replaced again.
QByteArray conf(const QString &name, const QString &extra = QString())
{
    const QString more = extra.isEmpty() ? QString() : QStringLiteral(", ") + extra;
    return QStringLiteral("{\"name\": \"%1\"%2}").arg(name, more).toUtf8();
}

// Needs the MAINDB connection to be registered already. The statement and the database error are
// logged here because the QVERIFY around a call would report no more than a false result.
bool execSql(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    const bool ok = query.exec(sql);
    if (!ok)
        qWarning() << sql << query.lastError().text();
    return ok;
}

// The template menu as lines: "# title" for a group title, the entry text
// otherwise.
QStringList menuLines(ReportsTab &tab)
{
    QStringList lines;
    // A titled section of a QMenu is a separator action that carries text, so isSeparator() is
    // what tells a group title from a template.
    for (QAction *action : tab.form()->templatesMenu()->actions())
        lines.append(action->isSeparator() ? QStringLiteral("# ") + action->text() : action->text());
    return lines;
}

// Climbs the parent chain from the widget itself, so a widget counts as inside itself. A null
// widget or a null container gives false, which turns a container that findChild() did not find
// into a failed check instead of a crash.
bool isInside(QWidget *widget, QWidget *container)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == container)
            return true;
    }
    return false;
}

// Finds a control built from the template by its "id" property, at any depth below the extra
// controls area. The controls belong to the selected template, so look them up again after each
// selectTemplate() and do not keep the old pointer. Null means the current template has no such
// control.
QWidget *controlById(ReportsTab &tab, const QString &id)
{
    for (QWidget *widget : pagePart<QWidget>(tab.form(), QStringLiteral("wgtExtraControls"))->findChildren<QWidget *>()) {
        if (widget->property("id").toString() == id)
            return widget;
    }
    return nullptr;
}

} // namespace

// The monitoring dock's parts the reports page uses: the main window, the
// dock with the tab widget and the reports tab's page.
struct Host
{
    // The order of the pages matters: the reports page is added third and has to sit at
    // ReportsTab::ReportsTabIndex, which the tests use to reach it. Index 0 is where the tests
    // expect the selection to go when the page moves to its dock.
    Host()
    {
        tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("Объекты"));
        tabs->addTab(new QWidget, QStringLiteral("События"));
        reportsPage = new QWidget;
        // Constructed with a parent, the layout installs itself on the page, so the pointer need
        // not be kept.
        new QVBoxLayout(reportsPage);
        tabs->addTab(reportsPage, QStringLiteral("Отчеты"));
        monitoring = new QDockWidget(QStringLiteral("Мониторинг"));
        monitoring->setWidget(tabs);
        window.addDockWidget(Qt::LeftDockWidgetArea, monitoring);
        window.setCentralWidget(new QWidget);
        window.resize(900, 700);
        // A child widget reports isVisible() as true only while its window is shown, and the dock
        // tests wait for exactly that.
        window.show();
    }

    // Held by value and owner of all the rest: the dock is a child of the window, the tab widget
    // of the dock, the pages of the tab widget. The raw pointers below are plain references and
    // must not be deleted separately.
    HostWindow window;
    QDockWidget *monitoring = nullptr;
    QTabWidget *tabs = nullptr;
    QWidget *reportsPage = nullptr;
};

// Qt Test runs the private slots as tests, apart from init() and cleanup(), and takes the rows of
// a test from the slot with the same name plus "_data". The helpers therefore stay in the ordinary
// private section; as slots, useTemplates() and writeReporter() would be run as tests too.
class TstReportsTab : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void generatorEnablesTheTab_data();
    void generatorEnablesTheTab();
    void catalogueGroups();
    void headingsFitTheMenu();
    void viewModeMovesPageAndJournal();
    void vanishedTemplateSelectsFirst();
    void upgradeInAnotherFolderKeepsTheTemplate();
    void nothingStoredBeforeTheFormIsRestored_data();
    void nothingStoredBeforeTheFormIsRestored();
    void settingsButtonAsksTheOwner();
    void menuSaveKeepsTheFormPageSaveRestoresIt();

    void controlValuesSurviveSwitchAndRestart();
    void noStoredState();

private:
    std::unique_ptr<ReportsTab> makeTab();
    void useTemplates();
    // Dereferences m_dir, so it may be called only between init() and cleanup().
    QString programFolder() const { return m_dir->filePath(QStringLiteral("program")); }
    QString localFolder() const { return ReportsLib::localTemplatesFolder(); }
    void writeReporter();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Host> m_host;
    // Created once with the test object and not renewed by init(), unlike the pointers above. Tabs
    // receive its address, so it has to outlive them.
    CommonData m_common;
};

void TstReportsTab::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // This folder lies outside the temporary directory, so removing that directory does not clear
    // it. Without this step, files left by one test could appear in the next one's template list.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QVERIFY(QDir().mkpath(programFolder()));
    QVERIFY(CacheDatabase::open(m_dir->path()));
    // An explicit INI file keeps the tests off the settings of the account that runs them, and
    // lets a second tab in the same test read what the first one stored.
    m_settings = std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_host = std::make_unique<Host>();
}

// Takes the fixture down in dependency order: widgets first, then the settings and the database
// they may still use while being destroyed, and the directory holding those files last. Dialogs
// and calendar popups are looked up separately because a top-level widget need not be a child of
// the host window.
void TstReportsTab::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) || qobject_cast<CalendarPopup *>(widget))
            widget->deleteLater();
    }
    m_host.reset();
    // No event loop runs here, so deferred deletions have to be delivered by hand. A dialog that
    // already went with the host window is not deleted twice, since destroying an object also
    // discards its pending events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_settings.reset();
    CacheDatabase::close();
    m_dir.reset();
}

// Stands in for the generator with a script that exits at once. The execute permission matters:
// the "not-a-program" row of generatorEnablesTheTab() expects a file without it to leave the tab
// disabled.
void TstReportsTab::writeReporter()
{
    const QString program = ReportsLib::reporterProgram(programFolder());
    QVERIFY(writeFile(program, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Hosts and program folder are set before init(), which already decides whether the tab is
// enabled. The template list is left to the caller so that tests can look at the state before it.
// The tab holds raw pointers to the host, settings and common data; as a local of the test it is
// gone before cleanup() frees them.
std::unique_ptr<ReportsTab> TstReportsTab::makeTab()
{
    auto tab = std::make_unique<ReportsTab>(nullptr, m_settings.get(), &m_common, nullptr);
    tab->setTabHost(m_host->tabs, m_host->reportsPage);
    tab->setDockHost(&m_host->window);
    tab->setProgramFolder(programFolder());
    tab->init();
    return tab;
}

// Two local templates and one standard one, with the generator present.
void TstReportsTab::useTemplates()
{
    writeReporter();
    // Written first but listed second: the menu sorts by name, so "Альфа" comes ahead of "Бета".
    // This template alone has extra controls, and their ids and defaults are what
    // controlValuesSurviveSwitchAndRestart() checks.
    QVERIFY(writeFile(localFolder() + "/beta.conf", conf("Бета", R"("dutyList": true, "formats": ["lm", "pdf"],
        "controls": [{"type": "spinbox", "name": "Порог", "id": "limit", "default": "150", "max": "500"},
                     {"type": "checkbox", "name": "Флаг", "id": "flag", "default": true},
                     {"type": "lineedit", "name": "Датчик", "id": "sensor", "default": "fuel"}])")));
    QVERIFY(writeFile(localFolder() + "/alpha.conf", conf("Альфа", R"("monthly": true, "geozones": true)")));
    QVERIFY(writeFile(programFolder() + "/templates/std.conf", conf("Стандартный")));
}

// The three disabled rows rule out different shortcuts. A plain file would pass a test for
// existence, and a folder usually carries the execute permission, so the generator has to be both
// a regular file and executable.
void TstReportsTab::generatorEnablesTheTab_data()
{
    QTest::addColumn<QString>("generator");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << "" << false;
    QTest::newRow("not-a-program") << "file" << false;
    QTest::newRow("folder-of-that-name") << "folder" << false;
    QTest::newRow("present") << "program" << true;
}

void TstReportsTab::generatorEnablesTheTab()
{
    QFETCH(QString, generator);
    QFETCH(bool, enabled);
    const QString program = ReportsLib::reporterProgram(programFolder());
    if (generator == QLatin1String("file"))
        QVERIFY(writeFile(program, "not a program"));
    else if (generator == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(program));
    else if (generator == QLatin1String("program"))
        writeReporter();
    QVERIFY(writeFile(programFolder() + "/templates/std.conf", conf("Стандартный")));

    auto tab = makeTab();
    QCOMPARE(m_host->tabs->isTabEnabled(ReportsTab::ReportsTabIndex), enabled);
    // Listing templates must not change the decision taken in init(), so the same check is made on
    // both sides of it.
    tab->loadTemplates();
    QCOMPARE(m_host->tabs->isTabEnabled(ReportsTab::ReportsTabIndex), enabled);
    // Two lines are the standard group's title and its single template. Without the generator the
    // menu stays empty although std.conf exists.
    QCOMPARE(menuLines(*tab).size(), enabled ? 2 : 0);
    // Without the generator the page is never placed.
    QCOMPARE(tab->splitter() != nullptr, enabled);
}

void TstReportsTab::catalogueGroups()
{
    writeReporter();
    const QString content = ReportsLib::contentFolder();
    QVERIFY(writeFile(localFolder() + "/b.conf", conf("Бета")));
    // Differs from "Альфа" in case alone, and both are kept as separate names without a number. It
    // is expected after "Двойник" because small Cyrillic letters have higher character codes than
    // capitals.
    QVERIFY(writeFile(localFolder() + "/a.conf", conf("альфа")));
    QVERIFY(writeFile(localFolder() + "/z.conf", conf("Альфа")));
    QVERIFY(writeFile(localFolder() + "/sub/twin1.conf", conf("Двойник")));
    QVERIFY(writeFile(localFolder() + "/twin2.conf", conf("Двойник")));
    // Broken JSON and valid JSON without a name are two separate failures, each with its own
    // warning below. Neither may produce a menu entry or stop the other files from being listed.
    QVERIFY(writeFile(localFolder() + "/broken.conf", "{\"name\":"));
    QVERIFY(writeFile(localFolder() + "/noname.conf", "{}"));
    // Two rows named "Организация" form one group; an empty folder adds no
    // title; a path leaving the content folder is not read.
    QVERIFY(execSql("insert into templates (id, id_org, name, version, path) values "
                    "(1, 1, 'Организация', 1, 'org-a'), (2, 1, 'Организация', 1, 'org-b'), "
                    "(3, NULL, 'Пустая', 1, 'empty'), (4, NULL, 'Чужая', 1, '../outside'), "
                    "(5, NULL, 'Мои', 1, 'mine')"));
    QVERIFY(writeFile(content + "/org-a/Ярус.conf", conf("Ярус")));
    // Lies one folder deeper and in the second of the two rows, yet is expected first in the
    // group. That shows subfolders are searched and both rows are merged before sorting.
    QVERIFY(writeFile(content + "/org-b/deep/ant.conf", conf("Ант")));
    QVERIFY(writeFile(content + "/org-b/dup.conf", conf("Двойник")));
    QVERIFY(QDir().mkpath(content + "/empty"));
    // A real template is placed here so that the missing group is due to the refused path and not
    // to an empty folder.
    QVERIFY(writeFile(m_dir->filePath("content/outside/x.conf"), conf("Снаружи")));
    QVERIFY(writeFile(content + "/mine/std_fuel.conf", conf("Мой расход")));
    // The same name in another group keeps it; the standard template the
    // server one replaces (same stem) is not offered.
    QVERIFY(writeFile(programFolder() + "/templates/std_trips.conf", conf("Альфа")));
    QVERIFY(writeFile(programFolder() + "/templates/std_fuel.conf", conf("Расход топлива")));

    auto tab = makeTab();
    // Expected messages have to be announced before the call that logs them. Each one is also a
    // check: Qt Test fails the test if an announced message does not arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Report template conf file parse error:"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Bad template conf file, name not defined, file:.*noname"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Template folder refused: \\.\\./outside"));
    tab->loadTemplates();

    const QStringList lines = menuLines(*tab);
    QCOMPARE(lines.mid(0, 3), (QStringList{"# Пользовательские отчеты (локальные)", "Альфа", "Бета"}));
    // Which of the two files gets the " (1)" is not fixed, so the pair at positions 3 and 4 is
    // sorted before it is compared.
    QStringList twins = lines.mid(3, 2);
    twins.sort();
    QCOMPARE(twins, (QStringList{"Двойник", "Двойник (1)"}));
    // "Мои" comes from row 5 and still precedes "Организация" from rows 1 and 2, so server groups
    // are ordered by title and not by id. Local templates stay in front and standard ones at the
    // end.
    QCOMPARE(lines.mid(5), (QStringList{"альфа", "# Мои", "Мой расход", "# Организация", "Ант", "Двойник", "Ярус",
                                        "# Стандартные отчеты", "Альфа"}));
    // The replaced standard template is left out of the menu but its file must stay on disk.
    QCOMPARE(QFile::exists(programFolder() + "/templates/std_fuel.conf"), true);

    // Entries carry their index into the template list.
    const QList<QJsonObject> templates = tab->form()->templates();
    // The index is what ties a menu entry to its template, since names may repeat across groups:
    // "Альфа" and "Двойник" each appear in two. Titles carry -1 because they have no template.
    for (QAction *action : tab->form()->templatesMenu()->actions()) {
        if (action->isSeparator()) {
            QCOMPARE(action->data().toInt(), -1);
            continue;
        }
        QCOMPARE(templates.at(action->data().toInt()).value("name").toString(), action->text());
        QCOMPARE(action->isCheckable(), true);
    }
}

void TstReportsTab::headingsFitTheMenu()
{
    // Entries far shorter than the group headings.
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    QMenu *menu = tab->form()->templatesMenu();
    menu->popup(QPoint(10, 10));
    // Row geometry is read once the menu is on screen, so that it is the laid-out width that gets
    // measured.
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QFontMetrics metrics(menu->font());
    QStringList headings;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            continue;
        headings.append(action->text());
        // The style draws a heading 5 pixels in from each side of its row.
        QVERIFY2(menu->actionGeometry(action).width() - 10 >= metrics.horizontalAdvance(action->text()),
                 qPrintable(action->text()));
    }
    // Also guards the loop above: if no separators were found, nothing would have been measured
    // and the loop alone would pass.
    QCOMPARE(headings, (QStringList{"Пользовательские отчеты (локальные)", "Стандартные отчеты"}));
    menu->hide();
}

void TstReportsTab::viewModeMovesPageAndJournal()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    // Kept for the whole test to prove that switching moves the same page and journal between the
    // hosts instead of building new ones, which would lose what the operator entered.
    QWidget *page = tab->page();
    QWidget *journal = tab->jobsWidget();
    QVERIFY(page && journal);
    QVERIFY(tab->splitter());
    QVERIFY(isInside(tab->splitter(), m_host->reportsPage));
    QCOMPARE(tab->dockViewMode(), false);

    // Starts on the reports tab so that the later change to index 0 is visible as an effect of the
    // switch.
    m_host->tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    pageButton(tab->form(), QStringLiteral("btnRepViewMode"))->click();
    QVERIFY(tab->dock());
    QCOMPARE(tab->dockViewMode(), true);
    QCOMPARE(tab->splitter(), nullptr);
    QCOMPARE(tab->dock()->windowTitle(), QStringLiteral("Отчеты"));
    QVERIFY(isInside(page, tab->dock()->findChild<QWidget *>(QStringLiteral("tabRepSettings"))));
    QVERIFY(isInside(journal, tab->dock()->findChild<QWidget *>(QStringLiteral("tabRepJobs"))));
    QVERIFY(isInside(tab->form()->toolButtons(), tab->dock()->contentWidget()));
    // The buttons sit in the dock but outside its inner tabs, so they stay reachable from both the
    // settings and the jobs tab.
    QVERIFY(!isInside(tab->form()->toolButtons(), tab->dock()->findChild<QTabWidget *>(QStringLiteral("tabWidget"))));
    QCOMPARE(m_host->window.dockWidgetArea(tab->dock()), Qt::LeftDockWidgetArea);
    // Visibility and tab changes may arrive through the event loop, so these checks retry for up
    // to a second instead of comparing at once.
    QTRY_COMPARE_WITH_TIMEOUT(tab->dock()->isVisible(), true, 1000);
    QCOMPARE(m_host->tabs->currentIndex(), 0);
    QCOMPARE(m_settings->value("Reports/DockViewMode").toBool(), true);
    // No empty "Отчеты" tab beside the dock; it comes back only to reopen a closed dock.
    QCOMPARE(m_host->tabs->isTabVisible(ReportsTab::ReportsTabIndex), false);
    tab->dock()->close();
    QTRY_COMPARE_WITH_TIMEOUT(m_host->tabs->isTabVisible(ReportsTab::ReportsTabIndex), true, 1000);
    tab->showDock();
    QTRY_COMPARE_WITH_TIMEOUT(tab->dock()->isVisible(), true, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(m_host->tabs->isTabVisible(ReportsTab::ReportsTabIndex), false, 1000);

    // The same arrangement asked again only logs.
    QTest::ignoreMessage(QtDebugMsg, "[Reports] Dock already created");
    ReportsDockWidget *dock = tab->dock();
    tab->setDockViewMode(true, true);
    QCOMPARE(tab->dock(), dock);

    pageButton(tab->form(), QStringLiteral("btnRepViewMode"))->click();
    QCOMPARE(tab->dockViewMode(), false);
    // The dock may go away a little after the switch, hence the wait. The local dock pointer above
    // must not be used from here on.
    QTRY_COMPARE_WITH_TIMEOUT(tab->dock(), nullptr, 1000);
    QVERIFY(tab->splitter());
    QCOMPARE(tab->page(), page);
    QCOMPARE(tab->jobsWidget(), journal);
    QCOMPARE(tab->splitter()->indexOf(page), 0);
    QCOMPARE(tab->splitter()->indexOf(journal), 1);
    QVERIFY(isInside(tab->form()->toolButtons(), page));
    QCOMPARE(m_settings->value("Reports/DockViewMode").toBool(), false);
    QCOMPARE(m_host->tabs->isTabVisible(ReportsTab::ReportsTabIndex), true);
    QTRY_COMPARE_WITH_TIMEOUT(m_host->tabs->currentIndex(), ReportsTab::ReportsTabIndex, 1000);
    // Under the form the journal grows no taller than its rows need: only
    // its bar without jobs; a job's row (and the queue's bar) with one.
    QTRY_COMPARE_WITH_TIMEOUT(journal->maximumHeight(), tab->jobsWidget()->emptyHeight(), 1000);
    auto *job = new ReportJob;
    job->request.set_name("Поездки");
    QVERIFY(tab->queue()->jobsModel()->appendJob(job) > 0);
    ReportsJobsWidget *jobs = tab->jobsWidget();
    // One job must add at least its own row to the bare bar. The comparison is "at least" because
    // the queue's bar adds height of its own, while the maximum must match the needed height
    // exactly.
    QTRY_VERIFY_WITH_TIMEOUT(jobs->neededHeight() >= jobs->emptyHeight() + jobs->rowHeight()
                                 && journal->maximumHeight() == jobs->neededHeight(),
                             1000);
    // In the dock's own tab the journal fills the tab, jobs or none.
    tab->queue()->jobsModel()->clearJobs();
    // Back to the minimum first, so that the large limit checked next can come from the dock alone
    // and not from a remaining job.
    QTRY_COMPARE_WITH_TIMEOUT(journal->maximumHeight(), tab->jobsWidget()->emptyHeight(), 1000);
    pageButton(tab->form(), QStringLiteral("btnRepViewMode"))->click();
    QVERIFY(tab->dock());
    // Far above the host window's 700 pixels, so in the dock this limit does not hold the journal
    // back.
    QCOMPARE(journal->maximumHeight(), 5000);
}

void TstReportsTab::vanishedTemplateSelectsFirst()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    tab->form()->selectTemplate(localFolder() + "/beta.conf");
    QCOMPARE(tab->form()->templateFileName(), localFolder() + "/beta.conf");
    QCOMPARE(pageButton(tab->form(), QStringLiteral("btnReportTemplate"))->text(), QStringLiteral("Бета"));

    // A rebuild keeps the current template...
    tab->loadTemplates();
    QCOMPARE(tab->form()->templateFileName(), localFolder() + "/beta.conf");
    // ...and chooses the first one when it vanished.
    QVERIFY(QFile::remove(localFolder() + "/beta.conf"));
    tab->loadTemplates();
    // "Альфа" is first by name in the local group, which heads the menu. Compare noStoredState(),
    // where nothing had been chosen before and nothing is selected.
    QCOMPARE(tab->form()->templateFileName(), localFolder() + "/alpha.conf");
    QCOMPARE(pageButton(tab->form(), QStringLiteral("btnReportTemplate"))->text(), QStringLiteral("Альфа"));

    // With no templates left the last choice stays.
    QVERIFY(QFile::remove(localFolder() + "/alpha.conf"));
    QVERIFY(QFile::remove(programFolder() + "/templates/std.conf"));
    tab->loadTemplates();
    // A group without templates loses its title too, so the menu has no lines at all.
    QCOMPARE(menuLines(*tab), QStringList());
    QCOMPARE(tab->form()->templateFileName(), localFolder() + "/alpha.conf");
}

// The operator's profile from a release installed in another folder: its
// stored template is found below this release's templates folder, at the
// first template list and at each later one, and the page stores that
// same template when it ends (not the first of the list).
void TstReportsTab::upgradeInAnotherFolderKeepsTheTemplate()
{
    useTemplates();
    QVERIFY(writeFile(programFolder() + "/templates/fuel/refuel.conf", conf("Заправки")));
    // No file is written at this old path. It shares just the part from "templates" onwards,
    // fuel/refuel.conf, with the current one, and that part has to be enough to find it.
    const QString previous = m_dir->filePath("previous-release/templates/fuel/refuel.conf");
    const QString current = programFolder() + "/templates/fuel/refuel.conf";
    m_settings->setValue("Reports/jsonConf", QString::fromUtf8(QJsonDocument(QJsonObject{{"currentReport", previous}})
                                                                   .toJson(QJsonDocument::Compact)));
    {
        auto tab = makeTab();
        tab->loadTemplates();
        QCOMPARE(tab->form()->templateFileName(), current);
        QCOMPARE(pageButton(tab->form(), QStringLiteral("btnReportTemplate"))->text(), QStringLiteral("Заправки"));
        // The server's templates come later and list the catalogue again.
        tab->loadTemplates();
        QCOMPARE(tab->form()->templateFileName(), current);
    }
    // Read after the block has ended, because destroying the tab is what stores the form.
    const QJsonObject stored = QJsonDocument::fromJson(m_settings->value("Reports/jsonConf").toByteArray()).object();
    QCOMPARE(stored.value("currentReport").toString(), current);
}

// Steps are separated by commas: "start" calls start(), and the other word calls reset(). Every
// row also ends with the tab being destroyed, which is the whole point of the last one.
void TstReportsTab::nothingStoredBeforeTheFormIsRestored_data()
{
    QTest::addColumn<QString>("steps");
    QTest::newRow("reset-before-start") << "reset";
    QTest::newRow("reset-before-the-first-list") << "start,reset";
    QTest::newRow("destroyed-before-the-first-list") << "start";
}

void TstReportsTab::nothingStoredBeforeTheFormIsRestored()
{
    QFETCH(QString, steps);
    useTemplates();
    // One shift and one geozone, neither of which a form that has not been restored contains.
    // Storing too early would therefore overwrite this text visibly.
    const QString stored = QStringLiteral(R"({"dutyList":[{"id":1,"time":0,"duration":3600}],"geozones":[10]})");
    m_settings->setValue("Reports/jsonConf", stored);
    {
        auto tab = makeTab();
        for (const QString &step : steps.split(QLatin1Char(','))) {
            if (step == QLatin1String("start"))
                tab->start();
            else
                tab->reset();
        }
    }
    QCOMPARE(m_settings->value("Reports/jsonConf").toString(), stored);
    QCOMPARE(m_settings->contains("Reports/DockViewMode"), false);

    // Once the form was restored, a reset stores it.
    auto tab = makeTab();
    tab->start();
    tab->loadTemplates();
    // Removed first so that finding the key again proves reset() wrote it, and not an earlier
    // step.
    m_settings->remove("Reports/DockViewMode");
    tab->reset();
    QCOMPARE(m_settings->contains("Reports/DockViewMode"), true);
    const QJsonObject conf = QJsonDocument::fromJson(m_settings->value("Reports/jsonConf").toByteArray()).object();
    // The one-hour shift (3600 seconds) went from the settings into the form and back.
    QCOMPARE(conf.value("dutyList").toArray().size(), 1);
}

void TstReportsTab::settingsButtonAsksTheOwner()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    // The spy has to exist before the click, since it records only signals emitted after it is
    // connected.
    QSignalSpy asked(tab.get(), &ReportsTab::settingsRequested);
    pageButton(tab->form(), QStringLiteral("btnSettings"))->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first().toString(), QStringLiteral("Отчеты"));

    // The owner re-reads the settings when the dialog is accepted: the view
    // mode from the settings does not switch tabs.
    m_host->tabs->setCurrentIndex(1);
    m_settings->setValue("Reports/DockViewMode", true);
    tab->loadSettings();
    QVERIFY(tab->dock());
    // Contrast with a click on the view mode button, which shows the dock and moves to tab 0. Here
    // the dock is created but stays hidden, and tab 1 remains current.
    QCOMPARE(tab->dock()->isVisible(), false);
    QCOMPARE(m_host->tabs->currentIndex(), 1);
}

// Counts the form's reads of its settings.
namespace {
// A Qt message handler is a plain function without a user pointer, so the counter and the previous
// handler have to be globals.
int g_settingsReads = 0;
QtMessageHandler g_previousHandler = nullptr;

// Counts by exact comparison with the log text, so rewording that message in the page would break
// the counts here. Each message is passed on to the previous handler, which keeps Qt Test's own
// output and expected-message checks working.
void countSettingsReads(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("[ReportsTab] LoadSettings"))
        ++g_settingsReads;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}
}

// Goes through ReportsComponent instead of makeTab(), because the difference under test is between
// its applySettings() and applyPageSettings(). The number of settings reads goes 0, 1, 1, 2, 2:
// the first list and the page's own save read the form, the main menu's save does not.
void TstReportsTab::menuSaveKeepsTheFormPageSaveRestoresIt()
{
    useTemplates();
    ShellServices services;
    services.settings = m_settings.get();
    services.commonData = &m_common;
    ReportsComponent component(services);
    QVERIFY(component.init());
    ReportsTab *tab = component.reportsTab();
    tab->setProgramFolder(programFolder());
    tab->setDockHost(&m_host->window);
    component.setTabHost(m_host->tabs, ReportsTab::ReportsTabIndex);

    g_settingsReads = 0;
    g_previousHandler = qInstallMessageHandler(countSettingsReads);
    // QCOMPARE and QVERIFY return from the test on failure, so the handler is put back by a guard
    // and not by a last line that might be skipped.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });

    // The window applies the settings once at start-up, before the first
    // template list: the form has nothing to read yet, the list reads them.
    m_settings->setValue("Reports/DockViewMode", true);
    component.applySettings();
    QCOMPARE(g_settingsReads, 0);
    QCOMPARE(tab->dockViewMode(), false);
    tab->loadTemplates();
    QCOMPARE(g_settingsReads, 1);
    QCOMPARE(tab->dockViewMode(), true);

    // Saved from the main menu afterwards: the operator's unsaved choices in
    // the form stay.
    pageCombo(tab->form(), QStringLiteral("cmBoxDataPartition"))->setCurrentIndex(2);
    m_settings->setValue("Reports/jsonConf", QStringLiteral(R"({"dataPartition":1})"));
    component.applySettings();
    QCOMPARE(g_settingsReads, 1);
    QCOMPARE(pageCombo(tab->form(), QStringLiteral("cmBoxDataPartition"))->currentIndex(), 2);

    // Saved from the page's own settings button: the stored form is restored.
    component.applyPageSettings();
    QCOMPARE(g_settingsReads, 2);
    QCOMPARE(pageCombo(tab->form(), QStringLiteral("cmBoxDataPartition"))->currentIndex(), 1);

    // A view mode saved from the main menu applies at once (its switch stores
    // the form, as every switch does).
    m_settings->setValue("Reports/DockViewMode", false);
    component.applySettings();
    QCOMPARE(g_settingsReads, 2);
    QCOMPARE(tab->dockViewMode(), false);
    QVERIFY(tab->splitter());
    // Ends the component while the host window and the settings it was given still exist.
    component.teardown();
}

void TstReportsTab::controlValuesSurviveSwitchAndRestart()
{
    useTemplates();
    const QString beta = localFolder() + "/beta.conf";
    {
        auto tab = makeTab();
        tab->loadTemplates();
        tab->form()->selectTemplate(beta);
        // isVisibleTo() asks whether the frame would show if the page did. The reports tab is not
        // the current one here, so isVisible() would be false in any case.
        QCOMPARE(pagePart<QWidget>(tab->form(), QStringLiteral("frameExtraControls"))->isVisibleTo(tab->page()), true);
        auto *limit = qobject_cast<QSpinBox *>(controlById(*tab, "limit"));
        auto *flag = qobject_cast<QCheckBox *>(controlById(*tab, "flag"));
        QVERIFY(limit && flag);
        QCOMPARE(limit->value(), 150);
        // A JSON true as default is no "true" text.
        QCOMPARE(flag->isChecked(), false);
        limit->setValue(321);
        flag->setChecked(true);
        // Values are stored as text whatever the control: the spin box gives "321" and the check
        // box "true". The untouched line edit still reports its default.
        QCOMPARE(tab->form()->configValues(),
                 (QJsonArray{QJsonObject{{"id", "limit"}, {"value", "321"}},
                             QJsonObject{{"id", "flag"}, {"value", "true"}},
                             QJsonObject{{"id", "sensor"}, {"value", "fuel"}}}));

        tab->form()->selectTemplate(localFolder() + "/alpha.conf");
        QCOMPARE(controlById(*tab, "limit"), nullptr);
        QCOMPARE(tab->form()->configValues(), QJsonArray());
        tab->form()->selectTemplate(beta);
        // The value comes back after a template without controls was selected in between, while
        // the same page is alive. The control is looked up anew because the switch removed the
        // earlier one.
        QCOMPARE(qobject_cast<QSpinBox *>(controlById(*tab, "limit"))->value(), 321);
        // Changed again with no switch afterwards, so the 400 expected below can survive only if
        // destroying the page stores the current control values.
        qobject_cast<QSpinBox *>(controlById(*tab, "limit"))->setValue(400);
    }
    // The destroyed page stored the form; a new one restores it.
    auto tab = makeTab();
    tab->loadTemplates();
    QCOMPARE(tab->form()->templateFileName(), beta);
    QCOMPARE(qobject_cast<QSpinBox *>(controlById(*tab, "limit"))->value(), 400);
    QCOMPARE(qobject_cast<QCheckBox *>(controlById(*tab, "flag"))->isChecked(), true);
    const QJsonArray configs = QJsonDocument::fromJson(m_settings->value("Reports/Configs").toByteArray()).array();
    // "Альфа" was selected as well but has no controls, so it adds no entry.
    QCOMPARE(configs.size(), 1);
    QCOMPARE(configs.first().toObject().value("fileName").toString(), beta);
}

void TstReportsTab::noStoredState()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    QVERIFY(tab->splitter());
    QCOMPARE(tab->dockViewMode(), false);
    // With an empty profile the first template is not chosen on the operator's behalf, even though
    // the list is filled.
    QCOMPARE(tab->form()->templateFileName(), QString());
    QCOMPARE(pageButton(tab->form(), QStringLiteral("btnReportTemplate"))->text(), QStringLiteral("Шаблон не выбран"));
    QCOMPARE(tab->form()->formatCode(), QString());
    QCOMPARE(pageButton(tab->form(), QStringLiteral("btnRepFormat"))->text(), QStringLiteral(" Просмотр"));

    // A stored whole-day shift alone means no shifts; a shift of length 0 is
    // dropped.
    m_settings->setValue("Reports/jsonConf", QStringLiteral(R"({"dutyList":[{"id":1,"time":0,"duration":86400}]})"));
    tab->loadSettings();
    QCOMPARE(tab->form()->dutyView()->dutyList(), QList<Duty>());
    // Text that does not parse as JSON must leave the page usable, with no shifts.
    m_settings->setValue("Reports/jsonConf", QStringLiteral("not json"));
    tab->loadSettings();
    QCOMPARE(tab->form()->dutyView()->dutyList(), QList<Duty>());
}

// Creates the QApplication the widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstReportsTab)
#include "tst_reportstab.moc"
