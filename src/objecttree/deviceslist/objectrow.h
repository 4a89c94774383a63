#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

class QSqlQuery;
class QmlTreeModel;
class QmlTreeModelItem;

// The JSON object of one row of the object tree and the arithmetic on its
// group rows. Object rows are tagged with id_dev, group rows with minus
// id_dev_group, the no-group row with 0 and the root row with RootTag.
namespace ObjectRow {

constexpr int RootTag = -1234567890;
constexpr int NoGroupTag = 0;
// A group-like row counts the objects below it whose last event lies less
// than this many seconds back.
constexpr qint64 OnlineWithinSeconds = 86400;

QString rootName();
QString noGroupName();

// A cache value as the row keeps it: integers and reals as JSON numbers, text
// as a string, NULL as the empty string.
QJsonValue storedValue(const QVariant &value);
// The text form of a cache value; NULL gives the empty string.
QString textValue(const QVariant &value);

// A root, no-group or group row with its counters at 0.
QmlTreeModelItem *newGroupRow(int tag, const QString &name, int idDevGroup, int level);

// The object query of the tree without its condition: id_dev, name, the group
// (the flat list's RootTag in place of id_dev_group when not showGroups) and
// the base columns of device, from table device aliased d.
QString objectQuery(bool showGroups);
// Writes the columns of the current row of objectQuery after id_dev and name
// into fields under their names, as the cache stored them.
void addObjectColumns(QJsonObject &fields, const QSqlQuery &row);
// Where objectQuery has id_dev_type, whose name the rows of administrators carry.
constexpr int ObjectTypeColumn = 5;

// The query of a full reload: the columns of objectQuery followed by tm_event
// and the other state columns of stateQuery, without condition.
QString reloadQuery(bool showGroups);
// Where reloadQuery has tm_event.
constexpr int ReloadStateColumn = 12;
// The JSON object of an object row as a full reload writes it, from the
// current row of reloadQuery: "tag", name, "dev_type_name" when typeName is
// given, "f_offline", level and the base columns, then the state keys when the
// object has a state (stateFields against now), then the sensors and tags
// when given. Each key is written once, with the value a reload ends with.
// When shown (the object's row in the tree shown now) holds exactly that row,
// shown itself is returned: the new row shares its storage instead of taking
// memory of its own.
QJsonObject fullObjectRow(const QSqlQuery &row, const QString &name, int level, const QString *typeName,
                          const QJsonArray *sensors, const QJsonArray *tags, qint64 now,
                          const QJsonObject *shown = nullptr);

// The object rows model shows, by id_dev: what a reload is offered to share
// (DevicesListWorker::setShownRows).
QHash<int, QJsonObject> shownRows(const QmlTreeModel &model);

// The queries of the state, sensor and tag passes for a condition (without
// the word where) on device, on the sensor rows joined with device, or on
// tags_events. Each row starts with id_dev and ends with the version of the
// row; the readers below take the current row of exactly these queries.
QString stateQuery(const QString &condition);
QString sensorQuery(const QString &condition);
QString tagQuery(const QString &condition);

// The state keys of an object: "tm_event" as a number, every other column
// but id_dev as text under its name, and "f_offline" against now (seconds
// since 1970 UTC).
QJsonObject stateFields(const QSqlQuery &row, qint64 now);
// One element of "sensors"; icons maps the ids of the sensor icons to their
// source paths.
QJsonObject sensorEntry(const QSqlQuery &row, const QHash<int, QString> &icons);
// Equal for two rows of the sensor query exactly when their entries are.
QByteArray sensorEntryKey(const QSqlQuery &row);
// One element of "tagsList"; a row of id_tag 0 marks that the object's
// earlier tags are gone.
QJsonObject tagEntry(const QSqlQuery &row);
bool isTagReset(const QSqlQuery &row);
enum Pass { StatePass, SensorPass, TagPass };
// id_dev and the version of a row of the query of a pass.
int rowObject(const QSqlQuery &row);
qint64 rowVersion(const QSqlQuery &row, Pass pass);

// Sets key of item to value (add: to its current integer value plus value),
// then adds value to key of every ancestor. Does nothing for no item.
void addToValue(QmlTreeModelItem *item, const QString &key, int value, bool add);
// Recounts "onlineDevices" of a group-like row and every group below it and
// asks the model to redraw the row. Meant for the root row: the count is also
// added to the ancestors of item.
void updateOnlineDevices(QmlTreeModelItem *item);
// Merges a partial object row (one of the builder's updateItem signals) into
// the row tagged idDev and redraws it; false when no row has that tag. Only
// the values that differ from the row's are written; a row whose texts change
// is written anew (see RowMerger, which does so less often).
bool mergeUpdate(QmlTreeModel *model, int idDev, const QJsonObject &updates);

// Merges the builder's partial rows into the rows of one tree. A text value
// replaced in a JSON object keeps its old bytes in the object's storage for as
// long as the object lives, so a row that receives a state every few seconds
// would grow without end: the merger writes only the values that changed and
// writes a row's object anew once the texts replaced in it add up, which
// leaves the old bytes behind.
class RowMerger
{
public:
    // As mergeUpdate.
    bool merge(QmlTreeModel *model, int idDev, const QJsonObject &updates);
    // The tree was replaced or emptied: every row starts anew.
    void clear();

    // Texts replaced in a row after which its object is written anew.
    static constexpr int RewriteAfterTexts = 48;

private:
    QHash<int, int> m_replacedTexts;
};

}
