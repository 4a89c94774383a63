#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// How the program ends, whenever the end is asked for. A request to end (a
// termination signal) closes the program's window as the operator's close
// does; one that comes before the window exists closes the window as soon as
// it is there. The window's teardown then ends the program through exit().
// QCoreApplication::exit() acts only on a running event loop: an exit that
// comes before the loop runs (a close while the window first shows, during
// the splash's hand-over) is kept here, and exec() then returns at once
// instead of starting a loop that nothing would end.
class ApplicationExit : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationExit(QObject *parent = nullptr);

    // The window a request to end closes; a request that came before it
    // closes it now.
    void setWindow(QWidget *window);
    // Closes the window, or remembers the request until there is one.
    void requestClose();
    // The teardown has run: the event loop ends with code, or does not start.
    void exit(int code);
    bool hasExited() const;
    // Runs the application's event loop unless exit() came first; returns the
    // exit code.
    int exec();

private:
    QPointer<QWidget> m_window;
    bool m_closeRequested = false;
    bool m_exited = false;
    int m_code = 0;
};
