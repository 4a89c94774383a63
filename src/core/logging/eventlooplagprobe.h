#pragma once

#include <QByteArray>
#include <QString>

class QEvent;
class QObject;

// Finds the moments the window stands still. When the variable
// QUILLMAR_LAG_LOG names a file, a timer on the window thread ticks every
// TickMs; a tick comes late by as long as the event loop was busy with
// something else. Once a second the file gets a line
// "lags <ms since the epoch> <late ms> <late ms> ..." with the lateness of
// every tick of that second, and every tick later than StallMs a line
// "stall <ms since the epoch> <late ms> <longest delivery ms> <what>" naming
// the event delivery that took longest since the tick before (receiver class,
// its object name, for timers and notifiers the owner's class, and the event
// type); the same stall is logged as a warning "[LagProbe] ...". mark() writes
// "mark <name> <ms since the epoch>" (the object list's first load, for
// instance), so a reader can tell the start-up from the steady state; note()
// writes "note <name> <ms since the epoch> <text>" (where the quick search
// field is, what it searched for), which a benchmark driving the window reads.
// Otherwise every call costs one test of a flag.
class EventLoopLagProbe
{
public:
    static constexpr int TickMs = 10;
    static constexpr int StallMs = 50;

    static bool enabled() { return s_enabled; }

    // Opens the file named by QUILLMAR_LAG_LOG, if any; main calls it once
    // on the window thread after the application object exists.
    static void startFromEnvironment();
    // Starts ticking on the calling thread and writing to path (appending);
    // an empty path stops. For tests and main.
    static bool start(const QString &path);
    static void mark(const char *name);
    // Line breaks in text are written as spaces: a note is one line.
    static void note(const char *name, const QString &text);

    // Times one event delivery on the window thread; the application's
    // notify() wraps every delivery in one. Nested deliveries count in the
    // outermost.
    class Delivery
    {
    public:
        Delivery(QObject *receiver, QEvent *event)
        {
            if (s_enabled)
                begin(receiver, event);
        }
        ~Delivery()
        {
            if (m_counted)
                end();
        }
        Delivery(const Delivery &) = delete;
        Delivery &operator=(const Delivery &) = delete;

    private:
        void begin(QObject *receiver, QEvent *event);
        void end();

        // Taken at the start: the receiver may be gone at the end (a deferred delete).
        const char *m_className = nullptr;
        const char *m_parentClassName = nullptr;
        QString m_objectName;
        QString m_parentObjectName;
        int m_eventType = 0;
        qint64 m_startNs = 0;
        bool m_counted = false;
        bool m_outermost = false;
    };

    // What a delivery is called in the log: "DevicesList/objects MetaCall",
    // "QTimer<WebMap> Timer" (the owner's class in angle brackets, with its
    // name when it has one: "QNetworkReplyHttpImpl<QNetworkAccessManager/mapPage>").
    static QByteArray describe(const char *className, const QString &objectName, const char *parentClassName,
                               int eventType, const QString &parentObjectName = QString());

private:
    static bool s_enabled;
};
