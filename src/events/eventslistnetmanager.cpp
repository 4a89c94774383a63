/*
 * Sends a request for one object's events and reports a parsed tree, null for an unreadable reply,
 * or a time-out. Each request takes a new serial number, and the reply callback compares its own
 * with the latest, so replaced and timed-out requests stay silent. One timer serves all requests
 * and times the newest.
 */
#include "events/eventslistnetmanager.h"

#include <QDebug>

#include <memory>

#include "events-tree.pb.h"
#include "events.pb.h"
#include "packet.pb.h"
#include "websocketclient/websocketclient.h"

namespace {
// GPS track, sensors and the server's further data sets.
constexpr int kDataSets = 55;
constexpr int kReplyTimeoutMs = 60000;
}

EventsListNetManager::EventsListNetManager(WebSocketClient *client)
    : m_client(client)
{
    m_replyTimer.setObjectName(QStringLiteral("eventsReply"));
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(kReplyTimeoutMs);
    connect(&m_replyTimer, &QTimer::timeout, this, [this] {
        qWarning() << "[EventsListNetManager] No reply to the events request within" << m_replyTimer.interval()
                   << "ms";
        // Makes the pending serial stale: if request 7 times out, the counter becomes 8 and a late
        // reply carrying 7 is dropped.
        ++m_lastRequest;
        emit eventsTimedOut();
    });
}

void EventsListNetManager::setReplyTimeout(int msec)
{
    m_replyTimer.setInterval(msec);
}

EventsListNetManager::~EventsListNetManager()
{
    qDebug() << Q_FUNC_INFO;
}

void EventsListNetManager::getEvents(const int &idDev, const int &timeStart, const int &timeEnd)
{
    PBGetEvents request;
    request.set_iddev(quint32(idDev));
    request.set_timestart(quint32(timeStart));
    request.set_timeend(quint32(timeEnd));
    request.set_datasets(kDataSets);
    request.set_astree(true);
    const quint64 serial = ++m_lastRequest;
    if (!m_client) {
        qWarning() << "[EventsListNetManager] No server connection: the events cannot be asked for";
        // Emitted before getEvents() returns, so callers have to set their waiting state
        // beforehand.
        emit eventsLoaded(new PBEventsTree);
        return;
    }
    // Starting a running timer restarts it, so a replacing request gets the full wait.
    m_replyTimer.start();
    m_client->request(PTGetEvents, request, this, [this, serial](const PBPacket &reply) {
        if (serial != m_lastRequest) {
            qDebug() << "[EventsListNetManager] Dropped the reply to a replaced or timed-out events request";
            return;
        }
        m_replyTimer.stop();
        auto tree = std::make_unique<PBEventsTree>();
        if (!tree->ParseFromString(reply.data())) {
            qWarning() << "[EventsListNetManager] The events reply does not parse (" << reply.data().size()
                       << "bytes)";
            tree.reset();
        }
        // Hands over a raw pointer, so exactly one connected receiver may take ownership.
        emit eventsLoaded(tree.release());
    });
}
