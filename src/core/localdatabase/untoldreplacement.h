#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "localdatabase/localdatabase.h"

// A replaced file that the operator has not been told of yet: a record beside
// the local file, <file>.untold, written before the file is moved aside and
// taken away once the owner has told it (LocalDatabase::takeReplaced). What
// the preparation found lives on the disk, not only in the memory of the
// start that found it: a start ended anywhere in between (killed, a power
// cut, its login lost and the program closed) leaves the telling to the next.
//
// The kept files the operator has been told of are listed beside the local
// file too, in <file>.told, written as they are told. Releases before these
// records told a kept file only from memory, so a kept file that neither
// record names is judged from what is on disk, once: with a local file in
// its place, the start that kept it went on to make that file and told it
// (or its successor did); with none, the newest such file was kept by a
// start ended before it made the fresh copy, which never told it, and it is
// recorded as untold now. Either way it is recorded from then on, so that
// nothing is told twice, nor after the local file is deleted by hand.
namespace UntoldReplacement {

QString recordPath(const QString &databasePath);

// The record as it stands, to be put back when the keeping it announces
// fails (an earlier replacement not yet told stays so).
QByteArray current(const QString &databasePath);
void restore(const QString &databasePath, const QByteArray &record);

// Written before the file at databasePath is moved to keptPath, with the
// logs (journal suffixes) that go after it; false, with a log line, when it
// cannot be (then only the start itself can tell).
bool write(const QString &keptPath, const QString &reason, bool holdsOperatorRows, const QStringList &logs);

// At the start of a preparation, with the file's lock held: the replacement
// the record beside databasePath tells of, when its kept file is there and
// was not told already, else the one that an earlier release kept and did
// not tell (see above). A start ended between moving the file and moving its
// log has the log moved after it now: with the file gone, the log left in
// its place is the kept file's, and would otherwise be deleted as a log
// without its database. A record whose kept file is not there (ended before
// the move, or the file since deleted) goes, and nothing is told. False only
// when a log cannot be moved after its file (nothing may then be deleted).
bool recover(const QString &databasePath, ReplacedDatabase *untold);

// Told: keptPath is listed as told, then the record goes, when it still
// names keptPath.
void markTold(const QString &keptPath);

// The list of told kept files beside databasePath.
QString toldListPath(const QString &databasePath);

}
