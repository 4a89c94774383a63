/*
 * Appends one text line per pushed state or important notice, and writes nothing until open() has
 * succeeded. Each call flushes what it wrote, so its lines no longer depend on the process ending
 * normally.
 */
#include "demopushlog.h"

#include <QDateTime>
#include <QVector>

#include <algorithm>

#include "demoaccount.h"

bool DemoPushLog::open(const QString &path, QString *error)
{
    m_file.close();
    m_file.setFileName(path);
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    if (error)
        *error = QStringLiteral("Cannot write the push log %1: %2").arg(path, m_file.errorString());
    return false;
}

void DemoPushLog::statesSent(const QVector<const DemoObject *> &objects)
{
    if (!m_file.isOpen() || objects.isEmpty())
        return;
    // Taken once, so all objects of one push carry the same time.
    const QByteArray now = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    QByteArray lines;
    lines.reserve(objects.size() * 48);
    for (const DemoObject *o : objects) {
        const DemoState &s = o->state;
        // The three parts of a state have their own update counters; the line carries the highest.
        const qint64 counter = std::max({s.gpsUpdate, s.miscUpdate, s.ioUpdate});
        lines += "push " + QByteArray::number(o->idDev) + ' ' + QByteArray::number(s.miscTime) + ' '
            + QByteArray::number(counter) + ' ' + now + '\n';
    }
    m_file.write(lines);
    m_file.flush();
}

void DemoPushLog::importantNoticeSent(int id)
{
    if (!m_file.isOpen())
        return;
    m_file.write("notice " + QByteArray::number(id) + ' ' + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '\n');
    m_file.flush();
}
