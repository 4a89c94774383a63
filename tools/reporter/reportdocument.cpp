/*
 * Turns the tables read from the result database into a document of ready-made cells and heading
 * texts. build() makes one DocReport for each ResultReport: periodText() and subjectLine() give
 * the heading, and buildTable() gives each table. There pickColumns() first settles which columns
 * appear and in what format, then formatValue() renders each value and, at the end, each sum.
 * Template layouts are matched to tables by position, and a table without listed columns takes its
 * titles and formats from its column names and values. Times stay seconds since 1970 until
 * wallClock() shifts them by the user's offset.
 */
#include "reportdocument.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QtDebug>

#include <cmath>
#include <cstdlib>

namespace {

// Used for a Number column when there is no layout for it or the layout's decimals are negative,
// which means "not set".
constexpr int DefaultDecimals = 2;
// One minute short of a day: the length from 00:00 to 23:59, the shortest period that periodText()
// still names as a whole day.
constexpr qint64 WholeDayMin = 86340;
constexpr qint64 WholeDay = 86400;
constexpr int WideTable = 8; // columns that still fit a portrait page

const QString DateTimePattern = QStringLiteral("dd.MM.yyyy HH:mm");
const QString DatePattern = QStringLiteral("dd.MM.yyyy");

// The offset is added to the seconds and the sum is labelled UTC, so the machine's own time zone
// never enters: 0 with an offset of 10800 reads 03:00. The result is good for formatting and for
// differences, but its seconds since 1970 are no longer the real instant.
QDateTime wallClock(qint64 secs, int timeZone)
{
    return QDateTime::fromSecsSinceEpoch(secs + timeZone, Qt::UTC);
}

// A fixed locale keeps the output the same on every machine: 1234.5 with two decimals becomes
// "1234,50", with a decimal comma and no separator between thousands.
QLocale numberLocale()
{
    QLocale locale(QLocale::Russian, QLocale::Russia);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

bool toNumber(const QVariant &value, double *number)
{
    if (value.isNull())
        return false;
    bool ok = false;
    *number = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(*number);
}

QString numberText(double value, int decimals)
{
    return numberLocale().toString(value, 'f', decimals);
}

CellFormat autoFormat(const ResultTable &table, int column)
{
    // value() gives an empty string for a column without a declared type, which leaves the
    // decision to isNumericColumn().
    const QString type = table.declaredTypes.value(column);
    if (type.contains(QLatin1String("INT")))
        return CellFormat::Integer;
    if (table.isNumericColumn(column))
        return CellFormat::Number;
    return CellFormat::Text;
}

// Titles of the standard reports' columns, for a template without a layout
// of its own.
QString knownTitle(const QString &field)
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("object"), QStringLiteral("Объект")},
        {QStringLiteral("objects"), QStringLiteral("Объектов")},
        {QStringLiteral("period_start"), QStringLiteral("Начало")},
        {QStringLiteral("period_end"), QStringLiteral("Конец")},
        {QStringLiteral("mileage"), QStringLiteral("Пробег, км")},
        {QStringLiteral("moving_time"), QStringLiteral("В движении")},
        {QStringLiteral("parking_time"), QStringLiteral("Стоянки")},
        {QStringLiteral("max_speed"), QStringLiteral("Макс. скорость, км/ч")},
        {QStringLiteral("trips"), QStringLiteral("Поездок")},
        {QStringLiteral("parkings"), QStringLiteral("Стоянок")},
        {QStringLiteral("kind"), QStringLiteral("Тип")},
        {QStringLiteral("time"), QStringLiteral("Время")},
        {QStringLiteral("day"), QStringLiteral("День")},
        {QStringLiteral("time_start"), QStringLiteral("Начало")},
        {QStringLiteral("time_end"), QStringLiteral("Конец")},
        {QStringLiteral("time_in"), QStringLiteral("Въезд")},
        {QStringLiteral("time_out"), QStringLiteral("Выезд")},
        {QStringLiteral("duration"), QStringLiteral("Длительность")},
        {QStringLiteral("addr_start"), QStringLiteral("Адрес начала")},
        {QStringLiteral("addr_end"), QStringLiteral("Адрес конца")},
        {QStringLiteral("addr_place"), QStringLiteral("Адрес")},
        {QStringLiteral("fuel_start"), QStringLiteral("Топливо в начале, л")},
        {QStringLiteral("fuel_end"), QStringLiteral("Топливо в конце, л")},
        {QStringLiteral("refuelled"), QStringLiteral("Заправлено, л")},
        {QStringLiteral("drained"), QStringLiteral("Слито, л")},
        {QStringLiteral("consumed"), QStringLiteral("Израсходовано, л")},
        {QStringLiteral("per_100km"), QStringLiteral("Расход на 100 км, л")},
        {QStringLiteral("volume"), QStringLiteral("Объем, л")},
        {QStringLiteral("geozone"), QStringLiteral("Геозона")},
        {QStringLiteral("visits"), QStringLiteral("Посещений")},
        {QStringLiteral("inside_time"), QStringLiteral("Время в геозонах")},
    };
    const auto known = titles.constFind(field);
    if (known != titles.constEnd())
        return known.value();
    // Coordinate columns are recognised by prefix, so "lon_start" and "lon_end" share one title.
    if (field.startsWith(QLatin1String("lon_")))
        return QStringLiteral("Долгота");
    if (field.startsWith(QLatin1String("lat_")))
        return QStringLiteral("Широта");
    // Another name reads as words: "fuel_level" is "Fuel level".
    QString title = field;
    title.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Trims the ends and joins runs of spaces, so "_fuel__level" also becomes "Fuel level". A name
    // made only of underscores ends up empty here, and the raw name is returned instead.
    title = title.simplified();
    if (!title.isEmpty())
        title[0] = title.at(0).toUpper();
    return title.isEmpty() ? field : title;
}

