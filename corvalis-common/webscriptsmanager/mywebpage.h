#pragma once

#include <QUrl>
#include <QWebPage>

// The page object of a script-driven view. It keeps the view on its own
// pages: the main frame may only navigate to the allowed origin, to an
// embedded "qrc:" page or to an empty page; every other navigation is
// refused with a log line. Console messages of the page go to the log.
class MyWebPage : public QWebPage
{
    Q_OBJECT

public:
    MyWebPage();

    // The scheme, host and port (for a "file:" URL: the file itself) that
    // the page may show. Empty: only embedded and empty pages.
    void setAllowedOrigin(const QUrl &url);
    QUrl allowedOrigin() const { return m_origin; }
    bool isAllowedOrigin(const QUrl &url) const;

    // A page address a view may load: http(s) with a host, or a file.
    static bool isUsablePageUrl(const QUrl &url);
    // Scripts on; a page from a file reaches neither the network nor other
    // files; plug-ins and script-opened windows off.
    void applySafeSettings();

protected:
    void javaScriptConsoleMessage(const QString &message, int lineNumber, const QString &sourceID) override;
    QString userAgentForUrl(const QUrl &url) const override;
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) override;

private:
    QUrl m_origin;
};
