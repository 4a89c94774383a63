#include "qmltreemodel/qmltreemodelitem.h"

#include "qmltreemodel/qmltreemodel.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

QmlTreeModelItem::QmlTreeModelItem(const QVariant &tag, const QVariant &name, QmlTreeModelItem *parent)
    : m_tag(tag)
{
    if (parent) {
        parent->appendChild(this);
        m_visible = false;
    }
    m_roles.insert(QmlTreeModel::TagRole, tag);
    m_json.insert(QStringLiteral("tag"), tag.toString());
    setName(name.toString());
}

QVariant QmlTreeModelItem::data(const QString &key) const
{
    return m_json.value(key).toVariant();
}

void QmlTreeModelItem::setData(const QString &key, const QVariant &value)
{
    switch (value.type()) {
    case QVariant::Int:
        m_json.insert(key, value.toInt());
        break;
    case QVariant::LongLong:
        m_json.insert(key, value.toLongLong());
        break;
    case QVariant::Double:
        m_json.insert(key, value.toDouble());
        break;
    default:
        m_json.insert(key, value.toString());
        break;
    }
}

void QmlTreeModelItem::setArray(const QString &key, const QJsonArray &array)
{
    m_json.insert(key, array);
}

void QmlTreeModelItem::setJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning() << "[QmlTreeModelItem] row" << m_tag.toString() << "got JSON that is not an object:"
                   << error.errorString();
    m_json = document.object();
    m_json.insert(QStringLiteral("tag"), m_tag.toString());
    m_json.insert(QStringLiteral("name"), m_name);
}

void QmlTreeModelItem::setJsonObject(const QJsonObject &object, bool merge)
{
    if (!merge) {
        m_json = object;
        return;
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        m_json.insert(it.key(), it.value());
}

void QmlTreeModelItem::setName(const QString &name)
{
    m_name = name;
    m_roles.insert(Qt::DisplayRole, name);
    m_json.insert(QStringLiteral("name"), name);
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
    if (!child || hasChild(child))
        return;
    child->m_parent = this;
    child->m_model = m_model;
    child->m_childHint = qBound(0, position, m_children.size());
    m_children.insert(child->m_childHint, child);
}

bool QmlTreeModelItem::hasChild(const QmlTreeModelItem *child) const
{
    // An item that never had a parent is nobody's child; this keeps building
    // a parent with many thousands of children linear.
    if (!child->m_parent)
        return false;
    if (child->m_parent == this && m_children.value(child->m_childHint) == child)
        return true;
    child->m_childHint = m_children.indexOf(const_cast<QmlTreeModelItem *>(child));
    return child->m_childHint >= 0;
}

void QmlTreeModelItem::removeChild(QmlTreeModelItem *child)
{
    if (child && hasChild(child))
        m_children.removeAt(child->m_childHint);
}

void QmlTreeModelItem::update()
{
    if (m_model)
        m_model->updateItem(this);
}
