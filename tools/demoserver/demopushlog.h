#pragma once

#include <QFile>
#include <QString>

struct DemoObject;

// The states the server pushed, for the whole-client benchmark to measure
// how long each takes to reach the client's list and map: one line per object
// per push, "push <idDev> <event time, s> <state counter> <ms since the epoch>".
// The event time is what the client's row and marker show again. Important
// notices are logged too, "notice <id> <ms since the epoch>", so that the
// benchmark can say how hard an alarm storm blew.
class DemoPushLog
{
public:
    // Appends to path from now on; false (and error) when it cannot be written.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file.isOpen(); }

    // One pushed state of each object; written at once, since the benchmark
    // ends the server with a signal.
    void statesSent(const QVector<const DemoObject *> &objects);
    void importantNoticeSent(int id);

private:
    QFile m_file;
};
