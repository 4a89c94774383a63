#pragma once

#include <QString>

// The program's messages: warnings and errors go to standard error and, with
// a time stamp, to the log file; debug lines only with "-debug".
class ReporterLog
{
public:
    static void install(const QString &logFile);
    static void setDebug(bool debug);
    static QString defaultLogFile();
};
