#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>

#include <utility>
#include <vector>

#include "logging/latencyprobe.h"
#include "webmap/webmap_p.h"

using namespace WebMapParts;

// Changed rows of objects on the map: gathered one entry per object and
// sent to the page as a round of statements, one per turn of the event loop.

void WebMap::onDevicesListDataChanged(const QModelIndex &topLeft, const QModelIndex &)
{
    if (d->trackShown || d->trackRequested || !d->devicesList || d->devicesList->isReloading())
        return;
    const QmlTreeModelItem *item = d->devicesList->model()->itemFromIndex(topLeft);
    const int id = tagOf(item);
    if (id < 1)
        return;
    const QmlTreeRow &row = item->row();
    const bool favourite = isFavourite(row);
    const auto changed = [this] {
        if (!d->markersTimer.isActive() && !d->markersInFlight)
            d->markersTimer.start();
    };
    // An object silent for more than a day leaves the map while hiding is on,
    // and comes back when it reports again; a favourite stays whatever its age.
    if (d->hideOffline && !favourite && isSilent(row, QDateTime::currentSecsSinceEpoch())) {
        if (d->labelIdSet.contains(id)) {
            d->forget(id);
            d->inactive.insert(id);
            changed();
        } else if (d->unplaced.remove(id)) {
            d->inactive.insert(id);
        }
        return;
    }
    if (d->inactive.remove(id) || d->unplaced.contains(id)) {
        d->addLabel(item, false, d->timeOffset());
        // Positions arrive object by object; they join the map in batches.
        if (!d->placed.isEmpty())
            changed();
        return;
    }
    if (d->labelIdSet.contains(id)) {
        auto shown = d->shownLooks.find(id);
        // Still waiting for its piece of the redraw: made from the row then.
        if (shown == d->shownLooks.end())
            return;
        MapMarker marker = MapMarker::fromRow(row, d->timeOffset());
        const quint64 look = marker.look();
        if (*shown == look)
            return;
        *shown = look;
        d->pending.insert(id, Private::Pending{++d->sequence, std::move(marker)});
        changed();
    } else if (favourite) {
        reloadDeviceLabels();
    }
}

void WebMap::flushPendingMarkers()
{
    if (!d->scripts || d->markersInFlight)
        return;
    if (d->pending.isEmpty() && d->placed.isEmpty() && d->removed.isEmpty())
        return;
    std::vector<const Private::Pending *> ordered;
    ordered.reserve(size_t(d->pending.size()));
    for (const Private::Pending &pending : qAsConst(d->pending))
        ordered.push_back(&pending);
    std::sort(ordered.begin(), ordered.end(),
              [](const Private::Pending *a, const Private::Pending *b) { return a->sequence < b->sequence; });
    d->roundUpdates.clear();
    d->roundUpdates.reserve(int(ordered.size()));
    for (const Private::Pending *pending : ordered)
        d->roundUpdates.append(pending->marker);
    d->pending.clear();
    d->roundPlaced = std::exchange(d->placed, {});
    d->roundRemoved = std::exchange(d->removed, {});
    d->roundNext = 0;
    d->roundCost = 0;
    if (!d->roundPlaced.isEmpty())
        d->release.afterLoad();
    else
        d->release.whileUpdating();
    d->markersInFlight = true;
    ++d->markersRun;
    sendMarkersPiece();
}

void WebMap::sendMarkersPiece()
{
    if (!d->markersInFlight || !d->scripts)
        return;
    // Removals first, then the new markers, then the changed ones, each
    // statement in a turn of the event loop of its own.
    QString script;
    QVector<MapMarker> piece;
    if (!d->roundRemoved.isEmpty()) {
        script = removeScript(std::exchange(d->roundRemoved, {}));
    } else if (d->roundNext < d->roundPlaced.size()) {
        const int end = qMin(d->roundPlaced.size(), d->roundNext + LabelsPerScript);
        piece = d->roundPlaced.mid(d->roundNext, end - d->roundNext);
        d->roundNext = end;
        script = labelsScript(piece, d->cluster);
        if (end == d->roundPlaced.size()) {
            d->roundPlaced.clear();
            d->roundNext = 0;
        }
    } else {
        const int end = qMin(d->roundUpdates.size(), d->roundNext + MarkersPerUpdate);
        piece = d->roundUpdates.mid(d->roundNext, end - d->roundNext);
        d->roundNext = end;
        script = updateScript(piece);
    }
    const bool last = d->roundRemoved.isEmpty() && d->roundPlaced.isEmpty() && d->roundNext >= d->roundUpdates.size();
    const quint64 runNumber = d->markersRun;
    QElapsedTimer clock;
    clock.start();
    QPointer<WebMap> self(this);
    d->scripts->runScript(
        script, false, false,
        [self, runNumber, clock, last, sent = LatencyProbe::enabled() ? eventTimes(piece) : QVector<QPair<int, qint64>>()](
            const QVariant &) {
            LatencyProbe::markersShown(sent);
            if (!self || self->d->markersRun != runNumber)
                return;
            self->d->roundCost += clock.elapsed();
            if (!last) {
                self->d->roundTimer.start();
                return;
            }
            self->d->roundUpdates.clear();
            self->d->roundNext = 0;
            self->onMarkersUpdated(self->d->roundCost);
        });
}

void WebMap::onMarkersUpdated(qint64 costMs)
{
    d->markersInFlight = false;
    // Under a push stream heavier than the page can draw, the next update
    // waits four times what the last one took (queue included), so drawing
    // markers keeps at most about a fifth of the window's thread and the
    // changes meanwhile gather into one update per object.
    const qint64 slowed = qMin<qint64>(costMs * 4, MaxMarkersIntervalMs);
    const int interval = int(qMax<qint64>(d->markersInterval, slowed));
    if (interval != d->markersTimer.interval()) {
        qDebug().noquote() << Tag << "Markers update took" << costMs << "ms; next in" << interval << "ms";
        d->markersTimer.setInterval(interval);
    }
    if ((!d->pending.isEmpty() || !d->placed.isEmpty() || !d->removed.isEmpty()) && !d->markersTimer.isActive())
        d->markersTimer.start();
}
