/*
 * Holds the SQL that reads objects, their states, sensors and tags from the cache, and turns the
 * result rows into tree rows and JSON entries. Two tables of column expressions and keys drive
 * both sides: the select lists are generated from them, and the readers fetch values by the
 * positions that follow. RowKeys gives each key a fixed slot in sorted order, RowFields collects
 * values by slot, and toRow() makes a row from the slots that were set. Changing a column list
 * therefore means checking the position constants, the enums and the key order together.
 */
#include "stores/objectrows.h"

#include "general/devicerules.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace ObjectRows {

QJsonValue storedValue(const QVariant &value)
{
    return QmlTreeValue::cacheValue(value).toJson();
}

QString textValue(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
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
// id_update has to stay the last state column, because the version is found through this count.
// With 23 columns it is column 24 of a state row (id_dev, tm_event, then these) and column 35 of a
// reload row, whose tm_event is column 12.
constexpr int StateColumnCount = int(sizeof(StateColumns) / sizeof(StateColumns[0]));

// Positions in the select list of sensorQuery, where 0 is id_dev and 1 is id_sensor. A column
// added to the query in between shifts every name after it.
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

// Positions in the select list of tagQuery, after id_dev at 0.
enum TagColumn { TagId = 1, TagType, TagName, TagColor, TagVersion };

template<size_t N>
QStringList keysOf(const std::pair<const char *, const char *> (&columns)[N])
{
    QStringList keys;
    for (const auto &column : columns)
        keys.append(QLatin1String(column.second));
    return keys;
}

template<size_t N>
QString selectList(const std::pair<const char *, const char *> (&columns)[N])
{
    QString sql;
    // Each column brings its own leading comma, as in ", round(speed) as speed", so the list can
    // only follow a column that is already there.
    for (const auto &column : columns)
        sql += QStringLiteral(", %1 as %2").arg(QLatin1String(column.first), QLatin1String(column.second));
    return sql;
}

// The keys of an object row, each once, in the order in which a JSON object
// keeps its keys, with the place of every key. Writing a row's keys in this
// order appends each one: nothing is moved, and no value is written twice.
class RowKeys
{
public:
    static const RowKeys &instance()
    {
        static const RowKeys keys;
        return keys;
    }

    int count() const { return m_sorted.size(); }
    const QString &key(int slot) const { return m_sorted.at(slot); }
    // Gives -1 for a key that is not in the set; set() must not be called with that.
    int slot(const QString &key) const { return m_slots.value(key, -1); }

    int tag, name, typeName, offline, level, group, event, sensors, tags;
    QVector<int> objectColumns; // after id_dev_group
    QVector<int> stateColumns;  // after tm_event

private:
    RowKeys()
    {
        QStringList all{QStringLiteral("tag"), QStringLiteral("name"), QStringLiteral("dev_type_name"),
                        QStringLiteral("f_offline"), QStringLiteral("level"), QStringLiteral("id_dev_group"),
                        QStringLiteral("tm_event"), QStringLiteral("sensors"), QStringLiteral("tagsList")};
        all += keysOf(ObjectColumns);
        all += keysOf(StateColumns);
        // f_block is both an object and a state column. It must have a single slot, or a row would
        // carry the key twice; 41 names become 40 keys.
        all.removeDuplicates();
        std::sort(all.begin(), all.end());
        m_sorted = all;
        // Slots are places in the sorted list, so they can be handed out only after the sort, and
        // the members below are looked up only after this loop.
        for (int i = 0; i < m_sorted.size(); ++i)
            m_slots.insert(m_sorted.at(i), i);
        tag = slot(QStringLiteral("tag"));
        name = slot(QStringLiteral("name"));
        typeName = slot(QStringLiteral("dev_type_name"));
        offline = slot(QStringLiteral("f_offline"));
        level = slot(QStringLiteral("level"));
        group = slot(QStringLiteral("id_dev_group"));
        event = slot(QStringLiteral("tm_event"));
        sensors = slot(QStringLiteral("sensors"));
        tags = slot(QStringLiteral("tagsList"));
        for (const QString &key : keysOf(ObjectColumns))
            objectColumns.append(slot(key));
        for (const QString &key : keysOf(StateColumns))
            stateColumns.append(slot(key));
    }

    QStringList m_sorted;
    QHash<QString, int> m_slots;
};

// The values of one row by key slot; a later value of a key replaces the
// earlier one, as a later write of the key into the row would.
class RowFields
{
public:
    RowFields()
        : m_values(RowKeys::instance().count())
    {
    }

    void set(int slot, const QmlTreeValue &value)
    {
        m_values[slot] = value;
        // One bit per slot marks what was set, which limits the key set to 64 keys; with more, the
        // shift would go past the width of the mask.
        m_set |= quint64(1) << slot;
    }

    QmlTreeRow toRow() const
    {
        const QmlTreeRow::Keys &keys = keySet(m_set);
        QVector<QmlTreeValue> values;
        values.reserve(keys.size());
        // Values are taken in rising slot order, the same order in which keySet() lists the names,
        // so the value at each place belongs to the key at that place.
        for (int slot = 0; slot < m_values.size(); ++slot) {
            if (m_set & (quint64(1) << slot))
                values.append(m_values.at(slot));
        }
        return QmlTreeRow(keys, values);
    }

private:
    // One key set per set of slots and thread, shared by the rows made from it.
    static const QmlTreeRow::Keys &keySet(quint64 set)
    {
        // The mask alone decides the names, so it serves as the cache key. Being local to the
        // thread, the hash needs no lock.
        thread_local QHash<quint64, QmlTreeRow::Keys> sets;
        auto found = sets.constFind(set);
        if (found != sets.cend())
            return *found;
        const RowKeys &keys = RowKeys::instance();
        QStringList names;
        for (int slot = 0; slot < keys.count(); ++slot) {
            if (set & (quint64(1) << slot))
                names.append(keys.key(slot));
        }
        return *sets.insert(set, QmlTreeRow::Keys(names));
    }

    QVector<QmlTreeValue> m_values;
    quint64 m_set = 0;
};

// The state keys of the current row of a query whose tm_event column is
// eventColumn and whose other state columns follow it.
void setStateFields(RowFields &fields, const QSqlQuery &row, int eventColumn, qint64 now)
{
    const RowKeys &keys = RowKeys::instance();
    // A NULL tm_event reads as 0, and the key is still written with that number.
    const qint64 event = row.value(eventColumn).toLongLong();
    fields.set(keys.event, QmlTreeValue::number(double(event)));
    for (int column = 0; column < StateColumnCount; ++column)
        fields.set(keys.stateColumns.at(column), QmlTreeValue::cacheText(row.value(eventColumn + 1 + column)));
    // Worked out against the caller's now, so the flag is right for the moment the row was made
    // and does not age by itself.
    fields.set(keys.offline, QmlTreeValue::number(DeviceRules::isOffline(quint32(event), now) ? 1 : 0));
}

}

