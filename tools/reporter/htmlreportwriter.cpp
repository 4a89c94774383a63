/*
 * Turns a report document into one HTML page and saves it. The page is built as a single string: a
 * head with the inline style, a section per report with its tables, and a footer with the creation
 * time. Texts of the document pass through one escaping helper on their way into the markup.
 * Saving goes through a temporary file that replaces the target only when it has been written
 * completely.
 */
#include "htmlreportwriter.h"

#include <QSaveFile>

#include "reportdocument.h"

namespace {

const char PageStyle[] = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; margin: 16px; color: #202020; }
h1 { font-size: 15pt; margin: 24px 0 4px; }
h2 { font-size: 11.5pt; margin: 18px 0 6px; }
p.meta { margin: 2px 0; color: #404040; }
table.grid { border-collapse: collapse; margin-bottom: 8px; }
table.grid th, table.grid td { border: 1px solid #9a9a9a; padding: 3px 6px; vertical-align: top; }
table.grid thead th { background: #e3e7ee; }
table.grid tbody tr:nth-child(even) td { background: #f6f7f9; }
table.grid tfoot td { font-weight: bold; background: #eef0f3; }
table.pairs td { padding: 1px 10px 1px 0; }
td.num { text-align: right; white-space: nowrap; }
p.empty { color: #707070; font-style: italic; }
p.footer { margin-top: 24px; color: #707070; font-size: 8.5pt; }
@media print { thead { display: table-header-group; } section + section { page-break-before: always; } }
)";

// Must be applied exactly once to a text: a second pass would show "&amp;lt;" as "&lt;" instead of
// "<".
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Escapes the text itself, so callers pass it raw: "td", "5 < 7" and true give <td class="num">5
// &lt; 7</td>. The three values go into one arg() call, which replaces them in a single pass; with
// chained calls a "%1" inside a cell's text would be taken for a placeholder.
QString cellTag(const QString &tag, const QString &text, bool right)
{
    return QStringLiteral("<%1%2>%3</%1>").arg(tag, right ? QStringLiteral(" class=\"num\"") : QString(), esc(text));
}

// Appends one table in one of three shapes: a note when there are no rows, label and value pairs
// for a header table, or a full grid.
void writeTable(const DocTable &table, QString &html)
{
    if (!table.title.isEmpty())
        html += QStringLiteral("<h2>%1</h2>\n").arg(esc(table.title));
    // This test has to come before the header branch, which takes the first row without checking.
    if (table.rows.isEmpty()) {
        html += QStringLiteral("<p class=\"empty\">Нет данных</p>\n");
        return;
    }
    // A header table shows its first row only, turned on its side: each column becomes a line with
    // its title and value.
    if (table.header) {
        html += QStringLiteral("<table class=\"pairs\">\n");
        const QVector<DocCell> &row = table.rows.first();
        for (int c = 0; c < table.columns.size(); ++c)
            html += QStringLiteral("<tr><td>%1:</td><td><b>%2</b></td></tr>\n")
                        .arg(esc(table.columns.at(c).title), esc(row.value(c).text));
        html += QStringLiteral("</table>\n");
        return;
    }
    html += QStringLiteral("<table class=\"grid\">\n<thead><tr>");
    for (const DocColumn &column : table.columns)
        html += cellTag(QStringLiteral("th"), column.title, false);
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const QVector<DocCell> &row : table.rows) {
        html += QStringLiteral("<tr>");
        // The columns decide how many cells are written. value(c) yields an empty cell where a row
        // is too short, and surplus cells are left out, so the grid stays rectangular.
        for (int c = 0; c < table.columns.size(); ++c)
            html += cellTag(QStringLiteral("td"), row.value(c).text, table.columns.at(c).alignRight);
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody>\n");
    if (!table.totals.isEmpty()) {
        html += QStringLiteral("<tfoot><tr>");
        for (int c = 0; c < table.columns.size(); ++c)
            html += cellTag(QStringLiteral("td"), table.totals.value(c).text, table.columns.at(c).alignRight);
        html += QStringLiteral("</tr></tfoot>\n");
    }
    html += QStringLiteral("</table>\n");
}

} // namespace

QString HtmlReportWriter::toHtml(const ReportDocument &document)
{
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n");
    // The policy forbids loading anything and allows just the inline style, which the page needs
    // for its own style element.
    html += QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                           "style-src 'unsafe-inline'\">\n");
    html += QStringLiteral("<title>%1</title>\n<style>%2</style>\n</head>\n<body>\n")
                .arg(esc(document.title), QString::fromUtf8(PageStyle));
    // Each report is a section of its own because the print style starts a new page before every
    // section that follows another.
    for (const DocReport &report : document.reports) {
        html += QStringLiteral("<section>\n<h1>%1</h1>\n").arg(esc(report.title));
        if (!report.period.isEmpty())
            html += QStringLiteral("<p class=\"meta\">Период: %1</p>\n").arg(esc(report.period));
        if (!report.subject.isEmpty())
            html += QStringLiteral("<p class=\"meta\">%1</p>\n").arg(esc(report.subject));
        for (const DocTable &table : report.tables)
            writeTable(table, html);
        html += QStringLiteral("</section>\n");
    }
    html += QStringLiteral("<p class=\"footer\">Сформирован: %1</p>\n</body>\n</html>\n").arg(esc(document.generatedAt));
    return html;
}

// Needs a valid error pointer, which is filled only on failure. On a false return the file
// previously at the path is left as it was.
bool HtmlReportWriter::write(const ReportDocument &document, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // The result is not checked here: QSaveFile remembers a write error and commit() then fails.
    file.write(toHtml(document).toUtf8());
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
