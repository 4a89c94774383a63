/*
 * Decides which replies become tasks and turns their bytes into typed protobuf messages. A reply
 * is first screened for errors; then it is either parsed at once by payloadFromReply() or kept as
 * bytes by taskFromReply(), to be parsed later by Task::parse(). Both ways end in parsePayload(),
 * and newPayload() is the one table that ties a task number to its message type, so a new task
 * with a payload needs a case there.
 */
#include "deviceslist/deviceslisttasks.h"

#include <QDebug>

#include "configs.pb.h"
#include "device.pb.h"
#include "packet.pb.h"
#include "table.pb.h"
#include "websocketclient/websocketclient.h"

namespace DevicesListTasks {

std::unique_ptr<google::protobuf::Message> newPayload(int type)
{
    switch (type) {
    case InfoRows:
        return std::make_unique<PBDevicesInfoList>();
    case MonitoringConfig:
        return std::make_unique<PBMonitoringConfig>();
    case DeviceList:
        return std::make_unique<PBDeviceList>();
    case States:
        return std::make_unique<PBDevStates>();
    case Sensors:
        return std::make_unique<PBDevStatesSensors>();
    case Tags:
        return std::make_unique<PBDevStatesTags>();
    case Groups:
        return std::make_unique<PBDevGroups>();
    case GprsCommands:
    case GprsDevTypes:
        return std::make_unique<PBTable>();
    // RefreshStates and ForgetVersions end up here, as do unknown numbers.
    default:
        return nullptr;
    }
}

bool isErrorReply(const PBPacket &reply)
{
    // Presence decides: an errorCode of 0 or an empty errorString still marks an error packet.
    return reply.has_errorcode() || reply.has_errorstring();
}

namespace {

std::unique_ptr<google::protobuf::Message> parsePayload(int type, const std::string &data)
{
    std::unique_ptr<google::protobuf::Message> payload = newPayload(type);
    if (!payload) {
        qWarning() << "[DevicesList] no payload for task" << type;
        return nullptr;
    }
    if (!payload->ParseFromString(data)) {
        qWarning() << "[DevicesList] reply for task" << type << "does not parse, dropped";
        return nullptr;
    }
    return payload;
}

bool acceptsReply(int type, const PBPacket &reply)
{
    if (isErrorReply(reply)) {
        // The connection logs the whole text; a server's long texts are not
        // written again for every subscription that gets them.
        const QString text = QString::fromStdString(reply.errorstring());
        // A text of 1200 characters is logged as its first 300 followed by the full count; one of
        // exactly 300 is logged whole.
        constexpr int Excerpt = 300;
        qWarning() << "[DevicesList] error reply for task" << type << "not written:" << reply.errorcode()
                   << (text.size() > Excerpt ? text.left(Excerpt) + QStringLiteral("… (%1 characters)").arg(text.size())
                                             : text);
        return false;
    }
    return true;
}

}

bool Task::parse()
{
    // A second call returns here without parsing again.
    if (payload)
        return true;
    if (!data)
        return false;
    payload = parsePayload(type, *data);
    // Dropped after a failed parse too, so a later call returns false instead of trying again.
    // This releases just this task's share; copies made earlier keep theirs.
    data.reset();
    return payload != nullptr;
}

std::unique_ptr<google::protobuf::Message> payloadFromReply(int type, const PBPacket &reply)
{
    if (!acceptsReply(type, reply))
        return nullptr;
    return parsePayload(type, reply.data());
}

// On false the task is left untouched. On success its data may point into the delivered packet
// while sharing ownership of the whole packet, which therefore lives as long as the data is held.
bool taskFromReply(int type, const PBPacket &reply, Task *task)
{
    if (!acceptsReply(type, reply))
        return false;
    // The message is built merely to learn whether the type has one, and is discarded at once.
    if (!newPayload(type)) {
        qWarning() << "[DevicesList] no payload for task" << type;
        return false;
    }
    task->type = type;
    // A payload left from earlier use would make parse() return early and ignore the new data.
    task->payload.reset();
    // The delivered packet is kept, not its data copied: a first reply of a
    // big account is tens of megabytes.
    if (const std::shared_ptr<const PBPacket> packet = WebSocketClient::deliveredPacket(reply))
        task->data = std::shared_ptr<const std::string>(packet, &packet->data());
    else
        task->data = std::make_shared<const std::string>(reply.data());
    return true;
}

}
