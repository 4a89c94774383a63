#pragma once

#include <QMetaType>

#include <memory>
#include <string>

#include <google/protobuf/message.h>

class PBPacket;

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
    // Cache writer only, no payload: the update counters the cache holds of
    // the objects' states, sensors and information rows are set to 0. They
    // were numbered by an earlier life of the server (restarted from scratch,
    // restored from a copy), whose present counters lie below them.
    ForgetVersions = 14,
};

// One reply or push on its way from the network manager through the
// controller to the cache writer. The network manager hands on the reply's
// bytes as they came (data) and the cache writer parses them in its own thread
// (parse()), so a reply of every object costs the window thread only a copy.
// Data and payload are shared read-only: they live as long as some copy of the
// task does and go with the last one, so a task that nobody takes (a reset, a
// stopped list) frees itself.
struct Task
{
    int type = 0;
    std::shared_ptr<const google::protobuf::Message> payload;
    // true for a push or the first reply on a subscription, false for the
    // reply of a one-shot request.
    bool isSubscribe = true;
    // The first reply on its subscription, which may hold every object.
    bool isFirstReply = false;
    // The reply's serialized message while it is not parsed yet.
    std::shared_ptr<const std::string> data;

    // Parses data into payload once; true when the task has a payload. A task
    // whose data does not parse (a required field missing anywhere makes the
    // whole reply absent) keeps none, with a log line.
    bool parse();

    // The payload as the message type its task number names; nullptr for an
    // absent payload or one of another type.
    template<class T>
    const T *payloadAs() const
    {
        return dynamic_cast<const T *>(payload.get());
    }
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

// The task for a reply, its bytes not parsed yet; false (with a log line) when
// the envelope is an error or the task has no payload.
bool taskFromReply(int type, const PBPacket &reply, Task *task);

}

Q_DECLARE_METATYPE(DevicesListTasks::Task)
