/*
 * Keeps the "guards" array of alarm rows in step with the object tree. A new row has its array
 * built whole from the guard groups; after that each changed crew is either put into the rows'
 * arrays or taken out of them, depending on whether it is online. The class itself holds only the
 * group names: the arrays live in the rows' JSON, an entry is recognised by its "idDev", and each
 * change ends with setArray and the row's update.
 */
#include "alarms/alarmguardcrews.h"

#include <QJsonArray>
#include <QJsonObject>

#include "alarms/alarmrowvalues.h"
#include "general/utils.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"

using namespace AlarmRowValues;

namespace {

const QString GuardsKey = QStringLiteral("guards");
const QString IdDevKey = QStringLiteral("idDev");

// Coordinates that are missing or unreadable come out of realOf as 0, so the distance is then
// measured to the point 0, 0.
QJsonObject guardEntry(const QmlTreeModelItem *guard, double alarmLon, double alarmLat)
{
    const double lon = realOf(field(guard, "lon"));
    const double lat = realOf(field(guard, "lat"));
    return QJsonObject{{IdDevKey, objectId(guard)},
                       {QStringLiteral("name"), guard->name()},
                       {QStringLiteral("lon"), lon},
                       {QStringLiteral("lat"), lat},
                       {QStringLiteral("distance"),
                        distanceMetres(float(alarmLon), float(alarmLat), float(lon), float(lat))}};
}

} // namespace

AlarmGuardCrews::AlarmGuardCrews(const QStringList &groupNames)
    : m_groupNames(groupNames)
{
}

// Only the direct parent's name is compared, and exactly, letter case included; a null object or a
// row without a parent is no crew.
bool AlarmGuardCrews::isCrew(const QmlTreeModelItem *object) const
{
    return object && object->parent() && !m_groupNames.isEmpty()
        && m_groupNames.contains(object->parent()->name());
}

void AlarmGuardCrews::find(QmlTreeModelItem *row, const QmlTreeModel *tree) const
{
    const QJsonObject &json = row->jsonObject();
    // AlarmsManager::addAlarm fills these through updateDeviceFields before it calls find; a
    // missing coordinate would read as 0 and falsify the distances.
    const double lon = json.value(QStringLiteral("devLon")).toDouble();
    const double lat = json.value(QStringLiteral("devLat")).toDouble();
    const int alarmed = objectId(row);
    QJsonArray guards;
    // A null tree ends the loop at once, and the row still gets an empty array.
    for (int r = 0; tree && r < tree->rowCount(); ++r) {
        QmlTreeModelItem *group = tree->item(r);
        // Every group row (tags below 1) named as a guard group, "Без группы" included by name only.
        if (!group || !group->tag().isValid() || group->tag().toInt() >= 1 || !group->hasChildren()
            || !m_groupNames.contains(group->name()))
            continue;
        const QList<QmlTreeModelItem *> members = QmlTreeModel::subtreeItems(group);
        for (const QmlTreeModelItem *guard : members) {
            const int id = objectId(guard);
            // Id 0 drops subgroup rows and other rows that are no object. A guard without
            // "f_offline" counts as online, since integerOf reads the missing value as 0.
            if (id == 0 || id == alarmed || guard->isFiltered() || integerOf(field(guard, "f_offline")) != 0)
                continue;
            guards.append(guardEntry(guard, lon, lat));
        }
    }
    row->setArray(GuardsKey, guards);
    row->update();
}

// AlarmsManager::onObjectRow calls this for changed objects of every kind, so those that are no
// crew leave first.
void AlarmGuardCrews::follow(const QmlTreeModel *alarms, const QmlTreeModelItem *crew) const
{
    if (!isCrew(crew))
        return;
    if (integerOf(field(crew, "f_offline")) == 0) {
        for (int row = 0; row < alarms->rowCount(); ++row)
            update(alarms->item(row), crew);
    } else {
        remove(alarms, crew);
    }
}

// Replaces the crew's entry in place or appends it, so a crew has one entry per row. With entries
// 5 and 9, a move of crew 9 rewrites index 1 and keeps the order, while crew 12 coming online
// gives 5, 9, 12.
void AlarmGuardCrews::update(QmlTreeModelItem *row, const QmlTreeModelItem *crew) const
{
    const int rowId = objectId(row);
    const int guardId = objectId(crew);
    if (rowId == 0 || guardId == 0 || rowId == guardId)
        return;
    const QJsonObject &json = row->jsonObject();
    const QJsonObject entry = guardEntry(crew, json.value(QStringLiteral("devLon")).toDouble(),
                                         json.value(QStringLiteral("devLat")).toDouble());
    // A row without the array yields an empty one, and the entry becomes its first.
    QJsonArray guards = json.value(GuardsKey).toArray();
    bool replaced = false;
    for (int i = 0; i < guards.size(); ++i) {
        if (guards.at(i).toObject().value(IdDevKey).toInt() == guardId) {
            guards.replace(i, entry);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        guards.append(entry);
    row->setArray(GuardsKey, guards);
    row->update();
}

void AlarmGuardCrews::remove(const QmlTreeModel *alarms, const QmlTreeModelItem *crew) const
{
    const int guardId = objectId(crew);
    for (int r = 0; r < alarms->rowCount(); ++r) {
        QmlTreeModelItem *row = alarms->item(r);
        if (objectId(row) == guardId)
            continue;
        // This is a copy: the removal reaches the row only through setArray. Rows that do not list
        // the crew are not written and get no update.
        QJsonArray guards = row->jsonObject().value(GuardsKey).toArray();
        for (int i = 0; i < guards.size(); ++i) {
            if (guards.at(i).toObject().value(IdDevKey).toInt() == guardId) {
                guards.removeAt(i);
                row->setArray(GuardsKey, guards);
                row->update();
                // Leaving here matters: removeAt has shifted the later entries, and update keeps
                // no second entry for the crew.
                break;
            }
        }
    }
}
