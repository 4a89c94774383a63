#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class AbstractWebScriptsManager;
class CommonData;
class HintLayout;
class NoticesInterface;
class QDockWidget;
class QMainWindow;
class QMenu;
class QPluginLoader;
class QPushButton;
class QSettings;
class QmlTreeProxyModel;
class WebSocketClient;
class WidgetPluginInterface;
struct UserAccount;

// Loads the widget plug-ins from the "plugins" folder beside the program,
// accepts those of the required interface version, hands each the context
// set here, gives it a status-bar button and an entry of the "Плагины"
// menu, and lets other components call a plug-in by its id. Everything runs
// on the GUI thread; the context setters are called before loadPlugins.
class PluginsManager : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *InterfaceVersion = "2.4";

    // settings: handed to every plug-in; hints: where the manager's toasts
    // go. Either may be null.
    explicit PluginsManager(QMainWindow *owner, QSettings *settings = nullptr, HintLayout *hints = nullptr);
    // Deletes the plug-ins (and with them their widgets) while the windows
    // they live in still exist; the libraries stay mapped until the process
    // ends, since objects of their classes may still be queued for deletion.
    ~PluginsManager() override;

    void setDockWidget(QDockWidget *dock);
    void setContext(WebSocketClient *client, const QString &connectionName, UserAccount *account,
                    CommonData *commonData);
    void setDevicesModel(QmlTreeProxyModel *model);
    void setEventsModel(QmlTreeProxyModel *model);
    void setNoticesInterface(NoticesInterface *notices);
    void setWebScriptsManager(AbstractWebScriptsManager *scripts);
    // Test-only: the folder taken for the program's own.
    void setApplicationFolder(const QString &folder);

    // Always true.
    bool loadPlugins();
    void unloadPlugins();

    // The first accepted plug-in whose id is pluginId runs the command;
    // without one, *ok is false and the result is invalid.
    QVariant execute(const QString &pluginId, const QString &command, const QVariant &args, bool *ok = nullptr);

    QList<QJsonObject> pluginInfos() const;
    // Null until a plug-in has been accepted.
    QMenu *pluginsMenu() const;
    int pluginCount() const;

    // The plug-ins folder for a program folder: its "plugins" folder, also
    // for a "debug" or "release" folder (never the folder above).
    static QString pluginsFolder(const QString &applicationFolder);
    // {"plugins":[...]} of every description's "server"."plugins" entries,
    // each once, as compact JSON; empty when there is none.
    static QByteArray serverPluginList(const QList<QJsonObject> &infos);

private:
    void accept(QPluginLoader *loader, WidgetPluginInterface *plugin);
    static void discard(QPluginLoader *loader);

    QList<QJsonObject> m_infos;
    QMainWindow *m_owner = nullptr;
    QPointer<QMenu> m_menu;
    QList<QPluginLoader *> m_loaders;
    QList<QPointer<QPushButton>> m_buttons;

    QString m_applicationFolder;
    QDockWidget *m_dock = nullptr;
    WebSocketClient *m_client = nullptr;
    QString m_connectionName;
    UserAccount *m_account = nullptr;
    CommonData *m_commonData = nullptr;
    QmlTreeProxyModel *m_devicesModel = nullptr;
    QmlTreeProxyModel *m_eventsModel = nullptr;
    NoticesInterface *m_notices = nullptr;
    QSettings *m_settings = nullptr;
    AbstractWebScriptsManager *m_scripts = nullptr;
    QPointer<HintLayout> m_hints;
};
