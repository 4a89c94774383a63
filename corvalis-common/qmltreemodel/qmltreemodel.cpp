/*
 * Keeps a tree as one flat list of rows, each pointing to its parent, and offers it to views as a
 * plain list model. Collapsing and filtering only set flags on the rows, so neither moves a row. A
 * whole new content is gathered with beginPrepare() and addPreparedItems() and swapped in by
 * endPrepare(), while single changes go to the shown rows directly. The tag index follows the
 * shown rows only. Changed rows are told through emitRowsChanged(), which holds the signal back
 * inside a bulk change until it ends or rows are about to be inserted or removed.
 */
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreerowpass.h"

#include <QDebug>
#include <QMultiHash>
#include <QSet>
#include <QThreadPool>
#include <QVector>

#include <memory>

// The rows in order, with a membership set and row numbers cached on the
// items. Numbers below m_numbered are known to be right; a change at row r
// lowers the mark to r and the next lookup renumbers the rest once, so a pass
// of lookups without structural changes costs O(1) each.
class QmlTreeRowList
{
public:
    int size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    QmlTreeModelItem *at(int row) const { return m_items.at(row); }
    QmlTreeModelItem *value(int row) const { return m_items.value(row); }
    const QVector<QmlTreeModelItem *> &items() const { return m_items; }
    // Only the address is looked up and nothing is read through it, so a pointer to a row deleted
    // long ago may be asked about as well.
    bool contains(const QmlTreeModelItem *item) const { return item && m_members.contains(item); }

    int rowOf(const QmlTreeModelItem *item) const
    {
        if (!contains(item))
            return -1;
        // A number below the mark can be trusted without looking at the list: rows at or past the
        // mark carry numbers at or past it too, because the mark falls to the changed row each
        // time.
        if (item->m_row >= 0 && item->m_row < m_numbered)
            return item->m_row;
        for (int row = m_numbered; row < m_items.size(); ++row)
            m_items.at(row)->m_row = row;
        m_numbered = m_items.size();
        return item->m_row;
    }

    // The row must lie within 0 and size(), and the item must be in no other list, as the single
    // m_row inside it can serve one list only.
    void insert(int row, QmlTreeModelItem *item)
    {
        m_items.insert(row, item);
        m_members.insert(item);
        item->m_row = row;
        // The list has grown by now, so size() - 1 is the new row if it went to the end. Appending
        // to five numbered rows makes the mark 6 and costs no renumbering; inserting at row 2
        // lowers it to 2 and leaves the rest to the next lookup.
        m_numbered = (row == m_numbered && row == m_items.size() - 1) ? row + 1 : qMin(m_numbered, row);
    }

    QmlTreeModelItem *takeAt(int row)
    {
        QmlTreeModelItem *item = m_items.takeAt(row);
        m_members.remove(item);
        m_numbered = qMin(m_numbered, row);
        return item;
    }

    void deleteAll()
    {
        qDeleteAll(m_items);
        clear();
    }

    // As deleteAll(), but a big list is freed on a pool thread: the rows are
    // plain values with atomic references, and tens of thousands of them take
    // the window thread a fifth of a second to free. Nothing reaches them once
    // they are out of the list.
    void disposeAll()
    {
        if (m_items.size() < BackgroundDisposeRows) {
            deleteAll();
            return;
        }
        struct Doomed
        {
            QVector<QmlTreeModelItem *> items;
            QSet<const QmlTreeModelItem *> members;
        };
        auto doomed = std::make_shared<Doomed>();
        doomed->items.swap(m_items);
        doomed->members.swap(m_members);
        clear();
        QThreadPool::globalInstance()->start([doomed] {
            qDeleteAll(doomed->items);
            doomed->items.clear();
            doomed->members.clear();
        });
    }

    void clear()
    {
        m_items.clear();
        m_members.clear();
        m_numbered = 0;
    }

private:
    static constexpr int BackgroundDisposeRows = 2000;

    QVector<QmlTreeModelItem *> m_items;
    QSet<const QmlTreeModelItem *> m_members;
    mutable int m_numbered = 0;
};

