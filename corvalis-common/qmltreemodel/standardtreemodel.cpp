/*
 * Presents a tree of StandardTreeItem nodes to Qt views, each index carrying its node's pointer
 * and the invalid index standing for a hidden root. The root's columns serve both as the header
 * and as the column count of the top level, so no row can be indexed until the root has a column.
 * Rows may be put under the root directly, without signals, which is why refresh exists as a bare
 * model reset. Check states take their own path through setCheckState, which spreads them over the
 * tree.
 */
#include "qmltreemodel/standardtreemodel.h"

#include <functional>

class StandardTreeModelPrivate
{
public:
    StandardTreeItem *root = nullptr;
    bool swap = false;
    int hits = 0;

    static bool matches(const StandardTreeItem *item, int column, const QVariant &value, int role)
    {
        // Text matches when it contains the value in either case, so "UM" finds "Pump"; other
        // roles need equality, as the searches by check state do.
        if (role == Qt::DisplayRole)
            return item->data(column, role).toString().toLower().contains(value.toString().toLower());
        return item->data(column, role) == value;
    }
};

StandardTreeModel::StandardTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
    , d(new StandardTreeModelPrivate)
{
    d->root = new StandardTreeItem;
    d->root->setModel(this);
}

StandardTreeModel::~StandardTreeModel()
{
    // The private class does not delete the tree itself, so the root, and with it the nodes below,
    // must go here.
    delete d->root;
}

QModelIndex StandardTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    StandardTreeItem *child = itemFromIndex(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex StandardTreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    const StandardTreeItem *parent = itemFromIndex(index)->parent();
    return parent == d->root ? QModelIndex() : indexFromItem(parent);
}

int StandardTreeModel::rowCount(const QModelIndex &parent) const
{
    // Children hang under column 0 alone, as Qt views expect; an index in another column has none.
    if (parent.column() > 0)
        return 0;
    return itemFromIndex(parent)->childCount();
}

int StandardTreeModel::columnCount(const QModelIndex &parent) const
{
    return itemFromIndex(parent)->columnCount();
}

QVariant StandardTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // The stored values stay put and only the role asked for is exchanged. The second test must be
    // an else, or a display request would be turned into a tooltip request and straight back.
    if (d->swap && role == Qt::DisplayRole)
        role = Qt::ToolTipRole;
    else if (d->swap && role == Qt::ToolTipRole)
        role = Qt::DisplayRole;
    return itemFromIndex(index)->data(index.column(), role);
}

bool StandardTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    if (role == Qt::CheckStateRole)
        setCheckState(index, value.toInt());
    else
        itemFromIndex(index)->setData(index.column(), value, role);
    emit dataChanged(index, index, {role});
    return true;
}

QVariant StandardTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return d->root->data(section, Qt::DisplayRole);
}

bool StandardTreeModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // The text lands in the display role whatever role is passed, since headerData reads only that
    // one. A section past the end adds columns to the root and so widens the top level.
    Q_UNUSED(orientation)
    Q_UNUSED(role)
    d->root->setData(section, value, Qt::DisplayRole);
    return true;
}

bool StandardTreeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    StandardTreeItem *parentItem = itemFromIndex(parent);
    if (row < 0 || count <= 0 || row + count > parentItem->childCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // Each removal moves the next row up into the same place: for row 2 and count 3, the child at
    // 2 is deleted three times.
    for (int i = 0; i < count; ++i)
        parentItem->removeChild(parentItem->child(row));
    endRemoveRows();
    return true;
}

Qt::ItemFlags StandardTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? itemFromIndex(index)->flags() : Qt::NoItemFlags;
}

StandardTreeItem *StandardTreeModel::root() const
{
    return d->root;
}

StandardTreeItem *StandardTreeModel::itemFromIndex(const QModelIndex &index) const
{
    // The index must be this model's own. A proxy's index holds another kind of pointer, and the
    // cast cannot tell.
    return index.isValid() ? static_cast<StandardTreeItem *>(index.internalPointer()) : d->root;
}

QModelIndex StandardTreeModel::indexFromItem(const StandardTreeItem *item) const
{
    if (!item || item == d->root)
        return QModelIndex();
    const int row = item->row();
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<StandardTreeItem *>(item));
}

QModelIndexList StandardTreeModel::findItems(StandardTreeItem *start, int column, const QVariant &value,
                                             int role, int hits)
{
    QModelIndexList found;
    d->hits = 0;
    // Taking from the end makes this a stack, and children are pushed in reverse, so rows come out
    // in tree order, a parent before its children. SimpleDevicesListWidget::selectedIds depends on
    // that order. Negative hits means no limit, and 0 finds nothing.
    QList<StandardTreeItem *> pending{start ? start : d->root};
    while (!pending.isEmpty() && (hits < 0 || d->hits < hits)) {
        StandardTreeItem *item = pending.takeLast();
        // The root stands for the invalid index and is never a row.
        if (item != d->root && d->matches(item, column, value, role)) {
            found.append(createIndex(item->row(), column, item));
            ++d->hits;
        }
        const QList<StandardTreeItem *> children = item->children();
        for (int i = children.size() - 1; i >= 0; --i)
            pending.append(children.at(i));
    }
    return found;
}

void StandardTreeModel::setCheckState(const QModelIndex &index, int state)
{
    StandardTreeItem *item = itemFromIndex(index);
    if (!item || item == d->root)
        return;
    const int column = index.column();
    const std::function<void(StandardTreeItem *, const QModelIndex &)> down =
        [&](StandardTreeItem *node, const QModelIndex &nodeIndex) {
            node->setData(column, state, Qt::CheckStateRole);
            emit dataChanged(nodeIndex, nodeIndex, {Qt::CheckStateRole});
            for (int row = 0; row < node->childCount(); ++row)
                down(node->child(row), createIndex(row, column, node->child(row)));
        };
    down(item, index);

    // The climb goes from the nearest parent up, because each level compares the states just
    // written below it. If children hold Checked and Unchecked after one was checked, the parent
    // becomes PartiallyChecked; that differs from the new state, so the grandparent does too. The
    // root takes part, but setData drops its state while it lacks the checkable flag.
    for (StandardTreeItem *parent = item->parent(); parent; parent = parent->parent()) {
        if (parent->childCount() == 0)
            continue;
        bool same = true;
        for (const StandardTreeItem *child : parent->children()) {
            if (child->checkState(0) != state) {
                same = false;
                break;
            }
        }
        parent->setData(0, same ? state : int(Qt::PartiallyChecked), Qt::CheckStateRole);
    }

    const int rows = rowCount();
    const int columns = columnCount();
    if (rows > 0 && columns > 0)
        emit dataChanged(this->index(0, 0), this->index(rows - 1, columns - 1), {Qt::CheckStateRole});
}

bool StandardTreeModel::swapDisplayAndToolTip() const
{
    return d->swap;
}

void StandardTreeModel::setSwapDisplayAndToolTip(bool swap)
{
    d->swap = swap;
}

void StandardTreeModel::clear()
{
    beginResetModel();
    // Views may hold indexes that point into the old tree, so the swap has to stay inside the
    // reset. The header text goes with the old root and must be set again afterwards.
    delete d->root;
    d->root = new StandardTreeItem;
    d->root->setModel(this);
    endResetModel();
}

void StandardTreeModel::refresh()
{
    // The empty reset makes views read again the rows that were added to the nodes without
    // signals.
    beginResetModel();
    endResetModel();
}
