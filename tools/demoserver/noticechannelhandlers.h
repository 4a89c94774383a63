#pragma once

#include <QList>
#include <QString>

class DemoServer;

// The notice channels the demo server offers: PTGetNoticeChannelList (no
// payload) is answered with a PBNoticeChannelList of every channel with its
// name and description, the common channel "ovlex" among them.
// setErrorReply(PTGetNoticeChannelList, ...) makes the request fail.
namespace NoticeChannelHandlers {

struct Channel
{
    QString name;
    QString description;
};

// "ovlex", "geozones", "offline", "alarms" and "service".
QList<Channel> defaultChannels();

// Registers the handler with these channels; a second call replaces the list.
void install(DemoServer &server, const QList<Channel> &channels = defaultChannels());

}
