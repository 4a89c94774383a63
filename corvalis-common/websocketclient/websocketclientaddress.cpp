/*
 * Works out the URL that open() will use. setServerConfig() chooses between one fixed address and
 * automatic mode, in which nextServerUrl() walks serverList and has makeServerUrl() build each
 * address; onSocketDisconnected() calls it again for the next attempt. Both modes share
 * serverIndex, the entry last picked, which rootUrl() also reads. The list has to be set before
 * the configuration, which searches it at once.
 */
#include "websocketclient/websocketclient.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSslSocket>

#include "websocketclient/websocketclient_p.h"

// The server's address: one explicit server or the rotation through the
// server list, and the registrable domain of the server in use.

using namespace WebSocketClientInternal;

namespace {

// The host of a server list entry "label=host"; empty when the entry has none.
QString entryHost(const QString &entry)
{
    // Text after a second "=" is dropped: "a=b=c" gives "b".
    const QStringList parts = entry.split(QLatin1Char('='));
    return parts.size() >= 2 ? parts.at(1).trimmed() : QString();
}

} // namespace

void WebSocketClient::setServerList(const QStringList &serverList)
{
    d->serverList = serverList;
}

QStringList WebSocketClient::serverList() const
{
    return d->serverList;
}

// The text is "first;second": first is an address or "auto" (also when empty), second a part of
// the preferred list entry, as in "auto;east".
void WebSocketClient::setServerConfig(const QString &config)
{
    d->serverIndex = -1;
    d->serverConfig = config.split(QLatin1Char(';'));
    if (d->serverConfig.first().isEmpty())
        d->serverConfig.first() = QStringLiteral("auto");
    qDebug().noquote() << kTag << "Server config:" << d->serverConfig;

    d->automaticMode = d->serverConfig.first() == QLatin1String("auto");
    if (!d->automaticMode) {
        const QUrl url = makeServerUrl(d->serverConfig.first(), true);
        if (url.isEmpty())
            qWarning().noquote() << kTag << "Server config names no host, address kept:" << d->url;
        else
            setUrl(url);
        return;
    }

    if (d->serverConfig.size() > 1 && !d->serverList.isEmpty()) {
        const QString preferred = d->serverConfig.at(1);
        for (int i = 0; i < d->serverList.size(); ++i) {
            if (d->serverList.at(i).contains(preferred)) {
                // One before the match, because nextServerUrl() starts at serverIndex + 1: a match
                // at 2 stores 1, a match at 0 stores -1.
                d->serverIndex = i - 1;
                break;
            }
        }
    }
    // While connected the server is not picked here: onSocketDisconnected() does that, and a
    // second pick would step past the preferred entry.
    if (d->socketConnected) {
        emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
    } else {
        const QUrl url = nextServerUrl();
        if (!url.isEmpty())
            d->url = url;
    }
}

QUrl WebSocketClient::nextServerUrl()
{
    // Entries without a host are skipped; the walk covers the list once so that
    // a list without any usable entry leaves the current address in place.
    const int count = d->serverList.size();
    for (int step = 0; step < count; ++step) {
        // With three entries and serverIndex 2 the walk goes 0, 1, 2, so the current server comes
        // last. An empty list never gets here, which keeps the modulo from dividing by zero.
        const int index = (d->serverIndex + 1 + step) % count;
        const QString host = entryHost(d->serverList.at(index));
        if (host.isEmpty())
            continue;
        d->useTls = QSslSocket::supportsSsl();
        const QUrl url = makeServerUrl(host, d->useTls);
        if (url.isEmpty())
            continue;
        // Moved only when an entry is usable, so a failed walk leaves the position as it was.
        d->serverIndex = index;
        return url;
    }
    qWarning().noquote() << kTag << "No usable server in the list, address kept:" << d->url;
    return QUrl();
}

QUrl WebSocketClient::makeServerUrl(const QString &text, bool secure)
{
    static const QRegularExpression fullAddress(QStringLiteral("^(ws|wss)://"));
    if (fullAddress.match(text).hasMatch()) {
        // A full address keeps its own scheme and path; secure has no effect on it.
        const QUrl url(text, QUrl::StrictMode);
        return url.isValid() && !url.host().isEmpty() ? url : QUrl();
    }
    const QStringList parts = text.split(QLatin1Char('|'));
    const QString host = parts.first().trimmed();
    // The suffix can only turn TLS off, and it must match exactly, without spaces.
    if (parts.size() > 1 && parts.at(1) == QLatin1String("unsecure"))
        secure = false;
    if (host.isEmpty())
        return QUrl();
    const QUrl url(secure ? QStringLiteral("wss://%1/wss").arg(host) : QStringLiteral("ws://%1/ws").arg(host),
                   QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

QString WebSocketClient::rootUrl() const
{
    // Anchored at the end of the text: "mon.example.com" gives "example.com" and
    // "mon.example.co.uk" gives "example.co.uk".
    static const QRegularExpression pattern(QStringLiteral(
        "([0-9A-Za-z]{2,}\\.[0-9A-Za-z]{2,3}\\.[0-9A-Za-z]{2,3}|[0-9A-Za-z]{2,}\\.[0-9A-Za-z]{2,3})$"));
    QString result = d->defaultDomain;
    QString subject;
    // No list entry is in use, so the configured address is examined; "auto" has no dot, fails the
    // pattern and leaves the default domain.
    if (d->serverIndex == -1) {
        subject = d->serverConfig.value(0);
    } else if (d->serverIndex < d->serverList.size()) {
        const QString entry = d->serverList.at(d->serverIndex);
        if (entry.contains(QLatin1Char('=')))
            subject = entryHost(entry);
    }
    const QRegularExpressionMatch match = pattern.match(subject);
    if (match.hasMatch())
        result = match.captured(1);
    qDebug().noquote() << kTag << "RootUrl" << result;
    return result;
}

void WebSocketClient::setDefaultDomain(const QString &domain)
{
    d->defaultDomain = domain;
}

void WebSocketClient::setUrl(const QUrl &url)
{
    d->url = url;
    if (d->socketConnected)
        emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
}

QUrl WebSocketClient::url() const
{
    return d->url;
}
