#pragma once

#include <QTimer>
#include <QUrl>
#include <QWebView>

#include <memory>

class QSettings;
class WebKitScriptsManager;

// The web view in the middle of the main window that shows the map page.
// It owns the script runner whose page it shows, loads the map page on
// start() and keeps an embedded waiting page while no map page is attached,
// retrying reset() every 5000 ms until the next start().
class MyWebView : public QWebView
{
    Q_OBJECT

public:
    static const QString offlinePageUrl;

    // settings: the options.ini object, read at every start() and by the
    // runner once; null takes the program's shared object on it.
    explicit MyWebView(QSettings *settings = nullptr, QWidget *parent = nullptr);
    ~MyWebView() override;

    WebKitScriptsManager *scriptsManager() const;

    // The map page address: "Map/Url", or defaultUrl when that is empty,
    // with its query replaced by "yandex", "2gis" and "bing" from the
    // "Map/NoYandex", "Map/No2Gis" and "Map/NoBing" switches, and "tiles"
    // from "Map/TileUrl" when that is set.
    static QUrl mapUrl(const QSettings &settings, const QString &defaultUrl);

    bool isReloadPending() const { return m_reloadTimer.isActive(); }
    int reloadRemainingTime() const { return m_reloadTimer.remainingTime(); }
    // Test-only: shorten the 5000 ms between two resets while offline.
    void setReloadInterval(int ms) { m_reloadTimer.setInterval(ms); }

public slots:
    void start(const QString &defaultUrl);
    void reset();

private:
    QSettings *m_settings = nullptr;
    QTimer m_reloadTimer;
    // A map page was loaded since the engine's memory caches were last
    // cleared: the next start clears them of it.
    bool m_mapSinceClear = false;
    std::unique_ptr<WebKitScriptsManager> m_manager;
};
