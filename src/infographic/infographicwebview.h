#pragma once

#include <QTimer>
#include <QUrl>
#include <QWebView>

#include <memory>

class QSettings;
class WebKitScriptsManager;

// The web view of the infographic dock: shows the charts page with a script
// runner of its own. While the network is not accessible it shows the
// embedded offline page and looks again every 5000 ms until start() loads
// the charts page.
class InfographicWebView : public QWebView
{
    Q_OBJECT

public:
    // settings: options.ini for the runner; null takes the shared object on it.
    explicit InfographicWebView(QSettings *settings = nullptr);
    ~InfographicWebView() override;

    // Sets up the runner and the reload timer; once, right after construction.
    void init();
    // Null before init().
    WebKitScriptsManager *scriptsManager() const;

    bool isReloadPending() const { return m_reloadTimer.isActive(); }
    int reloadInterval() const { return m_reloadTimer.interval(); }
    // Test-only: shorten the 5000 ms between two looks at the network.
    void setReloadInterval(int ms) { m_reloadTimer.setInterval(ms); }

public slots:
    void start(const QUrl &url);
    void reset();

private:
    QSettings *m_settings = nullptr;
    QTimer m_reloadTimer;
    std::unique_ptr<WebKitScriptsManager> m_manager;
};
