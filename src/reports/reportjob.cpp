#include "reports/reportjob.h"

#include <QFile>

ReportJob::~ReportJob()
{
    if (!resultFile.isEmpty())
        QFile::remove(resultFile);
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
