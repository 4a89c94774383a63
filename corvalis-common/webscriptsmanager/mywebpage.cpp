/*
 * Limits where a page view may go by comparing origins in one normalised form. The allowed URL is
 * reduced by originOf() when it is set, and each navigation target goes through the same function
 * before the two are compared. Creating a page also sets up WebKit's storage, while the script and
 * access settings apply only once applySafeSettings() is called.
 */
#include "webscriptsmanager/mywebpage.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebSettings>

#include "webscriptsmanager/webstorage.h"

namespace {

QUrl originOf(const QUrl &url)
{
    if (url.isLocalFile())
        return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host().toLower());
    origin.setPort(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    return origin;
}

}

MyWebPage::MyWebPage()
    : QWebPage(nullptr)
{
    WebStorage::setUp();
}

void MyWebPage::setAllowedOrigin(const QUrl &url)
{
    // An invalid or empty URL clears the origin, and isAllowedOrigin() then answers false for
    // everything.
    m_origin = url.isValid() && !url.isEmpty() ? originOf(url) : QUrl();
}

bool MyWebPage::isUsablePageUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void MyWebPage::applySafeSettings()
{
    QWebSettings *web = settings();
    web->setAttribute(QWebSettings::JavascriptEnabled, true);
    web->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    web->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    web->setAttribute(QWebSettings::PluginsEnabled, false);
    web->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
}

bool MyWebPage::isAllowedOrigin(const QUrl &url) const
{
    if (m_origin.isEmpty() || !url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
        return false;
    return originOf(url) == m_origin;
}

void MyWebPage::javaScriptConsoleMessage(const QString &message, int lineNumber, const QString &sourceID)
{
    qDebug().noquote() << QStringLiteral("console.log: '%1' line %2: '%3'").arg(sourceID).arg(lineNumber).arg(message);
}

QString MyWebPage::userAgentForUrl(const QUrl &) const
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/41.0.2228.0 Safari/537.36");
}

bool MyWebPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type)
{
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    // These pages may be shown without matching the origin, but isAllowedOrigin() still answers
    // false for them.
    const bool allowed = url.isEmpty() || url == QUrl(QStringLiteral("about:blank")) || scheme == QLatin1String("qrc")
        || isAllowedOrigin(url);
    if (!allowed) {
        qWarning().noquote() << "[MyWebPage] Navigation refused:" << url.toDisplayString().left(200);
        return false;
    }
    return QWebPage::acceptNavigationRequest(frame, request, type);
}
