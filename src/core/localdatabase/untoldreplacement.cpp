#include "localdatabase/untoldreplacement.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "localdatabase/operatorrows.h"
#include "localdatabase/replacedfiles.h"

namespace {

const QByteArray KeptLine = "Kept: ";
const QByteArray OperatorRowsLine = "Operator rows: ";
const QByteArray LogsLine = "Logs: ";
const QByteArray ToldLine = "Told: ";

// A record is a few lines; anything longer was not written here.
constexpr qint64 MaxRecordSize = 4096;
// The told list names a few kept files (the oldest are deleted).
constexpr qint64 MaxToldListSize = 64 * 1024;

// The local file a kept file was kept for: its name is that file's name and
// ".replaced-" and when and why.
QString databaseOf(const QString &keptPath)
{
    const int at = keptPath.lastIndexOf(QLatin1String(".replaced-"));
    return at > 0 ? keptPath.left(at) : QString();
}

struct Record
{
    QString keptName;
    bool holdsOperatorRows = false;
    QStringList logs;
};

QByteArray valueOf(const QList<QByteArray> &lines, const QByteArray &key)
{
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(key.size());
    }
    return QByteArray();
}

// The record beside databasePath, read and checked: it names a file kept for
// that one (no path: it stays in the folder) and only the logs that go with
// a database. False for one that does not read so.
bool readRecord(const QString &databasePath, Record *record)
{
    QFile file(UntoldReplacement::recordPath(databasePath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRecordSize)
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    record->keptName = QString::fromUtf8(valueOf(lines, KeptLine));
    if (ReplacedFiles::keptReason(databasePath, record->keptName).isEmpty())
        return false;
    record->holdsOperatorRows = valueOf(lines, OperatorRowsLine) == "1";
    const QList<QByteArray> logs = valueOf(lines, LogsLine).split(' ');
    for (const QByteArray &log : logs) {
        const QString suffix = QString::fromLatin1(log);
        if (suffix.isEmpty())
            continue;
        if (suffix == QLatin1String("-shm") || !ReplacedFiles::journalSuffixes().contains(suffix))
            return false;
        record->logs << suffix;
    }
    return true;
}

void removeRecord(const QString &databasePath)
{
    const QString path = UntoldReplacement::recordPath(databasePath);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning() << "[Init database] Cannot remove the record of a replaced DB:" << path;
}

// The names of the kept files of databasePath that the list beside it
// names as told; a list that does not read names none.
QStringList toldNames(const QString &databasePath)
{
    QFile file(UntoldReplacement::toldListPath(databasePath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxToldListSize)
        return QStringList();
    QStringList names;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString name = QString::fromUtf8(line.mid(ToldLine.size()));
        if (line.startsWith(ToldLine) && !ReplacedFiles::keptReason(databasePath, name).isEmpty()
            && !names.contains(name))
            names << name;
    }
    return names;
}

// Writes the told list of databasePath: the names of kept files still there
// among names. Written whole or not at all.
bool writeToldNames(const QString &databasePath, const QStringList &names)
{
    QByteArray list = "The files kept beside this one, replaced by a fresh copy of the reference, that the operator "
                      "has been told of.\n";
    for (const QString &kept : ReplacedFiles::keptPaths(databasePath)) {
        const QString name = QFileInfo(kept).fileName();
        if (names.contains(name))
            list += ToldLine + name.toUtf8() + '\n';
    }
    QSaveFile file(UntoldReplacement::toldListPath(databasePath));
    if (file.open(QIODevice::WriteOnly) && file.write(list) == list.size() && file.commit())
        return true;
    qWarning() << "[Init database] Cannot write the list of told replaced DBs:" << file.fileName()
               << file.errorString();
    return false;
}

// Moves the logs left at databasePath, which is not there, after keptPath,
// whose own they are; false when one stays.
bool moveLogsAfter(const QString &databasePath, const QString &keptPath, const QStringList &suffixes)
{
    for (const QString &suffix : suffixes) {
        if (!QFileInfo::exists(databasePath + suffix) || QFileInfo::exists(keptPath + suffix))
            continue;
        qWarning() << "[Init database] Moving the log of the replaced DB after it:" << keptPath + suffix;
        if (!ReplacedFiles::moveAside(databasePath + suffix, keptPath + suffix)
            || (QFileInfo::exists(databasePath + suffix) && !QFile::remove(databasePath + suffix))) {
            qWarning() << "[Init database] Cannot move the log of the replaced DB after it:"
                       << databasePath + suffix;
            return false;
        }
    }
    return true;
}

// The kept files of databasePath that neither record names (told lists
// those told, and recorded is the one the untold record names), judged as
// UntoldReplacement describes: the one a start of an earlier release kept
// and did not tell comes back in untold, recorded as untold; the others are
// listed as told.
bool judgeUnrecorded(const QString &databasePath, QStringList told, const QString &recorded,
                     ReplacedDatabase *untold)
{
    const QStringList kept = ReplacedFiles::keptPaths(databasePath);
    QStringList unrecorded;
    for (const QString &path : kept) {
        const QString name = QFileInfo(path).fileName();
        if (!told.contains(name) && name != recorded)
            unrecorded << name;
    }
    if (unrecorded.isEmpty())
        return true;
    const QString newest = QFileInfo(kept.first()).fileName();
    if (recorded.isEmpty() && !QFileInfo::exists(databasePath) && unrecorded.contains(newest)) {
        // Only a log without its database can be left in the file's place:
        // the start was ended between moving the file and its log.
        const QString keptPath = kept.first();
        QStringList logs;
        for (const QString &suffix : ReplacedFiles::journalSuffixes()) {
            if (suffix != QLatin1String("-shm"))
                logs << suffix;
        }
        if (!moveLogsAfter(databasePath, keptPath, logs))
            return false;
        const bool holdsOperatorRows = OperatorRows::ofFile(keptPath) == OperatorRows::Holdings::OperatorRows;
        qWarning() << "[Init database] A DB kept by an earlier start that did not make its fresh copy has not been "
                      "told yet:"
                   << keptPath;
        untold->reason = ReplacedFiles::keptReason(databasePath, newest);
        untold->keptPath = keptPath;
        untold->holdsOperatorRows = holdsOperatorRows;
        // From here on it goes as this release's own replacements do.
        UntoldReplacement::write(keptPath, untold->reason, holdsOperatorRows, QStringList());
        unrecorded.removeOne(newest);
    }
    if (unrecorded.isEmpty())
        return true;
    qInfo() << "[Init database] Replaced DBs kept by earlier starts count as told:" << unrecorded;
    writeToldNames(databasePath, told + unrecorded);
    return true;
}

}

