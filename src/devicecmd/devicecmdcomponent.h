#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "shell/shellcomponent.h"

class DeviceCmdWidget;
class DevicesList;
class QDockWidget;
class QMainWindow;

// The command console as a component of the main window: one console at a
// time, opened by the devices tab (showConsole) in the left dock area (as a
// tab beside the lowest dock there when the screen has no room below). When
// the login ends (a lost connection, a new login) the open console stays and
// waits; the next login of the same user takes it up again with a new
// subscription, the login of another user closes it. Deleted at teardown.
class DeviceCmdComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void start(const LoginResult &login) override;
    void reset() override;
    void teardown() override;

    // The console that is open now, if any.
    DeviceCmdWidget *console() const;

public slots:
    // Opens the console (or raises the open one) for the object tree's list.
    DeviceCmdWidget *showConsole(const QSharedPointer<DevicesList> &devicesList);

private:
    // The user a login is for: the database and user id.
    static QString userOf(const LoginResult &login);
    // A console that would push the window past the screen's bottom goes
    // beside the lowest dock of its side as a tab.
    static void fitOnScreen(QMainWindow *window, QDockWidget *console);

    QPointer<DeviceCmdWidget> m_console;
    // The user of the last login started, and the one the console was opened for.
    QString m_loginUser;
    QString m_consoleUser;
    bool m_tornDown = false;
};
