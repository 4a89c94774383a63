#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class Geocoder;
class PBPacket;
class PBTableRow;
class QWidget;
class WebSocketClient;

// What goes to the server when the operator cancels an alarm:
// "client.pr_cancel_alarm", then the report "mod_security.set_report_alarm"
// with the alarm it closes. A report is never sent without that alarm: when
// the caller knows none, the server's details are asked for first (before
// the cancel, after which the server would know none), and the operator is
// told when there is none to report; the cancel goes all the same. The
// server's answer to the cancel is told (cancelConfirmed): from then on the
// alarm is over, whatever the object's state shows.
class AlarmCancelSender : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReplyTimeoutMs = 10000;
    // Details asked for a report: the alarm row may show them too.
    using DetailsSeen = std::function<void(int idDev, const PBTableRow &cells)>;

    // messageParent: the window over which the operator is told (may be null).
    explicit AlarmCancelSender(QWidget *messageParent, QObject *parent = nullptr);

    void setClient(WebSocketClient *client);
    void setGeocoder(Geocoder *geocoder);
    void setDetailsSeen(DetailsSeen seen);
    void setReplyTimeoutForTest(int ms);

    // alarm: the alarm row's fields ("alarmTime", "alarmIdEvent", ...) when
    // it knows the alarm, empty when not; report: the operator's report.
    void cancel(int idDev, const QString &name, const QJsonObject &alarm, const QJsonObject &report);

    // The fields of a details reply's row that tells of an active alarm,
    // under the keys of an alarm row.
    static QJsonObject alarmFields(const PBTableRow &cells);

signals:
    // "client.pr_cancel_alarm" goes to the server now.
    void cancelSent(int idDev);
    // The server took the cancel: the alarm it held for the object is over.
    void cancelConfirmed(int idDev);

private:
    struct Pending
    {
        int idDev = 0;
        QString name;
        QJsonObject report;
    };

    void sendCancel(int idDev);
    void sendReport(int idDev, const QJsonObject &alarm, QJsonObject report);
    void onDetails(int serial, const PBPacket *reply);
    void tellNotSent(int idDev, const QString &name, const QString &why);

    QPointer<QWidget> m_messageParent;
    QPointer<WebSocketClient> m_client;
    QPointer<Geocoder> m_geocoder;
    DetailsSeen m_detailsSeen;
    int m_replyTimeout = ReplyTimeoutMs;
    QHash<int, Pending> m_pending;
    int m_serial = 0;
};
