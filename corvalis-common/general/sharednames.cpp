#include "general/sharednames.h"

#include <QSettings>
#include <QStandardPaths>

namespace SharedNames {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString optionsFile(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/options.ini");
}

QString optionsFile()
{
    return optionsFile(dataFolder());
}

std::unique_ptr<QSettings> openOptions(const QString &file)
{
    auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

}
