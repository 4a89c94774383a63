#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Writes a result database the way the client saves a finished report job:
// typed tables in an in-memory database (tables numbered across reports),
// "info" with one row per report, then every table copied into the file
// with CREATE TABLE ... AS SELECT.
namespace ResultDbFixture {

// Field types as the wire schema numbers them.
enum FieldType { String = 0, Int32 = 1, UInt32 = 2, Double = 3, Bool = 4, UnixTime = 5, Interval = 6,
                 Bytea = 7, Int64 = 8, UInt64 = 9 };

struct Field
{
    QString name;
    int type = String;
};

struct Table
{
    QList<Field> fields;
    QList<QStringList> rows;
};

struct Report
{
    QString name;
    QList<Table> tables;
};

bool write(const QString &path, uint timeStart, uint timeEnd, const QList<Report> &reports, QString *error);

} // namespace ResultDbFixture
