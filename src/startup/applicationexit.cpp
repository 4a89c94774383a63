/*
 * Keeps the window, the pending close request and the exit code as state, so that setWindow(),
 * requestClose(), exit() and exec() may come in different orders.
 */
#include "startup/applicationexit.h"

#include <QCoreApplication>
#include <QWidget>
#include <QtDebug>

ApplicationExit::ApplicationExit(QObject *parent)
    : QObject(parent)
{
}

void ApplicationExit::setWindow(QWidget *window)
{
    m_window = window;
    if (m_window && m_closeRequested && !m_exited) {
        qInfo() << "[Startup] The end was asked for before the window was there: closing it";
        m_window->close();
    }
}

void ApplicationExit::requestClose()
{
    if (m_exited) {
        // The teardown has run already: the loop may only be about to start.
        qInfo() << "[Startup] Already ended; the event loop ends with" << m_code;
        // Repeats the stored code: after exit(3), a later request still ends with 3.
        QCoreApplication::exit(m_code);
        return;
    }
    m_closeRequested = true;
    // The QPointer turns null when the window is destroyed, so a request after that is only
    // remembered.
    if (m_window)
        m_window->close();
    else
        qInfo() << "[Startup] The end was asked for before the window was there";
}

void ApplicationExit::exit(int code)
{
    m_exited = true;
    m_code = code;
    QCoreApplication::exit(code);
}

bool ApplicationExit::hasExited() const
{
    return m_exited;
}

int ApplicationExit::exec()
{
    if (m_exited) {
        qInfo() << "[Startup] The program ended before its event loop started; exit code" << m_code;
        return m_code;
    }
    return QCoreApplication::exec();
}
