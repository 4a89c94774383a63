#pragma once

#include <QString>

#include "table.pb.h"

// Typed readers of the cells of a named call's result table. Cells are
// addressed by position; a cell that holds another member than the one
// asked for, or none, reads as that member's default, and so does a cell
// or row past the end of what the server sent.
namespace TableCells {

// The row at index, or an empty row when the table has fewer rows.
const PBTableRow &rowAt(const PBTable &table, int index);
// The cell at column, or an empty cell when the row has fewer cells.
const PBTableCell &cellAt(const PBTableRow &row, int column);

bool boolAt(const PBTableRow &row, int column);
int intAt(const PBTableRow &row, int column);
double doubleAt(const PBTableRow &row, int column);
QString stringAt(const PBTableRow &row, int column);
quint32 unixTimeAt(const PBTableRow &row, int column);
qint64 int64At(const PBTableRow &row, int column);
int intervalAt(const PBTableRow &row, int column);

}
