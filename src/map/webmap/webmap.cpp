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
const QString OfflineFill = QStringLiteral("rgba(70, 70, 70, 0.70)");

// Row values may be numbers or decimal text (the cache keeps what it was
// given); anything else reads as 0.
qint64 integerOf(const QJsonValue &value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

// Whether an object whose last event is eventTime has been silent too long to be shown while hiding is on.
bool silentAt(const QJsonValue &eventTime, qint64 now)
{
    return now - integerOf(eventTime) > WebMap::HideOfflineAfterSeconds;
}

double realOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    return ok ? number : 0.0;
}

// A row whose position has not arrived yet reads 0, 0: on the map it would
// stand in the sea off Africa and pull the first view of the account there.
bool hasPosition(const QJsonObject &row)
{
    return realOf(row.value(QLatin1String("lat"))) != 0.0 || realOf(row.value(QLatin1String("lon"))) != 0.0;
}

int tagOf(const QmlTreeModelItem *item)
{
    return item->tag().toInt();
}

// A digest of what the page shows of a marker: every field but the event
// time, which the page does not show. Two seeds make it 64 bits wide.
quint64 lookDigest(const QJsonObject &marker)
{
    uint first = 0x9e3779b9u;
    uint second = 0x7f4a7c15u;
    const auto mix = [&first, &second](const auto &part) {
        first = qHash(part, first);
        second = qHash(part, second);
    };
    for (auto it = marker.constBegin(); it != marker.constEnd(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("tm_event"))
            continue;
        mix(key);
        const QJsonValue value = it.value();
        switch (value.type()) {
        case QJsonValue::Double:
            mix(value.toDouble());
            break;
        case QJsonValue::String:
            mix(value.toString());
            break;
        case QJsonValue::Bool:
            mix(value.toBool() ? 2 : 1);
            break;
        default:
            mix(int(value.type()));
            break;
        }
    }
    return (quint64(first) << 32) | second;
}

