#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "general/sharednames.h"
#include "geozones/geozonesprompts.h"

class AbstractWebScriptsManager;
class GeoZonesClient;
class GeoZonesDockWidget;
class GeoZonesLayer;
class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QSettings;
class WebSocketClient;
struct UserAccount;

// The geozones and routes of the account as the main window holds them: the
// server client with its cache, the map layer while geozones are shown or
// the manager is open, and the manager dock while it is open.
//
// The window creates it with the map page's script runner, the connection
// and the account, hands it the window (parent of the dock), the dock to
// tabify the manager with and the settings, puts the two menu entries into
// its menus, calls applyStoredVisibility() once, reload() after every
// successful login, setWidgetEnabled() with the login state, and
// storeVisibility() at shutdown.
class GeoZones : public QObject
{
    Q_OBJECT
public:
    // The setting that keeps whether geozones are shown on the map.
    static const QString VisibleKey;

    // None of the pointers is owned; scripts may be null (no map: no
    // layer), settings too (the shown state is not kept).
    GeoZones(AbstractWebScriptsManager *scripts, WebSocketClient *client, UserAccount *account,
             QSettings *settings = nullptr, const QString &connectionName = SharedNames::MainDatabase);
    // Schedules the dock, the client and the layer for deletion.
    ~GeoZones() override;

    // The window the dock belongs to; null keeps the dock floating.
    void setMainWindow(QMainWindow *window);
    // The manager opens as a tab beside this dock (the monitoring dock).
    void setTabifyDock(QDockWidget *dock);
    // Places a manager dock that has just been opened, instead of the main
    // window's tabbing (the shell's host does it).
    void setDockPlacement(std::function<void(QDockWidget *)> place);
    // Questions of the pages of docks opened from now on (tests).
    void setPrompts(const GeoZonesPrompts &prompts);

    GeoZonesClient *client() const { return m_client; }
    GeoZonesLayer *layer() const;
    GeoZonesDockWidget *dock() const;
    bool isGeozonesVisible() const { return m_layerVisible; }

    // "Менеджер геозон/маршрутов": checkable, opens and closes the manager
    // and is unticked when the manager closes.
    QAction *managerAction() const { return m_managerAction; }
    // "Отображать геозоны": the switch of the map's geozones.
    QAction *visibilityAction() const { return m_visibilityAction; }
    void addManagerAction(QMenu *menu);
    void addVisibilityAction(QMenu *menu);

    // Ticks the switch from the stored choice (default off) and applies it.
    void applyStoredVisibility();
    // Writes the switch back (at shutdown).
    void storeVisibility() const;

    // Enables or disables the manager while it is open, and the one opened
    // next.
    void setWidgetEnabled(bool enabled);

signals:
    // The manager was closed.
    void widgetClosed(bool visible);

public slots:
    // Whether geozones are drawn while the manager is closed. Does not
    // reload; the caller reloads right after.
    void setGeozonesVisible(bool visible);
    void showWidget(bool visible);
    // The cached lists at once, then what changed on the server.
    void reload();

private slots:
    void onCloseWidget();

private:
    void createLayer();
    void deleteLayer();

    QPointer<AbstractWebScriptsManager> m_scripts;
    QPointer<QMainWindow> m_mainWindow;
    QPointer<QDockWidget> m_tabifyDock;
    std::function<void(QDockWidget *)> m_placeDock;
    QSettings *m_settings = nullptr;
    QString m_connectionName;
    GeoZonesClient *m_client = nullptr;
    QPointer<GeoZonesLayer> m_layer;
    QPointer<GeoZonesDockWidget> m_dock;
    bool m_layerVisible = false;
    bool m_enabled = true;
    std::optional<GeoZonesPrompts> m_prompts;
    QAction *m_managerAction = nullptr;
    QAction *m_visibilityAction = nullptr;
};
