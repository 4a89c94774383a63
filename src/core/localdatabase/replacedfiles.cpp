/*
 * Moves a database that is being replaced to a name built from its own name, a time stamp and a
 * reason, and limits how many such files stay. The file names serve as the index: what
 * keptFileName writes, keptNamePattern must read back, and both take their reasons from
 * faultNames. A call of keep lists the earlier files, writes the untold record, moves the database
 * and then its logs, undoes the moves if one fails, and prunes last.
 */
#include "localdatabase/replacedfiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QRegularExpression>

#include <algorithm>

#include "localdatabase/localdatabase.h"
#include "localdatabase/untoldreplacement.h"

using OperatorRows::Holdings;
using ReplacedFiles::Fault;

namespace {

// These words end up in file names on disk, and keptNamePattern accepts no others. If one is
// changed, files already kept under the old word are no longer listed, pruned or recognised by
// keptReason.
const QList<QPair<Fault, QString>> &faultNames()
{
    static const QList<QPair<Fault, QString>> names{
        {Fault::Damaged, QStringLiteral("damaged")},
        {Fault::ReferenceUnreadable, QStringLiteral("reference-unreadable")},
        {Fault::PatchFailed, QStringLiteral("patch-failed")},
        {Fault::OlderVersion, QStringLiteral("older-version")},
        {Fault::NewerVersion, QStringLiteral("newer-version")},
        {Fault::SchemaDiffers, QStringLiteral("schema-differs")},
    };
    return names;
}

// A replaced file kept beside the local file, as its name tells: the local
// file's name + ".replaced-" + when (local time) + "-" + a count when that
// second already has one + "-" + why.
struct KeptFile
{
    QString path;
    QString stamp;
    // Stays 1 for a name without a count; written counts start at 2.
    int count = 1;
};

// The names of the files kept for the file at path: captures when, the
// count and why.
QRegularExpression keptNamePattern(const QString &path)
{
    QStringList names;
    for (const auto &name : faultNames())
        names << QRegularExpression::escape(name.second);
    // The anchors keep out companion files, so a name ending in "-damaged-wal" is not listed as a
    // kept database. Both values go in through one arg call, so a "%2" in the file's own name is
    // not taken for the placeholder.
    return QRegularExpression(QStringLiteral("^%1\\.replaced-(\\d{8}-\\d{6})(?:-(\\d+))?-(%2)$")
                                  .arg(QRegularExpression::escape(QFileInfo(path).fileName()),
                                       names.join(QLatin1Char('|'))));
}

QList<KeptFile> keptFiles(const QString &path)
{
    const QFileInfo info(path);
    const QRegularExpression pattern = keptNamePattern(path);
    QList<KeptFile> kept;
    for (const QString &name : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        KeptFile file;
        file.path = info.dir().filePath(name);
        file.stamp = match.captured(1);
        file.count = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        kept << file;
    }
    // Newest first.
    std::sort(kept.begin(), kept.end(), [](const KeptFile &a, const KeptFile &b) {
        // The stamp has a fixed width with the year first, so comparing it as text orders by time.
        // The count is compared as a number, which puts 10 after 9.
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.count > b.count;
    });
    return kept;
}

QString keptFileName(const QString &path, Fault fault, const QList<KeptFile> &kept)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    int count = 1;
    // Starts one past the highest count of this second, not at the first gap: with counts 1 and 3
    // present the new file gets 4 and still sorts as the newest.
    for (const KeptFile &file : kept) {
        if (file.stamp == stamp)
            count = qMax(count, file.count + 1);
    }
    for (;; ++count) {
        const QString name = path + QStringLiteral(".replaced-") + stamp
                             + (count > 1 ? QStringLiteral("-%1").arg(count) : QString()) + QLatin1Char('-')
                             + ReplacedFiles::faultName(fault);
        // A name is taken too when just a companion file of it exists, since SQLite would treat
        // that leftover log or journal as belonging to the newly kept database.
        bool free = !QFileInfo::exists(name);
        for (const QString &suffix : ReplacedFiles::journalSuffixes())
            free = free && !QFileInfo::exists(name + suffix);
        if (free)
            return name;
    }
}

LocalDatabase::ReplaceStepHook &stepHook()
{
    static LocalDatabase::ReplaceStepHook hook;
    return hook;
}

