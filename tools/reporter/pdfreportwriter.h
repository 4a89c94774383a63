#pragma once

#include <QString>

struct ReportDocument;

// The PDF: A4 pages with the report's title, period and object, its tables
// (headers repeated on every page they continue on, totals below) and the
// page number at the foot of each page.
class PdfReportWriter
{
public:
    static bool write(const ReportDocument &document, const QString &path, QString *error);
};
