#pragma once

#include <QHash>
#include <QTreeView>
#include <QVariant>

#include "simplegeozoneslistwidget/simplegeozonestreemodel.h"

// A tree view that owns one geozone tree model and keeps the expanded groups,
// and on request the checks and the current item, across reloads. Only a
// current item, no selection.
class SimpleGeozonesTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit SimpleGeozonesTreeView(QWidget *parent = nullptr);
    ~SimpleGeozonesTreeView() override;

    // Rebuilds the tree; expanded groups stay expanded, and with keepState
    // the checked geozones and the current item are restored too.
    void reload(bool keepState);
    // Makes the first item with this id current and scrolls to it; the first
    // row when there is no such item.
    void setCurrentId(const QVariant &id);
    // The first shown item with this id in tree order; invalid when none.
    QModelIndex indexOfId(const QVariant &id) const;
    // Has the proxy rebuild its row mapping; the items stay.
    void clear();

    SimpleGeozonesTreeModel treeModel;

private:
    void collectExpanded(const QModelIndex &parent, QList<QVariant> *ids) const;
    // The first shown group item of each id, in tree order.
    void collectGroups(const QModelIndex &parent, QHash<int, QModelIndex> *groups) const;
};
