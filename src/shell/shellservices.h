#pragma once

#include <QString>

#include "general/sharednames.h"

class CommonData;
class HintLayout;
class MyWebSocketClient;
class QSettings;
class ShellHost;
struct UserAccount;

// The shared services the main window hands every component. The pointers
// belong to the window and stay valid until its teardown has run; any of
// them may be null where a component is built without a window (tests).
struct ShellServices
{
    // The one server connection.
    MyWebSocketClient *client = nullptr;
    // "options.ini", the one settings object of the program.
    QSettings *settings = nullptr;
    // The logged-in account (filled at every login).
    UserAccount *account = nullptr;
    // The shared state: current object, time offset, server URLs, modes.
    CommonData *commonData = nullptr;
    // Toasts over the map area.
    HintLayout *hintLayout = nullptr;
    // Docks, status-bar widgets, message boxes, the parent of dialogs.
    ShellHost *host = nullptr;
    // Window scale ratio (x-height of Arial 24 pt x 0.125).
    double scaleRatio = 1.0;
    // The GUI thread's connection to the account's cache database.
    QString database = SharedNames::MainDatabase;
};
