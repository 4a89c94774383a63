#pragma once

#include <QString>
#include <QStringList>

// The output formats of a report: "lm" (shown), "xls" and "pdf" (written to
// a file), and which of them a report is written in.
namespace ReportFormat {

// The format a report is written in when the format menu has selected
// ticked ("lm", "pdf", "xls"; empty while nothing is) and its template
// offers the formats offered: selected when offered, else the first offered
// one in selected's order (Excel: Просмотр, PDF; PDF: Просмотр, Excel;
// Просмотр: Excel, PDF). Empty, with the reason for the operator in error,
// when nothing is ticked or nothing fits.
QString choose(const QString &selected, const QStringList &offered, QString *error);

} // namespace ReportFormat
