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
#include "reports/reportsdockwidget.h"
#include "reports/reportslib.h"
#include "reports/reportstab.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "ui_pagereports.h"
#include "ui_reportsform.h"
#include "widgets/calendarpopup.h"

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray conf(const QString &name, const QString &extra = QString())
{
    const QString more = extra.isEmpty() ? QString() : QStringLiteral(", ") + extra;
    return QStringLiteral("{\"name\": \"%1\"%2}").arg(name, more).toUtf8();
}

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
    for (QAction *action : tab.templatesMenu()->actions())
        lines.append(action->isSeparator() ? QStringLiteral("# ") + action->text() : action->text());
    return lines;
}

bool isInside(QWidget *widget, QWidget *container)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == container)
            return true;
    }
    return false;
}

QWidget *controlById(ReportsTab &tab, const QString &id)
{
    for (QWidget *widget : tab.form()->wgtExtraControls->findChildren<QWidget *>()) {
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
    Host()
    {
        tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("Объекты"));
        tabs->addTab(new QWidget, QStringLiteral("События"));
        reportsPage = new QWidget;
        new QVBoxLayout(reportsPage);
        tabs->addTab(reportsPage, QStringLiteral("Отчеты"));
        monitoring = new QDockWidget(QStringLiteral("Мониторинг"));
        monitoring->setWidget(tabs);
        window.addDockWidget(Qt::LeftDockWidgetArea, monitoring);
        window.setCentralWidget(new QWidget);
        window.resize(900, 700);
        window.show();
    }

    HostWindow window;
    QDockWidget *monitoring = nullptr;
    QTabWidget *tabs = nullptr;
    QWidget *reportsPage = nullptr;
};

class TstReportsTab : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void generatorEnablesTheTab_data();
    void generatorEnablesTheTab();
    void catalogueGroups();
    void viewModeMovesPageAndJournal();
    void vanishedTemplateSelectsFirst();
    void nothingStoredBeforeTheFormIsRestored_data();
    void nothingStoredBeforeTheFormIsRestored();
    void settingsButtonAsksTheOwner();
    void menuSaveKeepsTheFormPageSaveRestoresIt();

    void formFollowsTheTemplate_data();
    void formFollowsTheTemplate();
    void controlValuesSurviveSwitchAndRestart();
    void emptyLineEditIsNotStored();
    void presetsSetTheDates();
    void calendarSetsTheDate();
    void monthChoiceSetsTheDates();
    void partitionShowsTheShifts();
    void geozoneFilterCounts();
    void storedFormIsRestored_data();
    void storedFormIsRestored();
    void noStoredState();

private:
    std::unique_ptr<ReportsTab> makeTab();
    void useTemplates();
    QString programFolder() const { return m_dir->filePath(QStringLiteral("program")); }
    QString localFolder() const { return ReportsLib::localTemplatesFolder(); }
    void writeReporter();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Host> m_host;
    CommonData m_common;
};

void TstReportsTab::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QVERIFY(QDir().mkpath(programFolder()));
    QVERIFY(CacheDatabase::open(m_dir->path()));
    m_settings = std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_host = std::make_unique<Host>();
}

void TstReportsTab::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) || qobject_cast<CalendarPopup *>(widget))
            widget->deleteLater();
    }
    m_host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_settings.reset();
    CacheDatabase::close();
    m_dir.reset();
}

