#pragma once

// The private parts of WebMap, shared by the files it is written in:
// webmap.cpp (life, the lists it follows, the page's settings and home
// view), webmap_labels.cpp (the set of objects on the map and its redraw in
// pieces), webmap_markers.cpp (changed rows sent as rounds of marker
// statements) and webmap_track.cpp (the events row's track). The page's
// memory is given back by MapMemoryRelease.

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <memory>
#include <optional>

#include "deviceslist/deviceslist.h"
#include "events/eventslist.h"
#include "general/commondata.h"
#include "general/timeslice.h"
#include "qmltreemodel/qmltreemodel.h"
#include "webmap/mapmarker.h"
#include "webmap/mapmemoryrelease.h"
#include "webmap/trackbuilder.h"
#include "webmap/webmap.h"
#include "webscriptsmanager/abstractwebscriptsmanager.h"
#include "widgets/hintlayout.h"

class QSettings;

namespace WebMapParts {

inline const char *const Tag = "[WebMap]";
// Rows a redraw's walk looks at, and markers a piece makes, between two looks at the clock.
constexpr int LabelRowsPerStep = 256;
constexpr int MarkersPerStep = 64;

inline int tagOf(const QmlTreeModelItem *item)
{
    return item->tag().toInt();
}

inline qint64 integerAt(const QmlTreeRow &row, const QString &key)
{
    return row.value(key).toInteger();
}

inline bool isFavourite(const QmlTreeRow &row)
{
    return integerAt(row, QStringLiteral("f_favorite")) > 0;
}

inline QVector<QPair<int, qint64>> eventTimes(const QVector<MapMarker> &markers)
{
    QVector<QPair<int, qint64>> times;
    times.reserve(markers.size());
    for (const MapMarker &marker : markers)
        times.append({marker.id, marker.eventTime});
    return times;
}

// What a track job hands back: the request it was started for, and the
// statement ready to run (empty when the track has no points).
struct TrackJob
{
    quint64 request = 0;
    QString script;
};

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
    // A redraw's walk over the tree for its objects, before they are sent:
    // the favourites among all rows, then the rows below the chosen group,
    // in time slices, one per turn of the event loop (a new choice or a new
    // filter drops it with the rest of the redraw; rows added or removed
    // meanwhile start the redraw again).
    struct Gather
    {
        bool active = false;
        bool inGroup = false;
        int next = 0;
        // The chosen group and the groups below it met so far.
        QSet<const QmlTreeModelItem *> inside;
        qint64 now = 0;
    } gather;
    QTimer gatherTimer;
    int labelsSliceMs = TimeSlice::DefaultBudgetMs;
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
    QFutureWatcher<WebMapParts::TrackJob> watcher;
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
    // Gives back the page's memory after loads and while updates flow.
    MapMemoryRelease release;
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

    QList<QRect> clearAreas;

    int timeOffset() const { return commonData ? commonData->timeOffset : 0; }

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
        gather = Gather();
        gatherTimer.stop();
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
        const int id = WebMapParts::tagOf(item);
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
};
