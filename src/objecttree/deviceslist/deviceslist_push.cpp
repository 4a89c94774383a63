#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslist_p.h"

#include <QDateTime>
#include <QDebug>

#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslistnetmanager.h"
#include "general/devicerules.h"
#include "general/useraccount.h"
#include "logging/latencyprobe.h"

// The pushed path: changes the cache writer stored, written into single rows
// a slice per event; objects added, moved and deleted; the offline check.

using namespace DevicesListParts;

void DevicesList::onChangesWritten(const ObjectChangeBatch &changes)
{
    // A first reply may hold every object: the builder reads it from the
    // cache, states and sensors after its batch interval, tags at once.
    if (changes.rereadParts & (ObjectChange::StatePart | ObjectChange::SensorsPart))
        d->worker->addTask(DevicesListTasks::RefreshStates);
    if (changes.rereadParts & ObjectChange::TagsPart)
        d->worker->addTask(DevicesListTasks::Tags);
    if (changes.changes().isEmpty())
        return;
    // A reply to a one-shot request and the tags change their rows at once;
    // what is held of the same objects is older and goes. A one-shot reply of
    // many objects (everything read again from a server that went back) is
    // written a slice per event, as a round of pushes is, but at once.
    ObjectChangeBatch now;
    const bool manyAtOnce = changes.oneShot && changes.changes().size() > ChangesPerSlice;
    if (changes.oneShot && !manyAtOnce) {
        now = changes;
    } else {
        // Shared, not copied entry by entry, when nothing is held: a round of
        // every object costs nothing here.
        if (d->heldChanges.isEmpty())
            d->heldChanges = changes;
        else
            d->heldChanges.append(changes);
        for (const ObjectChange &change : changes.changes()) {
            if (change.parts & ObjectChange::TagsPart) {
                ObjectChange &tags = now.entry(change.idDev);
                tags.parts = ObjectChange::TagsPart;
                tags.tags = change.tags;
            }
        }
    }
    d->heldChanges.dropPartsOf(now);
    d->applyingChanges.dropPartsOf(now);
    // While a reload runs the rows may be replaced: everything waits for it.
    if (d->isReloading) {
        d->heldChanges.append(now);
        return;
    }
    if (!now.changes().isEmpty() && applyToRows(now))
        recountOnline();
    if (manyAtOnce)
        d->heldChangesTimer.start(0);
    else if (!d->heldChanges.changes().isEmpty() && !d->heldChangesTimer.isActive())
        d->heldChangesTimer.start(d->worker->batchInterval());
}

void DevicesList::applyHeldChanges()
{
    if (d->isReloading)
        return;
    d->heldChangesTimer.stop();
    // Changes held meanwhile are newer and wait for the next round.
    if (d->applyingChanges.changes().isEmpty()) {
        d->applyingChanges = d->heldChanges;
        d->applyingFrom = 0;
        d->heldChanges.clear();
    }
    if (applyToRows(d->applyingChanges.slice(d->applyingFrom, ChangesPerSlice)))
        d->roundChangedStates = true;
    d->applyingFrom += ChangesPerSlice;
    if (d->applyingFrom >= d->applyingChanges.changes().size()) {
        // A round of every object is a million small blocks: they are given
        // back on a worker thread, not in one stretch of the window's.
        ObjectChangeBatch::dispose(std::move(d->applyingChanges));
        d->applyingChanges.clear();
        // The whole tree is counted once a round, after its last slice, not
        // once a slice: a round's cost stays bounded by the objects it changed.
        if (d->roundChangedStates)
            recountOnline();
        d->roundChangedStates = false;
    }
    if (!d->applyingChanges.changes().isEmpty())
        d->heldChangesTimer.start(0);
    else if (!d->heldChanges.changes().isEmpty())
        d->heldChangesTimer.start(d->worker->batchInterval());
}

bool DevicesList::applyToRows(const ObjectChangeBatch &changes)
{
    const int missing = ObjectRow::applyChanges(d->merger, &d->model, changes, d->worker->sensorIcons(),
                                                QDateTime::currentSecsSinceEpoch());
    if (missing > 0)
        qDebug() << "[DevicesList] changes for objects without a row:" << missing;
    bool states = false;
    for (const ObjectChange &change : changes.changes())
        states = states || (change.parts & ObjectChange::StatePart);
    return states;
}

void DevicesList::recountOnline()
{
    QmlTreeModelItem *root = d->root();
    if (isRow(root))
        ObjectRow::updateOnlineDevices(root);
}

