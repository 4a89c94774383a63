/*
 * Builds and edits one row of the tree: its values, kept by key, and its links to parent and
 * children. The tag and the name live both in members and under the keys "tag" and "name", and
 * setJson writes those keys back after it has replaced the values. A child remembers its position
 * among its siblings as a hint, which is checked before removeChild relies on it. The setters here
 * change the item silently; a caller follows them with update() so that the model hears of it.
 */
#include "qmltreemodel/qmltreemodelitem.h"

#include "qmltreemodel/qmltreemodel.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

QmlTreeModelItem::QmlTreeModelItem(const QVariant &tag, const QVariant &name, QmlTreeModelItem *parent)
    : m_tag(tag)
{
    // Items start collapsed, so a child starts hidden under its parent.
    if (parent) {
        parent->appendChild(this);
        m_visible = false;
    }
    // Every row starts with the same two keys; their set is looked up once.
    static const QmlTreeRow::Keys tagAndName(QStringList{QStringLiteral("name"), QStringLiteral("tag")});
    m_name = name.toString();
    m_values = QmlTreeRow(tagAndName, {QmlTreeValue::text(m_name), QmlTreeValue::text(tag.toString())});
}

QVariant QmlTreeModelItem::roleData(int role) const
{
    // A role stored by setRoleData wins over the members: after storing TagRole, this returns the
    // stored value while tag() still returns m_tag.
    const auto found = m_roles.constFind(role);
    if (found != m_roles.cend())
        return *found;
    if (role == QmlTreeModel::TagRole)
        return m_tag;
    if (role == Qt::DisplayRole)
        return m_name;
    return QVariant();
}

QVariant QmlTreeModelItem::data(const QString &key) const
{
    return m_values.value(key).toVariant();
}

QJsonValue QmlTreeModelItem::value(const QString &key) const
{
    return m_values.value(key).toJson();
}

void QmlTreeModelItem::setData(const QString &key, const QVariant &value)
{
    // 64-bit integers take their own path because a double is exact only up to 2^53:
    // 9007199254740993 would become 9007199254740992. Types not listed are stored as text, so a
    // bool true becomes "true".
    switch (value.type()) {
    case QVariant::Int:
    case QVariant::Double:
        m_values.insert(key, QmlTreeValue::number(value.toDouble()));
        break;
    case QVariant::LongLong:
        m_values.insert(key, QmlTreeValue::integer(value.toLongLong()));
        break;
    default:
        m_values.insert(key, QmlTreeValue::text(value.toString()));
        break;
    }
}

void QmlTreeModelItem::setArray(const QString &key, const QJsonArray &array)
{
    m_values.insert(key, QmlTreeValue::fromJson(array));
}

void QmlTreeModelItem::setJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error and a valid array both end here; document.object() is then empty, so the row
    // is left with just its tag and name.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning() << "[QmlTreeModelItem] row" << m_tag.toString() << "got JSON that is not an object:"
                   << error.errorString();
    m_values = QmlTreeRow::fromJson(document.object());
    m_values.insert(QStringLiteral("tag"), QmlTreeValue::text(m_tag.toString()));
    m_values.insert(QStringLiteral("name"), QmlTreeValue::text(m_name));
}

void QmlTreeModelItem::setJsonObject(const QJsonObject &object, bool merge)
{
    if (!merge) {
        m_values = QmlTreeRow::fromJson(object);
        return;
    }
    // Merging overwrites the keys the object brings and leaves the others as they were.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        m_values.insert(it.key(), QmlTreeValue::fromJson(it.value()));
}

void QmlTreeModelItem::setName(const QString &name)
{
    m_name = name;
    // A stored display text would hide the new name in roleData.
    m_roles.remove(Qt::DisplayRole);
    m_values.insert(QStringLiteral("name"), QmlTreeValue::text(name));
}

void QmlTreeModelItem::setRoleData(int role, const QVariant &value)
{
    if (role == Qt::DisplayRole)
        setName(value.toString());
    else
        m_roles.insert(role, value);
}

void QmlTreeModelItem::appendChild(QmlTreeModelItem *child)
{
    insertChild(m_children.size(), child);
}

void QmlTreeModelItem::insertChild(int position, QmlTreeModelItem *child)
{
    // An item that is already a child stays where it is; inserting it again does not move it.
    if (!child || hasChild(child))
        return;
    child->m_parent = this;
    child->m_model = m_model;
    // With 3 children, position 9 becomes 3 and -1 becomes 0. Siblings after the new child now
    // hold stale hints, which hasChild corrects when asked.
    child->m_childHint = qBound(0, position, m_children.size());
    m_children.insert(child->m_childHint, child);
}

bool QmlTreeModelItem::hasChild(const QmlTreeModelItem *child) const
{
    // An item that never had a parent is nobody's child; this keeps building
    // a parent with many thousands of children linear.
    if (!child->m_parent)
        return false;
    // value() returns null for a hint out of range, so a stale one merely leads to the linear
    // search below.
    if (child->m_parent == this && m_children.value(child->m_childHint) == child)
        return true;
    child->m_childHint = m_children.indexOf(const_cast<QmlTreeModelItem *>(child));
    return child->m_childHint >= 0;
}

void QmlTreeModelItem::removeChild(QmlTreeModelItem *child)
{
    // hasChild has just set the hint to the child's real position, so it can be used as the index.
    if (child && hasChild(child))
        m_children.removeAt(child->m_childHint);
}

void QmlTreeModelItem::update()
{
    if (m_model)
        m_model->updateItem(this);
}
