/*
 * Turns method calls into protobuf requests on a WebSocketClient and hands the answers on as tasks
 * of the object list. Queries, apart from the one for the monitoring configuration, go through
 * send(), which either opens a subscription and keeps its uid or makes a one-shot request. The
 * callback from handler() fills a Task through taskFromReply() and emits taskComplited with the
 * bytes still unparsed. Commands go through sendCommand(), which passes no callback. The uids in
 * the private object tie a subscription to its later unsubscribe, so call reset() before a second
 * start(): new uids overwrite the ones kept.
 */
#include "deviceslist/deviceslistnetmanager.h"

#include <QDebug>

#include <memory>

#include "device.pb.h"
#include "deviceslist/deviceslisttasks.h"
#include "general/namedcall.h"
#include "packet.pb.h"

namespace {
// The root row of the object tree passes its tag's absolute value as a parent.
constexpr int kRootRowId = 1234567890;
}

class DevicesListNetManagerPrivate
{
public:
    DevicesListNetManagerPrivate(DevicesListNetManager *manager, WebSocketClient *connection)
        : q(manager)
        , client(connection)
    {
    }

    // Each reply or push is handed on as its bytes; the cache writer parses
    // them in its own thread.
    WebSocketClient::ReplyCallback handler(int task, bool subscribed) const
    {
        // Copied to a local because a lambda that named q would capture this, the private object,
        // instead of the manager pointer.
        DevicesListNetManager *manager = q;
        auto first = std::make_shared<bool>(subscribed);
        // The flag sits behind a shared_ptr so that copies of the callback share it and this
        // non-mutable lambda can still clear it. For a subscription the first call sees true and
        // later calls see false; for a one-shot request it is false from the start.
        return [manager, task, subscribed, first](const PBPacket &reply) {
            const bool firstReply = *first;
            *first = false;
            DevicesListTasks::Task next;
            // taskFromReply() sets the type and the data but leaves these two flags alone, so they
            // are filled in here.
            next.isSubscribe = subscribed;
            next.isFirstReply = firstReply;
            if (DevicesListTasks::taskFromReply(task, reply, &next))
                emit manager->taskComplited(next);
        };
    }

    // A subscription keeps its uid in uidSlot; a refused one leaves 0 there.
    void send(int packetType, const google::protobuf::Message &message, int task, bool subscribe, int *uidSlot)
    {
        // Without a client nothing is sent and uidSlot keeps its value.
        if (!client)
            return;
        // uidSlot is written on the subscribe branch alone, which is why sendCall() may pass
        // nullptr.
        if (subscribe)
            *uidSlot = client->subscribe(packetType, message, q, handler(task, true));
        else
            client->request(packetType, message, q, handler(task, false));
    }

    void sendCall(const NamedCall &call, int task)
    {
        // Named calls share one packet type and are answered with a table, so the task number is
        // what tells their replies apart.
        send(PTGetTable, call.message(), task, false, nullptr);
    }

    // The commands' replies are not read: a later push carries the change.
    void sendCommand(int packetType, const google::protobuf::Message &message)
    {
        if (client)
            client->request(packetType, message);
    }

    void unsubscribe(int *uid)
    {
        // The slot is cleared with or without a client, so isDevStatesSubscribed() turns false as
        // soon as the states are unsubscribed.
        if (client)
            client->unsubscribe(q, *uid);
        *uid = 0;
    }

    DevicesListNetManager *q;
    // Not owned: the manager's destructor does not delete it. It may be null, so code that uses it
    // tests it first.
    WebSocketClient *client;
    // In this and the following slots 0 means that no subscription is held.
    int deviceListUid = 0;
    int infoRowsUid = 0;
    int statesUid = 0;
    int sensorsUid = 0;
    int tagsUid = 0;
    int groupsUid = 0;
};