void TstReportsTab::writeReporter()
{
    const QString program = ReportsLib::reporterProgram(programFolder());
    QVERIFY(writeFile(program, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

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
    QVERIFY(writeFile(localFolder() + "/beta.conf", conf("Бета", R"("dutyList": true, "formats": ["lm", "pdf"],
        "controls": [{"type": "spinbox", "name": "Порог", "id": "limit", "default": "150", "max": "500"},
                     {"type": "checkbox", "name": "Флаг", "id": "flag", "default": true},
                     {"type": "lineedit", "name": "Датчик", "id": "sensor", "default": "fuel"}])")));
    QVERIFY(writeFile(localFolder() + "/alpha.conf", conf("Альфа", R"("monthly": true, "geozones": true)")));
    QVERIFY(writeFile(programFolder() + "/templates/std.conf", conf("Стандартный")));
}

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
    tab->loadTemplates();
    QCOMPARE(m_host->tabs->isTabEnabled(ReportsTab::ReportsTabIndex), enabled);
    QCOMPARE(menuLines(*tab).size(), enabled ? 2 : 0);
    // Without the generator the page is never placed.
    QCOMPARE(tab->splitter() != nullptr, enabled);
}

void TstReportsTab::catalogueGroups()
{
    writeReporter();
    const QString content = ReportsLib::contentFolder();
    QVERIFY(writeFile(localFolder() + "/b.conf", conf("Бета")));
    QVERIFY(writeFile(localFolder() + "/a.conf", conf("альфа")));
    QVERIFY(writeFile(localFolder() + "/z.conf", conf("Альфа")));
    QVERIFY(writeFile(localFolder() + "/sub/twin1.conf", conf("Двойник")));
    QVERIFY(writeFile(localFolder() + "/twin2.conf", conf("Двойник")));
    QVERIFY(writeFile(localFolder() + "/broken.conf", "{\"name\":"));
    QVERIFY(writeFile(localFolder() + "/noname.conf", "{}"));
    // Two rows named "Организация" form one group; an empty folder adds no
    // title; a path leaving the content folder is not read.
    QVERIFY(execSql("insert into templates (id, id_org, name, version, path) values "
                    "(1, 1, 'Организация', 1, 'org-a'), (2, 1, 'Организация', 1, 'org-b'), "
                    "(3, NULL, 'Пустая', 1, 'empty'), (4, NULL, 'Чужая', 1, '../outside'), "
                    "(5, NULL, 'Мои', 1, 'mine')"));
    QVERIFY(writeFile(content + "/org-a/Ярус.conf", conf("Ярус")));
    QVERIFY(writeFile(content + "/org-b/deep/ant.conf", conf("Ант")));
    QVERIFY(writeFile(content + "/org-b/dup.conf", conf("Двойник")));
    QVERIFY(QDir().mkpath(content + "/empty"));
    QVERIFY(writeFile(m_dir->filePath("content/outside/x.conf"), conf("Снаружи")));
    QVERIFY(writeFile(content + "/mine/std_fuel.conf", conf("Мой расход")));
    // The same name in another group keeps it; the standard template the
    // server one replaces (same stem) is not offered.
    QVERIFY(writeFile(programFolder() + "/templates/std_trips.conf", conf("Альфа")));
    QVERIFY(writeFile(programFolder() + "/templates/std_fuel.conf", conf("Расход топлива")));

    auto tab = makeTab();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Report template conf file parse error:"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Bad template conf file, name not defined, file:.*noname"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Template folder refused: \\.\\./outside"));
    tab->loadTemplates();

    const QStringList lines = menuLines(*tab);
    QCOMPARE(lines.mid(0, 3), (QStringList{"# Пользовательские отчеты (локальные)", "Альфа", "Бета"}));
    QStringList twins = lines.mid(3, 2);
    twins.sort();
    QCOMPARE(twins, (QStringList{"Двойник", "Двойник (1)"}));
    QCOMPARE(lines.mid(5), (QStringList{"альфа", "# Мои", "Мой расход", "# Организация", "Ант", "Двойник", "Ярус",
                                        "# Стандартные отчеты", "Альфа"}));
    QCOMPARE(QFile::exists(programFolder() + "/templates/std_fuel.conf"), true);

    // Entries carry their index into the template list.
    const QList<QJsonObject> templates = tab->templates();
    for (QAction *action : tab->templatesMenu()->actions()) {
        if (action->isSeparator()) {
            QCOMPARE(action->data().toInt(), -1);
            continue;
        }
        QCOMPARE(templates.at(action->data().toInt()).value("name").toString(), action->text());
        QCOMPARE(action->isCheckable(), true);
    }
}

void TstReportsTab::viewModeMovesPageAndJournal()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    QWidget *page = tab->page();
    QWidget *journal = tab->jobsWidget();
    QVERIFY(page && journal);
    QVERIFY(tab->splitter());
    QVERIFY(isInside(tab->splitter(), m_host->reportsPage));
    QCOMPARE(tab->dockViewMode(), false);

    m_host->tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    tab->form()->btnRepViewMode->click();
    QVERIFY(tab->dock());
    QCOMPARE(tab->dockViewMode(), true);
    QCOMPARE(tab->splitter(), nullptr);
    QCOMPARE(tab->dock()->windowTitle(), QStringLiteral("Отчеты"));
    QVERIFY(isInside(page, tab->dock()->ui()->tabRepSettings));
    QVERIFY(isInside(journal, tab->dock()->ui()->tabRepJobs));
    QVERIFY(isInside(tab->form()->frameToolButtons, tab->dock()->contentWidget()));
    QVERIFY(!isInside(tab->form()->frameToolButtons, tab->dock()->ui()->tabWidget));
    QCOMPARE(m_host->window.dockWidgetArea(tab->dock()), Qt::LeftDockWidgetArea);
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

    tab->form()->btnRepViewMode->click();
    QCOMPARE(tab->dockViewMode(), false);
    QTRY_COMPARE_WITH_TIMEOUT(tab->dock(), nullptr, 1000);
    QVERIFY(tab->splitter());
    QCOMPARE(tab->page(), page);
    QCOMPARE(tab->jobsWidget(), journal);
    QCOMPARE(tab->splitter()->indexOf(page), 0);
    QCOMPARE(tab->splitter()->indexOf(journal), 1);
    QVERIFY(isInside(tab->form()->frameToolButtons, page));
    QCOMPARE(m_settings->value("Reports/DockViewMode").toBool(), false);
    QCOMPARE(m_host->tabs->isTabVisible(ReportsTab::ReportsTabIndex), true);
    QTRY_COMPARE_WITH_TIMEOUT(m_host->tabs->currentIndex(), ReportsTab::ReportsTabIndex, 1000);
    QCOMPARE(journal->maximumHeight(), 5000);
}

void TstReportsTab::vanishedTemplateSelectsFirst()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    tab->selectTemplate(localFolder() + "/beta.conf");
    QCOMPARE(tab->templateFileName(), localFolder() + "/beta.conf");
    QCOMPARE(tab->form()->btnReportTemplate->text(), QStringLiteral("Бета"));

    // A rebuild keeps the current template...
    tab->loadTemplates();
    QCOMPARE(tab->templateFileName(), localFolder() + "/beta.conf");
    // ...and chooses the first one when it vanished.
    QVERIFY(QFile::remove(localFolder() + "/beta.conf"));
    tab->loadTemplates();
    QCOMPARE(tab->templateFileName(), localFolder() + "/alpha.conf");
    QCOMPARE(tab->form()->btnReportTemplate->text(), QStringLiteral("Альфа"));

    // With no templates left the last choice stays.
    QVERIFY(QFile::remove(localFolder() + "/alpha.conf"));
    QVERIFY(QFile::remove(programFolder() + "/templates/std.conf"));
    tab->loadTemplates();
    QCOMPARE(menuLines(*tab), QStringList());
    QCOMPARE(tab->templateFileName(), localFolder() + "/alpha.conf");
}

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
    m_settings->remove("Reports/DockViewMode");
    tab->reset();
    QCOMPARE(m_settings->contains("Reports/DockViewMode"), true);
    const QJsonObject conf = QJsonDocument::fromJson(m_settings->value("Reports/jsonConf").toByteArray()).object();
    QCOMPARE(conf.value("dutyList").toArray().size(), 1);
}

