#pragma once

#include <QStringList>

// One run of the report generator: reads the command line, the template and
// the result database, writes the report and opens it.
class Reporter
{
public:
    enum ExitCode { Ok = 0, UsageError = 1, InputError = 2, OutputError = 3 };

    // The environment variable that keeps the written report from being
    // opened (tests, batch runs).
    static const char *const NoOpenVariable;

    static int run(const QStringList &arguments);
};