DevicesListNetManager::DevicesListNetManager(WebSocketClient *client)
    : d(new DevicesListNetManagerPrivate(this, client))
{
    // Queued signal delivery copies its arguments through the meta-type system, so Task must be
    // registered before taskComplited can cross to another thread.
    qRegisterMetaType<DevicesListTasks::Task>();
}

DevicesListNetManager::~DevicesListNetManager()
{
    qDebug() << "~DevicesListNetManager";
    delete d;
}

void DevicesListNetManager::start()
{
    qDebug() << "[DevicesListNetManager] Start";
    getMonitoringConsts();
    getGprsCommands();
    getGprsTypes();
    // The information rows, states, sensors and tags are not subscribed here; they wait for calls
    // to their own slots.
    getDevGroups(0, true);
    getDeviceList(0, true);
}

void DevicesListNetManager::reset()
{
    qDebug() << "[DevicesListNetManager] Reset";
    unsubscribeDevGroups();
    unsubscribeDeviceList();
    unsubscribeDevicesInfoList();
    unsubscribeDevStates();
    unsubscribeDevStatesSensors();
    unsubscribeDevStatesTags();
}

bool DevicesListNetManager::isDevStatesSubscribed() const
{
    return d->statesUid > 0;
}

void DevicesListNetManager::getMonitoringConsts()
{
    // There is no message to pass, so this request bypasses send() and has to test the client
    // itself.
    if (d->client) {
        d->client->requestWithoutPayload(PTGetMonitoringConfig, this,
                                         d->handler(DevicesListTasks::MonitoringConfig, false));
    }
}

void DevicesListNetManager::getGprsCommands()
{
    d->sendCall(NamedCall(QStringLiteral("server.get_gprs_commands")).addUser(), DevicesListTasks::GprsCommands);
}

void DevicesListNetManager::getGprsTypes()
{
    d->sendCall(NamedCall(QStringLiteral("server.get_gprs_devtypes")).addUser(), DevicesListTasks::GprsDevTypes);
}

void DevicesListNetManager::getDevGroups(int idUpdate, bool subscribe, int idDevGroup)
{
    PBGetDevGroups request;
    request.set_idupdate(idUpdate);
    // With 0 the field stays unset and the request names no particular group.
    if (idDevGroup != 0)
        request.set_iddevgroup(idDevGroup);
    if (subscribe)
        request.set_subscribe(true);
    d->send(PTGetDevGroups, request, DevicesListTasks::Groups, subscribe, &d->groupsUid);
}

void DevicesListNetManager::getDeviceList(int idUpdate, bool subscribe)
{
    PBGetDeviceList request;
    request.set_idupdate(idUpdate);
    if (subscribe)
        request.set_subscribe(true);
    d->send(PTGetDeviceList, request, DevicesListTasks::DeviceList, subscribe, &d->deviceListUid);
}

void DevicesListNetManager::getDevicesInfoList(int idUpdate, bool subscribe, int idDev)
{
    PBGetDevicesInfoList request;
    request.set_idupdate(idUpdate);
    if (idDev != 0)
        request.set_iddev(idDev);
    if (subscribe)
        request.set_subscribe(true);
    d->send(PTGetDevicesInfoList, request, DevicesListTasks::InfoRows, subscribe, &d->infoRowsUid);
}

void DevicesListNetManager::getDevStates(qlonglong idUpdate, bool subscribe, int idDev)
{
    PBGetDevStates request;
    // One version fills three counters: an idUpdate of 500 is sent as 500 for gps, misc and io
    // alike.
    request.set_idupdategps(idUpdate);
    request.set_idupdatemisc(idUpdate);
    request.set_idupdateio(idUpdate);
    if (idDev != 0)
        request.set_iddev(idDev);
    if (subscribe)
        request.set_subscribe(true);
    d->send(PTGetDevStates, request, DevicesListTasks::States, subscribe, &d->statesUid);
}

