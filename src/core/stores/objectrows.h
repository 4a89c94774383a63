#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "qmltreemodel/qmltreerow.h"

class QSqlQuery;

// The object tree's statements on the account cache and the values its rows
// are made of, read from the current row of exactly these statements. The
// object list's builder runs them on its own thread's connection; the rows
// it makes keep the keys and values the tree shows.
namespace ObjectRows {

// The group of every object in the flat list (no groups shown): the tree's root row.
constexpr int RootTag = -1234567890;

// A cache value as the row keeps it: integers and reals as JSON numbers, text
// as a string, NULL as the empty string.
QJsonValue storedValue(const QVariant &value);
// The text form of a cache value; NULL gives the empty string.
QString textValue(const QVariant &value);

// The object query of the tree without its condition: id_dev, name, the group
// (the flat list's RootTag in place of id_dev_group when not showGroups) and
// the base columns of device, from table device aliased d.
QString objectQuery(bool showGroups);
// The columns of the current row of objectQuery after id_dev and name, under
// their names, as the cache stored them.
QmlTreeRow objectColumns(const QSqlQuery &row);
// Where objectQuery has id_dev_type, whose name the rows of administrators carry.
constexpr int ObjectTypeColumn = 5;

// The query of a full reload: the columns of objectQuery followed by tm_event
// and the other state columns of stateQuery, without condition.
QString reloadQuery(bool showGroups);
// reloadQuery for the named objects (rows holding only an id wait for the
// object list to name them) that meet clause (a condition of bound values,
// none when empty), in the tree's order: by group and name, or by name.
QString namedObjectsQuery(bool showGroups, const QString &clause);
// Where reloadQuery has tm_event.
constexpr int ReloadStateColumn = 12;
// The compact row of an object as a full reload writes it, from the
// current row of reloadQuery: "tag", name, "dev_type_name" when typeName is
// given, "f_offline", level and the base columns, then the state keys when the
// object has a state (stateRow against now), then the sensors and tags
// when given. Each key is written once, with the value a reload ends with.
// When shown (the object's row in the tree shown now) holds exactly that row,
// shown itself is returned: the new row shares its storage instead of taking
// memory of its own.
QmlTreeRow fullObjectRow(const QSqlQuery &row, const QString &name, int level, const QString *typeName,
                         const QmlTreeValue *sensors, const QmlTreeValue *tags, qint64 now,
                         const QmlTreeRow *shown = nullptr);

// The queries of the state, sensor and tag passes for a condition (without
// the word where) on device, on the sensor rows joined with device, or on
// tags_events. Each row starts with id_dev and ends with the version of the
// row; the readers below take the current row of exactly these queries.
QString stateQuery(const QString &condition);
// tm_event and the state columns of stateQuery, as a select list on device
// (the RETURNING list of the writer's state updates).
QString stateColumnList();
// The keys of the state columns after tm_event, in the order of stateColumnList.
const QStringList &stateKeys();
QString sensorQuery(const QString &condition);
QString tagQuery(const QString &condition);

// The state keys of an object from the current row of stateQuery:
// "tm_event" as a number, every other column but id_dev as text under its
// name, and "f_offline" against now (seconds since 1970 UTC).
QmlTreeRow stateRow(const QSqlQuery &row, qint64 now);
// One element of "sensors"; icons maps the ids of the sensor icons to their
// source paths.
QmlTreeValue sensorValue(const QSqlQuery &row, const QHash<int, QString> &icons);
// The keys of a sensor entry ("color", "iconSource", "idEvent", "message",
// "name", "type", "units", and "value" when it has one) and of a tag entry.
const QmlTreeRow::Keys &sensorKeys(bool withValue);
const QmlTreeRow::Keys &tagKeys();
QJsonObject sensorEntry(const QSqlQuery &row, const QHash<int, QString> &icons);
// Equal for two rows of the sensor query exactly when their entries are.
QByteArray sensorEntryKey(const QSqlQuery &row);
// One element of "tagsList"; a row of id_tag 0 marks that the object's
// earlier tags are gone.
QmlTreeValue tagValue(const QSqlQuery &row);
// Equal for two rows of the tag query exactly when their entries are.
QByteArray tagEntryKey(const QSqlQuery &row);
QJsonObject tagEntry(const QSqlQuery &row);
bool isTagReset(const QSqlQuery &row);
enum Pass { StatePass, SensorPass, TagPass };
// The partial row of a sensor pass ({"sensors": list}) or a tag pass
// ({"tagsList": list}).
QmlTreeRow listRow(Pass pass, const QmlTreeValue &list);
// id_dev and the version of a row of the query of a pass.
int rowObject(const QSqlQuery &row);
qint64 rowVersion(const QSqlQuery &row, Pass pass);

}
