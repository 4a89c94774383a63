/*
 * Turns JSON rows of groups and geozones into a tree of items, and translates check boxes into id
 * lists and back. The items live in m_source, and the object itself is the proxy that views look
 * through. loadGroups has to run before loadGeozones: it clears the source and makes the group
 * items, while loadGeozones only adds to what is there, so a second call on its own would add
 * every geozone again. checkedIds walks the source and so counts items the proxy hides, whereas
 * setCheckedIds skips hidden ones.
 */
#include "simplegeozoneslistwidget/simplegeozonestreemodel.h"

#include <QColor>
#include <QHash>
#include <QPair>

namespace {

// Both kinds of row share this struct; a field the kind does not use stays 0.
struct Row
{
    int id = 0;
    QString name;
    int level = 0; // groups only
    int group = 0; // geozones only
};

const QString AllGeozonesText = QStringLiteral("Все геозоны");

// Every item under root in tree order: an item before its children.
QList<StandardTreeItem *> treeOrder(StandardTreeItem *root)
{
    QList<StandardTreeItem *> items;
    // An explicit stack replaces recursion. Children are pushed last to first so that the first is
    // popped first: for A (with child A1) and B, the stack takes B, A, then pops A, pushes A1, and
    // the result is A, A1, B.
    QList<StandardTreeItem *> pending{root};
    while (!pending.isEmpty()) {
        StandardTreeItem *item = pending.takeLast();
        if (item != root)
            items.append(item);
        const QList<StandardTreeItem *> children = item->children();
        for (int i = children.size() - 1; i >= 0; --i)
            pending.append(children.at(i));
    }
    return items;
}

}

const QString SimpleGeozonesTreeModel::KindGeozone = QStringLiteral("geo");
const QString SimpleGeozonesTreeModel::KindGroup = QStringLiteral("group");

SimpleGeozonesTreeModel::SimpleGeozonesTreeModel(QObject *parent)
    : StandardTreeProxyModel(parent)
{
    setSourceModel(&m_source);
}

SimpleGeozonesTreeModel::~SimpleGeozonesTreeModel()
{
    // The source is a member: detach before it goes.
    setSourceModel(nullptr);
}

void SimpleGeozonesTreeModel::setReaders(RowsReader groups, RowsReader geozones)
{
    m_groups = std::move(groups);
    m_geozones = std::move(geozones);
}

void SimpleGeozonesTreeModel::setGroupsSource(const QList<QJsonObject> *rows)
{
    // The lambda keeps the pointer, not the rows, and copies the list at each load, so later
    // changes to the list show at the next load. A null pointer gives an empty reader, which makes
    // loadGroups return with the tree untouched.
    m_groups = rows ? RowsReader([rows] { return *rows; }) : RowsReader();
}

void SimpleGeozonesTreeModel::setGeozonesSource(const QList<QJsonObject> *rows)
{
    m_geozones = rows ? RowsReader([rows] { return *rows; }) : RowsReader();
}

void SimpleGeozonesTreeModel::setCheckable(bool checkable)
{
    m_checkable = checkable;
}

// Stores the id as given, so the caller has to negate a group id. The new item has no parent until
// the caller inserts it.
StandardTreeItem *SimpleGeozonesTreeModel::makeItem(const QString &name, int id, const QString &kind)
{
    auto *item = new StandardTreeItem({name});
    item->setData(0, id, IdRole);
    item->setData(0, kind, KindRole);
    if (kind == KindGroup)
        item->setData(0, QColor(QStringLiteral("darkblue")), Qt::ForegroundRole);
    if (m_checkable) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(0, int(Qt::Unchecked), Qt::CheckStateRole);
    }
    return item;
}

