#pragma once

// The private parts of DevicesList, shared by the files it is written in:
// deviceslist.cpp (life, the routing of the workers' results and the full
// reload), deviceslist_push.cpp (pushed changes written into single rows,
// added, moved and deleted objects, the offline check) and
// deviceslist_filter.cpp (the status filter, the quick search, the list's
// view state and the row clicks).

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>

#include "deviceslist/devicesfilters.h"
#include "deviceslist/deviceslistworker.h"
#include "deviceslist/objectrow.h"
#include "general/disposeonpool.h"
#include "general/sharednames.h"
#include "general/timeslice.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "stores/objectchanges.h"
#include "stores/objectstore.h"

class DevicesListDbManager;
class DevicesListNetManager;
class WebSocketClient;
struct UserAccount;

namespace DevicesListParts {

inline const QString MainConnection = SharedNames::MainDatabase;
inline const QString ClauseKey = QStringLiteral("Clause");
inline const QString ExpandedTagsKey = QStringLiteral("expandedTags");
inline const QString CurrentTagKey = QStringLiteral("currentTag");
inline const QString ContentYKey = QStringLiteral("contentY");
inline const QString GroupKey = QStringLiteral("id_dev_group");
inline const QString TotalDevicesKey = QStringLiteral("totalDevices");
// Objects whose held changes are written into their rows in one event.
constexpr int ChangesPerSlice = 500;
// Rows the quick search judges between two looks at the clock.
constexpr int SearchRowsPerStep = 128;

// Empties a container; a big one is freed on a pool thread.
template<class Container>
void disposeLater(Container &container)
{
    if (container.size() < 2000) {
        container = Container();
        return;
    }
    disposeOnPool(std::move(container));
    container = Container();
}

inline int tagOf(const QmlTreeModelItem *item)
{
    return item->tag().toInt();
}

inline bool isRow(const QmlTreeModelItem *item)
{
    return item->tag().isValid();
}

// Takes an object row out of its group's totals.
inline void uncount(QmlTreeModelItem *item)
{
    if (item->parent())
        ObjectRow::addToValue(item->parent(), TotalDevicesKey, -1, true);
}

} // namespace DevicesListParts

class DevicesListPrivate
{
public:
    bool started = false;
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    WebSocketClient *client = nullptr;
    DevicesListNetManager *netManager = nullptr;
    DevicesListDbManager *dbManager = nullptr;
    DevicesListWorker *worker = nullptr;
    UserAccount *account = nullptr;
    bool hideEmptyGroups = false;
    int filter = DevicesFilterAll;
    // The text typed last, and the one the rows are filtered by.
    QString searchText;
    QString shownSearchText;
    // The quick search of the text typed last: it waits for a pause in
    // typing, then its verdict is made in time slices, one per event, and
    // written into the rows in an event of its own. A newer text, the status
    // filter or a reload cancels it; a change of the tree's rows starts its
    // verdict again.
    QTimer searchTimer;
    QTimer searchSliceTimer;
    int searchSliceMs = TimeSlice::DefaultBudgetMs;
    struct SearchPass
    {
        bool running = false;
        QString text;
        int filter = DevicesFilterAll;
        QList<QmlTreeModel::Filter> predicates;
        QVector<bool> verdict;
        int next = 0;
    } search;
    QJsonObject state;
    bool isReloading = false;
    // Reloads handed to the builder whose trees have not arrived yet; a
    // reload still waiting in its queue is replaced, not added to.
    int reloadsPending = 0;
    QTimer offlineTimer;
    ObjectRow::RowMerger merger;
    // State and sensor pushes written since the last time they were applied,
    // the newest of each object; applied once the builder's batch interval
    // has passed, so that a burst of pushes changes each row once.
    ObjectChangeBatch heldChanges;
    QTimer heldChangesTimer;
    // The held changes being written into the rows, a slice per event so
    // that a round of many objects does not stop the window for long.
    ObjectChangeBatch applyingChanges;
    int applyingFrom = 0;
    // A slice of the round being written changed states: the online counts
    // follow after its last slice.
    bool roundChangedStates = false;
    // Partial rows of the builder's passes waiting to be written, a slice
    // per event: a pass over every object arrives as many signals at once.
    ObjectRowUpdates rowUpdates;
    int rowUpdatesFrom = 0;
    QTimer rowUpdatesTimer;
    // A state pass ended while its rows waited: the online counts follow them.
    bool recountAfterUpdates = false;

    // Counts resets: results queued by the workers before a reset carry an
    // older number and are dropped.
    quint64 run = 0;
    // The update marks of the run marksRun are being read for a late subscription.
    bool readingMarks = false;
    quint64 marksRun = 0;
    // The counter after which this run's states subscription resumed: one
    // below the newest state the cache held (0: from the server's start).
    qint64 statesResumedAfter = 0;
    // This run found the server's counters below the cache's and reads its
    // states, sensors and information rows again from its start.
    bool readingAgain = false;
    QList<QMetaObject::Connection> runConnections;
    // As the last reload built the tree: false for a flat list under the root.
    bool showGroups = true;
    // Change records that came while a reload ran; applied once it is done,
    // since the reload may have read the cache before they were written.
    QJsonArray pendingChanges;
    // A reload was asked for since the run started.
    bool reloadedInRun = false;
    // The last reload asked for keeps the view as the tree arriving finds it
    // (false: it shows the view handed to setState).
    bool keepViewOfArrival = true;
    // The missing group ids asked for last: the same set is not asked again.
    QSet<int> askedMissingGroups;
    // A placed object found its group in the cache but not in the tree.
    bool reloadAfterChanges = false;

    ObjectStore store() const { return ObjectStore(DevicesListParts::MainConnection); }
    QmlTreeModelItem *root() const { return model.itemByTag(ObjectRow::RootTag); }
    QJsonObject clause() const { return state.value(DevicesListParts::ClauseKey).toObject(); }
    QString clauseSql() const { return clause().value(QStringLiteral("SQL")).toString(); }
    bool narrowed() const
    {
        return !shownSearchText.isEmpty() || DevicesFilters::statusPredicate(filter) || !clauseSql().isEmpty();
    }
};
