/*
 * Locates delivered files under one folder: the executable's, or the override that
 * setProgramFolder() stores in a shared static.
 */
#include "general/appinfo.h"

#include <QCoreApplication>

namespace AppInfo {
namespace {
QString &programFolderOverride()
{
    static QString folder;
    return folder;
}
}

QString name() { return QStringLiteral("Quillmar"); }
QString version() { return QStringLiteral("2.4.0"); }

QString programFolder()
{
    const QString &folder = programFolderOverride();
    // An empty override restores the default, which needs a QCoreApplication to exist.
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QString programFile(const QString &relativePath)
{
    return programFolder() + QLatin1Char('/') + relativePath;
}

void setProgramFolder(const QString &folder)
{
    programFolderOverride() = folder;
}
}
