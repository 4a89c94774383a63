#pragma once

#include <QString>

#include "general/useraccount.h"

class QSettings;

// The account keys of "options.ini", spelled in one place so that every
// reader and writer agrees (INI keys are case-sensitive on Linux).
namespace AccountSettings {

extern const char *const kUser;          // "user"
extern const char *const kPassword;      // "pass", stored protected
extern const char *const kDatabase;      // "database"
extern const char *const kIdServer;      // "idServer", an older form of "database"
extern const char *const kClientKey;     // "clientKey", the installation key
extern const char *const kDemoLogin;     // "DemoLogin"
extern const char *const kDemoLoginDefault; // "tovik"

// The demonstration account's login, which is also its password.
QString demoLogin(const QSettings &settings);

// The account as the settings describe it before any login: login, password
// (opened from its protected form, an older readable value accepted) and the
// lower-cased database; idUser -1.
UserAccount readAccount(const QSettings &settings);

// Seals a password that was written into the settings file as readable
// text (by hand, a set-up script or an older version); true when it did.
bool sealReadablePassword(QSettings &settings);

QString clientKey(const QSettings &settings);
void setClientKey(QSettings &settings, const QString &key);

} // namespace AccountSettings
