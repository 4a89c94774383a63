#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

// The version of a notice that the operator saw: an acknowledgement belongs
// to it, not to the id alone, which a changed notice keeps and which a server
// restored from a copy or restarted from scratch hands out again.
struct NoticeVersion
{
    // The cache's row of the notice (NoticeRecord::localId).
    int localId = 0;
    int id = 0;
    int idUpdate = 0;
    // Seconds since 1970 (UTC).
    qint64 time = 0;
    // Its place in the cache's order of arrival when the operator saw it
    // (NoticeRecord::seq), 0 for not known. A row that keeps it holds the
    // same time and texts: a notice sent again unchanged keeps its place
    // under a higher number, which the list is not told of.
    int seq = 0;

    // The place is no part of the version: the same version keeps its place.
    bool operator==(const NoticeVersion &other) const
    {
        return localId == other.localId && id == other.id && idUpdate == other.idUpdate && time == other.time;
    }
};

Q_DECLARE_TYPEINFO(NoticeVersion, Q_PRIMITIVE_TYPE);

inline uint qHash(const NoticeVersion &version, uint seed = 0)
{
    return qHash(version.localId, seed) ^ qHash(version.id, seed + 3) ^ qHash(version.idUpdate, seed + 1)
        ^ qHash(version.time, seed + 2);
}

using NoticeVersions = QList<NoticeVersion>;

// One notice as the account's cache holds it, handed from the notices thread
// to the list. What the list and the important-notice band read of the
// sender data is found once, where the notice is loaded, so the window
// thread neither parses JSON nor builds it for a notice it only shows.
struct NoticeRecord
{
    // The display uid under which the list shows the notice in this run.
    int uid = 0;
    // The cache's own id of the notice: the server's id may name notices of
    // several server lives (one restored from a copy or restarted from
    // scratch hands its ids out again), each kept in a row of its own.
    int localId = 0;
    // The server's id.
    int id = 0;
    int idUpdate = 0;
    // Seconds since 1970 (UTC).
    qint64 time = 0;
    // Its place in the cache's own order of arrival.
    int seq = 0;
    QString channel;
    bool hasChannelTag = false;
    int channelTag = 0;
    int type = 0;
    QString title;
    QString message;
    // JSON texts written by the server.
    QString senderData;
    QString receiverData;
    int ttl = 0;
    // The operator acknowledged this version of it in the important-notice
    // window.
    bool acknowledged = false;
    // Stored after the list started (a push, not what the cache held): the
    // list marks it "Новое" and announces it.
    bool isNew = false;
    // Closed in the list by the operator yet still to be acknowledged: it is
    // not listed, it only waits in the important-notice band.
    bool closed = false;
    // The important-notice band had it in front when the cache was last
    // told (NoticeStore::setFront): it comes to the front again after a
    // restart of the program.
    bool front = false;

    // Filled by readSenderData(): the sender's "name" and "idEvent" as texts.
    QString senderName;
    QString idEvent;
    // The sender data holds "lon": the notice offers its place on the map.
    bool hasPosition = false;
    // The sender data's text holds the key "important", whatever its value.
    bool important = false;
    // The sender's name, the title, the message and the channel joined by
    // "|" in lower case: what the list's search words are looked for in.
    QString searchText;

    // Fills the fields read from senderData and the search text; sender data
    // that does not parse as a JSON object counts as empty.
    void readSenderData();
    NoticeVersion version() const { return {localId, id, idUpdate, time, seq}; }
    // The notice JSON: the keys of the notice message that are present
    // ("channelTag" only with a tag, "senderData" and "receiverData" only
    // when not empty), numbers as numbers, the two data texts as strings.
    QJsonObject toJson() const;

    static bool isImportant(const QString &senderData);
};

// Its members are implicitly shared texts and plain values: a vector may
// move it as bytes.
Q_DECLARE_TYPEINFO(NoticeRecord, Q_MOVABLE_TYPE);

using NoticeRecords = QVector<NoticeRecord>;

Q_DECLARE_METATYPE(NoticeVersion)
Q_DECLARE_METATYPE(NoticeVersions)
Q_DECLARE_METATYPE(NoticeRecord)
Q_DECLARE_METATYPE(NoticeRecords)