void SimpleGeozonesTreeModel::loadGroups()
{
    if (!m_groups)
        return;
    m_source.clear();
    m_source.setHeaderData(0, Qt::Horizontal, QStringLiteral("Геозона"), Qt::EditRole);
    StandardTreeItem *top = makeItem(AllGeozonesText, 0, KindGroup);
    m_source.root()->insertChild(top);

    QList<Row> rows;
    for (const QJsonObject &row : m_groups()) {
        rows.append({row.value(QLatin1String("id")).toInt(), row.value(QLatin1String("name")).toString(),
                     row.value(QLatin1String("level")).toInt(), 0});
    }

    // A deeper group hangs under the group made just before it; a shallower
    // one climbs back up from there one level at a time.
    StandardTreeItem *parent = top;
    // Null until the first group is made. A list may therefore start at level 0 or 1 alike: with
    // no last group to descend into, the parent stays the top item.
    StandardTreeItem *last = nullptr;
    int level = 0;
    for (const Row &row : qAsConst(rows)) {
        // Levels 1, 2, 2, 1 for A, B, C, D: A goes under the top item, B and C under A. For D the
        // loop below moves last from C to A and parent to the top item, so D lands beside A. One
        // rise in level means one step down whatever its size, so levels are expected to grow by
        // one.
        if (level < row.level) {
            if (last)
                parent = last;
            level = row.level;
        }
        while (level > row.level) {
            if (last && last->parent()) {
                last = last->parent();
                parent = last->parent() ? last->parent() : m_source.root();
                --level;
            } else {
                // With nothing left to climb, the level is set directly; otherwise the loop would
                // not end.
                level = row.level;
            }
        }
        // The minus keeps group ids apart from geozone ids in one role: group 7 gets -7, geozone 7
        // gets 7.
        StandardTreeItem *item = makeItem(row.name, -row.id, KindGroup);
        parent->insertChild(item);
        last = item;
    }
    m_source.refresh();
}

void SimpleGeozonesTreeModel::loadGeozones()
{
    if (!m_geozones)
        return;

    // The first group item of each id in tree order; "Все геозоны" under 0.
    QHash<int, StandardTreeItem *> groupItems;
    for (StandardTreeItem *item : treeOrder(m_source.root())) {
        if (item->data(0, KindRole).toString() != KindGroup)
            continue;
        // Undoes the negation of loadGroups: -7 becomes 7, and the top item stays 0.
        const int group = -item->data(0, IdRole).toInt();
        if (!groupItems.contains(group))
            groupItems.insert(group, item);
    }
    // Without a top item, as when there is no groups reader, geozones go under the invisible root.
    StandardTreeItem *fallback = groupItems.value(0, m_source.root());

    QList<Row> rows;
    for (const QJsonObject &row : m_geozones()) {
        rows.append({row.value(QLatin1String("id")).toInt(), row.value(QLatin1String("name")).toString(), 0,
                     row.value(QLatin1String("idGroup")).toInt()});
    }
    // A group id at or below 0 names no group: such geozones, like those of a
    // group that is gone, lie under "Все геозоны".
    for (const Row &row : qAsConst(rows)) {
        StandardTreeItem *parent = row.group > 0 ? groupItems.value(row.group, fallback) : fallback;
        parent->insertChild(makeItem(row.name, row.id, KindGeozone));
    }
    m_source.refresh();
}

QList<int> SimpleGeozonesTreeModel::checkedIds(bool geozonesOnly) const
{
    QList<int> ids;
    // The group listed last, whose direct children are left out. Group 3 checked with its geozones
    // 5 and 6 gives {-3}, or {5, 6} with geozonesOnly.
    const StandardTreeItem *listedGroup = nullptr;
    for (const StandardTreeItem *item : treeOrder(m_source.root())) {
        // A partially checked group is not listed itself; its checked items are.
        if (item->checkState(0) != Qt::Checked)
            continue;
        const int id = item->data(0, IdRole).toInt();
        if (geozonesOnly) {
            if (id > 0)
                ids.append(id);
            continue;
        }
        if (listedGroup && item->parent() == listedGroup)
            continue;
        listedGroup = nullptr;
        ids.append(id);
        if (id <= 0)
            listedGroup = item;
    }
    return ids;
}

void SimpleGeozonesTreeModel::setCheckedIds(QList<int> ids)
{
    if (!m_checkable)
        return;
    // Only the items directly under the root are written, so clearing the rest depends on the
    // source model handing the state down.
    for (StandardTreeItem *top : m_source.root()->children())
        m_source.setData(m_source.indexFromItem(top), int(Qt::Unchecked), Qt::CheckStateRole);

    // Group items carry ids of 0 and below, so they only take such ids.
    const auto checkKind = [this, &ids](const QString &kind) {
        const QModelIndexList items = m_source.findItems(nullptr, 0, kind, KindRole, -1);
        for (const QModelIndex &index : items) {
            if (ids.isEmpty())
                return;
            // An item the search hides at the moment stays unchecked.
            if (!mapFromSource(index).isValid())
                continue;
            if (ids.removeOne(index.data(IdRole).toInt()))
                m_source.setData(index, int(Qt::Checked), Qt::CheckStateRole);
        }
    };
    checkKind(KindGeozone);
    checkKind(KindGroup);
}
