#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QVariant>

#include <functional>

#include "plugins/abstractwidgetplugin.h"

class QTableWidget;

// The guard-crew plug-in "mod_lgs": the guard console hands it a crew's task
// for an alarm ("alarmTask" with {"guardIdDev": number, "targetIdDev": text}).
// It lists the task in its dock (object, alarm, crew, time), shows the dock,
// and sends the task to the server ("mod_lgs.set_alarm_task"), whose answer
// fills in the names and the alarm.
class GuardCrewPlugin : public AbstractWidgetPlugin, public WidgetPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ru.velmora.Qt.widgetPlugin")
    Q_INTERFACES(WidgetPluginInterface)

public:
    GuardCrewPlugin();
    ~GuardCrewPlugin() override;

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
    // "alarmTask": takes the task, true when it was one; "tasks": the dock's
    // rows as lists of their texts; "dockVisible": whether the dock shows.
    QVariant execute(const QString &command, const QVariant &args) override;

public slots:
    void onWidgetToggled(bool toggled = false) override;

private:
    bool takeTask(const QVariant &args);
    void confirm(int row, int errorCode, const QVariantList &rows);
    // The object's name in the objects list, "#id" when it is not listed.
    QString deviceName(int idDev) const;
    // Widens the table (and so the dock) to show every column whole.
    void fitColumns();

    QMainWindow *m_window = nullptr;
    QPointer<QObject> m_client;
    QPointer<QAbstractItemModel> m_devices;
    QPointer<QPushButton> m_button;
    QPointer<QDockWidget> m_dock;
    QTableWidget *m_table = nullptr;
};

// Receives the server's answer to one task through the connection's
// meta-object and hands it on.
class GuardCrewReply : public QObject
{
    Q_OBJECT

public:
    GuardCrewReply(GuardCrewPlugin *plugin, int row, std::function<void(int, int, const QVariantList &)> done);
    Q_INVOKABLE void answered(int errorCode, const QVariantList &rows);

private:
    int m_row;
    std::function<void(int, int, const QVariantList &)> m_done;
};
