#include "stores/objectrowsreader.h"

#include <QDateTime>
#include <QStringList>

#include "general/sqlfunctions.h"
#include "stores/objectrows.h"
#include "stores/storequery.h"

namespace {

// The condition of a pass on its version column; the ids and the version
// are numbers written here, never text from outside.
QString condition(const ObjectRowsReader::Selection &which, const QString &versionColumn)
{
    if (!which.listed)
        return QStringLiteral("%1 > %2").arg(versionColumn).arg(which.version);
    QStringList ids;
    ids.reserve(which.ids.size());
    for (const int id : which.ids)
        ids.append(QString::number(id));
    return QStringLiteral("id_dev in (%1)").arg(ids.join(QLatin1Char(',')));
}

// Hands sink the list of every object among the rows of query, which come
// ordered by id_dev; addRow extends the object's list by the current row.
template<typename AddRow>
void collectLists(SqlQuery &query, const ObjectRowsReader::ListSink &sink, AddRow addRow)
{
    int current = 0;
    bool any = false;
    QVector<QmlTreeValue> list;
    while (query.next()) {
        const int idDev = ObjectRows::rowObject(query);
        if (any && idDev != current) {
            sink(current, QmlTreeValue::array(list));
            list.clear();
        }
        current = idDev;
        any = true;
        addRow(list);
    }
    if (any)
        sink(current, QmlTreeValue::array(list));
}

} // namespace

ObjectRowsReader::Selection ObjectRowsReader::Selection::newerThan(qint64 version)
{
    Selection selection;
    selection.version = version;
    return selection;
}

ObjectRowsReader::Selection ObjectRowsReader::Selection::objects(const QVariantList &ids)
{
    Selection selection;
    selection.listed = true;
    selection.ids.reserve(ids.size());
    for (const QVariant &id : ids)
        selection.ids.append(id.toInt());
    return selection;
}

int ObjectRowsReader::Object::idDev() const
{
    return m_query.value(0).toInt();
}

QString ObjectRowsReader::Object::name() const
{
    return m_query.value(1).toString();
}

int ObjectRowsReader::Object::group() const
{
    return m_query.value(2).toInt();
}

int ObjectRowsReader::Object::objectType() const
{
    return m_query.value(ObjectRows::ObjectTypeColumn).toInt();
}

QmlTreeRow ObjectRowsReader::Object::row(const QString &name, int level, const QString *typeName,
                                         const QmlTreeValue *sensors, const QmlTreeValue *tags, qint64 now,
                                         const QmlTreeRow *shown) const
{
    return ObjectRows::fullObjectRow(m_query, name, level, typeName, sensors, tags, now, shown);
}

ObjectRowsReader::ObjectRowsReader(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

bool ObjectRowsReader::prepareConnection(const QString &connectionName)
{
    return SqlFunctions::install(StoreQuery::connection(connectionName));
}

bool ObjectRowsReader::readObjects(bool showGroups, const QString &clause, const QVariantList &values,
                                   const ObjectVisitor &visit) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("taskReload"));
    query.setForwardOnly(true);
    // Prepared and run apart, so that a clause that does not prepare is
    // logged by the run like any failing statement.
    query.prepare(ObjectRows::namedObjectsQuery(showGroups, clause));
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return false;
    const Object object(query);
    while (query.next()) {
        if (!visit(object))
            break;
    }
    return true;
}

void ObjectRowsReader::readStates(const Selection &which, qint64 &newest, const StateSink &sink) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("updateDevStates"));
    query.setForwardOnly(true);
    if (!query.exec(ObjectRows::stateQuery(condition(which, QStringLiteral("id_update")))))
        return;
    while (query.next()) {
        sink(ObjectRows::rowObject(query), ObjectRows::stateRow(query, QDateTime::currentSecsSinceEpoch()));
        newest = qMax(newest, ObjectRows::rowVersion(query, ObjectRows::StatePass));
    }
}

void ObjectRowsReader::readSensorLists(const Selection &which, const QHash<int, QString> &icons, qint64 &newest,
                                       const ListSink &sink) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("updateDevStatesSensors"));
    query.setForwardOnly(true);
    if (!query.exec(ObjectRows::sensorQuery(condition(which, QStringLiteral("id_update_sensors")))))
        return;
    // Equal entries (an ignition on, a door shut) share one object across
    // the rows of the tree.
    QHash<QByteArray, QmlTreeValue> entries;
    collectLists(query, sink, [&](QVector<QmlTreeValue> &sensors) {
        const QByteArray key = ObjectRows::sensorEntryKey(query);
        auto entry = entries.find(key);
        if (entry == entries.end())
            entry = entries.insert(key, ObjectRows::sensorValue(query, icons));
        sensors.append(*entry);
        newest = qMax(newest, ObjectRows::rowVersion(query, ObjectRows::SensorPass));
    });
}

void ObjectRowsReader::readTagLists(const Selection &which, qint32 &newest, const ListSink &sink) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("updateDevStatesTags"));
    query.setForwardOnly(true);
    if (!query.exec(ObjectRows::tagQuery(condition(which, QStringLiteral("id_update")))))
        return;
    // Equal tags share one object across the rows of the tree.
    QHash<QByteArray, QmlTreeValue> entries;
    collectLists(query, sink, [&](QVector<QmlTreeValue> &tags) {
        // Every row, not only an object's first: a version short of the newest
        // row would make the next pass re-read part of an object's tags and
        // replace its list with that part.
        newest = qMax(newest, qint32(ObjectRows::rowVersion(query, ObjectRows::TagPass)));
        if (ObjectRows::isTagReset(query)) {
            tags.clear();
            return;
        }
        const QByteArray key = ObjectRows::tagEntryKey(query);
        auto entry = entries.find(key);
        if (entry == entries.end())
            entry = entries.insert(key, ObjectRows::tagValue(query));
        tags.append(*entry);
    });
}
