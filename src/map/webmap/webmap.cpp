#include "webmap/webmap.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "deviceslist/deviceslist.h"
#include "deviceslist/heaprelease.h"
#include "deviceslist/objectrow.h"
#include "events/eventslist.h"
#include "events-tree.pb.h"
#include "general/commondata.h"
#include "logging/latencyprobe.h"
#include "qmltreemodel/qmltreemodel.h"
#include "webmap/mapmarker.h"
#include "webmap/trackbuilder.h"
#include "webscriptsmanager/abstractwebscriptsmanager.h"
#include "webscriptsmanager/scriptliteral.h"
#include "widgets/hintlayout.h"

namespace {

const char *const Tag = "[WebMap]";

const QString HomeSavedText = QStringLiteral("Текущий вид карты установлен как домашний");
const QString HomeFailedText = QStringLiteral("Ошибка сохранения вида карты");
const QString NoHomeText = QStringLiteral("Домашний вид карты не задан: выберите «Запомнить текущий вид как домашний»");
const QString HomeViewKey = QStringLiteral("Map/HomeView");

int tagOf(const QmlTreeModelItem *item)
{
    return item->tag().toInt();
}

qint64 integerAt(const QmlTreeRow &row, const QString &key)
{
    return row.value(key).toInteger();
}

bool isFavourite(const QmlTreeRow &row)
{
    return integerAt(row, QStringLiteral("f_favorite")) > 0;
}

QVector<QPair<int, qint64>> eventTimes(const QVector<MapMarker> &markers)
{
    QVector<QPair<int, qint64>> times;
    times.reserve(markers.size());
    for (const MapMarker &marker : markers)
        times.append({marker.id, marker.eventTime});
    return times;
}

QString animationScript(bool enabled)
{
    return QStringLiteral("setAnimation(%1, true)").arg(enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

QString trackScript(const QJsonObject &track)
{
    return QStringLiteral("drawTrack(") + ScriptLiteral::string(ScriptLiteral::json(track)) + QStringLiteral(");");
}

// What a track job hands back: the request it was started for, and the
// statement ready to run (empty when the track has no points).
struct TrackJob
{
    quint64 request = 0;
    QString script;
};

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

struct WebMap::Private
{
    QPointer<AbstractWebScriptsManager> scripts;
    QPointer<CommonData> commonData;
    QSharedPointer<DevicesList> devicesList;
    QList<QMetaObject::Connection> listConnections;
    QPointer<HintLayout> hintLayout;
    QSettings *settings = nullptr;

    // The set on the map (or on its way there), in the order added. Once on
    // the page a marker is not kept: the ids and look digests are enough to
    // follow its changes.
    QList<int> labelIds;
    QSet<int> labelIdSet;
    // A redraw's objects not sent yet: sent a piece per turn of the event
    // loop, each marker read from its row when its piece goes, so that a
    // large set never holds up the window.
    QVector<int> loadQueue;
    int loadNext = 0;
    QTimer loadTimer;
    // Objects of the shown set still without a position; each goes on the
    // map when its position arrives.
    QSet<int> unplaced;
    // Objects of the shown set left out for being inactive while hiding is
    // on; each comes back when it reports again.
    QSet<int> inactive;
    // Markers for the map that wait for the next round: new ones (a position
    // arrived, an object became active) and objects that became inactive.
    QVector<MapMarker> placed;
    QVector<int> removed;
    bool cluster = true;
    bool hideOffline = false;
    // The animation asked for; a page that attaches anew starts with its own.
    std::optional<bool> animation;

    QSharedPointer<EventsList> eventsList;
    QList<QMetaObject::Connection> eventsConnections;

    bool trackShown = false;
    // A track was asked for and is being built: the markers stay off.
    bool trackRequested = false;
    // The drawn track's statement, run again when a new page attaches.
    QString trackScript;
    // Every choice of an events row (and every clearing) takes a new number;
    // a job's result is drawn only while its number is the latest.
    quint64 trackRequest = 0;
    QFutureWatcher<TrackJob> watcher;
    bool jobRunning = false;
    // A choice made while a job ran: started once that job has finished, so
    // at most one job runs at a time.
    std::shared_ptr<const TrackBuilder::Input> queuedInput;

    QTimer labelsTimer;
    int rootDelay = WebMap::RootReloadDelayMs;
    int itemDelay = WebMap::ItemReloadDelayMs;

    // Changed objects on the map: the latest marker of each, with the
    // sequence number of its latest change so that the page receives them
    // in the order of their last changes.
    struct Pending
    {
        quint64 sequence = 0;
        MapMarker marker;
    };
    QHash<int, Pending> pending;
    // What each object's marker shows as last sent or queued; a row change
    // that keeps it (a new event time, a sensor value) sends nothing. An
    // object of the set without an entry is still waiting in loadQueue.
    QHash<int, quint64> shownLooks;
    quint64 sequence = 0;
    QTimer markersTimer;
    // Asks the page to give back the garbage of the marker scripts.
    QTimer releaseTimer;
    int markersInterval = WebMap::MarkersIntervalMs;
    // One round of marker statements at a time, a statement per turn of the
    // event loop: while it runs, changes keep gathering in `pending`, one
    // entry per object.
    bool markersInFlight = false;
    quint64 markersRun = 0;
    QVector<int> roundRemoved;
    QVector<MapMarker> roundPlaced;
    QVector<MapMarker> roundUpdates;
    int roundNext = 0;
    qint64 roundCost = 0;
    QTimer roundTimer;
    // While hiding: objects that pass a day of silence without a change of
    // their row leave the map too.
    QTimer silentTimer;

    int timeOffset() const { return commonData ? commonData->timeOffset : 0; }

    // How long the last release stood the window thread still: with tens of
    // thousands of markers it gives back many pages one by one, a quarter of
    // a second, and the next one waits the longer.
    qint64 releaseCostMs = 0;
    int releaseDelay() const
    {
        return int(qBound<qint64>(WebMap::ReleaseAfterLoadMs, releaseCostMs * WebMap::ReleaseSpacingFactor,
                                  WebMap::ReleaseWhileUpdatingMs));
    }

    // The keys a walk over the whole set reads of each object row.
    enum RowKey { Favourite, Perms, Lat, Lon };
    QmlTreeKeyReader rowKeys{QStringList{QStringLiteral("f_favorite"), QStringLiteral("perms"), QStringLiteral("lat"),
                                         QStringLiteral("lon")}};

    // A row whose position has not arrived yet reads 0, 0: on the map it
    // would stand in the sea off Africa and pull the first view there.
    bool hasPosition(const QmlTreeRow &row)
    {
        return rowKeys.read(row, Lat).toReal() != 0.0 || rowKeys.read(row, Lon).toReal() != 0.0;
    }

    void dropPending()
    {
        pending.clear();
        placed.clear();
        removed.clear();
        shownLooks.clear();
        markersTimer.stop();
        // An answer still to come for dropped markers starts nothing.
        ++markersRun;
        markersInFlight = false;
        roundRemoved.clear();
        roundPlaced.clear();
        roundUpdates.clear();
        roundNext = 0;
        roundTimer.stop();
    }

    void stopLoad()
    {
        loadQueue.clear();
        loadNext = 0;
        loadTimer.stop();
    }

    // Takes an object off the map, or out of what is on its way there.
    void forget(int id)
    {
        labelIds.removeOne(id);
        labelIdSet.remove(id);
        pending.remove(id);
        placed.erase(std::remove_if(placed.begin(), placed.end(),
                                    [id](const MapMarker &marker) { return marker.id == id; }),
                     placed.end());
        // A marker sent, being sent or about to be sent may be on the page
        // (a new one unsent may replace one from before): it is taken away,
        // which the page passes over when it has none. One still waiting in
        // loadQueue was never sent and is skipped when its piece goes.
        if (shownLooks.remove(id) > 0 && !removed.contains(id))
            removed.append(id);
    }

    // Joins an object to the set: it goes to the page with the redraw's
    // pieces (queued) or with the next round of marker statements.
    void addLabel(const QmlTreeModelItem *item, bool queued, int offset)
    {
        const int id = tagOf(item);
        if (labelIdSet.contains(id))
            return;
        const QmlTreeRow &row = item->row();
        if (!hasPosition(row)) {
            unplaced.insert(id);
            return;
        }
        unplaced.remove(id);
        labelIds.append(id);
        labelIdSet.insert(id);
        if (queued) {
            loadQueue.append(id);
            return;
        }
        MapMarker marker = MapMarker::fromRow(row, offset);
        shownLooks.insert(id, marker.look());
        removed.removeOne(id);
        placed.append(std::move(marker));
    }

    // Every visible object below a group-like row, sub-groups included.
    void addGroup(const QmlTreeModelItem *group, qint64 now)
    {
        const QList<QmlTreeModelItem *> children = group->children();
        for (const QmlTreeModelItem *child : children) {
            if (tagOf(child) < 1) {
                addGroup(child, now);
                continue;
            }
            if (child->isFiltered() || (rowKeys.read(child->row(), Perms).toInteger() & 0x1) != 0)
                continue;
            if (hideOffline && WebMap::isSilent(child->row(), now)) {
                inactive.insert(tagOf(child));
                continue;
            }
            addLabel(child, true, 0);
        }
    }
};

WebMap::WebMap(AbstractWebScriptsManager *scripts, CommonData *commonData, QSettings *settings,
               HintLayout *hintLayout)
    : d(std::make_unique<Private>())
{
    d->scripts = scripts;
    d->commonData = commonData;
    d->settings = settings;
    d->hintLayout = hintLayout;
    if (scripts)
        connect(scripts, &AbstractWebScriptsManager::ready, this, &WebMap::start);
    // Owned by the layer too, so that the event loop's lag probe names it.
    for (QTimer *timer : {&d->labelsTimer, &d->markersTimer, &d->loadTimer, &d->roundTimer, &d->releaseTimer,
                          &d->silentTimer})
        timer->setParent(this);
    d->labelsTimer.setObjectName(QStringLiteral("labels"));
    d->markersTimer.setObjectName(QStringLiteral("markers"));
    d->loadTimer.setObjectName(QStringLiteral("labelsPiece"));
    d->roundTimer.setObjectName(QStringLiteral("markersPiece"));
    d->releaseTimer.setObjectName(QStringLiteral("release"));
    d->silentTimer.setObjectName(QStringLiteral("silentObjects"));
    d->silentTimer.setInterval(SilentCheckIntervalMs);
    connect(&d->silentTimer, &QTimer::timeout, this,
            [this] { hideSilentObjects(QDateTime::currentSecsSinceEpoch()); });
    d->labelsTimer.setSingleShot(true);
    connect(&d->labelsTimer, &QTimer::timeout, this, &WebMap::reloadDeviceLabelsEx);
    d->markersTimer.setSingleShot(true);
    d->markersTimer.setInterval(MarkersIntervalMs);
    connect(&d->markersTimer, &QTimer::timeout, this, &WebMap::flushPendingMarkers);
    d->loadTimer.setSingleShot(true);
    d->loadTimer.setInterval(0);
    connect(&d->loadTimer, &QTimer::timeout, this, &WebMap::sendLabels);
    d->roundTimer.setSingleShot(true);
    d->roundTimer.setInterval(0);
    connect(&d->roundTimer, &QTimer::timeout, this, &WebMap::sendMarkersPiece);
    // The parsed texts of the marker scripts stay in JavaScriptCore's heap
    // until it collects, which it does only as the page allocates more, and
    // what it frees stays with malloc: with 20,000 objects that is about
    // 100 MB. So the page is asked to collect, and the heap to give back what
    // was freed, shortly after the markers were loaded and then at most once
    // a minute while updates flow.
    d->releaseTimer.setSingleShot(true);
    connect(&d->releaseTimer, &QTimer::timeout, this, [this] {
        if (d->scripts) {
            QElapsedTimer clock;
            clock.start();
            d->scripts->releaseMemory();
            d->releaseCostMs = clock.elapsed();
        }
        HeapRelease::request();
    });
    connect(&d->watcher, &QFutureWatcher<TrackJob>::finished, this, &WebMap::onWatcherFinished);
}

WebMap::~WebMap()
{
    qDebug().noquote() << Tag << "destroyed";
    // The list may go with this layer when it holds the last reference; its
    // model's last signals must not reach a layer being torn down.
    for (const QMetaObject::Connection &connection : qAsConst(d->listConnections))
        disconnect(connection);
    for (const QMetaObject::Connection &connection : qAsConst(d->eventsConnections))
        disconnect(connection);
    d->devicesList.reset();
    d->eventsList.reset();
    // A running job works on its own copy of the points; its result is dropped.
    disconnect(&d->watcher, nullptr, this, nullptr);
}

void WebMap::setDevicesList(const QSharedPointer<DevicesList> &devicesList)
{
    for (const QMetaObject::Connection &connection : qAsConst(d->listConnections))
        disconnect(connection);
    d->listConnections.clear();
    d->devicesList = devicesList;
    if (!devicesList)
        return;
    QmlTreeModel *model = devicesList->model();
    d->listConnections << connect(model, &QmlTreeModel::currentItemChanged, this, &WebMap::reloadDeviceLabels)
                       << connect(model, &QmlTreeModel::currentItemChangedQML, this, &WebMap::reloadDeviceLabels)
                       << connect(model, &QAbstractItemModel::dataChanged, this, &WebMap::onDevicesListDataChanged);
}

void WebMap::setEventsList(const QSharedPointer<EventsList> &eventsList)
{
    for (const QMetaObject::Connection &connection : qAsConst(d->eventsConnections))
        disconnect(connection);
    d->eventsConnections.clear();
    d->eventsList = eventsList;
    if (!eventsList)
        return;
    QmlTreeModel *model = eventsList->model();
    d->eventsConnections
        << connect(eventsList.data(), &EventsList::updated, this, &WebMap::onEventsListCurrentItemChanged)
        << connect(model, &QmlTreeModel::currentItemChanged, this, &WebMap::onEventsListCurrentItemChanged)
        << connect(model, &QmlTreeModel::currentItemChangedQML, this, &WebMap::onEventsListCurrentItemChanged)
        << connect(eventsList.data(), &EventsList::dataCleared, this, &WebMap::clearTrack);
}

QJsonObject WebMap::homeViewOf(const QVariant &pageAnswer)
{
    if (pageAnswer.type() != QVariant::String)
        return {};
    const QJsonObject view = QJsonDocument::fromJson(pageAnswer.toString().toUtf8()).object();
    const QJsonValue lat = view.value(QLatin1String("lat"));
    const QJsonValue lon = view.value(QLatin1String("lon"));
    const QJsonValue zoom = view.value(QLatin1String("zoom"));
    if (!lat.isDouble() || !lon.isDouble() || !zoom.isDouble())
        return {};
    if (qAbs(lat.toDouble()) > 90 || qAbs(lon.toDouble()) > 180 || zoom.toDouble() < 0 || zoom.toDouble() > 30)
        return {};
    return QJsonObject{{QStringLiteral("lat"), lat.toDouble()},
                       {QStringLiteral("lon"), lon.toDouble()},
                       {QStringLiteral("zoom"), int(zoom.toDouble())}};
}

QJsonObject WebMap::homeView() const
{
    if (!d->settings)
        return {};
    return homeViewOf(d->settings->value(HomeViewKey).toString());
}

bool WebMap::isSilent(const QmlTreeRow &row, qint64 now)
{
    return now - row.value(QStringLiteral("tm_event")).toInteger() > HideOfflineAfterSeconds;
}

bool WebMap::isTrackShown() const
{
    return d->trackShown;
}

QList<int> WebMap::labelIds() const
{
    return d->labelIds;
}

int WebMap::pendingCount() const
{
    return d->pending.size();
}

bool WebMap::isReloadPending() const
{
    return d->labelsTimer.isActive() || d->loadNext < d->loadQueue.size();
}

int WebMap::reloadDelay() const
{
    return d->labelsTimer.interval();
}

bool WebMap::isMarkersFlushPending() const
{
    return d->markersTimer.isActive() || d->markersInFlight;
}

bool WebMap::isTrackJobRunning() const
{
    return d->jobRunning;
}

void WebMap::setReloadDelays(int rootMs, int itemMs)
{
    d->rootDelay = rootMs;
    d->itemDelay = itemMs;
}

void WebMap::setMarkersInterval(int ms)
{
    d->markersInterval = ms;
    d->markersTimer.setInterval(ms);
}

int WebMap::markersInterval() const
{
    return d->markersTimer.interval();
}

void WebMap::run(const QString &script)
{
    if (d->scripts)
        d->scripts->runScript(script);
}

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

void WebMap::enableGroupsCluster(bool enabled)
{
    qDebug().noquote() << Tag << "Groups cluster:" << enabled;
    d->cluster = enabled;
    reloadDeviceLabels();
}

void WebMap::setAnimation(bool enabled)
{
    d->animation = enabled;
    run(animationScript(enabled));
}

void WebMap::centerMapView(float lon, float lat, bool showMarker)
{
    const QJsonObject at{{QStringLiteral("lat"), double(lat)}, {QStringLiteral("lon"), double(lon)}};
    run(QStringLiteral("centerMapView(") + ScriptLiteral::string(ScriptLiteral::json(at))
        + (showMarker ? QStringLiteral(",1);") : QStringLiteral(",0);")));
}

void WebMap::saveMapPosition()
{
    if (!d->scripts)
        return;
    // The answer may come after this layer is gone.
    QPointer<WebMap> self(this);
    d->scripts->runScript(QStringLiteral("saveMapPosition();"), false, false, [self](const QVariant &result) {
        if (!self)
            return;
        const QJsonObject view = homeViewOf(result);
        const bool stored = !view.isEmpty() && self->d->settings;
        if (stored)
            self->d->settings->setValue(HomeViewKey, QString::fromUtf8(QJsonDocument(view).toJson(QJsonDocument::Compact)));
        else
            qWarning().noquote() << Tag << "Home view not stored:" << result.toString().left(100);
        if (self->d->hintLayout)
            self->d->hintLayout->addHint(stored ? HomeSavedText : HomeFailedText, 0, 5000, 200);
    });
}

void WebMap::goHome()
{
    const QJsonObject view = homeView();
    if (view.isEmpty()) {
        if (d->hintLayout)
            d->hintLayout->addHint(NoHomeText, 0, 5000, 200);
        return;
    }
    run(QStringLiteral("setHomeView(") + ScriptLiteral::string(ScriptLiteral::json(view)) + QStringLiteral(",1);"));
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
        d->releaseTimer.start(d->releaseDelay());
}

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
        d->releaseTimer.start(d->releaseDelay());
    else if (!d->releaseTimer.isActive())
        d->releaseTimer.start(ReleaseWhileUpdatingMs);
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

void WebMap::start()
{
    if (d->animation)
        run(animationScript(*d->animation));
    // A page that attaches starts on the home view the program keeps.
    const QJsonObject home = homeView();
    if (!home.isEmpty())
        run(QStringLiteral("setHomeView(") + ScriptLiteral::string(ScriptLiteral::json(home)) + QStringLiteral(",1);"));
    if (d->trackShown) {
        clearDevItems();
        run(d->trackScript);
        return;
    }
    // A track being built draws itself when it is ready.
    if (d->trackRequested)
        return;
    reloadDeviceLabels();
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
