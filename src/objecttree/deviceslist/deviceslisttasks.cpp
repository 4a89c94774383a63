#include "deviceslist/deviceslisttasks.h"

#include <QDebug>

#include "configs.pb.h"
#include "device.pb.h"
#include "packet.pb.h"
#include "table.pb.h"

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
    default:
        return nullptr;
    }
}

bool isErrorReply(const PBPacket &reply)
{
    // Presence decides: an errorCode of 0 or an empty errorString still marks an error packet.
    return reply.has_errorcode() || reply.has_errorstring();
}

std::unique_ptr<google::protobuf::Message> payloadFromReply(int type, const PBPacket &reply)
{
    if (isErrorReply(reply)) {
        qWarning() << "[DevicesList] error reply for task" << type << "not written:"
                   << reply.errorcode() << QString::fromStdString(reply.errorstring());
        return nullptr;
    }
    std::unique_ptr<google::protobuf::Message> payload = newPayload(type);
    if (!payload) {
        qWarning() << "[DevicesList] no payload for task" << type;
        return nullptr;
    }
    if (!payload->ParseFromString(reply.data())) {
        qWarning() << "[DevicesList] reply for task" << type << "does not parse, dropped";
        return nullptr;
    }
    return payload;
}

}
