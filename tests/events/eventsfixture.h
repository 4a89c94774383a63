/*
 * Lets a test build an events tree, serve it over a real client connection and decide when each
 * answer arrives. TreeBuilder::bytes() gives the data to put in EventsServer::nextEvents, or to
 * pass to answer() for a request that was held. start() has to succeed before the other server
 * calls, and reset() clears the records between tests while keeping the connection.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "democlient.h"
#include "demoserver.h"
#include "demosession.h"
#include "events-tree.pb.h"
#include "geocode.pb.h"
#include "packet.pb.h"
#include "websocketclient/mywebsocketclient.h"

// Builds events trees the way the server sends them: a root for the period,
// days under it and trips and parkings under each day.
class TreeBuilder
{
public:
    // The root covers the same period as the tree. Ends are inclusive: the defaults are 86399
    // seconds apart, one day less its last second.
    TreeBuilder(quint32 start = 1700000000, quint32 end = 1700086399)
    {
        tree.set_iddev(7);
        tree.set_timestart(start);
        tree.set_timeend(end);
        tree.mutable_root()->set_timestart(start);
        tree.mutable_root()->set_timeend(end);
    }

    // The returned node belongs to the tree, so it is valid only as long as the builder is.
    PBEventsTreeNode *day(quint32 start)
    {
        PBEventsTreeNode *node = tree.mutable_root()->add_children();
        node->set_timestart(start);
        node->set_timeend(start + 86399);
        return node;
    }

    // A segment with one point per odometer reading (metres), a second apart.
    static PBEventsTreeNode *segment(PBEventsTreeNode *day, bool moving, quint32 start, quint32 end,
                                     const QVector<double> &odometer = {}, double lon = 49.1, double lat = 55.8)
    {
        PBEventsTreeNode *node = day->add_children();
        node->set_timestart(start);
        node->set_timeend(end);
        node->set_ismoving(moving);
        quint32 t = start;
        // With a start of 100, three readings get the times 100, 101 and 102; they are not held to
        // the segment's end. The points share one position and differ only in time and distance.
        // Without readings the segment has no points.
        for (double metres : odometer) {
            PBGPSPoint *point = node->add_points();
            point->set_time(t++);
            point->set_lon(lon);
            point->set_lat(lat);
            point->set_tripd(metres);
        }
        return node;
    }

    static PBStatEvent *event(PBEventsTreeNode *segment, int idEvent, const char *data = nullptr,
                              const char *name = nullptr)
    {
        PBStatEvent *e = segment->add_events();
        // Every event of a segment is stamped one minute after its start, whatever the segment's
        // length.
        e->set_time(segment->timestart() + 60);
        e->set_idevent(idEvent);
        // A null argument leaves the field unset instead of storing an empty string.
        if (data)
            e->set_data(data);
        if (name)
            e->set_name(name);
        return e;
    }

    QByteArray bytes() const { return QByteArray::fromStdString(tree.SerializeAsString()); }

    PBEventsTree tree;
};

// The demo server with its events and address handlers replaced by ones the
// test drives: events requests are answered with the next reply (or held),
// address requests are held until the test answers them.
class EventsServer
{
public:
    // The request is a copy, but the session is only borrowed: it must still exist when the answer
    // is sent.
    struct Held
    {
        DemoSession *session;
        PBPacket request;
    };

    bool start()
    {
        server = std::make_unique<DemoServer>();
        QString error;
        if (!server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error) || !server->listen())
            return false;
        // The handlers are replaced before the login, so they are in place for the client's first
        // request. They capture this object, which must therefore stay where it is while the
        // server runs.
        server->registerHandler(PTGetEvents, [this](DemoSession &session, const PBPacket &request) {
            // Recorded whether the request is held or answered. nextEvents is not used up, so it
            // serves later requests too until the test changes it.
            eventsRequests.append(request);
            if (holdEvents)
                heldEvents.append({&session, request});
            else
                answer(session, request, nextEvents);
        });
        server->registerHandler(PTGetAddresses, [this](DemoSession &session, const PBPacket &request) {
            heldAddresses.append({&session, request});
        });
        return DemoClient::login(client, server->url());
    }

    static void answer(DemoSession &session, const PBPacket &request, const QByteArray &data)
    {
        PBPacket reply;
        // The reply repeats the request's uid, which ties it to the question when several are
        // open.
        reply.set_uid(request.uid());
        reply.set_type(PTEventsTree);
        reply.set_data(data.toStdString());
        session.sendPacket(reply);
    }

    // Answers a held address request with a label.
    void answerAddress(int index, const QString &label)
    {
        // The index follows the order of arrival. Entries stay in the list after being answered,
        // so the numbers do not shift until reset().
        const Held &held = heldAddresses.at(index);
        PBAddresses reply;
        reply.add_addresses()->set_label(label.toStdString());
        PBPacket packet;
        packet.set_uid(held.request.uid());
        packet.set_type(PTAddresses);
        packet.set_data(reply.SerializeAsString());
        held.session->sendPacket(packet);
    }

    void reset()
    {
        // Held requests are dropped without an answer.
        eventsRequests.clear();
        heldEvents.clear();
        heldAddresses.clear();
        holdEvents = false;
        nextEvents.clear();
        server->clearErrorReplies();
    }

    // Declared before the client, so the client is destroyed first, while its server still exists.
    std::unique_ptr<DemoServer> server;
    std::unique_ptr<MyWebSocketClient> client;
    QByteArray nextEvents;
    bool holdEvents = false;
    QList<PBPacket> eventsRequests;
    QList<Held> heldEvents;
    QList<Held> heldAddresses;
};
