#pragma once

#include <QString>

class QSettings;

// Passwords kept in the settings file are sealed with a random key that only
// this operating-system user can read (a 0600 file in the per-user data
// folder), so the file never holds them as readable text. A sealed value
// carries the prefix "sodium1:"; a value without it was written readable by an
// earlier version and is still accepted as it stands.
namespace ProtectedStorage {

extern const char *const kPrefix;

// The sealed form of the text; an empty QString when no key could be had
// (the reason is logged), so callers never fall back to storing it readable.
QString protect(const QString &plainText);
// Undoes protect(). A value without the prefix comes back unchanged. A sealed
// value that does not open (other key, damaged text) gives an empty text and
// *ok false.
QString unprotect(const QString &storedText, bool *ok = nullptr);
bool isProtected(const QString &storedText);

// The password under settingsKey, opened; empty when absent or unreadable.
QString readPassword(const QSettings &settings, const QString &settingsKey);
// Stores the password sealed; when it cannot be sealed the key is removed
// instead and false is returned.
bool writePassword(QSettings &settings, const QString &settingsKey, const QString &password);

// "protected.key" in the application's per-user data folder; the application
// name must be set before the first use.
QString keyFilePath();

} // namespace ProtectedStorage