void DevicesList::onRowUpdates(const ObjectRowUpdates &updates)
{
    d->rowUpdates += updates;
    if (!d->rowUpdatesTimer.isActive())
        d->rowUpdatesTimer.start();
}

void DevicesList::applyRowUpdates()
{
    const QString eventKey = QStringLiteral("tm_event");
    const int end = qMin(d->rowUpdates.size(), d->rowUpdatesFrom + ChangesPerSlice);
    int missing = 0;
    for (int i = d->rowUpdatesFrom; i < end; ++i) {
        const ObjectRowUpdate &update = d->rowUpdates.at(i);
        if (!d->merger.merge(&d->model, update.idDev, update.values)) {
            ++missing;
            continue;
        }
        const QmlTreeValue event = update.values.value(eventKey);
        if (!event.isUndefined())
            LatencyProbe::rowUpdated(update.idDev, qint64(event.toDouble()));
    }
    if (missing > 0)
        qWarning() << "[DevicesList] id_dev not found for update:" << missing << "objects";
    d->rowUpdatesFrom = end;
    if (d->rowUpdatesFrom < d->rowUpdates.size()) {
        d->rowUpdatesTimer.start();
        return;
    }
    d->rowUpdates.clear();
    d->rowUpdatesFrom = 0;
    // A pass re-reads rows from the cache as a reload does: a status filter
    // judged before it (on the first tree, before the subscription's first
    // states) would go on showing what it now excludes.
    if (DevicesFilters::statusPredicate(d->filter))
        judgeRowsAgain();
    if (d->recountAfterUpdates) {
        d->recountAfterUpdates = false;
        QmlTreeModelItem *root = d->root();
        if (isRow(root))
            ObjectRow::updateOnlineDevices(root);
    }
}

void DevicesList::onChangedDevices(const QJsonArray &changedIdDevs)
{
    if (d->isReloading) {
        for (const QJsonValue &record : changedIdDevs)
            d->pendingChanges.append(record);
        return;
    }
    const QVariant currentTag = d->model.currentItem()->tag();
    for (const QJsonValue &value : changedIdDevs) {
        const QJsonObject record = value.toObject();
        applyChange(record.value(QStringLiteral("idDev")).toInt(), record.value(QStringLiteral("type")).toInt());
    }
    d->model.applyFilters();
    QmlTreeModelItem *root = d->root();
    if (isRow(root) && d->narrowed()) {
        root->setName(DevicesFilters::rootCaption(d->model, true));
        root->update();
    }
    QmlTreeModelItem *current = currentTag.isValid() ? d->model.itemByTag(currentTag) : nullptr;
    if (current && isRow(current))
        d->model.setCurrentItem(current, false);
    else
        d->model.setCurrentItemByTag(ObjectRow::RootTag);
    emit changedDevices(changedIdDevs);
    if (d->reloadAfterChanges) {
        d->reloadAfterChanges = false;
        reload(true);
    }
}

void DevicesList::applyChange(int idDev, int kind)
{
    // Tags up to 0 belong to the root, no-group and group rows: a record
    // naming one must not rename, move or delete a row that holds children.
    if (idDev <= 0) {
        qWarning() << "[DevicesList] change record with an object id that is not positive ignored:" << idDev;
        return;
    }
    QmlTreeModelItem *item = d->model.itemByTag(idDev);
    const bool clauseInForce = !d->clauseSql().isEmpty();
    if (!isRow(item) && kind != DevicesListDbManager::ChangeAdded) {
        // A changed object that the tree left out (outside the search, or in
        // a group it did not show) joins it when it is listed now.
        if (kind != DevicesListDbManager::ChangeBase || !isListed(idDev)) {
            qDebug() << "Not found" << idDev;
            return;
        }
        kind = DevicesListDbManager::ChangeAdded;
    }

    switch (kind) {
    case DevicesListDbManager::ChangeDeleted:
        qDebug() << "Device deleted" << idDev;
        uncount(item);
        d->model.removeItem(item, true);
        break;
    case DevicesListDbManager::ChangeAdded:
        qDebug() << "Device added" << idDev;
        if (isRow(item)) {
            // Already placed by a reload that read the new row.
            applyChange(idDev, DevicesListDbManager::ChangeBase);
        } else if (isListed(idDev)) {
            auto *added = new QmlTreeModelItem(idDev, QString());
            reloadDeviceItem(added);
            if (!moveDeviceItemToGroup(added))
                delete added;
        }
        d->netManager->getDevicesInfoList(0, false, idDev);
        d->netManager->getDevStates(0, false, idDev);
        d->netManager->getDevStatesSensors(0, false, idDev);
        d->netManager->getDevStatesTags(0, false, idDev);
        break;
    case DevicesListDbManager::ChangeBase: {
        const int oldGroup = item->data(GroupKey).toInt();
        reloadDeviceItem(item);
        if (clauseInForce && !isListed(idDev)) {
            qDebug() << "Device left the search" << idDev;
            uncount(item);
            d->model.removeItem(item, true);
        } else if (item->data(GroupKey).toInt() == oldGroup) {
            item->update();
        } else {
            qDebug() << "Device moved" << idDev;
            uncount(item);
            d->model.removeItem(item, false);
            if (!moveDeviceItemToGroup(item))
                delete item;
        }
        break;
    }
    default:
        break;
    }
}

