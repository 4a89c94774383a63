/*
 * Sends the cancel of an alarm and the report that closes it. With alarm fields at hand, cancel()
 * sends both at once; without them it stores a Pending under a new serial and asks the server.
 * onDetails() then picks that entry up on the reply or on the timeout, whichever comes first,
 * sends the cancel, and either sends the report or shows through tellNotSent() why there is none.
 * A report with a position may wait once more, for the geocoder's address.
 */
#include "alarms/alarmcancelsender.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTimer>

#include <memory>

#include "general/namedcall.h"
#include "general/tablecells.h"
#include "geocoder/geocoder.h"
#include "packet.pb.h"
#include "table.pb.h"
#include "websocketclient/websocketclient.h"

AlarmCancelSender::AlarmCancelSender(QWidget *messageParent, QObject *parent)
    : QObject(parent)
    , m_messageParent(messageParent)
{
}

void AlarmCancelSender::setClient(WebSocketClient *client)
{
    m_client = client;
}

void AlarmCancelSender::setGeocoder(Geocoder *geocoder)
{
    m_geocoder = geocoder;
}

void AlarmCancelSender::setDetailsSeen(DetailsSeen seen)
{
    m_detailsSeen = std::move(seen);
}

void AlarmCancelSender::setReplyTimeoutForTest(int ms)
{
    m_replyTimeout = ms;
}

// Times are stored as decimal text, 1700000000 as "1700000000", because sendReport() reads them
// with toString(), which yields an empty text for a JSON number. There is no address among the
// fields; onDetails() adds it later. Columns 0 and 1, the object and whether it has an alarm, are
// for the callers to check first.
QJsonObject AlarmCancelSender::alarmFields(const PBTableRow &cells)
{
    return QJsonObject{{QStringLiteral("alarmTime"), QString::number(TableCells::unixTimeAt(cells, 2))},
                       {QStringLiteral("alarmTimeServ"), QString::number(TableCells::unixTimeAt(cells, 3))},
                       {QStringLiteral("alarmIdEvent"), TableCells::intAt(cells, 4)},
                       {QStringLiteral("alarmLon"), TableCells::doubleAt(cells, 5)},
                       {QStringLiteral("alarmLat"), TableCells::doubleAt(cells, 6)},
                       {QStringLiteral("alarmName"), TableCells::stringAt(cells, 7)}};
}

void AlarmCancelSender::cancel(int idDev, const QString &name, const QJsonObject &alarm, const QJsonObject &report)
{
    if (!m_client) {
        tellNotSent(idDev, name, QStringLiteral("нет соединения с сервером, отбой тревоги тоже не отправлен"));
        return;
    }
    if (!alarm.isEmpty()) {
        sendCancel(idDev);
        sendReport(idDev, alarm, report);
        return;
    }
    // The key is a serial and not the object's id, so two cancels of one object each keep their
    // own name and report.
    const int serial = ++m_serial;
    m_pending.insert(serial, Pending{idDev, name, report});
    qDebug().noquote() << Q_FUNC_INFO << "alarm details asked for the report of" << idDev;
    NamedCall call(QStringLiteral("mod_security.get_device_alarm"));
    call.addUser().addInt(idDev);
    m_client->request(PTGetTable, call.message(), this,
                      [this, serial](const PBPacket &reply) { onDetails(serial, &reply); });
    // The reply and this timer both call onDetails() with the same serial. The first one takes the
    // entry out of m_pending, the second finds nothing and returns; nullptr stands for no reply in
    // time.
    QTimer::singleShot(m_replyTimeout, this, [this, serial] { onDetails(serial, nullptr); });
}

void AlarmCancelSender::sendCancel(int idDev)
{
    if (!m_client)
        return;
    NamedCall cancel(QStringLiteral("client.pr_cancel_alarm"));
    cancel.addInt(idDev).addUser();
    // Emitted before the request goes out, so listeners hear cancelSent before cancelConfirmed.
    emit cancelSent(idDev);
    m_client->request(PTGetTable, cancel.message(), this, [this, idDev](const PBPacket &reply) {
        if (reply.errorcode() != 0) {
            // The alarm stays as the server holds it; its row stays too.
            qWarning().noquote() << "[AlarmCancelSender] the cancel of the alarm of" << idDev << "was not taken:"
                                 << reply.errorcode() << QString::fromStdString(reply.errorstring());
            return;
        }
        qDebug().noquote() << "[AlarmCancelSender] the alarm of" << idDev << "is cancelled";
        emit cancelConfirmed(idDev);
    });
}

