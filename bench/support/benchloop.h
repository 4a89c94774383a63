#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>

// Keeps the figures readable: only warnings and worse reach the terminal.
inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type >= QtWarningMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Runs the event loop until done() holds; false after timeoutMs.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
