/*
 * Stands between a list view and the flat tree, passing on the rows whose flags let them show and
 * turning clicks and keys into calls on the tree. A view's row number is mapped to a source index,
 * whose internal pointer is the item; expanding and collapsing then go through applyToRow. The
 * tree answers with signals, from which the proxy updates its stored current row and tells the
 * view. While the source resets, a lock makes the filter reject rows and the row operations do
 * nothing.
 */
#include "qmltreemodel/qmltreeproxymodel.h"

#include <QDebug>

QmlTreeProxyModel::QmlTreeProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // A list view moves its current row with the rows shown or hidden above
    // it; the stored row moves alike, unannounced, so that the next current
    // item is told even where it lands on the row number the old one had.
    connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        // With current row 5, inserting rows 2 to 4 gives 8. Inserting at row 5 itself also moves
        // it, as the old row is pushed down. A row of -1 stays, being below any first.
        if (!parent.isValid() && m_rowIndex >= first)
            m_rowIndex += last - first + 1;
    });
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (parent.isValid() || m_rowIndex < first)
            return;
        // The reverse of the insertion: with current row 8, removing rows 2 to 4 gives 5.
        if (m_rowIndex > last) {
            m_rowIndex -= last - first + 1;
        } else {
            // The current row itself went (hidden, or its group closed).
            m_rowIndex = -1;
            emit rowIndexChanged();
        }
    });
}

QmlTreeProxyModel::~QmlTreeProxyModel()
{
    qDebug() << Q_FUNC_INFO;
    if (m_ownsSource) {
        // The base class version is called by name because the override answers null by creating
        // another model.
        QSortFilterProxyModel::setSourceModel(nullptr);
        delete m_source;
    }
}

void QmlTreeProxyModel::setSourceModel(QAbstractItemModel *model)
{
    auto *tree = qobject_cast<QmlTreeModel *>(model);
    if (model && !tree) {
        qWarning() << "[QmlTreeProxyModel] a source that is not a QmlTreeModel is ignored";
        return;
    }
    // Null does not match here even when the proxy owns its model, so passing null again replaces
    // that model with an empty one.
    if (m_source && tree == m_source)
        return;
    QmlTreeModel *previous = m_source;
    const bool ownedPrevious = m_ownsSource;
    if (previous)
        disconnect(previous, nullptr, this, nullptr);
    m_ownsSource = !tree;
    m_source = tree ? tree : new QmlTreeModel;
    QSortFilterProxyModel::setSourceModel(m_source);
    // Deleted only once the base class has let go of it.
    if (ownedPrevious)
        delete previous;

    // Connected after the base class took the source, so its own handlers run before these: in the
    // layoutChanged handler, mapFromSource already works on the new layout.
    connect(m_source, &QmlTreeModel::currentItemChanged, this,
            &QmlTreeProxyModel::onSourceModelCurrentItemChanged);
    connect(m_source, &QmlTreeModel::currentItemUpdated, this, &QmlTreeProxyModel::currentItemChanged);
    connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_locked = true; });
    connect(m_source, &QAbstractItemModel::modelReset, this, &QmlTreeProxyModel::onSourceModelReset);
    // After a new layout the views hold rows they read afresh, without their
    // current one: it is told again, also when its row number stayed.
    connect(m_source, &QAbstractItemModel::layoutChanged, this, [this] {
        const QModelIndex current = mapFromSource(m_source->currentIndex());
        m_rowIndex = current.isValid() ? current.row() : -1;
        emit rowIndexChanged();
    });
}

void QmlTreeProxyModel::setRowIndex(int row)
{
    if (row == m_rowIndex)
        return;
    m_rowIndex = clampedRow(row);
    emit rowIndexChanged();
}

void QmlTreeProxyModel::setContentY(double contentY, bool quiet)
{
    m_contentY = contentY;
    // The property's write uses the default quiet = true, so a position written from QML is stored
    // without a signal; code that wants the view to follow passes false.
    if (!quiet)
        emit contentYChanged();
}

