#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Records every line logged while it lives, from any thread, and hands each
// on to the handler it stands in front of. One lives at a time.
class LogRecorder
{
public:
    LogRecorder()
    {
        QMutexLocker lock(&state().mutex);
        state().lines.clear();
        state().previous = qInstallMessageHandler(&LogRecorder::record);
    }
    ~LogRecorder()
    {
        QMutexLocker lock(&state().mutex);
        qInstallMessageHandler(state().previous);
        state().previous = nullptr;
    }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&state().mutex);
        return state().lines;
    }

private:
    struct State
    {
        QMutex mutex;
        QStringList lines;
        QtMessageHandler previous = nullptr;
    };
    static State &state()
    {
        static State shared;
        return shared;
    }
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&state().mutex);
            state().lines.append(text);
            previous = state().previous;
        }
        if (previous)
            previous(type, context, text);
    }
};
