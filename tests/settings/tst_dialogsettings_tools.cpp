// The settings dialog, continued: the system page and its tools, the
// reports page's folder and template packages, the update source, the
// dialog's own message boxes and the component that opens it.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include "../updater/updatefixture.h"
#include "appsettings/appsettings.h"
#include "dialogsettingstest.h"
#include "general/appinfo.h"
#include "general/protectedstorage.h"
#include "settings/settingscomponent.h"
#include "settings/settingstools.h"
#include "updater/updatefiles.h"

using UpdateFixture::ZipEntry;

namespace {

// Reads the captions from left to right, so one comparison checks the number of pages, their order
// and their wording.
QStringList tabTitles(QTabWidget *tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

}

// The stages share one dialog and one text area, so their order matters: first the missing page,
// then the shortcut that adds it, then editing the options, then the log tools.
void TstDialogSettings::systemPageOnceAndItsTools()
{
    Options::reset({{"GuardMode", true}});
    DialogSettings *d = open(offlineClient());
    auto *tabs = child<QTabWidget>(d, "tabWidget");
    QCOMPARE(tabTitles(tabs), (QStringList{"Общие", "Подключение", "Уведомления", "Отчеты"}));
    // isVisibleTo looks at whether the field or a parent below the dialog is hidden, so the answer
    // doesn't depend on the window being on screen.
    QCOMPARE(child<QLineEdit>(d, "edMapUrl")->isVisibleTo(d), false);
    QCOMPARE(child<QLineEdit>(d, "edUpdatesPath")->isVisibleTo(d), false);

    // Other keys do nothing: Escape does not close the dialog.
    QTest::keyClick(d, Qt::Key_Escape);
    QCOMPARE(d->isVisible(), true);
    // This is the shortcut without Alt, a near miss that must leave the four pages as they are.
    QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs->count(), 4);

    // The full shortcut is sent twice on purpose: the second press must not add another page, so
    // the expected list ends with a single "System".
    QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(tabTitles(tabs), (QStringList{"Общие", "Подключение", "Уведомления", "Отчеты", "System"}));
    QCOMPARE(child<QLineEdit>(d, "edMapUrl")->isVisibleTo(d), true);
    QCOMPARE(child<QLineEdit>(d, "edUpdatesPath")->isVisibleTo(d), true);

    // "Загрузить" shows options.ini.
    auto *text = child<QPlainTextEdit>(d, "tEdDebug");
    child<QPushButton>(d, "btnLoadOptions")->click();
    QVERIFY(text->toPlainText().contains(QStringLiteral("GuardMode=true")));

    // "Сохранить" writes the text back after the question; a password typed
    // there in the clear is moved into protected storage at once.
    text->setPlainText(QStringLiteral("[General]\nGuardMode=false\n\n[Proxy]\nPassword=typedSecret\n"));
    // Refusing comes first: the text already says false, so GuardMode still being true proves that
    // nothing was written. The answer is switched without another setPrompts call, so the test
    // relies on it being read when the question is asked.
    m_prompts.answerYes = false;
    child<QPushButton>(d, "btnSaveOptions")->click();
    QCOMPARE(Options::value("GuardMode").toBool(), true);
    m_prompts.answerYes = true;
    child<QPushButton>(d, "btnSaveOptions")->click();
    // Both clicks must have asked, the refused one included. Each entry is the title and the text
    // joined by "|".
    QCOMPARE(m_prompts.questions, (QStringList{"Предупреждение|Сохранить?", "Предупреждение|Сохранить?"}));
    QCOMPARE(Options::value("GuardMode").toBool(), false);
    // Searching the raw contents finds the typed password under whatever key it might sit; the
    // next check then reads it back through ProtectedStorage, which shows that it was moved and
    // not lost.
    QVERIFY2(!Options::raw().contains("typedSecret"), Options::raw().constData());
    {
        auto settings = AppSettings::open();
        QCOMPARE(ProtectedStorage::readPassword(*settings, QStringLiteral("Proxy/Password")),
                 QStringLiteral("typedSecret"));
    }

