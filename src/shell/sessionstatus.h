#pragma once

#include <QObject>
#include <QPointer>

#include "shell/shellservices.h"

class HintLabel;
class QLabel;
class QTimer;
class Session;
class WebSocketClient;
struct LoginResult;
struct ReplacedDatabase;

// What the session says, as the operator sees it: the window title, the
// connection and traffic text in the status bar, the toasts and message
// boxes of the connection and of the login, and, in guard mode, the error
// sound repeated while the connection is down.
class SessionStatus : public QObject
{
    Q_OBJECT

public:
    // Adds the status label to the host's status bar and titles the window now.
    SessionStatus(Session *session, const ShellServices &services, QObject *parent = nullptr);

    // Every login result: the title; for a granted login the clock warning,
    // for a refused one the login error toast (kept until a login succeeds)
    // and the connection's text in a warning box.
    void showLogin(const LoginResult &login);
    // A granted login's cache is open: the success toast (unless the
    // connection toast is up) and the demonstration toast.
    void showLoggedIn(const LoginResult &login);

    // How long the toast about a replaced cache stays: long enough to read
    // the kept file's name.
    static constexpr int ReplacedCacheHintMs = 60000;
    // The toast's text for a replaced cache that is kept (the README's
    // section on the local cache tells how to put it back).
    static QString replacedCacheText(const ReplacedDatabase &replaced);

private:
    void setTitle(const QString &title);
    void onConnectionLost();
    void onConnectionRestored();
    void onProxyFailureChanged();
    // "Связь отсутствует" in red, or what failed at the proxy while it does.
    void showOffline();
    void onCacheReplaced(const ReplacedDatabase &replaced);
    void removeHint(QPointer<HintLabel> &hint);

    ShellServices m_services;
    // The title without account and time zone.
    QString m_baseTitle;
    QPointer<QLabel> m_label;
    QPointer<HintLabel> m_connectionHint;
    QPointer<HintLabel> m_proxyHint;
    // The connection is down (lost, or has failed at the proxy).
    bool m_offline = false;
    QPointer<HintLabel> m_loginErrorHint;
    QPointer<HintLabel> m_demoHint;
    QPointer<HintLabel> m_replacedCacheHint;
    QPointer<QTimer> m_errorSound;
    QPointer<WebSocketClient> m_client;
};
