#include <QDateTime>

#include "deviceslist/objectrow.h"
#include "general/timeslice.h"
#include "logging/latencyprobe.h"
#include "webmap/webmap_p.h"

using namespace WebMapParts;

// The set of objects on the map: the favourites and the tree's current
// object or group, redrawn after a pause: the tree walked in time slices,
// then sent in pieces of at most LabelsPerScript.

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
    const TimeSlice slice(d->labelsSliceMs);
    d->labelsTimer.stop();
    clearDevItems();
    if (!d->scripts || !d->scripts->isReady() || !d->devicesList || d->trackShown || d->trackRequested
        || d->devicesList->isReloading())
        return;
    if (!d->devicesList->model()->currentItem()->tag().isValid())
        return;
    // Only the ids are gathered here, in time slices; the markers are made piece by piece.
    d->gather.active = true;
    d->gather.now = QDateTime::currentSecsSinceEpoch();
    // The walk has what is left of this turn's time after the page has let
    // go of a large set, or the next turn.
    if (slice.isSpent())
        d->gatherTimer.start();
    else
        gatherLabels(slice);
}

void WebMap::gatherLabels(const TimeSlice &slice)
{
    Private::Gather &gather = d->gather;
    if (!gather.active || !d->devicesList)
        return;
    QmlTreeModel *model = d->devicesList->model();
    const int rows = model->rowCount();
    bool done = false;
    do {
        const int end = qMin(rows, gather.next + LabelRowsPerStep);
        if (!gather.inGroup) {
            for (; gather.next < end; ++gather.next) {
                const QmlTreeModelItem *item = model->item(gather.next);
                if (tagOf(item) >= 1 && d->rowKeys.read(item->row(), Private::Favourite).toInteger() != 0)
                    d->addLabel(item, true, 0);
            }
            if (gather.next < rows)
                continue;
            QmlTreeModelItem *current = model->currentItem();
            if (tagOf(current) >= 1) {
                d->addLabel(current, true, 0);
                const QmlTreeRow &row = current->row();
                if (d->hasPosition(row)) {
                    centerMapView(float(row.value(QStringLiteral("lon")).toReal()),
                                  float(row.value(QStringLiteral("lat")).toReal()), false);
                }
                // The chosen object stands on its own, above the clusters of its neighbours.
                run(QStringLiteral("selectDevMarker(%1);").arg(tagOf(current)));
                done = true;
                break;
            }
            // Every visible object below the group-like row, sub-groups
            // included: its rows follow it in tree order.
            gather.inGroup = true;
            gather.inside.insert(current);
            gather.next = model->indexOfItem(current).row() + 1;
            continue;
        }
        for (; gather.next < end; ++gather.next) {
            const QmlTreeModelItem *item = model->item(gather.next);
            if (!gather.inside.contains(item->parent())) {
                done = true;
                break;
            }
            if (tagOf(item) < 1) {
                gather.inside.insert(item);
                continue;
            }
            if (item->isFiltered() || (d->rowKeys.read(item->row(), Private::Perms).toInteger() & 0x1) != 0)
                continue;
            if (d->hideOffline && isSilent(item->row(), gather.now)) {
                d->inactive.insert(tagOf(item));
                continue;
            }
            d->addLabel(item, true, 0);
        }
        done = done || gather.next >= rows;
    } while (!done && !slice.isSpent());
    if (!done) {
        d->gatherTimer.start();
        return;
    }
    gather = Private::Gather();
    // The first piece goes in this turn only while it has time left.
    if (slice.isSpent())
        d->loadTimer.start();
    else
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
    // A piece ends at LabelsPerScript markers, or sooner when making them took its time slice.
    const TimeSlice slice(d->labelsSliceMs);
    while (d->loadNext < d->loadQueue.size() && piece.size() < LabelsPerScript
           && (piece.size() % MarkersPerStep != 0 || piece.isEmpty() || !slice.isSpent())) {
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
