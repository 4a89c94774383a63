#pragma once

#include "qmltreemodel/standardtreeitem.h"

#include <QSortFilterProxyModel>

#include <functional>

// Filters a StandardTreeModel by the filter pattern and an optional predicate
// while keeping the ancestors of shown rows and the subtrees of matching ones.
class StandardTreeProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using Predicate = std::function<bool(const StandardTreeItem *)>;

    explicit StandardTreeProxyModel(QObject *parent = nullptr);
    ~StandardTreeProxyModel() override;

    void setFilterFunction(const Predicate &predicate);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void updateMatch(StandardTreeItem *item, bool passes) const;
    bool patternIsEmpty() const;

    Predicate m_predicate;
};
