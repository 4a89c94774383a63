#pragma once

class DemoServer;

// The object editing side of the demo server. PTSetDevice saves an object
// (idDev 0 creates one), answers with the saved PBDevice and pushes the
// change on the object-list subscription. PTSetDeviceInfoRows takes rows in
// the three shapes the client sends: {id, idField, value} changes the stored
// value with that id, {idField, value} sets the object's value of the field
// (a new row when it has none), {idField} alone deletes it. Values are kept
// exactly as sent. A request with a bad row changes nothing; the change is
// answered, then pushed on the information-row subscription (and, when
// field 28 moved the object to another group, on the object list).
// Error replies on demand come from DemoServer::setErrorReply.
namespace DeviceEditHandlers {

void install(DemoServer &server);

} // namespace DeviceEditHandlers
