/*
 * Ties the map page to the object tree, the events list and the settings by turning their signals
 * into scripts for the page. The constructor wires the timers that pace the work: a pause before a
 * redraw, then zero-length timers that carry the walk and the sending on from one event loop turn
 * to the next. State the page must show again, such as the clear areas, the animation switch and
 * the track script, is kept in the private data, and start() replays it whenever the script runner
 * reports ready. Nearly every script leaves through run(), except the one that needs an answer
 * from the page.
 */
#include "webmap/webmap.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include "webmap/webmap_p.h"
#include "webscriptsmanager/scriptliteral.h"

using namespace WebMapParts;

namespace {

const QString HomeSavedText = QStringLiteral("Текущий вид карты установлен как домашний");
const QString HomeFailedText = QStringLiteral("Ошибка сохранения вида карты");
const QString NoHomeText = QStringLiteral("Домашний вид карты не задан: выберите «Запомнить текущий вид как домашний»");
const QString HomeViewKey = QStringLiteral("Map/HomeView");

QString animationScript(bool enabled)
{
    return QStringLiteral("setAnimation(%1, true)").arg(enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

}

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
    for (QTimer *timer :
         {&d->labelsTimer, &d->gatherTimer, &d->markersTimer, &d->loadTimer, &d->roundTimer, &d->silentTimer})
        timer->setParent(this);
    // The timers are members of d, which is destroyed before the QObject part of this layer. Each
    // one leaves the list of children as it goes, so having this layer as parent does not delete
    // it twice.
    d->labelsTimer.setObjectName(QStringLiteral("labels"));
    d->gatherTimer.setObjectName(QStringLiteral("labelsGather"));
    d->markersTimer.setObjectName(QStringLiteral("markers"));
    d->loadTimer.setObjectName(QStringLiteral("labelsPiece"));
    d->roundTimer.setObjectName(QStringLiteral("markersPiece"));
    d->silentTimer.setObjectName(QStringLiteral("silentObjects"));
    // The one timer here that repeats; setHideOfflineDevices() starts and stops it.
    d->silentTimer.setInterval(SilentCheckIntervalMs);
    connect(&d->silentTimer, &QTimer::timeout, this,
            [this] { hideSilentObjects(QDateTime::currentSecsSinceEpoch()); });
    // No interval is set here, because reloadDeviceLabels() passes one with every start. Starting
    // again while it runs begins the pause anew, so a burst of changes ends in a single redraw.
    d->labelsTimer.setSingleShot(true);
    connect(&d->labelsTimer, &QTimer::timeout, this, &WebMap::reloadDeviceLabelsEx);
    d->markersTimer.setSingleShot(true);
    d->markersTimer.setInterval(MarkersIntervalMs);
    connect(&d->markersTimer, &QTimer::timeout, this, &WebMap::flushPendingMarkers);
    // A single shot of length 0 fires on a later turn of the event loop, so input and painting get
    // their turn between two slices. gatherLabels() starts it again while rows are left.
    d->gatherTimer.setSingleShot(true);
    d->gatherTimer.setInterval(0);
    connect(&d->gatherTimer, &QTimer::timeout, this, [this] { gatherLabels(TimeSlice(d->labelsSliceMs)); });
    d->loadTimer.setSingleShot(true);
    d->loadTimer.setInterval(0);
    connect(&d->loadTimer, &QTimer::timeout, this, &WebMap::sendLabels);
    d->roundTimer.setSingleShot(true);
    d->roundTimer.setInterval(0);
    connect(&d->roundTimer, &QTimer::timeout, this, &WebMap::sendMarkersPiece);
    d->release.setParent(this);
    d->release.setScripts(scripts);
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
    // The earlier list may live on in other hands, so its signals have to be cut one by one;
    // otherwise its changes would keep redrawing this map.
    for (const QMetaObject::Connection &connection : qAsConst(d->listConnections))
        disconnect(connection);
    d->listConnections.clear();
    d->devicesList = devicesList;
    if (!devicesList)
        return;
    QmlTreeModel *model = devicesList->model();
    // Rows added or removed during a redraw's walk move the rows under it: it starts again.
    const auto restartWalk = [this] {
        // Only the walk depends on row numbers; the sending that follows finds objects by id. With
        // the walk stopped before row 300, a row inserted at 10 would make it read one row twice,
        // and a row removed there would make it miss one.
        if (d->gather.active)
            reloadDeviceLabelsEx();
    };
    // Both current item signals may come for one choice; the second merely restarts the pause.
    d->listConnections << connect(model, &QmlTreeModel::currentItemChanged, this, &WebMap::reloadDeviceLabels)
                       << connect(model, &QmlTreeModel::currentItemChangedQML, this, &WebMap::reloadDeviceLabels)
                       << connect(model, &QAbstractItemModel::dataChanged, this, &WebMap::onDevicesListDataChanged)
                       << connect(model, &QAbstractItemModel::rowsInserted, this, restartWalk)
                       << connect(model, &QAbstractItemModel::rowsRemoved, this, restartWalk)
                       << connect(model, &QAbstractItemModel::modelReset, this, restartWalk);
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
    // An answer that is not text, such as the invalid variant of a page that gave none, counts as
    // no view.
    if (pageAnswer.type() != QVariant::String)
        return {};
    // Broken JSON gives an empty object here, whose missing members then fail the number checks
    // below.
    const QJsonObject view = QJsonDocument::fromJson(pageAnswer.toString().toUtf8()).object();
    const QJsonValue lat = view.value(QLatin1String("lat"));
    const QJsonValue lon = view.value(QLatin1String("lon"));
    const QJsonValue zoom = view.value(QLatin1String("zoom"));
    if (!lat.isDouble() || !lon.isDouble() || !zoom.isDouble())
        return {};
    if (qAbs(lat.toDouble()) > 90 || qAbs(lon.toDouble()) > 180 || zoom.toDouble() < 0 || zoom.toDouble() > 30)
        return {};
    // Built anew from the three checked numbers, so anything else in the text is not stored. The
    // zoom loses its fraction: 12.7 becomes 12.
    return QJsonObject{{QStringLiteral("lat"), lat.toDouble()},
                       {QStringLiteral("lon"), lon.toDouble()},
                       {QStringLiteral("zoom"), int(zoom.toDouble())}};
}

QJsonObject WebMap::homeView() const
{
    if (!d->settings)
        return {};
    // The stored text passes the same checks as an answer of the page, so a missing or damaged
    // setting gives an empty view.
    return homeViewOf(d->settings->value(HomeViewKey).toString());
}

bool WebMap::isSilent(const QmlTreeRow &row, qint64 now)
{
    // The limit itself still counts as reporting: at now = 200000 an event at 113600 is exactly
    // 86400 seconds old and not silent, while one at 113599 is.
    return now - row.value(QStringLiteral("tm_event")).toInteger() > HideOfflineAfterSeconds;
}

void WebMap::setClearAreas(const QList<QRect> &areas)
{
    // Kept as well as sent, so that start() can repeat it to a page that becomes ready later.
    d->clearAreas = areas;
    run(clearAreasScript(areas));
}

QString WebMap::clearAreasScript(const QList<QRect> &areas)
{
    // One box of x, y, width and height per area. Without areas the page gets an empty list, which
    // lifts the limits.
    QStringList boxes;
    for (const QRect &area : areas)
        boxes << QStringLiteral("[%1,%2,%3,%4]").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    // A page without pop-ups of its own (the offline page) has no such function.
    return QStringLiteral("if (typeof setClearAreas === 'function') setClearAreas([%1]);")
        .arg(boxes.join(QLatin1Char(',')));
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
    // A redraw passes through three stages, and each has its own sign: the pause, the walk over
    // the rows, and pieces still waiting in the queue.
    return d->labelsTimer.isActive() || d->gather.active || d->loadNext < d->loadQueue.size();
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

void WebMap::setLabelsSliceBudget(int ms)
{
    d->labelsSliceMs = qMax(0, ms);
}

void WebMap::setMarkersInterval(int ms)
{
    // Kept apart from the timer's own interval, which can grow beyond it while the page draws
    // slowly.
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


void WebMap::enableGroupsCluster(bool enabled)
{
    qDebug().noquote() << Tag << "Groups cluster:" << enabled;
    d->cluster = enabled;
    // The page learns the cluster setting only along with the markers, so they have to be sent
    // again.
    reloadDeviceLabels();
}

void WebMap::setAnimation(bool enabled)
{
    d->animation = enabled;
    run(animationScript(enabled));
}

void WebMap::centerMapView(float lon, float lat, bool showMarker)
{
    // The page receives the position as a string holding JSON text, not as an object literal; the
    // number after it switches the marker.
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
        // Without settings even a usable view counts as failed, and the toast says so.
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
    // Empty for missing settings, for nothing stored and for a stored view that fails the checks;
    // the toast is the same for all three.
    if (view.isEmpty()) {
        if (d->hintLayout)
            d->hintLayout->addHint(NoHomeText, 0, 5000, 200);
        return;
    }
    run(QStringLiteral("setHomeView(") + ScriptLiteral::string(ScriptLiteral::json(view)) + QStringLiteral(",1);"));
}

void WebMap::start()
{
    if (!d->clearAreas.isEmpty())
        run(clearAreasScript(d->clearAreas));
    // Tests whether a choice was ever made, not whether it is on: a stored "off" is sent too, and
    // without a choice the page keeps its own state.
    if (d->animation)
        run(animationScript(*d->animation));
    // A page that attaches starts on the home view the program keeps.
    const QJsonObject home = homeView();
    // Sent before the track or the markers, so that centring on a chosen object, which comes later
    // with the redraw, has the last word.
    if (!home.isEmpty())
        run(QStringLiteral("setHomeView(") + ScriptLiteral::string(ScriptLiteral::json(home)) + QStringLiteral(",1);"));
    // The page has to get the track again from the kept script. The marker lists are emptied first
    // and no redraw follows, since markers stay off the map while a track is shown.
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
