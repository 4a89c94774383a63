#include "stores/noticestore.h"

#include <QDebug>
#include <QSqlQuery>

#include "general/sqlquery.h"
#include "notice.pb.h"

namespace {

const QString Tag = QStringLiteral("NoticeStore");

// A known id is updated in place: its display uid and closed mark stay, and so
// does its acknowledgement unless the notice changed. An older version of a
// notice (a smaller id_update) does not replace a newer one.
const QString StoreStandingSql = QStringLiteral(
    "insert into notices (id_user, channel, channel_tag, tm, type, title, message, sender_data, receiver_data,"
    " ttl, id_update, id) values (0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
    " on conflict(id) do update set id_user = 0, channel = excluded.channel, channel_tag = excluded.channel_tag,"
    " tm = excluded.tm, type = excluded.type, title = excluded.title, message = excluded.message,"
    " sender_data = excluded.sender_data, receiver_data = excluded.receiver_data, ttl = excluded.ttl,"
    " f_acked = case when excluded.id_update > notices.id_update then 0 else notices.f_acked end,"
    " id_update = excluded.id_update"
    " where notices.id_update is null or excluded.id_update >= notices.id_update");
const QString StoreWithdrawnSql = QStringLiteral(
    "insert into notices (channel, channel_tag, tm_removed, id_update, id) values (?, ?, ?, ?, ?)"
    " on conflict(id) do update set channel = excluded.channel, channel_tag = excluded.channel_tag,"
    " tm_removed = excluded.tm_removed, id_update = excluded.id_update"
    " where notices.id_update is null or excluded.id_update >= notices.id_update");

const QString LoadSql = QStringLiteral(
    "select channel, channel_tag, tm, type, title, message, sender_data, receiver_data, ttl, tm_removed,"
    " id_update, id, uid, f_acked from notices where f_closed = 0 and (id_update, id) > (?, ?)"
    " order by id_update, id limit ?");
const QString MoreSql =
    QStringLiteral("select 1 from notices where f_closed = 0 and (id_update, id) > (?, ?) limit 1");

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
    Acked
};

