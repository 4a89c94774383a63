/*
 * Pins down the helpers behind the reports tab: finding and naming template files, turning presets
 * and months into dates, and building the input controls a template describes. Most tests are
 * tables, where a _data() slot lists inputs with expected results and the slot of the same name
 * makes one call per row. Tests that touch the disk build their files in a QTemporaryDir. Two
 * tests change state of the whole process, the environment and the default locale, and put it back
 * after use.
 */
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "reports/reportperiod.h"
#include "reports/reportslib.h"
#include "reports/templatecontrols.h"

namespace {

// Makes the parent folders first, so a path such as "sub/deeper/c.conf" works in an empty folder.
// True means that the whole content was written, and the file is closed on return, before the code
// under test reads it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Keeps the order of the list; a template without a text name would give an empty string here.
QStringList namesOf(const QList<QJsonObject> &templates)
{
    QStringList names;
    for (const QJsonObject &t : templates)
        names.append(t.value(QStringLiteral("name")).toString());
    return names;
}

} // namespace

// The template files, the period presets and the template's own controls.
class TstReportsLib : public QObject
{
    Q_OBJECT

private slots:
    void readTemplatesDir();
    void readMissingFolder();
    // QtTest calls the _data slot first and then the test once for each row, so both names have to
    // match apart from the suffix.
    void templateStem_data();
    void templateStem();
    void filesOfStem();
    void movableTemplatePath_data();
    void movableTemplatePath();
    void storedTemplateIndex_data();
    void storedTemplateIndex();
    void reporterProgram();

    void presetDates_data();
    void presetDates();
    void months();
    void exportStartFolder_data();
    void exportStartFolder();
    void monthTitle_data();
    void monthTitle();
    void monthDates_data();
    void monthDates();
    void closingTime_data();
    void closingTime();

    void controls_data();
    void controls();
    void decimalControlTypedInTheLocale_data();
    void decimalControlTypedInTheLocale();
};

