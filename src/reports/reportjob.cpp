/*
 * Removes a job's files when it is destroyed and names its output format for display.
 */
#include "reports/reportjob.h"

#include <QFile>

#include "stores/reportresult.h"

ReportJob::~ReportJob()
{
    // The preview shown from the result goes with it.
    if (!resultFile.isEmpty()) {
        // Whoever still needs the result must copy it before the job is destroyed.
        QFile::remove(resultFile);
        QFile::remove(ReportsLib::previewFile(resultFile));
    }
}

QString ReportJob::formatTitle(const QString &format)
{
    if (format == QLatin1String("lm"))
        return QStringLiteral("Просмотр");
    if (format == QLatin1String("pdf"))
        return QStringLiteral("PDF");
    if (format == QLatin1String("xls"))
        return QStringLiteral("Excel");
    return QString();
}
