#pragma once

#include <QIcon>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

class AbstractWebScriptsManager;
class CommonData;
class NoticesInterface;
class QDockWidget;
class QMainWindow;
class QPushButton;
class QSettings;
class QmlTreeProxyModel;
class WebSocketClient;
struct UserAccount;

#define WidgetPluginInterface_iid "ru.velmora.Qt.widgetPlugin"

// What the program calls on a widget plug-in. Plug-ins are built against
// this table: the order of the virtual operations is the binary contract
// between the program and the libraries, so entries are never moved or
// removed. The program calls the setters, then setStatusButton, then init.
class WidgetPluginInterface
{
public:
    virtual ~WidgetPluginInterface() {}

    // The monitoring dock.
    virtual void setDockWidget(QDockWidget *dock) = 0;
    virtual void setMainWindow(QMainWindow *window) = 0;
    // connectionName is the GUI thread's cache connection; the account is a
    // view without the password.
    virtual void setContext(WebSocketClient *client, const QString &connectionName, UserAccount *account,
                            CommonData *commonData) = 0;
    virtual void setDevicesModel(QmlTreeProxyModel *model) = 0;
    virtual void setEventsModel(QmlTreeProxyModel *model) = 0;
    virtual void setNoticesInterface(NoticesInterface *notices) = 0;
    // The plug-in's own status-bar button; reserved is always 0.
    virtual void setStatusButton(QPushButton *button, int reserved) = 0;
    virtual void setSettings(QSettings *settings) = 0;
    // The script runner of the main map view.
    virtual void setWebScriptsManager(AbstractWebScriptsManager *scripts) = 0;
    virtual void init() = 0;
    // The description; its "server"."plugins" array goes into the login data.
    virtual QJsonObject pluginInfo() = 0;
    virtual QString id() = 0;
    virtual QString title() = 0;
    virtual QString name() = 0;
    virtual QString toolTip() = 0;
    virtual QString ifaceVersion() = 0;
    virtual QString version() = 0;
    virtual QIcon icon() = 0;
    virtual QVariant execute(const QString &command, const QVariant &args) = 0;
};

Q_DECLARE_INTERFACE(WidgetPluginInterface, WidgetPluginInterface_iid)

// A base for the plug-ins' root objects; the program never creates or calls
// it. onWidgetToggled is the first virtual operation it adds to QObject.
class AbstractWidgetPlugin : public QObject
{
    Q_OBJECT

public:
    explicit AbstractWidgetPlugin(QObject *parent = nullptr);
    ~AbstractWidgetPlugin() override;

signals:
    void widgetToggled(bool toggled);

public slots:
    // Called without an argument it is called with false.
    virtual void onWidgetToggled(bool toggled = false);
};