// Eleven entries go in and four templates come out. Three files at different depths share a name
// to show that subfolders are read and that namesakes are told apart.
void TstReportsLib::readTemplatesDir()
{
    QTemporaryDir dir;
    // The file claims a "fileName" of its own. The real path must replace it, which the comparison
    // of paths below proves.
    QVERIFY(writeFile(dir.filePath("a.conf"), R"({"name": "Двойник", "script": "s1", "fileName": "/forged"})"));
    QVERIFY(writeFile(dir.filePath("sub/b.conf"), R"({"name": "Двойник"})"));
    QVERIFY(writeFile(dir.filePath("sub/deeper/c.conf"), R"({"name": "Двойник"})"));
    QVERIFY(writeFile(dir.filePath("d.conf"), R"({"name": "Одинокий"})"));
    // Cut off in the middle of the JSON, so this file causes the parse error, not the message
    // about a missing name.
    QVERIFY(writeFile(dir.filePath("broken.conf"), "{\"name\": "));
    QVERIFY(writeFile(dir.filePath("noname.conf"), R"({"script": "x"})"));
    QVERIFY(writeFile(dir.filePath("emptyname.conf"), R"({"name": ""})"));
    // A number is not taken as a name, and neither is the array in the next file, although it
    // contains the word "name".
    QVERIFY(writeFile(dir.filePath("numbername.conf"), R"({"name": 5})"));
    QVERIFY(writeFile(dir.filePath("array.conf"), R"(["name"])"));
    // The wrong suffix here and the folder named like a template below are passed over without any
    // message.
    QVERIFY(writeFile(dir.filePath("other.txt"), R"({"name": "Не шаблон"})"));
    QVERIFY(QDir().mkpath(dir.filePath("folder.conf")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Report template conf file parse error:"));
    // The four messages belong to noname, emptyname, numbername and array.
    for (int i = 0; i < 4; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Bad template conf file, name not defined, file:"));
    QList<QJsonObject> templates;
    ReportsLib::readTemplatesDir(dir.path(), templates);

    QStringList names = namesOf(templates);
    // Sorted because the order in which a folder is read is not part of what is tested. The same
    // goes for the paths below.
    names.sort();
    // The third namesake gets the same suffix as the second.
    QCOMPARE(names, (QStringList{"Двойник", "Двойник (1)", "Двойник (1)", "Одинокий"}));
    QStringList files;
    for (const QJsonObject &t : templates)
        files.append(t.value(QStringLiteral("fileName")).toString());
    files.sort();
    QCOMPARE(files, (QStringList{dir.filePath("a.conf"), dir.filePath("d.conf"), dir.filePath("sub/b.conf"),
                                 dir.filePath("sub/deeper/c.conf")}));
    // The other fields of the file must survive when the path is added, here the script "s1".
    for (const QJsonObject &t : templates) {
        if (t.value(QStringLiteral("fileName")).toString().endsWith(QLatin1String("/a.conf")))
            QCOMPARE(t.value(QStringLiteral("script")).toString(), QStringLiteral("s1"));
    }

    // Names in another list read are not made unique against these.
    QList<QJsonObject> second;
    // c.conf is the third namesake in the first list, but it stands alone in this one and keeps
    // its plain name.
    ReportsLib::readTemplatesDir(dir.filePath("sub/deeper"), second);
    QCOMPARE(namesOf(second), QStringList{"Двойник"});
}

// A folder that does not exist gives an empty list, so a caller needs no check of its own
// beforehand.
void TstReportsLib::readMissingFolder()
{
    QList<QJsonObject> templates;
    ReportsLib::readTemplatesDir(QStringLiteral("/nonexistent/templates"), templates);
    QVERIFY(templates.isEmpty());
}

// The stem is the file name without ".conf". An empty result means that the name is not usable as
// a template file.
void TstReportsLib::templateStem_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("stem");
    QTest::newRow("plain") << "rep.conf" << "rep";
    // Just the last suffix is cut, so a dot inside the name stays in the stem.
    QTest::newRow("dots") << "daily.v2.conf" << "daily.v2";
    QTest::newRow("non-ascii") << QStringLiteral("отчет.conf") << QStringLiteral("отчет");
    // With *, ? or [ in it, a stem used as a name pattern would match the files of other
    // templates, so these three rows give nothing.
    QTest::newRow("star") << "*.conf" << "";
    QTest::newRow("question") << "r?p.conf" << "";
    QTest::newRow("brackets") << "[a-z].conf" << "";
    QTest::newRow("empty-stem") << ".conf" << "";
    QTest::newRow("not-conf") << "rep.js" << "";
    // The suffix is compared with its case, on whatever system the test runs.
    QTest::newRow("upper-suffix") << "rep.CONF" << "";
}

void TstReportsLib::templateStem()
{
    QFETCH(QString, fileName);
    QFETCH(QString, stem);
    QCOMPARE(ReportsLib::templateStem(fileName), stem);
}

// The movable form is the root's own last folder plus the path below it, so it stays the same when
// the folders above the root change.
void TstReportsLib::movableTemplatePath_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("movable");
    QTest::newRow("shipped") << "/opt/q/templates" << "/opt/q/templates/rep.conf" << "templates/rep.conf";
    QTest::newRow("subfolder") << "/opt/q/templates" << "/opt/q/templates/fuel/rep.conf" << "templates/fuel/rep.conf";
    // The first part comes from the root and is not fixed: this root ends in "content", so the
    // result starts with it.
    QTest::newRow("server") << "/home/u/q/content" << "/home/u/q/content/org/rep.conf" << "content/org/rep.conf";
    QTest::newRow("root-with-slash") << "/opt/q/templates/" << "/opt/q/templates/rep.conf" << "templates/rep.conf";
    // Both paths are cleaned before they are compared: "/opt/q/bin/../templates" becomes
    // "/opt/q/templates".
    QTest::newRow("dotted-path") << "/opt/q/bin/../templates" << "/opt/q/templates/rep.conf" << "templates/rep.conf";
    // The name starts with two dots but is no step to the parent folder. A check for a leading
    // ".." without the slash would reject it.
    QTest::newRow("dots-in-a-name") << "/opt/q/templates" << "/opt/q/templates/..rep.conf" << "templates/..rep.conf";
    QTest::newRow("outside") << "/opt/q/templates" << "/opt/q/other/rep.conf" << "";
    // "/opt/q/templates2" begins with the text of the root, so comparing bare prefixes would
    // wrongly accept it.
    QTest::newRow("alike-folder") << "/opt/q/templates" << "/opt/q/templates2/rep.conf" << "";
    // An empty root or an empty file name gives an empty result, not a path relative to the
    // working folder.
    QTest::newRow("no-root") << "" << "/opt/q/templates/rep.conf" << "";
    QTest::newRow("no-file") << "/opt/q/templates" << "" << "";
}

void TstReportsLib::movableTemplatePath()
{
    QFETCH(QString, root);
    QFETCH(QString, fileName);
    QFETCH(QString, movable);
    QCOMPARE(ReportsLib::movableTemplatePath(root, fileName), movable);
}

// Finds the template that a stored path meant, even after the program or the profile has moved.
// The result is an index into the catalogue, or -1.
void TstReportsLib::storedTemplateIndex_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    // The catalogue: a local template, a server one, then two shipped.
    QTest::newRow("exact") << "/opt/new/templates/a.conf" << 2;
    // Entries 0 and 2 share the movable form "templates/a.conf", so the full path has to decide
    // when it matches.
    QTest::newRow("exact-local-namesake") << "/home/u/.local/share/Q/templates/a.conf" << 0;
    // No entry has this full path and two share its ending; the shipped one under /opt is
    // expected. The profile-moved row below has the same ending and expects the local entry 0.
    QTest::newRow("release-moved") << "/opt/old/templates/a.conf" << 2;
    // A stored path in Windows form still finds its template through "templates/fuel/b.conf".
    QTest::newRow("release-moved-subfolder") << "C:/Program Files/Q/templates/fuel/b.conf" << 3;
    QTest::newRow("profile-moved") << "/home/v/.local/share/Q/templates/a.conf" << 0;
    QTest::newRow("profile-moved-server") << "/home/v/.local/share/Q/content/org/s.conf" << 1;
    // The subfolder is part of the match: gas/b.conf must not turn into fuel/b.conf because the
    // file names agree.
    QTest::newRow("another-subfolder") << "/opt/old/templates/gas/b.conf" << -1;
    QTest::newRow("not-below-templates") << "/opt/old/a.conf" << -1;
    // The match has to begin at a folder or file name, so "xa.conf" does not count as "a.conf".
    QTest::newRow("name-ending-alike") << "/opt/old/templates/xa.conf" << -1;
    QTest::newRow("bare-name") << "a.conf" << -1;
    // Once cleaned, this path reads "/opt/old/templates/fuel/b.conf" and matches entry 3.
    QTest::newRow("dotted-stored-path") << "/opt/old/bin/../templates/fuel/b.conf" << 3;
    QTest::newRow("empty") << "" << -1;
}

