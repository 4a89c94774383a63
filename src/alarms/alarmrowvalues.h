#pragma once

#include <QJsonValue>
#include <QPair>

class QmlTreeModel;
class QmlTreeModelItem;

// Reading the rows of the object tree and of the alarm list: object rows
// keep their state as text (the cache's columns) or as numbers.
namespace AlarmRowValues {

qint64 integerOf(const QJsonValue &value);
double realOf(const QJsonValue &value);
// "1", "true", a non-zero number; not "", "0", "false".
bool flagOf(const QJsonValue &value);
QJsonValue field(const QmlTreeModelItem *item, const char *key);
// The object id of a row: its tag as an int, 0 for rows that are no object.
int objectId(const QmlTreeModelItem *item);
// The model's row with that object id, or null (itemByTag answers a missing
// tag with the model's empty row).
QmlTreeModelItem *rowOf(const QmlTreeModel *model, int idDev);
// The object's last report as its row shows it: the event time and the
// state's counter.
QPair<qint64, qint64> reportOf(const QmlTreeModelItem *object);

} // namespace AlarmRowValues
