#pragma once

#include "demoserver.h"
#include "demosession.h"
#include "packet.pb.h"

// The shape most requests of the demo server share: parse the parameters (a
// payload that does not parse gets the standard error reply and nothing
// else), collect the answer, subscribe the session to the request type when
// the parameters ask for pushes, and reply.
namespace DemoRequest {

// Whether the parameters ask for pushes: their "subscribe" field. A request
// type whose parameters say it otherwise overloads this for its type.
template<class Params>
bool subscribes(const Params &params)
{
    return params.subscribe();
}

// A handler for DemoServer::registerHandler: collect(params, &reply) fills the
// reply of type replyType; pushes to the subscription go under topic type.
template<class Params, class Reply, class Collect>
DemoServer::Handler list(int type, int replyType, Collect collect)
{
    return [type, replyType, collect](DemoSession &session, const PBPacket &request) {
        Params params;
        if (!parseRequest(session, request, &params))
            return;
        Reply reply;
        collect(params, &reply);
        if (subscribes(params))
            session.subscribe(request.uid(), type);
        session.reply(request, replyType, &reply);
    };
}

// The same, registered at once under its request type.
template<class Params, class Reply, class Collect>
void registerList(DemoServer &server, int type, int replyType, Collect collect,
                  DemoServer::Access access = DemoServer::Access::LoggedIn)
{
    server.registerHandler(type, list<Params, Reply>(type, replyType, collect), access);
}

}