void TstReportsLib::storedTemplateIndex()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    // The two lists run in parallel: movable.at(i) is the movable form of fileNames.at(i), so they
    // must keep the same length and order.
    const QStringList fileNames{"/home/u/.local/share/Q/templates/a.conf", "/home/u/.local/share/Q/content/org/s.conf",
                                "/opt/new/templates/a.conf", "/opt/new/templates/fuel/b.conf"};
    const QStringList movable{"templates/a.conf", "content/org/s.conf", "templates/a.conf", "templates/fuel/b.conf"};
    QCOMPARE(ReportsLib::storedTemplateIndex(stored, fileNames, movable), index);
}

// A file belongs to a stem when its name starts with the stem and a dot, in the folder itself or
// below it.
void TstReportsLib::filesOfStem()
{
    QTemporaryDir dir;
    // Five of the eight must be left out: "report.conf" goes on without a dot, "rep" has no dot,
    // "Rep.conf" differs in case, and "xrep.conf" and ".rep.conf" start with something else.
    for (const char *name : {"rep.conf", "rep.js", "sub/rep.x.y", "report.conf", "rep", "Rep.conf", "xrep.conf",
                             "sub/.rep.conf"})
        QVERIFY(writeFile(dir.filePath(QLatin1String(name)), "x"));
    QStringList found = ReportsLib::filesOfStem(dir.path(), QStringLiteral("rep"));
    found.sort();
    QCOMPARE(found, (QStringList{dir.filePath("rep.conf"), dir.filePath("rep.js"), dir.filePath("sub/rep.x.y")}));
    // An empty stem finds nothing. Taken as a pattern it would start with the dot and match
    // "sub/.rep.conf".
    QVERIFY(ReportsLib::filesOfStem(dir.path(), QString()).isEmpty());
}

