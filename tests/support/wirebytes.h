#pragma once

// Small helpers for tests that compare protobuf messages with their exact bytes.

#include <QByteArray>

#include <google/protobuf/message_lite.h>

#include <string>

inline QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), int(s.size()));
}

// Serializes without the required-field check, so incomplete messages can be shown too.
inline QByteArray wireOf(const google::protobuf::MessageLite &message)
{
    return bytesOf(message.SerializePartialAsString());
}

inline bool parseWire(google::protobuf::MessageLite &message, const QByteArray &wire)
{
    return message.ParseFromArray(wire.constData(), wire.size());
}
