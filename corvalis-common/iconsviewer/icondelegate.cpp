/*
 * Paints a cell by looking up the picture for its icon id, without calling the base class, so the
 * item's text stays undrawn.
 */
#include "iconsviewer/icondelegate.h"

#include <QPainter>

IconDelegate::IconDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void IconDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Cells without an item have no id.
    const QVariant id = index.data(Qt::UserRole);
    if (!id.isValid())
        return;
    const QPixmap picture = m_pictures.value(id.toInt());
    if (picture.isNull())
        return;
    const QRect cell = option.rect;
    painter->drawPixmap(cell.left() + (cell.width() - picture.width()) / 2,
                        cell.top() + (cell.height() - picture.height()) / 2, picture);
}