    // The log tools show and clear today's debug log, not "debug.log".
    const QString folder = SharedNames::dataFolder();
    QVERIFY(UpdateFixture::writeFile(folder + QStringLiteral("/debug.log"), "stale file\n"));
    const QString today = SettingsTools::todaysDebugLog(folder);
    QVERIFY(UpdateFixture::writeFile(today, "first line\nlast line of today\n"));
    child<QPushButton>(d, "btnLoadLog")->click();
    QVERIFY(text->toPlainText().contains(QStringLiteral("last line of today")));
    QVERIFY(!text->toPlainText().contains(QStringLiteral("stale")));
    child<QPushButton>(d, "btnClearLog")->click();
    // Clearing removes the file itself instead of leaving an empty one, and the area is emptied
    // along with it.
    QCOMPARE(QFileInfo::exists(today), false);
    QCOMPARE(text->toPlainText(), QString());
    // A missing log leaves the area empty.
    child<QPushButton>(d, "btnLoadLog")->click();
    // The area was already empty after clearing, so this shows that loading without a file puts
    // nothing into it, such as an error text or the stale log.
    QCOMPARE(text->toPlainText(), QString());
}

// The chosen path waits in the button's "path" property and is checked in the options after
// saving. An empty answer from the chooser must keep the old path.
void TstDialogSettings::defaultReportsFolderChooser()
{
    Options::reset({{"Reports/DefaultPath", "/old"}});
    DialogSettings *d = open(offlineClient(), QStringLiteral("Отчеты"));
    QCOMPARE(child<QTabWidget>(d, "tabWidget")->currentWidget()->objectName(), QStringLiteral("tabReports"));
    child<QCheckBox>(d, "chBoxDefaultPath")->setChecked(true);
    auto *browse = child<QPushButton>(d, "btnDefaultPath");
    m_prompts.folder.clear();
    browse->click();
    QCOMPARE(browse->property("path").toString(), QStringLiteral("/old"));
    m_prompts.folder = QStringLiteral("/новая папка");
    // The prompts are built and handed over again after the folder changes, so that the second
    // click gets the new answer.
    d->setPrompts(m_prompts.prompts());
    browse->click();
    save(d);
    QCOMPARE(Options::value("Reports/DefaultPath").toString(), QStringLiteral("/новая папка"));
    QCOMPARE(Options::value("Reports/UseDefaultPath").toBool(), true);
}

// Follows templates from packages into the data folder, then into a list that also holds the
// program folder's own template, and finally through deletion.
void TstDialogSettings::templatePackagesAddAndDelete()
{
    const QString program = m_dir.filePath(QStringLiteral("program"));
    QVERIFY(UpdateFixture::writeFile(program + QStringLiteral("/templates/std.conf"),
                                     R"({"name": "Стандартный", "script": "s"})"));
    // Returns an empty path when packing fails, because QVERIFY can't be used in a lambda that
    // returns a value; the caller checks both paths. The counter gives each package its own file
    // name.
    auto zip = [this](const QList<ZipEntry> &entries) {
        const QString path = m_dir.filePath(QStringLiteral("t%1.qvpkg").arg(++m_zips));
        return UpdateFixture::makeZip(path, entries) ? path : QString();
    };
    // The base name "a.b" has a dot in it, so the description and its companion match only if the
    // name is cut at the last dot. The deletion below depends on this.
    const QString first = zip({{"a.b.conf", R"({"name": "Альфа", "script": "s"})"}, {"a.b.lrxml", "<l/>"}});
    // One entry sits in a subfolder, which must be kept on disk. The other has no script and is
    // left out without costing the package its good template.
    const QString second = zip({{"forms/c.conf", R"({"name": "Гамма", "script": "s"})"},
                                {"bad.conf", R"({"name": "Без скрипта"})"}});
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    DialogSettings *d = open(offlineClient(), QStringLiteral("Отчеты"));
    auto *list = child<QListWidget>(d, "listReportsTemplates");
    // Before any package is added, the list holds just the template from the program folder.
    QCOMPARE(list->count(), 1);
    m_prompts.files = QStringList{first, second};
    d->setPrompts(m_prompts.prompts());
    auto *add = child<QPushButton>(d, "btnReportsAdd");
    add->click();
    // The packages unpack off the window thread; the button waits for them.
    QVERIFY(!add->isEnabled());
    // Waiting runs the event loop, which lets the result of the unpacking arrive. The exact text
    // also proves that one message covers both packages and that the entry without a script isn't
    // named.
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts.informations,
                              QStringList{QStringLiteral("Шаблоны отчетов|Добавлены шаблоны:\n'Альфа'\n'Гамма'\n")}, 5000);
    QVERIFY(add->isEnabled());
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    // Names from both folders are sorted together, so the program's own template comes last here.
    QCOMPARE(names, (QStringList{"Альфа", "Гамма", "Стандартный"}));
    const QString local = SharedNames::dataFolder() + QStringLiteral("/templates");
    QVERIFY(QFileInfo(local + QStringLiteral("/forms/c.conf")).isFile());
    QVERIFY(!QFileInfo::exists(local + QStringLiteral("/bad.conf")));

    // Deleting takes the description and its companions after the question.
    QVERIFY(UpdateFixture::writeFile(local + QStringLiteral("/a.conf"), R"({"name": "Другой", "script": "s"})"));
    // The file a.conf was written behind the dialog's back, so the list must be read again to show
    // it. It begins like a.b.conf but is a separate template, and must survive the deletion.
    d->updateReportsTemplates();
    // Row 0 relies on the sorted order; the next line confirms the right template is selected
    // before anything is deleted.
    list->setCurrentRow(0);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Альфа"));
    child<QPushButton>(d, "btnReportsDelete")->click();
    QCOMPARE(m_prompts.questions, QStringList{QStringLiteral("Удаление шаблона|Удалить шаблон 'Альфа'?")});
    QVERIFY(!QFileInfo::exists(local + QStringLiteral("/a.b.conf")));
    QVERIFY(!QFileInfo::exists(local + QStringLiteral("/a.b.lrxml")));
    QVERIFY(QFileInfo::exists(local + QStringLiteral("/a.conf")));
    // Three packaged or local templates plus the program's one made four; one has been deleted.
    QCOMPARE(list->count(), 3);
    // Clears the unpacked templates away so that they can't turn up in the next test's list.
    QDir(local).removeRecursively();
}

