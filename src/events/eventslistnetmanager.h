#pragma once

#include <QObject>
#include <QTimer>

class PBEventsTree;
class WebSocketClient;

// Sends the events request of one object and period and parses the reply.
class EventsListNetManager : public QObject
{
    Q_OBJECT
public:
    explicit EventsListNetManager(WebSocketClient *client);
    ~EventsListNetManager() override;

    // Asks for the events tree (all data sets the client knows of: 55). Only
    // the reply to the latest request is handed on; replies to requests it
    // replaced are dropped.
    void getEvents(const int &idDev, const int &timeStart, const int &timeEnd);

    // How long a request waits for its reply (60 s); tests shorten it.
    void setReplyTimeout(int msec);

signals:
    // The parsed reply, or null when it does not parse (an error packet
    // carries no data and parses as an empty tree). The receiver owns it.
    void eventsLoaded(PBEventsTree *events);
    // The latest request got no reply in time; a late reply is dropped.
    void eventsTimedOut();

private:
    WebSocketClient *m_client = nullptr;
    // The server gives no reply to a request it cannot serve; without a
    // time-out the page would wait until the connection drops.
    QTimer m_replyTimer;
    quint64 m_lastRequest = 0;
};
