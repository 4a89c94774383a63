#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include "reporttemplate.h"
#include "resultdatabase.h"

// One cell ready for any output: the text a person reads and, for numbers,
// times and durations, the value behind it (times as wall-clock seconds of
// the user's zone, durations in seconds).
struct DocCell
{
    QString text;
    bool isNumber = false;
    double number = 0;
};

struct DocColumn
{
    QString title;
    CellFormat format = CellFormat::Text;
    int decimals = 0;
    bool alignRight = false;
    bool hasTotal = false;
};

struct DocTable
{
    QString title;
    bool header = false;                  // "label: value" lines, no grid
    QList<DocColumn> columns;
    QVector<QVector<DocCell>> rows;
    QVector<DocCell> totals;              // empty: no totals row
};

struct DocReport
{
    QString title;
    QString period;
    QString object;                       // the object's or group's name
    QString subject;                      // the heading line: "Объект: ..." or "Группа: ... (объектов: N)"
    QList<DocTable> tables;
};

// Everything the writers show, built once from the result database, the
// template and the user's time zone.
struct ReportDocument
{
    QString title;                        // of the whole file
    QString generatedAt;
    bool landscape = false;
    QList<DocReport> reports;

    int rowCount() const;

    static ReportDocument build(const QList<ResultReport> &reports, const ReportTemplate &tpl, int timeZone,
                                qint64 nowSecs);
    static QString formatValue(const QVariant &value, CellFormat format, int decimals, int timeZone, DocCell *cell);
    static QString formatDuration(qint64 seconds);
    // The period of the heading in the user's wall clock: "за" a whole day,
    // else "с" start "по" end, an end at midnight named as 23:59 of its day.
    static QString periodText(qint64 timeStart, qint64 timeEnd, int timeZone);
    static QString defaultFileName(const DocReport &report);
    // The heading line of what a report is about: the group the client
    // named, else the object (objectValue, the template's object field of
    // the report, else the client's name of it); empty when nothing names it.
    static QString subjectLine(const ResultTarget &target, const QString &objectValue, QString *name);
};
