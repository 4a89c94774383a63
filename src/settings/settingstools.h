#pragma once

#include <QKeySequence>
#include <QString>

class QSettings;

// The small rules of the settings dialog that other places may need too.
namespace SettingsTools {

// The secrets of "options.ini" kept in protected storage: the proxy password
// and the account password.
QStringList protectedKeys();
// Seals every readable value found under protectedKeys() in place (an older
// version, or the raw file written back by hand, may have left one); returns
// how many were sealed. A value that cannot be sealed is removed rather than
// left readable.
int sealReadablePasswords(QSettings &settings);

// Today's debug log in the data folder: what the log tools show and clear.
QString todaysDebugLog(const QString &dataFolder);

// Whether a software OpenGL implementation can be switched to: the library
// beside the program on Windows; Mesa's software rasteriser elsewhere.
bool softwareOpenGlAvailable();

// The key combination that reveals the "System" page: the setting
// "SystemPageKeys" (a portable key sequence text), default Ctrl+Alt+Shift+S.
QKeySequence systemPageKeys(const QSettings &settings);

} // namespace SettingsTools
