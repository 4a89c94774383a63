#pragma once

#include <QVector>

class DemoServer;
class PBDevice;
struct DemoObject;

// The object list side of the demo server: monitoring configuration, icons,
// groups, objects, information rows, live states, sensors and tags (request,
// subscription and pushes), and the group and object commands. Each push goes
// to the subscribers of the request type that asked for that kind of record.
namespace DeviceHandlers {

void install(DemoServer &server);

// The object as the server sends it; a removed one carries only its id and counter.
void fillDevice(const DemoObject &o, PBDevice *out);

// The whole group set, as the client replaces its groups with every list.
void pushGroups(DemoServer &server);
// Changed objects; a removed object goes as an entry without a name.
void pushObjects(DemoServer &server, const QVector<int> &ids);
void pushInfoRows(DemoServer &server, const QVector<int> &ids);
void pushStates(DemoServer &server, const QVector<int> &ids);
void pushSensors(DemoServer &server, const QVector<int> &ids);
void pushTags(DemoServer &server, const QVector<int> &ids);

// The serialized PBDevStates of the objects with every state part (what a
// state push carries).
QByteArray statesPayload(DemoServer &server, const QVector<int> &ids);

} // namespace DeviceHandlers