namespace {

enum class TagKind { Number, Text, Other };

TagKind tagKind(const QVariant &tag)
{
    switch (tag.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TagKind::Number;
    case QMetaType::QString:
        return TagKind::Text;
    default:
        return TagKind::Other;
    }
}

// QVariant compares integers of mixed width after the usual C++ promotions
// (int -1 equals uint 4294967295) and converts text to the row tag's type with
// truncation, so equal tags always agree in their low 32 bits; that is the
// bucket, and QVariant equality has the last word.
quint32 numberBucket(qlonglong value)
{
    // A 64-bit tag of 4294967297 lands in bucket 1 beside the 64-bit tag 1; the equality test then
    // tells them apart.
    return quint32(quint64(value));
}

bool tagIsPositive(const QVariant &tag)
{
    // The same ordering QVariant has always used for tags; Qt deprecates the
    // operator but keeps its meaning for the 5.15 series.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return tag > QVariant(0);
    QT_WARNING_POP
}

} // namespace

// Lookup of rows by tag: hashed buckets for integer and text tags, a plain set
// for tags of any other type. Candidates are confirmed with QVariant equality
// and the one on the lowest row wins, which is what a scan from the top finds.
class QmlTreeTagIndex
{
public:
    void add(QmlTreeModelItem *item)
    {
        switch (tagKind(item->m_tag)) {
        case TagKind::Number:
            m_numbers.insert(numberBucket(item->m_tag.toLongLong()), item);
            break;
        case TagKind::Text:
            m_texts.insert(item->m_tag.toString(), item);
            break;
        case TagKind::Other:
            m_others.insert(item);
            break;
        }
    }

    // The bucket is worked out anew from the tag the item has now, so a tag has to stay as it was
    // added for as long as the item is indexed.
    void remove(QmlTreeModelItem *item)
    {
        switch (tagKind(item->m_tag)) {
        case TagKind::Number:
            m_numbers.remove(numberBucket(item->m_tag.toLongLong()), item);
            break;
        case TagKind::Text:
            m_texts.remove(item->m_tag.toString(), item);
            break;
        case TagKind::Other:
            m_others.remove(item);
            break;
        }
    }

    void rebuild(const QVector<QmlTreeModelItem *> &items)
    {
        clear();
        m_numbers.reserve(items.size());
        for (QmlTreeModelItem *item : items)
            add(item);
    }

    void clear()
    {
        m_numbers.clear();
        m_texts.clear();
        m_others.clear();
    }

    QmlTreeModelItem *find(const QVariant &tag, const QmlTreeRowList &rows) const
    {
        const TagKind kind = tagKind(tag);
        if (kind == TagKind::Other) {
            for (QmlTreeModelItem *item : rows.items()) {
                if (item->m_tag == tag)
                    return item;
            }
            return nullptr;
        }
        Best best{tag, rows};
        if (kind == TagKind::Number) {
            best.consider(m_numbers, numberBucket(tag.toLongLong()));
            best.consider(m_texts, tag.toString());
        } else {
            best.consider(m_texts, tag.toString());
            bool ok = false;
            const qlonglong signedValue = tag.toLongLong(&ok);
            if (ok)
                best.consider(m_numbers, numberBucket(signedValue));
            // Text above the signed range, such as "18446744073709551615", parses only as unsigned
            // and is looked for in bucket 4294967295. When both readings give the same bucket, it
            // is not searched twice.
            const qulonglong unsignedValue = tag.toULongLong(&ok);
            if (ok && numberBucket(qlonglong(unsignedValue)) != numberBucket(signedValue))
                best.consider(m_numbers, numberBucket(qlonglong(unsignedValue)));
        }
        // These have no bucket, and one of them may still equal the tag, as a floating-point 5.0
        // equals the number 5.
        for (QmlTreeModelItem *item : m_others)
            best.offer(item);
        return best.item;
    }

private:
    struct Best
    {
        const QVariant &tag;
        const QmlTreeRowList &rows;
        QmlTreeModelItem *item = nullptr;
        int row = -1;

