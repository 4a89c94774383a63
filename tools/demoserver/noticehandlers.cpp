/*
 * Keeps the server's notices, numbers them and delivers them to the sessions that subscribed.
 * Notices arise in observe(), which runs after simulation steps, in seed(), or from callers of
 * publish(), which stores them, plans a save and pushes them. Two counters run through it all:
 * m_lastId names new notices, and m_idUpdate grows with each published change, so a client can ask
 * for whatever is newer than the number it holds. A withdrawn notice stays in the store with its
 * removal time, so that clients can be told about it later.
 */
#include "noticehandlers.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include "addresshandlers.h"
#include "demoaccount.h"
#include "demopushlog.h"
#include "demoserver.h"
#include "demosession.h"
#include "demosimulation.h"
#include "geozonehandlers.h"
#include "packet.pb.h"

namespace {

// The object name under which of() finds the store among the server's children.
const char *const StoreName = "demoNotices";

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

} // namespace

// The store is a child of the server, which therefore deletes it. The timer is single-shot: a
// change starts it, and one save covers the changes made until it fires.
DemoNotices::DemoNotices(DemoServer &server)
    : QObject(&server)
    , m_server(server)
    , m_saveTimer(new QTimer(this))
{
    setObjectName(QLatin1String(StoreName));
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(StateSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &DemoNotices::saveState);
}

DemoNotices::~DemoNotices()
{
    // A running timer means changes that are not in the file yet. The server may itself be in
    // destruction here, so this path must keep to the store's own members, as saveState() does.
    if (m_saveTimer->isActive())
        saveState();
}

namespace {
const quint32 StateMagic = 0x4e4f5431; // "NOT1"
}

// Takes over the notices in the file, if there is one, and keeps the store in it from then on. A
// file that does not exist is a fresh start, not an error. One that cannot be read or understood
// gives false and leaves the store as it was.
bool DemoNotices::setStateFile(const QString &path, QString *error)
{
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        QDataStream in(&file);
        quint32 magic = 0;
        qint32 lastId = 0;
        qint32 idUpdate = 0;
        bool seeded = false;
        qint32 count = 0;
        in >> magic >> lastId >> idUpdate >> seeded >> count;
        // Collected apart from m_notices, so that a file that turns out to be broken halfway
        // replaces nothing.
        QMap<int, Stored> notices;
        // Stops at the first stream error, so a damaged count does not keep the loop running past
        // the end of the data.
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            qint32 idOrg = 0;
            QByteArray bytes;
            in >> idOrg >> bytes;
            Stored stored;
            stored.idOrg = idOrg;
            if (!stored.notice.ParseFromArray(bytes.constData(), bytes.size()))
                break;
            notices.insert(stored.notice.id(), stored);
        }
        // The size check also catches a notice that did not parse, where the loop broke off early,
        // and two records with the same id, which share one place in the map.
        if (magic != StateMagic || in.status() != QDataStream::Ok || notices.size() != count) {
            if (error)
                *error = QStringLiteral("%1 is not a notices state file").arg(path);
            return false;
        }
        m_notices = notices;
        // Once the examples have been made they are not made again after a restart, even if the
        // file holds no notices.
        m_seeded = m_seeded || seeded;
        // The last changes before a hard stop may not have reached the file.
        m_lastId = qMax(m_lastId, lastId + StateCounterMargin);
        // Suppose the file says 500 while a client has already seen 503. Without the margin the
        // next changes would be numbered 501 to 503, and onRequest() would withhold them from that
        // client as old.
        m_idUpdate = qMax(m_idUpdate, idUpdate + StateCounterMargin);
        qInfo() << "[DemoNotices] Read" << notices.size() << "notices from" << path << "; counters from" << m_idUpdate;
    }
    m_stateFile = path;
    // Saving at once shows right away whether the path can be written, and it stores the raised
    // counters, so that another restart counts on from them.
    return saveState();
}

