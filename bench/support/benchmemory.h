#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// kB of a line of /proc/self/status ("VmRSS", "VmHWM"); -1 where there is none.
inline long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// MB of the heap in use over every thread's arena; -1 without glibc.
inline double heapMb()
{
#ifdef __GLIBC__
    return double(mallinfo2().uordblks) / 1048576.0;
#else
    return -1;
#endif
}
