/*
 * Reads table cells by position and tolerates short input. The typed readers go through cellAt(),
 * which, like rowAt(), checks the index against the size and answers one out of range with a log
 * line and a shared default message.
 */
#include "general/tablecells.h"

#include <QDebug>

namespace TableCells {

const PBTableRow &rowAt(const PBTable &table, int index)
{
    // With 3 rows, indexes 0 to 2 pass, while 3 and -1 fall through.
    if (index >= 0 && index < table.rows_size())
        return table.rows(index);
    qWarning().noquote() << QStringLiteral("[TableCells] Table has %1 rows, row %2 read as empty")
                                .arg(table.rows_size()).arg(index);
    // The default instance outlives this call, so the returned reference stays valid; a local
    // empty row would dangle.
    return PBTableRow::default_instance();
}

const PBTableCell &cellAt(const PBTableRow &row, int column)
{
    if (column >= 0 && column < row.values_size())
        return row.values(column);
    qWarning().noquote() << QStringLiteral("[TableCells] Row has %1 cells, column %2 read as empty")
                                .arg(row.values_size()).arg(column);
    return PBTableCell::default_instance();
}

bool boolAt(const PBTableRow &row, int column) { return cellAt(row, column).vbool(); }

int intAt(const PBTableRow &row, int column) { return cellAt(row, column).vint(); }

double doubleAt(const PBTableRow &row, int column) { return cellAt(row, column).vdouble(); }

QString stringAt(const PBTableRow &row, int column)
{
    return QString::fromStdString(cellAt(row, column).vstring());
}

quint32 unixTimeAt(const PBTableRow &row, int column) { return cellAt(row, column).vunixtime(); }

qint64 int64At(const PBTableRow &row, int column) { return cellAt(row, column).vint64(); }

int intervalAt(const PBTableRow &row, int column) { return cellAt(row, column).vinterval(); }

}
