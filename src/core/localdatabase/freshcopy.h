#pragma once

#include <QString>

class QSqlDatabase;

// What the program knows of a cache file that it made itself as a fresh copy
// of the reference: as long as nothing of the operator's own hand (a saved
// list, a favourite, a notice the operator closed or acknowledged) has been
// written to it, it holds nothing worth keeping, even when it can no longer
// be read. What the server sends and what the program writes of its own (a
// withdrawn notice closed as it leaves the list, notices marked stale) leave
// it fresh. The knowledge lives in a file beside the
// cache, <cache>.fresh, since a damaged cache cannot tell anything itself;
// every SQLite connection the process opens to a cache with that file gets
// temporary triggers that delete it at the first such write.
//
// The mark names the copy it was made for: each copy gets an identity of its
// own, stored in the file (table cache_identity) and in the mark, so that a
// mark never speaks for another file put in the copy's place (by an earlier
// release, say, which knows no marks and leaves them as they are).
namespace FreshCopy {

QString markerPath(const QString &databasePath);

// The name a fresh copy for databasePath is made, tuned and marked under
// before it is renamed into place.
QString pendingPath(const QString &databasePath);

// Removes a copy left under that name (with its SQLite files); false, with a
// log line, when one stays.
bool removePending(const QString &databasePath);

// Once per process, before any connection to a cache is opened: every SQLite
// connection opened after it to a file that has its mark is watched. False
// when SQLite refused the watch: then nothing is marked.
bool watchEveryConnection();

// An identity for a copy about to be made.
QString newIdentity();

// Stores identity in the file open as connectionName; false, with a log
// line, when it cannot.
bool writeIdentity(const QString &connectionName, const QString &identity);

// The identity stored in the file open on db; empty when it holds none or it
// cannot be read.
QString identityOf(QSqlDatabase *db, const QString &tag);

// Whether the bytes of the file at databasePath or of its write-ahead log
// hold identity: what is left to look at in a file that no longer reads as
// a database (its header overwritten, say).
bool bytesHold(const QString &databasePath, const QString &identity);

// Writes the mark of a fresh copy just made at databasePath, which holds
// identity; false, with a log line, when it cannot be written (the copy then
// counts as unknown).
bool mark(const QString &databasePath, const QString &identity);

// Whether there is a mark beside the file at databasePath, whichever file it
// was made for.
bool isMarked(const QString &databasePath);

// The identity of the copy the mark beside databasePath was made for; empty
// without a mark, or for one that names none (an earlier release wrote it).
QString markedIdentity(const QString &databasePath);

// Takes the mark away; false when it is there and cannot be removed.
bool unmark(const QString &databasePath);

// While one lives on a thread, the connections that thread opens are not
// watched: the preparation's own connections patch, verify and tune the file,
// and a patch must not meet triggers of ours on the tables it changes.
class PreparationScope
{
public:
    PreparationScope();
    ~PreparationScope();
    PreparationScope(const PreparationScope &) = delete;
    PreparationScope &operator=(const PreparationScope &) = delete;

private:
    bool m_outer;
};

}
