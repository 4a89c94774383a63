/*
 * Lists and unpacks zip archives through QuaZip in two passes. readEntries() walks the directory
 * first, checks each entry and records it in archive order; list() stops there and returns the
 * names. extract() walks the same open archive a second time, pairs each entry with its record by
 * position and writes the wanted ones below the folder. Problem carries the reason for a refusal
 * out of the first pass, while the helpers of the second write straight into the result's error
 * text.
 */
#include "general/safeunzip.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>
#include <QVector>
#include <QtConcurrent>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include "general/safepath.h"

namespace SafeUnzip {
namespace {

struct Entry
{
    QString name;
    bool isFolder = false;
    bool executable = false;
    // The filter's answer, taken once in the first pass; extract() goes by this and does not ask
    // again.
    bool wanted = false;
};

// Why reading the archive stopped: the log's text, its kind and the entry.
struct Problem
{
    QString error;
    Refusal refusal = Refusal::None;
    QString entry;

    // Always returns false, so a failed check can record its problem and leave in one return
    // statement.
    bool set(Refusal kind, const QString &text, const QString &entryName = QString())
    {
        refusal = kind;
        error = text;
        entry = entryName;
        return false;
    }
};

bool openArchive(QuaZip &zip, const Options &options, Problem *problem)
{
    if (!options.fileNameCodec.isEmpty()) {
        QTextCodec *codec = QTextCodec::codecForName(options.fileNameCodec);
        if (!codec)
            return problem->set(Refusal::Unreadable, QStringLiteral("unknown file name codec %1")
                                                         .arg(QString::fromLatin1(options.fileNameCodec)));
        zip.setFileNameCodec(codec);
    }
    if (!zip.open(QuaZip::mdUnzip))
        return problem->set(Refusal::Unreadable,
                            QStringLiteral("cannot open the archive (%1)").arg(zip.getZipError()));
    return true;
}

// Reads and checks every entry; false with the problem at the first refused one.
bool readEntries(QuaZip &zip, const Options &options, QVector<Entry> *entries, Problem *problem)
{
    // The directory's own count, before any entry is read: an archive of a
    // million entries is refused without walking them.
    const int count = zip.getEntriesCount();
    if (count > options.maxEntries)
        return problem->set(Refusal::TooLarge, QStringLiteral("the archive holds %1 entries, more than the allowed %2")
                                                   .arg(count)
                                                   .arg(options.maxEntries));
    quint64 declared = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // Counted during the walk as well, so the limit does not rest on the count the directory
        // gives.
        if (entries->size() >= options.maxEntries)
            return problem->set(Refusal::TooLarge, QStringLiteral("the archive holds more than the allowed %1 entries")
                                                       .arg(options.maxEntries));
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return problem->set(Refusal::Damaged, QStringLiteral("unreadable entry (%1)").arg(zip.getZipError()));
        Entry entry;
        entry.name = checkedEntryName(info.name);
        if (entry.name.isEmpty())
            return problem->set(Refusal::UnsafeName, QStringLiteral("refused entry name \"%1\"").arg(info.name),
                                info.name);
        if (info.isSymbolicLink())
            return problem->set(Refusal::Link, QStringLiteral("refused link entry \"%1\"").arg(info.name), info.name);
        // The trailing slash is the only mark of a folder, and checkedEntryName() keeps it:
        // "docs\" arrives here as "docs/".
        entry.isFolder = entry.name.endsWith(QLatin1Char('/'));
        entry.executable = info.getPermissions().testFlag(QFileDevice::ExeOwner);
        entry.wanted = !options.accept || options.accept(entry.name);
        entries->append(entry);
        // Entries the filter skips are added too, so the limit applies to the archive as a whole
        // and not to the part that is wanted.
        declared += info.uncompressedSize;
        // A negative limit counts as 0; cast as it stands, -1 would become the largest 64-bit
        // number and lift the limit.
        if (declared > quint64(qMax<qint64>(options.maxTotalBytes, 0)))
            return problem->set(Refusal::TooLarge, QStringLiteral("the archive declares more than the allowed %1 bytes")
                                                       .arg(options.maxTotalBytes));
    }
    // The walk ends with false both after the last entry and on an error, and only the error code
    // tells the two apart.
    if (zip.getZipError() != 0)
        return problem->set(Refusal::Damaged, QStringLiteral("damaged archive (%1)").arg(zip.getZipError()));
    return true;
}

// Makes the folders of relative below root one by one, refusing a link or a
// file in the way, so nothing is created outside root through a link.
bool makeFolders(const QString &root, const QString &relative, QString *error)
{
    QString current = root;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // QFileInfo::path() gives "." for a file at the top such as "readme.txt", and then there
        // is nothing to make. A "." inside "a/./b" passes the name check and is skipped here as
        // well.
        if (part == QLatin1String("."))
            continue;
        current += QLatin1Char('/') + part;
        const QFileInfo info(current);
        // Asked before exists(), which follows links and gives false for a link whose target is
        // gone.
        if (info.isSymLink()) {
            *error = QStringLiteral("a link stands at %1").arg(current);
            return false;
        }
        if (info.exists()) {
            if (!info.isDir()) {
                *error = QStringLiteral("a file stands at %1").arg(current);
                return false;
            }
            continue;
        }
        if (!QDir().mkdir(current)) {
            *error = QStringLiteral("cannot create %1").arg(current);
            return false;
        }
    }
    return true;
}

