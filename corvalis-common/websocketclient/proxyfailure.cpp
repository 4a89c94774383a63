/*
 * Tells proxy failures from other socket errors and words them for the operator. text() picks a
 * sentence by error code and puts the result of address() into it. Both switches list the same six
 * codes, so a code added to one belongs in the other too.
 */
#include "websocketclient/proxyfailure.h"

bool ProxyFailure::isProxyError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return true;
    // Errors of the target server or the network, such as a refused direct connection, are not
    // proxy errors.
    default:
        return false;
    }
}

QString ProxyFailure::address() const
{
    // An IPv6 address contains colons itself, so it is bracketed to keep the port apart: "::1"
    // with port 3128 gives "[::1]:3128".
    const QString name = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return name + QLatin1Char(':') + QString::number(port);
}

QString ProxyFailure::text() const
{
    QString pattern;
    switch (error) {
    case QAbstractSocket::ProxyConnectionRefusedError:
        pattern = QStringLiteral("Прокси-сервер %1 не отвечает");
        break;
    case QAbstractSocket::ProxyConnectionClosedError:
        pattern = QStringLiteral("Прокси-сервер %1 закрыл соединение");
        break;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        pattern = QStringLiteral("Прокси-сервер %1 не ответил вовремя");
        break;
    case QAbstractSocket::ProxyNotFoundError:
        pattern = QStringLiteral("Прокси-сервер %1 не найден");
        break;
    case QAbstractSocket::ProxyProtocolError:
        pattern = QStringLiteral("Прокси-сервер %1 ответил не по протоколу HTTP");
        break;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        // The credentials are the operator's to check; they are never repeated here.
        pattern = QStringLiteral("Прокси-сервер %1 не принял логин и пароль");
        break;
    default:
        // Any other error gives an empty text, so a caller can tell that there is no proxy message
        // to show.
        return QString();
    }
    return pattern.arg(address());
}
