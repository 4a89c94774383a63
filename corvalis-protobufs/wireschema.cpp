#include "wireschema.h"

#include <google/protobuf/stubs/common.h>

#include "auth.pb.h"
#include "configs.pb.h"
#include "device.pb.h"
#include "packet.pb.h"

void registerWireSchema()
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // Touching a descriptor forces its file into the generated pool; the order
    // below is the order in which the files are registered.
    PBPacket::descriptor();
    PBGetAuth::descriptor();
    PBDevice::descriptor();
    PBSensorConfig::descriptor();
}