// Reads the archive's current entry, so zip must already stand at the one that entry describes.
// budget is what is left for the whole archive: it is lowered block by block and carries over to
// the next file.
bool writeEntry(QuaZip &zip, const QString &target, const Entry &entry, qint64 *budget, QString *error)
{
    const QFileInfo existing(target);
    if (existing.isSymLink() || existing.isDir()) {
        *error = QStringLiteral("a link or folder stands at %1").arg(target);
        return false;
    }
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read entry %1 (%2)").arg(entry.name).arg(in.getZipError());
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0) {
            *error = QStringLiteral("damaged entry %1").arg(entry.name);
            out.cancelWriting();
            return false;
        }
        if (read == 0)
            break;
        *budget -= read;
        // Checked before the block is written: with 100 bytes left, a block of 100 leaves 0 and
        // goes through, while one of 101 gives -1 and stops the unpacking.
        if (*budget < 0) {
            *error = QStringLiteral("the archive unpacks to more than the allowed size");
            out.cancelWriting();
            return false;
        }
        if (out.write(buffer.constData(), read) != read) {
            *error = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
            out.cancelWriting();
            return false;
        }
    }
    // Closing is what compares the checksum, so the error is read after it and before commit()
    // puts the file in place.
    in.close();
    if (in.getZipError() != 0) {
        // A wrong checksum shows only once the whole entry was read.
        *error = QStringLiteral("damaged entry %1 (%2)").arg(entry.name).arg(in.getZipError());
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    // This waits for commit(), since only then does the target name stand for the new file. The
    // mode becomes 0755 whatever other permission bits the archive records.
    if (entry.executable) {
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    return true;
}

} // namespace

QString checkedEntryName(const QString &rawName)
{
    QString name = rawName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString path = name;
    // The slash is taken off only for the check, and the returned name keeps it. "docs\img\" gives
    // "docs/img/", while a lone "/" becomes empty here and is refused.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!SafePath::isSafeRelative(path))
        return QString();
    // A name of dots and separators only ("./", ".") names the folder itself.
    if (QDir::cleanPath(path) == QLatin1String("."))
        return QString();
    return name;
}

Listing list(const QString &zipPath, const Options &options)
{
    Listing listing;
    Problem problem;
    QuaZip zip(zipPath);
    QVector<Entry> entries;
    if (openArchive(zip, options, &problem) && readEntries(zip, options, &entries, &problem)) {
        for (const Entry &entry : qAsConst(entries))
            listing.names.append(entry.name);
        return listing;
    }
    // Names read before the refused entry are not handed out, so a caller cannot take part of a
    // refused archive for a full listing.
    listing.error = problem.error;
    listing.refusal = problem.refusal;
    listing.entry = problem.entry;
    return listing;
}

QStringList entryNames(const QString &zipPath, const Options &options, QString *error)
{
    const Listing listing = list(zipPath, options);
    if (error)
        *error = listing.error;
    return listing.names;
}

Result extract(const QString &zipPath, const QString &folder, const Options &options)
{
    Result result;
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("cannot create %1").arg(folder);
        return result;
    }
    // Needs the mkpath() above, as a folder that does not exist has no canonical path. Links in
    // the folder's own path are resolved here, so makeFolders() refuses only those below it.
    const QString root = QFileInfo(folder).canonicalFilePath();
    QuaZip zip(zipPath);
    QVector<Entry> entries;
    Problem problem;
    if (root.isEmpty() || !openArchive(zip, options, &problem) || !readEntries(zip, options, &entries, &problem)) {
        result.error = problem.error;
        return result;
    }

    qint64 budget = options.maxTotalBytes;
    int index = 0;
    // index moves in the loop's own step, so the continue statements for unwanted entries and
    // folders keep it level with the archive's position.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        if (index >= entries.size()) {
            result.error = QStringLiteral("the archive changed while it was unpacked");
            return result;
        }
        const Entry &entry = entries.at(index);
        if (!entry.wanted)
            continue;
        const QString relative = entry.isFolder ? entry.name.chopped(1) : entry.name;
        const QString target = SafePath::resolveInside(root, relative);
        if (target.isEmpty()) {
            result.error = QStringLiteral("refused entry name \"%1\"").arg(entry.name);
            return result;
        }
        // A folder entry is made whole, a file gets its parents: "a/b/" and "a/b/c.txt" both make
        // "a" and "a/b". A file therefore unpacks even when its folders have no entries or the
        // filter skipped them.
        const QString parent = entry.isFolder ? relative : QFileInfo(relative).path();
        if (!makeFolders(root, parent, &result.error))
            return result;
        if (entry.isFolder)
            continue;
        if (!writeEntry(zip, target, entry, &budget, &result.error))
            return result;
        result.files.append(target);
    }
    // A filter that accepts nothing also leads here, with ok true and no files.
    result.ok = true;
    return result;
}

QFuture<Result> extractAsync(const QString &zipPath, const QString &folder, const Options &options)
{
    // The arguments are captured by value because the caller may return before the worker starts.
    // options.accept is called on the worker thread, so whatever it refers to must outlive the run
    // and be usable from there.
    return QtConcurrent::run([zipPath, folder, options] { return extract(zipPath, folder, options); });
}

} // namespace SafeUnzip