QString objectQuery(bool showGroups)
{
    // Without groups every object gets the root tag as its group. The constant takes the column's
    // place, so the positions of the later columns are the same in both forms.
    return (showGroups ? QStringLiteral("select id_dev, name, id_dev_group")
                       : QStringLiteral("select id_dev, name, %1 as id_dev_group").arg(RootTag))
        + selectList(ObjectColumns) + QStringLiteral(" from device as d");
}

QmlTreeRow objectColumns(const QSqlQuery &row)
{
    const RowKeys &keys = RowKeys::instance();
    RowFields fields;
    // Columns 0 and 1, the id and the name, are left to the caller; the group is column 2 and the
    // object columns start at 3.
    fields.set(keys.group, QmlTreeValue::cacheValue(row.value(2)));
    for (int column = 0; column < keys.objectColumns.size(); ++column)
        fields.set(keys.objectColumns.at(column), QmlTreeValue::cacheValue(row.value(3 + column)));
    return fields.toRow();
}

QString reloadQuery(bool showGroups)
{
    // The first 12 columns are those of objectQuery, so code that reads object columns works on
    // either result; tm_event and the state columns follow.
    return (showGroups ? QStringLiteral("select id_dev, name, id_dev_group")
                       : QStringLiteral("select id_dev, name, %1 as id_dev_group").arg(RootTag))
        + selectList(ObjectColumns) + QStringLiteral(", tm_event") + selectList(StateColumns)
        + QStringLiteral(" from device as d");
}

QString namedObjectsQuery(bool showGroups, const QString &clause)
{
    // Rows without a name are placeholders for objects that were not listed yet, and they stay out
    // of the tree. The clause is put in parentheses because an "or" in it would otherwise let them
    // back in.
    QString sql = reloadQuery(showGroups) + QStringLiteral(" where d.name is not null");
    if (!clause.isEmpty())
        sql += QStringLiteral(" and (%1)").arg(clause);
    sql += showGroups ? QStringLiteral(" order by id_dev_group,name") : QStringLiteral(" order by name");
    return sql;
}