void TstReportsTab::settingsButtonAsksTheOwner()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    QSignalSpy asked(tab.get(), &ReportsTab::settingsRequested);
    tab->form()->btnSettings->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first().toString(), QStringLiteral("Отчеты"));

    // The owner re-reads the settings when the dialog is accepted: the view
    // mode from the settings does not switch tabs.
    m_host->tabs->setCurrentIndex(1);
    m_settings->setValue("Reports/DockViewMode", true);
    tab->loadSettings();
    QVERIFY(tab->dock());
    QCOMPARE(tab->dock()->isVisible(), false);
    QCOMPARE(m_host->tabs->currentIndex(), 1);
}

// Counts the form's reads of its settings.
namespace {
int g_settingsReads = 0;
QtMessageHandler g_previousHandler = nullptr;

void countSettingsReads(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("[ReportsTab] LoadSettings"))
        ++g_settingsReads;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}
}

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
    tab->form()->cmBoxDataPartition->setCurrentIndex(2);
    m_settings->setValue("Reports/jsonConf", QStringLiteral(R"({"dataPartition":1})"));
    component.applySettings();
    QCOMPARE(g_settingsReads, 1);
    QCOMPARE(tab->form()->cmBoxDataPartition->currentIndex(), 2);

    // Saved from the page's own settings button: the stored form is restored.
    component.applyPageSettings();
    QCOMPARE(g_settingsReads, 2);
    QCOMPARE(tab->form()->cmBoxDataPartition->currentIndex(), 1);

    // A view mode saved from the main menu applies at once (its switch stores
    // the form, as every switch does).
    m_settings->setValue("Reports/DockViewMode", false);
    component.applySettings();
    QCOMPARE(g_settingsReads, 2);
    QCOMPARE(tab->dockViewMode(), false);
    QVERIFY(tab->splitter());
    component.teardown();
}

