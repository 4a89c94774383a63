#include "deviceslist/objectrow.h"

#include "general/devicerules.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"

#include <QDateTime>
#include <QSqlRecord>

namespace {

const QString TotalDevicesKey = QStringLiteral("totalDevices");
const QString OnlineDevicesKey = QStringLiteral("onlineDevices");

void countOnline(QmlTreeModelItem *item, qint64 now)
{
    if (!item || !item->tag().isValid())
        return;
    item->setData(OnlineDevicesKey, 0);
    int online = 0;
    const QList<QmlTreeModelItem *> children = item->children();
    for (QmlTreeModelItem *child : children) {
        if (child->hasChildren())
            countOnline(child, now);
        else if (now - child->data(QStringLiteral("tm_event")).toLongLong()
                 < ObjectRow::OnlineWithinSeconds)
            ++online;
    }
    ObjectRow::addToValue(item, OnlineDevicesKey, online, true);
    item->update();
}

}

namespace ObjectRow {

QString rootName()
{
    return QStringLiteral("Все объекты");
}

QString noGroupName()
{
    return QStringLiteral("Без группы");
}

QJsonValue storedValue(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.type()) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
        return value.toDouble();
    default:
        return value.toString();
    }
}

QString textValue(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

QmlTreeModelItem *newGroupRow(int tag, const QString &name, int idDevGroup, int level)
{
    auto *item = new QmlTreeModelItem(tag, name);
    item->setData(TotalDevicesKey, 0);
    item->setData(OnlineDevicesKey, 0);
    item->setData(QStringLiteral("id_dev_group"), idDevGroup);
    item->setData(QStringLiteral("level"), level);
    return item;
}

QJsonObject stateFields(const QSqlRecord &row, qint64 now)
{
    QJsonObject fields;
    const qint64 event = row.value(1).toLongLong();
    fields.insert(QStringLiteral("tm_event"), double(event));
    for (int column = 2; column < row.count(); ++column)
        fields.insert(row.fieldName(column), textValue(row.value(column)));
    fields.insert(QStringLiteral("f_offline"), DeviceRules::isOffline(quint32(event), now) ? 1 : 0);
    return fields;
}

QJsonObject sensorEntry(const QSqlRecord &row, const QHash<int, QString> &icons)
{
    QJsonObject entry;
    const QVariant value = row.value(QStringLiteral("value"));
    if (!value.isNull())
        entry.insert(QStringLiteral("value"), value.toDouble());
    entry.insert(QStringLiteral("type"), storedValue(row.value(QStringLiteral("type"))));
    entry.insert(QStringLiteral("name"), textValue(row.value(QStringLiteral("name"))));
    entry.insert(QStringLiteral("color"), storedValue(row.value(QStringLiteral("color"))));
    entry.insert(QStringLiteral("idEvent"), storedValue(row.value(QStringLiteral("id_event"))));
    entry.insert(QStringLiteral("message"), textValue(row.value(QStringLiteral("message"))));
    entry.insert(QStringLiteral("units"), textValue(row.value(QStringLiteral("units"))));
    const QVariant icon = row.value(QStringLiteral("id_icon"));
    entry.insert(QStringLiteral("iconSource"), icon.isNull() ? QString() : icons.value(icon.toInt()));
    return entry;
}

QJsonObject tagEntry(const QSqlRecord &row)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("id"), storedValue(row.value(QStringLiteral("id_tag"))));
    entry.insert(QStringLiteral("type"), storedValue(row.value(QStringLiteral("type"))));
    entry.insert(QStringLiteral("name"), textValue(row.value(QStringLiteral("name"))));
    entry.insert(QStringLiteral("color"), storedValue(row.value(QStringLiteral("color"))));
    return entry;
}

void addToValue(QmlTreeModelItem *item, const QString &key, int value, bool add)
{
    for (; item; item = item->parent(), add = true) {
        const int base = add ? item->data(key).toInt() : 0;
        item->setData(key, base + value);
    }
}

void updateOnlineDevices(QmlTreeModelItem *item)
{
    countOnline(item, QDateTime::currentSecsSinceEpoch());
}

bool mergeUpdate(QmlTreeModel *model, int idDev, const QJsonObject &updates)
{
    QmlTreeModelItem *item = model->itemByTag(idDev);
    if (!item->tag().isValid())
        return false;
    item->setJsonObject(updates, true);
    item->update();
    return true;
}

}
