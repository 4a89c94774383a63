/*
 * Asks the server for alarm details, one object at a time, and writes the answer into that
 * object's alarm row. Waiting objects sit in m_queue; setBusy(false) passes the next one to the
 * m_takeNext callback, and ask() sends the request. A readable answer, an unreadable one and a
 * timeout each end in setBusy(false), which keeps the queue moving. ask() does not set m_busy
 * itself: it must be set through setBusy(true) before the answer comes, or onReply() drops that
 * answer. m_serial names the current request, so answers to older ones are recognised.
 */
#include "alarms/alarmdetailsexchange.h"

#include <QDebug>

#include <climits>

#include "alarms/alarmcancelsender.h"
#include "alarms/alarmrowvalues.h"
#include "general/namedcall.h"
#include "general/tablecells.h"
#include "general/utils.h"
#include "packet.pb.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "table.pb.h"
#include "websocketclient/websocketclient.h"

using namespace AlarmRowValues;

const QString AlarmDetailsExchange::RequestingText = QStringLiteral("Запрос информации...");
const QString AlarmDetailsExchange::NoDataText = QStringLiteral("Нет данных о тревоге");

namespace {

const QString AlarmTimeKey = QStringLiteral("alarmTime");
const QString AlarmNameKey = QStringLiteral("alarmName");
const QString AlarmAddressKey = QStringLiteral("alarmAddress");

} // namespace

AlarmDetailsExchange::AlarmDetailsExchange(QmlTreeModel *rows, QObject *parent)
    : QObject(parent)
    , m_rows(rows)
{
    m_timer.setObjectName(QStringLiteral("alarmDetails"));
    m_timer.setSingleShot(true);
    m_timer.setInterval(TimeoutMs);
    connect(&m_timer, &QTimer::timeout, this, &AlarmDetailsExchange::onTimeout);
}

void AlarmDetailsExchange::setClient(WebSocketClient *client)
{
    m_client = client;
}

void AlarmDetailsExchange::setAddressLookup(AddressLookup lookup)
{
    m_lookUpAddress = std::move(lookup);
}

void AlarmDetailsExchange::setTakeNext(TakeNext takeNext)
{
    m_takeNext = std::move(takeNext);
}

void AlarmDetailsExchange::setTimeoutForTest(int ms)
{
    m_timer.setInterval(ms);
}

// A missing or empty time converts to 0, so such a row counts as knowing no alarm.
bool AlarmDetailsExchange::knowsAlarm(const QmlTreeModelItem *row)
{
    return row->data(AlarmTimeKey).toString().toLongLong() > 0;
}

void AlarmDetailsExchange::enqueue(int idDev)
{
    m_queue.append(idDev);
}

void AlarmDetailsExchange::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        return;
    // By the time the callback runs, m_busy is false and the object is off the queue, so the
    // callback may mark the exchange busy or enqueue again. Without a callback the queue is left
    // as it is.
    m_timer.stop();
    if (!m_queue.isEmpty() && m_takeNext)
        m_takeNext(m_queue.takeFirst());
}

// Asks again when the row has no alarm name yet, when it was marked stale, or when it knows no
// alarm and the object has reported since. For example, if the last request was made at report 7,
// the result stays false while reportOf() gives 7 and turns true at 8, or at any other value.
bool AlarmDetailsExchange::needs(const QmlTreeModelItem *row, const QmlTreeModelItem *object) const
{
    const int idDev = objectId(row);
    if (row->data(AlarmNameKey).isNull() || m_stale.contains(idDev))
        return true;
    // No alarm known for an object whose alarm flag is set: a report of the
    // object after the last answer may be the alarm itself (a server that
    // restarted knew none when it was asked, and counts its states anew).
    return !knowsAlarm(row) && reportOf(object) != m_askedAtReport.value(idDev);
}

void AlarmDetailsExchange::ask(QmlTreeModelItem *row, const QmlTreeModelItem *object)
{
    const int idDev = objectId(row);
    // A row with a known alarm keeps showing it until the answer.
    if (!knowsAlarm(row)) {
        // This text also stops needs() from seeing a null name, and onTimeout() recognises an
        // unanswered row by it.
        row->setData(AlarmNameKey, RequestingText);
        row->update();
    }
    // Cleared when asking and not when answered: a markStale() that comes while the request is
    // under way survives and leads to another request.
    m_stale.remove(idDev);
    m_askedAtReport.insert(idDev, reportOf(object));

    const int serial = ++m_serial;
    m_askedIdDev = idDev;
    qDebug().noquote() << Q_FUNC_INFO << idDev;
    // The zero timer lets ask() return before onReply() runs, as it would with a connection, and
    // the same serial check applies.
    if (!m_client) {
        // Nobody to ask: handled like a reply of the connection's error.
        QTimer::singleShot(0, this, [this, serial] { onReply(serial, PBPacket()); });
        return;
    }
    m_timer.start();
    NamedCall call(QStringLiteral("mod_security.get_device_alarm"));
    call.addUser().addInt(idDev);
    m_client->request(PTGetTable, call.message(), this, [this, serial](const PBPacket &reply) { onReply(serial, reply); });
}

