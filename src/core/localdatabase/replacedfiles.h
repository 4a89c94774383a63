#pragma once

#include <QString>
#include <QStringList>

#include "localdatabase/localdatabase.h"
#include "localdatabase/operatorrows.h"

// The files that the preparation replaced by a fresh copy of the reference,
// kept beside the local file as <file>.replaced-<yyyyMMdd-HHmmss>[-<n>]-<why>
// with their SQLite companion files, and how many of them stay.
namespace ReplacedFiles {

// What makes the existing local file unusable; its name goes into the name
// the replaced file is kept under.
enum class Fault { None, Damaged, ReferenceUnreadable, PatchFailed, OlderVersion, NewerVersion, SchemaDiffers };

QString faultName(Fault fault);

// SQLite's files beside a database: the write-ahead log and the rollback
// journal hold its data or what undoes a write cut short, and go wherever
// the database goes; the shared-memory index is rebuilt from the log.
const QStringList &journalSuffixes();

// Deletes the companion files of a database being discarded (or of none):
// replayed into the fresh copy of the reference they would corrupt it.
// False when one stays.
bool removeJournalFiles(const QString &path);

// Keeps the file at path, with its log or journal, under a name that says
// when and why, and deletes the oldest kept files beyond
// LocalDatabase::KeptReplacedFiles, but never the newest holding the
// operator's own rows. The replacement is recorded as untold before the file
// moves (UntoldReplacement). Returns the kept name, empty when it could not
// be kept (what was moved is moved back, and the record is as it was).
QString keep(const QString &path, Fault fault, OperatorRows::Holdings holdings);

// The files kept for the file at path, newest first (without their logs).
QStringList keptPaths(const QString &path);

// Why a file named name was kept for the file at path ("damaged", ...);
// empty when name is not the name of a file kept for that one.
QString keptReason(const QString &path, const QString &name);

// Moves a file to a free name; where it cannot be renamed it is copied, and
// the original is left for the caller to delete.
bool moveAside(const QString &from, const QString &to);

// Test-only (LocalDatabase::setReplaceStepHook).
void setStepHook(LocalDatabase::ReplaceStepHook hook);
void reachStep(LocalDatabase::ReplaceStep step);

}
