#pragma once

#include <QUrl>

#include <memory>

#include "webscriptsmanager/abstractwebscriptsmanager.h"

class MyWebPage;
class QSettings;

// Runs scripts in a WebKit page through a queue: nothing runs before the
// page announces itself through "qtConnector", at most three scripts are in
// flight (one when exclusive), bursts of results are braked and scripts that
// answer later through the bridge time out. Everything runs on the GUI thread.
//
// The bridge is shown only to pages of the origin set with setPageOrigin(),
// and the page refuses navigation anywhere else.
class WebKitScriptsManager : public AbstractWebScriptsManager
{
    Q_OBJECT

public:
    // Reads "WebScriptsTimeout", "WebScriptsMaxOperations" and
    // "WebScriptsDelay" once from settings (options.ini); null keeps the
    // defaults (2000, 10, 25).
    explicit WebKitScriptsManager(QSettings *settings = nullptr);
    ~WebKitScriptsManager() override;

    WebBridge *webBridge() override;
    void runScript(const QString &script, bool withId, bool exclusive, const ResultCallback &callback) override;
    void runScript(const QString &script) override;
    bool isReady() override;
    void refreshNetworkConfiguration() override;
    void reset() override;
    bool isNetworkAccessible() override;
    void setTimeoutCheckInterval(int ms) override;
    void setGeocoderName(const QString &name) override;
    void releaseMemory() override;

    // The page the owning view shows; owned by the manager.
    MyWebPage *page() const;
    // The origin (scheme, host, port; for a file the file itself) of the
    // pages that may see "qtConnector" and that the page may navigate to.
    void setPageOrigin(const QUrl &url);

    // Scripts started and not finished, and ids waiting to start.
    int inFlightCount() const;
    int queueLength() const;

    // Test-only: shorten the 3000 ms between the attach and the first run,
    // and the time-out read from the settings.
    void setReadyDelay(int ms);
    void setScriptTimeout(int ms);

private slots:
    void addWebBridge();
    void onInitComplited();
    void onResult(int id, const QVariant &res);
    void checkTimeouts();
    void onCheckTimerTimeout();

private:
    void runScriptsQueue();
    void execute(int id);
    void releaseSlot();
    void onAccessibilityChanged(int accessibility);

    struct Private;
    std::unique_ptr<Private> d;
};
