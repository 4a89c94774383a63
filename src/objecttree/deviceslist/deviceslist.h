#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>

#include <memory>

#include "deviceslist/devicesfilters.h"
#include "deviceslist/deviceslistworker.h"
#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/objectchanges.h"

class DevicesListDbManager;
class DevicesListNetManager;
class DevicesListPrivate;
class DevicesListWorker;
class QmlTreeModel;
class QmlTreeModelItem;
class QmlTreeProxyModel;
class WebSocketClient;
class TreeBatch;
struct UserAccount;

// The controller of the object tree. Its network manager feeds the cache
// writer, whose reports become work for the tree builder or single-row
// changes made here; the builder's rows land in the tree model that the
// object list shows through the proxy. It also keeps the list's view state
// (search clause, expanded groups, current row, scroll position), applies the
// status filter and the quick search, marks objects offline and toggles
// favourites.
//
// Calling order: construct with the services, init once; start after every
// successful login, reset whenever the connection is lost. Everything runs on
// the GUI thread; the builder and the writer run on threads of their own.
class DevicesList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isReloading READ isReloading NOTIFY isReloadingChanged)

public:
    static constexpr int DefaultOfflineCheckMs = 10000;
    // The quick search waits for this pause in typing, then makes its
    // verdict in stretches of the window thread of at most a time slice's
    // budget (TimeSlice), one per turn of the event loop, and writes it into
    // the rows in a turn of its own: typing never waits for it, and a newer
    // text cancels a search under way.
    static constexpr int DefaultSearchPauseMs = 300;

    // Not owned; both must outlive the controller's last reset. A list
    // without them only holds a model (views and tests fill it).
    explicit DevicesList(WebSocketClient *client = nullptr, UserAccount *account = nullptr);
    ~DevicesList() override;

    void init();

    QmlTreeModel *model() const;
    QmlTreeProxyModel *proxyModel() const;
    // The model's current item; the model's empty item (invalid tag) when none.
    QmlTreeModelItem *currentItem() const;
    // The group and object commands of the devices tab go through it.
    DevicesListNetManager *netManager() const;
    // The two worker threads, for their test-only settings and signals.
    DevicesListWorker *worker() const;
    DevicesListDbManager *dbManager() const;

    // Places an object row that is not in the model under its group row (the
    // root row in a flat list), in name order among the group's objects, and
    // counts it in the totals. false, with the item left to the caller, when
    // the group row does not exist; the missing group is then asked for, or the
    // tree reloaded when the cache has the group but the tree hides it.
    bool moveDeviceItemToGroup(QmlTreeModelItem *item);

    bool isReloading() const;
    int filter() const;
    QString searchText() const;

    // The offline check at the given time (seconds since 1970 UTC); the timer
    // runs it with the current time.
    void checkOfflineDevicesAt(qint64 now);
    // Test-only: shorten the 10 s between offline checks.
    void setOfflineCheckInterval(int msec);
    // Test-only: the pause in typing before the quick search runs, and the
    // budget of one stretch of its verdict (0: one small step of rows each).
    void setSearchPause(int msec);
    void setSearchSliceBudget(int msec);
    // A quick search text waits for its pause or its verdict is being made.
    bool isSearchPending() const;
    // Test-only: the rows the verdict of the search under way has reached;
    // -1 when no verdict is being made.
    int searchProgress() const;

signals:
    void reloadFinished(bool showGroups);
    void showObjectInfo(int idDev);
    void favoriteChanged(int idDev, int favorite);
    void changedDevices(QJsonArray changedIdDevs);
    // The status filter and the quick search were applied anew: the rows
    // shown may be others now, with the current row the same as before.
    void filterApplied();
    void isReloadingChanged();
    void reseted();

public slots:
    void checkOfflineDevices();
    void setHideEmptyGroups(bool enabled);
    // Stores the text; the list is filtered by it after a pause in typing
    // (isSearchPending until then).
    void setSearchText(const QString &text);
    void setFilter(DevicesFilter deviceFilter);
    void reload(bool saveState);
    void reload();
    void start();
    void reset();
    // Replaces the list state ("Clause", "expandedTags", "currentTag",
    // "contentY") and reloads with it.
    void setState(const QJsonObject &state);
    // The list state with the current view saved into it.
    QJsonObject state();

private slots:
    void addItems(const TreeBatch &batch);
    void delItem(QmlTreeModelItem *item);
    // Queues the partial rows of a builder pass; they are written into their
    // rows a slice per event.
    void onRowUpdates(const ObjectRowUpdates &updates);
    void onNetTaskComplited(const DevicesListTasks::Task &task);
    void onDBTaskComplited(int task, bool updated);
    void onChangesWritten(const ObjectChangeBatch &changes);
    void onTaskReloadComplited(bool showGroups, bool hasUnknownGroups);
    void onWorkerTaskComplited(int task);
    void onChangedDevices(const QJsonArray &changedIdDevs);
    void changeFavorite();

private:
    void setIsReloading(bool reloading);
    void connectRun();
    // Both filters with the newest text, at once; a search under way goes.
    void applyFilter();
    void startSearchPass();
    void runSearchSlice();
    void cancelSearchPass();
    // The filters in force judge every row again, the view left as it is.
    void judgeRowsAgain();
    // The status filter and the search are in force: the root row's caption, the map.
    void filterDone(const QString &searchText);
    void onRowClicked(const QVariant &tag);
    void subscribeLate();
    // The server's counters lie below the cache's: the cache forgets its
    // counters and everything is read again from the server's start, once
    // per run.
    void readEverythingAgain();
    void applyChange(int idDev, int kind);
    // Writes the state and sensor pushes gathered since the last time into
    // their rows.
    void applyHeldChanges();
    // Writes the changes into their rows; true when a state was among them.
    bool applyToRows(const ObjectChangeBatch &changes);
    // Recounts the objects in work of every group row.
    void recountOnline();
    // Writes the next slice of the builder's queued partial rows.
    void applyRowUpdates();
    void reloadDeviceItem(QmlTreeModelItem *item);
    // The object has a named row in the cache that the search clause, when
    // one is in force, selects.
    bool isListed(int idDev);
    void requestMissingGroups(int idDevGroup);
    void saveViewState();
    void restoreViewState();

    std::unique_ptr<DevicesListPrivate> d;
};
