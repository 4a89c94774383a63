#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class PBPacket;
class PBTable;
class PBTableRow;
class QmlTreeModel;
class QmlTreeModelItem;
class WebSocketClient;

// The alarm details of the alarm rows: "mod_security.get_device_alarm" asked
// for one object at a time, its answer written into the row (name, times,
// event code, position, then the address). While a request is in flight the
// exchange is busy and the ids that come meanwhile wait, first in first out;
// each is handed back (takeNext) once the exchange is free again, which may
// be at once, inside the call that freed it. A request that gets no reply
// within TimeoutMs frees the queue; its late reply is dropped.
//
// A row is asked for when it never was, after a new login (the server may
// have restarted and hold other alarms), and, while it knows no alarm, for
// each new report of its object (a restarted server knew none when asked and
// counts its states anew). Everything runs on the GUI thread.
class AlarmDetailsExchange : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 10000;
    static const QString RequestingText;
    static const QString NoDataText;

    // Looks up the address of a position and writes it under key into the
    // object's row, when the row is still there.
    using AddressLookup = std::function<void(int idDev, double lon, double lat, const QString &key)>;
    using TakeNext = std::function<void(int idDev)>;

    // rows: the alarm rows (the details are written into them).
    explicit AlarmDetailsExchange(QmlTreeModel *rows, QObject *parent = nullptr);

    void setClient(WebSocketClient *client);
    void setAddressLookup(AddressLookup lookup);
    void setTakeNext(TakeNext takeNext);
    void setTimeoutForTest(int ms);

    bool isBusy() const { return m_busy; }
    // The id waits until the request in flight is answered.
    void enqueue(int idDev);
    // Freed, the exchange hands the first waiting id to takeNext.
    void setBusy(bool busy);

    // Whether the row is to be asked for now (the object's row as it stands).
    bool needs(const QmlTreeModelItem *row, const QmlTreeModelItem *object) const;
    // Sends the request for the row; the exchange stays busy until the answer.
    void ask(QmlTreeModelItem *row, const QmlTreeModelItem *object);
    // Writes a details row of the server's into the alarm row.
    void apply(QmlTreeModelItem *row, const PBTableRow &cells);
    // A new login: the row is asked for at its next look.
    void markStale(int idDev);
    // The row is gone: nothing of it is kept, and its id waits no longer.
    void forget(int idDev);
    void clear();

    // Whether the row holds an alarm the server described (with its time):
    // what a cancel report must carry.
    static bool knowsAlarm(const QmlTreeModelItem *row);

private:
    void onReply(int serial, const PBPacket &reply);
    void onTimeout();
    void onTable(const PBTable &table);

    QPointer<QmlTreeModel> m_rows;
    QPointer<WebSocketClient> m_client;
    AddressLookup m_lookUpAddress;
    TakeNext m_takeNext;
    QTimer m_timer;
    QList<int> m_queue;
    bool m_busy = false;
    // Tells the reply of the request in flight from a late one.
    int m_serial = 0;
    int m_askedIdDev = 0;
    // Rows to be asked for again (a new login), and the object's last report
    // (event time, state counter) when each row was last asked for.
    QSet<int> m_stale;
    QHash<int, QPair<qint64, qint64>> m_askedAtReport;
};
