#include "localdatabase/untoldreplacement.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "localdatabase/replacedfiles.h"

namespace {

const QByteArray KeptLine = "Kept: ";
const QByteArray OperatorRowsLine = "Operator rows: ";
const QByteArray LogsLine = "Logs: ";

// A record is a few lines; anything longer was not written here.
constexpr qint64 MaxRecordSize = 4096;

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

bool recover(const QString &databasePath, ReplacedDatabase *untold)
{
    *untold = ReplacedDatabase();
    if (!QFileInfo::exists(recordPath(databasePath)))
        return true;
    Record record;
    if (!readRecord(databasePath, &record)) {
        qWarning() << "[Init database] The record of a replaced DB does not read; it goes:"
                   << recordPath(databasePath);
        removeRecord(databasePath);
        return true;
    }
    const QString keptPath = QFileInfo(databasePath).dir().filePath(record.keptName);
    if (!QFileInfo(keptPath).isFile()) {
        qWarning() << "[Init database] The replaced DB that a record names is not there; the record goes:"
                   << keptPath;
        removeRecord(databasePath);
        return true;
    }
    if (!QFileInfo::exists(databasePath)) {
        for (const QString &suffix : qAsConst(record.logs)) {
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
    }
    untold->reason = ReplacedFiles::keptReason(databasePath, record.keptName);
    untold->keptPath = keptPath;
    untold->holdsOperatorRows = record.holdsOperatorRows;
    return true;
}

void forget(const QString &keptPath)
{
    const QString databasePath = databaseOf(keptPath);
    Record record;
    if (!databasePath.isEmpty() && readRecord(databasePath, &record)
        && record.keptName == QFileInfo(keptPath).fileName())
        removeRecord(databasePath);
}

}
