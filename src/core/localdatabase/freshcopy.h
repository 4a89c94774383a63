#pragma once

#include <QString>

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
namespace FreshCopy {

QString markerPath(const QString &databasePath);

// Once per process, before any connection to a cache is opened: every SQLite
// connection opened after it to a file that has its mark is watched. False
// when SQLite refused the watch: then nothing is marked.
bool watchEveryConnection();

// Writes the mark of a fresh copy just made at databasePath; false, with a
// log line, when it cannot be written (the copy then counts as unknown).
bool mark(const QString &databasePath);

// Whether the file at databasePath is a fresh copy the program made that
// nothing of the operator's own has been written to.
bool isMarked(const QString &databasePath);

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
