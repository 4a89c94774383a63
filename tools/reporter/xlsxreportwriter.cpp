/*
 * Writes a ReportDocument as an .xlsx workbook through libxlsxwriter, one sheet per report.
 * XlsxReportWriter::write has writeWorkbook build the whole workbook in a temporary file beside
 * the target and then copies the bytes over. Within a workbook, Formats shares the cell styles
 * between sheets, while a SheetWriter per sheet keeps the current row, the column widths and the
 * first error. Size limits are checked before a sheet's content is written, and widths are set
 * once its tables are done.
 */
#include "xlsxreportwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QVector>

#include <xlsxwriter.h>

#include "general/numericlocale.h"
#include "reportdocument.h"

namespace {

constexpr int MaxSheetName = 31;
constexpr int MaxCellText = 32767;
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;
constexpr double UnixEpochSerial = 25569.0; // 1970-01-01 in the spreadsheet's day count
constexpr double SecondsPerDay = 86400.0;
constexpr double MinColumnWidth = 8;
constexpr double MaxColumnWidth = 60;

// Prepares text for the workbook's XML, which cannot hold most control characters nor U+FFFE and
// U+FFFF; tab and line feed stay. The length limit is applied before the UTF-8 conversion, so it
// counts QChars and not bytes.
QByteArray cellText(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar ch : text) {
        if (ch.unicode() < 0x20 && ch != QLatin1Char('\t') && ch != QLatin1Char('\n'))
            continue;
        if (ch.unicode() == 0xFFFE || ch.unicode() == 0xFFFF)
            continue;
        clean.append(ch);
    }
    return clean.left(MaxCellText).toUtf8();
}

// Formats are made once per kind and shared by every cell of that kind.
class Formats
{
public:
    explicit Formats(lxw_workbook *workbook) : m_workbook(workbook) {}

    lxw_format *title()
    {
        return cached(QStringLiteral("title"), [](lxw_format *f) {
            format_set_bold(f);
            format_set_font_size(f, 14);
        });
    }
    lxw_format *bold()
    {
        return cached(QStringLiteral("bold"), [](lxw_format *f) { format_set_bold(f); });
    }
    lxw_format *header()
    {
        return cached(QStringLiteral("header"), [](lxw_format *f) {
            format_set_bold(f);
            format_set_bg_color(f, 0xE3E7EE);
            format_set_border(f, LXW_BORDER_THIN);
            format_set_text_wrap(f);
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        });
    }
    // The key holds everything the style depends on, so columns with the same format and decimals
    // share one: a Number column with 2 decimals gives "cell-3-2-0", and its totals row
    // "cell-3-2-1".
    lxw_format *cell(const DocColumn &column, bool totals)
    {
        const QString key = QStringLiteral("cell-%1-%2-%3").arg(int(column.format)).arg(column.decimals).arg(totals);
        const QByteArray numberFormat = numberFormatFor(column);
        return cached(key, [&](lxw_format *f) {
            format_set_border(f, LXW_BORDER_THIN);
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
            if (!numberFormat.isEmpty())
                format_set_num_format(f, numberFormat.constData());
            if (totals) {
                format_set_bold(f);
                format_set_bg_color(f, 0xEEF0F3);
            }
        });
    }
    // The style for values in "label: value" lines. Left alignment keeps numbers next to their
    // label, since a spreadsheet puts them at the right by default.
    lxw_format *value(const DocColumn &column)
    {
        const QString key = QStringLiteral("value-%1-%2").arg(int(column.format)).arg(column.decimals);
        const QByteArray numberFormat = numberFormatFor(column);
        return cached(key, [&](lxw_format *f) {
            format_set_bold(f);
            format_set_align(f, LXW_ALIGN_LEFT);
            if (!numberFormat.isEmpty())
                format_set_num_format(f, numberFormat.constData());
        });
    }

private:
    // An empty result means that no number format is set, as for Auto, Text and Bool. Number with
    // 2 decimals gives "0.00", with 0 decimals plain "0". The brackets in "[h]" let hours run past
    // 24, so 90000 seconds show as 25:00:00 and not 1:00:00.
    static QByteArray numberFormatFor(const DocColumn &column)
    {
        switch (column.format) {
        case CellFormat::Integer: return "0";
        case CellFormat::Number:
            return column.decimals > 0 ? "0." + QByteArray(column.decimals, '0') : QByteArray("0");
        case CellFormat::DateTime: return "dd.mm.yyyy hh:mm";
        case CellFormat::Date: return "dd.mm.yyyy";
        case CellFormat::Duration: return "[h]:mm:ss";
        default: return QByteArray();
        }
    }
    // Runs setup only when the key is first asked for. Whatever setup uses must therefore be part
    // of the key, or a later caller gets a style made for someone else.
    template <typename Setup>
    lxw_format *cached(const QString &key, Setup setup)
    {
        auto it = m_formats.constFind(key);
        if (it != m_formats.constEnd())
            return it.value();
        lxw_format *format = workbook_add_format(m_workbook);
        setup(format);
        m_formats.insert(key, format);
        return format;
    }

