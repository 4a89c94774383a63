#pragma once

#include <QObject>
#include <QString>

#include "deviceslist/deviceslisttasks.h"
#include "websocketclient/websocketclient.h"

class DevicesListNetManagerPrivate;

// The object list's only door to the server: the requests and the six
// subscriptions that feed the local object cache, and the group and object
// commands of the devices tab. Every reply or push becomes one numbered task
// (DevicesListTasks::Type) carrying the parsed message; replies that report
// an error or do not parse are dropped and leave their subscription open.
class DevicesListNetManager : public QObject
{
    Q_OBJECT

public:
    explicit DevicesListNetManager(WebSocketClient *client);
    ~DevicesListNetManager() override;

    // The monitoring configuration, the two GPRS tables, then the group and
    // object list subscriptions from version 0.
    void start();
    // Forgets every subscription on the client side; nothing is sent.
    void reset();
    bool isDevStatesSubscribed() const;

    // A group without an id is created; idParent <= 0 or the root row's
    // 1234567890 puts it at the top.
    void setDevGroup(int id, const QString &name, int idParent);
    void delDevGroup(int id);
    void deleteDevice(int idDev);
    void changeHideOnMap(int idDev);
    void changeRepair(int idDev, const QString &comment);
    void changeDowntime(int idDev, const QString &comment);

signals:
    // A parsed reply or push; its payload goes with the last copy of the task.
    void taskComplited(const DevicesListTasks::Task &task);

public slots:
    void getDeviceList(int idUpdate = 0, bool subscribe = false);
    void unsubscribeDeviceList();
    void getDevGroups(int idUpdate = 0, bool subscribe = false, int idDevGroup = 0);
    void unsubscribeDevGroups();
    void getDevicesInfoList(int idUpdate = 0, bool subscribe = false, int idDev = 0);
    void unsubscribeDevicesInfoList();
    void getDevStates(qlonglong idUpdate = 0, bool subscribe = false, int idDev = 0);
    void unsubscribeDevStates();
    // The request has no object field: idDev is not sent.
    void getDevStatesSensors(qlonglong idUpdate, bool subscribe = false, int idDev = 0);
    void unsubscribeDevStatesSensors();
    // The request's version is 32-bit: the low 32 bits of idUpdate are sent;
    // idDev is not sent.
    void getDevStatesTags(qlonglong idUpdate, bool subscribe = false, int idDev = 0);
    void unsubscribeDevStatesTags();
    void getMonitoringConsts();
    void getGprsCommands();
    void getGprsTypes();

private:
    DevicesListNetManagerPrivate *d;
};
