#include "wireschema.h"

#include <google/protobuf/stubs/common.h>

#include "auth.pb.h"
#include "media.pb.h"
#include "modem.pb.h"
#include "notice.pb.h"
#include "packet.pb.h"
#include "reports.pb.h"
#include "table.pb.h"

void registerWireSchema()
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // Touching a descriptor forces its file into the generated pool; the order
    // below is the order in which the files are registered.
    PBPacket::descriptor();
    PBGetAuth::descriptor();
    PBFileInfo::descriptor();
    PBTableCell::descriptor();
    PBGetSMSList::descriptor();
    PBReportTemplate::descriptor();
    PBNotice::descriptor();
}
