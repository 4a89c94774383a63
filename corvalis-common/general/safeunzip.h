#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>

// Unpacking of zip archives that come from outside (update packages, report
// templates). Every entry name is checked before anything is written: "\" is
// read as "/", and a name that is absolute, names a drive, holds a ".."
// segment or would land outside the folder refuses the whole archive, as does
// an entry stored as a symbolic link. Entries are then written one by one,
// each through a temporary file that replaces the target only when complete;
// an existing link in the target's place is never followed.
//
// Before anything is written the archive's directory is read: an archive that
// declares more bytes than the budget (all entries together) or more entries
// than allowed is refused whole. The bytes really unpacked are counted too,
// so a directory that lies stops the unpacking at the budget.
namespace SafeUnzip {

struct Options
{
    // The code page of entry names without the archive's UTF-8 flag, e.g.
    // "IBM866"; empty: the process's locale codec.
    QByteArray fileNameCodec;
    // The most bytes written for the whole archive, counted as they are
    // unpacked (not as the archive declares them).
    qint64 maxTotalBytes = qint64(1) << 31;
    // The most entries (files and folders) an archive may hold.
    int maxEntries = 10000;
    // Which entries to unpack (checked names, "/" separators, folders with a
    // trailing "/"); null: all. Refused names refuse the archive even when the
    // filter would skip them.
    std::function<bool(const QString &entryName)> accept;
};

struct Result
{
    bool ok = false;
    // Why the archive was refused or unpacking stopped, for the log.
    QString error;
    // Absolute paths of the files written, in archive order.
    QStringList files;
};

// The entry name with "\" read as "/"; empty when the name is not an ordinary
// relative path (absolute, drive, "..", NUL, empty).
QString checkedEntryName(const QString &rawName);

// Why an archive was refused as a whole.
enum class Refusal {
    None,
    // Not a zip archive, or one that cannot be opened.
    Unreadable,
    // An entry name that is absolute, names a drive or leaves the folder.
    UnsafeName,
    // An entry stored as a symbolic link.
    Link,
    // More entries or bytes than allowed.
    TooLarge,
    Damaged,
};

struct Listing
{
    // The checked names of every entry; empty when the archive was refused.
    QStringList names;
    // Why it was refused, for the log.
    QString error;
    Refusal refusal = Refusal::None;
    // The refused entry's name as the archive gives it (UnsafeName, Link).
    QString entry;
};

// Reads and checks the archive's directory without writing anything.
Listing list(const QString &zipPath, const Options &options = Options());

// list()'s names; an empty list and *error when the archive cannot be read or
// holds a refused entry.
QStringList entryNames(const QString &zipPath, const Options &options = Options(), QString *error = nullptr);

// Unpacks the accepted entries into folder (made when missing). On failure the
// files already replaced stay replaced and Result::files lists them.
Result extract(const QString &zipPath, const QString &folder, const Options &options = Options());

// extract() on a worker thread of the global pool, so the window thread keeps
// answering while a large archive unpacks; the result comes with the future
// (watch it with a QFutureWatcher). Nothing else may write into folder
// meanwhile.
QFuture<Result> extractAsync(const QString &zipPath, const QString &folder, const Options &options = Options());

} // namespace SafeUnzip
