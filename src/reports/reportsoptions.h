#pragma once

#include <QString>

// The reports' keys in "options.ini" and what an absent key stands for, for
// the reports page and the settings dialog alike: the dialog shows what the
// page uses.
namespace ReportsOptions {

// The reports page in a dock of its own instead of a tab.
inline const QString DockViewModeKey = QStringLiteral("Reports/DockViewMode");
constexpr bool DockViewModeDefault = false;
// A finished report opens by itself.
inline const QString AutoOpenKey = QStringLiteral("Reports/AutoOpen");
constexpr bool AutoOpenDefault = true;
// Reports are saved into DefaultPathKey without asking.
inline const QString UseDefaultPathKey = QStringLiteral("Reports/UseDefaultPath");
constexpr bool UseDefaultPathDefault = false;
inline const QString DefaultPathKey = QStringLiteral("Reports/DefaultPath");

}
