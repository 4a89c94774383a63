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

namespace {

// An empty value means the same as an absent key: the settings dialog shows
// both as an empty field with the default as its hint.
QString textOr(const QSettings &s, const QString &key, const QString &fallback)
{
    const QString text = s.value(key).toString();
    return text.isEmpty() ? fallback : text;
}

}

ConnectionSettings ConnectionSettings::read(const QSettings &s)
{
    ConnectionSettings c;
    c.server = s.value(QStringLiteral("Server"), QStringLiteral("auto")).toString();
    c.proxyEnabled = s.value(QStringLiteral("Proxy/Enabled"), false).toBool();
    c.proxyHost = textOr(s, QStringLiteral("Proxy/HostName"), defaultProxyHost());
    c.proxyPort = ushort(textOr(s, QStringLiteral("Proxy/Port"), QString::number(DefaultProxyPort)).toUInt());
    c.proxyUser = textOr(s, QStringLiteral("Proxy/User"), defaultProxyUser());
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