// Builds the complete row of one object from a reloadQuery result. The type name, sensors and tags
// come from the caller, and a null pointer leaves the key out of the row instead of storing an
// empty value.
QmlTreeRow fullObjectRow(const QSqlQuery &row, const QString &name, int level, const QString *typeName,
                         const QmlTreeValue *sensors, const QmlTreeValue *tags, qint64 now, const QmlTreeRow *shown)
{
    static_assert(sizeof(ObjectColumns) / sizeof(ObjectColumns[0]) == ReloadStateColumn - 3,
                  "the state columns of the reload follow the object columns");
    const RowKeys &keys = RowKeys::instance();
    RowFields fields;
    fields.set(keys.tag, QmlTreeValue::text(row.value(0).toString()));
    fields.set(keys.name, QmlTreeValue::text(name));
    if (typeName)
        fields.set(keys.typeName, QmlTreeValue::text(*typeName, true));
    // An object without a state stays offline. If there is a state, setStateFields() replaces this
    // value, so it has to be set before that call.
    fields.set(keys.offline, QmlTreeValue::number(1));
    fields.set(keys.level, QmlTreeValue::number(level));
    fields.set(keys.group, QmlTreeValue::cacheValue(row.value(2)));
    for (int column = 0; column < keys.objectColumns.size(); ++column)
        fields.set(keys.objectColumns.at(column), QmlTreeValue::cacheValue(row.value(3 + column)));
    // Only an object that has a state (a version) carries the state keys.
    const QVariant version = row.value(ReloadStateColumn + StateColumnCount);
    // The state is written after the object columns so that its f_block replaces the one read from
    // them. A NULL version means no state was ever stored, while 0, which forgetVersions() leaves
    // behind, still counts as one.
    if (!version.isNull() && version.toLongLong() > -1)
        setStateFields(fields, row, ReloadStateColumn, now);
    if (sensors)
        fields.set(keys.sensors, *sensors);
    if (tags)
        fields.set(keys.tags, *tags);
    QmlTreeRow made = fields.toRow();
    // When nothing differs, the caller gets back the row it already shows and the new one is
    // dropped.
    if (shown && made == *shown)
        return *shown;
    return made;
}

QString stateQuery(const QString &condition)
{
    // The condition goes into the SQL as text, and arg() applies to the last literal only, not to
    // the column list before it.
    return QStringLiteral("select id_dev, ") + stateColumnList()
        + QStringLiteral(" from device as d where %1 order by id_dev").arg(condition);
}

QString stateColumnList()
{
    return QStringLiteral("tm_event") + selectList(StateColumns);
}

const QStringList &stateKeys()
{
    // These keys name the values of ObjectStateValues::columns by place, so both follow the order
    // of the state column table.
    static const QStringList keys = keysOf(StateColumns);
    return keys;
}

QString sensorQuery(const QString &condition)
{
    // The join takes the version from device, since the sensor rows carry none of their own, and
    // it leaves out sensors whose object has no row there.
    return QStringLiteral("select a.id_dev,a.id_sensor,a.name,a.type,a.color,a.f_hidden,a.value,"
                          "a.id_event,a.message,a.id_icon,a.units,b.id_update_sensors "
                          "from sensor_events a join device b using (id_dev) where %1 "
                          "order by id_dev,a.order_num,a.name")
        .arg(condition);
}

QString tagQuery(const QString &condition)
{
    // Ordering by time within an object matters, because a reset row drops only the tags that come
    // before it.
    return QStringLiteral("select id_dev,id_tag,type,name,color,id_update from tags_events "
                          "where %1 order by id_dev, tm")
        .arg(condition);
}

QmlTreeRow stateRow(const QSqlQuery &row, qint64 now)
{
    RowFields fields;
    // In a stateQuery row tm_event is column 1, right after the id.
    setStateFields(fields, row, 1, now);
    return fields.toRow();
}

QmlTreeRow listRow(Pass pass, const QmlTreeValue &list)
{
    thread_local const QmlTreeRow::Keys sensors(QStringList{QStringLiteral("sensors")});
    thread_local const QmlTreeRow::Keys tags(QStringList{QStringLiteral("tagsList")});
    // Any pass other than TagPass gives a sensors row.
    return QmlTreeRow(pass == TagPass ? tags : sensors, {list});
}

QmlTreeValue sensorValue(const QSqlQuery &row, const QHash<int, QString> &icons)
{
    const QVariant icon = row.value(SensorIcon);
    // The values stand in the order of sensorKeys(), not in that of the query. An icon id that is
    // NULL or not in the map gives an empty source.
    QVector<QmlTreeValue> values{
        QmlTreeValue::cacheValue(row.value(SensorColor)),
        QmlTreeValue::text(icon.isNull() ? QString() : icons.value(icon.toInt()), true),
        QmlTreeValue::cacheValue(row.value(SensorEvent)),
        QmlTreeValue::cacheText(row.value(SensorMessage)),
        QmlTreeValue::cacheText(row.value(SensorName)),
        QmlTreeValue::cacheValue(row.value(SensorType)),
        QmlTreeValue::cacheText(row.value(SensorUnits)),
    };
    const QVariant value = row.value(SensorValue);
    // A sensor without a value gets an entry without the value key, so a reader can tell it from a
    // sensor that shows 0.
    if (value.isNull())
        return QmlTreeValue::object(QmlTreeRow(sensorKeys(false), values));
    values.append(QmlTreeValue::number(value.toDouble()));
    return QmlTreeValue::object(QmlTreeRow(sensorKeys(true), values));
}