QJsonObject QmlTreeProxyModel::get(int index) const
{
    return m_source ? m_source->item(index)->jsonObject() : QJsonObject();
}

QJsonObject QmlTreeProxyModel::currentItem() const
{
    return m_source ? m_source->currentItem()->jsonObject() : QJsonObject();
}

void QmlTreeProxyModel::refresh()
{
    const int rows = rowCount();
    // The empty role list means that any role may have changed, so views read the rows in full.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0), {});
}

void QmlTreeProxyModel::onExpandButtonClicked()
{
    if (m_locked)
        return;
    // With no current row (-1) the lookup returns null and nothing happens; expand and collapse
    // rely on the same.
    QmlTreeModelItem *item = itemAtRow(m_rowIndex);
    if (!item || !item->hasChildren())
        return;
    if (item->isCollapsed())
        expandItem(item);
    else
        collapseItem(item);
}

void QmlTreeProxyModel::expand()
{
    if (m_locked)
        return;
    QmlTreeModelItem *item = itemAtRow(m_rowIndex);
    if (item && item->hasChildren() && item->isCollapsed())
        expandItem(item);
}

void QmlTreeProxyModel::collapse()
{
    if (m_locked)
        return;
    QmlTreeModelItem *item = itemAtRow(m_rowIndex);
    if (!item)
        return;
    // From a row without children, the parent becomes current and is closed in the same step, so
    // the current item is not left inside a closed group.
    if (!item->hasChildren()) {
        if (!item->parent())
            return;
        item = item->parent();
        m_source->setCurrentItem(item, false);
    }
    // A group already closed passes the action on to its parent: pressed on a closed group B
    // inside A, it makes A current and closes A. At the top level nothing is left to close.
    if (item->isCollapsed()) {
        if (!item->parent())
            return;
        item = item->parent();
        m_source->setCurrentItem(item, false);
    }
    collapseItem(item);
}

void QmlTreeProxyModel::onRowClicked(int rowIndex, int modifiers, const QVariant &tag)
{
    if (m_locked)
        return;
    QmlTreeModelItem *item = itemAtRow(rowIndex);
    if (!item)
        return;
    m_source->setCurrentItem(item, true);
    emit currentItemChanged();
    setRowIndex(rowIndex);
    // Control adds the row to the multiselection or takes it out; a click without it drops the
    // multiselection.
    if (modifiers & Qt::ControlModifier)
        m_source->toggleMultiselected(item);
    else
        m_source->clearMultiselection();
    emit qmlLeftClicked(tag);
}

void QmlTreeProxyModel::onRowClicked(int rowIndex, int modifiers)
{
    onRowClicked(rowIndex, modifiers, QVariant());
}

void QmlTreeProxyModel::onRowRightClicked(int rowIndex, int modifiers)
{
    Q_UNUSED(modifiers)
    if (m_locked)
        return;
    QmlTreeModelItem *item = itemAtRow(rowIndex);
    if (!item)
        return;
    // Unlike a left click, this neither toggles nor clears the multiselection.
    m_source->setCurrentItem(item, true);
    setRowIndex(rowIndex);
    emit qmlRightClicked();
}

void QmlTreeProxyModel::onRowDoubleClicked(int rowIndex, int modifiers)
{
    Q_UNUSED(rowIndex)
    Q_UNUSED(modifiers)
    emit qmlDoubleClicked();
}

void QmlTreeProxyModel::expandItem(const QModelIndex &index)
{
    applyToRow(mapToSource(index), &QmlTreeModel::expandItem);
}

void QmlTreeProxyModel::collapseItem(const QModelIndex &index)
{
    applyToRow(mapToSource(index), &QmlTreeModel::collapseItem);
}

