/*
 * Qt Test cases that drive ReportParametersForm with template files, settings and database rows
 * made for each test, then read back its widgets, its getters and the JSON it stores. The usual
 * path is to write templates and stored JSON, call makeForm(), loadTemplates() and restore(), act
 * on the form, then compare. Stored state travels through two settings keys: Reports/jsonConf for
 * the form itself and Reports/Configs for control values per template file. The order matters:
 * files, rows and settings have to be in place before the form loads them. Temporary folder,
 * settings, database and dialog host are rebuilt around each test.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "general/commondata.h"
#include "general/displayformat.h"
#include "reports/dutytableview.h"
#include "reports/reportparametersform.h"
#include "reports/reportperiod.h"
#include "reports/reportslib.h"
#include "reportspageparts.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "wheelturn.h"
#include "widgets/calendarpopup.h"

namespace {

// Creates the parent folders first, because QFile::open() does not make missing ones. A failed
// open or a short write gives false, which callers turn into a test failure through QVERIFY.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Builds the JSON text of a template. The extra members are raw JSON without a leading comma: name
// X with "monthly": true becomes {"name": "X", "monthly": true}. Nothing is escaped, so a name
// must hold no quote or backslash. The two-argument arg() fills both places in one pass, so a
// percent sign in the extra text is left alone.
QByteArray conf(const QString &name, const QString &extra = QString())
{
    const QString more = extra.isEmpty() ? QString() : QStringLiteral(", ") + extra;
    return QStringLiteral("{\"name\": \"%1\"%2}").arg(name, more).toUtf8();
}

// Runs one statement on the connection named MAINDB, so it belongs after init() has called
// CacheDatabase::open(). The SQL and the driver's message are logged on failure, since the
// caller's QVERIFY would show just false.
bool execSql(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    const bool ok = query.exec(sql);
    if (!ok)
        qWarning() << sql << query.lastError().text();
    return ok;
}

// Walks up the parent chain, starting with the widget itself, so a widget counts as inside itself
// and a null widget as inside nothing. Unlike QWidget::isAncestorOf(), the walk does not stop at a
// window boundary.
bool isInside(QWidget *widget, QWidget *container)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == container)
            return true;
    }
    return false;
}

// Finds a control that was made from a template by its dynamic property "id", since such controls
// are not known by member or object name. Returns null when no control has the id, so callers cast
// the result and check it before use.
QWidget *controlById(ReportParametersForm &form, const QString &id)
{
    for (QWidget *widget : pagePart<QWidget>(&form, QStringLiteral("wgtExtraControls"))->findChildren<QWidget *>()) {
        if (widget->property("id").toString() == id)
            return widget;
    }
    return nullptr;
}

} // namespace

// The parameter form of the reports page on its own: what it shows for a
// template, its period controls, shifts and geozone filter, and the form it
// stores and restores.
class TstReportParametersForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and once per row for
    // those with a _data() function. No row therefore sees the files or settings of the row
    // before.
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending, so
    // the two must be renamed together.
    void formFollowsTheTemplate_data();
    void formFollowsTheTemplate();
    void withoutTemplateNothingIsOffered_data();
    void withoutTemplateNothingIsOffered();
    void storedTemplateOfAnotherFolder_data();
    void storedTemplateOfAnotherFolder();
    void installFoldersLeaveOneEntryPerTemplate();
    void emptyLineEditIsNotStored();
    void presetsSetTheDates();
    void calendarSetsTheDate();
    void monthChoiceSetsTheDates();
    void partitionShowsTheShifts();
    void geozoneFilterCounts();
    void storedFormIsRestored_data();
    void storedFormIsRestored();
    void wheelScrollsTheFormNotItsFields_data();
    void wheelScrollsTheFormNotItsFields();

private:
    std::unique_ptr<ReportParametersForm> makeForm();
    void useTemplates();
    // Stands for the installation folder. It lies in the temporary folder and holds no templates
    // until a test writes some below its templates subfolder.
    QString programFolder() const { return m_dir->filePath(QStringLiteral("program")); }
    QString localFolder() const { return ReportsLib::localTemplatesFolder(); }

    // Held by pointer so that init() can make a new folder for each test and cleanup() can remove
    // it at a chosen moment, after everything that keeps files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // An INI file inside m_dir, which keeps the tests away from the user's own settings. Forms get
    // the raw pointer, so it has to outlive them.
    std::unique_ptr<QSettings> m_settings;
    // Where the form's dialogs open, as the monitoring dock's tab widget.
    std::unique_ptr<QWidget> m_host;
    // Handed by pointer to each form. Unlike the other members it is not rebuilt by init(), so a
    // change made to it would carry over into the next test.
    CommonData m_common;
};

void TstReportParametersForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The application data folder is not part of m_dir and outlasts a run. Without this step,
    // templates left by an earlier test or run could show up in the lists and change which one is
    // chosen.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QVERIFY(QDir().mkpath(programFolder()));
    QVERIFY(CacheDatabase::open(m_dir->path()));
    m_settings = std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    // The host is shown because its dialogs are later looked up by isVisible(), and a child widget
    // is not visible while its parent is hidden.
    m_host = std::make_unique<QWidget>();
    m_host->resize(600, 500);
    m_host->show();
}

// Tears down in reverse order of dependence: windows first, then the settings, the database, and
// last the folder that holds their files. The test's own form is a local variable and is gone by
// now.
void TstReportParametersForm::cleanup()
{
    // Catches dialogs and calendar popups that a test left open, so that the next test's search
    // through the top-level widgets does not find them.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) || qobject_cast<CalendarPopup *>(widget))
            widget->deleteLater();
    }
    m_host.reset();
    // deleteLater() takes effect when its event is delivered, and no event loop is sure to run
    // between tests, so the pending deletions are carried out here. Widgets already destroyed with
    // the host have lost their events and are not deleted twice.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_settings.reset();
    CacheDatabase::close();
    m_dir.reset();
}

// Returns a form that is set up but has no template list yet. Callers run loadTemplates() and
// restore() themselves, because one test checks the state before them. The dialog parent is set
// before init(), and m_settings and m_host must exist by then.
std::unique_ptr<ReportParametersForm> TstReportParametersForm::makeForm()
{
    auto form = std::make_unique<ReportParametersForm>(m_settings.get(), &m_common);
    form->setDialogParent(m_host.get());
    form->init();
    return form;
}

// Two local templates and one standard one.
void TstReportParametersForm::useTemplates()
{
    // Beta has shifts, an explicit format list and one control of each of three kinds; alpha has
    // months and geozones and no format list. Alpha is also the template that the tests expect
    // when a stored path matches nothing. A QVERIFY that fails in here returns from this helper,
    // not from the test that called it.
    QVERIFY(writeFile(localFolder() + "/beta.conf", conf("Бета", R"("dutyList": true, "formats": ["lm", "pdf"],
        "controls": [{"type": "spinbox", "name": "Порог", "id": "limit", "default": "150", "max": "500"},
                     {"type": "checkbox", "name": "Флаг", "id": "flag", "default": true},
                     {"type": "lineedit", "name": "Датчик", "id": "sensor", "default": "fuel"}])")));
    QVERIFY(writeFile(localFolder() + "/alpha.conf", conf("Альфа", R"("monthly": true, "geozones": true)")));
    // The standard template goes into the templates subfolder, while loadTemplates() is given the
    // folder above it.
    QVERIFY(writeFile(programFolder() + "/templates/std.conf", conf("Стандартный")));
}

void TstReportParametersForm::formFollowsTheTemplate_data()
{
    // The keys column holds raw JSON members passed on to conf(). The enabled column lists the
    // codes of the enabled formats, comma-joined in menu order.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<bool>("partition");
    QTest::addColumn<bool>("month");
    QTest::addColumn<bool>("geozones");
    // Without a usable format list the form offers lm and pdf, and xls is added when xlsExport is
    // true. An absent list, an empty one and one that is not an array all count as unusable.
    QTest::newRow("no-formats") << "" << "lm,pdf" << false << false << false;
    QTest::newRow("empty-formats-no-xls") << R"("formats": [], "xlsExport": false)" << "lm,pdf" << false << false
                                          << false;
    QTest::newRow("empty-formats-xls") << R"("formats": [], "xlsExport": true)" << "lm,xls,pdf" << false << false
                                       << false;
    QTest::newRow("formats-not-array") << R"("formats": "xls", "xlsExport": true)" << "lm,xls,pdf" << false
                                       << false << false;
    // A filled format list decides alone: xls is offered here although xlsExport is false, and lm
    // and pdf are not.
    QTest::newRow("xls-only") << R"("formats": ["xls"], "xlsExport": false)" << "xls" << false << false << false;
    QTest::newRow("shifts-month-geozones") << R"("dutyList": true, "monthly": true, "geozones": true)"
                                           << "lm,pdf" << true << true << true;
}

void TstReportParametersForm::formFollowsTheTemplate()
{
    QFETCH(QString, keys);
    QFETCH(QString, enabled);
    QFETCH(bool, partition);
    QFETCH(bool, month);
    QFETCH(bool, geozones);
    // The file has to exist before loadTemplates() runs, as the template is then picked by its
    // path.
    QVERIFY(writeFile(localFolder() + "/t.conf", conf("Шаблон", keys)));
    auto form = makeForm();
    form->loadTemplates(programFolder());
    form->restore();
    form->selectTemplate(localFolder() + "/t.conf");
    QStringList on;
    // Actions are matched to codes by position, so the menu must keep the order lm, xls, pdf. With
    // the first and third enabled, the result is "lm,pdf". A new format in the menu needs its code
    // in this list too.
    const QList<QAction *> actions = form->formatsMenu()->actions();
    const QStringList codes{"lm", "xls", "pdf"};
    for (int i = 0; i < actions.size(); ++i) {
        if (actions.at(i)->isEnabled())
            on.append(codes.at(i));
    }
    QCOMPARE(on.join(','), enabled);
    // The page is not shown in this test, so isVisible() would be false for every part.
    // isVisibleTo() tells whether the part would appear once the page is shown.
    QCOMPARE(pagePart<QWidget>(form.get(), QStringLiteral("frameDataPartition"))->isVisibleTo(form->page()), partition);
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportMonth"))->isVisibleTo(form->page()), month);
    QCOMPARE(pagePart<QWidget>(form.get(), QStringLiteral("frameGeozones"))->isVisibleTo(form->page()), geozones);
    // No row defines controls, so the frame for them has to stay hidden in each case.
    QCOMPARE(pagePart<QWidget>(form.get(), QStringLiteral("frameExtraControls"))->isVisibleTo(form->page()), false);
    QCOMPARE(pageButton(form.get(), QStringLiteral("btnRepCreate"))->isVisibleTo(form->page()), true);
}

void TstReportParametersForm::withoutTemplateNothingIsOffered_data()
{
    // The stored and chosen columns are file names below the local folder. An empty stored value
    // means that no form is written to the settings; an empty chosen value means that no template
    // is expected.
    QTest::addColumn<bool>("templates");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("partition");
    QTest::addColumn<QString>("offered");
    // A fresh profile stores no form: no template is chosen until the operator picks one.
    QTest::newRow("fresh-profile") << true << QString() << QString() << false << QString();
    QTest::newRow("stored-template") << true << "beta.conf" << "beta.conf" << true << "lm,pdf";
    // A stored path that no longer exists falls back to alpha, which has no shifts and therefore
    // no partition. The fallback needs a stored path: in the fresh-profile row the same templates
    // exist and none is chosen.
    QTest::newRow("stored-template-gone") << true << "gone.conf" << "alpha.conf" << false << "lm,pdf";
    QTest::newRow("no-templates-at-all") << false << "alpha.conf" << QString() << false << QString();
}

// What a template makes of the form (the partition, the formats, "Создать
// отчет") is offered only while one is chosen: also when the page is first
// shown, before and after the first template list.
void TstReportParametersForm::withoutTemplateNothingIsOffered()
{
    QFETCH(bool, templates);
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    QFETCH(bool, partition);
    QFETCH(QString, offered);
    if (templates)
        useTemplates();
    if (!stored.isEmpty()) {
        // Inside this block the name conf means the JSON object and hides the helper function that
        // writes templates.
        const QJsonObject conf{{"currentReport", localFolder() + "/" + stored}};
        m_settings->setValue("Reports/jsonConf", QString::fromUtf8(QJsonDocument(conf).toJson(QJsonDocument::Compact)));
    }
    auto form = makeForm();
    QPushButton *create = pageButton(form.get(), QStringLiteral("btnRepCreate"));
    QWidget *partitionFrame = pagePart<QWidget>(form.get(), QStringLiteral("frameDataPartition"));
    QVERIFY(create && partitionFrame);
    // Asks about visibility relative to the page, because the page itself is not on screen here.
    const auto shown = [&form](QWidget *widget) { return widget->isVisibleTo(form->page()); };
    // Before any template list.
    QCOMPARE(shown(create), false);
    QCOMPARE(shown(partitionFrame), false);
    // The same three checks are repeated after each change below: the create button, the partition
    // frame and the offered formats must appear and vanish together.
    QCOMPARE(form->offeredFormats().join(','), QString());

    form->loadTemplates(programFolder());
    form->restore();
    QCOMPARE(form->templateFileName(), chosen.isEmpty() ? QString() : localFolder() + "/" + chosen);
    QCOMPARE(pageButton(form.get(), QStringLiteral("btnReportTemplate"))->text(),
             chosen.isEmpty() ? QStringLiteral("Шаблон не выбран") : form->currentTemplate().value("name").toString());
    QCOMPARE(shown(create), !chosen.isEmpty());
    QCOMPARE(shown(partitionFrame), partition);
    QCOMPARE(form->offeredFormats().join(','), offered);
    // With no templates the menu has no entry to pick, so the row ends here.
    if (!templates)
        return;

    // The operator picks one in the menu.
    QAction *beta = nullptr;
    // The first separator in the menu serves as an entry without a template behind it. Triggering
    // it goes through the same menu as a real choice.
    QAction *heading = nullptr;
    for (QAction *action : form->templatesMenu()->actions()) {
        if (action->text() == QStringLiteral("Бета"))
            beta = action;
        else if (action->isSeparator() && !heading)
            heading = action;
    }
    QVERIFY(beta && heading);
    beta->trigger();
    QCOMPARE(form->templateFileName(), localFolder() + "/beta.conf");
    QCOMPARE(shown(create), true);
    QCOMPARE(shown(partitionFrame), true);
    QCOMPARE(form->offeredFormats().join(','), QStringLiteral("lm,pdf"));

    // An entry that names no template clears the choice.
    heading->trigger();
    QCOMPARE(form->templateFileName(), QString());
    QCOMPARE(shown(create), false);
    QCOMPARE(shown(partitionFrame), false);
    QCOMPARE(form->offeredFormats().join(','), QString());

    // Picks the same template again to show that clearing the choice does not block a later one,
    // even of the template chosen just before.
    beta->trigger();
    QCOMPARE(shown(create), true);
}

void TstReportParametersForm::storedTemplateOfAnotherFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("chosen");
    // OLD: the folder an earlier release was installed in; PROGRAM: this
    // release's; LOCAL: the profile's own templates; CONTENT: the server's.
    QTest::newRow("same-path") << "LOCAL/beta.conf" << "LOCAL/beta.conf";
    // The part below the templates folder, std.conf, is looked up in the new installation. The
    // local folder also holds a std.conf, and the shipped one must win for a path from an
    // installation.
    QTest::newRow("release-in-another-folder") << "OLD/templates/std.conf" << "PROGRAM/templates/std.conf";
    QTest::newRow("release-in-another-folder-subfolder")
        << "OLD/templates/fuel/refuel.conf" << "PROGRAM/templates/fuel/refuel.conf";
    // Here the path runs through a folder named like the profile, so the local namesake must win
    // over the shipped std.conf. Together with the row for an installation folder this covers both
    // sides of the name clash.
    QTest::newRow("profile-in-another-folder") << "/moved/PROFILE/templates/std.conf" << "LOCAL/std.conf";
    QTest::newRow("server-template-of-a-moved-profile")
        << "/moved/PROFILE/content/org-a/srv.conf" << "CONTENT/org-a/srv.conf";
    // This path has no templates folder in it, so there is nothing to compare below one, and the
    // choice falls back to alpha although a std.conf exists.
    QTest::newRow("not-below-a-templates-folder") << "OLD/reports/std.conf" << "LOCAL/alpha.conf";
    // A whole file name has to match: xstd.conf merely ends like std.conf. The next row does the
    // same for subfolders, where other/refuel.conf must not find fuel/refuel.conf.
    QTest::newRow("name-ending-alike") << "OLD/templates/xstd.conf" << "LOCAL/alpha.conf";
    QTest::newRow("another-subfolder") << "OLD/templates/other/refuel.conf" << "LOCAL/alpha.conf";
}

// An upgrade installed in another folder: the stored template path names
// a file of the earlier installation. The template at the same path below
// its templates folder is chosen, with the control values stored for it;
// the form stores them under the new path in place of the old one.
void TstReportParametersForm::storedTemplateOfAnotherFolder()
{
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString old = m_dir->filePath("old-release");
    // Takes the path by value because replace() changes the string in place. PROFILE becomes just
    // the last component of the application data path, so a row can put a folder of that name
    // under another parent.
    const auto place = [&](QString path) {
        return path.replace("OLD", old)
            .replace("PROGRAM", programFolder())
            .replace("LOCAL", localFolder())
            .replace("CONTENT", ReportsLib::contentFolder())
            .replace("PROFILE", QFileInfo(appData).fileName());
    };
    stored = place(stored);
    chosen = place(chosen);
    useTemplates();
    // A local namesake of a shipped template, and a server template.
    QVERIFY(writeFile(localFolder() + "/std.conf", conf("Мой стандартный")));
    QVERIFY(writeFile(programFolder() + "/templates/fuel/refuel.conf", conf("Заправки", R"("controls": [
        {"type": "spinbox", "name": "Порог", "id": "limit", "default": "10", "max": "500"}])")));
    // A server template consists of a table row and a file: the row's path, org-a, is the
    // subfolder of the content folder that the file is written to.
    QVERIFY(execSql("insert into templates (id, id_org, name, version, path) values (1, 1, 'Сервер', 1, 'org-a')"));
    QVERIFY(writeFile(ReportsLib::contentFolder() + "/org-a/srv.conf", conf("Серверный")));
    // The format is pdf because an unknown format is restored as lm; pdf after restore() therefore
    // shows that the stored value was read.
    const QJsonObject form{{"currentReport", stored}, {"format", "pdf"}};
    // The value 321 differs from the template's default of 10, so finding it in the spin box
    // proves that it was carried over from the old path. Values are stored as text, also those of
    // number fields.
    const QJsonArray configs{QJsonObject{{"fileName", stored},
                                         {"controls", QJsonArray{QJsonObject{{"id", "limit"}, {"value", "321"}}}}}};
    m_settings->setValue("Reports/jsonConf", QString::fromUtf8(QJsonDocument(form).toJson(QJsonDocument::Compact)));
    m_settings->setValue("Reports/Configs", QString::fromUtf8(QJsonDocument(configs).toJson(QJsonDocument::Compact)));

    auto restored = makeForm();
    restored->loadTemplates(programFolder());
    restored->restore();
    QCOMPARE(restored->templateFileName(), chosen);
    QCOMPARE(restored->formatCode(), QStringLiteral("pdf"));
    // Only the rows that end at refuel.conf read the control back from the widget; for beta the
    // stored value is checked further down, after store().
    if (chosen.endsWith("refuel.conf")) {
        auto *limit = qobject_cast<QSpinBox *>(controlById(*restored, "limit"));
        QVERIFY(limit);
        QCOMPARE(limit->value(), 321);
    }

    restored->store();
    const QJsonObject saved = QJsonDocument::fromJson(m_settings->value("Reports/jsonConf").toByteArray()).object();
    QCOMPARE(saved.value("currentReport").toString(), chosen);
    const QJsonArray savedConfigs = QJsonDocument::fromJson(m_settings->value("Reports/Configs").toByteArray()).array();
    // These two templates have controls, so store() writes an entry for them. The others have none
    // and must leave the stored array exactly as it was.
    if (chosen.endsWith("refuel.conf") || chosen.endsWith("beta.conf")) {
        // One element, under the path stored last, with the value restored.
        QCOMPARE(savedConfigs.size(), 1);
        QCOMPARE(savedConfigs.first()["fileName"].toString(), chosen);
        // Uses contains() because beta has two more controls beside the limit, whose values are
        // stored in the same array.
        QVERIFY(savedConfigs.first()["controls"].toArray().contains(QJsonObject{{"id", "limit"}, {"value", "321"}}));
    } else {
        // A template without controls stores nothing.
        QCOMPARE(savedConfigs, configs);
    }
    // The next start finds the template at once.
    restored.reset();
    // A second form reads what the first one stored, now under the new path, so no search by the
    // path's ending is needed this time.
    auto again = makeForm();
    again->loadTemplates(programFolder());
    again->restore();
    QCOMPARE(again->templateFileName(), chosen);
}

// Releases installed one after the other in folders of their own, each
// storing the values of one template: the template keeps one entry, under
// the path of the folder it was stored from last, and the entries of other
// templates (of a folder that exists or not) stay as they were.
void TstReportParametersForm::installFoldersLeaveOneEntryPerTemplate()
{
    useTemplates();
    // Gives the path of the same template in different release folders: the folder differs and the
    // part from templates onward stays the same.
    const auto refuelIn = [this](const QString &folder) {
        return m_dir->filePath(folder + "/templates/fuel/refuel.conf");
    };
    const auto entry = [](const QString &fileName, const QString &limit) {
        return QJsonObject{{"fileName", fileName},
                           {"controls", QJsonArray{QJsonObject{{"id", "limit"}, {"value", limit}}}}};
    };
    // What earlier releases stored: the template from two folders (the
    // first of them found first), a local template's values, and those of a
    // template that no folder holds any more.
    const QJsonObject beta = entry(localFolder() + "/beta.conf", "200");
    const QJsonObject gone = entry(m_dir->filePath("release-1/templates/gone.conf"), "5");
    // Two entries for one template, with 321 before 400, and two entries of other templates placed
    // between and after them, so that both removal and order can be checked below.
    const QJsonArray earlier{entry(refuelIn("release-1"), "321"), beta, entry(refuelIn("release-2"), "400"), gone};
    // The form names release-2 as its last template, yet the first pass expects 321 from
    // release-1: among entries for the same template the first in the array counts, not the one
    // whose folder was used last.
    m_settings->setValue("Reports/jsonConf",
                         QString::fromUtf8(QJsonDocument(QJsonObject{{"currentReport", refuelIn("release-2")}})
                                               .toJson(QJsonDocument::Compact)));
    m_settings->setValue("Reports/Configs", QString::fromUtf8(QJsonDocument(earlier).toJson(QJsonDocument::Compact)));

    // Follows the value from release to release. The first pass reads 321 and stores 322, the
    // second reads 322 and stores 323, the third reads 323 and stores 324, so each pass proves
    // that it read what the one before wrote.
    int limit = 321;
    // The settings object is the same in all passes and is what links one release to the next; the
    // form is new each time.
    for (const QString folder : {"release-3", "release-4", "release-5"}) {
        QVERIFY(writeFile(refuelIn(folder), conf("Заправки", R"("controls": [
            {"type": "spinbox", "name": "Порог", "id": "limit", "default": "10", "max": "500"}])")));
        auto form = makeForm();
        form->loadTemplates(m_dir->filePath(folder));
        form->restore();
        QCOMPARE(form->templateFileName(), refuelIn(folder));
        auto *spin = qobject_cast<QSpinBox *>(controlById(*form, "limit"));
        QVERIFY(spin);
        QCOMPARE(spin->value(), limit);
        spin->setValue(++limit);
        form->store();
        const QJsonArray stored =
            QJsonDocument::fromJson(m_settings->value("Reports/Configs").toByteArray()).array();
        // The whole array is compared, so order counts: old entries of this template are dropped,
        // beta and gone keep their places, and the new entry comes last.
        QCOMPARE(stored, (QJsonArray{beta, gone, entry(refuelIn(folder), QString::number(limit))}));
        form.reset();
        // The folder goes with the release, as an uninstall leaves it.
        QVERIFY(QDir(m_dir->filePath(folder)).removeRecursively());
    }
}

void TstReportParametersForm::emptyLineEditIsNotStored()
{
    // The default and the stored text differ, so the text found in the field tells which of the
    // two it came from.
    QVERIFY(writeFile(localFolder() + "/only.conf",
                      conf("Один", R"("controls": [{"type": "lineedit", "id": "text", "default": "исходный"}])")));
    QVERIFY(writeFile(localFolder() + "/other.conf", conf("Другой")));
    // The path is put into the JSON text as it is, which works because Qt paths use forward
    // slashes and these need no escaping.
    m_settings->setValue("Reports/Configs",
                         QStringLiteral(R"([{"fileName":"%1","controls":[{"id":"text","value":"прежний"}]}])")
                             .arg(localFolder() + "/only.conf"));
    auto form = makeForm();
    form->loadTemplates(programFolder());
    form->restore();
    form->selectTemplate(localFolder() + "/only.conf");
    auto *line = qobject_cast<QLineEdit *>(controlById(*form, "text"));
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("прежний"));
    line->clear();
    // Changing templates is what would save the values of the one being left, and going back reads
    // them again. The control is then looked up anew instead of through the old pointer.
    form->selectTemplate(localFolder() + "/other.conf");
    form->selectTemplate(localFolder() + "/only.conf");
    // Its only control empty: nothing was written, the earlier value returns.
    QCOMPARE(qobject_cast<QLineEdit *>(controlById(*form, "text"))->text(), QStringLiteral("прежний"));
}

void TstReportParametersForm::presetsSetTheDates()
{
    useTemplates();
    auto form = makeForm();
    // Eight entries: seven presets at 0 to 6 and the free choice at 7. No template list is loaded
    // here, since the period controls have to work after init() alone.
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->count(), 8);
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->currentIndex(), 0);
    QCOMPARE(form->periodStart(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    QCOMPARE(form->periodEnd(), QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
    const QDate today = QDate::currentDate();
    // Runs downward because the box already stands at 0: starting there would change nothing and
    // send no signal. Ending at 0 also leaves the period on today, which the check of the free
    // choice relies on.
    for (int index = 6; index >= 0; --index) {
        pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->setCurrentIndex(index);
        QDate start;
        QDate end;
        // The expected dates come from the same preset function, called with the entry's data. The
        // loop thus checks that each entry is wired to its dates, not the date rules themselves.
        QVERIFY(ReportPeriod::presetDates(pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->itemData(index).toInt(), today, &start, &end));
        QCOMPARE(form->periodStart(), QDateTime(start, QTime(0, 0)));
        QCOMPARE(form->periodEnd(), QDateTime(end, QTime(23, 59, 59)));
    }
    pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->setCurrentIndex(7);
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->currentText(), QStringLiteral("Другой"));
    // Switching to the free choice must keep the dates, which are still those of the preset at 0.
    QCOMPARE(form->periodStart().date(), today);
    QCOMPARE(form->periodEnd().date(), today);

    // Editing a date by hand switches to "Другой".
    pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->setCurrentIndex(1);
    // The signal is emitted directly, as nothing is typed here. The check then looks for item data
    // 0, which is not index 0: that is the first preset.
    emit pageDateEdit(form.get(), QStringLiteral("deRepStart"))->editingFinished();
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->currentData().toInt(), 0);
}

void TstReportParametersForm::calendarSetsTheDate()
{
    useTemplates();
    auto form = makeForm();
    form->loadTemplates(programFolder());
    form->restore();
    // An odd time of day is set first, to show later that picking a date replaces the date and
    // keeps the time.
    pageDateEdit(form.get(), QStringLiteral("deRepStart"))->setTime(QTime(7, 30));
    pageButton(form.get(), QStringLiteral("btnRepStartCalendar"))->click();
    CalendarPopup *popup = nullptr;
    // The popup is a window of its own and not a child of the page, so it is searched among the
    // top-level widgets, and hidden ones are passed over.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<CalendarPopup *>(widget); found && found->isVisible())
            popup = found;
    }
    QVERIFY(popup);
    // Forty days back lies in an earlier month on any day of the year, since no month is that
    // long.
    const QDate chosen = QDate::currentDate().addDays(-40);
    popup->setSelectedDate(chosen);
    QCOMPARE(pageDateEdit(form.get(), QStringLiteral("deRepStart"))->date(), chosen);
    QCOMPARE(pageDateEdit(form.get(), QStringLiteral("deRepStart"))->time(), QTime(7, 30));
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->currentData().toInt(), 0);
}

void TstReportParametersForm::monthChoiceSetsTheDates()
{
    useTemplates();
    auto form = makeForm();
    form->loadTemplates(programFolder());
    form->restore();
    form->selectTemplate(localFolder() + "/alpha.conf");
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportMonth"))->isVisibleTo(form->page()), true);
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportMonth"))->count(), 25);
    // Gives the first day of the month: on the 17th it adds 1 - 17 = -16 days.
    const QDate first = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportMonth"))->itemData(0).toDate(), first);
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportMonth"))->itemText(0),
             ReportPeriod::monthTitle(first, DisplayFormat::locale()));

    // setCurrentIndex() does not send activated(), which stands for a choice by the user, so the
    // signal is emitted by hand.
    emit pageCombo(form.get(), QStringLiteral("cmBoxReportMonth"))->activated(2);
    const QDate chosen = first.addMonths(-2);
    QCOMPARE(form->periodStart(), QDateTime(chosen, QTime(0, 0)));
    // Adding a month and taking off a day gives the last day whatever the month's length. If it is
    // May now, entry 2 is March, from the 1st at 00:00:00 to the 31st at 23:59:59.
    QCOMPARE(form->periodEnd(), QDateTime(chosen.addMonths(1).addDays(-1), QTime(23, 59, 59)));
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxReportIntervals"))->currentData().toInt(), 0);

    emit pageCombo(form.get(), QStringLiteral("cmBoxReportMonth"))->activated(0);
    QCOMPARE(form->periodStart().date(), first);
    // The current month ends today and not on its last day, unlike the earlier months.
    QCOMPARE(form->periodEnd().date(), QDate::currentDate());
}

void TstReportParametersForm::partitionShowsTheShifts()
{
    useTemplates();
    auto form = makeForm();
    form->loadTemplates(programFolder());
    form->restore();
    // The partition belongs to a template with shifts.
    form->selectTemplate(localFolder() + "/beta.conf");
    QComboBox *partition = pageCombo(form.get(), QStringLiteral("cmBoxDataPartition"));
    QCOMPARE(partition->count(), 3);
    // The shift table belongs to partition 1 alone. The test steps through 1, 0 and 2, so the
    // table is seen to appear and then to stay hidden for both other values.
    partition->setCurrentIndex(1);
    QCOMPARE(form->dataPartition(), 1);
    QCOMPARE(form->dutyView()->isVisibleTo(form->page()), true);
    partition->setCurrentIndex(0);
    QCOMPARE(form->dutyView()->isVisibleTo(form->page()), false);
    partition->setCurrentIndex(2);
    QCOMPARE(form->dataPartition(), 2);
    QCOMPARE(form->dutyView()->isVisibleTo(form->page()), false);
}

void TstReportParametersForm::geozoneFilterCounts()
{
    useTemplates();
    QVERIFY(execSql("insert into geozones_groups (id, name, id_parent) values (1, 'Склады', NULL)"));
    // Zones 10 and 11 belong to a group and 12 to none, so the two zones ticked below sit at
    // different levels of the tree.
    QVERIFY(execSql("insert into geozones (id, name, id_group, id_org, geozone) values "
                    "(10, 'Север', 1, 1, ''), (11, 'Юг', 1, 1, ''), (12, 'Запад', NULL, 1, '')"));
    auto form = makeForm();
    // The rows are inserted before start() and restore(). start() is called just in the two tests
    // that work with geozones.
    form->start();
    form->loadTemplates(programFolder());
    form->restore();
    QCOMPARE(pageButton(form.get(), QStringLiteral("btnRepGeozones"))->text(), QStringLiteral(" Выбрать.."));

    pageButton(form.get(), QStringLiteral("btnRepGeozones"))->click();
    QDialog *dialog = nullptr;
    // The dialog is found below m_host because makeForm() set that as the dialog parent. The click
    // returns while the dialog is open, so it does not block the test in a loop of its own.
    for (QDialog *candidate : m_host->findChildren<QDialog *>()) {
        if (candidate->isVisible() && candidate->windowTitle() == QStringLiteral("Фильтр геозон"))
            dialog = candidate;
    }
    QVERIFY(dialog);
    SimpleGeozonesWidget *list = form->geozonesWidget();
    QVERIFY(isInside(list, dialog));
    SimpleGeozonesTreeView &view = list->treeView;
    // Sets the check state through the model, the way a tick box in a view does, so the count is
    // updated by the same route.
    QVERIFY(view.treeModel.setData(view.indexOfId(10), int(Qt::Checked), Qt::CheckStateRole));
    QVERIFY(view.treeModel.setData(view.indexOfId(12), int(Qt::Checked), Qt::CheckStateRole));
    dialog->reject();
    // The list belongs to the form and is merely lent to the dialog. It must be without a parent
    // once the dialog closes, or it would be deleted along with it. The ticks count although the
    // dialog was rejected.
    QCOMPARE(list->parentWidget(), nullptr);
    QCOMPARE(pageButton(form.get(), QStringLiteral("btnRepGeozones"))->text(), QStringLiteral(" Геозон: %1").arg(2));
    QCOMPARE(form->checkedGeozones(), (QList<int>{10, 12}));

    pageButton(form.get(), QStringLiteral("btnRepGeozones"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(list->parentWidget() != nullptr, 1000);
    view.treeModel.setCheckedIds({});
    // While the dialog is open, the list's window is the dialog, which saves a second search. An
    // empty choice brings back the first button text.
    qobject_cast<QDialog *>(list->window())->accept();
    QCOMPARE(pageButton(form.get(), QStringLiteral("btnRepGeozones"))->text(), QStringLiteral(" Выбрать.."));
}

void TstReportParametersForm::storedFormIsRestored_data()
{
    // The format column is what the settings hold, ticked is the code expected after restore(),
    // and button is the text of the format button.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("button");
    QTest::newRow("pdf") << "pdf" << "pdf" << "PDF";
    // The template beta offers lm and pdf, yet a stored xls is kept: restoring the format does not
    // depend on what the template offers.
    QTest::newRow("xls") << "xls" << "xls" << "Excel";
    QTest::newRow("lm") << "lm" << "lm" << "Просмотр";
    QTest::newRow("unknown-text") << "docx" << "lm" << "Просмотр";
}

void TstReportParametersForm::storedFormIsRestored()
{
    QFETCH(QString, format);
    QFETCH(QString, ticked);
    QFETCH(QString, button);
    useTemplates();
    QVERIFY(execSql("insert into geozones (id, name, id_group, id_org, geozone) values "
                    "(10, 'Север', NULL, 1, ''), (11, 'Юг', NULL, 1, '')"));
    const QString beta = localFolder() + "/beta.conf";
    // The second shift has duration 0 and must be gone after restore(). The key keptKey means
    // nothing to the checks of the form itself and is there to show that store() keeps members it
    // did not write.
    const QJsonObject stored{
        {"dataPartition", 1},
        {"dutyList", QJsonArray{QJsonObject{{"id", 3}, {"time", 28800}, {"duration", 43200}},
                                QJsonObject{{"id", 4}, {"time", 3600}, {"duration", 0}}}},
        {"currentReport", beta},
        {"format", format},
        {"geozones", QJsonArray{10}},
        {"keptKey", "kept"}};
    m_settings->setValue("Reports/jsonConf", QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));

    auto form = makeForm();
    form->start();
    form->loadTemplates(programFolder());
    form->restore();
    QCOMPARE(form->templateFileName(), beta);
    QCOMPARE(pageCombo(form.get(), QStringLiteral("cmBoxDataPartition"))->currentIndex(), 1);
    // One shift is left of the two stored, and store() below must write that one back, not the
    // original pair.
    QCOMPARE(form->dutyView()->dutyList(), (QList<Duty>{Duty{3, 28800, 43200}}));
    QCOMPARE(form->dutyView()->isVisibleTo(form->page()), true);
    QCOMPARE(form->formatCode(), ticked);
    QCOMPARE(pageButton(form.get(), QStringLiteral("btnRepFormat"))->text(), button);
    QCOMPARE(form->checkedGeozones(), QList<int>{10});
    QCOMPARE(pageButton(form.get(), QStringLiteral("btnRepGeozones"))->text(), QStringLiteral(" Геозон: 1"));

    form->store();
    const QJsonObject saved = QJsonDocument::fromJson(m_settings->value("Reports/jsonConf").toByteArray()).object();
    QCOMPARE(saved.value("keptKey").toString(), QStringLiteral("kept"));
    QCOMPARE(saved.value("format").toString(), ticked);
    QCOMPARE(saved.value("currentReport").toString(), beta);
    QCOMPARE(saved.value("dutyList").toArray().size(), 1);
    QCOMPARE(saved.value("geozones").toArray(), QJsonArray{10});
}

void TstReportParametersForm::wheelScrollsTheFormNotItsFields_data()
{
    // The field is either the id of a template control or the object name of a part of the page;
    // the test tells them apart by the one id used here.
    QTest::addColumn<QString>("field");
    QTest::newRow("refuel-threshold") << "refuelThreshold";
    QTest::newRow("period-preset") << "cmBoxReportIntervals";
    QTest::newRow("period-start") << "deRepStart";
    QTest::newRow("data-partition") << "cmBoxDataPartition";
}

void TstReportParametersForm::wheelScrollsTheFormNotItsFields()
{
    QFETCH(QString, field);
    const QString fuel = localFolder() + "/fuel.conf";
    QVERIFY(writeFile(fuel, conf("Расход топлива", R"("dutyList": true, "controls": [
        {"type": "spinboxd", "name": "Порог заправки, л", "id": "refuelThreshold", "default": "10", "min": "1", "max": "500"},
        {"type": "spinboxd", "name": "Порог слива, л", "id": "drainThreshold", "default": "10", "min": "1", "max": "500"}])")));
    auto form = makeForm();
    form->loadTemplates(programFolder());
    form->restore();
    form->selectTemplate(fuel);
    // The page in a window too low for it, as at 1280x720 with docks open.
    auto *layout = new QVBoxLayout(m_host.get());
    layout->addWidget(form->page());
    m_host->resize(360, 200);
    // Keyboard focus, needed in the second half, is given in an active window, so the test waits
    // for activation first.
    QApplication::setActiveWindow(m_host.get());
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    auto *area = pagePart<QScrollArea>(form.get(), QStringLiteral("repScrollArea"));
    QScrollBar *bar = area->verticalScrollBar();
    QWidget *target = field == QLatin1String("refuelThreshold") ? controlById(*form, field)
                                                                : pagePart<QWidget>(form.get(), field);
    QVERIFY(target);
    // Laid out: the template's controls came after the page was built.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && target->height() > 0, 2000);
    area->ensureWidgetVisible(target);

    // The form moves under the pointer, which goes on over the field.
    const QString before = WheelTurn::shownValue(target);
    const QJsonArray valuesBefore = form->configValues();
    const QDateTime startBefore = form->periodStart();
    const int partitionBefore = form->dataPartition();
    const int scrolledBefore = bar->value();
    // Turns toward the side that has room: down as a rule, up when the form already stands at its
    // end. Otherwise the bar could not move and the check would fail without any fault of the
    // field.
    const bool up = scrolledBefore == bar->maximum();
    WheelTurn::turn(target, up);
    QVERIFY2(bar->value() != scrolledBefore, "the form did not scroll");
    QCOMPARE(WheelTurn::shownValue(target), before);
    // All control values, the start date and the partition are compared, not just the field under
    // the pointer, since the scrolled page may bring another field there.
    QCOMPARE(form->configValues(), valuesBefore);
    QCOMPARE(form->periodStart(), startBefore);
    QCOMPARE(form->dataPartition(), partitionBefore);

    // Once the operator went into the field, the wheel is the field's.
    area->ensureWidgetVisible(target);
    // Taken after the field was brought into view, which may itself have scrolled the form.
    const int scrolled = bar->value();
    if (qobject_cast<QComboBox *>(target)) {
        // A click would open its list; Tab gives the focus as well.
        target->setFocus(Qt::TabFocusReason);
    } else {
        // The click goes to the child at the field's centre, the inner editor in a spin box or
        // date field, and to the field itself when there is no child there.
        QWidget *edit = target->childAt(target->rect().center());
        QTest::mouseClick(edit ? edit : target, Qt::LeftButton);
    }
    // The focus may sit on the inner editor instead of the field, so a focused descendant is
    // accepted as well.
    QTRY_VERIFY_WITH_TIMEOUT(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()), 2000);
    // Down has room in the fields: the threshold stands at 10 with a minimum of 1, and a list at
    // its first entry moves on to the next one.
    WheelTurn::turn(target, false);
    QVERIFY2(WheelTurn::shownValue(target) != before, qPrintable(WheelTurn::shownValue(target)));
    // The form must stay where it was: a turn of the wheel goes to the field or to the form, not
    // to both.
    QCOMPARE(bar->value(), scrolled);
}

// Supplies main() with an application object. The moc file is included after it because the test
// class is declared in a source file and not in a header.
QTEST_MAIN(TstReportParametersForm)
#include "tst_reportparametersform.moc"
