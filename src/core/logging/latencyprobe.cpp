/*
 * Row and marker stamps become text lines that are gathered in one buffer and written to the file
 * in batches. The write functions build their lines before taking the lock, then writeLines()
 * appends them and decides by size and age whether the batch goes out. No timer drives this: age
 * is looked at only when more lines arrive, so the last ones wait for flush() or start().
 */
#include "latencyprobe.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

bool LatencyProbe::s_enabled = false;

namespace {

// Guards the file, the buffer and the flush time together. It is not recursive, so code holding it
// must not call writeLines() or flush().
QMutex &fileLock()
{
    static QMutex lock;
    return lock;
}

std::unique_ptr<QFile> &logFile()
{
    static std::unique_ptr<QFile> file;
    return file;
}

// Lines are gathered and go out at least every FlushMs: a write of its own
// per row would cost the window thread a system call for each object that
// changed. The benchmark ends the client with a signal and loses at most the
// last FlushMs, which it does not read anyway.
constexpr qint64 FlushMs = 200;
constexpr int FlushBytes = 64 * 1024;

QByteArray &pending()
{
    static QByteArray lines;
    return lines;
}

// Starts at 0, so the first lines of a run are already older than FlushMs and go out at once.
qint64 &lastFlush()
{
    static qint64 at = 0;
    return at;
}

void writeLines(const QByteArray &lines)
{
    if (lines.isEmpty())
        return;
    QMutexLocker locker(&fileLock());
    // The caller tested the flag without the lock; start() may have closed the file since.
    if (!logFile())
        return;
    pending() += lines;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // 300 bytes arriving 150 ms after the last write wait; at 200 ms, or from 65536 bytes on, the
    // batch is written.
    if (pending().size() < FlushBytes && now - lastFlush() < FlushMs)
        return;
    logFile()->write(pending());
    logFile()->flush();
    pending().clear();
    lastFlush() = now;
}

QByteArray line(const char *what, int id, qint64 eventTime, qint64 now)
{
    return QByteArray(what) + ' ' + QByteArray::number(id) + ' ' + QByteArray::number(eventTime) + ' '
        + QByteArray::number(now) + '\n';
}

}

void LatencyProbe::startFromEnvironment()
{
    const QString path = qEnvironmentVariable("QUILLMAR_LATENCY_LOG");
    if (!path.isEmpty() && !start(path))
        qWarning("[LatencyProbe] Cannot write %s", qPrintable(path));
}

bool LatencyProbe::start(const QString &path)
{
    QMutexLocker locker(&fileLock());
    s_enabled = false;
    // Lines still gathered belong to the old file and must reach it before the buffer is cleared
    // and the file closed.
    if (logFile() && !pending().isEmpty())
        logFile()->write(pending());
    pending().clear();
    logFile().reset();
    if (path.isEmpty())
        return true;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    logFile() = std::move(file);
    s_enabled = true;
    return true;
}

void LatencyProbe::flush()
{
    QMutexLocker locker(&fileLock());
    if (logFile() && !pending().isEmpty()) {
        logFile()->write(pending());
        logFile()->flush();
    }
    pending().clear();
    lastFlush() = QDateTime::currentMSecsSinceEpoch();
}

void LatencyProbe::writeRow(int idDev, const QJsonObject &updates)
{
    const QJsonValue event = updates.value(QLatin1String("tm_event"));
    // Also false when the key is absent.
    if (!event.isDouble())
        return;
    writeRowTime(idDev, qint64(event.toDouble()));
}

void LatencyProbe::writeRowTime(int idDev, qint64 eventTime)
{
    writeLines(line("row", idDev, eventTime, QDateTime::currentMSecsSinceEpoch()));
}

void LatencyProbe::writeMarkers(const QJsonArray &markers, int timeOffset)
{
    // One time for the whole call, and one pass through the lock.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray lines;
    for (const QJsonValue &value : markers) {
        const QJsonObject marker = value.toObject();
        const QDateTime shown = QDateTime::fromString(marker.value(QLatin1String("tm_event")).toString(), Qt::ISODate);
        // An entry that is no object, or whose time is missing or malformed, ends here.
        if (!shown.isValid())
            continue;
        // Takes the shift out again: shown as 7200 s with an offset of 3600, the event time is
        // 3600.
        lines += line("marker", marker.value(QLatin1String("id")).toInt(), shown.toSecsSinceEpoch() - timeOffset, now);
    }
    writeLines(lines);
}

void LatencyProbe::writeMarkerTimes(const char *kind, const QVector<QPair<int, qint64>> &idsAndEventTimes)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray lines;
    for (const auto &marker : idsAndEventTimes)
        lines += line(kind, marker.first, marker.second, now);
    writeLines(lines);
}
