/*
 * Offers items for dragging but takes drops only between rows, through the invalid index.
 */
#include "geozones/mystandarditemmodel.h"

Qt::ItemFlags MyStandardItemModel::flags(const QModelIndex &index) const
{
    if (index.isValid() && index.model() == this && index.row() < rowCount())
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    return Qt::ItemIsDropEnabled;
}