// Whole seconds since 1970 of the years 2000 to 2100: a column of such values
// with a name of a time is a column of times, not of counts.
bool holdsTimes(const ResultTable &table, int column)
{
    constexpr double From = 946684800;
    constexpr double To = 4102444800;
    bool any = false;
    for (const QVector<QVariant> &row : table.rows) {
        double number = 0;
        // NULLs and texts say nothing about the column and are passed over.
        if (!toNumber(row.value(column), &number))
            continue;
        // One number outside the range is enough to rule out times for the whole column.
        if (number < From || number >= To)
            return false;
        any = true;
    }
    // A column without a single number is not taken for times.
    return any;
}

// The format of a column of a template without a layout: times and
// durations are told by the column's name (and the times by their values),
// as the standard reports name them.
CellFormat fallbackFormat(const ResultTable &table, int column)
{
    const CellFormat format = autoFormat(table, column);
    // Text stays text whatever the column is called; names only refine numeric columns.
    if (format != CellFormat::Integer && format != CellFormat::Number)
        return format;
    const QString name = table.columns.at(column).toLower();
    // These names are only candidates, since "_start" and "_end" also fit quantities: "fuel_start"
    // holding 40.5 matches here, but holdsTimes() rejects it and the column stays a Number.
    const bool timeName = name == QLatin1String("time") || name == QLatin1String("day")
                          || name.startsWith(QLatin1String("time_")) || name.endsWith(QLatin1String("_start"))
                          || name.endsWith(QLatin1String("_end")) || name.contains(QLatin1String("date"));
    if (timeName && holdsTimes(table, column))
        return CellFormat::DateTime;
    // Checked after the times. "moving_time" ends with "_time" and is a duration, while
    // "time_start" does not match here and keeps its plain numeric format if its values are not
    // times.
    if (name.contains(QLatin1String("duration")) || name.endsWith(QLatin1String("_time"))
        || name.contains(QLatin1String("interval")))
        return CellFormat::Duration;
    return format;
}

// Decides both right alignment and whether a column may have a total. Date and DateTime are left
// out although their cells carry a number, because a sum of moments has no meaning.
bool isNumericFormat(CellFormat format)
{
    return format == CellFormat::Integer || format == CellFormat::Number || format == CellFormat::Duration;
}

// Ties a column of the output to its place in the source rows. The two positions differ as soon as
// a layout reorders, omits or repeats columns.
struct ColumnPick
{
    int index;
    DocColumn column;
};

