#pragma once

#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

#include "general/commondata.h"
#include "general/useraccount.h"
#include "localdatabase/localdatabase.h"
#include "shell/connectionsettings.h"
#include "shell/shellservices.h"
#include "updater/updatecheck.h"

class AlarmsComponent;
class ChartsComponent;
class EventsComponent;
class GalleryComponent;
class GeocoderComponent;
class DeviceCmdComponent;
class HelpPages;
class HintLabel;
class HintLayout;
class IconsDownloader;
class InfographicComponent;
class MapActions;
class MapLayerComponent;
class MapViewComponent;
class GeoZonesComponent;
class MonitoringComponent;
class NoticesComponent;
class PluginsComponent;
class MyWebSocketClient;
class QLabel;
class QSettings;
class QTimer;
class ReportsComponent;
class SettingsComponent;
class ShellComponent;
class DeviceEditorComponent;
class UpdateFlow;

class MainWindowPrivate
{
public:
    MyWebSocketClient *connection = nullptr;
    LocalDatabase database;
    double scaleRatio = 1.0;
    bool terminated = false;
    bool resetting = false;
    UserAccount account;
    CommonData commonData;
    QSettings *settings = nullptr;
    QLabel *statusLabel = nullptr;
    HintLayout *hintLayout = nullptr;
    QPointer<HintLabel> connectionHint;
    QWidget *mapView = nullptr;
    QPointer<QTimer> errorSoundTimer;
    QPointer<HintLabel> demoHint;
    QPointer<HintLabel> loginErrorHint;
    QString baseTitle;
    UpdaterHooks updaterHooks;
    ShellServices services;

    // Every component, in the order of creation.
    QList<ShellComponent *> components;
    // The components whose reset has not finished yet.
    QSet<ShellComponent *> resetPending;
    MonitoringComponent *monitoring = nullptr;
    IconsDownloader *icons = nullptr;
    UpdateFlow *updates = nullptr;
    MapActions *mapActions = nullptr;
    MapViewComponent *map = nullptr;
    MapLayerComponent *mapLayer = nullptr;
    GeoZonesComponent *geozones = nullptr;
    HelpPages *helpPages = nullptr;
    PluginsComponent *plugins = nullptr;
    AlarmsComponent *alarms = nullptr;
    GeocoderComponent *geocoder = nullptr;
    EventsComponent *events = nullptr;
    ChartsComponent *charts = nullptr;
    ReportsComponent *reports = nullptr;
    GalleryComponent *gallery = nullptr;
    SettingsComponent *settingsDialog = nullptr;
    DeviceCmdComponent *deviceCmd = nullptr;
    DeviceEditorComponent *deviceEditor = nullptr;
    NoticesComponent *notices = nullptr;
    InfographicComponent *infographic = nullptr;

    // A login result that arrived while a reset was still running.
    bool authPending = false;
    // The connection is down and the loss has been handled once.
    bool connectionLost = false;
    // The server and proxy the connection was last given; unset before the first time.
    std::optional<ConnectionSettings> appliedConnection;
    bool initDone = false;
    bool tornDown = false;
    int exitCode = 0;

    // name is what the teardown log calls the component.
    template<class T>
    T *add(const char *name, T *component)
    {
        component->setObjectName(QLatin1String(name));
        components.append(component);
        return component;
    }
};