// The second row shows that refusal applies to one package at a time: a good package chosen
// together with the bad one is still added.
void TstDialogSettings::refusedPackageIsSaid_data()
{
    QTest::addColumn<bool>("withGoodPackage");
    QTest::newRow("refused-alone") << false;
    QTest::newRow("beside-a-good-package") << true;
}

void TstDialogSettings::refusedPackageIsSaid()
{
    QFETCH(bool, withGoodPackage);
    // A valid template beside an entry that leaves the folder: the whole
    // package is refused, and the operator is told which and why.
    const QString evil = m_dir.filePath(QStringLiteral("evil.qvpkg"));
    // The good entry comes first, so unpacking entry by entry without checking the whole package
    // beforehand would already have left good.conf on disk.
    QVERIFY(UpdateFixture::makeZip(evil, {{"good.conf", R"({"name": "Хороший", "script": "s"})"},
                                          {"../evil.conf", R"({"name": "Злой", "script": "s"})"}}));
    const QString good = m_dir.filePath(QStringLiteral("good.qvpkg"));
    QVERIFY(UpdateFixture::makeZip(good, {{"other.conf", R"({"name": "Другой", "script": "s"})"}}));
    DialogSettings *d = open(offlineClient(), QStringLiteral("Отчеты"));
    m_prompts.files = withGoodPackage ? QStringList{good, evil} : QStringList{evil};
    d->setPrompts(m_prompts.prompts());
    auto *add = child<QPushButton>(d, "btnReportsAdd");
    add->click();
    // A click disables the button at once, as the test above checks, so its being enabled again
    // means that the work has finished and the messages can be compared.
    QTRY_VERIFY_WITH_TIMEOUT(add->isEnabled(), 5000);
    const QString refused = QStringLiteral("Пакеты отклонены целиком, шаблоны из них не добавлены:\n"
                                           "«evil.qvpkg»: файл «../evil.conf» ведет за пределы папки шаблонов");
    const QString added = withGoodPackage ? QStringLiteral("Добавлены шаблоны:\n'Другой'\n\n") : QString();
    // Both results share one warning. With the good package it reads: added names, a blank line,
    // then the refusal; the information box must not appear as well.
    QCOMPARE(m_prompts.warnings, QStringList{QStringLiteral("Шаблоны отчетов|") + added + refused});
    QCOMPARE(m_prompts.informations, QStringList());
    const QString local = SharedNames::dataFolder() + QStringLiteral("/templates");
    QVERIFY(!QFileInfo::exists(local + QStringLiteral("/good.conf")));
    // From the templates folder, "../evil.conf" would land one level up, directly in the data
    // folder, so that is where to look for it.
    QVERIFY(!QFileInfo::exists(SharedNames::dataFolder() + QStringLiteral("/evil.conf")));
    QCOMPARE(QFileInfo::exists(local + QStringLiteral("/other.conf")), withGoodPackage);
    QDir(local).removeRecursively();
}

