/*
 * Keeps the demo server's SMS log in memory and serves two requests, one that reads or follows the
 * log and one that sends a message to an object. A sent message is stored and pushed at once as
 * pending; a timer later marks it delivered or failed and pushes it again under the same id. A
 * delivered STATUS or GETPOS command then produces an incoming message built from the object's
 * current state. Pushes go out on the uids that sessions subscribed with PTGetSMSList, while
 * history is returned only to the request that asks for it.
 */
#include "smshandlers.h"

#include <QDateTime>
#include <QTimer>

#include "demoaccount.h"
#include "demoserver.h"
#include "demosession.h"
#include "device.pb.h"
#include "modem.pb.h"
#include "packet.pb.h"

namespace SmsHandlers {
namespace {

class DemoSmsStore : public QObject
{
public:
    explicit DemoSmsStore(DemoServer &server)
        : QObject(&server)
        , m_server(server)
    {
        setObjectName(QStringLiteral("demoSmsStore"));
    }

    static DemoSmsStore *of(DemoServer &server)
    {
        // The class has no Q_OBJECT and so shares QObject's meta object: findChild cannot tell it
        // from other children by type, and the object name alone identifies it.
        return server.findChild<DemoSmsStore *>(QStringLiteral("demoSmsStore"), Qt::FindDirectChildrenOnly);
    }

    // Read each time a message is sent, so a change leaves messages already on their way
    // untouched.
    int deliveryDelayMs = 800;

    // Newest first: the console applies a list from its end, so the log
    // shows the messages in the order they happened.
    PBSMSList history(int idDev) const
    {
        PBSMSList list;
        for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it)
            if (it->iddev() == idDev)
                *list.add_sms() = *it;
        return list;
    }

    void send(const DemoObject &object, int idUser, const PBRunDevSendSMS &command)
    {
        PBSMS sms;
        // Ids start at 1 and are shared by outgoing messages and the objects' answers, so find can
        // identify a message by id alone.
        sms.set_id(++m_lastId);
        sms.set_iddev(object.idDev);
        sms.set_phone(object.sim1.toStdString());
        sms.set_isincoming(false);
        sms.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
        sms.set_iduser(idUser);
        // The status starts at 0 while the message is pending; the timer below turns it into 2 for
        // delivered or -1 for failed.
        sms.set_deliverystatus(0);
        QString answerTo;
        if (command.has_idgprs()) {
            sms.set_idgprs(command.idgprs());
            // Stays empty when the account has no command with this id; the message is sent all
            // the same, but gets no answer.
            QString data;
            for (const DemoGprsCommand &c : m_server.account().gprsCommands)
                if (c.id == command.idgprs())
                    data = c.data;
            const QString payload = QString::fromStdString(command.payload());
            sms.set_payload(command.payload());
            // Command 3 with data "GETPOS" and no payload reads "GPRS [3] GETPOS", the trim
            // removing the space before the empty payload. Passing data and payload in one arg
            // call keeps a "%3" inside data from being taken for a placeholder.
            sms.set_message(QStringLiteral("GPRS [%1] %2 %3").arg(command.idgprs()).arg(data, payload).trimmed().toStdString());
            answerTo = data;
        } else {
            sms.set_message(command.text());
            // Typed text is normalised, so " getpos " is answered like "GETPOS". The data of a
            // GPRS command is compared as it stands and has to match exactly.
            answerTo = QString::fromStdString(command.text()).trimmed().toUpper();
        }
        store(object.idOrg, sms);

        // The timer captures ids and strings instead of references, because the object and the
        // message list may change during the delay. The failure is also settled now, so a SIM
        // number edited meanwhile does not alter the outcome.
        const int id = sms.id();
        const int idOrg = object.idOrg;
        const int idDev = object.idDev;
        const QString failure = failureOf(object, command);
        // Passing this as the context object cancels the pending delivery if the store is
        // destroyed first.
        QTimer::singleShot(deliveryDelayMs, this, [this, id, idOrg, idDev, answerTo, failure] {
            PBSMS *stored = find(id);
            if (!stored)
                return;
            const bool failed = !failure.isEmpty();
            stored->set_deliverystatus(failed ? -1 : 2);
            stored->set_timedelivery(quint32(QDateTime::currentSecsSinceEpoch()));
            // A failed text message carries the reason in its payload (a
            // GPRS command keeps its data there).
            if (failed && !stored->has_idgprs())
                stored->set_payload(failure.toStdString());
            push(idOrg, *stored);
            if (!failed)
                answer(idOrg, idDev, answerTo);
        });
    }

    // Why a message is not delivered, empty when it is: an object without a
    // SIM number cannot be reached, and a text starting with "FAIL" stands
    // for a subscriber the network cannot reach (so tests can fail one).
    static QString failureOf(const DemoObject &object, const PBRunDevSendSMS &command)
    {
        if (object.sim1.trimmed().isEmpty())
            return QStringLiteral("Нет номера SIM-карты");
        // Applies to text messages only, after trimming and in any letter case, so " fail 1" fails
        // too. A GPRS command can fail only for want of a SIM number.
        if (!command.has_idgprs() && QString::fromStdString(command.text()).trimmed().startsWith(
                                         QLatin1String("FAIL"), Qt::CaseInsensitive))
            return QStringLiteral("Абонент недоступен");
        return QString();
    }

private:
    // The pointer refers into m_messages, so it must not be used after another message is
    // appended. The delivery timer keeps to this by pushing the stored message before answer adds
    // a new one.
    PBSMS *find(int id)
    {
        for (PBSMS &sms : m_messages)
            if (sms.id() == id)
                return &sms;
        return nullptr;
    }