bool DemoNotices::saveState()
{
    // Whoever asked for the save, the planned one is no longer needed. Without a state file there
    // is nothing to do, which counts as success.
    m_saveTimer->stop();
    if (m_stateFile.isEmpty())
        return true;
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a crash in
    // the middle leaves the previous state readable.
    QSaveFile file(m_stateFile);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "[DemoNotices] Cannot write" << m_stateFile << file.errorString();
        return false;
    }
    QDataStream out(&file);
    // setStateFile() reads these fields back in the same order and widths, so the two must be
    // changed together.
    out << StateMagic << qint32(m_lastId) << qint32(m_idUpdate) << m_seeded << qint32(m_notices.size());
    for (const Stored &stored : qAsConst(m_notices))
        out << qint32(stored.idOrg) << QByteArray::fromStdString(stored.notice.SerializeAsString());
    if (!file.commit()) {
        qWarning() << "[DemoNotices] Cannot write" << m_stateFile << file.errorString();
        return false;
    }
    return true;
}

// Puts the store into the state of a newly started server without ending the process. Changes
// still waiting are first written to the old file. Subscriptions are dropped as well, so clients
// have to ask again. With an empty path the store begins empty and keeps no file.
bool DemoNotices::restart(const QString &stateFile, QString *error)
{
    if (m_saveTimer->isActive())
        saveState();
    m_stateFile.clear();
    m_notices.clear();
    m_idUpdate = 0;
    m_lastId = 0;
    m_seeded = false;
    m_subscriptions.clear();
    m_geozones.clear();
    m_offline.clear();
    m_offlineNotice.clear();
    m_alarmNotice.clear();
    return stateFile.isEmpty() || setStateFile(stateFile, error);
}

quint32 DemoNotices::now() const
{
    // In seconds. A clock set in m_clock replaces the system's, and the notices' times and
    // lifetimes then follow it.
    return m_clock ? m_clock() : quint32(QDateTime::currentSecsSinceEpoch());
}

DemoNotices *DemoNotices::of(DemoServer &server)
{
    // Null until NoticeHandlers::install() has created the store for this server.
    return server.findChild<DemoNotices *>(QLatin1String(StoreName), Qt::FindDirectChildrenOnly);
}

bool DemoNotices::matches(const QString &pattern, const QString &channel)
{
    // Just the star is cut off and the dot stays: "geozones.*" matches "geozones.in" but neither
    // "geozones" nor "geozonesold". A pattern without the ending has to equal the channel name.
    if (pattern.endsWith(QLatin1String(".*")))
        return channel.startsWith(pattern.left(pattern.size() - 1));
    return channel == pattern;
}

// Stores new notices, changes to known ones and withdrawals alike, and returns their ids in the
// given order. The list is taken by value because ids and update numbers are written into it.
QList<int> DemoNotices::publish(QList<PBNotice> notices, int idOrg)
{
    QList<int> ids;
    for (PBNotice &notice : notices) {
        // Without a positive id the notice is new and gets the next one. A given id may lie above
        // the counter, which then moves up to it, so that a later new notice does not take the
        // same id.
        if (!notice.has_id() || notice.id() <= 0)
            notice.set_id(++m_lastId);
        m_lastId = qMax(m_lastId, notice.id());
        notice.set_idupdate(++m_idUpdate);
        auto it = m_notices.find(notice.id());
        if (notice.has_timeremoved() && it != m_notices.end()) {
            // A withdrawal keeps what the notice said.
            it->notice.set_timeremoved(notice.timeremoved());
            it->notice.set_idupdate(notice.idupdate());
        } else {
            // A known id without a removal time is replaced as a whole. A withdrawal of an id that
            // is not in the store is kept as it came.
            m_notices.insert(notice.id(), {notice, idOrg});
        }
        ids.append(notice.id());
    }
    // A running timer is not started again: under a steady flow of notices that would put the save
    // off without end.
    if (!m_stateFile.isEmpty() && !m_saveTimer->isActive())
        m_saveTimer->start();
    // push() looks the notices up in the store by id, so it has to come after all of them are
    // stored.
    push(ids);
    return ids;
}

int DemoNotices::publish(const PBNotice &notice, int idOrg)
{
    const QList<int> ids = publish(QList<PBNotice>{notice}, idOrg);
    return ids.value(0);
}

// False for an unknown notice and for one already withdrawn, whose first removal time is kept. The
// rest goes through publish(), which gives the withdrawal its own update number and sends it to
// the subscribers.
bool DemoNotices::withdraw(int id)
{
    const auto it = m_notices.constFind(id);
    if (it == m_notices.constEnd() || it->notice.has_timeremoved())
        return false;
    PBNotice withdrawal;
    withdrawal.set_id(id);
    withdrawal.set_timeremoved(now());
    publish(withdrawal, it->idOrg);
    return true;
}

