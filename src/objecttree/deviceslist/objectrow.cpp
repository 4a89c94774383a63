#include "deviceslist/objectrow.h"

#include "deviceslist/objectchanges.h"
#include "general/devicerules.h"

#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"

#include <QDateTime>
#include <QJsonArray>
#include <QVector>

#include <algorithm>
#include <utility>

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

QmlTreeModelItem *newGroupRow(int tag, const QString &name, int idDevGroup, int level)
{
    auto *item = new QmlTreeModelItem(tag, name);
    item->setData(TotalDevicesKey, 0);
    item->setData(OnlineDevicesKey, 0);
    item->setData(QStringLiteral("id_dev_group"), idDevGroup);
    item->setData(QStringLiteral("level"), level);
    return item;
}

QHash<int, QmlTreeRow> shownRows(const QmlTreeModel &model)
{
    QHash<int, QmlTreeRow> rows;
    rows.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QmlTreeModelItem *item = model.item(row);
        const int idDev = item->tag().toInt();
        if (idDev > 0 && !item->hasChildren())
            rows.insert(idDev, item->row());
    }
    return rows;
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

namespace {

// The object row tagged idDev; nullptr for a tag that is no object row.
QmlTreeModelItem *objectRow(QmlTreeModel *model, int idDev)
{
    // Object rows carry positive ids; zero and negative tags are the no-group
    // and group rows, which a state or sensor row from the server must not touch.
    if (idDev <= 0)
        return nullptr;
    QmlTreeModelItem *item = model->itemByTag(idDev);
    return item->tag().isValid() ? item : nullptr;
}

// Writes value under key into the row when it differs from the value there.
void writeChanges(QmlTreeModelItem *item, const QString &key, const QmlTreeValue &value)
{
    if (item->row().value(key) != value)
        item->setValue(key, value);
}

}

bool mergeUpdate(QmlTreeModel *model, int idDev, const QJsonObject &updates)
{
    QmlTreeModelItem *item = objectRow(model, idDev);
    if (!item)
        return false;
    for (auto it = updates.constBegin(); it != updates.constEnd(); ++it)
        writeChanges(item, it.key(), QmlTreeValue::fromJson(it.value()));
    item->update();
    return true;
}

bool mergeUpdate(QmlTreeModel *model, int idDev, const QmlTreeRow &updates)
{
    QmlTreeModelItem *item = objectRow(model, idDev);
    if (!item)
        return false;
    for (int slot = 0; slot < updates.size(); ++slot)
        writeChanges(item, updates.keyAt(slot), updates.at(slot));
    item->update();
    return true;
}

bool RowMerger::merge(QmlTreeModel *model, int idDev, const QJsonObject &updates)
{
    return mergeUpdate(model, idDev, updates);
}

bool RowMerger::merge(QmlTreeModel *model, int idDev, const QmlTreeRow &updates)
{
    return mergeUpdate(model, idDev, updates);
}

void RowMerger::clear()
{
}

namespace {

const QString SensorsKey = QStringLiteral("sensors");

QJsonValue numberOrEmpty(bool present, int value)
{
    return present ? QJsonValue(double(value)) : QJsonValue(QString());
}

// The keys written in the order a JSON object keeps them, so each is appended.
QJsonObject sensorJson(const ObjectSensorValue &sensor, const QHash<int, QString> &icons)
{
    QJsonObject entry;
    entry.insert(QLatin1String("color"), numberOrEmpty(sensor.hasColor, sensor.color));
    entry.insert(QLatin1String("iconSource"), icons.value(sensor.idIcon));
    entry.insert(QLatin1String("idEvent"), numberOrEmpty(sensor.hasEvent, sensor.idEvent));
    entry.insert(QLatin1String("message"), sensor.message);
    entry.insert(QLatin1String("name"), sensor.name);
    entry.insert(QLatin1String("type"), double(sensor.type));
    entry.insert(QLatin1String("units"), sensor.units);
    if (!qIsNaN(sensor.value))
        entry.insert(QLatin1String("value"), sensor.value);
    return entry;
}

QJsonObject tagJson(const ObjectTagValue &tag)
{
    QJsonObject entry;
    entry.insert(QLatin1String("color"), double(tag.color));
    entry.insert(QLatin1String("id"), double(tag.id));
    entry.insert(QLatin1String("name"), tag.name);
    entry.insert(QLatin1String("type"), double(tag.type));
    return entry;
}

// The state keys of a row, each with a null value, and where each key's
// value comes from: a copy is filled in place, so that no key is looked up
// and the object is made at its final size.
struct StateKeySet
{
    enum Source { EventTime = -1, Offline = -2 };

