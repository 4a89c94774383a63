#pragma once

#include <QPointer>
#include <QTimer>

#include "shell/shellcomponent.h"

class AbstractWebScriptsManager;
class MyWebView;

// The map view as a component of the main window: the web view that fills
// the central area under the toasts. It loads the map page at start-up and
// again StartDelayMs after every login, from the "maps" address the login
// delivered (or "Map/Url"), and shows its offline page from a reset (a lost
// connection, a new login) until then.
//
// The view, and so its script runner, exists from construction, so that the
// layers created after it can be handed the runner; it is deleted by
// teardown(), which therefore comes after every layer's.
class MapViewComponent : public ShellComponent
{
    Q_OBJECT

public:
    static constexpr int StartDelayMs = 2500;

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startView();

    QPointer<QWidget> m_area;
    QPointer<MyWebView> m_view;
    QTimer m_startTimer;
};
