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
    bool wanted = false;
};

bool openArchive(QuaZip &zip, const Options &options, QString *error)
{
    if (!options.fileNameCodec.isEmpty()) {
        QTextCodec *codec = QTextCodec::codecForName(options.fileNameCodec);
        if (!codec) {
            *error = QStringLiteral("unknown file name codec %1").arg(QString::fromLatin1(options.fileNameCodec));
            return false;
        }
        zip.setFileNameCodec(codec);
    }
    if (!zip.open(QuaZip::mdUnzip)) {
        *error = QStringLiteral("cannot open the archive (%1)").arg(zip.getZipError());
        return false;
    }
    return true;
}

// Reads and checks every entry; false with *error at the first refused one.
bool readEntries(QuaZip &zip, const Options &options, QVector<Entry> *entries, QString *error)
{
    // The directory's own count, before any entry is read: an archive of a
    // million entries is refused without walking them.
    const int count = zip.getEntriesCount();
    if (count > options.maxEntries) {
        *error = QStringLiteral("the archive holds %1 entries, more than the allowed %2").arg(count).arg(options.maxEntries);
        return false;
    }
    quint64 declared = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (entries->size() >= options.maxEntries) {
            *error = QStringLiteral("the archive holds more than the allowed %1 entries").arg(options.maxEntries);
            return false;
        }
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            *error = QStringLiteral("unreadable entry (%1)").arg(zip.getZipError());
            return false;
        }
        Entry entry;
        entry.name = checkedEntryName(info.name);
        if (entry.name.isEmpty()) {
            *error = QStringLiteral("refused entry name \"%1\"").arg(info.name);
            return false;
        }
        if (info.isSymbolicLink()) {
            *error = QStringLiteral("refused link entry \"%1\"").arg(info.name);
            return false;
        }
        entry.isFolder = entry.name.endsWith(QLatin1Char('/'));
        entry.executable = info.getPermissions().testFlag(QFileDevice::ExeOwner);
        entry.wanted = !options.accept || options.accept(entry.name);
        entries->append(entry);
        declared += info.uncompressedSize;
        if (declared > quint64(qMax<qint64>(options.maxTotalBytes, 0))) {
            *error = QStringLiteral("the archive declares more than the allowed %1 bytes").arg(options.maxTotalBytes);
            return false;
        }
    }
    if (zip.getZipError() != 0) {
        *error = QStringLiteral("damaged archive (%1)").arg(zip.getZipError());
        return false;
    }
    return true;
}

// Makes the folders of relative below root one by one, refusing a link or a
// file in the way, so nothing is created outside root through a link.
bool makeFolders(const QString &root, const QString &relative, QString *error)
{
    QString current = root;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        current += QLatin1Char('/') + part;
        const QFileInfo info(current);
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
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!SafePath::isSafeRelative(path))
        return QString();
    // A name of dots and separators only ("./", ".") names the folder itself.
    if (QDir::cleanPath(path) == QLatin1String("."))
        return QString();
    return name;
}

QStringList entryNames(const QString &zipPath, const Options &options, QString *error)
{
    QString reason;
    QuaZip zip(zipPath);
    QVector<Entry> entries;
    QStringList names;
    if (openArchive(zip, options, &reason) && readEntries(zip, options, &entries, &reason)) {
        for (const Entry &entry : qAsConst(entries))
            names.append(entry.name);
    }
    if (error)
        *error = reason;
    return reason.isEmpty() ? names : QStringList();
}

Result extract(const QString &zipPath, const QString &folder, const Options &options)
{
    Result result;
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("cannot create %1").arg(folder);
        return result;
    }
    const QString root = QFileInfo(folder).canonicalFilePath();
    QuaZip zip(zipPath);
    QVector<Entry> entries;
    if (root.isEmpty() || !openArchive(zip, options, &result.error)
        || !readEntries(zip, options, &entries, &result.error))
        return result;

    qint64 budget = options.maxTotalBytes;
    int index = 0;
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
        const QString parent = entry.isFolder ? relative : QFileInfo(relative).path();
        if (!makeFolders(root, parent, &result.error))
            return result;
        if (entry.isFolder)
            continue;
        if (!writeEntry(zip, target, entry, &budget, &result.error))
            return result;
        result.files.append(target);
    }
    result.ok = true;
    return result;
}

QFuture<Result> extractAsync(const QString &zipPath, const QString &folder, const Options &options)
{
    return QtConcurrent::run([zipPath, folder, options] { return extract(zipPath, folder, options); });
}

} // namespace SafeUnzip
