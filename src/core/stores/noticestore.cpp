#include "stores/noticestore.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>

#include <algorithm>

#include "general/sqlquery.h"
#include "notice.pb.h"

namespace {

const QString Tag = QStringLiteral("NoticeStore");

// Insert and update of a standing notice bind the same values in the same
// order: channel, channel_tag, tm, type, title, message, sender_data,
// receiver_data, ttl, id_update, seq, then the server id (insert), or the
// reopening flag, the unchanged flag, id_update again and the row (update).
const QString InsertStandingSql = QStringLiteral(
    "insert into notices (id_user, channel, channel_tag, tm, type, title, message, sender_data, receiver_data,"
    " ttl, id_update, seq, id) values (0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// A changed notice keeps its display uid, closed mark and acknowledgement
// (which then no longer matches its version); a changed important one that
// the operator closed is listed again, since it pops up to be acknowledged.
// One sent again unchanged (the same time and texts under a higher number)
// keeps its place in the order of arrival (a NULL seq) and its
// acknowledgement.
const QString UpdateStandingSql = QStringLiteral(
    "update notices set id_user = 0, channel = ?, channel_tag = ?, tm = ?, type = ?, title = ?, message = ?,"
    " sender_data = ?, receiver_data = ?, ttl = ?, id_update = ?, seq = coalesce(?, seq),"
    " f_closed = case when ? then 0 else f_closed end,"
    " acked_id_update = case when ? and acked_id_update = id_update and acked_tm = tm then ? else acked_id_update"
    " end where local_id = ?");
// The very notice of a stale row, sent again by the server: the row is the
// present life's again and keeps what the operator did with it, its
// acknowledgement too when it counted, whatever the server numbers it now.
const QString ReviveSql = QStringLiteral(
    "update notices set f_stale = 0, acked_id_update = case when acked_id_update = id_update and acked_tm = tm"
    " then ? else acked_id_update end, id_update = ? where local_id = ?");
// Withdrawals bind channel, channel_tag, tm_removed, id_update, seq, then the
// server id (insert) or the row (update).
const QString InsertWithdrawnSql = QStringLiteral(
    "insert into notices (channel, channel_tag, tm_removed, id_update, seq, id) values (?, ?, ?, ?, ?, ?)");
const QString UpdateWithdrawnSql = QStringLiteral(
    "update notices set channel = ?, channel_tag = ?, tm_removed = ?, id_update = ?, seq = ?, f_stale = 0"
    " where local_id = ?");
// The notice of the server's present life under an id, and a row of an
// earlier life that holds this very notice still standing (the newest such).
const QString LiveSql = QStringLiteral(
    "select local_id, id_update, tm, channel, tm_removed, title, message from notices where id = ? and f_stale = 0"
    " order by local_id desc limit 1");
const QString StaleMatchSql = QStringLiteral(
    "select local_id from notices where id = ? and f_stale = 1 and tm_removed is null and channel = ? and tm = ?"
    " and title = ? and message = ? order by local_id desc limit 1");

const QString LoadSql = QStringLiteral(
    "select channel, channel_tag, tm, type, title, message, sender_data, receiver_data, ttl, tm_removed,"
    " id_update, id, uid, (acked_id_update = id_update and acked_tm = tm), seq, local_id, f_front from notices"
    " where f_closed = 0 and (seq, local_id) > (?, ?) order by seq, local_id limit ?");
// The important notices the operator closed in the list without
// acknowledging them: they still wait in the important-notice band.
const QString WaitingSql = QStringLiteral(
    "select channel, channel_tag, tm, type, title, message, sender_data, receiver_data, ttl, tm_removed,"
    " id_update, id, uid, (acked_id_update = id_update and acked_tm = tm), seq, local_id, f_front from notices"
    " where f_closed = 1 and tm_removed is null and instr(sender_data, '\"important\":') > 0"
    " and coalesce(acked_id_update = id_update and acked_tm = tm, 0) = 0 order by seq, local_id");
// Closed notices on display (waiting in that window) that the server withdrew since the cursor.
const QString ClosedWithdrawnSql = QStringLiteral(
    "select uid, local_id from notices where f_closed = 1 and (seq, local_id) > (?, ?) and tm_removed is not null"
    " and uid is not null");
const QString MoreSql =
    QStringLiteral("select 1 from notices where f_closed = 0 and (seq, local_id) > (?, ?) limit 1");

enum LoadColumn {
    Channel,
    ChannelTag,
    Time,
    Type,
    Title,
    Message,
    SenderData,
    ReceiverData,
    Ttl,
    TimeRemoved,
    IdUpdate,
    Id,
    Uid,
    Acked,
    Seq,
    LocalId,
    Front
};

// The notice of the server's present life that the cache holds under an id.
struct Held
{
    bool exists = false;
    int localId = 0;
    int idUpdate = 0;
    qint64 time = 0;
    QString channel;
    QString title;
    QString message;
    bool withdrawn = false;

    // The very notice: the same version with the same texts.
    bool holds(const PBNotice &notice) const
    {
        return exists && !withdrawn && idUpdate == notice.idupdate() && time == qint64(notice.time())
            && title == QString::fromStdString(notice.title()) && message == QString::fromStdString(notice.message());
    }
};

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// The notice's time, for telling its versions apart, where it carries one:
// a withdrawal may name its notice by id and channel alone.
bool carriesTime(const PBNotice &notice)
{
    return !notice.has_timeremoved() || (notice.has_time() && notice.time() != 0);
}

// The notice is this version of the held one, or an older version of it.
bool isKnownVersion(const PBNotice &notice, const Held &held)
{
    if (!held.exists)
        return false;
    const bool withdrawal = notice.has_timeremoved();
    if (held.idUpdate == notice.idupdate())
        return withdrawal ? held.withdrawn : held.holds(notice);
    return held.idUpdate > notice.idupdate() && held.channel == text(notice.channel())
        && (!carriesTime(notice) || qint64(notice.time()) <= held.time);
}

// The lowest idUpdate the subscription asked after among the patterns that
// take the channel; -1 when none does (or nothing is known of the request).
int askedAfter(const NoticeStore::ResumePoints &asked, const QString &channel)
{
    int lowest = -1;
    for (const auto &point : asked) {
        if (NoticeStore::patternMatches(point.first, channel) && (lowest < 0 || point.second < lowest))
            lowest = point.second;
    }
    return lowest;
}

// A later version of the held notice: numbered higher on the same channel,
// and never older than the version held. A withdrawal that carries its
// notice's time is one too only when that notice is no older: a server
// restored from a copy withdraws the notices of its copy under ids that a
// server started from scratch has handed out since to later ones.
bool isNewerVersion(const PBNotice &notice, const Held &held)
{
    return held.exists && held.idUpdate < notice.idupdate() && held.channel == text(notice.channel())
        && (!carriesTime(notice) || qint64(notice.time()) >= held.time);
}

// A server whose counters go on sends nothing at or below what the
// subscription asked after, never an id for another notice than the one it
// numbered so before, and never again a notice of an earlier life under the
// id of one of this life (earlierLife: the cache holds that very notice in a
// stale row).
bool showsCountersWentBack(const PBNotice &notice, const Held &held, bool earlierLife,
                           const NoticeStore::ResumePoints &asked)
{
    if (isKnownVersion(notice, held))
        return false;
    // Asked after 0: everything the server has comes, nothing lies below.
    const int after = askedAfter(asked, text(notice.channel()));
    if (after > 0 && notice.idupdate() <= after)
        return true;
    return held.exists && (earlierLife || !isNewerVersion(notice, held));
}

QVariant nullableInt(bool present, qint64 value)
{
    return present ? QVariant(value) : QVariant(QVariant::LongLong);
}

// The notice of a loaded row, its sender data read.
NoticeRecord noticeOf(const QSqlQuery &row, int uid)
{
    NoticeRecord notice;
    notice.uid = uid;
    notice.localId = row.value(LocalId).toInt();
    notice.id = row.value(Id).toInt();
    notice.idUpdate = row.value(IdUpdate).toInt();
    notice.time = row.value(Time).toLongLong();
    notice.seq = row.value(Seq).toInt();
    notice.channel = row.value(Channel).toString();
    notice.hasChannelTag = !row.isNull(ChannelTag);
    notice.channelTag = row.value(ChannelTag).toInt();
    notice.type = row.value(Type).toInt();
    notice.title = row.value(Title).toString();
    notice.message = row.value(Message).toString();
    notice.senderData = row.value(SenderData).toString();
    notice.receiverData = row.value(ReceiverData).toString();
    notice.ttl = row.value(Ttl).toInt();
    notice.acknowledged = row.value(Acked).toInt() != 0;
    notice.front = row.value(Front).toInt() != 0;
    notice.readSenderData();
    return notice;
}

} // namespace

NoticeStore::NoticeStore(const QString &connectionName, StopRequested stopRequested)
    : m_db(QSqlDatabase::database(connectionName, false))
    , m_stopRequested(std::move(stopRequested))
{
}

QString NoticeStore::channelPrefix(const QString &pattern)
{
    return pattern.endsWith(QLatin1String(".*")) ? pattern.left(pattern.size() - 1) : QString();
}

int NoticeStore::channelIdUpdate(const QString &pattern)
{
    const QString prefix = channelPrefix(pattern);
    SqlQuery query(&m_db, Tag);
    if (prefix.isEmpty()) {
        query.prepare(QStringLiteral("select max(id_update) from notices where channel = ? and f_stale = 0"));
        query.bindValue(0, pattern);
    } else {
        // A literal prefix: LIKE would read "_" and "%" as wildcards and ignore case.
        query.prepare(QStringLiteral(
            "select max(id_update) from notices where substr(channel, 1, length(?)) = ? and f_stale = 0"));
        query.bindValue(0, prefix);
        query.bindValue(1, prefix);
    }
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool NoticeStore::patternMatches(const QString &pattern, const QString &channel)
{
    const QString prefix = channelPrefix(pattern);
    return prefix.isEmpty() ? channel == pattern : channel.startsWith(prefix);
}

PBGetNoticeList NoticeStore::subscription(const QStringList &channels, bool fromStart)
{
    PBGetNoticeList request;
    request.set_subscribe(true);
    for (const QString &name : channels) {
        const int idUpdate = fromStart ? 0 : channelIdUpdate(name);
        qDebug() << "[NoticesManager] Subs" << name << idUpdate;
        PBNoticeChannel *channel = request.add_channels();
        channel->set_name(name.toStdString());
        channel->set_idupdate(idUpdate);
    }
    return request;
}

NoticeStore::ResumePoints NoticeStore::resumePoints(const PBGetNoticeList &request)
{
    ResumePoints points;
    for (const PBNoticeChannel &channel : request.channels())
        points.append({text(channel.name()), channel.idupdate()});
    return points;
}

PBGetNoticeList NoticeStore::census(const QStringList &channels)
{
    PBGetNoticeList request;
    request.set_subscribe(false);
    for (const QString &name : channels) {
        PBNoticeChannel *channel = request.add_channels();
        channel->set_name(name.toStdString());
        channel->set_idupdate(0);
    }
    return request;
}

int NoticeStore::dropOutlived(PBNoticeList *list, qint64 now)
{
    auto *notices = list->mutable_notices();
    const auto outlived = [now](const PBNotice &notice) {
        const qint64 time = notice.time();
        return notice.ttl() == 0 ? time < now - KeepWithoutLifetimeSecs : time + notice.ttl() < now;
    };
    const auto kept = std::remove_if(notices->begin(), notices->end(), outlived);
    const int dropped = int(notices->end() - kept);
    notices->erase(kept, notices->end());
    return dropped;
}

NoticeStore::StoreResult NoticeStore::store(const PBNoticeList &list, const ResumePoints &asked)
{
    StoreResult result;
    if (list.notices_size() == 0) {
        result.stored = true;
        return result;
    }
    SqlQuery transaction(&m_db, Tag);
    if (!transaction.transaction()) {
        // Statements of other queries would run outside of it.
        transaction.commit();
        return result;
    }
    SqlQuery liveLookup(&m_db, Tag);
    liveLookup.setForwardOnly(true);
    liveLookup.prepare(LiveSql);
    auto liveOf = [&liveLookup](int id) {
        Held held;
        liveLookup.bindValue(0, id);
        if (liveLookup.exec() && liveLookup.next()) {
            held.exists = true;
            held.localId = liveLookup.value(0).toInt();
            held.idUpdate = liveLookup.value(1).toInt();
            held.time = liveLookup.value(2).toLongLong();
            held.channel = liveLookup.value(3).toString();
            held.withdrawn = liveLookup.value(4).toLongLong() != 0;
            held.title = liveLookup.value(5).toString();
            held.message = liveLookup.value(6).toString();
        }
        liveLookup.finish();
        return held;
    };
    SqlQuery staleLookup(&m_db, Tag);
    staleLookup.setForwardOnly(true);
    staleLookup.prepare(StaleMatchSql);
    // The stale row holding this very notice (its channel, time and texts),
    // 0 for none. A withdrawal names one only when it carries them.
    auto staleMatchOf = [&staleLookup](const PBNotice &notice) {
        if (notice.has_timeremoved() && !notice.has_time())
            return 0;
        int localId = 0;
        staleLookup.bindValue(0, notice.id());
        staleLookup.bindValue(1, text(notice.channel()));
        staleLookup.bindValue(2, qint64(notice.time()));
        staleLookup.bindValue(3, text(notice.title()));
        staleLookup.bindValue(4, text(notice.message()));
        if (staleLookup.exec() && staleLookup.next())
            localId = staleLookup.value(0).toInt();
        staleLookup.finish();
        return localId;
    };

    // First the whole list is looked at: a server whose counters went back
    // makes every notice held so far stale before any of the list is stored.
    {
        QHash<int, Held> seen;
        for (const PBNotice &notice : list.notices()) {
            if (!notice.has_id())
                continue;
            const auto it = seen.constFind(notice.id());
            const Held held = it != seen.constEnd() ? *it : liveOf(notice.id());
            const bool earlierLife = held.exists && !isKnownVersion(notice, held) && staleMatchOf(notice) != 0;
            if (showsCountersWentBack(notice, held, earlierLife, asked)) {
                result.countersWentBack = true;
                break;
            }
            Held after;
            after.exists = true;
            after.idUpdate = qMax(held.idUpdate, notice.idupdate());
            after.time = notice.has_timeremoved() ? held.time : qMax(held.time, qint64(notice.time()));
            after.channel = text(notice.channel());
            after.title = notice.has_timeremoved() ? held.title : text(notice.title());
            after.message = notice.has_timeremoved() ? held.message : text(notice.message());
            after.withdrawn = notice.has_timeremoved() || held.withdrawn;
            if (!held.exists || held.idUpdate < notice.idupdate())
                seen.insert(notice.id(), after);
        }
    }
    if (result.countersWentBack) {
        qWarning() << "[NoticesManager] The server's notice counters went back below the cache's: the held notices"
                      " are marked stale";
        SqlQuery stale(&m_db, Tag);
        stale.exec(QStringLiteral("update notices set f_stale = 1 where f_stale = 0"));
    }

    int seq = lastSeq();
    SqlQuery insertStanding(&m_db, Tag);
    insertStanding.prepare(InsertStandingSql);
    SqlQuery updateStanding(&m_db, Tag);
    updateStanding.prepare(UpdateStandingSql);
    SqlQuery revive(&m_db, Tag);
    revive.prepare(ReviveSql);
    SqlQuery insertWithdrawn(&m_db, Tag);
    insertWithdrawn.prepare(InsertWithdrawnSql);
    SqlQuery updateWithdrawn(&m_db, Tag);
    updateWithdrawn.prepare(UpdateWithdrawnSql);
    int skipped = 0;
    for (const PBNotice &notice : list.notices()) {
        if (stopRequested()) {
            transaction.rollback();
            return StoreResult();
        }
        if (!notice.has_id()) {
            ++skipped;
            continue;
        }
        const Held held = liveOf(notice.id());
        const QString channel = text(notice.channel());
        if (notice.has_timeremoved()) {
            // A withdrawal takes the present life's notice, or the stale row
            // of that very notice; a stale row it does not name is not
            // touched (it may hold an alarm still to be acknowledged).
            SqlQuery *write = nullptr;
            int row = 0;
            if (held.exists) {
                if (notice.idupdate() > held.idUpdate || (notice.idupdate() == held.idUpdate && !held.withdrawn)) {
                    write = &updateWithdrawn;
                    row = held.localId;
                }
            } else if ((row = staleMatchOf(notice)) != 0) {
                write = &updateWithdrawn;
            } else {
                write = &insertWithdrawn;
                row = notice.id();
            }
            if (write) {
                write->bindValue(0, channel);
                write->bindValue(1, nullableInt(notice.has_channeltag(), notice.channeltag()));
                write->bindValue(2, qint64(notice.timeremoved()));
                write->bindValue(3, notice.idupdate());
                write->bindValue(4, ++seq);
                write->bindValue(5, row);
                write->exec();
            }
            continue;
        }
        SqlQuery *write = nullptr;
        if (held.exists) {
            // This version or an older one of a notice held is passed by.
            if (notice.idupdate() <= held.idUpdate)
                continue;
            write = &updateStanding;
        } else if (const int row = staleMatchOf(notice)) {
            revive.bindValue(0, notice.idupdate());
            revive.bindValue(1, notice.idupdate());
            revive.bindValue(2, row);
            revive.exec();
            continue;
        } else {
            // A notice the cache does not hold, under a new id or under the
            // id of notices of earlier lives, which keep their rows.
            write = &insertStanding;
        }
        const QString senderData = text(notice.senderdata());
        const bool unchanged = write == &updateStanding && held.time == qint64(notice.time())
            && held.title == text(notice.title()) && held.message == text(notice.message());
        write->bindValue(0, channel);
        write->bindValue(1, nullableInt(notice.has_channeltag(), notice.channeltag()));
        write->bindValue(2, qint64(notice.time()));
        write->bindValue(3, notice.type());
        write->bindValue(4, text(notice.title()));
        write->bindValue(5, text(notice.message()));
        write->bindValue(6, senderData);
        write->bindValue(7, text(notice.receiverdata()));
        write->bindValue(8, notice.ttl());
        write->bindValue(9, notice.idupdate());
        write->bindValue(10, unchanged ? QVariant(QVariant::Int) : QVariant(++seq));
        if (write == &updateStanding) {
            write->bindValue(11, !unchanged && NoticeRecord::isImportant(senderData));
            write->bindValue(12, unchanged);
            write->bindValue(13, notice.idupdate());
            write->bindValue(14, held.localId);
        } else {
            write->bindValue(11, notice.id());
        }
        write->exec();
    }
    if (skipped > 0)
        qWarning() << "[NoticesManager] Skipped" << skipped << "notices without id";
    result.stored = transaction.commit();
    if (result.stored)
        m_handedOut = qMax(m_handedOut, seq);
    return result;
}

NoticeStore::Batch NoticeStore::load(const Cursor &from, int uidCounter, int limit, bool withWaiting)
{
    Batch batch;
    batch.cursor = from;
    batch.uidCounter = uidCounter;
    struct Delivered
    {
        int localId;
        int uid;
    };
    QList<Delivered> delivered;
    QList<int> closed;
    if (withWaiting) {
        SqlQuery query(&m_db, Tag);
        query.setForwardOnly(true);
        if (query.exec(WaitingSql)) {
            while (query.next()) {
                const int uid = ++batch.uidCounter;
                NoticeRecord notice = noticeOf(query, uid);
                // Only a notice the list itself counts important waits: the
                // query's test is the same, on the text as stored.
                if (!notice.important)
                    continue;
                notice.closed = true;
                batch.notices.append(notice);
                delivered.append({notice.localId, uid});
            }
        }
    }
    {
        SqlQuery query(&m_db, Tag);
        query.setForwardOnly(true);
        query.prepare(ClosedWithdrawnSql);
        query.bindValue(0, from.seq);
        query.bindValue(1, from.localId);
        if (query.exec()) {
            while (query.next()) {
                batch.withdrawnUids.append(query.value(0).toInt());
                batch.withdrawnLocalIds.append(query.value(1).toInt());
                closed.append(query.value(1).toInt());
            }
        }
    }
    {
        SqlQuery query(&m_db, Tag);
        query.setForwardOnly(true);
        query.prepare(LoadSql);
        query.bindValue(0, from.seq);
        query.bindValue(1, from.localId);
        query.bindValue(2, limit);
        if (query.exec()) {
            while (query.next()) {
                const int localId = query.value(LocalId).toInt();
                batch.cursor = {query.value(Seq).toInt(), localId};
                if (query.value(TimeRemoved).toLongLong() != 0) {
                    // A withdrawn notice leaves the list when it is on display.
                    if (!query.isNull(Uid)) {
                        batch.withdrawnUids.append(query.value(Uid).toInt());
                        batch.withdrawnLocalIds.append(localId);
                        closed.append(localId);
                    }
                    continue;
                }
                const int uid = ++batch.uidCounter;
                batch.notices.append(noticeOf(query, uid));
                delivered.append({localId, uid});
            }
        }
    }
    if (stopRequested()) {
        batch.stopped = true;
        return batch;
    }
    if (!closed.isEmpty() || !delivered.isEmpty()) {
        SqlQuery transaction(&m_db, Tag);
        if (!transaction.transaction()) {
            // Without the uids written a withdrawal could not find its row
            // later: nothing is delivered and the next load starts over here.
            transaction.commit();
            Batch failed;
            failed.cursor = from;
            failed.uidCounter = uidCounter;
            failed.stopped = stopRequested();
            return failed;
        }
        SqlQuery close(&m_db, Tag);
        close.prepare(QStringLiteral("update notices set f_closed = 1, uid = NULL where local_id = ?"));
        for (int localId : qAsConst(closed)) {
            close.bindValue(0, localId);
            close.exec();
        }
        SqlQuery show(&m_db, Tag);
        show.prepare(QStringLiteral("update notices set uid = ? where local_id = ?"));
        for (const Delivered &row : qAsConst(delivered)) {
            show.bindValue(0, row.uid);
            show.bindValue(1, row.localId);
            show.exec();
        }
        transaction.commit();
    }
    SqlQuery more(&m_db, Tag);
    more.prepare(MoreSql);
    more.bindValue(0, batch.cursor.seq);
    more.bindValue(1, batch.cursor.localId);
    batch.more = more.exec() && more.next();
    return batch;
}

void NoticeStore::clearDisplayUids()
{
    SqlQuery query(&m_db, Tag);
    query.exec(QStringLiteral("update notices set uid = NULL where uid is not null"));
}

int NoticeStore::lastSeq()
{
    SqlQuery query(&m_db, Tag);
    const int stored =
        query.exec(QStringLiteral("select max(seq) from notices")) && query.next() ? query.value(0).toInt() : 0;
    return qMax(stored, m_handedOut);
}

qint64 NoticeStore::lastVacuum()
{
    SqlQuery query(&m_db, Tag);
    if (!query.exec(QStringLiteral("select tm from notices_vacuum where id = 1")) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

int NoticeStore::clean(bool atStart, int loadedSeq, qint64 now)
{
    auto run = [this](const QString &sql, const QVariantList &values) {
        if (stopRequested())
            return false;
        SqlQuery query(&m_db, Tag);
        query.prepare(sql);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        return query.exec();
    };
    if (atStart) {
        run(QStringLiteral("delete from notices where tm_removed is not null"), {});
        run(QStringLiteral("delete from notices where ttl = 0 and tm < ?"), {now - KeepWithoutLifetimeSecs});
        run(QStringLiteral("delete from notices where ttl <> 0 and tm + ttl < ?"), {now});
        // Compacting rewrites the whole account database and holds its write
        // lock meanwhile: once a day at most, and only here, before the
        // subscription brings pushes.
        const qint64 last = lastVacuum();
        if (!stopRequested() && (last <= 0 || last > now || now - last >= VacuumIntervalSecs)) {
            SqlQuery vacuum(&m_db, Tag);
            if (vacuum.exec(QStringLiteral("VACUUM")))
                run(QStringLiteral("insert or replace into notices_vacuum (id, tm) values (1, ?)"), {now});
        }
    } else {
        run(QStringLiteral("delete from notices where tm_removed is not null and seq <= ?"), {loadedSeq});
    }
    SqlQuery count(&m_db, Tag);
    const int left = count.exec(QStringLiteral("select count(*) from notices")) && count.next() ? count.value(0).toInt()
                                                                                              : 0;
    qDebug() << "[NoticesManager] select count(*) from notices" << left;
    return left;
}

bool NoticeStore::closeAll()
{
    SqlQuery query(&m_db, Tag);
    return query.exec(QStringLiteral("update notices set f_closed = 1"));
}

bool NoticeStore::close(int localId)
{
    SqlQuery query(&m_db, Tag);
    query.prepare(QStringLiteral("update notices set f_closed = 1 where local_id = ?"));
    query.addBindValue(localId);
    return query.exec();
}

bool NoticeStore::reopenAll()
{
    SqlQuery query(&m_db, Tag);
    return query.exec(QStringLiteral("update notices set f_closed = 0"));
}

bool NoticeStore::acknowledge(const NoticeVersions &versions)
{
    if (versions.isEmpty())
        return true;
    SqlQuery transaction(&m_db, Tag);
    if (!transaction.transaction()) {
        transaction.commit();
        return false;
    }
    // Written whatever the row holds now: a version it no longer holds is
    // simply not acknowledged. One the server sent again unchanged since (the
    // row kept its place and time under a higher number) is the version
    // acknowledged.
    SqlQuery query(&m_db, Tag);
    // An acknowledged notice is no longer the one in front.
    query.prepare(QStringLiteral("update notices set acked_id_update = case when seq = ? and tm = ? then"
                                 " id_update else ? end, acked_tm = ?, f_front = 0 where local_id = ?"));
    bool ok = true;
    for (const NoticeVersion &version : versions) {
        query.bindValue(0, version.seq != 0 ? QVariant(version.seq) : QVariant(QVariant::Int));
        query.bindValue(1, version.time);
        query.bindValue(2, version.idUpdate);
        query.bindValue(3, version.time);
        query.bindValue(4, version.localId);
        ok = query.exec() && ok;
    }
    return transaction.commit() && ok;
}

bool NoticeStore::setFront(int localId)
{
    SqlQuery query(&m_db, Tag);
    query.prepare(QStringLiteral("update notices set f_front = (local_id = ?) where f_front <> 0 or local_id = ?"));
    query.addBindValue(localId);
    query.addBindValue(localId);
    return query.exec();
}
