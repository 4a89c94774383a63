/*
 * Builds the marker layer, puts the stored switch states on it and offers the same switches in the
 * menu. init() creates the WebMap that addMenuEntries() needs, so entries asked for earlier, or
 * after teardown(), are not added. The menu handlers pass each change to the layer and, but for
 * the animation, to the settings. All of them look at m_webMap again when they run, because
 * teardown() sets it to null while the actions may still exist.
 */
#include "mapview/maplayercomponent.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

#include "webmap/webmap.h"
#include "webscriptsmanager/abstractwebscriptsmanager.h"

const QString MapLayerComponent::ClusterKey = QStringLiteral("Map/GroupsCluster");
const QString MapLayerComponent::AnimationKey = QStringLiteral("Map/Animation");
const QString MapLayerComponent::HideOfflineKey = QStringLiteral("HideOfflineDevicesMap");

MapLayerComponent::MapLayerComponent(const ShellServices &services, AbstractWebScriptsManager *scripts,
                                     QObject *parent)
    : ShellComponent(services, parent)
    , m_scripts(scripts)
{
}

MapLayerComponent::~MapLayerComponent()
{
    // Deletes nothing after teardown(), which leaves the pointer null.
    delete m_webMap;
}

bool MapLayerComponent::init()
{
    m_webMap = new WebMap(m_scripts, services().commonData, services().settings, services().hintLayout);
    // The switches' stored states, as the menu shows them.
    const QSettings *settings = services().settings;
    // The fallbacks here (true, true, false) must match those in addMenuEntries(), or an unset key
    // would show a check mark that differs from what the layer does.
    m_webMap->enableGroupsCluster(settings ? settings->value(ClusterKey, true).toBool() : true);
    m_webMap->setAnimation(settings ? settings->value(AnimationKey, true).toBool() : true);
    m_webMap->setHideOfflineDevices(settings && settings->value(HideOfflineKey, false).toBool());
    return true;
}

void MapLayerComponent::addMenuEntries(MenuSection section, QMenu *menu)
{
    if (section != MenuSection::MapLayers || !m_webMap)
        return;
    QSettings *settings = services().settings;
    const auto readSwitch = [settings](const QString &key, bool byDefault) {
        return settings ? settings->value(key, byDefault).toBool() : byDefault;
    };

    QAction *cluster = menu->addAction(QStringLiteral("Группировать объекты"));
    cluster->setObjectName(QStringLiteral("actionGroupsCluster"));
    cluster->setCheckable(true);
    cluster->setChecked(readSwitch(ClusterKey, true));
    // triggered follows the user's choice but not a setChecked() from code, whereas the two
    // switches below use toggled and follow both.
    connect(cluster, &QAction::triggered, this, [this, settings](bool checked) {
        if (m_webMap)
            m_webMap->enableGroupsCluster(checked);
        if (settings)
            settings->setValue(ClusterKey, checked);
    });

    // Not stored: every start begins with the stored (default) animation.
    QAction *animation = menu->addAction(QStringLiteral("Анимация на карте"));
    animation->setObjectName(QStringLiteral("actionMapAnimation"));
    animation->setCheckable(true);
    animation->setChecked(readSwitch(AnimationKey, true));
    connect(animation, &QAction::toggled, this, [this](bool checked) {
        if (m_webMap)
            m_webMap->setAnimation(checked);
    });

    QAction *hideOffline = menu->addAction(QStringLiteral("Скрывать неактивные объекты"));
    hideOffline->setObjectName(QStringLiteral("actionHideOfflineDevices"));
    hideOffline->setCheckable(true);
    hideOffline->setChecked(readSwitch(HideOfflineKey, false));
    // Connected after setChecked(), so showing the stored state neither calls the layer nor writes
    // the setting back.
    connect(hideOffline, &QAction::toggled, this, [this, settings](bool checked) {
        if (m_webMap)
            m_webMap->setHideOfflineDevices(checked);
        if (settings)
            settings->setValue(HideOfflineKey, checked);
    });
}

void MapLayerComponent::teardown()
{
    delete m_webMap;
    m_webMap = nullptr;
}

WebMap *MapLayerComponent::webMap() const
{
    return m_webMap;
}
