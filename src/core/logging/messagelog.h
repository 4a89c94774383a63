#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <cstdio>

class QSettings;

// The process-wide message handler: filters every diagnostic message by the
// configured level, writes it as one line to the standard output and, when
// file logging is on, appends it to the daily debug and error logs.
class MessageLog
{
public:
    struct Options
    {
        int level = 0;        // 0 to 3; out-of-range values are clamped
        bool toFile = false;
        QString folder;       // where debug_<date>.log and errors_<date>.log go
    };

    // Reads "Verbose" and "LogToFile"; the folder is left to the caller.
    static Options optionsFrom(const QSettings &settings);

    // Sets the configuration and installs the handler; called once by main
    // before anything else logs. Returns the handler it replaced.
    static QtMessageHandler install(const Options &options);

    // Sets the configuration without installing; for tests that call the
    // handler directly.
    static void configure(const Options &options);
    static Options options();

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    static QString levelName(QtMsgType type);
    static bool passes(int level, QtMsgType type);
    static QString debugLogPath(const QString &folder, const QDate &date);
    static QString errorLogPath(const QString &folder, const QDate &date);

    // Test seams: where standard output goes and what time it is.
    using Clock = QDateTime (*)();
    static void setOutput(FILE *out);
    static void setClock(Clock clock);
};
