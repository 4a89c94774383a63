/*
 * Builds protobuf notices in memory and writes and reads notice rows over the cache's SQL
 * connection, so that a test can set up its data and count the outcome. The row helpers go through
 * exec and value, which take the connection by name on each call, so the cache has to be open
 * before they are used.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include "general/sharednames.h"
#include "general/sqlquery.h"
#include "notice.pb.h"

// Notices as the server sends them and rows of the cache as the tests set
// them up, on the connection "MAINDB" (see cachedatabase.h).
namespace NoticesFixture {

// The time grows with the id: id 5 gets 1700000005, and the title "Уведомление 5" when none is
// given. Empty sender data leaves the field unset.
inline PBNotice notice(int id, int idUpdate, const QString &channel = QStringLiteral("ovlex.speed"), int type = 0,
                       const QString &title = QString(), const QString &senderData = QString())
{
    PBNotice n;
    n.set_id(id);
    n.set_idupdate(idUpdate);
    n.set_channel(channel.toStdString());
    n.set_type(type);
    n.set_time(1700000000 + quint32(id));
    n.set_title((title.isEmpty() ? QStringLiteral("Уведомление %1").arg(id) : title).toStdString());
    n.set_message(QStringLiteral("Текст %1").arg(id).toStdString());
    if (!senderData.isEmpty())
        n.set_senderdata(senderData.toStdString());
    return n;
}

inline PBNotice withdrawal(int id, int idUpdate, const QString &channel = QStringLiteral("ovlex.speed"))
{
    PBNotice n;
    n.set_id(id);
    n.set_idupdate(idUpdate);
    n.set_channel(channel.toStdString());
    // The removal time is what sets this apart from notice(): title, message and time stay unset.
    n.set_timeremoved(1700100000);
    return n;
}

inline QSqlDatabase db()
{
    // False: a closed connection is handed back closed, not opened here.
    return QSqlDatabase::database(SharedNames::MainDatabase, false);
}

inline bool exec(const QString &sql, const QVariantList &values = {})
{
    QSqlDatabase connection = db();
    SqlQuery query(&connection);
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query.exec();
}

// A failed query and an empty result both give an invalid QVariant, which toInt turns into 0 in
// the counts below.
inline QVariant value(const QString &sql, const QVariantList &values = {})
{
    QSqlDatabase connection = db();
    SqlQuery query(&connection);
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec() || !query.next())
        return QVariant();
    return query.value(0);
}

// An open notice row as a start would find it, arrived in idUpdate order,
// its row (local id) being its id.
inline bool insertRow(int id, int idUpdate, const QString &channel = QStringLiteral("ovlex.speed"), qint64 tm = 1700000000,
                      int ttl = 0)
{
    return exec(QStringLiteral("insert into notices (local_id, id, id_user, channel, tm, type, title, message, ttl,"
                               " id_update, seq) values (?, ?, 0, ?, ?, 0, ?, ?, ?, ?, ?)"),
                {id, id, channel, tm, QStringLiteral("Уведомление %1").arg(id), QStringLiteral("Текст %1").arg(id), ttl,
                 idUpdate, idUpdate});
}

// Rows whose acknowledgement counts (it was given for the version they hold).
inline int acknowledgedCount(const QString &where = QStringLiteral("1"))
{
    // The condition is appended after an "and", so one with an "or" in it needs its own
    // parentheses. Rows with a null acked_id_update or acked_tm fail the comparison and are left
    // out.
    return value(QStringLiteral("select count(*) from notices where acked_id_update = id_update and acked_tm = tm and ")
                 + where)
        .toInt();
}

inline int count(const QString &where = QStringLiteral("1"))
{
    return value(QStringLiteral("select count(*) from notices where ") + where).toInt();
}

inline QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

}
