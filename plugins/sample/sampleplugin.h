#pragma once

#include <QPointer>
#include <QStringList>

#include "plugins/abstractwidgetplugin.h"

// The sample widget plug-in: a dock shown while its status button is
// checked, the command "echo" answering its argument, and its own entry in
// the server plug-in list.
class SamplePlugin : public AbstractWidgetPlugin, public WidgetPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ru.velmora.Qt.widgetPlugin")
    Q_INTERFACES(WidgetPluginInterface)

public:
    SamplePlugin();
    ~SamplePlugin() override;

    void setDockWidget(QDockWidget *dock) override;
    void setMainWindow(QMainWindow *window) override;
    void setContext(WebSocketClient *client, const QString &connectionName, UserAccount *account,
                    CommonData *commonData) override;
    void setDevicesModel(QmlTreeProxyModel *model) override;
    void setEventsModel(QmlTreeProxyModel *model) override;
    void setNoticesInterface(NoticesInterface *notices) override;
    void setStatusButton(QPushButton *button, int reserved) override;
    void setSettings(QSettings *settings) override;
    void setWebScriptsManager(AbstractWebScriptsManager *scripts) override;
    void init() override;
    QJsonObject pluginInfo() override;
    QString id() override;
    QString title() override;
    QString name() override;
    QString toolTip() override;
    QString ifaceVersion() override;
    QString version() override;
    QIcon icon() override;
    // "echo": the argument; "calls": the operations called so far, in order;
    // "dockVisible": whether the dock shows; "account": the login and the
    // password the plug-in was given; "tag": which build answers.
    QVariant execute(const QString &command, const QVariant &args) override;

public slots:
    void onWidgetToggled(bool toggled = false) override;

private:
    QStringList m_calls;
    QMainWindow *m_window = nullptr;
    UserAccount *m_account = nullptr;
    QPointer<QPushButton> m_button;
    QPointer<QDockWidget> m_dock;
};