    void store(int idOrg, const PBSMS &sms)
    {
        m_messages.append(sms);
        push(idOrg, sms);
    }

    // Only the sessions of the object's organisation hear of its messages.
    void push(int idOrg, const PBSMS &sms)
    {
        PBSMSList list;
        *list.add_sms() = sms;
        // The message is serialised once, and only the uid changes from one subscription to the
        // next.
        PBPacket packet;
        packet.set_type(PTSMSList);
        packet.set_data(list.SerializeAsString());
        for (DemoSession *session : m_server.sessions()) {
            // Authorisation is tested first, so that user() is consulted only for a session that
            // has logged in.
            if (!session->isAuthorized() || session->user().idOrg != idOrg)
                continue;
            for (int uid : session->subscriptionUids(PTGetSMSList)) {
                packet.set_uid(uid);
                session->sendPacket(packet);
            }
        }
    }

    void answer(int idOrg, int idDev, const QString &command)
    {
        // Looked up afresh because the delay has passed since sending. An offline object stays
        // silent even though the message to it was marked delivered.
        DemoObject *object = m_server.account().object(idDev);
        if (!object || object->offline)
            return;
        const DemoState &state = object->state;
        QString text;
        if (command == QLatin1String("STATUS"))
            text = QStringLiteral("STATUS: speed %1 km/h, sat %2, power %3 V, gsm %4")
                       .arg(double(state.speed), 0, 'f', 0)
                       .arg(state.sat)
                       .arg(double(state.power), 0, 'f', 1)
                       .arg(state.gsm);
        else if (command == QLatin1String("GETPOS"))
            text = QStringLiteral("POS: %1,%2").arg(state.lat, 0, 'f', 6).arg(state.lon, 0, 'f', 6);
        else
            return;
        PBSMS sms;
        sms.set_id(++m_lastId);
        sms.set_iddev(idDev);
        sms.set_phone(object->sim1.toStdString());
        sms.set_isincoming(true);
        sms.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
        // An incoming message is final from the start, so no delivery timer is set for it.
        sms.set_deliverystatus(2);
        sms.set_message(text.toStdString());
        store(idOrg, sms);
    }

    DemoServer &m_server;
    QList<PBSMS> m_messages;
    int m_lastId = 0;
};

}

void install(DemoServer &server)
{
    auto *store = new DemoSmsStore(server);
    server.registerHandler(PTGetSMSList, [&server, store](DemoSession &session, const PBPacket &request) {
        PBGetSMSList asked;
        if (!parseRequest(session, request, &asked))
            return;
        // Subscribing returns an empty list as confirmation; messages stored earlier have to be
        // requested per object.
        if (asked.subscribe()) {
            session.subscribe(request.uid(), PTGetSMSList);
            PBSMSList empty;
            session.reply(request, PTSMSList, &empty);
            return;
        }
        // A request with neither subscribe nor an object id ends the subscription, and no reply is
        // sent. An unset id reads as 0 and lands here.
        if (asked.iddev() <= 0) {
            session.unsubscribeTopic(PTGetSMSList);
            return;
        }
        const DemoObject *object = server.account().object(asked.iddev());
        // Unknown, removed and other organisations' objects get the same error, so the reply does
        // not reveal that a foreign object exists.
        if (!object || object->removed || object->idOrg != session.user().idOrg) {
            session.replyError(request, PEOther, QStringLiteral("Объект не найден"));
            return;
        }
        const PBSMSList history = store->history(asked.iddev());
        session.reply(request, PTSMSList, &history);
    });

    server.registerHandler(PTRunDevSendSMS, [&server, store](DemoSession &session, const PBPacket &request) {
        PBRunDevSendSMS command;
        if (!parseRequest(session, request, &command))
            return;
        const DemoObject *object = server.account().object(command.iddev());
        if (!object || object->removed || object->idOrg != session.user().idOrg) {
            session.replyError(request, PEOther, QStringLiteral("Объект не найден"));
            return;
        }
        // Empty text is refused only for text messages, since a GPRS command is identified by its
        // id.
        if (!command.has_idgprs() && command.text().empty()) {
            session.replyError(request, PEOther, QStringLiteral("Пустая команда"));
            return;
        }
        // The pending message is pushed to subscribers inside this call, before the reply confirms
        // the request.
        store->send(*object, session.user().idUser, command);
        session.reply(request, PTRunDevSendSMS);
    });
}

// Does nothing when install has not run on this server.
void setDeliveryDelay(DemoServer &server, int ms)
{
    if (DemoSmsStore *store = DemoSmsStore::of(server))
        store->deliveryDelayMs = ms;
}

}