    // The workbook owns the formats and frees them in workbook_close, so the pointers kept here
    // must not be used after that.
    lxw_workbook *m_workbook;
    QHash<QString, lxw_format *> m_formats;
};

// Converts seconds to the spreadsheet's unit, days. A DateTime of 129600 gives 1.5 + 25569 =
// 25570.5, which is noon on 1970-01-02. A Duration has no starting date, so 43200 is simply 0.5.
// Other formats pass unchanged.
double spreadsheetValue(const DocCell &cell, CellFormat format)
{
    switch (format) {
    case CellFormat::DateTime:
    case CellFormat::Date: return cell.number / SecondsPerDay + UnixEpochSerial;
    case CellFormat::Duration: return cell.number / SecondsPerDay;
    default: return cell.number;
    }
}

// Writes one sheet from top to bottom. The methods that write a cell use the current row and leave
// it where it is; nextRow moves on. Library errors do not stop the writing: the first one is kept
// for the caller to fetch through error().
class SheetWriter
{
public:
    SheetWriter(lxw_worksheet *sheet, Formats *formats) : m_sheet(sheet), m_formats(formats) {}

    lxw_error error() const { return m_error; }

    // With measure false the text does not count towards the column width; long headings use this
    // so as not to stretch the first column.
    void text(int column, const QString &value, lxw_format *format, bool measure)
    {
        if (measure)
            this->measure(column, value);
        check(worksheet_write_string(m_sheet, m_row, column, cellText(value).constData(), format));
    }
    // Numbers are stored as numbers, so the spreadsheet can sort and add them, while the width is
    // measured from their display text. An empty cell is written as a blank with a format, which
    // keeps its border.
    void typed(int column, const DocCell &cell, const DocColumn &docColumn, lxw_format *format)
    {
        measure(column, cell.text);
        if (cell.isNumber)
            check(worksheet_write_number(m_sheet, m_row, column, spreadsheetValue(cell, docColumn.format), format));
        else if (cell.text.isEmpty())
            check(worksheet_write_blank(m_sheet, m_row, column, format));
        else
            check(worksheet_write_string(m_sheet, m_row, column, cellText(cell.text).constData(), format));
    }
    // Writes a live formula along with the total already computed in the document, so programs
    // that do not recalculate still show a value. Rows and columns count from 0: rows 3 to 5 of
    // column 1 give =SUM(B4:B6).
    void sum(int column, int firstRow, int lastRow, const DocCell &cell, const DocColumn &docColumn,
             lxw_format *format)
    {
        measure(column, cell.text);
        const QByteArray formula = QStringLiteral("=SUM(%1:%2)")
                                       .arg(XlsxReportWriter::cellName(firstRow, column),
                                            XlsxReportWriter::cellName(lastRow, column))
                                       .toLatin1();
        check(worksheet_write_formula_num(m_sheet, m_row, column, formula.constData(), format,
                                          spreadsheetValue(cell, docColumn.format)));
    }
    int row() const { return m_row; }
    void nextRow(int count = 1) { m_row += count; }
    bool roomFor(int rows) const { return m_row + rows < MaxRows; }

    void table(const DocTable &table)
    {
        if (!table.title.isEmpty()) {
            text(0, table.title, m_formats->bold(), false);
            nextRow();
        }
        // Returning here also guarantees at least one data row below, so the range of a sum cannot
        // be empty.
        if (table.rows.isEmpty()) {
            text(0, QStringLiteral("Нет данных"), nullptr, false);
            nextRow(2);
            return;
        }
        // A header table uses its first row only and turns it on its side, with one sheet row per
        // column: the title in column A and the value in column B.
        if (table.header) {
            const QVector<DocCell> &row = table.rows.first();
            for (int c = 0; c < table.columns.size(); ++c) {
                text(0, table.columns.at(c).title + QLatin1Char(':'), nullptr, true);
                typed(1, row.value(c), table.columns.at(c), m_formats->value(table.columns.at(c)));
                nextRow();
            }
            nextRow();
            return;
        }
        for (int c = 0; c < table.columns.size(); ++c)
            text(c, table.columns.at(c).title, m_formats->header(), true);
        nextRow();
        const int firstRow = m_row;
        for (const QVector<DocCell> &row : table.rows) {
            // The loop follows the columns and not the row's cells; value(c) gives a default cell
            // where a row is too short.
            for (int c = 0; c < table.columns.size(); ++c)
                typed(c, row.value(c), table.columns.at(c), m_formats->cell(table.columns.at(c), false));
            nextRow();
        }
        // After the loop m_row stands one below the last data row. Both bounds are needed for the
        // sums and must be taken before the totals row is written.
        const int lastRow = m_row - 1;
        if (!table.totals.isEmpty()) {
            for (int c = 0; c < table.columns.size(); ++c) {
                const DocColumn &column = table.columns.at(c);
                // Columns without a total still get a cell in the totals style, so the row's
                // background and border run through.
                if (column.hasTotal)
                    sum(c, firstRow, lastRow, table.totals.value(c), column, m_formats->cell(column, true));
                else
                    typed(c, table.totals.value(c), column, m_formats->cell(column, true));
            }
            nextRow();
        }
        nextRow();
    }