        void offer(QmlTreeModelItem *candidate)
        {
            if (!(candidate->m_tag == tag))
                return;
            // Items of the index must be in rows too: one that is not would get row -1 and win
            // over each real match.
            const int candidateRow = rows.rowOf(candidate);
            if (!item || candidateRow < row) {
                item = candidate;
                row = candidateRow;
            }
        }

        template<typename Hash, typename Key>
        void consider(const Hash &hash, const Key &key)
        {
            for (auto it = hash.constFind(key); it != hash.cend() && it.key() == key; ++it)
                offer(it.value());
        }
    };

    QMultiHash<quint32, QmlTreeModelItem *> m_numbers;
    QMultiHash<QString, QmlTreeModelItem *> m_texts;
    QSet<QmlTreeModelItem *> m_others;
};

// The state of the model and the row arithmetic behind its methods. An item belongs to rows or to
// prepared, never to both; refuse() keeps it so at each way in, and both lists own their items.
class QmlTreeModelPrivate
{
public:
    QmlTreeRowList rows;
    QmlTreeRowList prepared;
    QmlTreeTagIndex tags;
    QHash<int, QByteArray> roleNames;
    QmlTreeModelItem *current = nullptr;
    QModelIndex currentIndex;
    bool hideEmptyParents = false;
    QList<QmlTreeModel::Filter> filters;
    QList<QmlTreeModelItem *> multiselection;
    // Handed out by the item lookups when they find nothing, so that they need not return null. It
    // is one shared object: a value written to it would show up in each later lookup that fails.
    QmlTreeModelItem emptyItem;
    // Open bulk changes and the rows they gathered (first -1: none yet).
    int bulkDepth = 0;
    // The outermost bulk change may end as a new layout: the rows shown when
    // it began, and how many rows it must show or hide to do so.
    QmlTreeRowPass::ShownRows shownBefore;
    int relayoutRows = QmlTreeModel::DefaultRelayoutRows;
    int bulkFirst = -1;
    int bulkLast = -1;

    bool isHeld(const QmlTreeModelItem *item) const
    {
        return rows.contains(item) || prepared.contains(item);
    }

    // True means the item was turned away with a warning and stays as it was. Letting in a held
    // row would give it two places in the lists and have it deleted twice.
    bool refuse(const QmlTreeModelItem *item, const char *operation) const
    {
        if (!item) {
            qWarning() << "[QmlTreeModel]" << operation << "was given no item";
            return true;
        }
        if (isHeld(item)) {
            qWarning() << "[QmlTreeModel]" << operation << "was given the row" << item->m_tag.toString()
                       << "that the model already holds";
            return true;
        }
        return false;
    }

    void insertRow(int row, QmlTreeModelItem *item)
    {
        rows.insert(row, item);
        tags.add(item);
    }

    // Row of the item's last descendant in the list, found from the end; rows
    // naming a parent always stand below it, so the scan stops at the parent.
    static int lastDescendantRow(const QmlTreeRowList &list, const QmlTreeModelItem *item)
    {
        // With a group at row 0, its sub-group at 1 and objects of the sub-group at 2 and 3, the
        // first round finds row 1, the second starts from the sub-group and finds 3, which has no
        // children and is the answer.
        const QmlTreeModelItem *current = item;
        for (;;) {
            const int own = list.rowOf(current);
            int found = -1;
            for (int row = list.size() - 1; row > own; --row) {
                if (list.at(row)->m_parent == current) {
                    found = row;
                    break;
                }
            }
            if (found < 0)
                return own >= 0 ? own : list.size() - 1;
            current = list.at(found);
            if (current->m_children.isEmpty())
                return found;
        }
    }

    // The last row of the subtree that starts at row: a subtree's rows follow
    // its top row without a gap, so the walk ends at the first row whose
    // parent lies outside it.
    int subtreeEnd(int row) const
    {
        const auto &items = rows.items();
        QSet<const QmlTreeModelItem *> inside{items.at(row)};
        int last = row;
        for (int next = row + 1; next < items.size(); ++next) {
            const QmlTreeModelItem *item = items.at(next);
            if (!inside.contains(item->m_parent))
                break;
            if (item->hasChildren())
                inside.insert(item);
            last = next;
        }
        return last;
    }

