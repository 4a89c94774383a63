/*
 * Paints a centred picture in the cells flagged true and leaves the others blank.
 */
#include "reports/mytablebuttondelegate.h"

#include <QPainter>

#include <cmath>

namespace {

int roundHalfUp(double value)
{
    // floor is needed for negative offsets, when the picture is larger than the cell: -2.0 gives
    // floor(-1.5) = -2, where a plain cast would give -1.
    return int(std::floor(value + 0.5));
}

}

MyTableButtonDelegate::MyTableButtonDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QPoint MyTableButtonDelegate::pixmapPosition(const QRect &cell, const QSize &pixmap)
{
    const int width = cell.right() - cell.left() + 1;
    const int height = cell.bottom() - cell.top() + 1;
    return QPoint(cell.left() + roundHalfUp((width - pixmap.width()) * 0.5),
                  cell.top() + roundHalfUp((height - pixmap.height()) * 0.5));
}

void MyTableButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    if (!index.data(Qt::UserRole).toBool())
        return;
    painter->drawPixmap(QPointF(pixmapPosition(option.rect, pixmap.size())), pixmap);
}
