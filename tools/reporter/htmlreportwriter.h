#pragma once

#include <QString>

struct ReportDocument;

// The preview: one self-contained HTML page (no scripts, nothing loaded
// from elsewhere). Every text from the result or the template is escaped.
class HtmlReportWriter
{
public:
    static QString toHtml(const ReportDocument &document);
    static bool write(const ReportDocument &document, const QString &path, QString *error);
};
