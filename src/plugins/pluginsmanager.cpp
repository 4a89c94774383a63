/*
 * Finds widget plug-ins in a folder near the program, checks their interface version and hands the
 * matching ones the shared context, a status-bar button and a menu entry. The setters only store
 * values; loadPlugins() passes them on through accept(), so a value set afterwards does not reach
 * plug-ins already loaded. The accepted loaders are kept in load order, which execute() follows
 * when it looks for an id, and unloadPlugins() destroys the plug-ins before the buttons and
 * actions made for them.
 */
#include "plugins/pluginsmanager.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QPluginLoader>
#include <QPushButton>
#include <QStatusBar>

#include "plugins/abstractwidgetplugin.h"
#include "widgets/hintlayout.h"

namespace {

const char kTag[] = "[PluginsManager]";

// instance() loads the library on the first call and returns the same root object on later ones,
// so this serves both to load a plug-in and to find it again. Null means that the library did not
// load or that its root object does not implement the interface.
WidgetPluginInterface *pluginOf(QPluginLoader *loader)
{
    QObject *root = loader->instance();
    return root ? qobject_cast<WidgetPluginInterface *>(root) : nullptr;
}

QString libraryFilter()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("*.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("*.dylib");
#else
    return QStringLiteral("*.so");
#endif
}

}

PluginsManager::PluginsManager(QMainWindow *owner, QSettings *settings, HintLayout *hints)
    : QObject(nullptr)
    , m_owner(owner)
    , m_applicationFolder(QCoreApplication::applicationDirPath())
    , m_settings(settings)
    , m_hints(hints)
{
}

PluginsManager::~PluginsManager()
{
    unloadPlugins();
    // unloadPlugins() only empties the menu, so the menu itself is deleted here, after the
    // plug-ins.
    delete m_menu;
}

void PluginsManager::setDockWidget(QDockWidget *dock) { m_dock = dock; }

void PluginsManager::setContext(WebSocketClient *client, const QString &connectionName, UserAccount *account,
                                CommonData *commonData)
{
    m_client = client;
    m_connectionName = connectionName;
    m_account = account;
    m_commonData = commonData;
}

void PluginsManager::setDevicesModel(QmlTreeProxyModel *model) { m_devicesModel = model; }
void PluginsManager::setEventsModel(QmlTreeProxyModel *model) { m_eventsModel = model; }
void PluginsManager::setNoticesInterface(NoticesInterface *notices) { m_notices = notices; }
void PluginsManager::setWebScriptsManager(AbstractWebScriptsManager *scripts) { m_scripts = scripts; }
void PluginsManager::setApplicationFolder(const QString &folder) { m_applicationFolder = folder; }

// Returns a clean absolute path without checking that it exists: "/work/build/Release" gives
// "/work/build/plugins", while "/opt/app" gives "/opt/app/plugins". The comparison ignores case,
// and only the last folder name counts.
QString PluginsManager::pluginsFolder(const QString &applicationFolder)
{
    // A program built into a "debug" or "release" folder shares the plug-ins
    // of the build folder above it.
    QString folder = QDir::cleanPath(QDir(applicationFolder).absolutePath());
    const QString last = QFileInfo(folder).fileName().toLower();
    if (last == QLatin1String("debug") || last == QLatin1String("release"))
        folder = QFileInfo(folder).path();
    return QDir::cleanPath(folder + QStringLiteral("/plugins"));
}

// A missing folder or a refused library is no failure: the result is true in these cases too, and
// one bad file does not stop the rest.
bool PluginsManager::loadPlugins()
{
    // Only the program's folder: no path from the server or the settings.
    const QDir dir(pluginsFolder(m_applicationFolder));
    if (!dir.exists()) {
        qDebug().noquote() << kTag << "No plugins folder:" << dir.absolutePath();
        return true;
    }
    // Sorted by name so that the load order (which plug-in an id reaches
    // first) does not depend on the file system.
    const QStringList files = dir.entryList({libraryFilter()}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString path = dir.absoluteFilePath(file);
        auto *loader = new QPluginLoader(path);
        WidgetPluginInterface *plugin = pluginOf(loader);
        if (!plugin) {
            qDebug().noquote() << kTag << "Wrong plugin interface" << path << loader->errorString();
            discard(loader);
            continue;
        }
        qDebug().noquote() << kTag << "Plugin file loaded, iface verison:" << file << plugin->id()
                           << plugin->ifaceVersion();
        // The version must match exactly. It is checked before any setter runs, so a refused
        // plug-in never sees the context.
        if (plugin->ifaceVersion() != QLatin1String(InterfaceVersion)) {
            qDebug().noquote() << kTag << "Wrong iface version: " << path << " needed:" << InterfaceVersion;
            if (m_hints)
                m_hints->addHint(QStringLiteral("Ошибка загрузки плагина \"%1\": несовместимая версия").arg(file), 1,
                                 10000, 200);
            discard(loader);
            continue;
        }
        accept(loader, plugin);
    }
    return true;
}

void PluginsManager::discard(QPluginLoader *loader)
{
    // Nothing of a refused library was given anything, so it may go at once.
    loader->unload();
    delete loader;
}