void TstReportsTab::formFollowsTheTemplate_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<bool>("partition");
    QTest::addColumn<bool>("month");
    QTest::addColumn<bool>("geozones");
    QTest::newRow("no-formats") << "" << "lm,pdf" << false << false << false;
    QTest::newRow("empty-formats-no-xls") << R"("formats": [], "xlsExport": false)" << "lm,pdf" << false << false
                                          << false;
    QTest::newRow("empty-formats-xls") << R"("formats": [], "xlsExport": true)" << "lm,xls,pdf" << false << false
                                       << false;
    QTest::newRow("formats-not-array") << R"("formats": "xls", "xlsExport": true)" << "lm,xls,pdf" << false
                                       << false << false;
    QTest::newRow("xls-only") << R"("formats": ["xls"], "xlsExport": false)" << "xls" << false << false << false;
    QTest::newRow("shifts-month-geozones") << R"("dutyList": true, "monthly": true, "geozones": true)"
                                           << "lm,pdf" << true << true << true;
}

void TstReportsTab::formFollowsTheTemplate()
{
    QFETCH(QString, keys);
    QFETCH(QString, enabled);
    QFETCH(bool, partition);
    QFETCH(bool, month);
    QFETCH(bool, geozones);
    writeReporter();
    QVERIFY(writeFile(localFolder() + "/t.conf", conf("Шаблон", keys)));
    auto tab = makeTab();
    tab->loadTemplates();
    tab->selectTemplate(localFolder() + "/t.conf");
    QStringList on;
    const QList<QAction *> actions = tab->formatsMenu()->actions();
    const QStringList codes{"lm", "xls", "pdf"};
    for (int i = 0; i < actions.size(); ++i) {
        if (actions.at(i)->isEnabled())
            on.append(codes.at(i));
    }
    QCOMPARE(on.join(','), enabled);
    QCOMPARE(tab->form()->frameDataPartition->isVisibleTo(tab->page()), partition);
    QCOMPARE(tab->form()->cmBoxReportMonth->isVisibleTo(tab->page()), month);
    QCOMPARE(tab->form()->frameGeozones->isVisibleTo(tab->page()), geozones);
    QCOMPARE(tab->form()->frameExtraControls->isVisibleTo(tab->page()), false);
    QCOMPARE(tab->form()->btnRepCreate->isVisibleTo(tab->page()), true);
}