    // Row and child position for an insertion under parent: sub-groups and the
    // row of ungrouped objects (tags up to 0) stay ahead of the objects.
    int insertPosition(QmlTreeModelItem *parent, int row, int *childPosition) const
    {
        if (!parent) {
            *childPosition = -1;
            return qBound(0, row, rows.size());
        }
        int leading = 0;
        const QmlTreeModelItem *lastLeading = nullptr;
        for (const QmlTreeModelItem *child : qAsConst(parent->m_children)) {
            if (tagIsPositive(child->m_tag))
                break;
            ++leading;
            lastLeading = child;
        }
        *childPosition = leading + row;
        // Say the parent is at row 4 with two childless leading rows at 5 and 6: for row 0 the
        // child position is 2 and the list row 7. Without leading children the count starts right
        // below the parent. Objects are taken as one row each, so row is simply added.
        const int base = lastLeading ? lastDescendantRow(rows, lastLeading) : rows.rowOf(parent);
        return qBound(0, base + 1 + row, rows.size());
    }
};

namespace {

// A sub-group is entered even when it is filtered itself, while a filtered child without children
// is left out. The starting item is in the result whatever its flags.
void appendSubtree(QmlTreeModelItem *item, QList<QmlTreeModelItem *> &out)
{
    out.append(item);
    for (QmlTreeModelItem *child : item->children()) {
        if (child->hasChildren())
            appendSubtree(child, out);
        else if (!child->isFiltered())
            out.append(child);
    }
}

} // namespace

QmlTreeModel::QmlTreeModel()
    : d(new QmlTreeModelPrivate)
{
    d->roleNames.insert(TagRole, "tag");
    d->roleNames.insert(ParentRole, "parent");
    d->roleNames.insert(CollapsedRole, "collapsed");
    d->roleNames.insert(HasChildrenRole, "hasChildren");
    d->roleNames.insert(MultiselectedRole, "multiselected");
    d->roleNames.insert(JsonObjectRole, "jsonObject");
}

QmlTreeModel::~QmlTreeModel()
{
    qDebug() << Q_FUNC_INFO;
    d->rows.deleteAll();
    d->prepared.deleteAll();
}

QModelIndex QmlTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= d->rows.size())
        return QModelIndex();
    return createIndex(row, column, d->rows.at(row));
}

int QmlTreeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->rows.size();
}

QVariant QmlTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= d->rows.size())
        return QVariant();
    const QmlTreeModelItem *item = d->rows.at(index.row());
    switch (role) {
    case TagRole:
        return item->m_tag.toString();
    case ParentRole:
        return qint64(quintptr(item->m_parent));
    case HasChildrenRole:
        return item->hasChildren();
    case CollapsedRole:
        return item->m_collapsed;
    case VisibleRole:
        return item->m_visible;
    case FilteredRole:
        return item->m_filtered;
    case MultiselectedRole:
        return item->m_multiselected;
    case JsonObjectRole:
        return item->m_values.toJson();
    default:
        return item->roleData(role);
    }
}

bool QmlTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= d->rows.size())
        return false;
    QmlTreeModelItem *item = d->rows.at(index.row());
    item->setRoleData(role, value);
    item->update();
    return true;
}

QModelIndexList QmlTreeModel::match(const QModelIndex &start, int role, const QVariant &value, int hits,
                                    Qt::MatchFlags flags) const
{
    if (role != JsonObjectRole)
        return QAbstractListModel::match(start, role, value, hits, flags);
    // One equal value is enough: {a: 1, b: 2} finds a row with a = 1 whatever its b, and an empty
    // map finds nothing. The search covers all rows, and start, hits and flags play no part in it.
    const QVariantMap wanted = value.toMap();
    QModelIndexList result;
    const auto &items = d->rows.items();
    for (int row = 0; row < items.size(); ++row) {
        const QmlTreeRow &values = items.at(row)->m_values;
        for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
            if (it.value() == values.value(it.key()).toVariant()) {
                result.append(index(row));
                break;
            }
        }
    }
    return result;
}

