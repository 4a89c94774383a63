/*
 * Carries one run from the command line to a written file: options, template, database, document,
 * output path, writer, and last the opening of the result. Each step fills a local variable that
 * later steps read, so the order is fixed. The first failure leaves through fail(), whose code
 * becomes the result of run().
 */
#include "reporter.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>

#include <cstdio>
#include <QtDebug>

#include "htmlreportwriter.h"
#include "outputtarget.h"
#include "pdfreportwriter.h"
#include "reportdocument.h"
#include "reporteroptions.h"
#include "reporttemplate.h"
#include "resultdatabase.h"
#include "xlsxreportwriter.h"

const char *const Reporter::NoOpenVariable = "REPORTER_NO_OPEN";

namespace {

int fail(int code, const QString &message)
{
    qCritical().noquote() << "[Reporter] Error:" << message;
    return code;
}

// The switch has no default, so a compiler can warn when a new format is not handled. A value
// outside the enum returns false and leaves *error as it was.
bool writeReport(const ReportDocument &document, ReporterOptions::Format format, const QString &path, QString *error)
{
    switch (format) {
    case ReporterOptions::Format::Preview: return HtmlReportWriter::write(document, path, error);
    case ReporterOptions::Format::Spreadsheet: return XlsxReportWriter::write(document, path, error);
    case ReporterOptions::Format::Pdf: return PdfReportWriter::write(document, path, error);
    }
    return false;
}

// Unset, empty and "0" allow opening; any other value, even "false", suppresses it.
bool openingSuppressed()
{
    const QByteArray value = qgetenv(Reporter::NoOpenVariable);
    return !value.isEmpty() && value != "0";
}

} // namespace

int Reporter::run(const QStringList &arguments)
{
    qInfo().noquote() << "[Reporter] Start with" << arguments.join(QLatin1Char(' '));
    ReporterOptions options;
    QString error;
    if (!ReporterOptions::parse(arguments, &options, &error))
        return fail(UsageError, error + QStringLiteral("\n") + ReporterOptions::usage());

    ReportTemplate tpl;
    if (!ReportTemplate::load(options.templatePath, &tpl, &error))
        return fail(InputError, error);
    QList<ResultReport> reports;
    if (!ResultDatabase::load(options.databasePath, &reports, &error))
        return fail(InputError, error);
    qDebug().noquote() << "[Reporter] Reports read:" << reports.size() << "template:" << tpl.name;

    const ReportDocument document =
        ReportDocument::build(reports, tpl, options.timeZone, QDateTime::currentSecsSinceEpoch());
    // Checked before a path is resolved, so an empty result ends the run without calling a writer.
    if (document.rowCount() == 0)
        return fail(InputError, QStringLiteral("the result database holds no rows: there is nothing to report"));

    QString path;
    if (!OutputTarget::resolve(options, document, &path, &error))
        return fail(OutputError, error);
    if (!writeReport(document, options.format, path, &error))
        return fail(OutputError, error);
    qInfo().noquote() << "[Reporter] Written" << ReporterOptions::formatName(options.format) << path;
    // Standard output gets the bare path and a line break, in the local 8-bit encoding.
    std::fputs(qPrintable(path + QLatin1Char('\n')), stdout);

    // The report exists by now, so a failure to open it is only a warning and the run still
    // returns Ok.
    if (!openingSuppressed() && !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        qWarning().noquote() << "[Reporter] The report was written but could not be opened:" << path;
    return Ok;
}
