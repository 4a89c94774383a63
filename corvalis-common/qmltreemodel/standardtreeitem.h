#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QVariant>

class StandardTreeModel;

// A node of a StandardTreeModel: columns of values by role, an icon and item
// flags. It owns its children.
class StandardTreeItem
{
public:
    explicit StandardTreeItem(const QList<QVariant> &data = QList<QVariant>(),
                              StandardTreeItem *parent = nullptr);
    ~StandardTreeItem();
    StandardTreeItem(const StandardTreeItem &) = delete;
    StandardTreeItem &operator=(const StandardTreeItem &) = delete;

    void insertChild(StandardTreeItem *child, int row = -1);
    bool removeChild(StandardTreeItem *child);
    StandardTreeItem *child(int row) const;
    QList<StandardTreeItem *> children() const { return m_children; }
    int childCount() const { return m_children.size(); }
    int columnCount() const { return m_columns.size(); }
    int row() const;

    StandardTreeItem *parent() const { return m_parent; }
    StandardTreeModel *model() const { return m_model; }
    void setModel(StandardTreeModel *model) { m_model = model; }

    QVariant data(int column, int role = Qt::DisplayRole) const;
    void setData(int column, const QVariant &value, int role = Qt::EditRole);
    int checkState(int column = 0) const;

    Qt::ItemFlags flags() const { return m_flags; }
    void setFlags(int flags) { m_flags = Qt::ItemFlags(flags); }
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon) { m_icon = icon; }
    bool isMatched() const { return m_matched; }
    void setMatched(bool matched) { m_matched = matched; }

private:
    QList<StandardTreeItem *> m_children;
    QList<QMap<int, QVariant>> m_columns;
    StandardTreeItem *m_parent = nullptr;
    StandardTreeModel *m_model = nullptr;
    QIcon m_icon;
    Qt::ItemFlags m_flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    bool m_matched = false;
    // Position among the parent's children, checked before use so that views
    // asking for parents under a group of thousands stay fast.
    mutable int m_rowHint = -1;
};