void TstReportsLib::reporterProgram()
{
    QTemporaryDir dir;
    QVERIFY(!ReportsLib::reporterExists(dir.path()));
    const QString program = ReportsLib::reporterProgram(dir.path());
#ifdef Q_OS_WIN
    QCOMPARE(program, dir.path() + QStringLiteral("/reporter.exe"));
#else
    QCOMPARE(program, dir.path() + QStringLiteral("/reporter"));
    QVERIFY(writeFile(program, "#!/bin/sh\n"));
    // The file is there but lacks the permission to run, which is not enough. The same file counts
    // once the owner may execute it.
    QVERIFY(!ReportsLib::reporterExists(dir.path()));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
#endif
    QVERIFY(ReportsLib::reporterExists(dir.path()));
    QCOMPARE(ReportsLib::standardTemplatesFolder(dir.path()), dir.path() + QStringLiteral("/templates"));
}

// Weeks run from Monday to Sunday. The current week and month end today, while the previous ones
// end on their own last day.
void TstReportsLib::presetDates_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    const QDate wednesday(2024, 3, 13);
    // The numbers are the preset codes that presetDates() takes; 1 to 7 are known.
    QTest::newRow("today") << wednesday << 1 << true << wednesday << wednesday;
    QTest::newRow("yesterday") << wednesday << 2 << true << QDate(2024, 3, 12) << QDate(2024, 3, 12);
    QTest::newRow("day-before") << wednesday << 3 << true << QDate(2024, 3, 11) << QDate(2024, 3, 11);
    // 13 March is a Wednesday, so the week began two days earlier, on the 11th.
    QTest::newRow("current-week") << wednesday << 4 << true << QDate(2024, 3, 11) << wednesday;
    QTest::newRow("previous-week") << wednesday << 5 << true << QDate(2024, 3, 4) << QDate(2024, 3, 10);
    QTest::newRow("current-month") << wednesday << 6 << true << QDate(2024, 3, 1) << wednesday;
    // February of a leap year ends on the 29th, so the end has to come from the calendar and not
    // from a fixed length.
    QTest::newRow("previous-month-leap") << wednesday << 7 << true << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    // 0 and 8 lie just outside the known codes. The call returns false and both dates stay null.
    QTest::newRow("other") << wednesday << 0 << false << QDate() << QDate();
    QTest::newRow("unknown") << wednesday << 8 << false << QDate() << QDate();
    const QDate newYear(2024, 1, 1); // a Monday
    // On a Monday the current week is a single day. The row below steps back over the end of the
    // year for the week before.
    QTest::newRow("monday-current-week") << newYear << 4 << true << newYear << newYear;
    QTest::newRow("monday-previous-week") << newYear << 5 << true << QDate(2023, 12, 25) << QDate(2023, 12, 31);
    QTest::newRow("january-previous-month") << newYear << 7 << true << QDate(2023, 12, 1) << QDate(2023, 12, 31);
    // Sunday is the last day of its week, so the week starts six days earlier. Counting from
    // Sunday would give a week of one day.
    QTest::newRow("sunday-current-week") << QDate(2024, 3, 17) << 4 << true << QDate(2024, 3, 11)
                                         << QDate(2024, 3, 17);
}