QVariant nullableInt(bool present, qint64 value)
{
    return present ? QVariant(value) : QVariant(QVariant::LongLong);
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// The notice of a loaded row, its sender data read.
NoticeRecord noticeOf(const QSqlQuery &row, int uid)
{
    NoticeRecord notice;
    notice.uid = uid;
    notice.id = row.value(Id).toInt();
    notice.idUpdate = row.value(IdUpdate).toInt();
    notice.time = row.value(Time).toLongLong();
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
        query.prepare(QStringLiteral("select max(id_update) from notices where channel = ?"));
        query.bindValue(0, pattern);
    } else {
        // A literal prefix: LIKE would read "_" and "%" as wildcards and ignore case.
        query.prepare(QStringLiteral("select max(id_update) from notices where substr(channel, 1, length(?)) = ?"));
        query.bindValue(0, prefix);
        query.bindValue(1, prefix);
    }
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

PBGetNoticeList NoticeStore::subscription(const QStringList &channels)
{
    PBGetNoticeList request;
    request.set_subscribe(true);
    for (const QString &name : channels) {
        const int idUpdate = channelIdUpdate(name);
        qDebug() << "[NoticesManager] Subs" << name << idUpdate;
        PBNoticeChannel *channel = request.add_channels();
        channel->set_name(name.toStdString());
        channel->set_idupdate(idUpdate);
    }
    return request;
}

bool NoticeStore::store(const PBNoticeList &list)
{
    if (list.notices_size() == 0)
        return true;
    SqlQuery transaction(&m_db, Tag);
    if (!transaction.transaction()) {
        // Statements of other queries would run outside of it.
        transaction.commit();
        return false;
    }
    SqlQuery standing(&m_db, Tag);
    standing.prepare(StoreStandingSql);
    SqlQuery withdrawn(&m_db, Tag);
    withdrawn.prepare(StoreWithdrawnSql);
    int skipped = 0;
    for (const PBNotice &notice : list.notices()) {
        if (stopRequested()) {
            transaction.rollback();
            return false;
        }
        if (!notice.has_id()) {
            ++skipped;
            continue;
        }
        if (notice.has_timeremoved()) {
            withdrawn.bindValue(0, text(notice.channel()));
            withdrawn.bindValue(1, nullableInt(notice.has_channeltag(), notice.channeltag()));
            withdrawn.bindValue(2, qint64(notice.timeremoved()));
            withdrawn.bindValue(3, notice.idupdate());
            withdrawn.bindValue(4, notice.id());
            withdrawn.exec();
            continue;
        }
        standing.bindValue(0, text(notice.channel()));
        standing.bindValue(1, nullableInt(notice.has_channeltag(), notice.channeltag()));
        standing.bindValue(2, qint64(notice.time()));
        standing.bindValue(3, notice.type());
        standing.bindValue(4, text(notice.title()));
        standing.bindValue(5, text(notice.message()));
        standing.bindValue(6, text(notice.senderdata()));
        standing.bindValue(7, text(notice.receiverdata()));
        standing.bindValue(8, notice.ttl());
        standing.bindValue(9, notice.idupdate());
        standing.bindValue(10, notice.id());
        standing.exec();
    }
    if (skipped > 0)
        qWarning() << "[NoticesManager] Skipped" << skipped << "notices without id";
    return transaction.commit();
}

NoticeStore::Batch NoticeStore::load(const Cursor &from, int uidCounter, int limit)
{
    Batch batch;
    batch.cursor = from;
    batch.uidCounter = uidCounter;
    struct Delivered
    {
        int id;
        int uid;
    };
    QList<Delivered> delivered;
    QList<int> closed;
    {
        SqlQuery query(&m_db, Tag);
        query.setForwardOnly(true);
        query.prepare(LoadSql);
        query.bindValue(0, from.idUpdate);
        query.bindValue(1, from.id);
        query.bindValue(2, limit);
        if (query.exec()) {
            while (query.next()) {
                const int id = query.value(Id).toInt();
                batch.cursor = {query.value(IdUpdate).toInt(), id};
                if (query.value(TimeRemoved).toLongLong() != 0) {
                    // A withdrawn notice leaves the list when it is on display.
                    if (!query.isNull(Uid)) {
                        batch.withdrawnUids.append(query.value(Uid).toInt());
                        closed.append(id);
                    }
                    continue;
                }
                const int uid = ++batch.uidCounter;
                batch.notices.append(noticeOf(query, uid));
                delivered.append({id, uid});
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
        close.prepare(QStringLiteral("update notices set f_closed = 1, uid = NULL where id = ?"));
        for (int id : qAsConst(closed)) {
            close.bindValue(0, id);
            close.exec();
        }
        SqlQuery show(&m_db, Tag);
        show.prepare(QStringLiteral("update notices set uid = ? where id = ?"));
        for (const Delivered &row : qAsConst(delivered)) {
            show.bindValue(0, row.uid);
            show.bindValue(1, row.id);
            show.exec();
        }
        transaction.commit();
    }
    SqlQuery more(&m_db, Tag);
    more.prepare(MoreSql);
    more.bindValue(0, batch.cursor.idUpdate);
    more.bindValue(1, batch.cursor.id);
    batch.more = more.exec() && more.next();
    return batch;
}

void NoticeStore::clearDisplayUids()
{
    SqlQuery query(&m_db, Tag);
    query.exec(QStringLiteral("update notices set uid = NULL where uid is not null"));
}

int NoticeStore::lastIdUpdate()
{
    SqlQuery query(&m_db, Tag);
    if (!query.exec(QStringLiteral("select max(id_update) from notices")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

qint64 NoticeStore::lastVacuum()
{
    SqlQuery query(&m_db, Tag);
    if (!query.exec(QStringLiteral("select tm from notices_vacuum where id = 1")) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

int NoticeStore::clean(bool atStart, int lastIdUpdate, qint64 now)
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
        run(QStringLiteral("delete from notices where tm_removed is not null and id_update <= ?"), {lastIdUpdate});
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

bool NoticeStore::close(int id)
{
    SqlQuery query(&m_db, Tag);
    query.prepare(QStringLiteral("update notices set f_closed = 1 where id = ?"));
    query.addBindValue(id);
    return query.exec();
}

bool NoticeStore::reopenAll()
{
    SqlQuery query(&m_db, Tag);
    return query.exec(QStringLiteral("update notices set f_closed = 0"));
}

bool NoticeStore::acknowledge(const QList<int> &ids)
{
    if (ids.isEmpty())
        return true;
    SqlQuery transaction(&m_db, Tag);
    if (!transaction.transaction()) {
        transaction.commit();
        return false;
    }
    SqlQuery query(&m_db, Tag);
    query.prepare(QStringLiteral("update notices set f_acked = 1 where id = ?"));
    bool ok = true;
    for (int id : ids) {
        query.bindValue(0, id);
        ok = query.exec() && ok;
    }
    return transaction.commit() && ok;
}
