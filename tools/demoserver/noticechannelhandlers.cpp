/*
 * Answers a client's request for the list of notice channels with the list handed over at
 * installation.
 */
#include "noticechannelhandlers.h"

#include "demoserver.h"
#include "demosession.h"
#include "notice.pb.h"
#include "packet.pb.h"

namespace NoticeChannelHandlers {

QList<Channel> defaultChannels()
{
    return {
        {QStringLiteral("ovlex"), QStringLiteral("Общий информационный канал")},
        {QStringLiteral("geozones"), QStringLiteral("Вход и выход объектов из геозон")},
        {QStringLiteral("offline"), QStringLiteral("Потеря связи с объектами")},
        {QStringLiteral("alarms"), QStringLiteral("Тревожные сообщения объектов")},
        {QStringLiteral("service"), QStringLiteral("Сервисные сообщения и обслуживание")},
    };
}

void install(DemoServer &server, const QList<Channel> &channels)
{
    // The handler keeps its own copy of the list, so the caller's may go away. Ids are not stored:
    // they are positions counted from 1 for each reply, so inserting a channel in the middle
    // shifts the ids of those after it.
    server.registerHandler(PTGetNoticeChannelList, [channels](DemoSession &session, const PBPacket &request) {
        PBNoticeChannelList list;
        int id = 0;
        for (const Channel &channel : channels) {
            PBNoticeChannel *item = list.add_channels();
            item->set_id(++id);
            item->set_name(channel.name.toStdString());
            item->set_description(channel.description.toStdString());
        }
        session.reply(request, PTNoticeChannelList, &list);
    });
}

}
