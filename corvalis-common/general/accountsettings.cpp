/*
 * Turns the stored settings into a usable account, filling gaps with the demonstration login and a
 * default database. Passwords go through ProtectedStorage on both reading and writing, while the
 * other keys are plain values. Nothing is cached, so each call sees the settings as they are.
 */
#include "general/accountsettings.h"

#include <QSettings>

#include "general/protectedstorage.h"

namespace AccountSettings {

// The header's extern declarations give these constants external linkage; without that include,
// const would keep them private to this source.
const char *const kUser = "user";
const char *const kPassword = "pass";
const char *const kDatabase = "database";
const char *const kIdServer = "idServer";
const char *const kClientKey = "clientKey";
const char *const kDemoLogin = "DemoLogin";
const char *const kDemoLoginDefault = "tovik";

QString demoLogin(const QSettings &settings)
{
    return settings.value(QLatin1String(kDemoLogin), QLatin1String(kDemoLoginDefault)).toString();
}

UserAccount readAccount(const QSettings &settings)
{
    UserAccount account;
    const QString demo = demoLogin(settings);
    account.login = settings.value(QLatin1String(kUser), demo).toString();
    // Tests for the key, not for an empty value: the demonstration password stands in only when no
    // password was stored at all.
    account.userPassword = settings.contains(QLatin1String(kPassword))
        ? ProtectedStorage::readPassword(settings, QLatin1String(kPassword))
        : demo;
    account.database = settings.value(QLatin1String(kDatabase)).toString().toLower();
    // Falls back to the older number: idServer 3 gives "s3". With neither key present the result
    // is "s0".
    if (account.database.isEmpty()) {
        const int idServer = settings.value(QLatin1String(kIdServer), -1).toInt();
        account.database = idServer == -1
            ? settings.value(QLatin1String(kDatabase), QStringLiteral("s0")).toString().toLower()
            : QStringLiteral("s%1").arg(idServer);
    }
    return account;
}

bool sealReadablePassword(QSettings &settings)
{
    const QString key = QLatin1String(kPassword);
    const QString stored = settings.value(key).toString();
    // An empty or already sealed value is left alone, so calling this again does not seal twice.
    if (stored.isEmpty() || ProtectedStorage::isProtected(stored))
        return false;
    return ProtectedStorage::writePassword(settings, key, stored);
}

QString clientKey(const QSettings &settings)
{
    return settings.value(QLatin1String(kClientKey)).toString();
}

void setClientKey(QSettings &settings, const QString &key)
{
    settings.setValue(QLatin1String(kClientKey), key);
}

} // namespace AccountSettings
