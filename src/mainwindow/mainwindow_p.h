#pragma once

#include <QPointer>
#include <QString>

#include "general/commondata.h"
#include "shell/shellcomponents.h"
#include "shell/shellservices.h"
#include "updater/updatecheck.h"

class AlarmsComponent;
class ChartsComponent;
class EventsComponent;
class FloatingWindows;
class FootBand;
class GalleryComponent;
class GeocoderComponent;
class DeviceCmdComponent;
class HelpPages;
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
class QSettings;
class ReportsComponent;
class Session;
class SessionStatus;
class SettingsComponent;
class DeviceEditorComponent;
class UpdateFlow;
class WindowScreenFit;
class WindowSizeKeeper;

class MainWindowPrivate
{
public:
    // The connection, the login, the account and the cache database.
    Session *session = nullptr;
    // Shows what the session says: title, status bar, toasts, message boxes.
    SessionStatus *status = nullptr;
    double scaleRatio = 1.0;
    bool terminated = false;
    CommonData commonData;
    QSettings *settings = nullptr;
    HintLayout *hintLayout = nullptr;
    QWidget *mapView = nullptr;
    // Where the windows that open by themselves go over the map; made on first use.
    FloatingWindows *floating = nullptr;
    // The strip above the status bar that the important notice's band takes.
    FootBand *footBand = nullptr;
    UpdaterHooks updaterHooks;
    QPointer<QWidget> loginDialog;
    ShellServices services;

    // Every component, in the order of creation.
    ShellComponents components;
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

    bool initDone = false;
    // Keeps the window's minimum within the screen: the docks give way.
    WindowScreenFit *screenFit = nullptr;
    // Gives the window back the size a dock's opening height grew it from.
    WindowSizeKeeper *sizeKeeper = nullptr;
    bool tornDown = false;
    int exitCode = 0;

    // name is what the teardown log calls the component.
    template<class T>
    T *add(const char *name, T *component)
    {
        return components.add(name, component);
    }
};
