#pragma once

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "shell/shellcomponent.h"

class AbstractWebScriptsManager;
class MyWebView;

// The map view as a component of the main window: the web view that fills
// the central area under the toasts. It loads the map page at start-up and
// StartDelayMs after a login, from the "maps" address the login delivered
// (or "Map/Url"), when the view shows its offline page or another page. A
// lost connection (showOffline) brings the offline page until then; a new
// login on a live connection leaves the page as it is.
//
// The view, and so its script runner, exists from construction, so that the
// layers created after it can be handed the runner; it is deleted by
// teardown(), which therefore comes after every layer's.
class MapViewComponent : public ShellComponent
{
    Q_OBJECT

public:
    static constexpr int StartDelayMs = 2500;
    // The map keeps this much height whatever docks open above and under
    // it (the alarms, the charts): they give way to it.
    static constexpr int MinimumHeight = 200;

    explicit MapViewComponent(const ShellServices &services, QObject *parent = nullptr);
    ~MapViewComponent() override;

    bool init() override;
    void start(const LoginResult &login) override;
    void reset() override;
    void teardown() override;

    // Null after teardown.
    MyWebView *view() const;
    // The runner of the map page; null after teardown.
    AbstractWebScriptsManager *scriptsManager() const;

    bool isStartPending() const { return m_startTimer.isActive(); }
    // Test-only: shorten the pause between a login and loading the page.
    void setStartDelay(int ms) { m_startTimer.setInterval(ms); }

public slots:
    // The connection was lost: the offline page until the next login's start.
    void showOffline();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startView();
    // The page address for the "maps" address of the last login.
    QUrl pageUrl() const;

    QPointer<QWidget> m_area;
    QPointer<MyWebView> m_view;
    QTimer m_startTimer;
    // What the view was last asked to load.
    QUrl m_pageUrl;
};
