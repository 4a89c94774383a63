/*
 * The functions here keep no state and work on the settings object or data folder the caller
 * passes in. The sealing pass walks the list of secret keys, leaves absent, empty and already
 * protected values alone and hands the rest to ProtectedStorage.
 */
#include "settings/settingstools.h"

#include <QDate>
#include <QFileInfo>
#include <QSettings>
#include <QtDebug>

#include "general/accountsettings.h"
#include "general/appinfo.h"
#include "general/protectedstorage.h"
#include "logging/messagelog.h"

namespace SettingsTools {

QStringList protectedKeys()
{
    return {QStringLiteral("Proxy/Password"), QLatin1String(AccountSettings::kPassword)};
}

int sealReadablePasswords(QSettings &settings)
{
    int sealed = 0;
    for (const QString &key : protectedKeys()) {
        if (!settings.contains(key))
            continue;
        const QString stored = settings.value(key).toString();
        // Skipping protected values keeps the returned count to readable ones, so a caller can
        // tell from it whether anything was rewritten.
        if (stored.isEmpty() || ProtectedStorage::isProtected(stored))
            continue;
        // The key name only: the value is the secret.
        qInfo().noquote() << "[Settings] Moving a readable password into protected storage:" << key;
        ProtectedStorage::writePassword(settings, key, stored);
        ++sealed;
    }
    return sealed;
}

QString todaysDebugLog(const QString &dataFolder)
{
    return MessageLog::debugLogPath(dataFolder, QDate::currentDate());
}

bool softwareOpenGlAvailable()
{
#ifdef Q_OS_WIN
    return QFileInfo::exists(AppInfo::programFile(QStringLiteral("opengl32sw.dll")));
#else
    return true;
#endif
}

QKeySequence systemPageKeys(const QSettings &settings)
{
    const QString text = settings.value(QStringLiteral("SystemPageKeys"), QStringLiteral("Ctrl+Alt+Shift+S")).toString();
    const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
    // value() falls back only when the key is missing. A key present with an empty text gives an
    // empty sequence, so the default is applied here a second time.
    return keys.isEmpty() ? QKeySequence(QStringLiteral("Ctrl+Alt+Shift+S")) : keys;
}

} // namespace SettingsTools
