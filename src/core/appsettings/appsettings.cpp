/*
 * Derives the settings path from a folder, opens it as INI, and keeps one shared object per path
 * for callers without their own.
 */
#include "appsettings/appsettings.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

namespace AppSettings {

QString fileIn(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/options.ini");
}

QString file()
{
    return fileIn(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

std::unique_ptr<QSettings> open(const QString &file)
{
    auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    // Set before any value is read, since the codec decides how the text is decoded.
    settings->setIniCodec("UTF-8");
    return settings;
}

QSettings *shared()
{
    static QHash<QString, QPointer<QSettings>> objects;
    const QString path = file();
    // The QPointer turns null once the application deletes the object, so a later call opens a new
    // one.
    QPointer<QSettings> &settings = objects[path];
    if (!settings) {
        settings = open(path).release();
        // Without an application object the object lives as long as the process.
        settings->setParent(QCoreApplication::instance());
    }
    return settings;
}

}