void TstReportsTab::controlValuesSurviveSwitchAndRestart()
{
    useTemplates();
    const QString beta = localFolder() + "/beta.conf";
    {
        auto tab = makeTab();
        tab->loadTemplates();
        tab->selectTemplate(beta);
        QCOMPARE(tab->form()->frameExtraControls->isVisibleTo(tab->page()), true);
        auto *limit = qobject_cast<QSpinBox *>(controlById(*tab, "limit"));
        auto *flag = qobject_cast<QCheckBox *>(controlById(*tab, "flag"));
        QVERIFY(limit && flag);
        QCOMPARE(limit->value(), 150);
        // A JSON true as default is no "true" text.
        QCOMPARE(flag->isChecked(), false);
        limit->setValue(321);
        flag->setChecked(true);
        QCOMPARE(tab->configValues(),
                 (QJsonArray{QJsonObject{{"id", "limit"}, {"value", "321"}},
                             QJsonObject{{"id", "flag"}, {"value", "true"}},
                             QJsonObject{{"id", "sensor"}, {"value", "fuel"}}}));

        tab->selectTemplate(localFolder() + "/alpha.conf");
        QCOMPARE(controlById(*tab, "limit"), nullptr);
        QCOMPARE(tab->configValues(), QJsonArray());
        tab->selectTemplate(beta);
        QCOMPARE(qobject_cast<QSpinBox *>(controlById(*tab, "limit"))->value(), 321);
        qobject_cast<QSpinBox *>(controlById(*tab, "limit"))->setValue(400);
    }
    // The destroyed page stored the form; a new one restores it.
    auto tab = makeTab();
    tab->loadTemplates();
    QCOMPARE(tab->templateFileName(), beta);
    QCOMPARE(qobject_cast<QSpinBox *>(controlById(*tab, "limit"))->value(), 400);
    QCOMPARE(qobject_cast<QCheckBox *>(controlById(*tab, "flag"))->isChecked(), true);
    const QJsonArray configs = QJsonDocument::fromJson(m_settings->value("Reports/Configs").toByteArray()).array();
    QCOMPARE(configs.size(), 1);
    QCOMPARE(configs.first().toObject().value("fileName").toString(), beta);
}

void TstReportsTab::emptyLineEditIsNotStored()
{
    writeReporter();
    QVERIFY(writeFile(localFolder() + "/only.conf",
                      conf("Один", R"("controls": [{"type": "lineedit", "id": "text", "default": "исходный"}])")));
    QVERIFY(writeFile(localFolder() + "/other.conf", conf("Другой")));
    m_settings->setValue("Reports/Configs",
                         QStringLiteral(R"([{"fileName":"%1","controls":[{"id":"text","value":"прежний"}]}])")
                             .arg(localFolder() + "/only.conf"));
    auto tab = makeTab();
    tab->loadTemplates();
    tab->selectTemplate(localFolder() + "/only.conf");
    auto *line = qobject_cast<QLineEdit *>(controlById(*tab, "text"));
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("прежний"));
    line->clear();
    tab->selectTemplate(localFolder() + "/other.conf");
    tab->selectTemplate(localFolder() + "/only.conf");
    // Its only control empty: nothing was written, the earlier value returns.
    QCOMPARE(qobject_cast<QLineEdit *>(controlById(*tab, "text"))->text(), QStringLiteral("прежний"));
}

void TstReportsTab::presetsSetTheDates()
{
    useTemplates();
    auto tab = makeTab();
    Ui::PageReports *form = tab->form();
    QCOMPARE(form->cmBoxReportIntervals->count(), 8);
    QCOMPARE(form->cmBoxReportIntervals->currentIndex(), 0);
    QCOMPARE(tab->periodStart(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    QCOMPARE(tab->periodEnd(), QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
    const QDate today = QDate::currentDate();
    for (int index = 6; index >= 0; --index) {
        form->cmBoxReportIntervals->setCurrentIndex(index);
        QDate start;
        QDate end;
        QVERIFY(ReportPeriod::presetDates(form->cmBoxReportIntervals->itemData(index).toInt(), today, &start, &end));
        QCOMPARE(tab->periodStart(), QDateTime(start, QTime(0, 0)));
        QCOMPARE(tab->periodEnd(), QDateTime(end, QTime(23, 59, 59)));
    }
    form->cmBoxReportIntervals->setCurrentIndex(7);
    QCOMPARE(form->cmBoxReportIntervals->currentText(), QStringLiteral("Другой"));
    QCOMPARE(tab->periodStart().date(), today);
    QCOMPARE(tab->periodEnd().date(), today);

    // Editing a date by hand switches to "Другой".
    form->cmBoxReportIntervals->setCurrentIndex(1);
    emit form->deRepStart->editingFinished();
    QCOMPARE(form->cmBoxReportIntervals->currentData().toInt(), 0);
}

void TstReportsTab::calendarSetsTheDate()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    Ui::PageReports *form = tab->form();
    form->deRepStart->setTime(QTime(7, 30));
    form->btnRepStartCalendar->click();
    CalendarPopup *popup = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<CalendarPopup *>(widget); found && found->isVisible())
            popup = found;
    }
    QVERIFY(popup);
    const QDate chosen = QDate::currentDate().addDays(-40);
    popup->setSelectedDate(chosen);
    QCOMPARE(form->deRepStart->date(), chosen);
    QCOMPARE(form->deRepStart->time(), QTime(7, 30));
    QCOMPARE(form->cmBoxReportIntervals->currentData().toInt(), 0);
}

