/*
 * Finds a folder for a save dialog to start in and turns any name into text that can stand in a
 * file name.
 */
#include "general/userfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

namespace UserFolders {

QString saveFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    // mkpath also creates missing parent folders.
    if (!folder.isEmpty() && (QFileInfo(folder).isDir() || QDir().mkpath(folder)))
        return folder;
    qWarning().noquote() << "[UserFolders] No folder" << folder << "- the home folder is proposed";
    return QDir::homePath();
}

// For example, "a/b.c" becomes "a_b_c".
QString fileNamePart(const QString &name, int maxLength)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            safe.append(c);
        else if (c.isSpace())
            safe.append(QLatin1Char(' '));
        else
            safe.append(QLatin1Char('_'));
    }
    // Trimmed again after the cut, which can end on a blank: "abc def" cut to 4 is "abc ", then
    // "abc".
    return safe.simplified().left(maxLength).trimmed();
}

}
