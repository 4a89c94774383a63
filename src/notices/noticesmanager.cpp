#include "notices/noticesmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QWaitCondition>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <deque>

#include "general/sharednames.h"
#include "general/threadconnection.h"
#include "stores/noticestore.h"
#include "notices/noticesinterface.h"
#include "packet.pb.h"
#include "websocketclient/websocketclient.h"

namespace {
const QString WorkerConnection = SharedNames::NoticesDatabase;
}

// What the GUI thread and the notices thread share; everything but run is
// guarded by mutex.
class NoticesShared
{
public:
    // Raised by every reset: a thread of an older run leaves. It comes before
    // the mutex: with the mutex first, QMutexLocker's null check of it reads
    // to GCC 12 as a null check of the whole object, and the atomic loads
    // after it get a false -Wstringop-overflow warning.
    std::atomic<quint64> run{1};
    QMutex mutex;
    QWaitCondition wake;
    std::deque<NoticesTask> tasks;
    // Raised whenever the list starts over: batches of an older sequence are dropped.
    quint64 sequence = 1;
    // What the subscription of this run asked for, per listen pattern: a
    // notice at or below it shows that the server's counters went back.
    NoticeStore::ResumePoints asked;
    // A subscription from the server's start is queued or made: a second
    // one would bring nothing more.
    bool fromStartAsked = false;
    bool hasAccount = false;
    QStringList channels;
    NoticeStore::Cursor cursor;
    int uidCounter = 0;
    // The next load forgets the display uids of an earlier list first.
    bool clearUids = false;
    // Notices stored with a higher seq arrived after the list started and
    // are new; -1 until the list's first load has fixed it (all new).
    int newAfter = -1;
    // The next load that comes back from the cache fixes newAfter.
    bool newAfterWanted = false;
    // A load is being run by the thread.
    bool loadRunning = false;
    // A task is being run by the thread (it is not waiting for one).
    bool working = false;
    // The list has more open notices than the last batch held: the next
    // load is queued once the window has taken that batch, so batches never
    // pile up faster than the window shows them.
    bool loadHeld = false;
    bool heldRestore = false;
    QString mainConnection = SharedNames::MainDatabase;
    // What the thread opens: read from mainConnection on the GUI thread each
    // time a thread is started.
    DatabaseSource source;
    std::function<qint64()> clock;
    // Where the thread's results go; null once the manager is gone.
    NoticesManager *receiver = nullptr;
    // The open connection of the current run's thread, for interrupting it.
    sqlite3 *handle = nullptr;

    // Runs f on the GUI thread with the manager, unless the manager is gone.
    template<typename F>
    void post(F f)
    {
        QMutexLocker locker(&mutex);
        if (NoticesManager *manager = receiver)
            QMetaObject::invokeMethod(manager, [manager, f] { f(manager); }, Qt::QueuedConnection);
    }
};

// The thread of one run. It ends when its run ends.
class NoticesThread : public QThread
{
public:
    NoticesThread(std::shared_ptr<NoticesShared> shared, quint64 run)
        : d(std::move(shared))
        , m_run(run)
    {
    }
    bool isStale() const { return d->run != m_run; }

protected:
    void run() override;

private:
    bool openConnection(ThreadConnection &connection);
    void runLoad(NoticeStore &cache, const NoticesTask &task, quint64 sequence, const NoticeStore::Cursor &cursor,
                 int uidCounter, bool clearUids, int newAfter);

    std::shared_ptr<NoticesShared> d;
    const quint64 m_run;
};