void TstReportsTab::monthChoiceSetsTheDates()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    tab->selectTemplate(localFolder() + "/alpha.conf");
    Ui::PageReports *form = tab->form();
    QCOMPARE(form->cmBoxReportMonth->isVisibleTo(tab->page()), true);
    QCOMPARE(form->cmBoxReportMonth->count(), 25);
    const QDate first = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    QCOMPARE(form->cmBoxReportMonth->itemData(0).toDate(), first);
    QCOMPARE(form->cmBoxReportMonth->itemText(0), ReportPeriod::monthTitle(first));

    emit form->cmBoxReportMonth->activated(2);
    const QDate chosen = first.addMonths(-2);
    QCOMPARE(tab->periodStart(), QDateTime(chosen, QTime(0, 0)));
    QCOMPARE(tab->periodEnd(), QDateTime(chosen.addMonths(1).addDays(-1), QTime(23, 59, 59)));
    QCOMPARE(form->cmBoxReportIntervals->currentData().toInt(), 0);

    emit form->cmBoxReportMonth->activated(0);
    QCOMPARE(tab->periodStart().date(), first);
    QCOMPARE(tab->periodEnd().date(), QDate::currentDate());
}

void TstReportsTab::partitionShowsTheShifts()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    QComboBox *partition = tab->form()->cmBoxDataPartition;
    QCOMPARE(partition->count(), 3);
    partition->setCurrentIndex(1);
    QCOMPARE(tab->dataPartition(), 1);
    QCOMPARE(tab->dutyView()->isVisibleTo(tab->page()), true);
    partition->setCurrentIndex(0);
    QCOMPARE(tab->dutyView()->isVisibleTo(tab->page()), false);
    partition->setCurrentIndex(2);
    QCOMPARE(tab->dataPartition(), 2);
    QCOMPARE(tab->dutyView()->isVisibleTo(tab->page()), false);
}

void TstReportsTab::geozoneFilterCounts()
{
    useTemplates();
    QVERIFY(execSql("insert into geozones_groups (id, name, id_parent) values (1, 'Склады', NULL)"));
    QVERIFY(execSql("insert into geozones (id, name, id_group, id_org, geozone) values "
                    "(10, 'Север', 1, 1, ''), (11, 'Юг', 1, 1, ''), (12, 'Запад', NULL, 1, '')"));
    auto tab = makeTab();
    tab->start();
    tab->loadTemplates();
    Ui::PageReports *form = tab->form();
    QCOMPARE(form->btnRepGeozones->text(), QStringLiteral(" Выбрать.."));

    form->btnRepGeozones->click();
    QDialog *dialog = nullptr;
    for (QDialog *candidate : m_host->tabs->findChildren<QDialog *>()) {
        if (candidate->isVisible() && candidate->windowTitle() == QStringLiteral("Фильтр геозон"))
            dialog = candidate;
    }
    QVERIFY(dialog);
    SimpleGeozonesWidget *list = tab->geozonesWidget();
    QVERIFY(isInside(list, dialog));
    SimpleGeozonesTreeView &view = list->treeView;
    QVERIFY(view.treeModel.setData(view.indexOfId(10), int(Qt::Checked), Qt::CheckStateRole));
    QVERIFY(view.treeModel.setData(view.indexOfId(12), int(Qt::Checked), Qt::CheckStateRole));
    dialog->reject();
    QCOMPARE(list->parentWidget(), nullptr);
    QCOMPARE(form->btnRepGeozones->text(), QStringLiteral(" Геозон: %1").arg(2));
    QCOMPARE(tab->checkedGeozones(), (QList<int>{10, 12}));

    form->btnRepGeozones->click();
    QTRY_VERIFY_WITH_TIMEOUT(list->parentWidget() != nullptr, 1000);
    view.treeModel.setCheckedIds({});
    qobject_cast<QDialog *>(list->window())->accept();
    QCOMPARE(form->btnRepGeozones->text(), QStringLiteral(" Выбрать.."));
}

