#pragma once

#include <QList>
#include <QString>

// How a cell's stored value is shown.
enum class CellFormat { Auto, Text, Integer, Number, DateTime, Date, Duration, Bool };

struct ColumnLayout
{
    QString field;             // the column of the result table
    QString title;             // header text; empty: the field name
    CellFormat format = CellFormat::Auto;
    int decimals = -1;         // Number: digits after the point; -1: the default
    int total = -1;            // 1: a total under the column, 0: none, -1: by format
};

struct TableLayout
{
    QString title;
    bool header = false;       // shown as "label: value" lines from its first row
    QList<ColumnLayout> columns; // empty: every column of the table, as stored
};

// A report template description (".conf"): the keys the catalogue and the
// server script read, and under "report" how this program lays the result out.
struct ReportTemplate
{
    QString name;
    QString script;
    QString title;             // "report"/"title"; empty: the report's own name
    enum class Orientation { Auto, Portrait, Landscape };
    Orientation orientation = Orientation::Auto; // Auto: landscape for tables of many columns
    QString objectField = QStringLiteral("object");
    QList<TableLayout> tables; // by the table's index within its report

    static bool load(const QString &path, ReportTemplate *result, QString *error);
    static CellFormat formatFromName(const QString &name, bool *known);
};
