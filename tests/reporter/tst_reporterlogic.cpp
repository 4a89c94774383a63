/*
 * Checks the report generator's classes directly, with small inputs built in memory. Most checks
 * are pairs: a _data slot fills a table of named rows, and QtTest runs the slot of the same base
 * name once for each row, which fetches the columns by name and compares the results. Rows that
 * expect a failure hold a fragment of the error message instead of a result. The slots share no
 * state, so a new case is usually just one more row, provided its values follow the order of the
 * addColumn calls.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "outputtarget.h"
#include "reportdocument.h"
#include "reporteroptions.h"
#include "reporttemplate.h"
#include "resultdatabase.h"
#include "xlsxreportwriter.h"

// The generator's logic without running the program: the command line, how
// cells, periods and file names are written, and where files may go.
class TestReporterLogic : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds these slots by name: the _data suffix ties a table to its test, so both must be
    // renamed together. sheetNames has no table and runs once.
    void parseOptions_data();
    void parseOptions();
    void formatValue_data();
    void formatValue();
    void periodText_data();
    void periodText();
    void outputTarget_data();
    void outputTarget();
    void sheetNames();
    void columnsWithoutLayout_data();
    void columnsWithoutLayout();
    void numbersRoundedOnceWhereShown_data();
    void numbersRoundedOnceWhereShown();
    void subjectLine_data();
    void subjectLine();
};

void TestReporterLogic::parseOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");   // format/tz/path/file/debug, or a part of the error

    // A complete valid command line; rows add to it, or spell out their own list when a required
    // option has to be wrong or absent.
    const QStringList base = {"-tz", "10800", "-db", "/d/rpt0.db", "-f", "/t/a.conf"};
    QTest::newRow("preview-default") << base << true << "lm/10800///0";
    // The double slash in the expected text is the separator followed by the folder's own leading
    // slash.
    QTest::newRow("pdf-with-folder-and-debug")
        << (base + QStringList{"-e", "pdf", "-path", "/out", "-file", "Отчет (Камаз) за 01 мар 2024", "-debug"})
        << true << "pdf/10800//out/Отчет (Камаз) за 01 мар 2024/1";
    // The zone's value starts with a dash, yet must be read as a value and not as another option.
    QTest::newRow("negative-zone") << QStringList{"-tz", "-18000", "-db", "a", "-f", "b", "-e", "xls"} << true
                                   << "xls/-18000///0";
    QTest::newRow("unknown-option") << (base + QStringList{"-x"}) << false << "unknown option \"-x\"";
    QTest::newRow("unknown-format") << (base + QStringList{"-e", "docx"}) << false << "unknown output format";
    // Here -path is the last argument, so nothing follows it to be its value.
    QTest::newRow("value-missing") << (base + QStringList{"-path"}) << false << "-path needs a value";
    QTest::newRow("zone-not-number") << QStringList{"-tz", "3h", "-db", "a", "-f", "b"} << false << "-tz needs";
    // A well-formed number is not enough: 999999 seconds is over 277 hours, far outside any real
    // zone offset.
    QTest::newRow("zone-out-of-range") << QStringList{"-tz", "999999", "-db", "a", "-f", "b"} << false << "-tz needs";
    QTest::newRow("database-missing") << QStringList{"-tz", "0", "-f", "b"} << false << "-db is required";
    // The base list already holds -db, so the added one is the repeat.
    QTest::newRow("given-twice") << (base + QStringList{"-db", "x"}) << false << "given twice";
    // With everything absent, the missing zone is the error reported.
    QTest::newRow("empty") << QStringList() << false << "-tz is required";
}

void TestReporterLogic::parseOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    ReporterOptions options;
    QString error;
    QCOMPARE(ReporterOptions::parse(arguments, &options, &error), ok);
    // After an expected failure only the message matters; the options are not examined.
    if (!ok) {
        QVERIFY2(error.contains(expected), qPrintable(error));
        return;
    }
    // Folding the options into one string lets a single column cover five fields. For the base
    // list the folder and file are empty and debug is off, which gives lm/10800///0.
    const QString got = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(ReporterOptions::formatName(options.format))
                            .arg(options.timeZone)
                            .arg(options.outputFolder, options.outputFile)
                            .arg(options.debug ? 1 : 0);
    QCOMPARE(got, expected);
}

void TestReporterLogic::formatValue_data()
{
    QTest::addColumn<QVariant>("value");
    // Enum values travel as int, so that the table needs no metatype registered for CellFormat;
    // the test casts them back.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("timeZone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");

    // Hours do not wrap at 24: 90061 = 25 * 3600 + 61, hence 25:01:01.
    QTest::newRow("duration-over-a-day") << QVariant(90061) << int(CellFormat::Duration) << 0 << 0 << "25:01:01"
                                         << true;
    // The sign stands once in front of the whole text, and the parts are those of 61 seconds.
    QTest::newRow("duration-negative") << QVariant(-61) << int(CellFormat::Duration) << 0 << 0 << "-0:01:01" << true;
    // The value is 29.02.2024 21:00 UTC; the 10800 second offset moves it to midnight of the next
    // day.
    QTest::newRow("datetime-in-user-zone") << QVariant(qlonglong(1709240400)) << int(CellFormat::DateTime) << 0
                                           << 10800 << "01.03.2024 00:00" << true;
    // Midnight UTC on 1 March is 23:00 the day before at UTC-1, so the zone must be applied before
    // the time of day is dropped.
    QTest::newRow("date-west-of-utc") << QVariant(qlonglong(1709251200)) << int(CellFormat::Date) << 0 << -3600
                                      << "29.02.2024" << true;
    // Decimals are set off by a comma whatever the value's own type, as the next row shows for a
    // number that arrives as text.
    QTest::newRow("number-rounded") << QVariant(12.46) << int(CellFormat::Number) << 1 << 0 << "12,5" << true;
    QTest::newRow("number-from-text") << QVariant("3.5") << int(CellFormat::Number) << 2 << 0 << "3,50" << true;
    // Rounded to the nearest integer; truncation would give 7.
    QTest::newRow("integer-from-double") << QVariant(7.6) << int(CellFormat::Integer) << 0 << 0 << "8" << true;
    // Text that is no number passes through unchanged and clears isNumber, even in a Number
    // column.
    QTest::newRow("number-not-a-number") << QVariant("n/a") << int(CellFormat::Number) << 2 << 0 << "n/a" << false;
    QTest::newRow("bool-text") << QVariant("true") << int(CellFormat::Bool) << 0 << 0 << "Да" << false;
    QTest::newRow("bool-zero") << QVariant("0") << int(CellFormat::Bool) << 0 << 0 << "Нет" << false;
    // Nulls give an empty cell, not 0, and are not marked as numbers even under the Number format.
    QTest::newRow("null-text") << QVariant(QVariant::String) << int(CellFormat::Text) << 0 << 0 << "" << false;
    QTest::newRow("null-number") << QVariant(QVariant::Double) << int(CellFormat::Number) << 2 << 0 << "" << false;
    QTest::newRow("markup-kept-as-text") << QVariant("<b>x</b>") << int(CellFormat::Text) << 0 << 0 << "<b>x</b>"
                                         << false;
}

void TestReporterLogic::formatValue()
{
    QFETCH(QVariant, value);
    QFETCH(int, format);
    QFETCH(int, decimals);
    QFETCH(int, timeZone);
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    DocCell cell;
    // The text comes back twice, as the return value and in the cell, and both must agree.
    QCOMPARE(ReportDocument::formatValue(value, CellFormat(format), decimals, timeZone, &cell), text);
    QCOMPARE(cell.text, text);
    QCOMPARE(cell.isNumber, isNumber);
}

void TestReporterLogic::periodText_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QString>("text");

    const qint64 midnight = 1709240400; // 01.03.2024 00:00 at UTC+3
    // A start at midnight with an end at the next midnight, or at 23:59 (86340 seconds later),
    // shortens to a single date. At 23:58 (86280) the full form returns.
    QTest::newRow("whole-day") << midnight << midnight + 86400 << "за 01.03.2024";
    QTest::newRow("day-to-23-59") << midnight << midnight + 86340 << "за 01.03.2024";
    QTest::newRow("day-to-23-58") << midnight << midnight + 86280 << "с 01.03.2024 00:00 по 01.03.2024 23:58";
    // A period that closes at midnight names the last day as the form's end
    // field shows it.
    QTest::newRow("two-days") << midnight + 3600 << midnight + 2 * 86400 << "с 01.03.2024 01:00 по 02.03.2024 23:59";
    QTest::newRow("week-to-midnight") << midnight << midnight + 7 * 86400 << "с 01.03.2024 00:00 по 07.03.2024 23:59";
    // The closing midnight is pulled back here too, but a start at 10:00 rules out the short form.
    QTest::newRow("evening-to-midnight") << midnight + 36000 << midnight + 86400
                                         << "с 01.03.2024 10:00 по 01.03.2024 23:59";
    // Only an end at midnight is pulled back; noon is written as it is.
    QTest::newRow("two-days-to-noon") << midnight << midnight + 86400 + 43200
                                      << "с 01.03.2024 00:00 по 02.03.2024 12:00";
    // An empty period keeps its end: moving it back to 23:59 would put the end before the start.
    QTest::newRow("empty-at-midnight") << midnight << midnight << "с 01.03.2024 00:00 по 01.03.2024 00:00";
}

void TestReporterLogic::periodText()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QString, text);
    // The fixed 10800 matches the zone in which the table's midnight was chosen.
    QCOMPARE(ReportDocument::periodText(start, end, 10800), text);
}

void TestReporterLogic::outputTarget_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");      // expected file name, or a part of the error

    QTest::newRow("given-name") << int(ReporterOptions::Format::Pdf) << "Отчет за 01 мар 2024" << true
                                << "Отчет за 01 мар 2024.pdf";
    // The extension is recognised regardless of case, and the name keeps its given spelling.
    QTest::newRow("extension-not-doubled") << int(ReporterOptions::Format::Spreadsheet) << "a.XLSX" << true << "a.XLSX";
    // With no name given, one is made from the title, object and period set in the test. The
    // object's "Камаз: 1" appears as "Камаз- 1", since the colon is replaced.
    QTest::newRow("default-name") << int(ReporterOptions::Format::Pdf) << "" << true
                                  << "Суточный пробег (Камаз- 1) за 01.03.2024.pdf";
    QTest::newRow("parent-folder") << int(ReporterOptions::Format::Pdf) << "../escape" << false << "plain file name";
    QTest::newRow("absolute") << int(ReporterOptions::Format::Pdf) << "/tmp/x" << false << "plain file name";
    // Backslashes are refused on every platform, including those where they are legal in a file
    // name.
    QTest::newRow("backslash") << int(ReporterOptions::Format::Pdf) << "..\\x" << false << "plain file name";
    QTest::newRow("dot-dot") << int(ReporterOptions::Format::Pdf) << ".." << false << "plain file name";
    QTest::newRow("control-character") << int(ReporterOptions::Format::Pdf) << "a\nb" << false << "plain file name";
    // 200 Cyrillic letters take 400 bytes in UTF-8, so a name can be too long although its
    // character count looks modest.
    QTest::newRow("too-long") << int(ReporterOptions::Format::Pdf) << QString(200, QChar(0x0416)) << false
                              << "plain file name";
}

void TestReporterLogic::outputTarget()
{
    QFETCH(int, format);
    QFETCH(QString, file);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    // A new folder for each row, deleted with its contents when the test function returns.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ReporterOptions options;
    options.format = ReporterOptions::Format(format);
    options.outputFolder = dir.path();
    options.outputFile = file;
    ReportDocument document;
    DocReport report;
    report.title = QStringLiteral("Суточный пробег");
    report.object = QStringLiteral("Камаз: 1");
    report.period = QStringLiteral("за 01.03.2024");
    document.reports.append(report);
    QString path, error;
    QCOMPARE(OutputTarget::resolve(options, document, &path, &error), ok);
    if (!ok) {
        QVERIFY2(error.contains(name), qPrintable(error));
        return;
    }
    QCOMPARE(QFileInfo(path).fileName(), name);
    // absolutePath() does not follow links, so the resolved path must already be canonical.
    // Comparing with dir.path() itself would fail where the temporary folder is reached through a
    // symbolic link.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).canonicalFilePath());
}

void TestReporterLogic::columnsWithoutLayout_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("format");
    // The value is 14.12.2026 00:00 UTC, large enough to read as a moment in time. Compare the
    // point_start row, whose 12 under a similar name and the same type stays a plain integer.
    QTest::newRow("period-start-is-a-time") << "period_start" << "INTEGER" << QVariant(1797206400) << "Начало"
                                            << int(CellFormat::DateTime);
    QTest::newRow("time-of-an-event") << "time" << "INTEGER" << QVariant(1797206400) << "Время"
                                      << int(CellFormat::DateTime);
    // Both this name and the one above contain "time"; the name alone separates a length from a
    // moment, as both are INTEGER columns.
    QTest::newRow("moving-time-is-a-length") << "moving_time" << "INTEGER" << QVariant(3600) << "В движении"
                                             << int(CellFormat::Duration);
    // A name ending in start is not taken for a time when it belongs to a known quantity.
    QTest::newRow("fuel-at-start-is-litres") << "fuel_start" << "DOUBLE PRECISION" << QVariant(55.5)
                                             << "Топливо в начале, л" << int(CellFormat::Number);
    QTest::newRow("small-start-is-no-time") << "point_start" << "INTEGER" << QVariant(12) << "Point start"
                                            << int(CellFormat::Integer);
    QTest::newRow("longitude") << "lon_start" << "DOUBLE PRECISION" << QVariant(49.1) << "Долгота"
                               << int(CellFormat::Number);
    // Without a known title the field name is used, with underscores turned into spaces and the
    // first letter raised.
    QTest::newRow("unknown-name-reads-as-words") << "engine_hours_total" << "TEXT" << QVariant("x")
                                                 << "Engine hours total" << int(CellFormat::Text);
}

// A template without a layout of its own still gets readable titles, and
// times and lengths in their formats, told by the standard columns' names.
void TestReporterLogic::columnsWithoutLayout()
{
    QFETCH(QString, field);
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    QFETCH(QString, title);
    QFETCH(int, format);
    ResultTable table;
    table.columns = QStringList{field};
    table.declaredTypes = QStringList{type};
    // The second row holds a null, so the format has to be settled with an empty cell present in
    // the column.
    table.rows = {{value}, {QVariant()}};
    ResultReport report;
    report.name = QStringLiteral("Отчет");
    report.tables = {table};
    // Only the name is set; having no table layouts is what makes build() choose titles and
    // formats by itself.
    ReportTemplate bare;
    bare.name = QStringLiteral("Без разметки");
    const ReportDocument document = ReportDocument::build({report}, bare, 0, 0);
    // QCOMPARE returns from the test on a mismatch, so first() below is never called on an empty
    // list.
    QCOMPARE(document.reports.size(), 1);
    const DocColumn &column = document.reports.first().tables.first().columns.first();
    QCOMPARE(column.title, title);
    QCOMPARE(int(column.format), format);
    // The offset passed to build() is 0, so the expected text is in UTC. The table's DateTime rows
    // all use the same value, which allows one fixed text here.
    if (format == int(CellFormat::DateTime))
        QCOMPARE(document.reports.first().tables.first().rows.first().first().text, QStringLiteral("14.12.2026 00:00"));
}

void TestReporterLogic::numbersRoundedOnceWhereShown_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("total");
    // The stored value has many more digits than are shown; cell and total both end at the
    // column's two decimals.
    QTest::newRow("rate-with-two-decimals") << QVariantList{30.080560581788006} << 2 << QStringList{"30,08"} << "30,08";
    QTest::newRow("rate-sent-as-text") << QVariantList{"30.080560581788006"} << 2 << QStringList{"30,08"} << "30,08";
    // The total adds the values as stored, not as shown.
    QTest::newRow("small-remainders-add-up") << QVariantList{1.04, 1.04, 1.04} << 1 << QStringList{"1,0", "1,0", "1,0"}
                                             << "3,1";
    // 2 * 2.46 = 4.92 shows as 4,9, while the shown cells would add up to 5,0.
    QTest::newRow("rounded-up-halves-do-not-add-up") << QVariantList{2.46, 2.46} << 1 << QStringList{"2,5", "2,5"}
                                                     << "4,9";
}

// A figure is rounded once, to its column's decimals, where the report shows
// it; the totals under a column add the unrounded values.
void TestReporterLogic::numbersRoundedOnceWhereShown()
{
    QFETCH(QVariantList, values);
    QFETCH(int, decimals);
    QFETCH(QStringList, cells);
    QFETCH(QString, total);
    ResultTable table;
    table.columns = QStringList{QStringLiteral("day"), QStringLiteral("consumed")};
    table.declaredTypes = QStringList{QStringLiteral("INTEGER"), QStringLiteral("DOUBLE PRECISION")};
    // The day is the same in each row; only the second column varies and is checked.
    for (const QVariant &value : qAsConst(values))
        table.rows.append({QVariant(1797206400), value});
    ResultReport report;
    report.name = QStringLiteral("Отчет");
    report.tables = {table};
    ReportTemplate tpl;
    tpl.name = QStringLiteral("Расход");
    // Layout columns name their source through field, which must match the entries of
    // table.columns.
    TableLayout layout;
    ColumnLayout day;
    day.field = QStringLiteral("day");
    day.format = CellFormat::Date;
    ColumnLayout consumed;
    consumed.field = QStringLiteral("consumed");
    consumed.format = CellFormat::Number;
    consumed.decimals = decimals;
    // Only this column asks for a total, so the first cell of the totals row is free for the label
    // checked below.
    consumed.total = 1;
    layout.columns = {day, consumed};
    tpl.tables = {layout};
    const ReportDocument document = ReportDocument::build({report}, tpl, 0, 0);
    QCOMPARE(document.reports.size(), 1);
    const DocTable &shown = document.reports.first().tables.first();
    QStringList texts;
    for (const QVector<DocCell> &row : shown.rows)
        texts.append(row.value(1).text);
    QCOMPARE(texts, cells);
    // Checked before at(0) and at(1), which assert on an index out of range.
    QCOMPARE(shown.totals.size(), 2);
    QCOMPARE(shown.totals.at(0).text, QStringLiteral("Итого"));
    QCOMPARE(shown.totals.at(1).text, total);
}

void TestReporterLogic::subjectLine_data()
{
    QTest::addColumn<QString>("kind"); // the target's kind; empty: no table "target"
    QTest::addColumn<QString>("targetName");
    QTest::addColumn<int>("objects");
    QTest::addColumn<QString>("objectValue");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("name");
    // The server names a group's selection by its count only.
    QTest::newRow("group-by-its-name") << "group" << "Автопарк" << 31 << "Объектов: 31"
                                       << "Группа: Автопарк (объектов: 31)" << "Автопарк";
    // One selected object does not turn a group into an object: "Камаз 001" is ignored.
    QTest::newRow("group-of-one") << "group" << "Север" << 1 << "Камаз 001" << "Группа: Север (объектов: 1)"
                                  << "Север";
    // When both names are present, the server's value wins over the target's; the next row shows
    // the target's name filling in when that value is empty.
    QTest::newRow("object-as-the-server-names-it") << "object" << "Камаз" << 1 << "Камаз 001"
                                                   << "Объект: Камаз 001" << "Камаз 001";
    QTest::newRow("object-without-its-field") << "object" << "Камаз 001" << 1 << "" << "Объект: Камаз 001"
                                              << "Камаз 001";
    QTest::newRow("no-target") << "" << "" << 0 << "Газель 7" << "Объект: Газель 7" << "Газель 7";
    // With no name from either side both results are empty, without a bare "Объект:" label.
    QTest::newRow("nothing-names-it") << "" << "" << 0 << "" << "" << "";
}

// The heading names what the report is about: a group by the name the
// operator chose it by, never the server's count as if it were an object.
void TestReporterLogic::subjectLine()
{
    QFETCH(QString, kind);
    QFETCH(QString, targetName);
    QFETCH(int, objects);
    QFETCH(QString, objectValue);
    QFETCH(QString, subject);
    QFETCH(QString, name);
    ResultTarget target;
    // Only "group" sets the flag, so "object" and an empty kind differ just in the name and count
    // that come with them.
    target.group = kind == QLatin1String("group");
    target.name = targetName;
    target.objects = objects;
    QString named;
    QCOMPARE(ReportDocument::subjectLine(target, objectValue, &named), subject);
    QCOMPARE(named, name);
}

void TestReporterLogic::sheetNames()
{
    // Brackets, the colon and the question mark are not allowed in a sheet name, so they are
    // dropped.
    QCOMPARE(XlsxReportWriter::sheetName(QStringLiteral("Пробег [итог]: всего?"), {}), QStringLiteral("Пробег итог всего"));
    // Nothing is left once the apostrophes are removed, so the default name steps in.
    QCOMPARE(XlsxReportWriter::sheetName(QStringLiteral("''"), {}), QStringLiteral("Отчет"));
    const QString longName(40, QLatin1Char('a'));
    const QString first = XlsxReportWriter::sheetName(longName, {});
    // Excel allows at most 31 characters in a sheet name; the 40 letters are cut to fit.
    QCOMPARE(first.size(), 31);
    // The upper-case name differs from the taken one only in case, which still counts as a clash.
    // The four characters of " (2)" must fit inside the limit, leaving 27 letters.
    const QString second = XlsxReportWriter::sheetName(longName.toUpper(), {first});
    QCOMPARE(second.size(), 31);
    QVERIFY2(second.endsWith(QLatin1String(" (2)")), qPrintable(second));
    QCOMPARE(XlsxReportWriter::cellName(0, 0), QStringLiteral("A1"));
    // Row comes first and both indexes start at 0: row 9 is written 10, and column 27 follows Z
    // (25) and AA (26) as AB.
    QCOMPARE(XlsxReportWriter::cellName(9, 27), QStringLiteral("AB10"));
}

// The guiless main creates a QCoreApplication, so the run needs no display. The moc output is
// included after it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestReporterLogic)
#include "tst_reporterlogic.moc"
