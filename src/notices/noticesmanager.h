#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "notices/noticestask.h"
#include "stores/noticerecord.h"

class NoticesInterface;
class NoticesShared;
class NoticesThread;
class PBPacket;
class WebSocketClient;
struct UserAccount;

// The background side of the notices: a thread with its own connection to
// the account's cache and a queue of tasks that subscribes to the listened
// channels, stores what the server pushes, hands the open notices to the
// list in batches of 200 under display uids, and cleans the table. A notice
// stored after the list started (a push) is new; what the cache held when it
// started comes back as read. A long list is read one batch at a time, the
// next once the window has taken the last. The list follows the cache's own
// order of arrival, so a server whose counters went back (restored from a
// copy, restarted from scratch) loses no notice: once it sends what it cannot
// have sent with its counters going on, the held notices are marked stale and
// everything is asked for again from the server's start. Since a subscription
// resumed after what the cache holds shows nothing of what such a server
// already holds, each start also asks once for every open notice the server
// holds (the census), which tells at once.
//
// Thread contract. The manager itself lives on the GUI thread: every public
// function, slot and signal belongs to it. The thread touches only its own
// connection and the state shared under the manager's mutex; the server
// connection is used on the GUI thread alone (the thread hands the prepared
// subscription over). Each start begins a run and each reset ends it: the
// thread of an ended run stops between two statements (a statement running
// at the reset is interrupted), and nothing it produces afterwards reaches
// the signals. waitStopped() joins it for a bounded time; a thread that
// takes longer is logged and left to end on its own.
class NoticesManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultJoinTimeoutMs = 5000;

    // Without an account (null) no run loads anything.
    NoticesManager(WebSocketClient *client, UserAccount *account, QObject *parent = nullptr);
    // Resets and joins the thread within the join time-out.
    ~NoticesManager() override;

    // Disconnects the previous holder; a change of the new one's list
    // restarts the manager (restarted() tells the list to empty itself).
    void setNoticesInterface(NoticesInterface *holder);
    // The GUI thread's connection the thread's own one is made like
    // (SharedNames::MainDatabase unless set).
    void setDatabaseName(const QString &connectionName);

    // Empties the queue and starts the list over: uids from 1, the load from
    // the first open notice, display uids of the table forgotten. Stores
    // waiting in the queue are kept with keepStores (the server does not send
    // them again while the subscription lives), and so is a subscription
    // from the server's start.
    void clearQueue(bool keepStores = false);
    void addTask(NoticesTask task);
    void addTask(NoticesTask::Type type, bool restore = false);

    // Joins the thread of an ended run for at most timeoutMs; true when no
    // thread is left. A thread that does not stop in time is logged and left
    // to end on its own (its results are dropped).
    bool waitStopped(int timeoutMs);
    bool isRunning() const;
    int joinTimeout() const { return m_joinTimeoutMs; }
    void setJoinTimeout(int ms) { m_joinTimeoutMs = ms; }

    // Threads left to end on their own that still run; the ended ones are
    // deleted here.
    static int threadsLeft();

    int subscriptionUid() const { return m_subscriptionUid; }
    // The types of the queued tasks, first to last; meant for tests.
    QList<int> queuedTasks() const;
    // No task is queued nor being run; meant for tests.
    bool isIdle() const;
    // Replaces the clock (seconds since 1970) of the clean; meant for tests.
    void setClock(std::function<qint64()> clock);

public slots:
    // Starts a run: clean, subscribe, then load every open notice. Nothing
    // happens without the connection, the channel holder and a login.
    void startManager();
    // Ends the run: the queue is emptied, the subscription forgotten and the
    // thread asked to stop; it does not wait (see waitStopped()).
    void reset();

signals:
    // One batch of notices to show, in ascending display uid order (those
    // marked closed only wait to be acknowledged). The next batch of a long
    // list is read once this one was delivered.
    void newNotices(const NoticeRecords &notices);
    // The notice shown under uid was withdrawn by the server; the table is
    // already updated, so updateDB is always false.
    void removeNotice(int uid, bool updateDB);
    // The server withdrew the notice of this row (NoticeRecord::localId),
    // listed or only waiting to be acknowledged; sent before removeNotice.
    void noticeWithdrawn(int localId);
    // After a store (updated: the push held notices) and after every load.
    void taskComplited(int task, bool updated);
    // The channel list changed and the manager started anew: every open
    // notice comes again under new uids, so the shown ones must go.
    void restarted();
    // The server's notice counters went back below the cache's (a server
    // restored from a copy or restarted from scratch): the held notices are
    // stale and every notice of the server is asked for again.
    void countersWentBack();
    void threadStarted();
    void threadFinished();

private slots:
    void onTaskComplited(int task, bool updated);

private:
    friend class NoticesThread;

    void restart();
    void ensureThread();
    static void reapOrphans();
    // What the thread hands over; dropped when it belongs to an ended run (or,
    // for a batch, to a list that was started over meanwhile).
    // census: the one-shot request for everything the server holds, sent
    // after a subscription that resumes after what the cache holds.
    void onSubscriptionReady(quint64 run, bool hasChannels, const QByteArray &request, const QByteArray &census);
    void onStored(quint64 run, bool updated, bool countersWentBack);
    // The server's counters went back below the cache's: subscribes again,
    // asking for everything from the server's start, once per run.
    void reloadFromServerStart();
    void onLoaded(quint64 run, quint64 sequence, const QList<int> &withdrawnUids, const QList<int> &withdrawnLocalIds,
                  const NoticeRecords &notices);
    // A load after a store, unless one still to come covers it.
    void requestLoad();
    void onPacket(const PBPacket &packet, bool census);
    void endSubscription();

    std::shared_ptr<NoticesShared> d;
    QPointer<WebSocketClient> m_client;
    QPointer<NoticesInterface> m_holder;
    QMetaObject::Connection m_holderConnection;
    NoticesThread *m_thread = nullptr;
    int m_subscriptionUid = 0;
    int m_joinTimeoutMs = DefaultJoinTimeoutMs;
};