// The counters go on, so that later notices still get numbers above those clients hold. m_seeded
// is set so that the next request does not fill the emptied store with examples. Nothing is pushed
// to the subscribers.
void DemoNotices::clear()
{
    m_notices.clear();
    m_offlineNotice.clear();
    m_alarmNotice.clear();
    m_seeded = true;
}

QList<PBNotice> DemoNotices::notices() const
{
    QList<PBNotice> list;
    for (const Stored &stored : m_notices)
        list.append(stored.notice);
    return list;
}

// The pointer leads into the store itself, so it should not be kept across a change of the
// notices.
const PBNotice *DemoNotices::notice(int id) const
{
    const auto it = m_notices.constFind(id);
    return it == m_notices.constEnd() ? nullptr : &it->notice;
}

int DemoNotices::subscriptionCount() const
{
    int n = 0;
    for (const auto &uids : m_subscriptions)
        n += uids.size();
    return n;
}

bool DemoNotices::reaches(const Stored &stored, const Subscription &subscription) const
{
    // Organisation 0 marks a notice for all organisations; any other reaches just the subscribers
    // of its own.
    if (stored.idOrg != 0 && stored.idOrg != subscription.idOrg)
        return false;
    const QString channel = text(stored.notice.channel());
    for (const QString &pattern : subscription.patterns) {
        if (matches(pattern, channel))
            return true;
    }
    return false;
}

void DemoNotices::onRequest(DemoSession &session, const PBPacket &request)
{
    PBGetNoticeList asked;
    if (!parseRequest(session, request, &asked))
        return;
    // The examples are made at the first request, before the reply is put together, so that it
    // already includes them.
    if (!m_seeded)
        seed();
    emit requestReceived(asked.subscribe());
    Subscription subscription;
    subscription.idOrg = session.user().idOrg;
    // Keyed by update number, which puts the reply in the order of the changes and lists a notice
    // once even if several of the asked patterns match it.
    QMap<int, PBNotice> changed;
    for (const PBNoticeChannel &channel : asked.channels()) {
        const QString pattern = text(channel.name());
        subscription.patterns.append(pattern);
        const int after = channel.idupdate();
        for (const Stored &stored : qAsConst(m_notices)) {
            // A notice published as change 12 and withdrawn as change 15 goes to a client that
            // holds 12, which has to remove it. A client that holds 0 has never seen it and is not
            // sent it.
            if (stored.notice.idupdate() <= after || (after == 0 && stored.notice.has_timeremoved()))
                continue;
            if (reaches(stored, Subscription{{pattern}, subscription.idOrg}))
                changed.insert(stored.notice.idupdate(), stored.notice);
        }
    }
    PBNoticeList reply;
    for (const PBNotice &notice : qAsConst(changed))
        *reply.add_notices() = notice;
    if (asked.subscribe()) {
        // Connected with a session's first subscription only; the one connection drops all of them
        // when the session closes.
        if (!m_subscriptions.contains(&session)) {
            connect(&session, &DemoSession::closed, this, [this](DemoSession *closed) { m_subscriptions.remove(closed); });
        }
        // Filed under the request's uid, which push() later puts on its packets. A request with
        // the same uid replaces the earlier subscription.
        m_subscriptions[&session].insert(request.uid(), subscription);
        session.subscribe(request.uid(), PTGetNoticeList);
    }
    session.reply(request, PTNoticeList, &reply);
}

void DemoNotices::push(const QList<int> &ids)
{
    for (DemoSession *session : m_server.sessions()) {
        if (!session->isAuthorized())
            continue;
        // A copy, so that a session which closes while being sent to, and is then removed from
        // m_subscriptions, does not change the map under this loop.
        const auto subscriptions = m_subscriptions.value(session);
        for (auto it = subscriptions.constBegin(); it != subscriptions.constEnd(); ++it) {
            PBNoticeList list;
            for (int id : ids) {
                const auto stored = m_notices.constFind(id);
                if (stored != m_notices.constEnd() && reaches(*stored, it.value()))
                    *list.add_notices() = stored->notice;
            }
            if (list.notices_size() == 0)
                continue;
            PBPacket packet;
            // Each subscription gets a packet of its own under the uid of the request that opened
            // it, which lets the client tell its subscriptions apart. A notice that two of them
            // match is sent for both.
            packet.set_uid(it.key());
            packet.set_type(PTNoticeList);
            packet.set_data(list.SerializeAsString());
            session->sendPacket(packet);
        }
    }
}

