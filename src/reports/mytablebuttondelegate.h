#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

// Turns one table column into a column of small clickable pictures: a cell
// whose Qt::UserRole value is true shows the pixmap centred and unscaled; any
// other cell stays completely blank (no background, selection, focus frame or
// text). It only paints: the owning view handles the clicks itself. The
// owner loads the picture into pixmap once, before the view is shown.
class MyTableButtonDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MyTableButtonDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the pixmap's top-left corner goes in a cell: centred, with the
    // half pixel of an odd difference rounded upwards (6.5 gives 7, -1.5
    // gives -1).
    static QPoint pixmapPosition(const QRect &cell, const QSize &pixmap);

    QPixmap pixmap;
};