void TstReportsTab::storedFormIsRestored_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("button");
    QTest::newRow("pdf") << "pdf" << "pdf" << "PDF";
    QTest::newRow("xls") << "xls" << "xls" << "Excel";
    QTest::newRow("lm") << "lm" << "lm" << "Просмотр";
    QTest::newRow("unknown-text") << "docx" << "lm" << "Просмотр";
}

void TstReportsTab::storedFormIsRestored()
{
    QFETCH(QString, format);
    QFETCH(QString, ticked);
    QFETCH(QString, button);
    useTemplates();
    QVERIFY(execSql("insert into geozones (id, name, id_group, id_org, geozone) values "
                    "(10, 'Север', NULL, 1, ''), (11, 'Юг', NULL, 1, '')"));
    const QString beta = localFolder() + "/beta.conf";
    const QJsonObject stored{
        {"dataPartition", 1},
        {"dutyList", QJsonArray{QJsonObject{{"id", 3}, {"time", 28800}, {"duration", 43200}},
                                QJsonObject{{"id", 4}, {"time", 3600}, {"duration", 0}}}},
        {"currentReport", beta},
        {"format", format},
        {"geozones", QJsonArray{10}},
        {"keptKey", "kept"}};
    m_settings->setValue("Reports/jsonConf", QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));

    auto tab = makeTab();
    tab->start();
    tab->loadTemplates();
    QCOMPARE(tab->templateFileName(), beta);
    QCOMPARE(tab->form()->cmBoxDataPartition->currentIndex(), 1);
    QCOMPARE(tab->dutyView()->dutyList(), (QList<Duty>{Duty{3, 28800, 43200}}));
    QCOMPARE(tab->dutyView()->isVisibleTo(tab->page()), true);
    QCOMPARE(tab->formatCode(), ticked);
    QCOMPARE(tab->form()->btnRepFormat->text(), button);
    QCOMPARE(tab->checkedGeozones(), QList<int>{10});
    QCOMPARE(tab->form()->btnRepGeozones->text(), QStringLiteral(" Геозон: 1"));

    tab->saveSettings();
    const QJsonObject saved = QJsonDocument::fromJson(m_settings->value("Reports/jsonConf").toByteArray()).object();
    QCOMPARE(saved.value("keptKey").toString(), QStringLiteral("kept"));
    QCOMPARE(saved.value("format").toString(), ticked);
    QCOMPARE(saved.value("currentReport").toString(), beta);
    QCOMPARE(saved.value("dutyList").toArray().size(), 1);
    QCOMPARE(saved.value("geozones").toArray(), QJsonArray{10});
}

void TstReportsTab::noStoredState()
{
    useTemplates();
    auto tab = makeTab();
    tab->loadTemplates();
    QVERIFY(tab->splitter());
    QCOMPARE(tab->dockViewMode(), false);
    QCOMPARE(tab->templateFileName(), QString());
    QCOMPARE(tab->form()->btnReportTemplate->text(), QStringLiteral("Шаблон не выбран"));
    QCOMPARE(tab->formatCode(), QString());
    QCOMPARE(tab->form()->btnRepFormat->text(), QStringLiteral(" Просмотр"));

    // A stored whole-day shift alone means no shifts; a shift of length 0 is
    // dropped.
    m_settings->setValue("Reports/jsonConf", QStringLiteral(R"({"dutyList":[{"id":1,"time":0,"duration":86400}]})"));
    tab->loadSettings();
    QCOMPARE(tab->dutyView()->dutyList(), QList<Duty>());
    m_settings->setValue("Reports/jsonConf", QStringLiteral("not json"));
    tab->loadSettings();
    QCOMPARE(tab->dutyView()->dutyList(), QList<Duty>());
}

QTEST_MAIN(TstReportsTab)
#include "tst_reportstab.moc"
