#pragma once

#include <QString>

class PBPacket;

// What an operator is told about an error reply. The server's own text is
// shown as it stands; the packets the connection makes itself when a request
// cannot be carried (code PEConnection and no packet type, English texts
// meant for the log) are said in Russian.
namespace ReplyError {

// The text for a reply carrying an error; fallback when the server gave none.
QString text(const PBPacket &reply, const QString &fallback = QStringLiteral("Сервер отклонил запрос"));

}
