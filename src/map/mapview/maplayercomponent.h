#pragma once

#include <QPointer>

#include "shell/shellcomponent.h"

class AbstractWebScriptsManager;
class QAction;
class WebMap;

// The marker and track layer of the map page as a component of the main
// window: the WebMap on the map view's runner with the toasts of the central
// area, and the "Карта" switches "Группировать объекты", "Анимация на карте"
// and "Скрывать неактивные объекты" with their settings. The window's wiring
// hands the layer the object tree, the events list and the links to it.
class MapLayerComponent : public ShellComponent
{
    Q_OBJECT

public:
    static const QString ClusterKey;
    static const QString AnimationKey;
    static const QString HideOfflineKey;

    // scripts: the map view's runner (may be null: nothing is drawn).
    MapLayerComponent(const ShellServices &services, AbstractWebScriptsManager *scripts, QObject *parent = nullptr);
    ~MapLayerComponent() override;

    bool init() override;
    void addMenuEntries(MenuSection section, QMenu *menu) override;
    void teardown() override;

    // Null before init and after teardown.
    WebMap *webMap() const;

private:
    QPointer<AbstractWebScriptsManager> m_scripts;
    WebMap *m_webMap = nullptr;
};
