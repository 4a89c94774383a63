/*
 * Builds the SQL for objects, states, sensors and tags, turns result rows into JSON fields, and
 * keeps the counts on the group rows of the tree. The readers take values by position, so a column
 * moved in a select must move in its column table or enum too. mergeUpdate puts fields on an
 * existing object row, while addToValue carries a count from a row up through its ancestors.
 */
#include "deviceslist/objectrow.h"

#include "general/devicerules.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"

#include <QDateTime>
#include <QSqlQuery>

#include <utility>

namespace {

const QString TotalDevicesKey = QStringLiteral("totalDevices");
const QString OnlineDevicesKey = QStringLiteral("onlineDevices");

// Zeroes the group's count, lets nested groups add theirs through addToValue, then adds its own
// objects. With 3 online in a subgroup and 2 directly below, the count goes 0, 3, 5. Start at the
// top row: ancestors above the starting item are added to without being zeroed.
void countOnline(QmlTreeModelItem *item, qint64 now)
{
    if (!item || !item->tag().isValid())
        return;
    item->setData(OnlineDevicesKey, 0);
    int online = 0;
    const QList<QmlTreeModelItem *> children = item->children();
    // A row exactly OnlineWithinSeconds old no longer counts as online.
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

// Numbers become doubles, exact for integers up to 2^53; other types become text, and null an
// empty string instead of a JSON null.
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

namespace {

// The object columns after id_dev, name and the group: select expression and key.
const std::pair<const char *, const char *> ObjectColumns[] = {
    {"id_icon", "id_icon"},
    {"f_block", "f_block"},
    {"id_dev_type", "id_dev_type"},
    {"sim1", "sim1"},
    {"sim2", "sim2"},
    {"coalesce(f_repair, 0)", "f_repair"},
    {"coalesce(f_downtime, 0)", "f_downtime"},
    {"coalesce(f_favorite, 0)", "f_favorite"},
    {"perms", "perms"},
};

// The state columns after id_dev and tm_event: select expression and key.
const std::pair<const char *, const char *> StateColumns[] = {
    {"lon", "lon"},
    {"lat", "lat"},
    {"round(speed)", "speed"},
    {"a_inputs", "a_inputs"},
    {"a_inputs_raw", "a_inputs_raw"},
    {"d_inputs", "d_inputs"},
    {"d_outputs", "d_outputs"},
    {"sat", "sat"},
    {"power", "power"},
    {"battery", "battery"},
    {"gsm", "gsm"},
    {"curs", "curs"},
    {"f_block", "f_block"},
    {"status", "status"},
    {"(d_inputs & 1) > 0", "f_ignition"},
    {"(d_inputs & 2) > 0", "f_guard"},
    {"(d_inputs & 4) > 0", "f_alarm"},
    {"(d_outputs & 1) > 0", "f_engine_lock"},
    {"tm_move", "tm_move"},
    {"is_moving", "is_moving"},
    {"odometer", "odometer"},
    {"motometer", "motometer"},
    {"id_update", "id_update"},
};
// There are 23 entries, so id_update, the last, is result column 24 behind id_dev and tm_event.
// rowVersion relies on it staying last.
constexpr int StateColumnCount = int(sizeof(StateColumns) / sizeof(StateColumns[0]));

// Positions in the result of sensorQuery, where 0 is id_dev and 1 is id_sensor. SensorHidden is
// not read but keeps SensorValue at 6.
enum SensorColumn {
    SensorName = 2,
    SensorType,
    SensorColor,
    SensorHidden [[maybe_unused]],
    SensorValue,
    SensorEvent,
    SensorMessage,
    SensorIcon,
    SensorUnits,
    SensorVersion,
};

enum TagColumn { TagId = 1, TagType, TagName, TagColor, TagVersion };

template<size_t N>
QStringList keysOf(const std::pair<const char *, const char *> (&columns)[N])
{
    QStringList keys;
    for (const auto &column : columns)
        keys.append(QLatin1String(column.second));
    return keys;
}

// Each entry brings its own leading comma, so the list can follow the fixed columns directly. The
// order matches keysOf, which lets readers pair keys with columns by counting.
template<size_t N>
QString selectList(const std::pair<const char *, const char *> (&columns)[N])
{
    QString sql;
    for (const auto &column : columns)
        sql += QStringLiteral(", %1 as %2").arg(QLatin1String(column.first), QLatin1String(column.second));
    return sql;
}

const QStringList &stateKeys()
{
    static const QStringList keys = keysOf(StateColumns);
    return keys;
}

}

// Without groups RootTag takes the group's place under the same alias, so the column positions
// stay the same.
QString objectQuery(bool showGroups)
{
    return (showGroups ? QStringLiteral("select id_dev, name, id_dev_group")
                       : QStringLiteral("select id_dev, name, %1 as id_dev_group").arg(RootTag))
        + selectList(ObjectColumns) + QStringLiteral(" from device as d");
}

void addObjectColumns(QJsonObject &fields, const QSqlQuery &row)
{
    // Key 0, id_dev_group, is result column 2 and id_icon, key 1, is column 3.
    static const QStringList keys = QStringList{QStringLiteral("id_dev_group")} + keysOf(ObjectColumns);
    for (int column = 0; column < keys.size(); ++column)
        fields.insert(keys.at(column), storedValue(row.value(column + 2)));
}

QString stateQuery(const QString &condition)
{
    return QStringLiteral("select id_dev, tm_event") + selectList(StateColumns)
        + QStringLiteral(" from device as d where %1 order by id_dev").arg(condition);
}

// The join drops sensors whose object has no device row and repeats the object's id_update_sensors
// on each sensor row. Both tables have a name column, so a condition must qualify it.
QString sensorQuery(const QString &condition)
{
    return QStringLiteral("select a.id_dev,a.id_sensor,a.name,a.type,a.color,a.f_hidden,a.value,"
                          "a.id_event,a.message,a.id_icon,a.units,b.id_update_sensors "
                          "from sensor_events a join device b using (id_dev) where %1 "
                          "order by id_dev,a.order_num,a.name")
        .arg(condition);
}

QString tagQuery(const QString &condition)
{
    return QStringLiteral("select id_dev,id_tag,type,name,color,id_update from tags_events "
                          "where %1 order by id_dev, tm")
        .arg(condition);
}

// The table's columns are stored as text, while tm_event and f_offline are numbers. With d_inputs
// 5, f_ignition is "1", f_guard "0" and f_alarm "1".
QJsonObject stateFields(const QSqlQuery &row, qint64 now)
{
    QJsonObject fields;
    const qint64 event = row.value(1).toLongLong();
    fields.insert(QStringLiteral("tm_event"), double(event));
    const QStringList &keys = stateKeys();
    for (int column = 0; column < StateColumnCount; ++column)
        fields.insert(keys.at(column), textValue(row.value(column + 2)));
    fields.insert(QStringLiteral("f_offline"), DeviceRules::isOffline(quint32(event), now) ? 1 : 0);
    return fields;
}

QJsonObject sensorEntry(const QSqlQuery &row, const QHash<int, QString> &icons)
{
    QJsonObject entry;
    // Without a reading the value key is left out, which tells the sensor from one that reads 0.
    const QVariant value = row.value(SensorValue);
    if (!value.isNull())
        entry.insert(QStringLiteral("value"), value.toDouble());
    entry.insert(QStringLiteral("type"), storedValue(row.value(SensorType)));
    entry.insert(QStringLiteral("name"), textValue(row.value(SensorName)));
    entry.insert(QStringLiteral("color"), storedValue(row.value(SensorColor)));
    entry.insert(QStringLiteral("idEvent"), storedValue(row.value(SensorEvent)));
    entry.insert(QStringLiteral("message"), textValue(row.value(SensorMessage)));
    entry.insert(QStringLiteral("units"), textValue(row.value(SensorUnits)));
    const QVariant icon = row.value(SensorIcon);
    entry.insert(QStringLiteral("iconSource"), icon.isNull() ? QString() : icons.value(icon.toInt()));
    return entry;
}

QJsonObject tagEntry(const QSqlQuery &row)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("id"), storedValue(row.value(TagId)));
    entry.insert(QStringLiteral("type"), storedValue(row.value(TagType)));
    entry.insert(QStringLiteral("name"), textValue(row.value(TagName)));
    entry.insert(QStringLiteral("color"), storedValue(row.value(TagColor)));
    return entry;
}

