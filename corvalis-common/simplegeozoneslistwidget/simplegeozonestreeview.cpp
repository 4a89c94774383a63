/*
 * Shows the geozone tree and carries the view's state over a rebuild. Loading replaces the items,
 * so old indexes are of no use afterwards; reload therefore notes ids first, loads groups and then
 * geozones, and finds the new items by IdRole. All lookups go through the proxy, so an item that
 * is filtered out is not found.
 */
#include "simplegeozoneslistwidget/simplegeozonestreeview.h"

#include <QDebug>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>

SimpleGeozonesTreeView::SimpleGeozonesTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setModel(&treeModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::NoSelection);
    setAnimated(true);
    setHeaderHidden(true);
}

SimpleGeozonesTreeView::~SimpleGeozonesTreeView()
{
    qDebug() << "[SimpleGeozonesTreeView] destroyed";
    // The model is a member and goes after the view's base: detach first.
    setModel(nullptr);
}

// Goes down only into expanded rows, so a group left open inside a collapsed one is not noted.
// Parents come before their children in the list.
void SimpleGeozonesTreeView::collectExpanded(const QModelIndex &parent, QList<QVariant> *ids) const
{
    const int rows = treeModel.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = treeModel.index(row, 0, parent);
        if (!isExpanded(index))
            continue;
        ids->append(index.data(SimpleGeozonesTreeModel::IdRole));
        collectExpanded(index, ids);
    }
}

void SimpleGeozonesTreeView::collectGroups(const QModelIndex &parent, QHash<int, QModelIndex> *groups) const
{
    const int rows = treeModel.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = treeModel.index(row, 0, parent);
        // Geozone rows are passed over without descending, which keeps the walk to the groups.
        if (index.data(SimpleGeozonesTreeModel::KindRole).toString() != SimpleGeozonesTreeModel::KindGroup)
            continue;
        const int id = index.data(SimpleGeozonesTreeModel::IdRole).toInt();
        if (!groups->contains(id))
            groups->insert(id, index);
        collectGroups(index, groups);
    }
}

void SimpleGeozonesTreeView::reload(bool keepState)
{
    QList<QVariant> expanded;
    collectExpanded(QModelIndex(), &expanded);
    // Must be read before loading, which builds the items unchecked. Only geozone ids are kept, so
    // setCheckedIds gets no group ids here.
    const QList<int> checked = treeModel.checkedIds(true);
    const QVariant current = keepState ? currentIndex().data(SimpleGeozonesTreeModel::IdRole) : QVariant();

    treeModel.loadGroups();
    treeModel.loadGeozones();

    if (!expanded.isEmpty()) {
        // Expanded items are groups (and "Все геозоны"), so only group items
        // are looked at: one walk instead of a search per id.
        QHash<int, QModelIndex> groups;
        collectGroups(QModelIndex(), &groups);
        for (const QVariant &id : qAsConst(expanded)) {
            // A group that is gone or filtered out gives an invalid index and is skipped.
            const QModelIndex index = groups.value(id.toInt());
            if (index.isValid())
                expand(index);
        }
    }

    if (keepState) {
        treeModel.setCheckedIds(checked);
        setCurrentId(current);
    }
}

QModelIndex SimpleGeozonesTreeView::indexOfId(const QVariant &id) const
{
    // match() needs a valid start index, and there is none when the tree is empty or the filter
    // hides every row.
    if (treeModel.rowCount() == 0)
        return QModelIndex();
    const QModelIndexList found = treeModel.match(treeModel.index(0, 0), SimpleGeozonesTreeModel::IdRole, id, 1,
                                                  Qt::MatchExactly | Qt::MatchRecursive);
    // value(0) on an empty list gives an invalid index, which tells the caller that nothing was
    // found.
    return found.value(0);
}

void SimpleGeozonesTreeView::setCurrentId(const QVariant &id)
{
    QModelIndex index = indexOfId(id);
    if (!index.isValid()) {
        if (treeModel.rowCount() == 0)
            return;
        index = treeModel.index(0, 0);
    }
    // The Current flag without Select moves the current item and selects nothing, in keeping with
    // the NoSelection mode.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::Current);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void SimpleGeozonesTreeView::clear()
{
    treeModel.invalidate();
}