// Takes the index from the source directly, so it also works for an item that the proxy currently
// hides.
void QmlTreeProxyModel::expandItem(QmlTreeModelItem *item)
{
    if (m_source)
        applyToRow(m_source->indexOfItem(item), &QmlTreeModel::expandItem);
}

void QmlTreeProxyModel::collapseItem(QmlTreeModelItem *item)
{
    if (m_source)
        applyToRow(m_source->indexOfItem(item), &QmlTreeModel::collapseItem);
}

// Just forwards the click with its row and payload: the current item and the stored row are not
// touched, and the lock is not checked.
void QmlTreeProxyModel::leftClick(int rowIndex, const QVariant &payload)
{
    emit qmlLeftClicked(rowIndex, payload);
}

void QmlTreeProxyModel::leftClick(int rowIndex)
{
    leftClick(rowIndex, QVariant());
}

bool QmlTreeProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_locked || !m_source)
        return false;
    const QModelIndex sourceIndex = m_source->index(sourceRow, 0, sourceParent);
    if (!sourceIndex.isValid())
        return false;
    const auto *item = static_cast<const QmlTreeModelItem *>(sourceIndex.internalPointer());
    // Visibility follows the collapsed parents and the filtered flag follows the filters; a row
    // needs both in its favour. The base class asks again when the source announces dataChanged,
    // so a flag changed without that signal does not show at once.
    return item->isVisible() && !item->isFiltered();
}

void QmlTreeProxyModel::onSourceModelCurrentItemChanged()
{
    if (m_locked)
        return;
    QModelIndex proxyIndex = mapFromSource(m_source->currentIndex());
    if (!proxyIndex.isValid()) {
        QmlTreeModelItem *current = m_source->currentItem();
        // The current item is not among the shown rows, so its closed ancestors are opened, from
        // the nearest outwards.
        for (QmlTreeModelItem *parent = current->parent(); parent; parent = parent->parent()) {
            if (parent->isCollapsed())
                m_source->expandItem(m_source->indexOfItem(parent));
        }
        // Mapped again because opening the ancestors may have brought the row in. A filtered row
        // still has no proxy index and gives -1.
        proxyIndex = mapFromSource(m_source->indexOfItem(current));
    }
    const int row = proxyIndex.isValid() ? proxyIndex.row() : -1;
    // Opening groups may already have moved m_rowIndex through the rowsInserted handler, so this
    // compares with the moved value.
    if (row != m_rowIndex) {
        m_rowIndex = clampedRow(row);
        emit rowIndexChanged();
    }
    emit currentItemChanged();
}

void QmlTreeProxyModel::onSourceModelReset()
{
    // Unlocked before the signal, so that whoever reacts to it can already use the rows.
    m_locked = false;
    if (m_rowIndex != -1) {
        m_rowIndex = -1;
        emit rowIndexChanged();
    }
}

QmlTreeModelItem *QmlTreeProxyModel::itemAtRow(int rowIndex) const
{
    if (!m_source)
        return nullptr;
    // A row out of range gives an invalid index, hence null, which the callers check for.
    const QModelIndex sourceIndex = mapToSource(index(rowIndex, 0));
    if (!sourceIndex.isValid())
        return nullptr;
    return static_cast<QmlTreeModelItem *>(sourceIndex.internalPointer());
}

void QmlTreeProxyModel::applyToRow(const QModelIndex &sourceIndex,
                                   void (QmlTreeModel::*operation)(const QModelIndex &))
{
    // The one gate for expanding and collapsing: calls during a reset, or for an item without a
    // valid index, are dropped.
    if (!m_locked && m_source && sourceIndex.isValid())
        (m_source->*operation)(sourceIndex);
}

int QmlTreeProxyModel::clampedRow(int row) const
{
    // With 5 rows, 4 stays and 5 becomes -1; -1 itself means no current row.
    return (row < -1 || row >= rowCount()) ? -1 : row;
}
