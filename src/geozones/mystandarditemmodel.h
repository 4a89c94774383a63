#pragma once

#include <QStandardItemModel>

// A flat item model whose rows can be dragged and dropped between rows but
// never onto a row, so a dragged row moves instead of nesting or replacing.
class MyStandardItemModel : public QStandardItemModel
{
    Q_OBJECT
public:
    using QStandardItemModel::QStandardItemModel;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
};