void DevicesList::reloadDeviceItem(QmlTreeModelItem *item)
{
    // In a flat list the store puts every object under the root row.
    const std::optional<ObjectStore::ObjectEntry> entry = d->store().objectEntry(tagOf(item), d->showGroups);
    if (!entry)
        return;
    item->setName(entry->name);
    for (int slot = 0; slot < entry->columns.size(); ++slot)
        item->setValue(entry->columns.keyAt(slot), entry->columns.at(slot));
    if (d->account && d->account->isAdmin)
        item->setValue(QStringLiteral("dev_type_name"),
                       QmlTreeValue::text(d->worker->devTypes().value(entry->idDevType), true));
}

bool DevicesList::isListed(int idDev)
{
    const QJsonObject clause = d->clause();
    const QString sql = clause.value(QStringLiteral("SQL")).toString();
    QVariantList values;
    for (const QJsonValue &value : clause.value(QStringLiteral("SQLValues")).toArray())
        values.append(value.toVariant());
    return d->store().isListed(idDev, sql, values);
}

bool DevicesList::moveDeviceItemToGroup(QmlTreeModelItem *item)
{
    const int idDevGroup = item->data(GroupKey).toInt();
    QmlTreeModelItem *group = (!d->showGroups || idDevGroup == ObjectRow::RootTag) ? d->root()
                                                                                   : d->model.itemByTag(-idDevGroup);
    if (!isRow(group)) {
        qDebug() << "Move to group -> group not found: iddev - iddevgroup" << tagOf(item) << idDevGroup;
        requestMissingGroups(idDevGroup);
        return false;
    }
    item->setData(QStringLiteral("level"), group->data(QStringLiteral("level")).toInt());
    int position = 0;
    const QString name = item->name();
    const QList<QmlTreeModelItem *> children = group->children();
    for (const QmlTreeModelItem *child : children) {
        if (child != item && tagOf(child) > 0 && child->name() < name)
            ++position;
    }
    d->model.insertItem(item, position, group);
    ObjectRow::addToValue(group, TotalDevicesKey, 1, true);
    return true;
}

void DevicesList::requestMissingGroups(int idDevGroup)
{
    QSet<int> missing = d->store().missingGroups();
    if (idDevGroup != 0 && idDevGroup != ObjectRow::RootTag && !missing.contains(idDevGroup)) {
        if (d->store().hasGroup(idDevGroup)) {
            // The tree hides the group (empty or outside a search): rebuild it.
            d->reloadAfterChanges = true;
            return;
        }
        missing.insert(idDevGroup);
    }
    if (missing.isEmpty() || missing == d->askedMissingGroups)
        return;
    d->askedMissingGroups = missing;
    d->netManager->getDevGroups(0, false, 0);
}

void DevicesList::checkOfflineDevices()
{
    checkOfflineDevicesAt(QDateTime::currentSecsSinceEpoch());
}

void DevicesList::checkOfflineDevicesAt(qint64 now)
{
    bool marked = false;
    const QString offlineKey = QStringLiteral("f_offline");
    const int rows = d->model.rowCount();
    for (int row = 0; row < rows; ++row) {
        QmlTreeModelItem *item = d->model.item(row);
        if (item->hasChildren())
            continue;
        const qint64 event = DevicesFilters::readInteger(item->value(QStringLiteral("tm_event")));
        if (event >= now || now - event < DeviceRules::OfflineAfterSeconds
            || DevicesFilters::readBool(item->value(offlineKey)))
            continue;
        item->setData(offlineKey, 1);
        item->update();
        marked = true;
    }
    QmlTreeModelItem *root = d->root();
    if (marked && isRow(root))
        ObjectRow::updateOnlineDevices(root);
}