// The report is taken by value: the alarm's fields are added to this copy and replace any of the
// same name. A field missing from the alarm becomes 0 or an empty text.
void AlarmCancelSender::sendReport(int idDev, const QJsonObject &alarm, QJsonObject report)
{
    if (!m_client)
        return;
    report.insert(QStringLiteral("lon"), alarm.value(QStringLiteral("alarmLon")).toDouble());
    report.insert(QStringLiteral("lat"), alarm.value(QStringLiteral("alarmLat")).toDouble());
    report.insert(QStringLiteral("tmServ"), alarm.value(QStringLiteral("alarmTimeServ")).toString().toInt());
    report.insert(QStringLiteral("address"), alarm.value(QStringLiteral("alarmAddress")).toString());
    report.insert(QStringLiteral("name"), alarm.value(QStringLiteral("alarmName")).toString());
    NamedCall call(QStringLiteral("mod_security.set_report_alarm"));
    // The first time is the moment of sending, the second the alarm's own.
    call.addUser()
        .addInt(idDev)
        .addUnixTime(quint32(QDateTime::currentSecsSinceEpoch()))
        .addUnixTime(alarm.value(QStringLiteral("alarmTime")).toString().toUInt())
        .addInt(alarm.value(QStringLiteral("alarmIdEvent")).toInt())
        .addString(QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented)));
    m_client->request(PTGetTable, call.message());
}

void AlarmCancelSender::onDetails(int serial, const PBPacket *reply)
{
    if (!m_pending.contains(serial))
        return;
    const Pending pending = m_pending.take(serial);
    const int idDev = pending.idDev;
    PBTable table;
    // The order of the checks matters: rows(0) may be read only once the table has parsed and is
    // known to have a row. A row about another object counts as no answer, and the cancel is still
    // sent.
    if (!reply || !table.ParseFromString(reply->data()) || table.rows_size() == 0
        || TableCells::intAt(table.rows(0), 0) != idDev) {
        sendCancel(idDev);
        tellNotSent(idDev, pending.name, QStringLiteral("сервер не прислал данных о тревоге"));
        return;
    }
    const PBTableRow &cells = table.rows(0);
    // Called before the check for an active alarm, so the receiver also gets rows that tell of
    // none and has to look at column 1 itself.
    if (m_detailsSeen)
        m_detailsSeen(idDev, cells);
    sendCancel(idDev);
    if (TableCells::intAt(cells, 1) == 0 || TableCells::unixTimeAt(cells, 2) == 0) {
        tellNotSent(idDev, pending.name, QStringLiteral("сервер не знает тревоги по этому объекту"));
        return;
    }
    const QJsonObject alarm = alarmFields(cells);
    const double lon = alarm.value(QStringLiteral("alarmLon")).toDouble();
    const double lat = alarm.value(QStringLiteral("alarmLat")).toDouble();
    // A coordinate of exactly 0 counts as no position: lon 37.6 with lat 0 sends the report at
    // once, with an empty address.
    if (!m_geocoder || lon == 0 || lat == 0) {
        sendReport(idDev, alarm, pending.report);
        return;
    }
    // The report waits for the alarm's address, but not for ever.
    auto sent = std::make_shared<bool>(false);
    // The geocoder may answer after this object is gone, hence the guarded pointer. The flag is
    // shared because the lambda is copied, once for the geocoder and once for the timer; a plain
    // bool captured by value would give each copy its own, and the report could go out twice.
    QPointer<AlarmCancelSender> self(this);
    const QJsonObject report = pending.report;
    auto send = [self, sent, idDev, alarm, report](const QString &address) {
        if (!self || *sent)
            return;
        *sent = true;
        QJsonObject withAddress = alarm;
        withAddress.insert(QStringLiteral("alarmAddress"), address);
        self->sendReport(idDev, withAddress, report);
    };
    m_geocoder->reverse(lon, lat, send);
    // When the wait runs out first, the report leaves with an empty address, and an address that
    // comes later is ignored.
    QTimer::singleShot(m_replyTimeout, this, [send] { send(QString()); });
}

void AlarmCancelSender::tellNotSent(int idDev, const QString &name, const QString &why)
{
    qWarning().noquote() << Q_FUNC_INFO << idDev << why;
    // Gives "[15] name", or "[15]" without a name. The name goes in last, so a "%1" inside it is
    // not taken for a place to fill.
    const QString object =
        name.isEmpty() ? QStringLiteral("[%1]").arg(idDev) : QStringLiteral("[%1] %2").arg(idDev).arg(name);
    // The two-argument arg() fills both places in one pass, so a "%2" in an object's name stays as
    // it is.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Рапорт не отправлен"),
                                QStringLiteral("Рапорт об отбое тревоги по объекту %1 не отправлен: %2.").arg(object, why),
                                QMessageBox::Ok, m_messageParent);
    box->setObjectName(QStringLiteral("alarmReportNotSent"));
    // Object names come from the server: shown as text.
    box->setTextFormat(Qt::PlainText);
    // open() returns at once and nobody keeps the pointer, so the box has to delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
