#include "general/safepath.h"

#include <QDir>

namespace SafePath {

bool isSafeRelative(const QString &relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
        return false;
    // A backslash is a separator on Windows and a colon starts a drive
    // ("C:x" is relative to that drive's folder), so neither is ordinary.
    if (relative.contains(QLatin1Char('\\')) || relative.contains(QLatin1Char(':'))
        || relative.contains(QChar(0)))
        return false;
    const QStringList segments = relative.split(QLatin1Char('/'));
    return !segments.contains(QStringLiteral(".."));
}

QString resolveInside(const QString &folder, const QString &relative)
{
    if (folder.isEmpty() || !isSafeRelative(relative))
        return QString();
    QString base = QDir::cleanPath(folder);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString resolved = QDir::cleanPath(base + relative);
    if (!resolved.startsWith(base) || resolved.size() <= base.size())
        return QString();
    return resolved;
}

}
