/*
 * Tests a report generator from the outside, by running the built program on result databases made
 * here and reading what it leaves behind. A test describes its reports as tables of fields and
 * text cells, writes them to an SQLite file, starts the program with a template and then checks
 * the exit code, the output streams and the written file. PDFs are read back through the poppler
 * command-line tools, spreadsheets by unpacking their XML, previews as plain HTML. Databases of
 * several tests share one temporary folder, so their names must differ, and the template path they
 * use has to be set in initTestCase first.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>

#include <quazip.h>
#include <quazipfile.h>

#include <unistd.h>

#include "resultdbfixture.h"

using namespace ResultDbFixture;

namespace {

// Seconds east of UTC, 3 * 3600. It is passed as "-tz", and the expected dates and times below are
// written for this zone.
constexpr int ZoneMoscow = 10800;
// Midnight in Moscow is 21:00 UTC of 29.02.2024, so output that ignored the zone would show the
// wrong day and fail the date checks.
constexpr uint DayStart = 1709240400; // 01.03.2024 00:00 at UTC+3

struct Run
{
    // Stays -1 when the program did not start or ran out of time; runReporter sets -2 for a crash.
    // No failure row expects a negative code, so neither can pass for an expected error.
    int exitCode = -1;
    QString out;
    QString err;
};

QString reporterProgram()
{
    // APP_RUNTIME_DIR and REPORTER_ARTIFACTS_DIR must be string literals defined by the build, as
    // they are joined to the text at compile time.
    return QStringLiteral(APP_RUNTIME_DIR "/reporter");
}

QString templatesFolder()
{
    return QStringLiteral(APP_RUNTIME_DIR "/templates");
}

// Unlike the temporary folders, which go away with their objects, this one outlives the run, so a
// picture put here can be looked at afterwards. It is created on demand, and mkpath also succeeds
// when it already exists.
QString artifactsFolder()
{
    const QString folder = QStringLiteral(REPORTER_ARTIFACTS_DIR);
    QDir().mkpath(folder);
    return folder;
}

// locale: the LANG and LC_ALL the program starts with; the test's own when empty.
Run runReporter(const QStringList &arguments, const QString &dataHome, const QString &locale = QString())
{
    // The child gets a copy of the test's environment with a few values replaced, so the test
    // process itself stays unchanged and one run cannot affect the next.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the single LC_ categories, so setting it makes the choice hold
    // whatever the machine has configured.
    if (!locale.isEmpty()) {
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("LC_ALL"), locale);
    }
    env.insert(QStringLiteral("REPORTER_NO_OPEN"), QStringLiteral("1"));
    // Moves the program's data folder, where its log is written, away from the real user's home;
    // failures() reads the log back from there.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // The offscreen platform plugin lets a Qt program with a GUI run on a machine without a
    // display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(reporterProgram(), arguments);
    Run run;
    // False both on a timeout and when the program could not be started, so the two cases share
    // one message. The second wait after kill() lets the process end before QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("reporter did not finish");
        return run;
    }
    // After a crash exitCode() has no useful value, so -2 stands in for it and cannot be mistaken
    // for a code the program returned.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Gives the full path found through PATH, or an empty string when the tool is not installed;
// initTestCase relies on the empty result.
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// Returns just the standard output. A tool that fails shows up as missing text, so callers must
// look for something they expect and not merely for the absence of something.
QString runTool(const char *name, const QStringList &arguments)
{
    QProcess process;
    process.start(tool(name), arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// An empty result may mean no archive, no such entry or an entry without content. Callers
// therefore check for content before they trust that something is absent.
QByteArray zipEntry(const QString &archive, const QString &entry)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry))
        return QByteArray();
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The trips template's tables: a header of totals and one row per trip or
// parking, with the coordinate/address triples the address pass fills.
Report tripsReport(const QString &object, int rows)
{
    // The cells are text whatever the field type; the type beside the name says how a value is
    // meant, so numbers and times are passed through QString::number.
    Table header;
    header.fields = {{"object", String}, {"mileage", Double}, {"moving_time", Interval},
                     {"parking_time", Interval}, {"trips", Int32}, {"parkings", Int32}};
    // Mileage is 1.25 for a row, so 150 rows give 187.5 and 4 rows give 5. Even rows are trips,
    // hence the rounding up: 3 rows make 2 trips and 1 parking. The two times are fixed and do not
    // follow the row count.
    header.rows.append({object, QString::number(rows * 1.25), "7200", "3600", QString::number((rows + 1) / 2),
                        QString::number(rows / 2)});
    Table intervals;
    // The cells appended below must keep this order. A test also reaches into it by index: column
    // 6 is addr_start.
    intervals.fields = {{"kind", String},      {"time_start", UnixTime}, {"time_end", UnixTime},
                        {"duration", Interval}, {"lon_start", Double},   {"lat_start", Double},
                        {"addr_start", String}, {"lon_end", Double},     {"lat_end", Double},
                        {"addr_end", String},   {"mileage", Double},     {"max_speed", Double}};
    for (int i = 0; i < rows; ++i) {
        // Rows start 500 seconds apart and last 400, so they never overlap. Row 0 ends at
        // 00:06:40, and 150 rows end 74900 seconds after midnight, still inside the one-day
        // period.
        const uint start = DayStart + uint(i) * 500;
        const bool trip = i % 2 == 0;
        // A parking has no end address and no speed, which puts an empty text and a zero among the
        // cells. Addresses are numbered from 1, so the last of 150 rows reads "Тверская ул., 150".
        intervals.rows.append({trip ? "Поездка" : "Стоянка", QString::number(start), QString::number(start + 400),
                               "400", "37.61", "55.75", QStringLiteral("Москва, Тверская ул., %1").arg(i + 1), "37.62",
                               "55.76", trip ? QStringLiteral("Москва, Арбат, %1").arg(i + 1) : QString(), "1.25",
                               trip ? "64.4" : "0"});
    }
    return Report{QStringLiteral("Поездки и стоянки"), {header, intervals}};
}

// Returns the path of the new database, or an empty string after logging the fixture's error;
// callers test for empty. The period runs from midnight to the next midnight, which the reports
// are expected to show as the single day 01.03.2024.
QString writeDatabase(const QTemporaryDir &dir, const QString &name, const QList<Report> &reports)
{
    const QString path = dir.filePath(name);
    QString error;
    if (!ResultDbFixture::write(path, DayStart, DayStart + 86400, reports, &error)) {
        qWarning() << "fixture:" << error;
        return QString();
    }
    return path;
}

// Damages a valid database by removing one table. The name is joined straight into the SQL, so it
// must be a plain identifier such as "info" or "tbl_1".
bool dropTable(const QString &database, const QString &table)
{
    bool ok = false;
    {
        // The inner block ends the life of the handle before removeDatabase is called; Qt warns
        // that the connection is still in use if a QSqlDatabase or query for it remains. The name
        // "drop" is free again afterwards.
        QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "drop");
        sql.setDatabaseName(database);
        ok = sql.open() && QSqlQuery(sql).exec(QStringLiteral("DROP TABLE ") + table);
        sql.close();
    }
    QSqlDatabase::removeDatabase("drop");
    return ok;
}

// The arguments common to the runs; callers append the format and output options.
QStringList baseArguments(const QString &database, const QString &templateFile)
{
    return {"-tz", QString::number(ZoneMoscow), "-db", database, "-f", templateFile};
}

// A result row for every column a template's layout names, typed by the
// column's format: what the server's script for that template sends.
Table tableForLayout(const QJsonObject &layout, const QString &object)
{
    Table table;
    // The object column is added first whether or not the layout names it, and skipped in the
    // loop, so it cannot appear twice.
    table.fields.append({"object", String});
    QStringList row = {object};
    for (const QJsonValue &value : layout.value("columns").toArray()) {
        const QJsonObject column = value.toObject();
        const QString field = column.value("field").toString();
        if (field == QLatin1String("object"))
            continue;
        const QString format = column.value("format").toString();
        // Formats not listed below, and columns without a format, stay text. The field name inside
        // the cell makes each such value traceable to its column.
        int type = String;
        QString cell = QStringLiteral("текст %1").arg(field);
        if (format == QLatin1String("datetime") || format == QLatin1String("date")) {
            type = UnixTime;
            // 01:00 on 01.03.2024 in the test's zone, so it lies within the period that
            // writeDatabase stores.
            cell = QString::number(DayStart + 3600);
        } else if (format == QLatin1String("duration")) {
            type = Interval;
            cell = "5400";
        } else if (format == QLatin1String("number")) {
            type = Double;
            cell = "12.5";
        } else if (format == QLatin1String("integer")) {
            type = Int32;
            cell = "3";
        }
        // Field and cell are appended together, which keeps the row as long as the field list.
        table.fields.append({field, type});
        row.append(cell);
    }
    // Two equal rows, so that a table has more than a single line to list and total.
    table.rows = {row, row};
    return table;
}

} // namespace

// Runs the report generator the way the reports tab starts it, on result
// databases written the way the client writes them.
class TestReporterRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pdfHasTitlePeriodObjectTotalsAndPages();
    void pdfStartsEveryReportOnItsOwnPage();
    void spreadsheetHoldsSheetsAndValues();
    void spreadsheetNumbersWhateverTheLocale_data();
    void spreadsheetNumbersWhateverTheLocale();
    void previewEscapesTextAndShowsEveryReport();
    void defaultNameAndFolder();
    void everyFormatGetsTheUsualFileMode();
    void failures_data();
    void failures();
    void standardTemplates_data();
    void standardTemplates();

private:
    // Writes the reports into a result database and runs the generator on
    // it with the trips template; true when it succeeded.
    bool makeReport(const QString &dbName, const QList<Report> &reports, const QStringList &output, Run *run,
                    const QString &locale = QString());

    // Set in initTestCase, which Qt Test runs before the test functions; if it fails there, they
    // are not run.
    QString m_tripsTemplate;
    // Lives as long as the test object and is deleted with it. It holds the databases made through
    // makeReport and the data folder of most runs.
    QTemporaryDir m_dir;
};

void TestReporterRun::initTestCase()
{
    // Checks what the tests depend on up front, so a missing program, tool or template is reported
    // once by name and not as a series of puzzling failures later.
    QVERIFY2(QFileInfo(reporterProgram()).isExecutable(), "the reporter is not built");
    QVERIFY2(!tool("pdftotext").isEmpty() && !tool("pdfinfo").isEmpty() && !tool("pdftoppm").isEmpty(),
             "poppler-utils is missing (scripts/install-deps.sh)");
    QVERIFY(m_dir.isValid());
    m_tripsTemplate = templatesFolder() + QStringLiteral("/std_trips_parkings.conf");
    QVERIFY(QFileInfo::exists(m_tripsTemplate));
}

// When the database cannot be written, *run is left untouched: its exit code is still -1 and its
// err empty, and the reason is in the test log from writeDatabase. The caller picks a database
// name no other test uses, since the folder is shared.
bool TestReporterRun::makeReport(const QString &dbName, const QList<Report> &reports, const QStringList &output,
                                 Run *run, const QString &locale)
{
    const QString db = writeDatabase(m_dir, dbName, reports);
    if (db.isEmpty())
        return false;
    *run = runReporter(baseArguments(db, m_tripsTemplate) + output, m_dir.filePath("data"), locale);
    return run->exitCode == 0;
}

void TestReporterRun::pdfHasTitlePeriodObjectTotalsAndPages()
{
    // A fresh output folder for the test, so a file found there can only come from this run. The
    // name given with "-file" has spaces, parentheses and Cyrillic letters on purpose for the
    // check that it arrives intact.
    QTemporaryDir out;
    Run run;
    QVERIFY2(makeReport("pdf.db", {tripsReport("Камаз 001", 150)},
                        {"-e", "pdf", "-path", out.path(), "-file", "Поездки (Камаз 001)"}, &run),
             qPrintable(run.err));
    const QString pdf = out.filePath("Поездки (Камаз 001).pdf");
    QVERIFY(QFileInfo::exists(pdf));
    // The program prints the path of the file it wrote. It is compared in canonical form because
    // the temporary folder may be reached through a symbolic link.
    QCOMPARE(run.out.trimmed(), QFileInfo(pdf).canonicalFilePath());

    const QRegularExpressionMatch pages =
        QRegularExpression("Pages:\\s+(\\d+)").match(runTool("pdfinfo", {pdf}));
    QVERIFY(pages.hasMatch());
    const int pageCount = pages.captured(1).toInt();
    // 150 rows must spill over several pages, or the checks of the repeated header and the page
    // numbers would prove nothing.
    QVERIFY2(pageCount >= 3, qPrintable(pages.captured(0)));

    // "-layout" keeps the text placed as on the page, so words of one line stay together, and the
    // final "-" sends it to standard output, which runTool returns.
    const QString text = runTool("pdftotext", {"-layout", pdf, "-"});
    // The total is 150 * 1.25 with a decimal comma, and 00:06 is the end of the first row. In the
    // last text arg() replaces both %1 markers, giving for example "Страница 4 из 4".
    for (const QString &expected :
         {QStringLiteral("Поездки и стоянки"), QStringLiteral("Период: за 01.03.2024"),
          QStringLiteral("Объект: Камаз 001"), QStringLiteral("Пробег, км:"), QStringLiteral("187,5"),
          QStringLiteral("Итого"), QStringLiteral("01.03.2024 00:06"), QStringLiteral("Москва, Тверская ул., 150"),
          QStringLiteral("Страница 1 из %1").arg(pageCount), QStringLiteral("Страница %1 из %1").arg(pageCount)})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    QVERIFY2(!text.contains("lon_start"), "coordinates the layout leaves out are not shown");
    const QString secondPage = runTool("pdftotext", {"-layout", "-f", "2", "-l", "2", pdf, "-"});
    QVERIFY2(secondPage.contains("Длительность"), "the table header repeats on the next page");

    const QString png = artifactsFolder() + QStringLiteral("/report-trips-page1");
    // A picture from an earlier run would satisfy the size check below even if nothing was drawn
    // this time. "-singlefile" stops pdftoppm from adding a page number, so the name is known.
    QFile::remove(png + ".png");
    runTool("pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdf, png});
    QVERIFY2(QFileInfo(png + ".png").size() > 1000, "the first page was turned into a picture");
}

void TestReporterRun::pdfStartsEveryReportOnItsOwnPage()
{
    QTemporaryDir out;
    Run run;
    QVERIFY2(makeReport("two.db", {tripsReport("Камаз 001", 2), tripsReport("Газель 7", 2)},
                        {"-e", "pdf", "-path", out.path(), "-file", "two"}, &run),
             qPrintable(run.err));
    const QString pdf = out.filePath("two.pdf");
    // Two short reports fit on one page each, so exactly 2 pages are expected. The line end in the
    // pattern keeps 20 or 25 from matching.
    QVERIFY(runTool("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+2\\n")));
    const QString first = runTool("pdftotext", {"-f", "1", "-l", "1", pdf, "-"});
    const QString second = runTool("pdftotext", {"-f", "2", "-l", "2", pdf, "-"});
    // The object's name tells the reports apart, as both have the same title. The page count runs
    // through the whole document, so the second report starts at page 2 of 2.
    QVERIFY(first.contains("Объект: Камаз 001"));
    QVERIFY(!first.contains("Газель 7"));
    QVERIFY(second.contains("Объект: Газель 7"));
    QVERIFY(second.contains("Страница 2 из 2"));
}

void TestReporterRun::spreadsheetHoldsSheetsAndValues()
{
    QTemporaryDir out;
    Report second = tripsReport("Газель 7", 3);
    // A different name for the second report lets the workbook check below, with its closing
    // quote, match the first sheet alone.
    second.name = QStringLiteral("Поездки и стоянки, второй");
    Run run;
    QVERIFY2(makeReport("xlsx.db", {tripsReport("Камаз 001", 4), second},
                        {"-e", "xls", "-path", out.path(), "-file", "trips"}, &run),
             qPrintable(run.err));
    const QString xlsx = out.filePath("trips.xlsx");
    QVERIFY(QFileInfo::exists(xlsx));
    // Hidden files are listed too, so a leftover temporary file would raise the count above 1.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    const QString workbook = QString::fromUtf8(zipEntry(xlsx, "xl/workbook.xml"));
    QVERIFY2(workbook.contains("name=\"Поездки и стоянки\""), qPrintable(workbook));
    // The space after the tag name keeps the enclosing "<sheets>" element out of the count.
    QCOMPARE(workbook.count("<sheet "), 2);
    // An xlsx file keeps repeated texts in one shared table and cells refer to it by index, so
    // texts are looked for here and numbers in the sheets.
    const QString strings = QString::fromUtf8(zipEntry(xlsx, "xl/sharedStrings.xml"));
    for (const QString &expected : {QStringLiteral("Объект: Камаз 001"), QStringLiteral("Объект: Газель 7"),
                                    QStringLiteral("Длительность"), QStringLiteral("Москва, Арбат, 3")})
        QVERIFY2(strings.contains(expected), qPrintable(expected));
    const QString sheet1 = QString::fromUtf8(zipEntry(xlsx, "xl/worksheets/sheet1.xml"));
    QVERIFY2(sheet1.contains("<v>1.25</v>"), "mileage is a number cell");
    QVERIFY2(sheet1.contains("SUM("), "totals are formulas");
    // 4 * 1.25 = 5. The value is stored next to the formula, so a reader that does not calculate
    // still finds the total.
    QVERIFY2(sheet1.contains("<v>5</v>"), "the mileage total of four rows");
    // 01.03.2024 00:00 of the user's zone, as a spreadsheet day number.
    QVERIFY2(sheet1.contains("<v>45352</v>"), "times are date cells");
    const QString sheet2 = QString::fromUtf8(zipEntry(xlsx, "xl/worksheets/sheet2.xml"));
    // 3 * 1.25 = 3.75. Rows taken from the first report would give 5 here.
    QVERIFY2(sheet2.contains("<v>3.75</v>"), "the second report's own rows (its tables follow the first's)");
}

void TestReporterRun::spreadsheetNumbersWhateverTheLocale_data()
{
    // Russian writes a decimal comma, which would spoil the numbers in the XML if the locale
    // leaked into them; the C locale is the control case.
    QTest::addColumn<QString>("locale");
    QTest::newRow("russian") << "ru_RU.UTF-8";
    QTest::newRow("c") << "C.UTF-8";
}

void TestReporterRun::spreadsheetNumbersWhateverTheLocale()
{
    QFETCH(QString, locale);
    // Without the locale the program would run under C and show nothing.
    const QByteArray previous = std::setlocale(LC_NUMERIC, nullptr);
    const bool known = std::setlocale(LC_NUMERIC, locale.toLatin1().constData()) != nullptr;
    // Restored before the possible skip, so the probe does not change how the test process itself
    // handles numbers. The old name was copied into a QByteArray because setlocale may reuse the
    // memory it points to.
    std::setlocale(LC_NUMERIC, previous.constData());
    if (!known)
        QSKIP("the locale is not generated on this machine (scripts/install-deps.sh makes it)");

    QTemporaryDir out;
    Run run;
    // The data tag is part of the database name, so the two rows of data do not meet in the shared
    // folder.
    QVERIFY2(makeReport(QStringLiteral("locale-%1.db").arg(QTest::currentDataTag()), {tripsReport("Камаз 001", 4)}, {"-e", "xls", "-path", out.path(), "-file", "t"},
                        &run, locale),
             qPrintable(run.err));
    const QString sheet = QString::fromUtf8(zipEntry(out.filePath("t.xlsx"), "xl/worksheets/sheet1.xml"));
    QVERIFY(!sheet.isEmpty());
    // Every value and every column width reads back as a number with a point.
    QStringList numbers;
    // Matches either a cell value or a width attribute; the group that took part holds the number.
    // An empty value leaves both groups empty, and the empty string then fails the conversion
    // below.
    const QRegularExpression cells(QStringLiteral("<v>([^<]*)</v>|width=\"([^\"]*)\""));
    for (auto match = cells.globalMatch(sheet); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        numbers.append(m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    }
    // Guards against a pattern that finds next to nothing, in which case the loop below would pass
    // without checking much.
    QVERIFY(numbers.size() > 10);
    for (const QString &number : qAsConst(numbers)) {
        bool ok = false;
        number.toDouble(&ok);
        QVERIFY2(ok, qPrintable(QStringLiteral("not a number: ") + number));
    }
    QVERIFY2(numbers.contains(QStringLiteral("1.25")), "the first row's mileage");
    QVERIFY2(numbers.contains(QStringLiteral("5")), "the mileage total");
}

void TestReporterRun::previewEscapesTextAndShowsEveryReport()
{
    QTemporaryDir folder;
    Report first = tripsReport("<b>x</b>", 2);
    first.name = QStringLiteral("<b>x</b> отчет");
    // Table 1 holds the rows and column 6 is addr_start. The text carries angle brackets, an
    // ampersand and quotes, so that each kind of escaping is seen in a cell as well as in the
    // title and object name.
    first.tables[1].rows[0][6] = QStringLiteral("<script>alert(1)</script> & \"кавычки\"");
    Report second = tripsReport("Газель 7", 1);
    const QString db = writeDatabase(folder, "rpt0.db", {first, second});
    QVERIFY(!db.isEmpty());
    const QString bare = folder.filePath("bare.conf");
    {
        // The block closes the file, and so flushes it, before the program reads it. The template
        // has a name and script but no layout.
        QFile file(bare);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"name": "Без разметки", "script": "x"})");
    }
    const Run run = runReporter(baseArguments(db, bare) + QStringList{"-e", "lm"}, m_dir.filePath("data"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Without "-path" the preview is written beside the database under the same base name: rpt0.db
    // gives rpt0.html.
    const QString html = readFile(folder.filePath("rpt0.html"));
    QVERIFY(!html.isEmpty());
    QVERIFY2(!html.contains("<b>x</b>"), "texts of the result are escaped");
    QVERIFY(!html.contains("<script>"));
    // The absence checks above would also pass if the text were dropped, so the escaped forms must
    // be present too.
    QVERIFY(html.contains("&lt;b&gt;x&lt;/b&gt; отчет"));
    QVERIFY(html.contains("Объект: &lt;b&gt;x&lt;/b&gt;"));
    QVERIFY(html.contains("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;кавычки&quot;"));
    QVERIFY2(html.contains("<h1>Поездки и стоянки</h1>"), "the second report has its own section");
    QVERIFY(html.contains("Объект: Газель 7"));
    // Without a layout every stored column is shown, under a readable title.
    QVERIFY2(html.contains("<th>Долгота</th>"), "without a layout every stored column is shown");
    QVERIFY2(html.contains("<th>Начало</th>") && !html.contains("<th>time_start</th>"), "readable column titles");
    QVERIFY2(html.contains("Период: за 01.03.2024"), "the period in the user's zone");
}

void TestReporterRun::defaultNameAndFolder()
{
    QTemporaryDir home;
    QTemporaryDir out;
    const QString db = writeDatabase(m_dir, "naming.db", {tripsReport("Камаз: 5", 2)});
    QVERIFY(!db.isEmpty());
    Run run = runReporter(baseArguments(db, m_tripsTemplate) + QStringList{"-e", "pdf", "-path", out.path()},
                          m_dir.filePath("data"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The default name is built from title, object and period. The colon in "Камаз: 5" comes out
    // as a dash. On failure the message lists what was written instead.
    QVERIFY2(QFileInfo::exists(out.filePath("Поездки и стоянки (Камаз- 5) за 01.03.2024.pdf")),
             qPrintable(QDir(out.path()).entryList().join(',')));

    // Without "-path" a file goes to the user's documents folder.
    QProcess process;
    // Started directly because runReporter sets neither HOME nor XDG_CONFIG_HOME. Qt looks for the
    // documents folder in a user-dirs.dirs file under the config folder and otherwise takes
    // Documents under HOME; the config folder named here does not exist, so the second applies.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("REPORTER_NO_OPEN", "1");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    process.setProcessEnvironment(env);
    QDir(home.path()).mkpath("Documents");
    process.start(reporterProgram(), baseArguments(db, m_tripsTemplate) + QStringList{"-e", "xls", "-file", "r"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(QFileInfo::exists(home.filePath("Documents/r.xlsx")), qPrintable(process.readAllStandardError()));
}

void TestReporterRun::everyFormatGetsTheUsualFileMode()
{
    QTemporaryDir out;
    // A file made the ordinary way: the mode the user's umask gives.
    QFile probe(out.filePath("probe"));
    QVERIFY(probe.open(QIODevice::WriteOnly));
    probe.close();
    // Files made through a temporary file usually come out readable by the owner alone, so
    // comparing with an ordinary file tells whether a report got the same rights as any other.
    const QFileDevice::Permissions usual = probe.permissions();
    // The option value and the file extension differ for two of the formats: "xls" yields .xlsx
    // and "lm" yields .html.
    const QList<QPair<QString, QString>> formats{{"pdf", "pdf"}, {"xls", "xlsx"}, {"lm", "html"}};
    for (const auto &format : formats) {
        Run run;
        QVERIFY2(makeReport(QStringLiteral("mode-") + format.first + ".db", {tripsReport("Камаз 001", 2)},
                            {"-e", format.first, "-path", out.path(), "-file", format.first}, &run),
                 qPrintable(run.err));
        const QString written = out.filePath(format.first + "." + format.second);
        QCOMPARE(QFileInfo(written).permissions(), usual);
    }
    // Nothing but the reports and the probe is left behind.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void TestReporterRun::failures_data()
{
    // "kind" selects how failures() prepares the input, and "extra" holds the options, where <out>
    // and <readonly> are filled in later. The expected codes fall into groups: 1 for a wrong
    // command line, 2 for an unusable database or template, 3 for an output that cannot be
    // written.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("no-database") << "missing-db" << QStringList{"-e", "pdf"} << 2 << "result database not found";
    QTest::newRow("garbage-file") << "garbage-db" << QStringList{"-e", "pdf"} << 2 << "not an SQLite database";
    // SQLite opens a file of zero length as a valid database without tables, so this case needs
    // its own message apart from the garbage one.
    QTest::newRow("empty-file") << "empty-db" << QStringList{"-e", "pdf"} << 2 << "result database is empty";
    QTest::newRow("no-info-table") << "no-info" << QStringList{"-e", "pdf"} << 2 << "no table \"info\"";
    QTest::newRow("empty-tables") << "empty-tables" << QStringList{"-e", "pdf"} << 2 << "holds no rows";
    QTest::newRow("missing-table") << "missing-table" << QStringList{"-e", "pdf"} << 2 << "tbl_1";
    QTest::newRow("missing-template") << "missing-template" << QStringList{"-e", "pdf"} << 2
                                      << "report template not found";
    QTest::newRow("corrupt-template") << "corrupt-template" << QStringList{"-e", "pdf"} << 2 << "not a JSON object";
    QTest::newRow("unknown-format") << "ok" << QStringList{"-e", "doc"} << 1 << "unknown output format \"doc\"";
    QTest::newRow("unknown-option") << "ok" << QStringList{"-e", "pdf", "--force"} << 1 << "unknown option \"--force\"";
    // <out> exists but "nowhere" inside it does not, so the error must come from the missing
    // folder.
    QTest::newRow("missing-folder") << "ok" << QStringList{"-e", "pdf", "-path", "<out>/nowhere"} << 3
                                    << "output folder does not exist";
    QTest::newRow("unwritable-folder") << "ok" << QStringList{"-e", "pdf", "-path", "<readonly>"} << 3
                                       << "cannot write";
    QTest::newRow("name-leaves-folder") << "ok" << QStringList{"-e", "xls", "-path", "<out>", "-file", "../escape"}
                                        << 3 << "plain file name";
}

void TestReporterRun::failures()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // A new folder for each data row holds everything: database, templates, output and log. The
    // checks at the end can therefore demand that nothing else was left.
    QTemporaryDir work;
    const QString out = work.filePath("out");
    QDir().mkpath(out);
    // Root writes into any folder; the kernel's own file system refuses it.
    const QString readonly = geteuid() == 0 ? QStringLiteral("/proc") : work.filePath("readonly");
    if (geteuid() != 0) {
        QDir().mkpath(readonly);
        // Read and execute without write lets the owner list and enter the folder but not create
        // files in it.
        QFile::setPermissions(readonly, QFile::ReadOwner | QFile::ExeOwner);
    }
    QString db = work.filePath("rpt0.db");
    QString tpl = m_tripsTemplate;
    if (kind == QLatin1String("garbage-db") || kind == QLatin1String("empty-db")) {
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("garbage-db"))
            file.write(QByteArray(4096, '\x5a'));
    } else if (kind == QLatin1String("empty-tables")) {
        Report report = tripsReport("Камаз 001", 1);
        // Both tables are cleared but keep their columns, so the database is well formed and fails
        // for having no rows.
        report.tables[0].rows.clear();
        report.tables[1].rows.clear();
        QVERIFY(!writeDatabase(work, "rpt0.db", {report}).isEmpty());
    } else if (kind == QLatin1String("no-info") || kind == QLatin1String("missing-table")) {
        QVERIFY(!writeDatabase(work, "rpt0.db", {tripsReport("Камаз 001", 1)}).isEmpty());
        QVERIFY(dropTable(db, kind == QLatin1String("no-info") ? "info" : "tbl_1"));
    } else if (kind != QLatin1String("missing-db")) {
        // The remaining kinds get a valid database, so that the template or the options are the
        // one thing wrong. Just "missing-db" leaves the path without a file.
        QVERIFY(!writeDatabase(work, "rpt0.db", {tripsReport("Камаз 001", 1)}).isEmpty());
    }
    if (kind == QLatin1String("missing-template")) {
        tpl = work.filePath("gone.conf");
    } else if (kind == QLatin1String("corrupt-template")) {
        tpl = work.filePath("broken.conf");
        QFile file(tpl);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The object is cut off after its first member, so the parser reaches the end of the text
        // too early.
        file.write("{\"name\": \"Сломан\", ");
    }
    extra.replaceInStrings("<out>", out);
    extra.replaceInStrings("<readonly>", readonly);

    // A data folder of its own means the log holds messages of this run alone.
    const QString dataHome = work.filePath("data");
    const Run run = runReporter(baseArguments(db, tpl) + extra, dataHome);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // The message must reach both standard error and the log.
    const QString log = readFile(dataHome + QStringLiteral("/Quillmar/reporter.log"));
    QVERIFY2(log.contains(message), qPrintable(log));
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Looks one level above the output folder, where "../escape" would land, and also catches a
    // report written beside the database. The patterns leave out the input files placed there by
    // the test.
    QCOMPARE(QDir(work.path()).entryList({"*.pdf", "*.xlsx", "*.html", "escape*"}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestReporterRun::standardTemplates_data()
{
    QTest::addColumn<QString>("file");
    const QStringList files = QDir(templatesFolder()).entryList({"*.conf"}, QDir::Files, QDir::Name);
    // A template added to or lost from the folder fails here until the number is changed. Without
    // it an empty folder would give no rows to test.
    QCOMPARE(files.size(), 4);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << file;
}

void TestReporterRun::standardTemplates()
{
    QFETCH(QString, file);
    const QString path = templatesFolder() + QLatin1Char('/') + file;
    QFile conf(path);
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QJsonParseError parseError;
    const QJsonObject root = QJsonDocument::fromJson(conf.readAll(), &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QVERIFY(!root.value("name").toString().isEmpty());
    QVERIFY(!root.value("script").toString().isEmpty());
    // The three formats the other tests run with must be offered by each template.
    for (const QString &format : {QStringLiteral("lm"), QStringLiteral("pdf"), QStringLiteral("xls")})
        QVERIFY(root.value("formats").toArray().contains(format));
    for (const QJsonValue &value : root.value("controls").toArray()) {
        const QJsonObject control = value.toObject();
        // Defaults must be strings whatever the control type, so a number or true written without
        // quotes in the template fails the loop below.
        QVERIFY(QStringList({"lineedit", "checkbox", "spinbox", "spinboxd"}).contains(control.value("type").toString()));
        for (const char *key : {"name", "id", "default"})
            QVERIFY2(control.value(QLatin1String(key)).isString(), key);
    }

    // A result shaped as the layout describes renders with every column found.
    QList<Table> tables;
    for (const QJsonValue &layout : root.value("report").toObject().value("tables").toArray())
        tables.append(tableForLayout(layout.toObject(), QStringLiteral("Камаз 001")));
    QVERIFY(!tables.isEmpty());
    QTemporaryDir out;
    // The report is stored without a name, so the heading checked below has to come from the title
    // in the template's layout.
    const QString db = writeDatabase(out, "std.db", {Report{QString(), tables}});
    QVERIFY(!db.isEmpty());
    const Run run = runReporter(baseArguments(db, path) + QStringList{"-e", "lm", "-debug"}, m_dir.filePath("data"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // A run can succeed and still complain about a column it did not find, so the exit code alone
    // is not enough.
    QVERIFY2(!run.err.contains("lacks") && !run.err.contains("Unknown"), qPrintable(run.err));
    const QString html = readFile(out.filePath("std.html"));
    QVERIFY(html.contains(QStringLiteral("<h1>%1</h1>").arg(root.value("report").toObject().value("title").toString())));
    QVERIFY(html.contains("Объект: Камаз 001"));
    QVERIFY(html.contains("Итого"));
}

// Supplies main() with a QCoreApplication, so the test needs no display. The .moc include after it
// is required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestReporterRun)
#include "tst_reporterrun.moc"
