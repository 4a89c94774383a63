#pragma once

#include <QString>

struct ReportDocument;

// The spreadsheet: one sheet per report with its title, period and object,
// each table with a bold header row, typed cells (numbers, dates and
// durations stay numbers with a display format) and totals as SUM formulas.
class XlsxReportWriter
{
public:
    static bool write(const ReportDocument &document, const QString &path, QString *error);
    static QString sheetName(const QString &title, const QStringList &taken);
    static QString cellName(int row, int column);
};
