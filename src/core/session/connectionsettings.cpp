#include "session/connectionsettings.h"

#include <QSettings>

#include "general/protectedstorage.h"

QString ConnectionSettings::defaultProxyHost()
{
    return QStringLiteral("localhost");
}

QString ConnectionSettings::defaultProxyUser()
{
    return QStringLiteral("user");
}

ConnectionSettings ConnectionSettings::read(const QSettings &s)
{
    ConnectionSettings c;
    c.server = s.value(QStringLiteral("Server"), QStringLiteral("auto")).toString();
    c.proxyEnabled = s.value(QStringLiteral("Proxy/Enabled"), false).toBool();
    c.proxyHost = s.value(QStringLiteral("Proxy/HostName"), defaultProxyHost()).toString();
    c.proxyPort = ushort(s.value(QStringLiteral("Proxy/Port"), DefaultProxyPort).toUInt());
    c.proxyUser = s.value(QStringLiteral("Proxy/User"), defaultProxyUser()).toString();
    c.proxyPassword = ProtectedStorage::readPassword(s, QStringLiteral("Proxy/Password"));
    return c;
}

QString ConnectionSettings::serverChoice() const
{
    const QString choice = server.section(QLatin1Char(';'), 0, 0);
    return choice.isEmpty() ? QStringLiteral("auto") : choice;
}

bool ConnectionSettings::differsFrom(const ConnectionSettings &applied) const
{
    if (serverChoice() != applied.serverChoice() || proxyEnabled != applied.proxyEnabled)
        return true;
    // The fields of a proxy that is not used do not matter.
    return proxyEnabled
           && (proxyHost != applied.proxyHost || proxyPort != applied.proxyPort || proxyUser != applied.proxyUser
               || proxyPassword != applied.proxyPassword);
}