namespace UntoldReplacement {

QString recordPath(const QString &databasePath)
{
    return databasePath + QStringLiteral(".untold");
}

QByteArray current(const QString &databasePath)
{
    QFile file(recordPath(databasePath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRecordSize)
        return QByteArray();
    return file.readAll();
}

void restore(const QString &databasePath, const QByteArray &record)
{
    if (record.isEmpty()) {
        removeRecord(databasePath);
        return;
    }
    QSaveFile file(recordPath(databasePath));
    if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size() || !file.commit())
        qWarning() << "[Init database] Cannot put back the record of a replaced DB:" << file.fileName();
}

bool write(const QString &keptPath, const QString &reason, bool holdsOperatorRows, const QStringList &logs)
{
    const QString databasePath = databaseOf(keptPath);
    if (databasePath.isEmpty() || reason.isEmpty())
        return false;
    // A told file of the same name, since deleted, must not pass for this
    // one: the list keeps only the files still there.
    const QStringList told = toldNames(databasePath);
    if (told.contains(QFileInfo(keptPath).fileName()) && !QFileInfo::exists(keptPath))
        writeToldNames(databasePath, told);
    // Written whole or not at all: a record cut short must not name a
    // file that is not the one kept.
    QSaveFile file(recordPath(databasePath));
    const QByteArray record =
        "A file replaced by a fresh copy of the reference, which the operator has not been told of yet. The "
        "program deletes this file once it has told them.\n"
        + KeptLine + QFileInfo(keptPath).fileName().toUtf8() + '\n' + OperatorRowsLine
        + (holdsOperatorRows ? "1" : "0") + '\n' + LogsLine + logs.join(QLatin1Char(' ')).toLatin1() + '\n';
    if (file.open(QIODevice::WriteOnly) && file.write(record) == record.size() && file.commit())
        return true;
    qWarning() << "[Init database] Cannot write the record of a replaced DB; only this start can tell it:"
               << file.fileName() << file.errorString();
    return false;
}

QString toldListPath(const QString &databasePath)
{
    return databasePath + QStringLiteral(".told");
}

bool recover(const QString &databasePath, ReplacedDatabase *untold)
{
    *untold = ReplacedDatabase();
    const QStringList told = toldNames(databasePath);
    QString recorded;
    Record record;
    if (!QFileInfo::exists(recordPath(databasePath))) {
        // Nothing recorded: see judgeUnrecorded.
    } else if (!readRecord(databasePath, &record)) {
        qWarning() << "[Init database] The record of a replaced DB does not read; it goes:"
                   << recordPath(databasePath);
        removeRecord(databasePath);
    } else if (const QString keptPath = QFileInfo(databasePath).dir().filePath(record.keptName);
               !QFileInfo(keptPath).isFile()) {
        qWarning() << "[Init database] The replaced DB that a record names is not there; the record goes:"
                   << keptPath;
        removeRecord(databasePath);
    } else if (told.contains(record.keptName)) {
        // Told by a start that ended before its record went.
        removeRecord(databasePath);
    } else {
        if (!QFileInfo::exists(databasePath) && !moveLogsAfter(databasePath, keptPath, record.logs))
            return false;
        recorded = record.keptName;
        untold->reason = ReplacedFiles::keptReason(databasePath, record.keptName);
        untold->keptPath = keptPath;
        untold->holdsOperatorRows = record.holdsOperatorRows;
    }
    return judgeUnrecorded(databasePath, told, recorded, untold);
}

void markTold(const QString &keptPath)
{
    const QString databasePath = databaseOf(keptPath);
    if (databasePath.isEmpty())
        return;
    const QString name = QFileInfo(keptPath).fileName();
    const QStringList told = toldNames(databasePath);
    // Listed before the record goes: a start ended in between finds both,
    // and tells nothing.
    if (!told.contains(name))
        writeToldNames(databasePath, told + QStringList{name});
    Record record;
    if (readRecord(databasePath, &record) && record.keptName == name)
        removeRecord(databasePath);
}

}
