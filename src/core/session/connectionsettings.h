#pragma once

#include <QString>

class QSettings;

// The settings that decide where and how the client connects: the server
// choice and the proxy. Saving the settings reconnects only when these
// changed; everything else is applied in place.
struct ConnectionSettings
{
    // The whole "Server" value and its part before the first ";" (the part
    // after it is where an automatic choice connected last).
    QString server;
    bool proxyEnabled = false;
    QString proxyHost;
    ushort proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;

    // What the proxy keys stand for when they are absent or empty; the
    // settings dialog shows them as the hints of its empty fields.
    static constexpr ushort DefaultProxyPort = 3128;
    static QString defaultProxyHost();
    static QString defaultProxyUser();

    static ConnectionSettings read(const QSettings &settings);
    QString serverChoice() const;
    // Whether going from applied to these settings needs a new connection.
    bool differsFrom(const ConnectionSettings &applied) const;
};