QHash<int, QByteArray> QmlTreeModel::roleNames() const
{
    return d->roleNames;
}

// On success the model owns the item; on false it takes nothing over. Under a parent the item goes
// below the last row of the parent's subtree, otherwise to the end.
bool QmlTreeModel::appendItem(QmlTreeModelItem *item, QmlTreeModelItem *parent)
{
    if (d->refuse(item, "appendItem"))
        return false;
    item->m_model = this;
    int row = d->rows.size();
    if (parent) {
        row = QmlTreeModelPrivate::lastDescendantRow(d->rows, parent) + 1;
        parent->appendChild(item);
        item->m_parent = parent;
        // A row added under a collapsed parent starts hidden. The direct parent alone can decide
        // this, because collapsing a group collapses the sub-groups inside it too.
        item->m_visible = !parent->m_collapsed;
    }
    // Gathered changes carry row numbers from before the insertion, and dataChanged may not be
    // sent between beginInsertRows() and endInsertRows(), so they go out first.
    flushBulkChange();
    beginInsertRows(QModelIndex(), row, row);
    d->insertRow(row, item);
    endInsertRows();
    return true;
}

bool QmlTreeModel::insertItem(QmlTreeModelItem *item, int row, QmlTreeModelItem *parent)
{
    if (d->refuse(item, "insertItem"))
        return false;
    item->m_model = this;
    int childPosition = -1;
    const int position = d->insertPosition(parent, row, &childPosition);
    if (parent) {
        parent->insertChild(childPosition, item);
        item->m_visible = !parent->m_collapsed;
    }
    flushBulkChange();
    beginInsertRows(QModelIndex(), position, position);
    d->insertRow(position, item);
    endInsertRows();
    return true;
}

bool QmlTreeModel::insertItems(const QList<QmlTreeModelItem *> &items, int row, QmlTreeModelItem *parent)
{
    if (items.isEmpty())
        return false;
    QSet<const QmlTreeModelItem *> distinct;
    for (const QmlTreeModelItem *item : items) {
        // All items are checked before anything changes, since the announced range counts each of
        // them. One bad item or a repeated one refuses the whole call.
        if (d->refuse(item, "insertItems") || distinct.contains(item))
            return false;
        distinct.insert(item);
    }
    int childPosition = -1;
    const int position = d->insertPosition(parent, row, &childPosition);
    flushBulkChange();
    beginInsertRows(QModelIndex(), position, position + items.size() - 1);
    for (QmlTreeModelItem *item : items) {
        item->m_model = this;
        if (parent) {
            parent->insertChild(childPosition, item);
            item->m_visible = !parent->m_collapsed;
        }
        // Each item goes to the same row and pushes the earlier ones down, so A, B, C end up as C,
        // B, A in the rows.
        d->insertRow(position, item);
    }
    endInsertRows();
    return true;
}

bool QmlTreeModel::addPreparedItems(const QList<QmlTreeModelItem *> &items, QmlTreeModelItem *parent)
{
    for (QmlTreeModelItem *item : items) {
        // Unlike in insertItems(), a refused item is skipped and the others still go in. No view
        // knows these rows yet, so no signal is needed.
        if (d->refuse(item, "addPreparedItems"))
            continue;
        item->m_model = this;
        if (!parent) {
            d->prepared.insert(d->prepared.size(), item);
            continue;
        }
        const int row = QmlTreeModelPrivate::lastDescendantRow(d->prepared, parent) + 1;
        parent->appendChild(item);
        item->m_parent = parent;
        item->m_visible = !parent->m_collapsed;
        d->prepared.insert(row, item);
    }
    return true;
}