// A null id also reads as 0 and so counts as a reset.
bool isTagReset(const QSqlQuery &row)
{
    return row.value(TagId).toInt() == 0;
}

int rowObject(const QSqlQuery &row)
{
    return row.value(0).toInt();
}

// The row must come from the query of the same pass, as the version sits in column 24 for states,
// 11 for sensors and 5 for tags.
qint64 rowVersion(const QSqlQuery &row, Pass pass)
{
    switch (pass) {
    case StatePass:
        return row.value(StateColumnCount + 1).toLongLong();
    case SensorPass:
        return row.value(SensorVersion).toLongLong();
    case TagPass:
        return row.value(TagVersion).toLongLong();
    }
    return 0;
}

// The add flag applies to the item alone; its ancestors are added to in either case. With value 3
// and add false, an item at 7 becomes 3 and its parent at 10 becomes 13.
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
    // Object rows carry positive ids; zero and negative tags are the no-group
    // and group rows, which a state or sensor row from the server must not touch.
    if (idDev <= 0)
        return false;
    QmlTreeModelItem *item = model->itemByTag(idDev);
    // An item with no valid tag counts as not found, and false tells the caller that nothing was
    // merged.
    if (!item->tag().isValid())
        return false;
    item->setJsonObject(updates, true);
    item->update();
    return true;
}

}
