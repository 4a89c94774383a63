#pragma once

#include "qmltreemodel/qmltreemodelitem.h"

#include <QAbstractListModel>
#include <QScopedPointer>
#include <QVector>

#include <functional>

class QmlTreeModelPrivate;

// A tree kept as one flat list of rows in tree order: each parent row is
// followed by the rows of its descendants. Collapsed parents hide their
// descendants and filters hide rows through flags on the items; views see
// only what QmlTreeProxyModel lets through.
class QmlTreeModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles {
        TagRole = Qt::UserRole + 1,
        ParentRole,
        HasChildrenRole,
        CollapsedRole,
        VisibleRole,
        FilteredRole,
        MultiselectedRole,
        JsonObjectRole
    };

    using Filter = std::function<bool(const QmlTreeModelItem *)>;

    QmlTreeModel();
    ~QmlTreeModel() override;

    QModelIndex index(int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap))
        const override;
    QHash<int, QByteArray> roleNames() const override;

    bool appendItem(QmlTreeModelItem *item, QmlTreeModelItem *parent = nullptr);
    bool insertItem(QmlTreeModelItem *item, int row, QmlTreeModelItem *parent = nullptr);
    bool insertItems(const QList<QmlTreeModelItem *> &items, int row, QmlTreeModelItem *parent = nullptr);
    bool addPreparedItems(const QList<QmlTreeModelItem *> &items, QmlTreeModelItem *parent = nullptr);
    bool removeItem(QmlTreeModelItem *item, bool deleteItem);
    void removePreparedItem(QmlTreeModelItem *item);
    void updateItem(QmlTreeModelItem *item);

    QmlTreeModelItem *item(int row) const;
    QmlTreeModelItem *itemByTag(const QVariant &tag) const;
    QmlTreeModelItem *itemFromIndex(const QModelIndex &index) const;
    QmlTreeModelItem *lastItem() const;
    QModelIndex indexOfItem(const QmlTreeModelItem *item) const;

    QmlTreeModelItem *currentItem() const;
    QModelIndex currentIndex() const;
    bool setCurrentItem(QmlTreeModelItem *item, bool fromQml = false);

    void expandItem(const QModelIndex &index);
    void collapseItem(const QModelIndex &index);

    void addFilter(const Filter &filter);
    void clearFilters();
    void setFilters(const QList<Filter> &filters);
    void setHideEmptyParents(bool hide);
    // The verdict of filters on rows first..last without changing them: a
    // true in rejected (sized to rowCount) for each row without children
    // that a filter rejects. A pass over a long list may go a slice at a time.
    void evaluateFilters(const QList<Filter> &filters, int first, int last, QVector<bool> &rejected) const;
    // Writes the verdict of evaluateFilters over every row, as applyFilters
    // would: the rows rejected and the parent rows left without a shown row
    // are filtered. A verdict of another size than the rows is refused.
    bool applyFilterVerdict(const QVector<bool> &rejected);

    void toggleMultiselected(QmlTreeModelItem *item);
    void clearMultiselection();

    static QList<QmlTreeModelItem *> subtreeItems(QmlTreeModelItem *item);

    // Until the matching endBulkChange, the rows that expansions, collapses,
    // filter passes and updates change are announced together, as one
    // dataChanged over the span they cover, instead of one signal each: a
    // walk over many groups then costs a view one pass. Rows inserted or
    // removed meanwhile end the gathering first. Views (and proxies) see the
    // old rows until the end, so code that reads a proxy ends the change first.
    // relayout (taken from the outermost change): the change may show and
    // hide rows all over the list. When it shows or hides at least
    // relayoutRows rows, it is announced as a new layout instead
    // (layoutAboutToBeChanged and layoutChanged at its end): a proxy then
    // sorts its rows out in one pass over the list instead of once per run of
    // rows that appear or disappear, and its views make the rows they show
    // anew, which costs them less than taking that many rows one run at a time.
    void beginBulkChange(bool relayout = false);
    static constexpr int DefaultRelayoutRows = 10000;
    void setRelayoutRows(int rows);
    void endBulkChange();

signals:
    void dataCleared();
    void currentItemChanged();
    void currentItemChangedQML();
    void currentItemUpdated();

public slots:
    void beginPrepare();
    void endPrepare();
    void clear();
    void applyFilters();
    void setCurrentItemByTag(const QVariant &tag);

private:
    void emitAllRowsChanged();
    // dataChanged over first..last, or gathered while a bulk change is open.
    void emitRowsChanged(int first, int last);
    // Announces the rows gathered so far, before the rows are renumbered.
    void flushBulkChange();
    // Ends a relayout bulk change: as a new layout when it showed or hid
    // enough rows, else its rows are announced as changed.
    void endRelayout();

    QScopedPointer<QmlTreeModelPrivate> d;
};

// Opens a bulk change of the model for its lifetime (see beginBulkChange).
class QmlTreeBulkChange
{
public:
    enum Kind { Rows, Relayout };

    explicit QmlTreeBulkChange(QmlTreeModel &model, Kind kind = Rows)
        : m_model(model)
    {
        m_model.beginBulkChange(kind == Relayout);
    }
    ~QmlTreeBulkChange() { m_model.endBulkChange(); }
    QmlTreeBulkChange(const QmlTreeBulkChange &) = delete;
    QmlTreeBulkChange &operator=(const QmlTreeBulkChange &) = delete;

private:
    QmlTreeModel &m_model;
};
