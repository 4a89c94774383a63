#pragma once

#include <QJsonObject>
#include <QModelIndex>
#include <QObject>
#include <QRect>
#include <QSharedPointer>

#include <memory>

class AbstractWebScriptsManager;
class CommonData;
class DevicesList;
class EventsList;
class HintLayout;
class QSettings;
class QmlTreeRow;
class TimeSlice;

// Keeps the account's objects on the map page as markers with two text
// lines: the favourite objects always, plus the object chosen in the object
// tree (the map centres on it, and the page draws it on its own above the
// clusters: "selectDevMarker") or every visible object of the chosen group.
// A change of the tree's current item redraws the set after a short pause
// (500 ms for the root row, 200 ms otherwise): the tree is walked for the set
// in time slices (TimeSlice), one per turn of the event loop, and the set
// sent in "addDeviceLabels" pieces of at most LabelsPerScript markers (fewer
// when making them takes a time slice), one piece per turn; changed rows
// of objects on the map reach the page together, at most once per second, as
// one round of "updateMarkers" statements of MarkersPerUpdate markers each
// (again one per turn), holding each changed object once with its latest
// state. Markers are read from the few fields of the rows they need and
// written as the page's JSON directly. With hiding on, an object that stops
// reporting leaves the map ("removeDevMarkers") and comes back when it
// reports again. While a track is shown the markers stay off the map and row
// changes send nothing; clearing the track (or choosing an events row
// without a track) brings them back.
//
// The second half draws the track of the events row chosen in the events
// list: the track object is built as one job on the global thread pool from
// a copy of the row's points (the events tree is never read off the GUI
// thread, so nothing waits for a job); a newer choice replaces the job's
// result before it is drawn.
//
// The page is told the parts of the view that no window of the program
// covers (setClearAreas), where it opens and keeps its pop-ups.
//
// The page's memory is given back by a MapMemoryRelease after loads and
// while updates flow. Every text reaches the page through ScriptLiteral. GUI
// thread only. The
// runner is watched: once it is gone the layer sends nothing more.
class WebMap : public QObject
{
    Q_OBJECT

public:
    static constexpr int LabelsPerScript = 501;
    // Changed markers per "updateMarkers" statement: a larger round goes to
    // the page in several, one per turn of the event loop.
    static constexpr int MarkersPerUpdate = 1000;
    static constexpr int RootReloadDelayMs = 500;
    static constexpr int ItemReloadDelayMs = 200;
    static constexpr int MarkersIntervalMs = 1000;
    // The longest wait between two marker updates of a page that draws slowly.
    static constexpr int MaxMarkersIntervalMs = 10000;
    // With hiding switched on, objects silent for longer are left out.
    static constexpr qint64 HideOfflineAfterSeconds = 86400;
    static constexpr int SilentCheckIntervalMs = 60000;

    // scripts: the map view's runner; commonData supplies the time offset;
    // settings keep the home view ("Map/HomeView"); hintLayout: the toasts
    // over the map. Any may be null (no page: nothing is sent; no offset: 0;
    // no home view kept; no toasts).
    WebMap(AbstractWebScriptsManager *scripts, CommonData *commonData, QSettings *settings = nullptr,
           HintLayout *hintLayout = nullptr);
    ~WebMap() override;

    // The object tree to follow: its current item chooses the set, its
    // changed rows move the markers. Replaces an earlier list.
    void setDevicesList(const QSharedPointer<DevicesList> &devicesList);
    // The events whose current row's track is drawn. Replaces an earlier list.
    void setEventsList(const QSharedPointer<EventsList> &eventsList);

    // The home view as the page hands it over ({"lat", "lon", "zoom"} as
    // JSON text); empty when the answer is not a usable view.
    static QJsonObject homeViewOf(const QVariant &pageAnswer);
    // The stored home view; empty when none is stored.
    QJsonObject homeView() const;

    // An object silent for more than HideOfflineAfterSeconds at now (seconds
    // since 1970 UTC). An event time in the future is not silent.
    static bool isSilent(const QmlTreeRow &row, qint64 now);

    bool isTrackShown() const;
    // Object ids on the map, in the order they were added.
    QList<int> labelIds() const;
    // Objects whose changes wait for the next "updateMarkers".
    int pendingCount() const;
    bool isReloadPending() const;
    // The pause the pending label reload was started with.
    int reloadDelay() const;
    bool isMarkersFlushPending() const;
    // A track job runs (its result may still be replaced).
    bool isTrackJobRunning() const;

    // Test-only: shorten the pauses of the label reload and of the batching
    // of row changes.
    void setReloadDelays(int rootMs, int itemMs);
    // Test-only: the budget of one stretch of a redraw's walk and of one
    // piece's markers (0: one small step each).
    void setLabelsSliceBudget(int ms);
    void setMarkersInterval(int ms);
    // The wait before the next marker update: the set interval, or longer
    // while the page takes long to draw them.
    int markersInterval() const;

public slots:
    void setHideOfflineDevices(bool hide);
    // While hiding, objects of the shown set that have become silent for
    // longer than HideOfflineAfterSeconds by now leave the map; favourites
    // stay. Runs once a minute on its own; public for tests.
    void hideSilentObjects(qint64 now);
    void enableGroupsCluster(bool enabled);
    void setAnimation(bool enabled);
    // Centres the page on the position, with a marker there when asked. The
    // coordinates pass through 32-bit floating point.
    void centerMapView(float lon, float lat, bool showMarker = true);
    // Stores the page's current view as the home view in the settings and
    // says in a toast whether that worked.
    void saveMapPosition();
    // Moves the map to the stored home view; a toast says when there is none.
    void goHome();
    // Empties the set and clears the page's markers.
    void clearDevItems();
    // Has no effect.
    void centerMapOnDevGroup();
    // Redraws the set after the pause; changes waiting to be sent are dropped.
    void reloadDeviceLabels();
    // Redraws the set now: the walk for it begins at once.
    void reloadDeviceLabelsEx();
    // Draws a built track object ({"track", "size", "events"}); the markers
    // leave the map until the track is cleared. A track of size 0 draws
    // nothing.
    void showTrack(const QJsonObject &track);
    // Takes a shown (or still building) track off the map; the markers it
    // replaced come back.
    void clearTrack();
    // The parts of the map view that no window of the program covers,
    // largest first (none: all of it): the page opens its pop-ups in the
    // first that holds them and pans to keep them there.
    void setClearAreas(const QList<QRect> &areas);

private slots:
    void start();
    void onEventsListCurrentItemChanged();
    void onWatcherFinished();
    void onDevicesListDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void flushPendingMarkers();

private:
    static QString clearAreasScript(const QList<QRect> &areas);
    void onMarkersUpdated(qint64 costMs);
    void run(const QString &script);
    // Walks the tree for a redraw's set while the time slice lasts (one step
    // at least); sends its first piece once the walk is done, in the same
    // turn while the slice lasts.
    void gatherLabels(const TimeSlice &slice);
    // Sends the next piece of a redraw's markers.
    void sendLabels();
    // Sends the next statement of a round of marker changes.
    void sendMarkersPiece();
    void startTrackJob();
    // Forgets the track shown or being built; true when the markers were off for it.
    bool dropTrack();
    void drawTrackScript(const QString &script);

    struct Private;
    std::unique_ptr<Private> d;
};