// With deleteItem false the item leaves the model undeleted and belongs to the caller again.
bool QmlTreeModel::removeItem(QmlTreeModelItem *item, bool deleteItem)
{
    const int row = d->rows.rowOf(item);
    if (row < 0)
        return false;
    flushBulkChange();
    beginRemoveRows(QModelIndex(), row, row);
    d->rows.takeAt(row);
    d->tags.remove(item);
    QmlTreeModelItem *parent = item->m_parent;
    if (parent)
        parent->removeChild(item);
    // These pointers have to go before the item does, or a later clearMultiselection() would read
    // a deleted row.
    d->multiselection.removeAll(item);
    if (d->current == item) {
        d->current = nullptr;
        d->currentIndex = QModelIndex();
    }
    if (deleteItem)
        delete item;
    endRemoveRows();
    // The parent may have lost its last child, so its row is announced too, once the removal is
    // complete.
    if (parent)
        updateItem(parent);
    return true;
}

void QmlTreeModel::removePreparedItem(QmlTreeModelItem *item)
{
    const int row = d->prepared.rowOf(item);
    if (row < 0)
        return;
    if (item->m_parent)
        item->m_parent->removeChild(item);
    d->prepared.takeAt(row);
    delete item;
}

void QmlTreeModel::updateItem(QmlTreeModelItem *item)
{
    const int row = d->rows.rowOf(item);
    if (row < 0)
        return;
    emitRowsChanged(row, row);
    if (item == d->current)
        emit currentItemUpdated();
}

QmlTreeModelItem *QmlTreeModel::item(int row) const
{
    QmlTreeModelItem *found = d->rows.value(row);
    return found ? found : &d->emptyItem;
}

QmlTreeModelItem *QmlTreeModel::itemByTag(const QVariant &tag) const
{
    QmlTreeModelItem *found = d->tags.find(tag, d->rows);
    return found ? found : &d->emptyItem;
}

QmlTreeModelItem *QmlTreeModel::itemFromIndex(const QModelIndex &index) const
{
    // The pointer is only dereferenced once the row list vouches for it: the
    // index may outlive its item.
    auto *item = static_cast<QmlTreeModelItem *>(index.internalPointer());
    return index.isValid() && d->rows.contains(item) ? item : &d->emptyItem;
}

QmlTreeModelItem *QmlTreeModel::lastItem() const
{
    return d->rows.isEmpty() ? &d->emptyItem : d->rows.at(d->rows.size() - 1);
}

QModelIndex QmlTreeModel::indexOfItem(const QmlTreeModelItem *item) const
{
    const int row = d->rows.rowOf(item);
    return row < 0 ? QModelIndex() : index(row);
}

QmlTreeModelItem *QmlTreeModel::currentItem() const
{
    return d->rows.contains(d->current) ? d->current : &d->emptyItem;
}

QModelIndex QmlTreeModel::currentIndex() const
{
    return d->currentIndex;
}

bool QmlTreeModel::setCurrentItem(QmlTreeModelItem *item, bool fromQml)
{
    // With fromQml set the signal goes out even for an item that is current already; otherwise a
    // repeated choice is ignored.
    if (item == d->current && !fromQml)
        return false;
    const int row = d->rows.rowOf(item);
    // An item outside the rows clears the current one, as null does.
    d->current = row < 0 ? nullptr : item;
    d->currentIndex = row < 0 ? QModelIndex() : index(row);
    if (fromQml)
        emit currentItemChangedQML();
    else
        emit currentItemChanged();
    return true;
}

void QmlTreeModel::expandItem(const QModelIndex &index)
{
    QmlTreeModelItem *item = itemFromIndex(index);
    if (item == &d->emptyItem || !item->m_collapsed)
        return;
    item->m_collapsed = false;
    const int row = d->rows.rowOf(item);
    const int last = d->subtreeEnd(row);
    const auto &items = d->rows.items();
    // Only direct children come into view. collapseItem() has collapsed the sub-groups as well, so
    // their rows stay hidden until each is expanded itself.
    for (int next = row + 1; next <= last; ++next) {
        if (items.at(next)->m_parent == item)
            items.at(next)->m_visible = true;
    }
    // Only the subtree's rows change; the rest of a long list is left alone.
    emitRowsChanged(row, last);
}

