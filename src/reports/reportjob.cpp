#include "reports/reportjob.h"

#include <QFile>

ReportJob::~ReportJob()
{
    if (!resultFile.isEmpty())
        QFile::remove(resultFile);
}
