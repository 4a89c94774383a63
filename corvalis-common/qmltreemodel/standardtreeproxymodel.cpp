/*
 * Decides which source rows are shown by joining a predicate, a text pattern and the tree's shape.
 * A row stays if a descendant is accepted, if it matches itself, or if an ancestor matched. Each
 * verdict leaves a matched flag in the source node, and rows further down read it.
 */
#include "qmltreemodel/standardtreeproxymodel.h"

#include "qmltreemodel/standardtreemodel.h"

StandardTreeProxyModel::StandardTreeProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

StandardTreeProxyModel::~StandardTreeProxyModel() = default;

void StandardTreeProxyModel::setFilterFunction(const Predicate &predicate)
{
    m_predicate = predicate;
    invalidateFilter();
}

bool StandardTreeProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    const QModelIndex sourceIndex = source->index(sourceRow, filterKeyColumn(), sourceParent);
    // A key column the row lacks, or -1 for all columns, gives no index, and the base class
    // decides.
    if (!sourceIndex.isValid())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    auto *item = static_cast<StandardTreeItem *>(sourceIndex.internalPointer());
    if (!item)
        return false;
    const bool passes = !m_predicate || m_predicate(item);

    // The key column may not be 0, but the model reports children for column 0 only.
    const QModelIndex rowIndex = sourceIndex.siblingAtColumn(0);
    const int children = source->rowCount(rowIndex);
    for (int child = 0; child < children; ++child) {
        if (filterAcceptsRow(child, rowIndex)) {
            updateMatch(item, passes);
            return true;
        }
    }

    updateMatch(item, passes);
    if (item->isMatched())
        return true;
    // With no pattern updateMatch has cleared the flag, so the predicate alone decides.
    if (patternIsEmpty())
        return passes;
    for (const StandardTreeItem *ancestor = item->parent(); ancestor; ancestor = ancestor->parent()) {
        if (ancestor->isMatched())
            return true;
    }
    return false;
}

void StandardTreeProxyModel::updateMatch(StandardTreeItem *item, bool passes) const
{
    if (patternIsEmpty()) {
        item->setMatched(false);
        return;
    }
    const auto *model = qobject_cast<const StandardTreeModel *>(sourceModel());
    // Nodes store their roles unswapped, so the exchange done by the model's data() has to be
    // repeated here.
    const int textRole = model && model->swapDisplayAndToolTip() ? Qt::ToolTipRole : Qt::DisplayRole;
    const QRegExp pattern = filterRegExp();
    bool matched = false;
    // A row the predicate rejects never counts as a match; otherwise one matching column is
    // enough, whichever it is.
    for (int column = 0; passes && column < item->columnCount(); ++column) {
        if (item->data(column, textRole).toString().indexOf(pattern) >= 0) {
            matched = true;
            break;
        }
    }
    item->setMatched(matched);
}

bool StandardTreeProxyModel::patternIsEmpty() const
{
    return filterRegExp().pattern().isEmpty();
}
