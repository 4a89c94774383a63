#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "reports.pb.h"

// One report the operator asked for: the server request, what it is about,
// its progress and, once finished, its result database file. Made by the job
// run, owned by ReportsJobsModel once appended. Destroying a job deletes its
// result file.
struct ReportJob
{
    // Status values besides the progress percentages 1..99.
    enum Status { Queued = 0, Finished = 100, Opening = 101, Failed = -1 };

    ReportJob() = default;
    ~ReportJob();
    ReportJob(const ReportJob &) = delete;
    ReportJob &operator=(const ReportJob &) = delete;

    int id = 0;
    int uid = 0;
    QDateTime time;
    PBGetDeviceReportList request;
    QString targetName;
    // The group a group template's job was made for; empty for one object.
    QString groupName;
    QString templateFile;
    QString resultFile;
    int status = Queued;
    // The result rows get addresses (the template's "geocoding" when the job was made).
    bool geocoding = false;
    // The format the report is written in, chosen when the job was made:
    // "lm", "pdf" or "xls"; empty when the form had none to give, and then
    // the one ticked when the report is first opened.
    QString format;
    // The formats the job's template offers ("lm", "pdf", "xls"), for a
    // format chosen after the job was made.
    QStringList offeredFormats;

    // "Просмотр", "PDF" or "Excel" for format; empty for none.
    static QString formatTitle(const QString &format);
};