void TstReportsLib::presetDates()
{
    QFETCH(QDate, today);
    QFETCH(int, preset);
    QFETCH(bool, known);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QDate gotStart;
    QDate gotEnd;
    QCOMPARE(ReportPeriod::presetDates(preset, today, &gotStart, &gotEnd), known);
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
}

// The list holds the current month and the 24 before it, newest first, as first days of the month.
// Starting from the 31st shows that short months such as February neither vanish nor shift.
void TstReportsLib::months()
{
    const QList<QDate> list = ReportPeriod::months(QDate(2024, 3, 31));
    QCOMPARE(list.size(), 25);
    QCOMPARE(list.first(), QDate(2024, 3, 1));
    QCOMPARE(list.at(1), QDate(2024, 2, 1));
    QCOMPARE(list.last(), QDate(2022, 3, 1));
}

// inHome says what stands at HOME/Documents beforehand: a folder, nothing, or a plain file that
// blocks making the folder. An empty expectation means HOME itself.
void TstReportsLib::exportStartFolder_data()
{
    QTest::addColumn<QString>("inHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("documents-exist") << "folder" << "Documents";
    QTest::newRow("documents-missing-are-made") << "" << "Documents";
    QTest::newRow("documents-cannot-be-made") << "file" << "";
}

void TstReportsLib::exportStartFolder()
{
    QFETCH(QString, inHome);
    QFETCH(QString, expected);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString documents = home.filePath(QStringLiteral("Documents"));
    if (inHome == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(documents));
    else if (inHome == QLatin1String("file"))
        QVERIFY(QFile(documents).open(QIODevice::WriteOnly));
    // The environment belongs to the whole process, so the old values are kept. They are put back
    // right after the call and before the comparisons, because a failed QCOMPARE would leave the
    // function at once.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // No user-dirs.dirs: the documents folder is HOME/Documents.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    const QString folder = ReportsLib::exportStartFolder();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);

    const QString wanted = expected.isEmpty() ? home.path() : home.filePath(expected);
    // Both sides are made canonical, since the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QFileInfo(folder).canonicalFilePath(), QFileInfo(wanted).canonicalFilePath());
    // Whatever is proposed exists, so a folder dialog can choose it.
    QCOMPARE(QFileInfo(folder).isDir(), true);
}

// A title is the month with a capital letter and the year, in the language of the given locale.
void TstReportsLib::monthTitle_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("title");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The month's own name, not the genitive of a date ("декабря").
    QTest::newRow("russian-december") << russian << QDate(2026, 12, 1) << QStringLiteral("Декабрь 2026");
    QTest::newRow("russian-may") << russian << QDate(2025, 5, 1) << QStringLiteral("Май 2025");
    // The day within the month has no effect on the title.
    QTest::newRow("russian-march-mid-month") << russian << QDate(2024, 3, 13) << QStringLiteral("Март 2024");
    QTest::newRow("c-locale") << QLocale::c() << QDate(2026, 12, 1) << QStringLiteral("December 2026");
}

void TstReportsLib::monthTitle()
{
    QFETCH(QLocale, locale);
    QFETCH(QDate, date);
    QFETCH(QString, title);
    QCOMPARE(ReportPeriod::monthTitle(date, locale), title);
}

// The period runs from the first day of the month to its last day or to today, whichever comes
// first.
void TstReportsLib::monthDates_data()
{
    QTest::addColumn<QDate>("firstDay");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    const QDate today(2024, 3, 13);
    QTest::newRow("earlier-month") << QDate(2024, 2, 1) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("thirty-days") << QDate(2023, 11, 1) << QDate(2023, 11, 1) << QDate(2023, 11, 30);
    // March would end on the 31st, but today is the 13th and the period must not reach into the
    // future.
    QTest::newRow("current-month-ends-today") << QDate(2024, 3, 1) << QDate(2024, 3, 1) << today;
}

