#pragma once

#include <QByteArray>

namespace google {
namespace protobuf {
class Message;
}
}

// Appends message as compact UTF-8 JSON to out: members in declaration order
// under the schema's field names, unset optional fields left out, enums and
// 64-bit integers as numbers, bytes as Base64.
void messageToJson(const google::protobuf::Message &message, QByteArray &out);
