#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

#include "stores/noticerecord.h"

class PBGetNoticeList;
class PBNoticeList;

// The table "notices" of the account's cache as the notices thread reads and
// writes it on its own connection, and as the notices dock closes notices on
// the GUI thread's; one store serves one connection of the calling thread.
// Every value is bound. A stop request (the predicate given to the
// constructor) is honoured between statements: the operation then ends early,
// rolls back what it began and reports that it stopped.
class NoticeStore
{
public:
    // Where a load continues: after the open notice (idUpdate, id). Several
    // notices share one idUpdate, so the id breaks the tie.
    struct Cursor
    {
        int idUpdate = 0;
        int id = 0;
    };

    struct Batch
    {
        // The notices to show, in ascending uid order, their sender data read.
        NoticeRecords notices;
        // Display uids of shown notices the server has withdrawn.
        QList<int> withdrawnUids;
        Cursor cursor;
        int uidCounter = 0;
        // Open notices lie beyond the cursor.
        bool more = false;
        bool stopped = false;
    };

    static constexpr int BatchSize = 200;
    static constexpr qint64 KeepWithoutLifetimeSecs = 7 * 86400;
    static constexpr qint64 VacuumIntervalSecs = 86400;

    using StopRequested = std::function<bool()>;

    explicit NoticeStore(const QString &connectionName, StopRequested stopRequested = StopRequested());

    // The prefix a listen pattern ending in ".*" stands for; an empty text
    // for a pattern that names one channel.
    static QString channelPrefix(const QString &pattern);
    // The highest id_update among the stored notices on the pattern's
    // channels, 0 when there are none.
    int channelIdUpdate(const QString &pattern);
    // The subscription request for the channels, each with its idUpdate.
    PBGetNoticeList subscription(const QStringList &channels);

    // Stores new, changed and withdrawn notices in one transaction. A stored
    // notice keeps its display uid and closed mark, and its acknowledgement
    // unless it changed (a higher idUpdate); an older version of a notice
    // never replaces a newer one; notices without id are skipped. False when
    // stopped or when the transaction failed.
    bool store(const PBNoticeList &list);

    // The next open notices after from, at most limit rows: each notice
    // still standing gets the next display uid after uidCounter (written to
    // its row), each withdrawn one on display is closed and reported.
    Batch load(const Cursor &from, int uidCounter, int limit = BatchSize);
    // Forgets every display uid: a new run of the list shows nothing yet.
    void clearDisplayUids();
    // The highest id_update stored (withdrawn and closed notices too), 0 for
    // an empty table: what is above it arrives after this moment.
    int lastIdUpdate();

    // The clean of a start removes withdrawn notices, notices without
    // lifetime older than a week and expired ones, and compacts the database
    // when it was last compacted a day or more before now. The clean after a
    // load removes the withdrawn notices up to lastIdUpdate. Returns the
    // number of notices left.
    int clean(bool atStart, int lastIdUpdate, qint64 now);
    // When the database was last compacted by the clean, 0 for never.
    qint64 lastVacuum();

    // Marks every notice, or the one with this id, closed; false when the
    // statement failed.
    bool closeAll();
    bool close(int id);
    // Marks every notice open again.
    bool reopenAll();
    // Marks the notices with these ids acknowledged, in one transaction;
    // false when a statement failed.
    bool acknowledge(const QList<int> &ids);

private:
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }

    QSqlDatabase m_db;
    StopRequested m_stopRequested;
};