// Without listed columns the table keeps all its own columns in their order; otherwise the
// layout's list sets both choice and order. The order of the picks becomes the order of columns,
// cells and totals in buildTable().
QList<ColumnPick> pickColumns(const ResultTable &table, const TableLayout *layout)
{
    QList<ColumnPick> picks;
    auto add = [&](int index, const ColumnLayout *columnLayout) {
        DocColumn column;
        column.title = columnLayout && !columnLayout->title.isEmpty() ? columnLayout->title
                                                                       : knownTitle(table.columns.at(index));
        column.format = columnLayout ? columnLayout->format : CellFormat::Auto;
        // Names are consulted only when the column has no layout. A listed column left at Auto
        // goes by type and values alone, so an integer "duration" of 3600 shows "3600" there, but
        // "1:00:00" in a table without a layout.
        if (column.format == CellFormat::Auto)
            column.format = columnLayout ? autoFormat(table, index) : fallbackFormat(table, index);
        // Zero is a valid choice of the template, so only a negative value falls back to the
        // default. Other formats carry 0, as formatValue() ignores their decimals.
        column.decimals = column.format == CellFormat::Number
                              ? (columnLayout && columnLayout->decimals >= 0 ? columnLayout->decimals : DefaultDecimals)
                              : 0;
        column.alignRight = isNumericFormat(column.format);
        const bool coordinate = table.columns.at(index).startsWith(QLatin1String("lon_"))
                                || table.columns.at(index).startsWith(QLatin1String("lat_"));
        // A negative total means the template says nothing, and then only Number columns are
        // summed, except coordinates. Integer and Duration columns need an explicit 1. A 1 on a
        // text or date column has no effect.
        if (columnLayout && columnLayout->total >= 0)
            column.hasTotal = columnLayout->total == 1 && isNumericFormat(column.format);
        else
            column.hasTotal = column.format == CellFormat::Number && !coordinate;
        picks.append({index, column});
    };
    if (!layout || layout->columns.isEmpty()) {
        for (int i = 0; i < table.columns.size(); ++i)
            add(i, nullptr);
        return picks;
    }
    for (const ColumnLayout &columnLayout : layout->columns) {
        const int index = table.columns.indexOf(columnLayout.field);
        if (index < 0) {
            qWarning().noquote() << "[Reporter] The template names a column the table lacks:" << columnLayout.field;
            // A missing column costs only itself; the others are still shown.
            continue;
        }
        add(index, &columnLayout);
    }
    return picks;
}

// Formats the rows and adds up the totals in one pass. Everything inside is indexed by pick, and
// only the read from the source row uses the pick's index.
DocTable buildTable(const ResultTable &table, const TableLayout *layout, int timeZone)
{
    DocTable doc;
    doc.title = layout ? layout->title : QString();
    doc.header = layout && layout->header;
    const QList<ColumnPick> picks = pickColumns(table, layout);
    QVector<double> sums(picks.size(), 0);
    for (const ColumnPick &pick : picks)
        doc.columns.append(pick.column);
    for (const QVector<QVariant> &row : table.rows) {
        QVector<DocCell> cells;
        cells.reserve(picks.size());
        for (int c = 0; c < picks.size(); ++c) {
            const DocColumn &column = picks.at(c).column;
            DocCell cell;
            // value() yields an empty QVariant when the row is shorter than the table's columns,
            // which becomes an empty cell.
            ReportDocument::formatValue(row.value(picks.at(c).index), column.format, column.decimals, timeZone, &cell);
            // Adds the number the cell carries, not its text. Integer cells are already rounded,
            // so 1.4 and 1.4 add up to 2, as shown. Number cells keep their full precision: three
            // times 0.004 shows "0,00" in each row and "0,01" in the total.
            if (cell.isNumber && column.hasTotal)
                sums[c] += cell.number;
            cells.append(cell);
        }
        doc.rows.append(cells);
    }
    bool anyTotal = false;
    for (const DocColumn &column : qAsConst(doc.columns))
        anyTotal = anyTotal || column.hasTotal;
    // Label lines and empty tables get no totals row; the writers see that from doc.totals being
    // empty.
    if (anyTotal && !doc.header && !doc.rows.isEmpty()) {
        // One cell for each column, so totals line up with the grid; columns without a total keep
        // an empty cell.
        doc.totals.resize(doc.columns.size());
        for (int c = 0; c < doc.columns.size(); ++c) {
            if (!doc.columns.at(c).hasTotal)
                continue;
            // Sums take the same path as the cells above them: 5400 in a Duration column becomes
            // "1:30:00".
            ReportDocument::formatValue(sums.at(c), doc.columns.at(c).format, doc.columns.at(c).decimals, timeZone,
                                        &doc.totals[c]);
        }
        // The label needs the first cell, so it is left out when that cell holds a sum. first() is
        // valid here because a total implies at least one column.
        if (!doc.columns.first().hasTotal)
            doc.totals[0].text = QStringLiteral("Итого");
    }
    return doc;
}