void QmlTreeModel::collapseItem(const QModelIndex &index)
{
    QmlTreeModelItem *item = itemFromIndex(index);
    if (item == &d->emptyItem)
        return;
    const int row = d->rows.rowOf(item);
    const int last = d->subtreeEnd(row);
    if (!item->m_collapsed) {
        // One pass over the subtree collapses it whole, as collapsing each
        // sub-group in turn would.
        item->m_collapsed = true;
        const auto &items = d->rows.items();
        for (int next = row + 1; next <= last; ++next) {
            QmlTreeModelItem *below = items.at(next);
            below->m_visible = false;
            if (below->hasChildren())
                below->m_collapsed = true;
        }
    }
    emitRowsChanged(row, last);
}

void QmlTreeModel::addFilter(const Filter &filter)
{
    d->filters.append(filter);
}

void QmlTreeModel::clearFilters()
{
    d->filters.clear();
}

void QmlTreeModel::setFilters(const QList<Filter> &filters)
{
    d->filters = filters;
}

void QmlTreeModel::setHideEmptyParents(bool hide)
{
    d->hideEmptyParents = hide;
}

void QmlTreeModel::toggleMultiselected(QmlTreeModelItem *item)
{
    if (!item)
        return;
    item->m_multiselected = !item->m_multiselected;
    if (item->m_multiselected)
        d->multiselection.append(item);
    else
        d->multiselection.removeAll(item);
    updateItem(item);
}

void QmlTreeModel::clearMultiselection()
{
    // A copy, because the loop takes items out of the list itself.
    const QList<QmlTreeModelItem *> selected = d->multiselection;
    for (QmlTreeModelItem *item : selected) {
        if (!item->m_multiselected)
            continue;
        item->m_multiselected = false;
        d->multiselection.removeOne(item);
        updateItem(item);
    }
}

QList<QmlTreeModelItem *> QmlTreeModel::subtreeItems(QmlTreeModelItem *item)
{
    QList<QmlTreeModelItem *> out;
    if (item)
        appendSubtree(item, out);
    return out;
}

void QmlTreeModel::beginPrepare()
{
    d->prepared.disposeAll();
}

void QmlTreeModel::endPrepare()
{
    flushBulkChange();
    clear();
    const int count = d->prepared.size();
    if (count == 0)
        return;
    beginInsertRows(QModelIndex(), 0, count - 1);
    // After clear() rows is empty, so the swap moves the prepared items in with their cached
    // numbers and leaves an empty list behind.
    std::swap(d->rows, d->prepared);
    d->prepared.clear();
    // Prepared items were never indexed, so the index is built in one go, before endInsertRows()
    // lets listeners ask for tags.
    d->tags.rebuild(d->rows.items());
    endInsertRows();
}

void QmlTreeModel::clear()
{
    if (d->rows.isEmpty())
        return;
    // Done while the rows still exist, so that listeners hear of it before the items go away.
    setCurrentItem(nullptr, false);
    // The reset takes the place of a new layout, and of the rows gathered.
    d->shownBefore.clear();
    d->bulkFirst = d->bulkLast = -1;
    beginResetModel();
    // Index and selection hold bare pointers into the rows and are emptied before these are freed.
    d->tags.clear();
    d->multiselection.clear();
    d->rows.disposeAll();
    endResetModel();
}

// The filter setters only store what they are given; rows change when this runs. evaluateFilters()
// works out the verdict and leaves the flags alone, then applyFilterVerdict() writes them and
// tells the views.
void QmlTreeModel::applyFilters()
{
    QVector<bool> rejected;
    evaluateFilters(d->filters, 0, d->rows.size() - 1, rejected);
    applyFilterVerdict(rejected);
}

void QmlTreeModel::evaluateFilters(const QList<Filter> &filters, int first, int last, QVector<bool> &rejected) const
{
    QmlTreeRowPass::verdict(filters, d->rows.items(), first, last, rejected);
}

