#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include "qmltreemodel/qmltreerow.h"
#include "stores/objectrows.h"

class ObjectChangeBatch;
struct ObjectChange;
struct ObjectSensorValue;
class QmlTreeModel;
class QmlTreeModelItem;

// The JSON object of one row of the object tree and the arithmetic on its
// group rows. Object rows are tagged with id_dev, group rows with minus
// id_dev_group, the no-group row with 0 and the root row with RootTag.
namespace ObjectRow {

constexpr int RootTag = ObjectRows::RootTag;
constexpr int NoGroupTag = 0;
// A group-like row counts the objects below it whose last event lies less
// than this many seconds back.
constexpr qint64 OnlineWithinSeconds = 86400;

QString rootName();
QString noGroupName();

// A root, no-group or group row with its counters at 0.
QmlTreeModelItem *newGroupRow(int tag, const QString &name, int idDevGroup, int level);

// The object rows model shows, by id_dev: what a reload is offered to share
// (DevicesListWorker::setShownRows).
QHash<int, QmlTreeRow> shownRows(const QmlTreeModel &model);

// The statements and row readers live with the stores.
using ObjectRows::objectColumns;
using ObjectRows::fullObjectRow;
using ObjectRows::isTagReset;
using ObjectRows::objectQuery;
using ObjectRows::ObjectTypeColumn;
using ObjectRows::Pass;
using ObjectRows::reloadQuery;
using ObjectRows::ReloadStateColumn;
using ObjectRows::rowObject;
using ObjectRows::rowVersion;
using ObjectRows::sensorEntry;
using ObjectRows::sensorEntryKey;
using ObjectRows::sensorValue;
using ObjectRows::sensorQuery;
using ObjectRows::SensorPass;
using ObjectRows::listRow;
using ObjectRows::stateRow;
using ObjectRows::StatePass;
using ObjectRows::stateQuery;
using ObjectRows::storedValue;
using ObjectRows::tagEntry;
using ObjectRows::tagEntryKey;
using ObjectRows::TagPass;
using ObjectRows::tagQuery;
using ObjectRows::tagValue;
using ObjectRows::textValue;

// Sets key of item to value (add: to its current integer value plus value),
// then adds value to key of every ancestor. Does nothing for no item.
void addToValue(QmlTreeModelItem *item, const QString &key, int value, bool add);
// Recounts "onlineDevices" of a group-like row and every group below it in one
// walk, and asks the model to redraw the rows whose count changed. Meant for
// the root row: the count is also added to the ancestors of item.
void updateOnlineDevices(QmlTreeModelItem *item);
// Merges a partial object row (a builder pass's or a pushed change's) into
// the object row tagged idDev and redraws it; false when no object row has
// that tag. Only the values that differ from the row's are written, each
// into its cell; the other keys stay.
bool mergeUpdate(QmlTreeModel *model, int idDev, const QmlTreeRow &updates);

// Merges the builder's partial rows into the rows of one tree. The rows keep
// their values in cells, so a row that receives a state every few seconds
// stays at its size; the merger is the one entry point for the tree's pushes.
class RowMerger
{
public:
    // As mergeUpdate.
    bool merge(QmlTreeModel *model, int idDev, const QmlTreeRow &updates);
    // The tree was replaced or emptied: every row starts anew.
    void clear();

    // The values a change writes into its object's row (see applyChanges).
    QmlTreeRow changeRow(const ObjectChange &change, const QHash<int, QString> &sensorIcons, qint64 now);

    // Sensor entries shared between rows at most, before the cache starts anew.
    static constexpr int MaxSharedSensorEntries = 4096;

private:
    QmlTreeValue sensorEntry(const ObjectSensorValue &sensor, const QHash<int, QString> &icons);

    QHash<QByteArray, QmlTreeValue> m_sensorEntries;
};

// Writes the stored values of a batch of the cache writer into the rows of
// the objects, with the keys and values a full reload of each row reads from
// the cache: the state keys with "f_offline" against now (seconds since 1970
// UTC), "sensors" with the icons' source paths by id (a list emptied drops
// the key, as a reload leaves it out) and "tagsList". The number of objects
// that have no row in the model.
int applyChanges(RowMerger &merger, QmlTreeModel *model, const ObjectChangeBatch &changes,
                 const QHash<int, QString> &sensorIcons, qint64 now);

}
