#pragma once

#include <QString>
#include <QStringList>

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
// operator's own rows. Returns the kept name, empty when it could not be
// kept (what was moved is moved back).
QString keep(const QString &path, Fault fault, OperatorRows::Holdings holdings);

}
