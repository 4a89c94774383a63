#include <QtConcurrent>

#include "events-tree.pb.h"
#include "webmap/webmap_p.h"
#include "webscriptsmanager/scriptliteral.h"

using namespace WebMapParts;

// The events row's track: built as one job on the global thread pool from a
// copy of its points, drawn while it is still the latest choice.

namespace {

QString trackScript(const QJsonObject &track)
{
    return QStringLiteral("drawTrack(") + ScriptLiteral::string(ScriptLiteral::json(track)) + QStringLiteral(");");
}

TrackJob buildTrackJob(quint64 request, const std::shared_ptr<const TrackBuilder::Input> &input, int timeOffset)
{
    TrackJob job;
    job.request = request;
    const QJsonObject track = TrackBuilder::build(*input, timeOffset);
    if (track.value(QLatin1String("size")).toInt() > 0)
        job.script = trackScript(track);
    return job;
}

}

void WebMap::showTrack(const QJsonObject &track)
{
    // A job still running was asked for before this track.
    ++d->trackRequest;
    d->queuedInput.reset();
    d->trackRequested = false;
    if (track.value(QLatin1String("size")).toInt() == 0)
        return;
    drawTrackScript(trackScript(track));
}

void WebMap::drawTrackScript(const QString &script)
{
    // The markers leave the map for the track, a label reload on its way too.
    d->labelsTimer.stop();
    if (!d->labelIds.isEmpty())
        clearDevItems();
    d->trackScript = script;
    d->trackShown = true;
    run(script);
}

bool WebMap::dropTrack()
{
    const bool markersOff = d->trackShown || d->trackRequested;
    // A track still being built must not appear after it was dropped.
    ++d->trackRequest;
    d->queuedInput.reset();
    d->trackRequested = false;
    if (d->trackShown) {
        d->trackShown = false;
        d->trackScript.clear();
        run(QStringLiteral("clearTrack();"));
    }
    return markersOff;
}

void WebMap::clearTrack()
{
    // The markers the track replaced come back.
    if (dropTrack())
        reloadDeviceLabels();
}

void WebMap::onEventsListCurrentItemChanged()
{
    const bool markersOff = dropTrack();
    const QmlTreeModelItem *current = d->eventsList ? d->eventsList->model()->currentItem() : nullptr;
    const PBEventsTreeNode *node = current && current->tag().isValid() ? EventsList::node(current) : nullptr;
    if (!node) {
        // Nothing to draw: the object markers come back rather than an empty map.
        if (markersOff)
            reloadDeviceLabels();
        return;
    }
    d->labelsTimer.stop();
    clearDevItems();
    d->trackRequested = true;
    // The tree belongs to the events list and goes with its next load: the
    // job gets a copy of the points and segments.
    d->queuedInput = std::make_shared<const TrackBuilder::Input>(TrackBuilder::collect(*node));
    if (!d->jobRunning)
        startTrackJob();
}

void WebMap::startTrackJob()
{
    std::shared_ptr<const TrackBuilder::Input> input = std::move(d->queuedInput);
    d->queuedInput.reset();
    if (!input)
        return;
    d->jobRunning = true;
    const int offset = d->timeOffset();
    d->watcher.setFuture(QtConcurrent::run(&buildTrackJob, d->trackRequest, input, offset));
}

void WebMap::onWatcherFinished()
{
    d->jobRunning = false;
    const TrackJob job = d->watcher.result();
    if (d->queuedInput) {
        // A newer row was chosen meanwhile: only its track is drawn.
        startTrackJob();
        return;
    }
    if (job.request != d->trackRequest || !d->trackRequested)
        return;
    d->trackRequested = false;
    // A node without points draws nothing: the markers come back.
    if (job.script.isEmpty()) {
        reloadDeviceLabels();
        return;
    }
    drawTrackScript(job.script);
}