void TstReportsLib::monthDates()
{
    QFETCH(QDate, firstDay);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QDate gotStart;
    QDate gotEnd;
    // The same day as "today" in the table; the two have to change together.
    ReportPeriod::monthDates(firstDay, QDate(2024, 3, 13), &gotStart, &gotEnd);
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
}

// An end within the last minute of a day, 23:59:00 to 23:59:59, moves to the next midnight. Other
// times pass through unchanged.
void TstReportsLib::closingTime_data()
{
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QDateTime>("closing");
    const QDate day(2026, 12, 16);
    QTest::newRow("end-of-day-as-the-field-holds-it")
        << QDateTime(day, QTime(23, 59, 59)) << QDateTime(day.addDays(1), QTime(0, 0));
    QTest::newRow("end-of-day-typed-without-seconds")
        << QDateTime(day, QTime(23, 59)) << QDateTime(day.addDays(1), QTime(0, 0));
    // The next day is taken from the calendar, so the step carries over into the new year.
    QTest::newRow("last-day-of-the-year")
        << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << QDateTime(QDate(2027, 1, 1), QTime(0, 0));
    // One second short of the last minute: this end stays, which marks the lower edge of the rule.
    QTest::newRow("a-minute-before-stays") << QDateTime(day, QTime(23, 58, 59)) << QDateTime(day, QTime(23, 58, 59));
    QTest::newRow("midday-stays") << QDateTime(day, QTime(12, 0)) << QDateTime(day, QTime(12, 0));
    // An end at 00:00 is closed already; moving it once more would add a whole day.
    QTest::newRow("midnight-stays") << QDateTime(day, QTime(0, 0)) << QDateTime(day, QTime(0, 0));
    QTest::newRow("invalid-stays-invalid") << QDateTime() << QDateTime();
}

// A period shown as ending at 23:59 closes at the next day's 00:00, as the
// days of every report do.
void TstReportsLib::closingTime()
{
    QFETCH(QDateTime, end);
    QFETCH(QDateTime, closing);
    QCOMPARE(ReportPeriod::closingTime(end), closing);
}

// Each row gives the template's JSON element, the value to open with, the class of the widget and
// the text read back from it. An empty class name means that no control is made.
void TstReportsLib::controls_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("shown");

    // The element names no max, so the standard 99 applies and 150 is cut down to it.
    QTest::newRow("spinbox-standard-max") << QByteArray(R"({"type":"spinbox","id":"a","default":"150"})")
                                          << "150" << "QSpinBox" << "99";
    QTest::newRow("spinbox-with-max") << QByteArray(R"({"type":"spinbox","id":"a","max":"500"})") << "150"
                                      << "QSpinBox" << "150";
    // The range comes from the element's texts "10" and "20", and 3 is raised to the lower bound.
    QTest::newRow("spinbox-below-min") << QByteArray(R"({"type":"spinbox","id":"a","min":"10","max":"20"})")
                                       << "3" << "QSpinBox" << "10";
    // Text that is no number counts as 0, which lies in the standard range.
    QTest::newRow("spinbox-not-a-number") << QByteArray(R"({"type":"spinbox","id":"a"})") << "abc"
                                          << "QSpinBox" << "0";
    // Limits are read as JSON text. A max written as a number counts as empty, which makes the
    // upper bound 0 and not the standard 99, so 150 ends at 0.
    QTest::newRow("spinbox-numeric-max-counts-empty") << QByteArray(R"({"type":"spinbox","id":"a","max":500})")
                                                      << "150" << "QSpinBox" << "0";
    // Decimal values are read back with six digits after the point, whatever was put in.
    QTest::newRow("spinboxd-fixed-six") << QByteArray(R"({"type":"spinboxd","id":"a","max":"1000"})") << "12.5"
                                        << "DecimalSpinBox" << "12.500000";
    // The standard upper bound of a decimal field is 99.99, not 99 as for whole numbers.
    QTest::newRow("spinboxd-standard-max") << QByteArray(R"({"type":"spinboxd","id":"a"})") << "150"
                                           << "DecimalSpinBox" << "99.990000";
    QTest::newRow("checkbox-text-true") << QByteArray(R"({"type":"checkbox","id":"a"})") << "true"
                                        << "QCheckBox" << "true";
    // The exact text "true" ticks the box; "True" with a capital does not.
    QTest::newRow("checkbox-other-text") << QByteArray(R"({"type":"checkbox","id":"a"})") << "True"
                                         << "QCheckBox" << "false";
    QTest::newRow("lineedit") << QByteArray(R"({"type":"lineedit","id":"a"})") << QStringLiteral("топливо")
                              << "QLineEdit" << QStringLiteral("топливо");
    // An unknown type gives a null widget, and so does a type that is not text in the next row. A
    // caller has to expect null.
    QTest::newRow("unknown-type") << QByteArray(R"({"type":"slider","id":"a"})") << "1" << "" << "";
    QTest::newRow("type-not-text") << QByteArray(R"({"type":1,"id":"a"})") << "1" << "" << "";
}

