#pragma once

#include <QJsonValue>
#include <QModelIndex>
#include <QList>
#include <QString>
#include <QVector>

#include "qmltreemodel/qmltreemodel.h"

// The status filter of the object list, one entry of the devices tab's filter
// menu each (DevicesFilters::menuText).
enum DevicesFilter {
    DevicesFilterAll = 0,
    DevicesFilterOnline = 1,
    DevicesFilterOffline = 2,
    DevicesFilterNoCoordinates = 3,
    DevicesFilterGuard = 4,
    DevicesFilterEngineLock = 5,
    DevicesFilterBlocked = 6,
    DevicesFilterIgnition = 7,
    DevicesFilterFavorite = 8,
    DevicesFilterRepair = 9,
    DevicesFilterDowntime = 10,
    DevicesFilterMoving = 11,
    DevicesFilterParked = 12,
};

// The status filter and the quick search of the object tree, as predicates of
// QmlTreeModel, and the step that applies both and renames the root row.
namespace DevicesFilters {

// Fields of a row are numbers or text depending on where they came from (the
// object query keeps the stored type, the state pass writes text). As an
// integer a number gives its whole value and a text its decimal value; as a
// boolean a number is true when not 0 and a text unless it is empty, "0" or
// "false". Anything else, a missing field included, reads as 0 and false.
qint64 readInteger(const QJsonValue &value);
bool readBool(const QJsonValue &value);

// The filter menu's text for the value; empty outside 0 to 12.
QString menuText(int filter);

// The row predicate of a status filter; an empty function for 0 and for any
// value outside 1 to 12.
QmlTreeModel::Filter statusPredicate(int filter);

// The quick search predicate: "#t:" searches the object type name, "#p:" the
// first SIM number, any other text the name and then the id. The pattern is
// compiled here, once; an invalid pattern matches nothing. An empty function
// for empty text.
QmlTreeModel::Filter searchPredicate(const QString &text);

// Object rows (tag above 0) left after filtering, collapsed ones included.
int countFound(const QmlTreeModel &model);

// Expand (collapse) every group row below the row, deepest last (first); an
// invalid index means the model's first row. The row itself is left alone.
// Views are told once, as one change of the model.
void expandAll(QmlTreeModel &model, const QModelIndex &row = QModelIndex());
void collapseAll(QmlTreeModel &model, const QModelIndex &row = QModelIndex());

// The root row's caption: "Все объекты" when nothing narrows the list,
// otherwise "Найдено: %1" with countFound.
QString rootCaption(const QmlTreeModel &model, bool narrowed);

// The predicates of the status filter and of the search text, in the order
// they run: the status filter's first.
QList<QmlTreeModel::Filter> predicates(int filter, const QString &searchText);

// Installs the predicates (later applyFilters of the model run them too) and
// writes their verdict on the rows (QmlTreeModel::evaluateFilters over every
// row, made with exactly these predicates), renames the root row, collapses
// the groups of an unnarrowed list or expands those of a narrowed one, opens
// the root row (and the one row below it when the view would show only
// those two) and chooses the current row: the root, or for a search the
// first object the view shows. The views see the rows change as one new
// layout, and then the current row change once. clauseInForce: a saved
// search clause narrows the list (it filters through the tree builder, not
// here). False, with nothing changed, when the verdict is not one of the
// model's rows as they are.
bool finish(QmlTreeModel &model, const QVector<bool> &verdict, int filter, const QString &searchText,
            bool clauseInForce);

// predicates, their verdict over every row and finish, at once.
void apply(QmlTreeModel &model, int filter, const QString &searchText, bool clauseInForce);

}
