/*
 * Declares the proxy that a QML list view binds to, with the tree model as its source. The view
 * reports clicks and keys through the public slots, and reads the current row, scroll position and
 * current item as properties. Set a source, or null for an owned one, before using the tree
 * operations: until then they find no item to act on.
 */
#pragma once

#include "qmltreemodel/qmltreemodel.h"

#include <QJsonObject>
#include <QSortFilterProxyModel>

// What a QML list view is given: the rows of a QmlTreeModel that are visible
// and not filtered, with the view's clicks, keys and scrolling turned into
// operations on the tree.
class QmlTreeProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int index READ rowIndex NOTIFY rowIndexChanged)
    Q_PROPERTY(double contentY READ contentY WRITE setContentY NOTIFY contentYChanged)
    Q_PROPERTY(QJsonObject currentItem READ currentItem NOTIFY currentItemChanged)
public:
    explicit QmlTreeProxyModel(QObject *parent = nullptr);
    ~QmlTreeProxyModel() override;

    // A null model makes the proxy create a QmlTreeModel of its own and own it.
    void setSourceModel(QAbstractItemModel *model) override;
    // Null until setSourceModel is first called.
    QmlTreeModel *treeModel() const { return m_source; }

    int rowIndex() const { return m_rowIndex; }
    void setRowIndex(int row);
    double contentY() const { return m_contentY; }
    void setContentY(double contentY, bool quiet = true);

    Q_INVOKABLE QJsonObject get(int index) const;
    Q_INVOKABLE QJsonObject currentItem() const;

signals:
    void rowIndexChanged();
    void contentYChanged();
    // Two signals share this name: leftClick emits this one with the row, onRowClicked the one
    // with just the tag. A connect by member pointer has to pick the overload.
    void qmlLeftClicked(int rowIndex, const QVariant &payload);
    void qmlLeftClicked(const QVariant &tag);
    void qmlRightClicked();
    void qmlDoubleClicked();
    void currentItemChanged();

public slots:
    void refresh();
    void onExpandButtonClicked();
    void expand();
    void collapse();
    void onRowClicked(int rowIndex, int modifiers, const QVariant &tag);
    void onRowClicked(int rowIndex, int modifiers);
    void onRowRightClicked(int rowIndex, int modifiers);
    void onRowDoubleClicked(int rowIndex, int modifiers);
    void expandItem(const QModelIndex &index);
    void collapseItem(const QModelIndex &index);
    void expandItem(QmlTreeModelItem *item);
    void collapseItem(QmlTreeModelItem *item);
    void leftClick(int rowIndex, const QVariant &payload);
    void leftClick(int rowIndex);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private slots:
    void onSourceModelCurrentItemChanged();
    void onSourceModelReset();

private:
    QmlTreeModelItem *itemAtRow(int rowIndex) const;
    void applyToRow(const QModelIndex &sourceIndex, void (QmlTreeModel::*operation)(const QModelIndex &));
    int clampedRow(int row) const;

    QmlTreeModel *m_source = nullptr;
    // Current row counted in the proxy's shown rows, not the source's; -1 for none.
    int m_rowIndex = -1;
    double m_contentY = 0;
    // Set when the proxy created m_source itself and so must delete it.
    bool m_ownsSource = false;
    // True from the source's modelAboutToBeReset until its modelReset has been handled.
    bool m_locked = false;
};