void DevicesListNetManager::getDevStatesSensors(qlonglong idUpdate, bool subscribe, int idDev)
{
    Q_UNUSED(idDev)
    PBGetDevStatesSensors request;
    request.set_idupdate(idUpdate);
    if (subscribe)
        request.set_subscribe(true);
    d->send(PTGetDevStatesSensors, request, DevicesListTasks::Sensors, subscribe, &d->sensorsUid);
}

void DevicesListNetManager::getDevStatesTags(qlonglong idUpdate, bool subscribe, int idDev)
{
    Q_UNUSED(idDev)
    PBGetDevStatesTags request;
    // Going through unsigned types keeps the low bits as they are: 4294967301 (2^32 + 5) is sent
    // as 5, and 3000000000 as -1294967296.
    request.set_idupdate(qint32(quint32(quint64(idUpdate) & 0xffffffffu)));
    if (subscribe)
        request.set_subscribe(true);
    d->send(PTGetDevStatesTags, request, DevicesListTasks::Tags, subscribe, &d->tagsUid);
}

void DevicesListNetManager::unsubscribeDeviceList()
{
    d->unsubscribe(&d->deviceListUid);
}

void DevicesListNetManager::unsubscribeDevGroups()
{
    d->unsubscribe(&d->groupsUid);
}

void DevicesListNetManager::unsubscribeDevicesInfoList()
{
    d->unsubscribe(&d->infoRowsUid);
}

void DevicesListNetManager::unsubscribeDevStates()
{
    d->unsubscribe(&d->statesUid);
}

void DevicesListNetManager::unsubscribeDevStatesSensors()
{
    d->unsubscribe(&d->sensorsUid);
}

void DevicesListNetManager::unsubscribeDevStatesTags()
{
    d->unsubscribe(&d->tagsUid);
}

void DevicesListNetManager::setDevGroup(int id, const QString &name, int idParent)
{
    PBDevGroup group;
    group.set_id(id);
    group.set_name(name.toStdString());
    // The root row's value is positive, so it needs its own test beside idParent > 0; in both
    // cases the parent field stays unset.
    if (idParent > 0 && idParent != kRootRowId)
        group.set_idparent(idParent);
    d->sendCommand(PTSetDevGroup, group);
}

void DevicesListNetManager::delDevGroup(int id)
{
    // The tree builder tags group rows with the negated id, so a raw tag such as -7 is ignored
    // here, as is 0.
    if (id <= 0)
        return;
    PBDevGroup group;
    group.set_id(id);
    d->sendCommand(PTDelDevGroup, group);
}

void DevicesListNetManager::deleteDevice(int idDev)
{
    // The server function takes the object first and the user second.
    d->sendCommand(PTGetTable, NamedCall(QStringLiteral("client.pr_delete_device")).addInt(idDev).addUser().message());
}

void DevicesListNetManager::changeHideOnMap(int idDev)
{
    // User first and object second, the reverse of deleteDevice(); the arguments go by position,
    // so the order must stay.
    d->sendCommand(PTGetTable,
                   NamedCall(QStringLiteral("client.m_change_hide_on_map")).addUser().addInt(idDev).message());
}

namespace {
// Builds the call shared by the repair and downtime commands: user, object, then the comment if
// there is one. An empty comment gives a call with two arguments, not a third empty one.
NamedCall markCall(const QString &name, int idDev, const QString &comment)
{
    NamedCall call(name);
    call.addUser().addInt(idDev);
    if (!comment.isEmpty())
        call.addString(comment);
    return call;
}
}

void DevicesListNetManager::changeRepair(int idDev, const QString &comment)
{
    // The temporary call lives until the end of this statement, so its message stays valid while
    // sendCommand() runs.
    d->sendCommand(PTGetTable, markCall(QStringLiteral("client.m_change_repair"), idDev, comment).message());
}

void DevicesListNetManager::changeDowntime(int idDev, const QString &comment)
{
    d->sendCommand(PTGetTable, markCall(QStringLiteral("client.m_change_downtime"), idDev, comment).message());
}
