/*
 * Routes Qt's messages to standard error and to a log file. install() stores the path and
 * registers handler(), which from then on receives the program's messages and filters them by the
 * flag from setDebug(). Both settings are plain globals without a lock, so they should be set
 * before other threads log.
 */
#include "reporterlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace {

QString g_logFile;
bool g_debug = false;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "Debug";
    case QtInfoMsg: return "Info";
    case QtWarningMsg: return "Warning";
    case QtCriticalMsg: return "Critical";
    case QtFatalMsg: return "Fatal";
    }
    return "Other";
}

void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg && !g_debug)
        return;
    // Warnings and worse are always printed and flushed at once. Info lines are printed only in
    // debug mode, yet they reach the log file in either mode.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        const QByteArray line = QStringLiteral("reporter: %1\n").arg(text).toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    } else if (g_debug) {
        const QByteArray line = QStringLiteral("reporter: %1\n").arg(text).toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    // An empty path, as defaultLogFile() returns on failure, switches the file off.
    if (g_logFile.isEmpty())
        return;
    // Opened and closed for each message, so nothing stays in a buffer between messages. If
    // opening fails, the line is dropped from the file.
    QFile file(g_logFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.write(QStringLiteral("%1 [%2] %3\n")
                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss:zzz")),
                        QLatin1String(levelName(type)), text)
                   .toUtf8());
}

} // namespace

QString ReporterLog::defaultLogFile()
{
    // The client's own data folder (the program runs under the client's
    // application name), where its logs lie too.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath() also succeeds when the folder already exists.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return folder + QStringLiteral("/reporter.log");
}

void ReporterLog::install(const QString &logFile)
{
    g_logFile = logFile;
    qInstallMessageHandler(&handler);
}

void ReporterLog::setDebug(bool debug)
{
    g_debug = debug;
}
