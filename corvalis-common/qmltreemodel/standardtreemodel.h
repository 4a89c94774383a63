#pragma once

#include "qmltreemodel/standardtreeitem.h"

#include <QAbstractItemModel>
#include <QScopedPointer>

class StandardTreeModelPrivate;

// The item tree behind widget trees. Owners fill it directly (clear, build
// items under root(), refresh); check states spread down to descendants and
// up to ancestors.
class StandardTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit StandardTreeModel(QObject *parent = nullptr);
    ~StandardTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    StandardTreeItem *root() const;
    StandardTreeItem *itemFromIndex(const QModelIndex &index) const;
    QModelIndex indexFromItem(const StandardTreeItem *item) const;
    QModelIndexList findItems(StandardTreeItem *start, int column, const QVariant &value,
                              int role = Qt::DisplayRole, int hits = -1);
    void setCheckState(const QModelIndex &index, int state);

    // When on, the display and tooltip roles trade places in data() and in
    // the proxy's text matching.
    bool swapDisplayAndToolTip() const;
    void setSwapDisplayAndToolTip(bool swap);

    void clear();
    void refresh();

signals:
    void tagsDropped(const QVariantList &tags, const QVariant &target);

private:
    QScopedPointer<StandardTreeModelPrivate> d;
};
