#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a signal of the event loop, so that a log-out,
// a service manager, Ctrl+C or `kill` ends the program as its own end does
// (the client closes its window, the demo server leaves its event loop), and
// what it owns is torn down and removed.
// A signal handler may do next to nothing: it writes the signal's number into
// a pipe, which a socket notifier reads on the GUI thread. After the first
// signal the default action comes back, so a second one ends a program whose
// shutdown hangs. One object per process.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Catches the signals from the first moment of the process, before an
    // application object can read them: a signal that comes meanwhile waits
    // in the pipe for the object made later. False when it failed (the
    // default action then stays until the object is made).
    static bool catchEarly();

    // False when the pipe or the handlers could not be set up.
    bool isInstalled() const;

signals:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};
