/*
 * Keeps a tree of nodes whose cells are maps from role to value, each node deleting its children
 * along with itself. insertChild takes ownership and sets the parent pointer that row() and
 * removeChild rely on. No model signal is sent from here, so whoever changes a shown tree must
 * announce it.
 */
#include "qmltreemodel/standardtreeitem.h"

StandardTreeItem::StandardTreeItem(const QList<QVariant> &data, StandardTreeItem *parent)
    : m_parent(parent)
{
    // A node made with a parent but no data gets as many empty columns as that parent; it still
    // becomes a child only through insertChild.
    if (data.isEmpty() && parent) {
        for (int column = 0; column < parent->columnCount(); ++column)
            m_columns.append({{Qt::DisplayRole, QString()}, {Qt::EditRole, QString()}});
        return;
    }
    for (const QVariant &value : data)
        m_columns.append({{Qt::DisplayRole, value}, {Qt::EditRole, value}});
}

StandardTreeItem::~StandardTreeItem()
{
    qDeleteAll(m_children);
}

void StandardTreeItem::insertChild(StandardTreeItem *child, int row)
{
    if (!child)
        return;
    child->m_parent = this;
    child->m_model = m_model;
    if (row < 0 || row > m_children.size())
        row = m_children.size();
    child->m_rowHint = row;
    m_children.insert(row, child);
}

bool StandardTreeItem::removeChild(StandardTreeItem *child)
{
    const int position = child && child->m_parent == this ? child->row() : m_children.indexOf(child);
    if (position < 0)
        return false;
    delete m_children.takeAt(position);
    return true;
}

StandardTreeItem *StandardTreeItem::child(int row) const
{
    return m_children.value(row);
}

int StandardTreeItem::row() const
{
    if (!m_parent)
        return 0;
    // A sibling inserted or removed further up leaves the hint stale: with hint 2 and a new row 0,
    // slot 2 holds another node and the search finds 3. A hint of -1 reads as null and is searched
    // for too.
    if (m_parent->m_children.value(m_rowHint) != this)
        m_rowHint = m_parent->m_children.indexOf(const_cast<StandardTreeItem *>(this));
    return m_rowHint;
}

QVariant StandardTreeItem::data(int column, int role) const
{
    if (role == Qt::DecorationRole && !m_icon.isNull())
        return m_icon;
    if (column < 0 || column >= m_columns.size())
        return QVariant();
    return m_columns.at(column).value(role);
}

void StandardTreeItem::setData(int column, const QVariant &value, int role)
{
    if (column < 0)
        return;
    // The checkable flag must be set before the state, which is otherwise dropped.
    if (role == Qt::CheckStateRole && !(m_flags & Qt::ItemIsUserCheckable))
        return;
    while (m_columns.size() <= column)
        m_columns.append(QMap<int, QVariant>());
    m_columns[column].insert(role, value);
    if (role == Qt::EditRole)
        m_columns[column].insert(Qt::DisplayRole, value);
}

int StandardTreeItem::checkState(int column) const
{
    return data(column, Qt::CheckStateRole).toInt();
}
