#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include "qmltreemodel/qmltreerow.h"

class QmlTreeModel;
class QmlTreeModelPrivate;
class QmlTreeRowList;
class QmlTreeTagIndex;

// One row of a QmlTreeModel. Items may be built and linked on a worker thread;
// once handed to a model they belong to it and to the GUI thread.
class QmlTreeModelItem
{
public:
    explicit QmlTreeModelItem(const QVariant &tag = QVariant(), const QVariant &name = QVariant(),
                              QmlTreeModelItem *parent = nullptr);
    ~QmlTreeModelItem() = default;
    QmlTreeModelItem(const QmlTreeModelItem &) = delete;
    QmlTreeModelItem &operator=(const QmlTreeModelItem &) = delete;

    QVariant tag() const { return m_tag; }
    QString name() const { return m_name; }
    QList<QmlTreeModelItem *> children() const { return m_children; }
    bool hasChildren() const { return !m_children.isEmpty(); }

    QmlTreeModel *model() const { return m_model; }
    QmlTreeModelItem *parent() const { return m_parent; }
    bool isCollapsed() const { return m_collapsed; }
    bool isVisible() const { return m_visible; }
    bool isFiltered() const { return m_filtered; }
    bool isMultiselected() const { return m_multiselected; }
    void *userData() const { return m_userData; }
    // The row's values as JSON, made when asked for; a reader of one key
    // takes value() or data() instead.
    QJsonObject jsonObject() const { return m_values.toJson(); }
    const QmlTreeRow &row() const { return m_values; }
    QVariant roleData(int role) const;

    QVariant data(const QString &key) const;
    QJsonValue value(const QString &key) const;
    void setData(const QString &key, const QVariant &value);
    void setArray(const QString &key, const QJsonArray &array);
    void setJson(const QByteArray &json);
    void setJsonObject(const QJsonObject &object, bool merge = false);
    void setRow(const QmlTreeRow &row) { m_values = row; }
    // Writes one value of the row in place (an undefined value removes the key).
    void setValue(const QString &key, const QmlTreeValue &value) { m_values.insert(key, value); }
    void setName(const QString &name);
    void setRoleData(int role, const QVariant &value);
    void setUserData(void *data) { m_userData = data; }

    void appendChild(QmlTreeModelItem *child);
    void insertChild(int position, QmlTreeModelItem *child);
    void removeChild(QmlTreeModelItem *child);

    // Tells the model that the row's fields changed; no-op outside a model.
    void update();

private:
    friend class QmlTreeModel;
    friend class QmlTreeModelPrivate;
    friend class QmlTreeRowList;
    friend class QmlTreeTagIndex;

    bool hasChild(const QmlTreeModelItem *child) const;

    QmlTreeModel *m_model = nullptr;
    QVariant m_tag;
    QString m_name;
    QmlTreeModelItem *m_parent = nullptr;
    QList<QmlTreeModelItem *> m_children;
    bool m_collapsed = true;
    bool m_visible = true;
    bool m_filtered = false;
    bool m_multiselected = false;
    void *m_userData = nullptr;
    // Roles set apart from the tag and the name, which are answered from those.
    QHash<int, QVariant> m_roles;
    QmlTreeRow m_values;
    // Position in the model's row list, trusted only below the list's renumbering mark.
    mutable int m_row = -1;
    // Position in the parent's children, checked before use.
    mutable int m_childHint = -1;
};
