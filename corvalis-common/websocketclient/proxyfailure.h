#pragma once

#include <QAbstractSocket>
#include <QString>

// A connection attempt that failed at the proxy rather than at the server:
// which of the proxy's errors it was and the proxy's address as it was used.
// It holds no credentials, so it may be logged and shown.
struct ProxyFailure
{
    // UnknownSocketError: no proxy failure.
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QString host;
    quint16 port = 0;

    bool isNull() const { return !isProxyError(error); }
    // Whether a socket error is the proxy's own (refused, closed, timed out,
    // not found, spoke no HTTP, wanted other credentials) rather than the
    // server's.
    static bool isProxyError(QAbstractSocket::SocketError error);
    // "host:port", an IPv6 address in brackets.
    QString address() const;
    // What the operator is told, in plain text; empty for no failure.
    QString text() const;

    bool operator==(const ProxyFailure &other) const
    {
        return error == other.error && host == other.host && port == other.port;
    }
    bool operator!=(const ProxyFailure &other) const { return !(*this == other); }
};
