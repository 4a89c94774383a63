#include "wireschema.h"

#include <google/protobuf/stubs/common.h>

#include "auth.pb.h"
#include "configs.pb.h"
#include "device.pb.h"
#include "events-tree.pb.h"
#include "events.pb.h"
#include "geocode.pb.h"
#include "geotypes.pb.h"
#include "geozones.pb.h"
#include "media.pb.h"
#include "modem.pb.h"
#include "notice.pb.h"
#include "packet.pb.h"
#include "reports.pb.h"
#include "stat.pb.h"
#include "table.pb.h"

void registerWireSchema()
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // Touching a descriptor forces its file into the generated pool; the order
    // below is the order in which the files are registered.
    PBPacket::descriptor();
    PBGetAuth::descriptor();
    PBDevice::descriptor();
    PBSensorConfig::descriptor();
    PBFileInfo::descriptor();
    PBTableCell::descriptor();
    PBGPSPoint::descriptor();
    PBGetEvents::descriptor();
    PBEventsTree::descriptor();
    PBGetSMSList::descriptor();
    PBReportTemplate::descriptor();
    PBStatEvent::descriptor();
    PBNotice::descriptor();
    PBGeozone::descriptor();
    PBAddressRequest::descriptor();
}