// Deletes the kept files beyond KeptReplacedFiles (kept lists them newest
// first, the one just kept at the front), oldest first. The newest that holds
// the operator's own rows stays in place of the last of the others, so that no
// run of starts meeting bad files pushes it out.
void pruneKeptFiles(const QList<KeptFile> &kept, Holdings newestHoldings)
{
    const int limit = LocalDatabase::KeptReplacedFiles;
    if (kept.size() <= limit)
        return;
    int protectedIndex = -1;
    // The search ends at the newest file with operator rows, so older files are not opened. The
    // file just kept was judged by the caller; a file that reads as Unknown is not protected.
    for (int i = 0; i < kept.size() && protectedIndex < 0; ++i) {
        const Holdings holdings = i == 0 ? newestHoldings : OperatorRows::ofFile(kept.at(i).path);
        if (holdings == Holdings::OperatorRows)
            protectedIndex = i;
    }
    // With a limit of 3 and five files, a protected index of 4 leaves two places for the others:
    // 0, 1 and 4 stay, 2 and 3 go. A protected index of 1 is within the limit anyway, so 0 to 2
    // stay.
    const int others = protectedIndex >= limit ? limit - 1 : limit;
    for (int i = others; i < kept.size(); ++i) {
        if (i == protectedIndex)
            continue;
        qWarning() << "[Init database] Deleting an older replaced DB:" << kept.at(i).path;
        QFile::remove(kept.at(i).path);
        ReplacedFiles::removeJournalFiles(kept.at(i).path);
    }
    if (protectedIndex >= limit)
        qWarning() << "[Init database] Keeping the newest replaced DB with the operator's own rows:"
                   << kept.at(protectedIndex).path;
}

}

namespace ReplacedFiles {

bool moveAside(const QString &from, const QString &to)
{
    if (QFile::rename(from, to))
        return true;
    qWarning() << "[Init database] Cannot rename" << from << "- copying it to" << to;
    return QFile::copy(from, to);
}

QStringList keptPaths(const QString &path)
{
    QStringList paths;
    for (const KeptFile &file : keptFiles(path))
        paths << file.path;
    return paths;
}

QString keptReason(const QString &path, const QString &name)
{
    // The pattern covers the bare file name from start to end, so a name with a folder in front
    // gives an empty reason.
    const QRegularExpressionMatch match = keptNamePattern(path).match(name);
    return match.hasMatch() ? match.captured(3) : QString();
}

void setStepHook(LocalDatabase::ReplaceStepHook hook)
{
    stepHook() = std::move(hook);
}

void reachStep(LocalDatabase::ReplaceStep step)
{
    if (const LocalDatabase::ReplaceStepHook &hook = stepHook())
        hook(step);
}

QString faultName(Fault fault)
{
    for (const auto &name : faultNames())
        if (name.first == fault)
            return name.second;
    return QStringLiteral("unknown");
}

const QStringList &journalSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-journal"), QStringLiteral("-shm")};
    return suffixes;
}

bool removeJournalFiles(const QString &path)
{
    bool ok = true;
    for (const QString &suffix : journalSuffixes()) {
        const QString journal = path + suffix;
        if (QFile::exists(journal)) {
            qWarning() << "[Init database] Removing a journal file of a discarded database:" << journal;
            // The removal stands before "&& ok" so that one failure does not stop the remaining
            // files from being deleted.
            ok = QFile::remove(journal) && ok;
        }
    }
    return ok;
}

QString keep(const QString &path, Fault fault, Holdings holdings)
{
    if (!QFileInfo(path).isFile()) {
        qWarning() << "[Init database] Cannot keep the replaced DB, it is not a file:" << path;
        return QString();
    }
    QList<KeptFile> kept = keptFiles(path);
    const QString keptPath = keptFileName(path, fault, kept);
    // The index is rebuilt from the log when the kept file is opened.
    QStringList logs;
    for (const QString &suffix : journalSuffixes()) {
        if (suffix != QLatin1String("-shm") && QFile::exists(path + suffix))
            logs << suffix;
    }
    // Writing the new record replaces the one beside this database, so its content is held here
    // for the undo below.
    const QByteArray earlierRecord = UntoldReplacement::current(path);
    // Recorded before anything moves: if the process ends between the moves,
    // UntoldReplacement::recover finds the kept file's name and the logs that still have to follow
    // it.
    UntoldReplacement::write(keptPath, faultName(fault), holdings == Holdings::OperatorRows, logs);
    reachStep(LocalDatabase::ReplaceStep::Recorded);
    QStringList moved;
    bool ok = moveAside(path, keptPath);
    if (ok) {
        // The empty suffix stands for the database itself, which lets the undo loop treat it like
        // the logs.
        moved << QString();
        reachStep(LocalDatabase::ReplaceStep::FileMoved);
    }
    for (const QString &suffix : qAsConst(logs)) {
        if (!ok)
            break;
        ok = moveAside(path + suffix, keptPath + suffix);
        if (ok)
            moved << suffix;
    }
    if (!ok) {
        // A file still at its old place was copied, so its copy is deleted; one that is gone from
        // there was renamed and is renamed back.
        for (const QString &suffix : moved) {
            if (QFile::exists(path + suffix))
                QFile::remove(keptPath + suffix);
            else
                QFile::rename(keptPath + suffix, path + suffix);
        }
        UntoldReplacement::restore(path, earlierRecord);
        qWarning() << "[Init database] Cannot keep the replaced DB:" << path;
        return QString();
    }
    qWarning() << "[Init database] The replaced DB is kept as" << keptPath;
    reachStep(LocalDatabase::ReplaceStep::Kept);

    // The list was read before the move and lacks the new file. Pruning goes by position and path,
    // so the stamp can stay empty, but the entry must be at the front, where the holdings passed
    // in apply.
    KeptFile newest;
    newest.path = keptPath;
    kept.prepend(newest);
    pruneKeptFiles(kept, holdings);
    return keptPath;
}

}