    // Has to run after the tables are written, since the widths grow with each measured cell. Two
    // characters are added as padding and the result is held within 8 and 60: lengths of 3, 20 and
    // 100 give widths of 8, 22 and 60.
    void setWidths()
    {
        for (int c = 0; c < m_widths.size(); ++c) {
            const double width = qBound(MinColumnWidth, m_widths.at(c) + 2, MaxColumnWidth);
            check(worksheet_set_column(m_sheet, c, c, width, nullptr));
        }
    }

private:
    void measure(int column, const QString &value)
    {
        // Grows the list on first use of a column; columns passed over start at 0 and end up with
        // the minimum width.
        if (m_widths.size() <= column)
            m_widths.resize(column + 1);
        m_widths[column] = qMax(m_widths.at(column), double(value.size()));
    }
    void check(lxw_error result)
    {
        // Keeps the first error, as later ones are often mere results of it.
        if (result != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = result;
    }

    lxw_worksheet *m_sheet;
    Formats *m_formats;
    int m_row = 0;
    QVector<double> m_widths;
    lxw_error m_error = LXW_NO_ERROR;
};

// An upper bound of the rows a report takes. The 5 at the start are the title, period, subject,
// blank line and closing line. A list table needs its rows plus at most 4 lines, a header table
// one line per column plus 2, so the sum covers both: 100 rows and 6 columns count as 111, though
// at most 104 are used.
int rowsNeeded(const DocReport &report)
{
    int rows = 5;
    for (const DocTable &table : report.tables)
        rows += table.rows.size() + table.columns.size() + 5;
    return rows;
}

// Builds and saves the workbook under the name file; folder is where the library puts its own
// temporary files. Once the workbook exists, each way out goes through workbook_close, because
// that call frees it as well as writing it.
bool writeWorkbook(const ReportDocument &document, const QString &file, const QString &folder, QString *error)
{
    const QByteArray fileName = QFile::encodeName(file);
    QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options = {};
    options.tmpdir = tmpdir.data();
    lxw_workbook *workbook = workbook_new_opt(fileName.constData(), &options);
    if (!workbook) {
        *error = QStringLiteral("cannot start the spreadsheet %1").arg(file);
        return false;
    }
    const QByteArray title = cellText(document.title);
    lxw_doc_properties properties = {};
    properties.title = const_cast<char *>(title.constData());
    workbook_set_properties(workbook, &properties);

    Formats formats(workbook);
    // Sheet names used so far; adding a sheet fails if its name is already in the workbook.
    QStringList taken;
    lxw_error failure = LXW_NO_ERROR;
    for (const DocReport &report : document.reports) {
        const QString name = XlsxReportWriter::sheetName(report.title, taken);
        taken.append(name);
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
        if (!sheet) {
            *error = QStringLiteral("cannot add the sheet \"%1\"").arg(name);
            workbook_close(workbook);
            return false;
        }
        if (document.landscape)
            worksheet_set_landscape(sheet);
        worksheet_set_paper(sheet, 9); // A4
        // One page wide and, with 0 for the height, as many pages long as the rows need.
        worksheet_fit_to_pages(sheet, 1, 0);
        for (const DocTable &table : report.tables) {
            if (table.columns.size() > MaxColumns) {
                *error = QStringLiteral("a table has more columns than a sheet holds");
                workbook_close(workbook);
                return false;
            }
        }
        // A new writer starts at row 0 with no widths, while the formats belong to the whole
        // workbook and are shared.
        SheetWriter writer(sheet, &formats);
        // Checked before the first cell is written, so a report that is too long fails with a
        // clear message and not with a library error midway.
        if (!writer.roomFor(rowsNeeded(report))) {
            *error = QStringLiteral("the report \"%1\" has more rows than a sheet holds").arg(report.title);
            workbook_close(workbook);
            return false;
        }
        writer.text(0, report.title, formats.title(), false);
        writer.nextRow();
        if (!report.period.isEmpty()) {
            writer.text(0, QStringLiteral("Период: ") + report.period, nullptr, false);
            writer.nextRow();
        }
        if (!report.subject.isEmpty()) {
            writer.text(0, report.subject, nullptr, false);
            writer.nextRow();
        }
        writer.nextRow();
        for (const DocTable &table : report.tables)
            writer.table(table);
        writer.text(0, QStringLiteral("Сформирован: ") + document.generatedAt, nullptr, false);
        writer.setWidths();
        // Later sheets are still written after an error, but the first failure is the one
        // reported.
        if (failure == LXW_NO_ERROR)
            failure = writer.error();
    }
    // The file is put together here, so problems such as a full disk may show up only now. An
    // earlier cell error takes precedence over this result.
    const lxw_error closed = workbook_close(workbook);
    if (failure == LXW_NO_ERROR)
        failure = closed;
    if (failure != LXW_NO_ERROR) {
        *error = QStringLiteral("cannot write the spreadsheet %1: %2").arg(file, QString::fromUtf8(lxw_strerror(failure)));
        return false;
    }
    return true;
}

} // namespace