void TstDialogSettings::updateSourceUsesTheLastAddress()
{
    const QString sources = UpdateFiles::sourcesFile(AppInfo::programFolder());
    QVERIFY(UpdateFixture::writeFile(sources, "<UpdateSources><UpdateSource><Url>http://first/</Url></UpdateSource>"
                                              "<UpdateSource><Url>http://last/</Url></UpdateSource>"
                                              "<UpdateSource><Url></Url></UpdateSource></UpdateSources>"));
    DialogSettings *d = open(offlineClient());
    QCOMPARE(d->readUpdatesPath(), QStringLiteral("http://last/"));
    QCOMPARE(child<QLineEdit>(d, "edUpdatesPath")->text(), QStringLiteral("http://last/"));
    // The address contains &, < and >, which can't stand as they are in XML text. They must be
    // escaped in the file and come back unchanged on reading.
    child<QLineEdit>(d, "edUpdatesPath")->setText(QStringLiteral("http://feed/?a=1&b=<2>"));
    save(d);
    QFile file(sources);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing all the bytes shows that saving replaces the whole list: the three earlier sources
    // become one.
    QCOMPARE(file.readAll(), QByteArray("<UpdateSources><UpdateSource><Url>http://feed/?a=1&amp;b=&lt;2&gt;</Url>"
                                        "</UpdateSource></UpdateSources>"));
    file.close();
    // A new dialog is opened so that the address has to come from the file and not from the field
    // just edited.
    d = open(offlineClient());
    QCOMPARE(d->readUpdatesPath(), QStringLiteral("http://feed/?a=1&b=<2>"));
    // An emptied field leaves no source; nothing is invented in its place.
    child<QLineEdit>(d, "edUpdatesPath")->clear();
    save(d);
    QCOMPARE(UpdateFiles::readSources(AppInfo::programFolder()).urls, QStringList());
    // The valid flag shows that the empty list was read from a well-formed file and isn't the
    // result of a failed read.
    QCOMPARE(UpdateFiles::readSources(AppInfo::programFolder()).valid, true);

    // Without a file the field is empty, and saving other settings writes none.
    QVERIFY(QFile::remove(sources));
    d = open(offlineClient());
    QCOMPARE(child<QLineEdit>(d, "edUpdatesPath")->text(), QString());
    // Changes an unrelated setting, so that the save has something to store while the address
    // stays empty.
    child<QCheckBox>(d, "chBoxNoticesSound")->toggle();
    save(d);
    QCOMPARE(QFile::exists(sources), false);
    // Nor in the working folder.
    QCOMPARE(QFile::exists(UpdateFiles::sourcesFile(QDir::currentPath())), false);
}

// The kind column chooses which prompt function is called. The one-letter template name keeps the
// text short, so the text alone gives the box little width.
void TstDialogSettings::ownBoxesShowTheirWholeTitle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("template-delete-question") << "question" << "Удаление шаблона" << "Удалить шаблон 'А'?";
    QTest::newRow("templates-added") << "information" << "Шаблоны отчетов" << "Добавлены шаблоны:\n'А'\n";
    QTest::newRow("restart-notice") << "information" << "Quillmar" << "Изменения вступят после перезагрузки программы";
}

// Uses the standard prompts, which open real message boxes, in place of the recorded answers used
// by the other tests.
void TstDialogSettings::ownBoxesShowTheirWholeTitle()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QWidget parent;
    parent.show();
    const SettingsPrompts prompts = SettingsPrompts::standard();
    if (kind == QLatin1String("question"))
        prompts.question(&parent, title, text, nullptr);
    else
        prompts.information(&parent, title, text, nullptr);
    // The prompt call returns while its box is still open, so the box can be found among the
    // parent's children. It is destroyed together with the parent when the test ends.
    QMessageBox *box = parent.findChild<QMessageBox *>();
    QVERIFY(box);
    // The width is judged only after the window is really on screen, when its layout has been
    // applied.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->windowTitle(), title);
    QVERIFY2(showsWholeTitle(box), qPrintable(QString::number(box->width())));
}