bool QmlTreeModel::applyFilterVerdict(const QVector<bool> &rejected)
{
    const auto &items = d->rows.items();
    // One verdict per row is needed; a list whose length no longer fits the rows is turned away
    // with the flags untouched.
    if (rejected.size() != items.size()) {
        qWarning() << "[QmlTreeModel] a filter verdict for" << rejected.size() << "rows refused; the model holds"
                   << items.size();
        return false;
    }
    for (int row = 0; row < items.size(); ++row)
        items.at(row)->m_filtered = rejected.at(row);
    if (!d->filters.isEmpty() || d->hideEmptyParents) {
        // Walking upwards, every child has been decided before its parent, so
        // a parent whose sub-groups all emptied out is hidden as well.
        QSet<const QmlTreeModelItem *> withShownChild;
        for (int row = items.size() - 1; row >= 1; --row) {
            QmlTreeModelItem *item = items.at(row);
            // A parent's own verdict is replaced: it is shown exactly when one of its children is.
            if (item->hasChildren())
                item->m_filtered = !withShownChild.contains(item);
            if (!item->m_filtered && item->m_parent)
                withShownChild.insert(item->m_parent);
        }
    }
    emitAllRowsChanged();
    return true;
}

void QmlTreeModel::setCurrentItemByTag(const QVariant &tag)
{
    QmlTreeModelItem *item = itemByTag(tag);
    if (item->m_filtered)
        return;
    setCurrentItem(item, false);
    // Opens the hidden row's ancestors from the nearest up: for an object in a collapsed sub-group
    // of a collapsed group, the sub-group first, then the group, where the walk meets a visible
    // row and ends.
    while (!item->m_visible && item->m_parent) {
        expandItem(indexOfItem(item->m_parent));
        item = item->m_parent;
    }
}

void QmlTreeModel::emitAllRowsChanged()
{
    if (!d->rows.isEmpty())
        emitRowsChanged(0, d->rows.size() - 1);
}

void QmlTreeModel::emitRowsChanged(int first, int last)
{
    if (d->bulkDepth == 0) {
        emit dataChanged(index(first), index(last), {});
        return;
    }
    // Changes to rows 3 to 5 and 10 to 12 become the single range 3 to 12; the rows between are
    // announced with them.
    d->bulkFirst = d->bulkFirst < 0 ? first : qMin(d->bulkFirst, first);
    d->bulkLast = qMax(d->bulkLast, last);
}

void QmlTreeModel::flushBulkChange()
{
    // Rows about to be inserted or removed: the layout change ends first.
    endRelayout();
    if (d->bulkFirst < 0)
        return;
    const int first = d->bulkFirst;
    const int last = qMin(d->bulkLast, d->rows.size() - 1);
    // Reset before the signal, so that a change gathered while listeners run starts a new range
    // instead of being wiped.
    d->bulkFirst = d->bulkLast = -1;
    if (first <= last)
        emit dataChanged(index(first), index(last), {});
}

void QmlTreeModel::beginBulkChange(bool relayout)
{
    // Only the outermost call decides on a new layout; relayout on a nested one is ignored.
    if (d->bulkDepth++ == 0 && relayout)
        d->shownBefore.take(d->rows.items());
}

void QmlTreeModel::endBulkChange()
{
    if (d->bulkDepth == 0)
        return;
    if (--d->bulkDepth == 0)
        flushBulkChange();
}

void QmlTreeModel::endRelayout()
{
    if (!d->shownBefore.isTaken())
        return;
    // From relayoutRows changed rows on, views get one layout change instead of dataChanged: with
    // a limit of 100, 99 rows still go out as dataChanged.
    const int changed = d->shownBefore.changedRows(d->rows.items());
    // The snapshot serves once. If an insertion ends the layout early, later changes in the same
    // bulk change go out as dataChanged.
    d->shownBefore.clear();
    if (changed < d->relayoutRows)
        return;
    // Rows never move here and nothing was told of the change yet, so a
    // proxy still maps the rows as before and may take the layout now.
    d->bulkFirst = d->bulkLast = -1;
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void QmlTreeModel::setRelayoutRows(int rows)
{
    // With 0, each outermost bulk change begun with relayout ends as a new layout, however few
    // rows it changed.
    d->relayoutRows = rows;
}
