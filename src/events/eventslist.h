#pragma once

#include <QObject>

class EventsListPrivate;
class Geocoder;
class PBEventsTree;
class PBEventsTreeNode;
class QmlTreeModel;
class QmlTreeModelItem;
class QmlTreeProxyModel;
class WebSocketClient;
struct UserAccount;

// The events of one object for one period as a list with tree behaviour: a
// header row for the period, a row per day and, under each day, a row per
// trip or parking with its events as coloured texts. Each row keeps the
// PBEventsTreeNode it shows (see node()), so the map and the charts find the
// points and sensor data of the current row. Parking rows are renamed to
// their address once the geocoder answers.
//
// The tree belongs to the list; before it is deleted (a new request, clear(),
// the next reply, destruction) dataCleared() is emitted and the rows are
// removed, so readers drop their pointers into it on that signal.
class EventsList : public QObject
{
    Q_OBJECT
public:
    // Collaborators, not owned.
    EventsList(WebSocketClient *client, UserAccount *account);
    ~EventsList() override;

    // Set it before init().
    void setGeocoder(Geocoder *geocoder);
    void init();

    QmlTreeModel *model() const;
    QmlTreeProxyModel *proxyModel() const;
    // The tree of the last load, null when there is none; the list owns it.
    PBEventsTree *eventsTree() const;
    bool isBusy() const;

    // The tree node a row of this list shows (null for a foreign or empty row).
    static PBEventsTreeNode *node(const QmlTreeModelItem *item);
    // The node of the current row, or null.
    PBEventsTreeNode *currentNode() const;

    // How long an events request waits for the server (60 s); for tests.
    void setReplyTimeout(int msec);

public slots:
    // Times are Unix seconds (UTC). Drops what is shown and asks the server.
    void getEvents(int idDev, int timeStart, int timeEnd);
    // Drops the rows and the tree; a running request goes on.
    void clear();
    // Makes the header row current again, as a choice in the list would.
    void resetView();

signals:
    void dataCleared();
    void updated();
    void isBusyChanged(bool isLocked);
    // The server did not answer the request in time; updated() follows.
    void timedOut();

private slots:
    void onEventsLoaded(PBEventsTree *events);
    void onEventsTimedOut();

private:
    EventsListPrivate *d;
};