    static const StateKeySet &instance()
    {
        static const StateKeySet set;
        return set;
    }

    QJsonObject keys;
    QVector<int> sources;

private:
    StateKeySet()
    {
        const QStringList &columns = ObjectRows::stateKeys();
        QVariantMap nulls;
        QHash<QString, int> sourceOf;
        nulls.insert(QStringLiteral("tm_event"), QVariant());
        sourceOf.insert(QStringLiteral("tm_event"), EventTime);
        nulls.insert(QStringLiteral("f_offline"), QVariant());
        sourceOf.insert(QStringLiteral("f_offline"), Offline);
        for (int column = 0; column < columns.size(); ++column) {
            nulls.insert(columns.at(column), QVariant());
            sourceOf.insert(columns.at(column), column);
        }
        keys = QJsonObject::fromVariantMap(nulls);
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            sources.append(sourceOf.value(it.key()));
    }
};

QJsonObject stateValues(const ObjectStateValues &state, qint64 now)
{
    const StateKeySet &set = StateKeySet::instance();
    QJsonObject values = set.keys;
    int slot = 0;
    for (auto it = values.begin(); it != values.end(); ++it, ++slot) {
        const int source = set.sources.at(slot);
        if (source == StateKeySet::EventTime)
            it.value() = double(state.eventTime);
        else if (source == StateKeySet::Offline)
            it.value() = DeviceRules::isOffline(quint32(state.eventTime), now) ? 1 : 0;
        else
            it.value() = state.columns.value(source);
    }
    return values;
}

QJsonObject rowValues(const ObjectChange &change, const QHash<int, QString> &icons, qint64 now)
{
    QJsonObject values;
    if (change.parts & ObjectChange::StatePart)
        values = stateValues(change.state, now);
    if ((change.parts & ObjectChange::SensorsPart) && !change.sensors.isEmpty()) {
        QJsonArray sensors;
        for (const ObjectSensorValue &sensor : change.sensors)
            sensors.append(sensorJson(sensor, icons));
        values.insert(SensorsKey, sensors);
    }
    if (change.parts & ObjectChange::TagsPart) {
        QJsonArray tags;
        for (const ObjectTagValue &tag : change.tags)
            tags.append(tagJson(tag));
        values.insert(QStringLiteral("tagsList"), tags);
    }
    return values;
}

}

int applyChanges(RowMerger &merger, QmlTreeModel *model, const ObjectChangeBatch &changes,
                 const QHash<int, QString> &sensorIcons, qint64 now)
{
    int missing = 0;
    for (const ObjectChange &change : changes.changes()) {
        if (change.parts == 0)
            continue;
        if (!merger.merge(model, change.idDev, rowValues(change, sensorIcons, now))) {
            ++missing;
            continue;
        }
        // A reload leaves an object without sensors without the key.
        if ((change.parts & ObjectChange::SensorsPart) && change.sensors.isEmpty()) {
            QmlTreeModelItem *item = model->itemByTag(change.idDev);
            if (item->jsonObject().contains(SensorsKey)) {
                QJsonObject row = item->jsonObject();
                row.remove(SensorsKey);
                item->setJsonObject(row);
                item->update();
            }
        }
    }
    return missing;
}

}
