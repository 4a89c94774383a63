#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <functional>
#include <random>

#include "notice.pb.h"

class DemoServer;
class DemoSession;

// The notice side of the demo server. PTGetNoticeList subscribes to the
// listed channel patterns ("name.*" every channel beginning with "name.",
// any other name that one channel): the first reply holds the organisation's
// notices on those channels changed after each pattern's idUpdate (the open
// ones only for 0), later pushes on the same uid carry every new, changed or
// withdrawn notice on them. One counter numbers every change.
//
// The simulation publishes notices of its own: an object entering or leaving
// a geozone ("geozones.in", "geozones.out"), going offline ("offline.link",
// withdrawn when it is back), an alarm button now and then ("ovlex.alarm",
// important, with a lifetime after which it is withdrawn; a second press
// while it stands changes it). Each carries in senderData the object's
// name, the event code and the position as texts, and in receiverData the
// object's id. Tests publish, change and withdraw notices through the store.
//
// A real server keeps its notices and counters when it restarts, and a client
// resumes its subscription from the highest idUpdate it holds. With a state
// file the store does the same: it is read at start and written a second
// after a change, and the counters go on well above what the file says (the
// last second before a hard stop may be missing), so a restarted server never
// hands out an id or idUpdate again.
class DemoNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr int AlarmLifetimeSecs = 600;
    // How far the counters go beyond the state file's at start.
    static constexpr int StateCounterMargin = 10000;
    static constexpr int StateSaveDelayMs = 1000;

    explicit DemoNotices(DemoServer &server);
    // Writes a change still waiting for the state file.
    ~DemoNotices() override;

    // The store installed on server; null before NoticeHandlers::install.
    static DemoNotices *of(DemoServer &server);

    // Publishes the notices in one push: each gets the next idUpdate, one
    // without id a new id, and idOrg 0 reaches every organisation. A notice
    // with timeRemoved set withdraws the stored one of that id. Returns the ids.
    QList<int> publish(QList<PBNotice> notices, int idOrg = 0);
    int publish(const PBNotice &notice, int idOrg = 0);
    // Withdraws a stored notice now; false for an unknown or withdrawn id.
    bool withdraw(int id);
    // Forgets every notice; the store is not filled with examples afterwards.
    void clear();
    // Publishes the account's example notices. The first request does so
    // once by itself unless the store was cleared before.
    void seed();

    // Looks at the objects after a simulation step: geozones entered and left,
    // links lost and regained, alarms, lifetimes that ended.
    void observe(const QVector<int> &moved);
    void setAlarmChance(double chance) { m_alarmChance = chance; }
    // The clock (seconds since 1970) of the notices' times, withdrawals and
    // lifetimes; the system's unless set (a test's servers live minutes apart
    // in seconds).
    void setClock(std::function<quint32()> clock) { m_clock = std::move(clock); }
    quint32 now() const;

    // Reads the notices and counters kept in path, then keeps them there.
    // False, with the store unchanged, when an existing file cannot be read.
    bool setStateFile(const QString &path, QString *error = nullptr);
    // Writes the state file now (also done a second after each change).
    bool saveState();
    // Starts over as the server process starting anew would (tests call it
    // between DemoServer::close() and listen() on the same port): every
    // notice, counter and subscription forgotten, the examples published
    // again at the first request. Without a state file its ids and counters
    // start from scratch; with one it is restored from that copy. A change
    // still waiting for the old state file is written first.
    bool restart(const QString &stateFile = QString(), QString *error = nullptr);

    QList<PBNotice> notices() const;
    const PBNotice *notice(int id) const;
    int lastIdUpdate() const { return m_idUpdate; }
    int subscriptionCount() const;

    static bool matches(const QString &pattern, const QString &channel);

    // PTGetNoticeList.
    void onRequest(DemoSession &session, const class PBPacket &request);

signals:
    // A PTGetNoticeList request arrived (subscribe: a subscription, not a
    // one-shot request), before it is answered: a test publishes here what
    // the server holds at the moment a client resubscribes.
    void requestReceived(bool subscribe);

private:
    struct Stored
    {
        PBNotice notice;
        int idOrg = 0;
    };
    struct Subscription
    {
        QStringList patterns;
        int idOrg = 0;
    };

    void push(const QList<int> &ids);
    bool reaches(const Stored &stored, const Subscription &subscription) const;
    PBNotice objectNotice(int idDev, const QString &channel, int type, const QString &title,
                          const QString &message, const QString &idEvent, bool important) const;

    DemoServer &m_server;
    QMap<int, Stored> m_notices;
    int m_idUpdate = 0;
    int m_lastId = 0;
    bool m_seeded = false;
    QHash<DemoSession *, QHash<int, Subscription>> m_subscriptions;
    // What the objects looked like after the last step.
    QHash<int, QVector<int>> m_geozones;
    QHash<int, bool> m_offline;
    QHash<int, int> m_offlineNotice;
    QHash<int, int> m_alarmNotice;
    double m_alarmChance = 0.0005;
    QString m_stateFile;
    class QTimer *m_saveTimer = nullptr;
    std::mt19937 m_rng{7};
    std::function<quint32()> m_clock;
};

namespace NoticeHandlers {

void install(DemoServer &server);

}
