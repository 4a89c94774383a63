#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "stores/noticerecord.h"

class PBGetNoticeList;
class PBNoticeList;

// The table "notices" of the account's cache as the notices thread reads and
// writes it on its own connection, and as the notices dock closes notices on
// the GUI thread's; one store serves one connection of the calling thread.
// Every value is bound. The open notices are read in the cache's own order of
// arrival, not in the server's numbering, and an acknowledgement belongs to
// the version of the notice it was given for. A row is the cache's own
// (local id): the notices that a server restored from a copy or restarted
// from scratch numbers with ids it handed out before keep rows of their own. A stop request (the predicate given to the
// constructor) is honoured between statements: the operation then ends early,
// rolls back what it began and reports that it stopped.
class NoticeStore
{
public:
    // Where a load continues: after the open notice (seq, localId), seq
    // being the cache's order of arrival. Rows of older caches may share one
    // seq, so the row breaks the tie.
    struct Cursor
    {
        int seq = 0;
        int localId = 0;
    };

    // The idUpdate after which the subscription asked for each listen
    // pattern's notices, in the order of the request.
    using ResumePoints = QVector<QPair<QString, int>>;

    struct StoreResult
    {
        bool stored = false;
        // The server sent what it cannot have sent with its counters going
        // on: a notice at or below what the subscription asked after, an id
        // that names another notice than the one held, or a notice of an
        // earlier life under the id of one of this life. Its counters went
        // back (a server restored from a copy or restarted from scratch): the
        // held notices were marked stale before the list was stored, and the
        // notices are to be loaded again from the server's start.
        bool countersWentBack = false;

        explicit operator bool() const { return stored; }
    };

    struct Batch
    {
        // The notices to show, in ascending uid order, their sender data read.
        NoticeRecords notices;
        // Display uids of shown notices the server has withdrawn, and their
        // rows (local ids), in the same order.
        QList<int> withdrawnUids;
        QList<int> withdrawnLocalIds;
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
    static bool patternMatches(const QString &pattern, const QString &channel);
    // The highest id_update among the stored notices on the pattern's
    // channels, stale ones left out; 0 when there are none.
    int channelIdUpdate(const QString &pattern);
    // The subscription request for the channels, each with its idUpdate, or
    // with 0 for each from the server's start.
    PBGetNoticeList subscription(const QStringList &channels, bool fromStart = false);
    static ResumePoints resumePoints(const PBGetNoticeList &request);
    // A one-shot request for every open notice of the channels from the
    // server's start: what the server holds now, to be compared with what the
    // cache holds after a (re)connection.
    static PBGetNoticeList census(const QStringList &channels);
    // Drops the notices that the clean would remove from the cache (without
    // lifetime and older than the week kept, or expired); returns how many.
    static int dropOutlived(PBNoticeList *list, qint64 now);

    // Stores new, changed and withdrawn notices in one transaction, each new
    // or changed one under the next seq. A stored notice keeps its display
    // uid, closed mark and acknowledgement when it changes (the
    // acknowledgement then no longer counts, and a changed important notice
    // is open again), and all of it, its place in the order of arrival too,
    // when it comes again unchanged (the same time and texts) under a higher
    // number; an older version of a notice never replaces a newer one. A
    // stale row is never replaced: another notice under its id gets a row of
    // its own, and the very notice it holds (same channel, time and texts)
    // makes it the present life's again with what the operator did with it.
    // Notices without id are skipped. asked: what the subscription that
    // brought the list asked for (empty: not known). Not stored when stopped
    // or when the transaction failed.
    StoreResult store(const PBNoticeList &list, const ResumePoints &asked = ResumePoints());

    // The next open notices after from, at most limit rows: each notice
    // still standing gets the next display uid after uidCounter (written to
    // its row), each withdrawn one on display is closed and reported (a
    // closed one too). withWaiting (the first batch of a list): the batch
    // begins with the important notices the operator closed in the list but
    // has not acknowledged, marked closed, under display uids too.
    Batch load(const Cursor &from, int uidCounter, int limit = BatchSize, bool withWaiting = false);
    // Forgets every display uid: a new run of the list shows nothing yet.
    void clearDisplayUids();
    // The highest seq stored (withdrawn and closed notices too) or handed
    // out by this store, 0 for none: what is above it arrives after this
    // moment. The clean after a load removes withdrawn rows the load has
    // passed, perhaps those of the highest seqs: a notice stored after them
    // must not take a place the load has passed, or it is never listed.
    int lastSeq();

    // The clean of a start removes withdrawn notices, notices without
    // lifetime older than a week and expired ones, and compacts the database
    // when it was last compacted a day or more before now. The clean after a
    // load removes the withdrawn notices the load has passed (seq up to
    // loadedSeq). Returns the number of notices left.
    int clean(bool atStart, int loadedSeq, qint64 now);
    // When the database was last compacted by the clean, 0 for never.
    qint64 lastVacuum();

    // Marks every notice, or the one of this row, closed; false when the
    // statement failed.
    bool closeAll();
    bool close(int localId);
    // Marks every notice open again.
    bool reopenAll();
    // Marks these versions of the notices acknowledged, in one transaction;
    // false when a statement failed. The acknowledgement counts while the
    // row holds the version it was given for.
    bool acknowledge(const NoticeVersions &versions);
    // Marks the notice of this row as the one the important-notice band
    // has in front, and no other (0: none); false when the statement failed.
    bool setFront(int localId);

private:
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }

    QSqlDatabase m_db;
    StopRequested m_stopRequested;
    // The highest seq this store has handed out.
    int m_handedOut = 0;
};
