#include <QDateTime>

#include "deviceslist/objectrow.h"
#include "logging/latencyprobe.h"
#include "webmap/webmap_p.h"

using namespace WebMapParts;

// The set of objects on the map: the favourites and the tree's current
// object or group, redrawn after a pause in pieces of LabelsPerScript.

void WebMap::setHideOfflineDevices(bool hide)
{
    d->hideOffline = hide;
    if (hide)
        d->silentTimer.start();
    else
        d->silentTimer.stop();
    reloadDeviceLabels();
}

void WebMap::hideSilentObjects(qint64 now)
{
    if (!d->hideOffline || !d->devicesList || d->devicesList->isReloading())
        return;
    const QmlTreeModel *model = d->devicesList->model();
    bool left = false;
    for (const int id : QList<int>(d->labelIds)) {
        const QmlTreeModelItem *item = model->itemByTag(id);
        if (!item || isFavourite(item->row()) || !isSilent(item->row(), now))
            continue;
        d->forget(id);
        d->inactive.insert(id);
        left = true;
    }
    if (left && !d->markersTimer.isActive() && !d->markersInFlight)
        d->markersTimer.start();
}

void WebMap::clearDevItems()
{
    d->stopLoad();
    d->labelIds.clear();
    d->labelIdSet.clear();
    d->unplaced.clear();
    d->inactive.clear();
    // Changes waiting for objects no longer on the map have nowhere to go.
    d->dropPending();
    run(QStringLiteral("clearDevMarkers();"));
}

void WebMap::centerMapOnDevGroup()
{
}

void WebMap::reloadDeviceLabels()
{
    d->dropPending();
    // The rest of a redraw under way would only be cleared again.
    d->stopLoad();
    const bool root = d->devicesList && tagOf(d->devicesList->model()->currentItem()) == ObjectRow::RootTag;
    d->labelsTimer.start(root ? d->rootDelay : d->itemDelay);
}

void WebMap::reloadDeviceLabelsEx()
{
    d->labelsTimer.stop();
    clearDevItems();
    if (!d->scripts || !d->scripts->isReady() || !d->devicesList || d->trackShown || d->trackRequested
        || d->devicesList->isReloading())
        return;
    QmlTreeModel *model = d->devicesList->model();
    QmlTreeModelItem *current = model->currentItem();
    if (!current->tag().isValid())
        return;

    // Only the ids are gathered here; the markers are made piece by piece.
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QmlTreeModelItem *item = model->item(row);
        if (tagOf(item) >= 1 && d->rowKeys.read(item->row(), Private::Favourite).toInteger() != 0)
            d->addLabel(item, true, 0);
    }

    if (tagOf(current) >= 1) {
        d->addLabel(current, true, 0);
        const QmlTreeRow &row = current->row();
        if (d->hasPosition(row)) {
            centerMapView(float(row.value(QStringLiteral("lon")).toReal()),
                          float(row.value(QStringLiteral("lat")).toReal()), false);
        }
    } else {
        d->addGroup(current, QDateTime::currentSecsSinceEpoch());
    }
    sendLabels();
}

void WebMap::sendLabels()
{
    // A page that went away meanwhile gets the whole set again when it attaches.
    if (d->loadNext >= d->loadQueue.size() || !d->devicesList || !d->scripts || !d->scripts->isReady()) {
        d->stopLoad();
        return;
    }
    QmlTreeModel *model = d->devicesList->model();
    const int offset = d->timeOffset();
    QVector<MapMarker> piece;
    piece.reserve(qMin(LabelsPerScript, d->loadQueue.size() - d->loadNext));
    while (d->loadNext < d->loadQueue.size() && piece.size() < LabelsPerScript) {
        const int id = d->loadQueue.at(d->loadNext++);
        // The object may have left the tree, or the set, since the redraw began.
        const QmlTreeModelItem *item = model->itemByTag(id);
        if (!d->labelIdSet.contains(id) || tagOf(item) != id) {
            if (d->labelIdSet.remove(id))
                d->labelIds.removeOne(id);
            continue;
        }
        MapMarker marker = MapMarker::fromRow(item->row(), offset);
        d->shownLooks.insert(id, marker.look());
        piece.append(std::move(marker));
    }
    if (!piece.isEmpty()) {
        run(labelsScript(piece, d->cluster));
        LatencyProbe::markersRedrawn(eventTimes(piece));
    }
    if (d->loadNext < d->loadQueue.size()) {
        d->loadTimer.start();
        return;
    }
    const bool large = d->loadQueue.size() > LabelsPerScript;
    d->stopLoad();
    if (large)
        d->release.afterLoad();
}
