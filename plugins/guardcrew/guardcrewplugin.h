#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QVector>

#include <functional>

#include "plugins/abstractwidgetplugin.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QSettings;
class QTableWidget;

// The guard-crew plug-in "mod_lgs": the guard console hands it a crew's task
// for an alarm ("alarmTask" with {"guardIdDev": number, "targetIdDev": text}).
// It asks the operator before a crew is sent (naming the alarms a busy crew
// is already on), refuses a crew already sent to the same alarm (when its
// list has that task, by the server's tasks, read first), lists the task in
// its dock (object, alarm, crew, time),
// shows the dock and sends the task to the server ("mod_lgs.set_alarm_task"),
// whose answer fills in the names and the alarm. The operator takes a task
// back from the dock ("mod_lgs.del_alarm_task"); an alarm that ends
// ("alarmEnded" with {"targetIdDev"}, from the guard console) takes its
// tasks with it. After every login the dock reads the tasks the server holds
// ("mod_lgs.get_alarm_tasks") and lists those, no others: a server that
// restarted or lost tasks meanwhile is believed. A task the server no longer
// knows leaves the dock with a line under the table, not an error box.
// The dock opens at start as the operator left it (options.ini).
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
    // "alarmTask": asks whether to send the crew, true when the task is one
    // (the question is open, or the crew is already on that alarm and the
    // operator is told so); "alarmEnded": drops the alarm's tasks, their
    // number; "tasks": the dock's rows as lists of their texts;
    // "dockVisible": whether the dock shows.
    QVariant execute(const QString &command, const QVariant &args) override;

public slots:
    void onWidgetToggled(bool toggled = false) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // The connection logged in (or out): the server's tasks are read again.
    void onAuthChanged();

private:
    // One row of the dock.
    struct Task
    {
        int id = 0;
        int target = 0;
        int guard = 0;
        // Sending: the server has not answered yet; Taken: it has the task;
        // Refused: it did not take it (the row says why and may be sent
        // again); Removing: the operator took it back, the server has not
        // answered yet.
        enum State { Sending, Taken, Refused, Removing } state = Sending;
    };

    // Shows the dock through its status button, which follows it.
    void showDock();
    // Stores whether the dock is open, so that the next run opens it alike.
    void rememberShown(bool shown);
    bool takeTask(const QVariant &args);
    // Asks the operator whether to send the crew, or says it is on that
    // alarm already.
    bool askToSend(int target, int guard);
    void sendTask(int target, int guard);
    void confirm(int taskId, int errorCode, const QVariantList &rows, const QString &errorText);
    int endAlarm(const QVariant &args);
    // Asks, then takes the selected task back from the crew.
    void removeSelectedTask();
    void removed(int taskId, int errorCode, const QVariantList &rows, const QString &errorText);
    // The dock lists the server's tasks (rows as "mod_lgs.set_alarm_task"
    // answers each), besides the ones still on their way to or from it.
    void readServerTasks();
    void takeServerTasks(int errorCode, const QVariantList &rows, const QString &errorText);
    // Fills a row from the server's answer for its task.
    void fillRow(int row, const QVariantList &cells);
    // A line under the table for what the operator should know (empty: none).
    void tell(const QString &text);
    int rowOf(int taskId) const;
    void removeRow(int row);
    // The object's name in the objects list, "#id" when it is not listed.
    QString deviceName(int idDev) const;
    // A question or a message over the window, answered later; one at a time.
    QMessageBox *openBox(int icon, const QString &title, const QString &text, bool question);
    // The columns share the table's width (ColumnShare): each as wide as
    // its texts, the room left over to the names; where they do not fit,
    // the widest give way (their texts wrapped), down to their longest
    // words, or their headings where even those do not fit.
    // The table, and with it the dock, keeps its width whatever the rows
    // hold.
    void fitColumns();
    // The columns' least widths (their headings, a whole time), or the
    // room for an ordinary entry of each.
    QVector<int> columnWidths(bool ordinary) const;
    // Around a cell's text: its margins and the grid line.
    int cellPadding() const;
    // The table's width for columns of these widths.
    int tableWidth(const QVector<int> &columns) const;
    // Calls the server through the connection's meta-object; false when it
    // cannot be sent.
    bool callServer(const QString &name, const QVariantList &arguments,
                    std::function<void(int, const QVariantList &, const QString &)> done);

    QMainWindow *m_window = nullptr;
    QPointer<QObject> m_client;
    QPointer<QAbstractItemModel> m_devices;
    QPointer<QPushButton> m_button;
    QPointer<QSettings> m_settings;
    QPointer<QDockWidget> m_dock;
    QTableWidget *m_table = nullptr;
    QPushButton *m_removeButton = nullptr;
    QLabel *m_status = nullptr;
    QList<Task> m_tasks;
    int m_nextTaskId = 1;
    QPointer<QMessageBox> m_box;
    // A pick waits for the server's tasks.
    bool m_checking = false;
};

// Receives the server's answer to one call through the connection's
// meta-object and hands it on.
class GuardCrewReply : public QObject
{
    Q_OBJECT

public:
    GuardCrewReply(QObject *parent, std::function<void(int, const QVariantList &, const QString &)> done);
    Q_INVOKABLE void answered(int errorCode, const QVariantList &rows, const QString &errorText);

private:
    std::function<void(int, const QVariantList &, const QString &)> m_done;
};
