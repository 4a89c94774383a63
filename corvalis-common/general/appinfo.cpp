#include "general/appinfo.h"

namespace AppInfo {
QString name() { return QStringLiteral("Quillmar"); }
QString version() { return QStringLiteral("2.4.0"); }
}