// An empty area can mean four things, and each row expects its own wording. The "said" column is
// only the start of the status line; the log's path follows at the end.
void TstDialogSettings::logToolsSayWhyTheAreaIsEmpty_data()
{
    QTest::addColumn<bool>("logToFile");
    QTest::addColumn<QByteArray>("log");      // "-": no file
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("said");
    QTest::newRow("no-file-not-written") << false << QByteArray("-") << "btnLoadLog"
                                         << "Лог не записывается в файл (LogToFile выключен), файла за сегодня нет";
    QTest::newRow("no-file-written") << true << QByteArray("-") << "btnLoadLog" << "Файл лога за сегодня не найден";
    // An empty array means a file of zero bytes, which is why a missing file needs the separate
    // "-" mark.
    QTest::newRow("empty-file") << true << QByteArray() << "btnLoadLog" << "Файл лога за сегодня пуст";
    QTest::newRow("cleared") << true << QByteArray("line\n") << "btnClearLog" << "Файл лога удалён";
}

void TstDialogSettings::logToolsSayWhyTheAreaIsEmpty()
{
    QFETCH(bool, logToFile);
    QFETCH(QByteArray, log);
    QFETCH(QString, button);
    QFETCH(QString, said);
    Options::reset({{"LogToFile", logToFile}});
    const QString today = SettingsTools::todaysDebugLog(SharedNames::dataFolder());
    // A log left from earlier would spoil the rows that expect no file. The result is ignored
    // because there may be nothing to remove.
    QFile::remove(today);
    if (log != "-")
        QVERIFY(UpdateFixture::writeFile(today, log));
    DialogSettings *d = open(offlineClient());
    QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    auto *tabs = child<QTabWidget>(d, "tabWidget");
    // The shortcut puts the system page last, so count() - 1 is its index. It has to be the
    // current page, since a tab widget hides the others and the status label would then count as
    // hidden.
    tabs->setCurrentIndex(tabs->count() - 1);
    child<QPushButton>(d, button.toLatin1().constData())->click();
    auto *text = child<QPlainTextEdit>(d, "tEdDebug");
    auto *status = child<QLabel>(d, "lbSystemStatus");
    QCOMPARE(text->toPlainText(), QString());
    QCOMPARE(status->isVisibleTo(d), true);
    QVERIFY2(status->text().startsWith(said), qPrintable(status->text()));
    // The message must end with the full path of today's log, so the operator knows which file is
    // meant.
    QVERIFY(status->text().endsWith(today));
    QFile::remove(today);
}

// Takes the component through its whole life: menu entry, a rejected dialog, an accepted one, an
// unknown page name and teardown.
void TstDialogSettings::componentOpensTheDialog()
{
    ShellServices services;
    services.client = m_offline.get();
    services.commonData = &m_common;
    SettingsComponent component(services);
    // The spy is set up before any dialog opens, so the single signal expected after OK also
    // proves that rejecting the first dialog sent none.
    QSignalSpy applied(&component, &SettingsComponent::settingsApplied);
    QMenu menu;
    component.addMenuEntries(MenuSection::ConnectionLogin, &menu);
    QCOMPARE(menu.actions().size(), 0);
    component.addMenuEntries(MenuSection::ConnectionSettings, &menu);
    QCOMPARE(menu.actions().size(), 1);
    QCOMPARE(menu.actions().first()->text(), QStringLiteral("Настройки"));
    menu.actions().first()->trigger();
    // QPointer becomes null when the dialog is deleted, which makes the deletion itself visible to
    // the test.
    QPointer<DialogSettings> first = component.dialog();
    QVERIFY(first);
    QCOMPARE(first->isVisible(), true);
    QCOMPARE(child<QTabWidget>(first, "tabWidget")->currentIndex(), 0);
    first->reject();
    // Closing must also delete the dialog. The wait leaves time for a deletion that goes through
    // the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 2000);

    DialogSettings *reports = component.openSettings(QStringLiteral("Отчеты"));
    QCOMPARE(child<QTabWidget>(reports, "tabWidget")->currentWidget()->objectName(), QStringLiteral("tabReports"));
    QSignalSpy accepted(reports, &QDialog::accepted);
    child<QPushButton>(reports, "btnOK")->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(applied.count(), 1);

    // A page name that matches no tab still opens the dialog, on its first page.
    QPointer<DialogSettings> unknown = component.openSettings(QStringLiteral("Нет такой"));
    QCOMPARE(child<QTabWidget>(unknown, "tabWidget")->currentIndex(), 0);
    component.teardown();
    // Checked without waiting: teardown must have deleted the open dialog by the time it returns.
    QVERIFY(unknown.isNull());
    // After teardown the component opens nothing and returns null, so callers have to be ready for
    // that.
    QCOMPARE(component.openSettings(), nullptr);
}
