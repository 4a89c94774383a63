#pragma once

#include <QMap>
#include <QPixmap>
#include <QStyledItemDelegate>

// Draws only the picture of a cell's icon (user role: the icon id), centred.
class IconDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit IconDelegate(QObject *parent = nullptr);

    void setPictures(const QMap<int, QPixmap> &pictures) { m_pictures = pictures; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QMap<int, QPixmap> m_pictures;
};
