#pragma once

#include <QPointer>

#include "shell/shellcomponent.h"

class AbstractWebScriptsManager;
class GeoZones;
class QDockWidget;

// Geozones and routes as a component of the main window: the GeoZones
// controller on the map view's runner, its entries "Менеджер геозон/маршрутов"
// ("Вид") and "Отображать геозоны" ("Карта") with the stored choice, a reload
// after every login and the manager enabled with the login. The manager
// opens as a tab beside the dock the wiring names.
class GeoZonesComponent : public ShellComponent
{
    Q_OBJECT

public:
    // scripts: the map view's runner (null: no map layer, the manager still opens).
    GeoZonesComponent(const ShellServices &services, AbstractWebScriptsManager *scripts, QObject *parent = nullptr);
    ~GeoZonesComponent() override;

    bool init() override;
    void start(const LoginResult &login) override;
    void setEnabled(bool enabled) override;
    void addMenuEntries(MenuSection section, QMenu *menu) override;
    // Stores whether geozones are shown, closes the manager and deletes the controller.
    void teardown() override;

    // Null before init and after teardown.
    GeoZones *geoZones() const;
    // The manager opens as a tab beside this dock.
    void setTabifyDock(QDockWidget *dock);

public slots:
    // Selects the geozone on the map and centres the map on it; nothing
    // while geozones are not drawn.
    void showOnMap(int id);

private:
    QPointer<AbstractWebScriptsManager> m_scripts;
    QPointer<QDockWidget> m_beside;
    GeoZones *m_geoZones = nullptr;
};
