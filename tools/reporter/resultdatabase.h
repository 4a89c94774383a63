#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// One result table "tbl_N" of a result database as stored: column names,
// their declared types and the rows in insertion order.
struct ResultTable
{
    int number = 0;
    QStringList columns;
    QStringList declaredTypes;
    QVector<QVector<QVariant>> rows;

    bool isNumericColumn(int column) const;
};

// What the result is about, as the client stored it in the optional table
// "target": one object, or a group of objects under the group's name.
struct ResultTarget
{
    bool group = false;
    QString name;     // empty: the result does not say
    int objects = 0;
};

// One report of a result database: a row of "info", the tables that belong
// to it and the result's target.
struct ResultReport
{
    QString name;
    qint64 timeStart = 0;
    qint64 timeEnd = 0;
    QList<ResultTable> tables;
    ResultTarget target;
};

// Reads the result database the client saves for a finished report job:
// the table "info" holds one row per report in report order, and each
// report's "tbl_count" tables follow the previous report's, numbered across
// the whole file (tbl_0, tbl_1, ...). The table "target", when there is
// one, names what every report of the file is about.
class ResultDatabase
{
public:
    static bool load(const QString &path, QList<ResultReport> *reports, QString *error);
};