const QmlTreeRow::Keys &sensorKeys(bool withValue)
{
    static const QStringList names{QStringLiteral("color"),   QStringLiteral("iconSource"),
                                   QStringLiteral("idEvent"), QStringLiteral("message"),
                                   QStringLiteral("name"),    QStringLiteral("type"),
                                   QStringLiteral("units")};
    thread_local const QmlTreeRow::Keys without(names);
    // The value key sorts after units, so appending it keeps the names in order and lets
    // sensorValue() append its number last.
    thread_local const QmlTreeRow::Keys with(names + QStringList{QStringLiteral("value")});
    return withValue ? with : without;
}

const QmlTreeRow::Keys &tagKeys()
{
    thread_local const QmlTreeRow::Keys keys(QStringList{QStringLiteral("color"), QStringLiteral("id"),
                                                         QStringLiteral("name"), QStringLiteral("type")});
    return keys;
}

QJsonObject sensorEntry(const QSqlQuery &row, const QHash<int, QString> &icons)
{
    // Made from the tree value, so the JSON form and the tree form of a sensor cannot drift apart.
    return sensorValue(row, icons).toJson().toObject();
}

namespace {

// The raw values of columns with their types, which tell NULL, a number and
// a text apart as an entry does; no number is formatted.
QByteArray rawKey(const QSqlQuery &row, std::initializer_list<int> columns)
{
    QByteArray key;
    key.reserve(128);
    const auto appendRaw = [&key](const auto &value) {
        key.append(reinterpret_cast<const char *>(&value), int(sizeof(value)));
    };
    for (int column : columns) {
        const QVariant value = row.value(column);
        // The type byte comes first and NULL is 0 with no data after it, so NULL, the number 0 and
        // an empty text give three different keys.
        const int type = value.isNull() ? 0 : int(value.type());
        key.append(char(type));
        switch (type) {
        case 0:
            break;
        case QVariant::Int:
        case QVariant::UInt:
        case QVariant::LongLong:
        case QVariant::ULongLong:
            // Integers are widened to 8 bytes in the byte order of the machine, so a key is fit
            // for comparing within the process, not for storing.
            appendRaw(value.toLongLong());
            break;
        case QVariant::Double:
            appendRaw(value.toDouble());
            break;
        default: {
            const QString text = value.toString();
            // The length goes before the characters so that neighbouring texts cannot run
            // together: "ab" then "c" would otherwise give the same text bytes as "a" then "bc".
            appendRaw(int(text.size()));
            key.append(reinterpret_cast<const char *>(text.constData()), text.size() * int(sizeof(QChar)));
            break;
        }
        }
    }
    return key;
}

}

QByteArray sensorEntryKey(const QSqlQuery &row)
{
    // Holds just the columns that sensorValue() reads. The sensor id, the hidden flag and the
    // version are left out, so a change of those alone gives the same key; a column added to the
    // entry has to be added here too.
    return rawKey(row, {SensorName, SensorType, SensorColor, SensorValue, SensorEvent, SensorMessage, SensorIcon,
                        SensorUnits});
}

QByteArray tagEntryKey(const QSqlQuery &row)
{
    return rawKey(row, {TagId, TagType, TagName, TagColor});
}

QmlTreeValue tagValue(const QSqlQuery &row)
{
    // Follows the order of tagKeys(): color, id, name, type.
    return QmlTreeValue::object(QmlTreeRow(tagKeys(), {QmlTreeValue::cacheValue(row.value(TagColor)),
                                                  QmlTreeValue::cacheValue(row.value(TagId)),
                                                  QmlTreeValue::cacheText(row.value(TagName)),
                                                  QmlTreeValue::cacheValue(row.value(TagType))}));
}

QJsonObject tagEntry(const QSqlQuery &row)
{
    return tagValue(row).toJson().toObject();
}

bool isTagReset(const QSqlQuery &row)
{
    // A NULL id reads as 0 too and so counts as a reset.
    return row.value(TagId).toInt() == 0;
}

int rowObject(const QSqlQuery &row)
{
    return row.value(0).toInt();
}

qint64 rowVersion(const QSqlQuery &row, Pass pass)
{
    // Each query keeps its version in its last column: 24 for states, 11 for sensors and 5 for
    // tags. The row must come from the query of the given pass, and a NULL version reads as 0.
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

}
