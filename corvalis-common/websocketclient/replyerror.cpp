#include "websocketclient/replyerror.h"

#include "packet.pb.h"

namespace ReplyError {

QString text(const PBPacket &reply, const QString &fallback)
{
    // The connection's own packets carry no packet type; a server's reply
    // always does.
    if (reply.errorcode() == PEConnection && !reply.has_type())
        return QStringLiteral("Нет связи с сервером");
    const QString server = QString::fromStdString(reply.errorstring()).trimmed();
    return server.isEmpty() ? fallback : server;
}

}
