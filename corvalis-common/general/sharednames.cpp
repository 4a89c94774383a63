/*
 * Asks QStandardPaths on each call, so the application's names must be set beforehand.
 */
#include "general/sharednames.h"

#include <QStandardPaths>

namespace SharedNames {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}