void TstReportsLib::controls()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, value);
    QFETCH(QString, className);
    QFETCH(QString, shown);
    const QJsonObject object = QJsonDocument::fromJson(element).object();
    // No parent is passed, so the test owns the widget. On null the pointer simply stays empty.
    std::unique_ptr<QWidget> widget(TemplateControls::createControl(object, value));
    if (className.isEmpty()) {
        QVERIFY(!widget);
        return;
    }
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // The element's id travels with the widget as a dynamic or declared property, so a value can
    // be matched to its element later.
    QCOMPARE(widget->property("id").toString(), QStringLiteral("a"));
    QCOMPARE(TemplateControls::controlValue(widget.get()), shown);
}

// The columns are the locale, the text the field opens with for the value 12.5, and what is typed
// over it.
void TstReportsLib::decimalControlTypedInTheLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("opens");
    QTest::addColumn<QString>("typed");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QTest::newRow("russian-comma") << russian << QStringLiteral("12,50") << QStringLiteral("7,25");
    // The Russian locale writes a comma, yet a typed point must be taken too. The C locale row
    // checks the reverse.
    QTest::newRow("russian-point") << russian << QStringLiteral("12,50") << QStringLiteral("7.25");
    QTest::newRow("c-comma") << QLocale::c() << QStringLiteral("12.50") << QStringLiteral("7,25");
}

// A template's decimal field shows and takes the number in the locale and
// stores it in the C form.
void TstReportsLib::decimalControlTypedInTheLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, opens);
    QFETCH(QString, typed);
    // A default-constructed QLocale holds the current default, so this keeps it for the end of the
    // test.
    const QLocale before;
    // Set before the control is made, because a widget takes up the default locale when it is
    // constructed.
    QLocale::setDefault(locale);
    {
        const QJsonObject element = QJsonDocument::fromJson(R"({"type":"spinboxd","id":"a","max":"1000"})").object();
        std::unique_ptr<QWidget> widget(TemplateControls::createControl(element, QStringLiteral("12.5")));
        auto *box = qobject_cast<QDoubleSpinBox *>(widget.get());
        QVERIFY(box);
        QCOMPARE(box->text(), opens);
        // Selects the whole text, so the typed number replaces "12,50" instead of being added to
        // it.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, typed);
        // The stored text has a point and six digits in each locale, so 7,25 and 7.25 both give
        // 7.250000.
        QCOMPARE(TemplateControls::controlValue(box), QStringLiteral("7.250000"));
    }
    QLocale::setDefault(before);
}

// The control tests create widgets, which need a GUI application.
QTEST_MAIN(TstReportsLib)
#include "tst_reportslib.moc"
