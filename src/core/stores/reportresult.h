#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class PBDeviceReportList;
class PBReportTableField;

// The result database of a report job: the server's tables written into an
// in-memory SQLite database ("tbl_<n>" numbered across all reports of the
// result, and "info" with one row per report), saved into a result file that
// the report generator reads; the files' names and the report's file name.
//
// The in-memory database is a private connection: nothing here takes the
// process-wide transaction lock of the shared account database.
namespace ReportsLib {

// name as an SQL identifier in double quotes, quotes inside it doubled.
QString quoteIdentifier(const QString &name);

// The field's type number as the server sent it, also when this client does
// not know it (then the value is above RFTUInt64 or negative).
int fieldTypeCode(const PBReportTableField &field);
// The column type of a field type ("VARCHAR" for an unknown one).
QString columnType(int fieldType);
// The value stored for a cell's text; numbers that do not parse are 0.
QVariant cellValue(int fieldType, const QString &text);

// Writes every table of every report, then "info", in one transaction of
// db. False, with nothing written, for a closed database, a table without
// fields or rows, or any statement that fails.
bool copyResultToDatabase(const PBDeviceReportList &list, QSqlDatabase *db);

// A position cell of a result table whose address cell beside it is empty.
struct AddressCell
{
    int idTable = 0;
    qint64 idRecord = 0;
    double lon = 0;
    double lat = 0;
    // The address column.
    QString fieldName;
};

// Every position with an empty address in the result tables of db, table by
// table in row order: columns "lon_*" and "lat_*" followed by the address
// column; positions with a zero coordinate are left out.
QList<AddressCell> emptyAddressCells(QSqlDatabase *db);
// Writes address into the cell's address column; false when it failed.
bool writeAddress(QSqlDatabase *db, const AddressCell &cell, const QString &address);

// What a result is about, for the report generator's heading: one object,
// or a group of objects under the group's name.
struct ReportTarget
{
    bool group = false;
    QString name;
    int objects = 0;
};

// Writes target into table "target" of db (one row: kind "object" or
// "group", name, objects); false when it failed.
bool writeTarget(QSqlDatabase *db, const ReportTarget &target);

// Copies the result tables, "info" and "target" (when written) of db into a
// new file at path. False,
// with no file left behind, when db is closed, holds no result table or a
// statement fails.
bool saveToFile(QSqlDatabase *db, const QString &path);

// The data folder's "tmp" (made when missing).
QString tempFolder();
// tempFolder + "/rpt<n>.db" for the smallest n without a file.
QString tempDatabasePath();
// The preview the report generator writes beside a result file when no
// folder is given ("rpt4.db" -> "rpt4.html"); empty for an empty name.
QString previewFile(const QString &resultFile);
// Deletes every result file and preview ("rpt*.db", "rpt*.html") of
// tempFolder (leftovers of an earlier run).
void removeTempFiles();

// The end of a period as the operator reads it. A day is [00:00, next 00:00)
// and the period's end field shows no 24:00, so a period that closes at a
// midnight of the user's wall clock ends, as shown, at 23:59 of the day
// before, where the operator set it; any other end is shown as it is.
// Seconds since the epoch; timeZone in seconds east of UTC.
qint64 shownPeriodEnd(qint64 timeStart, qint64 timeEnd, int timeZone);

// The report's file name without extension: name, "(target)", the period in
// the user's wall clock (its end as shown), with characters that no file
// name may hold replaced.
QString resultFileName(const QString &name, const QString &target, const uint &timeStart, const uint &timeEnd,
                       const int &timeZone);

} // namespace ReportsLib