// Looks for the field in the report's tables in order and takes the first row of the first
// non-empty table that has it. A NULL there gives an empty string and ends the search;
// subjectLine() then falls back on the client's name.
QString findObject(const ResultReport &report, const QString &field)
{
    if (field.isEmpty())
        return QString();
    for (const ResultTable &table : report.tables) {
        const int index = table.columns.indexOf(field);
        if (index >= 0 && !table.rows.isEmpty())
            return table.rows.first().value(index).toString();
    }
    return QString();
}

QString fileSafe(QString text)
{
    // Must come before the loop, which would turn double quotes into dashes as well.
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar &ch : text) {
        // Characters that Windows forbids in file names and control characters become dashes, so a
        // time such as 10:30 in the period reads 10-30.
        if (forbidden.contains(ch) || ch.unicode() < 0x20)
            ch = QLatin1Char('-');
    }
    return text.trimmed();
}

} // namespace

// Counts the rows of label tables too, but not totals. Reporter::run() treats 0 as nothing to
// report.
int ReportDocument::rowCount() const
{
    int count = 0;
    for (const DocReport &report : reports)
        for (const DocTable &table : report.tables)
            count += table.rows.size();
    return count;
}

// Hours are not wrapped into days: 90061 gives "25:01:01". The sign is taken off first, because
// division would otherwise leave it on each part; -90 gives "-0:01:30".
QString ReportDocument::formatDuration(qint64 seconds)
{
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    const qint64 s = std::llabs(seconds);
    return QStringLiteral("%1%2:%3:%4")
        .arg(sign)
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Fills the cell and returns the same text. A value that does not fit its format, such as a word
// in a DateTime column, leaves the switch by break and is shown as it is, with isNumber false, so
// it never enters a sum.
QString ReportDocument::formatValue(const QVariant &value, CellFormat format, int decimals, int timeZone,
                                    DocCell *cell)
{
    double number = 0;
    const bool numeric = toNumber(value, &number);
    // Reset first, since the text and Bool paths do not set them and the caller's cell may have
    // been used before.
    cell->isNumber = false;
    cell->number = 0;
    switch (format) {
    case CellFormat::Integer:
    case CellFormat::Number:
        if (numeric) {
            cell->isNumber = true;
            cell->number = number;
            cell->text = format == CellFormat::Integer ? QString::number(std::llround(number))
                                                       : numberText(number, decimals);
            // Keeps the number equal to the text: 2.6 shows "3" and carries 3.
            if (format == CellFormat::Integer)
                cell->number = std::llround(number);
            return cell->text;
        }
        break;
    case CellFormat::DateTime:
    case CellFormat::Date:
        // The limit comes before the cast, as converting a double beyond the range of qint64 is
        // undefined. Larger values are shown as plain text.
        if (numeric && std::fabs(number) < 1e12) {
            const qint64 secs = static_cast<qint64>(number);
            cell->isNumber = true;
            // Already shifted to the user's wall clock, as DocCell promises, so a writer must not
            // add the offset again.
            cell->number = static_cast<double>(secs + timeZone);
            cell->text = wallClock(secs, timeZone).toString(format == CellFormat::Date ? DatePattern : DateTimePattern);
            return cell->text;
        }
        break;
    case CellFormat::Duration:
        if (numeric && std::fabs(number) < 1e15) {
            cell->isNumber = true;
            cell->number = std::llround(number);
            cell->text = formatDuration(std::llround(number));
            return cell->text;
        }
        break;
    case CellFormat::Bool: {
        const QString text = value.toString().trimmed().toLower();
        // Any number but zero is yes. Of the texts only "true" and "t" are, in any case; every
        // other text is no, while NULL stays empty.
        const bool on = numeric ? number != 0 : (text == QLatin1String("true") || text == QLatin1String("t"));
        cell->text = value.isNull() ? QString() : (on ? QStringLiteral("Да") : QStringLiteral("Нет"));
        return cell->text;
    }
    case CellFormat::Auto:
    case CellFormat::Text:
        break;
    }
    cell->text = value.isNull() ? QString() : value.toString();
    return cell->text;
}

QString ReportDocument::periodText(qint64 timeStart, qint64 timeEnd, int timeZone)
{
    const QDateTime start = wallClock(timeStart, timeZone);
    QDateTime end = wallClock(timeEnd, timeZone);
    // A day runs to the next 00:00, which the client's period fields show as
    // 23:59 of the day: a period closing at midnight names the last day the
    // operator chose.
    if (timeEnd > timeStart && end.time() == QTime(0, 0))
        end = end.addSecs(-60);
    const qint64 length = start.secsTo(end);
    // From midnight to the next midnight the end was moved to 23:59, so the length is 86340 and
    // one date is enough. An end at 23:59:59 gives 86399 and passes too.
    if (start.time() == QTime(0, 0) && length >= WholeDayMin && length <= WholeDay)
        return QStringLiteral("за %1").arg(start.toString(DatePattern));
    return QStringLiteral("с %1 по %2").arg(start.toString(DateTimePattern), end.toString(DateTimePattern));
}

// Joins title, object in brackets and period, then cleans the whole, so that characters from any
// part are covered. No extension is added here.
QString ReportDocument::defaultFileName(const DocReport &report)
{
    QString name = report.title;
    if (!report.object.isEmpty())
        name += QStringLiteral(" (%1)").arg(report.object);
    if (!report.period.isEmpty())
        name += QLatin1Char(' ') + report.period;
    name = fileSafe(name);
    return name.isEmpty() ? QStringLiteral("report") : name;
}

// Also hands back the bare name through *name, which is set on every path and may be empty. A
// group without a name is treated by objectValue alone.
QString ReportDocument::subjectLine(const ResultTarget &target, const QString &objectValue, QString *name)
{
    if (target.group && !target.name.isEmpty()) {
        *name = target.name;
        return QStringLiteral("Группа: %1 (объектов: %2)").arg(target.name).arg(target.objects);
    }
    *name = !objectValue.isEmpty() ? objectValue : (target.group ? QString() : target.name);
    return name->isEmpty() ? QString() : QStringLiteral("Объект: ") + *name;
}

ReportDocument ReportDocument::build(const QList<ResultReport> &reports, const ReportTemplate &tpl, int timeZone,
                                     qint64 nowSecs)
{
    ReportDocument document;
    // Auto counts as portrait for now; the loop at the end decides it once the columns are known.
    document.landscape = tpl.orientation == ReportTemplate::Orientation::Landscape;
    document.generatedAt = wallClock(nowSecs, timeZone).toString(DateTimePattern);
    for (const ResultReport &report : reports) {
        DocReport doc;
        doc.title = !tpl.title.isEmpty() ? tpl.title : (!report.name.isEmpty() ? report.name : tpl.name);
        // A template title shared by several reports would make their headings equal, so the
        // report's name is added: "Summary" and "Trips" give "Summary: Trips".
        if (reports.size() > 1 && !tpl.title.isEmpty() && !report.name.isEmpty() && report.name != tpl.title)
            doc.title += QStringLiteral(": ") + report.name;
        // With both bounds at 0 the period stays empty and is left out of the default file name.
        if (report.timeStart > 0 || report.timeEnd > 0)
            doc.period = periodText(report.timeStart, report.timeEnd, timeZone);
        doc.subject = subjectLine(report.target, findObject(report, tpl.objectField), &doc.object);
        for (int i = 0; i < report.tables.size(); ++i) {
            // A table beyond the template's list gets no layout and is shown by the fallback
            // rules.
            const TableLayout *layout = i < tpl.tables.size() ? &tpl.tables.at(i) : nullptr;
            doc.tables.append(buildTable(report.tables.at(i), layout, timeZone));
        }
        document.reports.append(doc);
    }
    document.title = document.reports.isEmpty() ? tpl.name : document.reports.first().title;
    if (tpl.orientation == ReportTemplate::Orientation::Auto) {
        for (const DocReport &report : qAsConst(document.reports))
            for (const DocTable &table : report.tables)
                document.landscape = document.landscape || (!table.header && table.columns.size() > WideTable);
    }
    return document;
}