// Keeps the call order the interface promises: setters, then setStatusButton(), then init(). The
// menu entry follows init() because it copies the button's state, which init() may have changed.
void PluginsManager::accept(QPluginLoader *loader, WidgetPluginInterface *plugin)
{
    plugin->setDockWidget(m_dock);
    plugin->setMainWindow(m_owner);
    plugin->setContext(m_client, m_connectionName, m_account, m_commonData);
    plugin->setDevicesModel(m_devicesModel);
    plugin->setEventsModel(m_eventsModel);
    plugin->setNoticesInterface(m_notices);
    plugin->setSettings(m_settings);
    plugin->setWebScriptsManager(m_scripts);
    // Asked after the setters but before init(), so the description cannot depend on what init()
    // does. An empty one is not stored, so there may be fewer infos than plug-ins.
    if (!plugin->pluginInfo().isEmpty())
        m_infos.append(plugin->pluginInfo());

    const QIcon icon = plugin->icon();
    auto *button = new QPushButton(icon, QString());
    button->setCheckable(true);
    button->setMaximumSize(240, 24);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString toolTip = plugin->toolTip();
    button->setToolTip(toolTip.isEmpty() ? plugin->title() : toolTip);
    // A plug-in without an icon shows its title instead, or the button would be blank.
    if (icon.isNull())
        button->setText(plugin->title());
    // addWidget() makes the status bar the button's parent. Without an owner the button has no
    // parent and is deleted through m_buttons.
    if (m_owner)
        m_owner->statusBar()->addWidget(button, 0);
    m_buttons.append(button);

    plugin->setStatusButton(button, 0);
    plugin->init();

    if (!m_menu)
        m_menu = new QMenu(QStringLiteral("Плагины"));
    auto *action = new QAction(QStringLiteral("%1 [%2]").arg(plugin->name(), plugin->version()), m_menu);
    action->setCheckable(true);
    // A plug-in may open its tool as it starts (as the operator left it).
    action->setChecked(button->isChecked());
    m_menu->addAction(action);
    // Button and menu entry mirror each other. This does not loop, because toggled is emitted only
    // when the state really changes.
    connect(button, &QPushButton::toggled, action, &QAction::setChecked);
    connect(action, &QAction::toggled, button, &QPushButton::setChecked);

    // Stored last, so execute() cannot reach a plug-in by its id while its own init() is still
    // running.
    m_loaders.append(loader);
}

// Merges the "server"."plugins" arrays and drops repeated entries, keeping the first position:
// ["a","b"] and ["b","c"] give {"plugins":["a","b","c"]}. Infos without such an array add nothing,
// and with no entries at all the result is an empty byte array rather than an empty list.
QByteArray PluginsManager::serverPluginList(const QList<QJsonObject> &infos)
{
    QJsonArray list;
    for (const QJsonObject &info : infos) {
        const QJsonArray entries = info.value(QLatin1String("server")).toObject().value(QLatin1String("plugins")).toArray();
        for (const QJsonValue &entry : entries) {
            if (!list.contains(entry))
                list.append(entry);
        }
    }
    if (list.isEmpty())
        return QByteArray();
    return QJsonDocument(QJsonObject{{QStringLiteral("plugins"), list}}).toJson(QJsonDocument::Compact);
}

// The first loaded plug-in with this id answers, even if a later one shares it. A plug-in may
// itself return an invalid QVariant, so ok is what tells an unknown id from an empty answer.
QVariant PluginsManager::execute(const QString &pluginId, const QString &command, const QVariant &args, bool *ok)
{
    qDebug().noquote() << kTag << "execute" << pluginId << command << args;
    for (QPluginLoader *loader : qAsConst(m_loaders)) {
        WidgetPluginInterface *plugin = pluginOf(loader);
        if (plugin && plugin->id() == pluginId) {
            if (ok)
                *ok = true;
            return plugin->execute(command, args);
        }
    }
    if (ok)
        *ok = false;
    return QVariant();
}

void PluginsManager::unloadPlugins()
{
    qDebug().noquote() << kTag << "unloadPlugins";
    for (QPluginLoader *loader : qAsConst(m_loaders)) {
        if (WidgetPluginInterface *plugin = pluginOf(loader))
            qDebug().noquote() << kTag << "Unload" << plugin->name();
        // The plug-in goes first, with the widgets it placed in the window's
        // docks; the library itself is not unloaded, so code that Qt may
        // still run for its classes (pending deletions, meta-objects) stays.
        delete loader->instance();
        delete loader;
    }
    m_loaders.clear();

    // A button may already have gone with its status bar; its QPointer is then null and is
    // skipped.
    for (const QPointer<QPushButton> &button : qAsConst(m_buttons)) {
        if (!button)
            continue;
        // removeWidget() only hides the button and takes it out of the bar, so it still has to be
        // deleted.
        if (m_owner)
            m_owner->statusBar()->removeWidget(button);
        delete button;
    }
    m_buttons.clear();

    // The menu object stays, since pluginsMenu() has given its pointer out; a later load fills it
    // again.
    if (m_menu) {
        const QList<QAction *> actions = m_menu->actions();
        for (QAction *action : actions) {
            m_menu->removeAction(action);
            delete action;
        }
    }
}

QList<QJsonObject> PluginsManager::pluginInfos() const { return m_infos; }
QMenu *PluginsManager::pluginsMenu() const { return m_menu; }
int PluginsManager::pluginCount() const { return m_loaders.size(); }