namespace {

// Threads that did not stop within the join time-out, deleted once they have
// ended. GUI thread only.
QList<NoticesThread *> &orphans()
{
    static QList<NoticesThread *> threads;
    return threads;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

} // namespace

bool NoticesThread::openConnection(ThreadConnection &connection)
{
    DatabaseSource source;
    {
        QMutexLocker locker(&d->mutex);
        source = d->source;
    }
    // The connection name is new for each thread, so a thread left to end on
    // its own never shares it with the next.
    if (connection.open(source))
        return true;
    qWarning() << "[NoticesManager] Cannot open the cache:" << connection.lastError();
    return false;
}

void NoticesThread::run()
{
    qDebug() << "[NoticesManager] Start";
    ThreadConnection connection(WorkerConnection);
    openConnection(connection);
    QSqlDatabase db = connection.database();
    sqlite3 *const handle = handleOf(db);
    {
        QMutexLocker locker(&d->mutex);
        if (!isStale())
            d->handle = handle;
    }
    {
        NoticeStore cache(connection.name(), [this] { return isStale(); });
        forever {
            NoticesTask task;
            quint64 sequence = 0;
            NoticeStore::Cursor cursor;
            int uidCounter = 0;
            bool clearUids = false;
            int newAfter = -1;
            QStringList channels;
            NoticeStore::ResumePoints asked;
            {
                QMutexLocker locker(&d->mutex);
                d->working = false;
                while (!isStale() && (d->tasks.empty() || !d->hasAccount))
                    d->wake.wait(&d->mutex);
                if (isStale())
                    break;
                d->working = true;
                task = std::move(d->tasks.front());
                d->tasks.pop_front();
                sequence = d->sequence;
                cursor = d->cursor;
                uidCounter = d->uidCounter;
                channels = d->channels;
                asked = d->asked;
                if (task.type == NoticesTask::Load) {
                    clearUids = d->clearUids;
                    d->clearUids = false;
                    d->loadRunning = true;
                    // The first load of a list tells what was there before it.
                    if (task.restore && d->newAfterWanted) {
                        d->newAfterWanted = false;
                        d->newAfter = -2;
                    }
                    newAfter = d->newAfter;
                }
            }
            const quint64 run = m_run;
            qDebug() << "[NoticesManager] Task" << int(task.type);
            switch (task.type) {
            case NoticesTask::Load:
                runLoad(cache, task, sequence, cursor, uidCounter, clearUids, newAfter);
                {
                    QMutexLocker locker(&d->mutex);
                    d->loadRunning = false;
                }
                break;
            case NoticesTask::Store: {
                if (task.census && task.payload) {
                    // What the clean removes the census does not bring back
                    // (nor take for a sign of the server's counters).
                    std::function<qint64()> clock;
                    {
                        QMutexLocker locker(&d->mutex);
                        clock = d->clock;
                    }
                    NoticeStore::dropOutlived(task.payload.get(),
                                              clock ? clock() : QDateTime::currentSecsSinceEpoch());
                }
                const bool updated = task.payload && task.payload->notices_size() > 0;
                NoticeStore::StoreResult stored;
                if (updated) {
                    stored = cache.store(*task.payload, asked);
                    if (!stored && isStale())
                        break;
                }
                task.payload.reset();
                const bool wentBack = stored.countersWentBack;
                if (wentBack) {
                    // What the subscription asked after belongs to the
                    // server's earlier numbering: the notices of its present
                    // life still to be stored (pushes, the census) come below
                    // it, and taken for the sign again they would make the
                    // rows just stored stale too.
                    QMutexLocker locker(&d->mutex);
                    if (!isStale())
                        d->asked.clear();
                }
                d->post([run, updated, wentBack](NoticesManager *manager) {
                    manager->onStored(run, updated, wentBack);
                });
                break;
            }
            case NoticesTask::Clean: {
                std::function<qint64()> clock;
                {
                    QMutexLocker locker(&d->mutex);
                    clock = d->clock;
                }
                cache.clean(task.atStart, cursor.seq,
                            clock ? clock() : QDateTime::currentSecsSinceEpoch());
                break;
            }
            case NoticesTask::Subscribe: {
                if (channels.isEmpty()) {
                    qWarning() << "[NoticesManager] Notice channels list is empty";
                    d->post([run](NoticesManager *manager) {
                        manager->onSubscriptionReady(run, false, QByteArray(), QByteArray());
                    });
                    break;
                }
                const PBGetNoticeList subscription = cache.subscription(channels, task.fromStart);
                const NoticeStore::ResumePoints points = NoticeStore::resumePoints(subscription);
                {
                    QMutexLocker locker(&d->mutex);
                    if (!isStale())
                        d->asked = points;
                }
                // Resumed after what the cache holds, the subscription does
                // not show what a server whose counters went back (restarted
                // from scratch, restored from a copy) already holds: the
                // census asks for that, so that it comes now, not with the
                // server's next push.
                const bool resumed = std::any_of(points.cbegin(), points.cend(),
                                                 [](const QPair<QString, int> &point) { return point.second > 0; });
                const QByteArray request = QByteArray::fromStdString(subscription.SerializeAsString());
                const QByteArray census =
                    resumed ? QByteArray::fromStdString(NoticeStore::census(channels).SerializeAsString()) : QByteArray();
                d->post([run, request, census](NoticesManager *manager) {
                    manager->onSubscriptionReady(run, true, request, census);
                });
                break;
            }
            }
        }
    }
    {
        QMutexLocker locker(&d->mutex);
        if (d->handle == handle)
            d->handle = nullptr;
    }
    db = QSqlDatabase();
    connection.close();
    qDebug() << "[NoticesManager] Exit";
}

void NoticesThread::runLoad(NoticeStore &cache, const NoticesTask &task, quint64 sequence,
                            const NoticeStore::Cursor &cursor, int uidCounter, bool clearUids, int newAfter)
{
    if (clearUids)
        cache.clearDisplayUids();
    if (newAfter == -2) {
        newAfter = cache.lastSeq();
        QMutexLocker locker(&d->mutex);
        if (!isStale() && d->sequence == sequence)
            d->newAfter = newAfter;
    }
    // The first batch of a list also brings what still waits for an
    // acknowledgement though the operator closed it in the list.
    NoticeStore::Batch batch = cache.load(cursor, uidCounter, NoticeStore::BatchSize, clearUids);
    if (batch.stopped)
        return;
    for (NoticeRecord &notice : batch.notices)
        notice.isNew = notice.seq > newAfter;
    {
        QMutexLocker locker(&d->mutex);
        // The list was started over while this batch was read: the new
        // sequence loads everything again from its own start.
        if (isStale() || d->sequence != sequence)
            return;
        d->cursor = batch.cursor;
        d->uidCounter = batch.uidCounter;
        if (batch.more) {
            d->loadHeld = true;
            d->heldRestore = task.restore;
        } else {
            NoticesTask clean;
            clean.type = NoticesTask::Clean;
            d->tasks.push_back(std::move(clean));
        }
    }
    const quint64 run = m_run;
    d->post([run, sequence, batch](NoticesManager *manager) {
        manager->onLoaded(run, sequence, batch.withdrawnUids, batch.withdrawnLocalIds, batch.notices);
    });
}

NoticesManager::NoticesManager(WebSocketClient *client, UserAccount *account, QObject *parent)
    : QObject(parent)
    , d(std::make_shared<NoticesShared>())
    , m_client(client)
{
    // The worker thread does not run yet.
    d->hasAccount = account != nullptr;
    qRegisterMetaType<NoticeRecords>("NoticeRecords");
    d->receiver = this;
    connect(this, &NoticesManager::taskComplited, this, &NoticesManager::onTaskComplited);
}

NoticesManager::~NoticesManager()
{
    qDebug() << Q_FUNC_INFO;
    reset();
    waitStopped(m_joinTimeoutMs);
    {
        QMutexLocker locker(&d->mutex);
        d->receiver = nullptr;
        d->tasks.clear();
    }
    reapOrphans();
}

void NoticesManager::setNoticesInterface(NoticesInterface *holder)
{
    disconnect(m_holderConnection);
    m_holder = holder;
    if (holder)
        m_holderConnection = connect(holder, &NoticesInterface::listenChannelsChanged, this, &NoticesManager::restart);
}

void NoticesManager::setDatabaseName(const QString &connectionName)
{
    QMutexLocker locker(&d->mutex);
    d->mainConnection = connectionName;
}

void NoticesManager::setClock(std::function<qint64()> clock)
{
    QMutexLocker locker(&d->mutex);
    d->clock = std::move(clock);
}

void NoticesManager::startManager()
{
    if (!m_client || !m_holder || !m_client->isAuth()) {
        qDebug() << "[NoticesManager] Not started: no connection, no channel list or no login";
        return;
    }
    qDebug() << Q_FUNC_INFO;
    clearQueue(true);
    {
        QMutexLocker locker(&d->mutex);
        d->channels = m_holder->listenChannels();
        NoticesTask clean;
        clean.type = NoticesTask::Clean;
        clean.atStart = true;
        d->tasks.push_back(std::move(clean));
        NoticesTask subscribe;
        subscribe.type = NoticesTask::Subscribe;
        d->tasks.push_back(std::move(subscribe));
        NoticesTask load;
        load.restore = true;
        d->tasks.push_back(std::move(load));
    }
    ensureThread();
}

void NoticesManager::reset()
{
    qDebug() << Q_FUNC_INFO;
    {
        QMutexLocker locker(&d->mutex);
        ++d->run;
        d->tasks.clear();
        d->asked.clear();
        d->fromStartAsked = false;
        d->cursor = NoticeStore::Cursor();
        d->uidCounter = 0;
        ++d->sequence;
        d->clearUids = true;
        d->loadHeld = false;
        d->newAfter = -1;
        d->newAfterWanted = true;
        // A long statement (a compaction, a busy retry) ends at once.
        if (d->handle)
            sqlite3_interrupt(d->handle);
        d->wake.wakeAll();
    }
    endSubscription();
}

void NoticesManager::restart()
{
    qDebug() << "[NoticesManager] The channel list changed:" << (m_holder ? m_holder->listenChannels() : QStringList());
    reset();
    waitStopped(m_joinTimeoutMs);
    emit restarted();
    startManager();
}

void NoticesManager::clearQueue(bool keepStores)
{
    QMutexLocker locker(&d->mutex);
    // A subscription from the server's start belongs to the run, not to the
    // list: it stays.
    std::deque<NoticesTask> kept;
    for (NoticesTask &task : d->tasks) {
        if ((keepStores && task.type == NoticesTask::Store)
            || (task.type == NoticesTask::Subscribe && task.fromStart))
            kept.push_back(std::move(task));
    }
    d->tasks.swap(kept);
    d->cursor = NoticeStore::Cursor();
    d->uidCounter = 0;
    ++d->sequence;
    d->clearUids = true;
    d->loadHeld = false;
    d->newAfter = -1;
    d->newAfterWanted = true;
}

void NoticesManager::addTask(NoticesTask task)
{
    {
        QMutexLocker locker(&d->mutex);
        d->tasks.push_back(std::move(task));
    }
    ensureThread();
}

void NoticesManager::addTask(NoticesTask::Type type, bool restore)
{
    NoticesTask task;
    task.type = type;
    task.restore = restore;
    addTask(std::move(task));
}

QList<int> NoticesManager::queuedTasks() const
{
    QMutexLocker locker(&d->mutex);
    QList<int> types;
    for (const NoticesTask &task : d->tasks)
        types.append(task.type);
    return types;
}

bool NoticesManager::isIdle() const
{
    QMutexLocker locker(&d->mutex);
    return d->tasks.empty() && !d->working;
}

bool NoticesManager::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void NoticesManager::ensureThread()
{
    reapOrphans();
    // A reset that was not waited for: its thread is joined before the next one starts.
    if (m_thread && m_thread->isStale())
        waitStopped(m_joinTimeoutMs);
    if (m_thread && m_thread->isRunning()) {
        QMutexLocker locker(&d->mutex);
        d->wake.wakeAll();
        return;
    }
    {
        QMutexLocker locker(&d->mutex);
        d->source = DatabaseSource::of(d->mainConnection);
    }
    if (!m_thread) {
        m_thread = new NoticesThread(d, d->run);
        connect(m_thread, &QThread::started, this, &NoticesManager::threadStarted);
        connect(m_thread, &QThread::finished, this, &NoticesManager::threadFinished);
    }
    m_thread->start(QThread::InheritPriority);
}

bool NoticesManager::waitStopped(int timeoutMs)
{
    reapOrphans();
    if (!m_thread)
        return true;
    if (!m_thread->isStale()) {
        qWarning() << "[NoticesManager] The thread of a running list is not waited for; reset it first";
        return false;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    if (m_thread->wait(ulong(qMax(0, timeoutMs)))) {
        qDebug() << "[NoticesManager] Thread stopped in" << elapsed.elapsed() << "ms";
        delete m_thread;
        m_thread = nullptr;
        return true;
    }
    qWarning() << "[NoticesManager] The thread did not stop within" << timeoutMs
               << "ms; it is left to end on its own and its results are dropped";
    disconnect(m_thread, nullptr, this, nullptr);
    orphans().append(m_thread);
    m_thread = nullptr;
    return false;
}

void NoticesManager::reapOrphans()
{
    QList<NoticesThread *> &threads = orphans();
    for (auto it = threads.begin(); it != threads.end();) {
        if ((*it)->isFinished()) {
            qDebug() << "[NoticesManager] A thread left to end on its own has ended";
            delete *it;
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

int NoticesManager::threadsLeft()
{
    reapOrphans();
    return orphans().size();
}

void NoticesManager::endSubscription()
{
    if (m_subscriptionUid != 0 && m_client)
        m_client->unsubscribe(this, m_subscriptionUid);
    m_subscriptionUid = 0;
}

void NoticesManager::onSubscriptionReady(quint64 run, bool hasChannels, const QByteArray &request,
                                         const QByteArray &census)
{
    if (run != d->run)
        return;
    endSubscription();
    if (!hasChannels || !m_client)
        return;
    PBGetNoticeList message;
    message.ParseFromArray(request.constData(), request.size());
    m_subscriptionUid = m_client->subscribe(PTGetNoticeList, message, this,
                                            [this](const PBPacket &packet) { onPacket(packet, false); });
    if (m_subscriptionUid == 0) {
        qWarning() << "[NoticesManager] The notices subscription was refused; it is made again at the next start";
        return;
    }
    if (census.isEmpty())
        return;
    // After the subscription, so that what the server publishes meanwhile
    // is pushed or in the census reply.
    PBGetNoticeList everything;
    everything.ParseFromArray(census.constData(), census.size());
    m_client->request(PTGetNoticeList, everything, this, [this, run](const PBPacket &packet) {
        if (run == d->run)
            onPacket(packet, true);
    });
}

void NoticesManager::onPacket(const PBPacket &packet, bool census)
{
    if (packet.errorcode() != 0) {
        qWarning() << "[NoticesManager] Notices not delivered:" << packet.errorcode()
                   << QString::fromStdString(packet.errorstring());
        return;
    }
    auto list = std::make_unique<PBNoticeList>();
    if (!list->ParseFromString(packet.data())) {
        qWarning() << "[NoticesManager] Dropped a notices packet that does not parse (" << packet.data().size()
                   << "bytes)";
        return;
    }
    NoticesTask task;
    task.type = NoticesTask::Store;
    task.census = census;
    task.payload = std::move(list);
    addTask(std::move(task));
}

void NoticesManager::onStored(quint64 run, bool updated, bool countersWentBack)
{
    if (run != d->run)
        return;
    if (countersWentBack)
        reloadFromServerStart();
    emit taskComplited(NoticesTask::Store, updated);
}

void NoticesManager::reloadFromServerStart()
{
    {
        QMutexLocker locker(&d->mutex);
        // A subscription from the server's start already brings everything.
        if (d->fromStartAsked)
            return;
        d->fromStartAsked = true;
    }
    qWarning() << "[NoticesManager] The server's notice counters went back below ours (a server restored from a"
                  " copy or restarted from scratch): its notices are loaded again from its start";
    emit countersWentBack();
    NoticesTask subscribe;
    subscribe.type = NoticesTask::Subscribe;
    subscribe.fromStart = true;
    addTask(std::move(subscribe));
}

void NoticesManager::onLoaded(quint64 run, quint64 sequence, const QList<int> &withdrawnUids,
                              const QList<int> &withdrawnLocalIds, const NoticeRecords &notices)
{
    {
        QMutexLocker locker(&d->mutex);
        if (run != d->run || sequence != d->sequence)
            return;
    }
    for (int localId : withdrawnLocalIds)
        emit noticeWithdrawn(localId);
    for (int uid : withdrawnUids)
        emit removeNotice(uid, false);
    emit newNotices(notices);
    emit taskComplited(NoticesTask::Load, true);
    // The window has taken the batch: the thread may read the next one.
    bool resume = false;
    {
        QMutexLocker locker(&d->mutex);
        if (run == d->run && sequence == d->sequence && d->loadHeld) {
            d->loadHeld = false;
            NoticesTask next;
            next.type = NoticesTask::Load;
            next.restore = d->heldRestore;
            d->tasks.push_back(std::move(next));
            resume = true;
        }
    }
    if (resume)
        ensureThread();
}

void NoticesManager::onTaskComplited(int task, bool updated)
{
    if (task == NoticesTask::Store && updated)
        requestLoad();
}

void NoticesManager::requestLoad()
{
    {
        QMutexLocker locker(&d->mutex);
        // A load still to come reads everything beyond the list's position,
        // what was just stored too: a storm of pushes costs one load, not one
        // per push.
        if (d->loadRunning || d->loadHeld)
            return;
        for (const NoticesTask &task : d->tasks) {
            if (task.type == NoticesTask::Load)
                return;
        }
    }
    addTask(NoticesTask::Load, false);
}