// Builds a notice but neither numbers nor stores it; that is left to publish(). For an unknown
// object the sender's name is empty and the position is left out.
PBNotice DemoNotices::objectNotice(int idDev, const QString &channel, int type, const QString &title,
                                   const QString &message, const QString &idEvent, bool important) const
{
    const DemoObject *object = m_server.account().object(idDev);
    PBNotice notice;
    notice.set_channel(channel.toStdString());
    notice.set_time(now());
    notice.set_type(type);
    notice.set_title(title.toStdString());
    notice.set_message(message.toStdString());
    QJsonObject sender{{QStringLiteral("name"), object ? object->name : QString()},
                       {QStringLiteral("idEvent"), idEvent}};
    if (object) {
        // Coordinates are sent as text with six decimals, so 37.6 becomes "37.600000".
        sender.insert(QStringLiteral("lon"), QString::number(object->state.lon, 'f', 6));
        sender.insert(QStringLiteral("lat"), QString::number(object->state.lat, 'f', 6));
    }
    if (important)
        sender.insert(QStringLiteral("important"), true);
    notice.set_senderdata(QJsonDocument(sender).toJson(QJsonDocument::Compact).toStdString());
    notice.set_receiverdata(
        QJsonDocument(QJsonObject{{QStringLiteral("idDev"), idDev}}).toJson(QJsonDocument::Compact).toStdString());
    return notice;
}

void DemoNotices::seed()
{
    m_seeded = true;
    int made = 0;
    // Removed objects and those without a route are passed over and do not count in made. The
    // first six others get one notice each, the three kinds taking turns, so each kind comes up
    // twice.
    for (const DemoObject &object : m_server.account().objects) {
        if (object.removed || object.route.isEmpty())
            continue;
        const QString name = object.name;
        QList<PBNotice> first;
        switch (made % 3) {
        case 0:
            first.append(objectNotice(object.idDev, QStringLiteral("geozones.in"), 1, QStringLiteral("Вход в геозону"),
                                      QStringLiteral("%1 вошёл в геозону").arg(name), QStringLiteral("500"), false));
            break;
        case 1:
            first.append(objectNotice(object.idDev, QStringLiteral("ovlex.speed"), 2, QStringLiteral("Превышение скорости"),
                                      QStringLiteral("%1 превысил скорость 60 км/ч").arg(name), QStringLiteral("505"),
                                      false));
            break;
        default:
            first.append(objectNotice(object.idDev, QStringLiteral("ovlex.fuel"), 0, QStringLiteral("Заправка"),
                                      QStringLiteral("%1: заправлено 40 л").arg(name), QStringLiteral("906"), false));
            break;
        }
        publish(first, object.idOrg);
        if (++made == 6)
            break;
    }
}

