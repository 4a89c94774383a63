#pragma once

#include <memory>

class PBPacket;
namespace google {
namespace protobuf {
class Message;
}
}

// The numbered tasks of the object list: the network manager parses each
// reply into the payload of its task, the cache writer writes it and the tree
// builder turns the result into rows.
namespace DevicesListTasks {

enum Type {
    InfoRows = 2,         // PBDevicesInfoList
    MonitoringConfig = 3, // PBMonitoringConfig
    DeviceList = 4,       // PBDeviceList
    States = 6,           // PBDevStates
    Sensors = 7,          // PBDevStatesSensors
    Tags = 8,             // PBDevStatesTags
    Groups = 9,           // PBDevGroups
    GprsCommands = 10,    // PBTable of "server.get_gprs_commands"
    GprsDevTypes = 11,    // PBTable of "server.get_gprs_devtypes"
    RefreshStates = 13,   // tree builder only: re-read states and sensors
};

// An empty message of the type the task carries; nullptr for a type without
// a payload.
std::unique_ptr<google::protobuf::Message> newPayload(int type);

// true for an envelope that reports a failure instead of carrying a reply:
// its data is empty and would otherwise read as an empty list.
bool isErrorReply(const PBPacket &reply);

// The payload of a reply for the task, or nullptr (with a log line) when the
// envelope is an error, the task has no payload, or the data does not parse
// (a required field missing anywhere makes the whole reply absent). Replies
// that give nullptr must not be handed to the cache writer.
std::unique_ptr<google::protobuf::Message> payloadFromReply(int type, const PBPacket &reply);

}