QString labelsScript(const QJsonArray &piece, bool cluster)
{
    return QStringLiteral("addDeviceLabels(") + ScriptLiteral::string(ScriptLiteral::json(piece))
        + (cluster ? QStringLiteral(",1);") : QStringLiteral(",0);"));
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

    // Markers built and not yet sent: once on the page they are not kept,
    // the ids and look digests are enough to follow their changes.
    QJsonArray labels;
    QList<int> labelIds;
    QSet<int> labelIdSet;
    // Objects of the shown set still without a position; each goes on the
    // map when its position arrives.
    QSet<int> unplaced;
    QJsonArray placed;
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
        QJsonObject marker;
    };
    QHash<int, Pending> pending;
    // What each object's marker shows as last sent or queued; a row change
    // that keeps it (a new event time, a sensor value) sends nothing.
    QHash<int, quint64> shownLooks;
    quint64 sequence = 0;
    QTimer markersTimer;
    // Asks the page to give back the garbage of the marker scripts.
    QTimer releaseTimer;
    int markersInterval = WebMap::MarkersIntervalMs;
    // One updateMarkers statement at a time: while the page has not answered
    // the last one, changes keep gathering in `pending`, one entry per object.
    bool markersInFlight = false;
    quint64 markersRun = 0;

    int timeOffset() const { return commonData ? commonData->timeOffset : 0; }

    void dropPending()
    {
        pending.clear();
        placed = QJsonArray();
        shownLooks.clear();
        markersTimer.stop();
        // An answer still to come for dropped markers starts nothing.
        ++markersRun;
        markersInFlight = false;
    }

    void addLabel(const QmlTreeModelItem *item, int offset)
    {
        const int id = tagOf(item);
        if (labelIdSet.contains(id))
            return;
        // The row's JSON is made on each call: once here for both readers.
        const QJsonObject row = item->jsonObject();
        if (!hasPosition(row)) {
            unplaced.insert(id);
            return;
        }
        unplaced.remove(id);
        const QJsonObject marker = WebMap::marker(row, offset);
        shownLooks.insert(id, lookDigest(marker));
        labels.append(marker);
        labelIds.append(id);
        labelIdSet.insert(id);
    }

    // Every visible object below a group-like row, sub-groups included.
    void addGroup(const QmlTreeModelItem *group, int offset, qint64 now)
    {
        const QList<QmlTreeModelItem *> children = group->children();
        for (const QmlTreeModelItem *child : children) {
            if (tagOf(child) < 1) {
                addGroup(child, offset, now);
                continue;
            }
            if (child->isFiltered() || (integerOf(child->value(QLatin1String("perms"))) & 0x1) != 0
                || (hideOffline && silentAt(child->value(QLatin1String("tm_event")), now)))
                continue;
            addLabel(child, offset);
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
    d->labelsTimer.setSingleShot(true);
    connect(&d->labelsTimer, &QTimer::timeout, this, &WebMap::reloadDeviceLabelsEx);
    d->markersTimer.setSingleShot(true);
    d->markersTimer.setInterval(MarkersIntervalMs);
    connect(&d->markersTimer, &QTimer::timeout, this, &WebMap::flushPendingMarkers);
    // The parsed texts of the marker scripts stay in JavaScriptCore's heap
    // until it collects, which it does only as the page allocates more, and
    // what it frees stays with malloc: with 20,000 objects that is about
    // 100 MB. So the page is asked to collect, and the heap to give back what
    // was freed, shortly after the markers were loaded and then at most once
    // a minute while updates flow.
    d->releaseTimer.setSingleShot(true);
    connect(&d->releaseTimer, &QTimer::timeout, this, [this] {
        if (d->scripts)
            d->scripts->releaseMemory();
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

QJsonObject WebMap::marker(const QJsonObject &row, int timeOffset)
{
    const bool offline = integerOf(row.value(QLatin1String("f_offline"))) > 0;
    const qint64 speed = integerOf(row.value(QLatin1String("speed")));
    QString name = row.value(QLatin1String("name")).toString();
    name.replace(QLatin1Char('"'), QLatin1Char('-'));
    name.replace(QLatin1Char('\\'), QLatin1Char('-'));
    const qint64 eventTime = integerOf(row.value(QLatin1String("tm_event"))) + timeOffset;

    QJsonObject marker{
        {QStringLiteral("id"), row.value(QLatin1String("tag")).toString().toInt()},
        {QStringLiteral("type"), QStringLiteral("device")},
        {QStringLiteral("f_favorite"), integerOf(row.value(QLatin1String("f_favorite"))) > 0},
        {QStringLiteral("tm_event"), QDateTime::fromSecsSinceEpoch(eventTime, Qt::UTC).toString(Qt::ISODate)},
        {QStringLiteral("lon"), realOf(row.value(QLatin1String("lon")))},
        {QStringLiteral("lat"), realOf(row.value(QLatin1String("lat")))},
        {QStringLiteral("speed"), speed},
        {QStringLiteral("icon"), integerOf(row.value(QLatin1String("id_icon")))},
        {QStringLiteral("f_alarm"), integerOf(row.value(QLatin1String("f_alarm")))},
        {QStringLiteral("f_offline"), offline},
        {QStringLiteral("textA"), name},
    };
    if (speed != 0)
        marker.insert(QStringLiteral("curs"), integerOf(row.value(QLatin1String("curs"))));
    if (offline)
        marker.insert(QStringLiteral("textB"), QStringLiteral("Нет связи"));
    else if (speed != 0)
        marker.insert(QStringLiteral("textB"), QStringLiteral("%1км/ч").arg(speed));
    else
        marker.insert(QStringLiteral("textB"), QStringLiteral("Стоит"));

    if (offline) {
        marker.insert(QStringLiteral("fillStyle"), OfflineFill);
    } else {
        const QJsonArray tags = row.value(QLatin1String("tagsList")).toArray();
        if (!tags.isEmpty()) {
            const qint64 color = integerOf(tags.first().toObject().value(QLatin1String("color")));
            marker.insert(QStringLiteral("fillStyle"), QStringLiteral("rgba(%1,%2,%3,0.7)")
                                                           .arg((color >> 16) & 0xFF)
                                                           .arg((color >> 8) & 0xFF)
                                                           .arg(color & 0xFF));
        }
    }
    return marker;
}

bool WebMap::isSilent(const QJsonObject &row, qint64 now)
{
    return silentAt(row.value(QLatin1String("tm_event")), now);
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
    return d->labelsTimer.isActive();
}

int WebMap::reloadDelay() const
{
    return d->labelsTimer.interval();
}

bool WebMap::isMarkersFlushPending() const
{
    return d->markersTimer.isActive();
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
    reloadDeviceLabels();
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
    d->labels = QJsonArray();
    d->labelIds.clear();
    d->labelIdSet.clear();
    d->unplaced.clear();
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

    const int offset = d->timeOffset();
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QmlTreeModelItem *item = model->item(row);
        if (tagOf(item) >= 1 && integerOf(item->value(QLatin1String("f_favorite"))) != 0)
            d->addLabel(item, offset);
    }

    if (tagOf(current) >= 1) {
        d->addLabel(current, offset);
        const QJsonObject &row = current->jsonObject();
        if (hasPosition(row)) {
            centerMapView(float(realOf(row.value(QLatin1String("lon")))), float(realOf(row.value(QLatin1String("lat")))),
                          false);
        }
    } else {
        d->addGroup(current, offset, QDateTime::currentSecsSinceEpoch());
    }
    sendLabels();
}

void WebMap::sendLabels()
{
    const QJsonArray labels = std::exchange(d->labels, QJsonArray());
    QJsonArray piece;
    for (const QJsonValue &label : labels) {
        if (piece.size() == LabelsPerScript) {
            run(labelsScript(piece, d->cluster));
            piece = QJsonArray();
        }
        piece.append(label);
    }
    if (!piece.isEmpty())
        run(labelsScript(piece, d->cluster));
}

void WebMap::onDevicesListDataChanged(const QModelIndex &topLeft, const QModelIndex &)
{
    if (d->trackShown || d->trackRequested || !d->devicesList || d->devicesList->isReloading())
        return;
    const QmlTreeModelItem *item = d->devicesList->model()->itemFromIndex(topLeft);
    const QJsonObject &row = item->jsonObject();
    const int id = row.value(QLatin1String("tag")).toString().toInt();
    if (id < 1)
        return;
    if (d->hideOffline && isSilent(row, QDateTime::currentSecsSinceEpoch()))
        return;
    if (d->unplaced.contains(id)) {
        if (!hasPosition(row))
            return;
        d->addLabel(item, d->timeOffset());
        // Positions arrive object by object; they join the map in batches.
        if (!d->labels.isEmpty())
            d->placed.append(d->labels.takeAt(d->labels.size() - 1));
        if (!d->markersTimer.isActive())
            d->markersTimer.start();
        return;
    }
    if (d->labelIdSet.contains(id)) {
        QJsonObject changed = marker(row, d->timeOffset());
        const quint64 look = lookDigest(changed);
        auto shown = d->shownLooks.find(id);
        if (shown != d->shownLooks.end() && *shown == look)
            return;
        d->shownLooks.insert(id, look);
        d->pending.insert(id, Private::Pending{++d->sequence, std::move(changed)});
        if (!d->markersTimer.isActive())
            d->markersTimer.start();
    } else if (integerOf(row.value(QLatin1String("f_favorite"))) > 0) {
        reloadDeviceLabels();
    }
}

void WebMap::flushPendingMarkers()
{
    if (!d->placed.isEmpty() && d->scripts) {
        const QJsonArray placed = std::exchange(d->placed, QJsonArray());
        for (int first = 0; first < placed.size(); first += LabelsPerScript) {
            QJsonArray piece;
            for (int i = first; i < qMin(placed.size(), first + LabelsPerScript); ++i)
                piece.append(placed.at(i));
            run(labelsScript(piece, d->cluster));
            LatencyProbe::markersShown(piece, d->timeOffset());
        }
        d->releaseTimer.start(ReleaseAfterLoadMs);
    }
    if (d->pending.isEmpty() || !d->scripts || d->markersInFlight)
        return;
    std::vector<const Private::Pending *> ordered;
    ordered.reserve(size_t(d->pending.size()));
    for (const Private::Pending &pending : qAsConst(d->pending))
        ordered.push_back(&pending);
    std::sort(ordered.begin(), ordered.end(),
              [](const Private::Pending *a, const Private::Pending *b) { return a->sequence < b->sequence; });
    QJsonArray markers;
    for (const Private::Pending *pending : ordered)
        markers.append(pending->marker);
    d->pending.clear();

    if (!d->releaseTimer.isActive())
        d->releaseTimer.start(ReleaseWhileUpdatingMs);
    d->markersInFlight = true;
    const quint64 runNumber = ++d->markersRun;
    QElapsedTimer clock;
    clock.start();
    QPointer<WebMap> self(this);
    d->scripts->runScript(
        QStringLiteral("updateMarkers(") + ScriptLiteral::string(ScriptLiteral::json(markers)) + QStringLiteral(");"),
        false, false,
        [self, runNumber, clock, sent = LatencyProbe::enabled() ? markers : QJsonArray()](const QVariant &) {
            if (self)
                LatencyProbe::markersShown(sent, self->d->timeOffset());
            if (self && self->d->markersRun == runNumber)
                self->onMarkersUpdated(clock.elapsed());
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
    if (!d->pending.isEmpty() && !d->markersTimer.isActive())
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