// Compares the objects with what was remembered from the step before and publishes the
// differences. Geozones and alarms are looked at for the moved objects, links and lifetimes for
// all.
void DemoNotices::observe(const QVector<int> &moved)
{
    DemoAccount &account = m_server.account();
    const quint32 time = now();
    for (int idDev : moved) {
        const DemoObject *object = account.object(idDev);
        if (!object || object->removed)
            continue;
        const QVector<int> inside = AddressHandlers::geozoneIdsAt(m_server, object->idOrg, object->state.lon,
                                                                  object->state.lat);
        const auto before = m_geozones.constFind(idDev);
        // The first time an object is seen its geozones are just remembered. Otherwise an object
        // that stood in a zone all along would be announced as entering it.
        if (before != m_geozones.constEnd()) {
            DemoGeozones *zones = DemoGeozones::of(m_server);
            auto zoneName = [&](int id) {
                return zones ? zones->org(object->idOrg).geozones.value(id).name : QString::number(id);
            };
            // With zones 1 and 2 before and 2 and 3 now, this loop announces the entry into 3 and
            // the next one the exit from 1; zone 2 gives nothing.
            for (int id : inside) {
                if (!before->contains(id))
                    publish(objectNotice(idDev, QStringLiteral("geozones.in"), 1, QStringLiteral("Вход в геозону"),
                                         QStringLiteral("%1 вошёл в геозону «%2»").arg(object->name, zoneName(id)),
                                         QStringLiteral("500"), false),
                            object->idOrg);
            }
            for (int id : *before) {
                if (!inside.contains(id))
                    publish(objectNotice(idDev, QStringLiteral("geozones.out"), 1, QStringLiteral("Выход из геозоны"),
                                         QStringLiteral("%1 покинул геозону «%2»").arg(object->name, zoneName(id)),
                                         QStringLiteral("501"), false),
                            object->idOrg);
            }
        }
        // Must follow both loops: before points at this entry, and after an earlier insert the new
        // list would be compared with itself.
        m_geozones.insert(idDev, inside);

        std::uniform_real_distribution<double> chance(0.0, 1.0);
        // A chance of 0.0005 means about one alarm in 2000 observed states. With 0 no random
        // number is drawn.
        if (m_alarmChance > 0 && chance(m_rng) < m_alarmChance) {
            PBNotice alarm = objectNotice(idDev, QStringLiteral("ovlex.alarm"), 3, QStringLiteral("Тревога"),
                                          QStringLiteral("%1: нажата тревожная кнопка").arg(object->name),
                                          QStringLiteral("701"), true);
            alarm.set_ttl(AlarmLifetimeSecs);
            const int standing = m_alarmNotice.value(idDev);
            if (standing != 0 && notice(standing) && !notice(standing)->has_timeremoved()) {
                // A second press while the alarm stands changes it.
                alarm.set_id(standing);
                alarm.set_message(QStringLiteral("%1: тревожная кнопка нажата повторно").arg(object->name).toStdString());
            }
            const int id = publish(alarm, object->idOrg);
            m_alarmNotice.insert(idDev, id);
            m_server.pushLog().importantNoticeSent(id);
        }
    }

    // Links lost and regained.
    for (const DemoObject &object : account.objects) {
        // An object not seen before counts as online, so one that is already offline at the first
        // step is reported then. The loop takes all objects because one that lost its link need
        // not be among the moved ones.
        const bool was = m_offline.value(object.idDev, false);
        m_offline.insert(object.idDev, object.offline);
        if (object.offline == was || object.removed)
            continue;
        if (object.offline) {
            m_offlineNotice.insert(
                object.idDev,
                publish(objectNotice(object.idDev, QStringLiteral("offline.link"), 2, QStringLiteral("Нет связи"),
                                     QStringLiteral("%1 не выходит на связь").arg(object.name), QStringLiteral("910"),
                                     false),
                        object.idOrg));
        } else if (const int id = m_offlineNotice.take(object.idDev)) {
            // take() gives 0 where no notice was remembered, for instance after clear(), and then
            // there is nothing to withdraw.
            withdraw(id);
        }
    }

    // Lifetimes that ended.
    QList<int> expired;
    // The ids are gathered first because withdraw() changes m_notices, which this loop is walking
    // through.
    for (const Stored &stored : qAsConst(m_notices)) {
        const PBNotice &n = stored.notice;
        // A lifetime of 0 never ends. With time 1000 and ttl 60 the notice still stands at 1060
        // and is withdrawn at the first step from 1061 on.
        if (!n.has_timeremoved() && n.ttl() > 0 && n.time() + quint32(n.ttl()) < time)
            expired.append(n.id());
    }
    for (int id : qAsConst(expired))
        withdraw(id);
}

namespace NoticeHandlers {

// Creates the store, which the server owns from then on, and connects it to the requests and to
// the simulation, which therefore has to exist already. With the store as the context object, the
// connection ends when the store is deleted.
void install(DemoServer &server)
{
    auto *store = new DemoNotices(server);
    server.registerHandler(PTGetNoticeList, [store](DemoSession &session, const PBPacket &request) {
        store->onRequest(session, request);
    });
    QObject::connect(server.simulation(), &DemoSimulation::stepped, store,
                     [store](const QVector<int> &states, const QVector<int> &) { store->observe(states); });
}

} // namespace NoticeHandlers