void AlarmDetailsExchange::onReply(int serial, const PBPacket &reply)
{
    if (serial != m_serial || !m_busy) {
        // Its request timed out or the list was cleared meanwhile.
        qDebug().noquote() << Q_FUNC_INFO << "late alarm details dropped";
        return;
    }
    m_timer.stop();
    PBTable table;
    if (!table.ParseFromString(reply.data())) {
        qWarning().noquote() << Q_FUNC_INFO << "alarm details do not parse";
        setBusy(false);
        return;
    }
    onTable(table);
}

void AlarmDetailsExchange::onTimeout()
{
    if (!m_busy)
        return;
    qWarning().noquote() << Q_FUNC_INFO << "no alarm details for" << m_askedIdDev;
    // Makes the answer outdated: if request 4 times out, m_serial becomes 5, and a reply still
    // carrying 4 is dropped.
    ++m_serial;
    // The row is looked up again by id because it may have left the list during the wait. Only the
    // placeholder is replaced; a row that shows a known alarm keeps its name.
    if (QmlTreeModelItem *row = rowOf(m_rows, m_askedIdDev)) {
        if (row->data(AlarmNameKey).toString() == RequestingText) {
            row->setData(AlarmNameKey, NoDataText);
            row->update();
        }
    }
    setBusy(false);
}

void AlarmDetailsExchange::onTable(const PBTable &table)
{
    // The row is chosen by the id in the answer, not by m_askedIdDev. When there is none, the
    // answer is dropped and the queue still moves on.
    QmlTreeModelItem *row = nullptr;
    if (table.rows_size() > 0)
        row = rowOf(m_rows, TableCells::intAt(table.rows(0), 0));
    if (row)
        apply(row, table.rows(0));
    setBusy(false);
}

void AlarmDetailsExchange::apply(QmlTreeModelItem *row, const PBTableRow &cells)
{
    // The alarm's name is not among these keys because both paths below set it themselves; a null
    // name would make needs() ask again.
    const QStringList alarmKeys{AlarmTimeKey,
                                QStringLiteral("alarmTimeServ"),
                                QStringLiteral("alarmIdEvent"),
                                QStringLiteral("alarmIntrevalDelay"),
                                QStringLiteral("alarmLon"),
                                QStringLiteral("alarmLat"),
                                AlarmAddressKey};
    if (TableCells::intAt(cells, 1) == 0) {
        // The server has no alarm for the object: nothing of an earlier one
        // is shown, nor reported when the operator cancels.
        for (const QString &key : alarmKeys)
            row->setValue(key, QmlTreeValue());
        row->setData(AlarmNameKey, NoDataText);
        row->update();
        return;
    }
    const QJsonObject alarm = AlarmCancelSender::alarmFields(cells);
    // Alarms are told apart by their time alone. With an equal time the old values stay until
    // overwritten, which is how the address survives.
    if (row->data(AlarmTimeKey).toString() != alarm.value(AlarmTimeKey).toString()) {
        // Another alarm than the one shown: its address is still to come.
        for (const QString &key : alarmKeys)
            row->setValue(key, QmlTreeValue());
    }
    const quint32 alarmTime = TableCells::unixTimeAt(cells, 2);
    const quint32 serverTime = TableCells::unixTimeAt(cells, 3);
    row->setData(AlarmTimeKey, QString::number(alarmTime));
    row->setData(QStringLiteral("alarmTimeServ"), QString::number(serverTime));
    row->setData(QStringLiteral("alarmIdEvent"), TableCells::intAt(cells, 4));
    row->setData(AlarmNameKey, TableCells::stringAt(cells, 7));
    // Widened to signed 64 bits first: as quint32, 100 - 160 would wrap to 4294967236 instead of
    // -60. A server time 60 seconds after the alarm gives a delay of 60; zero or less writes no
    // delay text.
    const qint64 delay = qint64(serverTime) - qint64(alarmTime);
    if (delay > 0)
        row->setData(QStringLiteral("alarmIntrevalDelay"), durationText(int(qMin<qint64>(delay, INT_MAX))));
    const double lon = TableCells::doubleAt(cells, 5);
    const double lat = TableCells::doubleAt(cells, 6);
    row->setData(QStringLiteral("alarmLon"), lon);
    row->setData(QStringLiteral("alarmLat"), lat);
    row->update();
    // The same alarm asked for again keeps the address it has.
    if (lon != 0 && lat != 0 && row->data(AlarmAddressKey).isNull() && m_lookUpAddress)
        m_lookUpAddress(objectId(row), lon, lat, AlarmAddressKey);
}

// Sends nothing by itself; the mark counts the next time needs() is called for the object.
void AlarmDetailsExchange::markStale(int idDev)
{
    m_stale.insert(idDev);
}

// A request already sent for the object is not stopped. If its row is gone by then, onTable()
// finds none and goes on with the queue.
void AlarmDetailsExchange::forget(int idDev)
{
    m_stale.remove(idDev);
    m_askedAtReport.remove(idDev);
    m_queue.removeAll(idDev);
}

void AlarmDetailsExchange::clear()
{
    m_queue.clear();
    m_busy = false;
    // Without a new serial, an answer to the request still under way could be accepted once the
    // exchange is busy again.
    ++m_serial;
    m_timer.stop();
    m_stale.clear();
    m_askedAtReport.clear();
}
