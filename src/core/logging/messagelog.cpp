#include "logging/messagelog.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace {

MessageLog::Options g_options;
FILE *g_out = nullptr;
MessageLog::Clock g_clock = &QDateTime::currentDateTime;

// Every open-append-close of a log file holds this lock, so whole lines from
// different threads never mix inside a file.
QMutex g_fileLock;

void appendToFile(const QString &path, const QByteArray &bytes)
{
    QMutexLocker locker(&g_fileLock);
    QFile file(path);
    // A file that cannot be opened is skipped silently: reporting it would
    // log from inside the handler.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.write(bytes);
    file.close();
}

int clampLevel(int level)
{
    return qBound(0, level, 3);
}

} // namespace

MessageLog::Options MessageLog::optionsFrom(const QSettings &settings)
{
    Options o;
    o.level = clampLevel(settings.value(QStringLiteral("Verbose"), 0).toInt());
    o.toFile = settings.value(QStringLiteral("LogToFile"), false).toBool();
    return o;
}

QtMessageHandler MessageLog::install(const Options &options)
{
    configure(options);
    return qInstallMessageHandler(&MessageLog::handler);
}

void MessageLog::configure(const Options &options)
{
    g_options = options;
    g_options.level = clampLevel(options.level);
}

MessageLog::Options MessageLog::options()
{
    return g_options;
}

QString MessageLog::levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug");
    case QtWarningMsg: return QStringLiteral("Warning");
    case QtCriticalMsg: return QStringLiteral("Critical");
    case QtFatalMsg: return QStringLiteral("Fatal");
    case QtInfoMsg: return QStringLiteral("Info");
    }
    return QStringLiteral("Other");
}

bool MessageLog::passes(int level, QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg:
        return true;
    case QtInfoMsg:
        return level >= 1;
    case QtDebugMsg:
        break;
    }
    return level >= 2;
}

QString MessageLog::debugLogPath(const QString &folder, const QDate &date)
{
    return folder + QStringLiteral("/debug_%1.log").arg(date.toString(QStringLiteral("dd-MM-yyyy")));
}

QString MessageLog::errorLogPath(const QString &folder, const QDate &date)
{
    return folder + QStringLiteral("/errors_%1.log").arg(date.toString(QStringLiteral("dd-MM-yyyy")));
}

void MessageLog::setOutput(FILE *out)
{
    g_out = out;
}

void MessageLog::setClock(Clock clock)
{
    g_clock = clock ? clock : &QDateTime::currentDateTime;
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("libpng")))
        return;
    const int level = g_options.level;
    if (!passes(level, type))
        return;

    const QDateTime now = g_clock();
    QByteArray line = QStringLiteral("%1 [%2] %3\n")
                          .arg(now.toString(QStringLiteral("dd.MM.yy hh:mm:ss:zzz")),
                               levelName(type), text)
                          .toLocal8Bit();
    QByteArray location;
    if (level >= 3) {
        location = QStringLiteral("   at '%1', line: %2\n")
                       .arg(QString::fromLocal8Bit(context.file ? context.file : ""))
                       .arg(context.line)
                       .toLocal8Bit();
    }

    FILE *out = g_out ? g_out : stdout;
    // One call per line: the C runtime keeps each call whole between threads.
    std::fwrite(line.constData(), 1, size_t(line.size()), out);

    // Without a folder the names would land in the file-system root.
    if (g_options.toFile && !g_options.folder.isEmpty()) {
        const QDate day = now.date();
        // The location line follows its line in the same append, so another
        // thread's line never separates them.
        appendToFile(debugLogPath(g_options.folder, day), line + location);
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            appendToFile(errorLogPath(g_options.folder, day), line);
    }
    if (!location.isEmpty())
        std::fwrite(location.constData(), 1, size_t(location.size()), out);
    std::fflush(out);
}