// Takes row and column counted from 0. Column letters have no zero digit, hence the c - 1 in both
// places: column 25 is Z, 26 is AA, and for 27 c is 28, which gives B, then 1, which gives A, so
// row 0 reads AB1.
QString XlsxReportWriter::cellName(int row, int column)
{
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// Makes a title acceptable as a sheet name: characters that spreadsheets forbid are dropped, as
// are apostrophes at either end, and a title with nothing left gets a default name.
QString XlsxReportWriter::sheetName(const QString &title, const QStringList &taken)
{
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    QString base;
    for (const QChar ch : title) {
        if (!forbidden.contains(ch) && ch.unicode() >= 0x20)
            base.append(ch);
    }
    base = base.trimmed();
    while (base.startsWith(QLatin1Char('\'')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('\'')))
        base.chop(1);
    base = base.left(MaxSheetName).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Отчет");
    // Spreadsheets treat sheet names that differ only in case as equal, so the comparison does
    // too.
    auto isTaken = [&taken](const QString &name) {
        for (const QString &other : taken) {
            if (other.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    QString name = base;
    // The suffix is added to base and not to the previous try, so suffixes do not pile up. The
    // base is shortened to make room: with " (2)", 4 characters long, a name of 31 keeps its first
    // 27.
    for (int n = 2; isTaken(name); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = base.left(MaxSheetName - suffix.size()).trimmed() + suffix;
    }
    return name;
}

bool XlsxReportWriter::write(const ReportDocument &document, const QString &path, QString *error)
{
    // The library writes every number and width with the C library's
    // printf: under a locale with a decimal comma the workbook is broken.
    const NumericLocale::CNumbersScope cNumbers;
    // The temporary file is made in the target's own folder, so a folder that cannot be written to
    // is noticed before the workbook is built.
    const QString folder = QFileInfo(path).absolutePath();
    // The library writes the workbook to a temporary file of its own name
    // (made for the owner only); its bytes then go to the target through a
    // QSaveFile, as the other formats do, so the report gets the user's
    // usual file mode and a failed run leaves no half-written file.
    QTemporaryFile temporary(folder + QStringLiteral("/.reporter-XXXXXX.xlsx"));
    if (!temporary.open()) {
        *error = QStringLiteral("cannot write in %1: %2").arg(folder, temporary.errorString());
        return false;
    }
    // Closing keeps the file and its name, which the library then opens by itself. The file is
    // removed when temporary goes out of scope, on success and failure alike.
    temporary.close();
    if (!writeWorkbook(document, temporary.fileName(), folder, error))
        return false;
    // Opens the same file again, now holding the finished workbook, and reads from its start.
    if (!temporary.open()) {
        *error = QStringLiteral("cannot read the workbook back: %1").arg(temporary.errorString());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    constexpr qint64 Chunk = 1 << 16;
    while (!temporary.atEnd()) {
        const QByteArray bytes = temporary.read(Chunk);
        // Since atEnd() was false, an empty read means an error and not the end of the file. A
        // short write counts as a failure too.
        if (bytes.isEmpty() || file.write(bytes) != bytes.size()) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            file.cancelWriting();
            return false;
        }
    }
    // Until this commit succeeds, a file already at path keeps its old content.
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
