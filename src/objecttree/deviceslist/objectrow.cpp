#include "deviceslist/objectrow.h"

#include "deviceslist/objectchanges.h"
#include "general/devicerules.h"
#include "logging/latencyprobe.h"

#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"

#include <QDateTime>
#include <QJsonArray>
#include <QVector>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

const QString TotalDevicesKey = QStringLiteral("totalDevices");
const QString OnlineDevicesKey = QStringLiteral("onlineDevices");

// Writes the online count of the group-like row item and of every group below
// it, and returns it. One walk over the subtree sums the counts bottom up; only
// rows whose count changed are redrawn, so a recount that changes nothing costs
// the view nothing.
int countOnline(QmlTreeModelItem *item, qint64 now, QmlTreeKeyReader &event)
{
    int online = 0;
    const QList<QmlTreeModelItem *> children = item->children();
    for (QmlTreeModelItem *child : children) {
        if (child->hasChildren())
            online += countOnline(child, now, event);
        else if (now - event.read(child->row()).toInteger() < ObjectRow::OnlineWithinSeconds)
            ++online;
    }
    const QVariant before = item->data(OnlineDevicesKey);
    if (!before.isValid() || before.toInt() != online) {
        item->setData(OnlineDevicesKey, online);
        item->update();
    }
    return online;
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
    if (!item || !item->tag().isValid())
        return;
    // The object rows share a few key sets: tm_event is looked up once per
    // key set, and read as a number, not through a QVariant.
    QmlTreeKeyReader event(QStringLiteral("tm_event"));
    const int online = countOnline(item, QDateTime::currentSecsSinceEpoch(), event);
    addToValue(item->parent(), OnlineDevicesKey, online, true);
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

bool RowMerger::merge(QmlTreeModel *model, int idDev, const QmlTreeRow &updates)
{
    return mergeUpdate(model, idDev, updates);
}

void RowMerger::clear()
{
    m_sensorEntries.clear();
}

namespace {

const QString SensorsKey = QStringLiteral("sensors");
const QString TagsKey = QStringLiteral("tagsList");

QmlTreeValue numberOrEmpty(bool present, int value)
{
    return present ? QmlTreeValue::number(value) : QmlTreeValue::text(QString());
}

// A sensor entry as the builder makes it from the cache (ObjectRows::sensorValue).
QmlTreeValue sensorCell(const ObjectSensorValue &sensor, const QHash<int, QString> &icons)
{
    QVector<QmlTreeValue> values{
        numberOrEmpty(sensor.hasColor, sensor.color),
        QmlTreeValue::text(icons.value(sensor.idIcon), true),
        numberOrEmpty(sensor.hasEvent, sensor.idEvent),
        QmlTreeValue::text(sensor.message, true),
        QmlTreeValue::text(sensor.name, true),
        QmlTreeValue::number(sensor.type),
        QmlTreeValue::text(sensor.units, true),
    };
    if (qIsNaN(sensor.value))
        return QmlTreeValue::object(QmlTreeRow(ObjectRows::sensorKeys(false), values));
    values.append(QmlTreeValue::number(sensor.value));
    return QmlTreeValue::object(QmlTreeRow(ObjectRows::sensorKeys(true), values));
}

// What tells two sensor entries apart, icon path included.
QByteArray sensorKey(const ObjectSensorValue &sensor, const QString &icon)
{
    QByteArray key;
    key.reserve(96);
    const auto appendRaw = [&key](const auto &value) {
        key.append(reinterpret_cast<const char *>(&value), int(sizeof(value)));
    };
    const auto appendText = [&key, &appendRaw](const QString &text) {
        appendRaw(int(text.size()));
        key.append(reinterpret_cast<const char *>(text.constData()), text.size() * int(sizeof(QChar)));
    };
    appendRaw(sensor.hasColor ? qint64(sensor.color) : std::numeric_limits<qint64>::min());
    appendRaw(sensor.hasEvent ? qint64(sensor.idEvent) : std::numeric_limits<qint64>::min());
    appendRaw(sensor.type);
    appendRaw(qIsNaN(sensor.value) ? 0 : 1);
    appendRaw(qIsNaN(sensor.value) ? 0.0 : sensor.value);
    appendText(icon);
    appendText(sensor.message);
    appendText(sensor.name);
    appendText(sensor.units);
    return key;
}

QmlTreeValue tagCell(const ObjectTagValue &tag)
{
    return QmlTreeValue::object(QmlTreeRow(ObjectRows::tagKeys(), {QmlTreeValue::number(tag.color), QmlTreeValue::number(tag.id),
                                                  QmlTreeValue::text(tag.name, true),
                                                  QmlTreeValue::number(tag.type)}));
}

// The state keys of a row and where each slot's value comes from, so that a
// state is written into its cells without looking a key up.
struct StateKeySet
{
    enum Source { EventTime = -1, Offline = -2 };

    static const StateKeySet &instance()
    {
        thread_local const StateKeySet set;
        return set;
    }

    QmlTreeRow::Keys keys;
    QVector<int> sources;

private:
    StateKeySet()
    {
        const QStringList &columns = ObjectRows::stateKeys();
        keys = QmlTreeRow::Keys(QStringList{QStringLiteral("tm_event"), QStringLiteral("f_offline")} + columns);
        sources.resize(keys.size());
        for (int slot = 0; slot < keys.size(); ++slot) {
            const QString &key = keys.key(slot);
            if (key == QLatin1String("tm_event"))
                sources[slot] = EventTime;
            else if (key == QLatin1String("f_offline"))
                sources[slot] = Offline;
            else
                sources[slot] = columns.indexOf(key);
        }
    }
};

QmlTreeRow stateRow(const ObjectStateValues &state, qint64 now)
{
    const StateKeySet &set = StateKeySet::instance();
    QVector<QmlTreeValue> values(set.keys.size());
    for (int slot = 0; slot < values.size(); ++slot) {
        const int source = set.sources.at(slot);
        if (source == StateKeySet::EventTime)
            values[slot] = QmlTreeValue::number(double(state.eventTime));
        else if (source == StateKeySet::Offline)
            values[slot] = QmlTreeValue::number(DeviceRules::isOffline(quint32(state.eventTime), now) ? 1 : 0);
        else
            values[slot] = QmlTreeValue::text(state.columns.value(source), true);
    }
    return QmlTreeRow(set.keys, values);
}

}

QmlTreeValue RowMerger::sensorEntry(const ObjectSensorValue &sensor, const QHash<int, QString> &icons)
{
    // Equal entries (an ignition on, a door shut) share one value across the
    // rows, as the builder's are; the cache of them is kept small.
    const QByteArray key = sensorKey(sensor, icons.value(sensor.idIcon));
    auto found = m_sensorEntries.constFind(key);
    if (found != m_sensorEntries.constEnd())
        return *found;
    if (m_sensorEntries.size() >= MaxSharedSensorEntries)
        m_sensorEntries.clear();
    return *m_sensorEntries.insert(key, sensorCell(sensor, icons));
}

QmlTreeRow RowMerger::changeRow(const ObjectChange &change, const QHash<int, QString> &icons, qint64 now)
{
    QmlTreeRow values;
    if (change.parts & ObjectChange::StatePart)
        values = stateRow(change.state, now);
    if ((change.parts & ObjectChange::SensorsPart) && !change.sensors.isEmpty()) {
        QVector<QmlTreeValue> sensors;
        sensors.reserve(change.sensors.size());
        for (const ObjectSensorValue &sensor : change.sensors)
            sensors.append(sensorEntry(sensor, icons));
        values.insert(SensorsKey, QmlTreeValue::array(sensors));
    }
    if (change.parts & ObjectChange::TagsPart) {
        QVector<QmlTreeValue> tags;
        tags.reserve(change.tags.size());
        for (const ObjectTagValue &tag : change.tags)
            tags.append(tagCell(tag));
        values.insert(TagsKey, QmlTreeValue::array(tags));
    }
    return values;
}

int applyChanges(RowMerger &merger, QmlTreeModel *model, const ObjectChangeBatch &changes,
                 const QHash<int, QString> &sensorIcons, qint64 now)
{
    int missing = 0;
    for (const ObjectChange &change : changes.changes()) {
        if (change.parts == 0)
            continue;
        if (!merger.merge(model, change.idDev, merger.changeRow(change, sensorIcons, now))) {
            ++missing;
            continue;
        }
        if (change.parts & ObjectChange::StatePart)
            LatencyProbe::rowUpdated(change.idDev, change.state.eventTime);
        // A reload leaves an object without sensors without the key.
        if ((change.parts & ObjectChange::SensorsPart) && change.sensors.isEmpty()) {
            QmlTreeModelItem *item = model->itemByTag(change.idDev);
            if (item->row().contains(SensorsKey)) {
                item->setValue(SensorsKey, QmlTreeValue());
                item->update();
            }
        }
    }
    return missing;
}

}
