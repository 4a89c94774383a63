#pragma once

#include <QString>

namespace AppInfo {
// The application's identity as the server and the settings know it.
QString name();
QString version();
}
