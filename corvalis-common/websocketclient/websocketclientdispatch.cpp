#include "websocketclient/websocketclient.h"

#include <QDebug>
#include <QPointer>

#include <utility>

#include "general/namedcall.h"
#include "websocketclient/replyerror.h"
#include "websocketclient/websocketclient_p.h"

// Requests, subscriptions and the dispatch of what the server sends: the
// registrations by uid, their failing when the connection ends, and the
// packets that match none.

namespace WebSocketClientInternal {

PBPacket errorPacket(const QString &reason)
{
    PBPacket packet;
    packet.set_errorcode(PEConnection);
    packet.set_errorstring(reason.toStdString());
    return packet;
}

std::shared_ptr<const PBPacket> parsePacket(const QByteArray &ba, int maxPacketSize)
{
    if (ba.size() > maxPacketSize) {
        qWarning().noquote() << kTag << "Packet of" << ba.size() << "bytes dropped, limit" << maxPacketSize;
        return nullptr;
    }
    auto packet = std::make_shared<PBPacket>();
    if (!packet->ParsePartialFromArray(ba.constData(), ba.size())) {
        qWarning().noquote() << kTag << "Error parsing protobuf: malformed packet of" << ba.size()
                             << "bytes dropped";
        return nullptr;
    }
    // A type this client does not know leaves the required field unset; the
    // packet is still dispatched by its uid.
    if (!packet->IsInitialized())
        qDebug().noquote() << kTag << "Error parsing protobuf";
    return packet;
}

} // namespace WebSocketClientInternal

using namespace WebSocketClientInternal;

void WebSocketClient::request(int type, const google::protobuf::Message &message,
                              QObject *receiver, ReplyCallback callback)
{
    PBPacket packet;
    packet.set_type(PacketTypes(type));
    packet.set_data(message.SerializePartialAsString());
    sendPacket(packet, receiver, std::move(callback), true);
}

int WebSocketClient::subscribe(int type, const google::protobuf::Message &message,
                               QObject *receiver, ReplyCallback callback)
{
    PBPacket packet;
    packet.set_type(PacketTypes(type));
    packet.set_data(message.SerializePartialAsString());
    return sendPacket(packet, receiver, std::move(callback), false);
}

void WebSocketClient::callNamed(const QString &name, const QVariantList &arguments, QObject *receiver,
                                const QByteArray &member)
{
    NamedCall call(name);
    call.addUser();
    for (const QVariant &argument : arguments) {
        switch (argument.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            call.addInt(argument.toInt());
            break;
        case QMetaType::Double:
            call.addDouble(argument.toDouble());
            break;
        case QMetaType::QString:
            call.addString(argument.toString());
            break;
        default:
            call.addNull();
        }
    }
    QPointer<QObject> target(receiver);
    request(PTGetTable, call.message(), receiver, [target, member](const PBPacket &reply) {
        PBTable table;
        QVariantList rows;
        if (reply.errorcode() == 0 && table.ParseFromString(reply.data())) {
            for (const PBTableRow &row : table.rows()) {
                QVariantList cells;
                for (const PBTableCell &cell : row.values()) {
                    switch (cell.Value_case()) {
                    case PBTableCell::kVBool: cells.append(cell.vbool()); break;
                    case PBTableCell::kVInt: cells.append(cell.vint()); break;
                    case PBTableCell::kVDouble: cells.append(cell.vdouble()); break;
                    case PBTableCell::kVString: cells.append(QString::fromStdString(cell.vstring())); break;
                    case PBTableCell::kVUnixTime: cells.append(cell.vunixtime()); break;
                    case PBTableCell::kVInt64: cells.append(qlonglong(cell.vint64())); break;
                    case PBTableCell::kVInterval: cells.append(cell.vinterval()); break;
                    default: cells.append(QVariant());
                    }
                }
                rows.append(QVariant(cells));
            }
        }
        if (!target)
            return;
        // A receiver that takes a third argument is told why, in words for
        // the operator.
        const QByteArray withText = QMetaObject::normalizedSignature(member + "(int,QVariantList,QString)");
        if (target->metaObject()->indexOfMethod(withText.constData()) >= 0) {
            const QString text = reply.errorcode() != 0 ? ReplyError::text(reply) : QString();
            QMetaObject::invokeMethod(target, member.constData(), Q_ARG(int, int(reply.errorcode())),
                                      Q_ARG(QVariantList, rows), Q_ARG(QString, text));
            return;
        }
        QMetaObject::invokeMethod(target, member.constData(), Q_ARG(int, int(reply.errorcode())),
                                  Q_ARG(QVariantList, rows));
    });
}

void WebSocketClient::requestWithoutPayload(int type, QObject *receiver, ReplyCallback callback)
{
    PBPacket packet;
    packet.set_type(PacketTypes(type));
    sendPacket(packet, receiver, std::move(callback), true);
}

int WebSocketClient::sendPacket(PBPacket &packet, QObject *receiver, ReplyCallback callback,
                                bool once)
{
    if (!d->socketConnected || d->networkError) {
        const QString text = QStringLiteral("Connection error: socket is not valid");
        qDebug().noquote() << kTag << Q_FUNC_INFO << text;
        if (callback)
            callback(errorPacket(text));
        return 0;
    }
    if (!d->authorized && packet.type() != PTGetAuth && packet.type() != PTPing) {
        const QString text = QStringLiteral("Connection error: socket is not authorized");
        qDebug().noquote() << kTag << Q_FUNC_INFO << text << "type" << int(packet.type());
        if (callback)
            callback(errorPacket(text));
        return 0;
    }

    const int uid = d->nextUid++;
    packet.set_uid(uid);
    if (receiver && callback) {
        WebSocketClientPrivate::ContextLink &link = d->contexts[receiver];
        if (link.registrations == 0) {
            link.destroyedConnection = connect(receiver, &QObject::destroyed, this,
                                               &WebSocketClient::onCallbackParentDestroyed);
        }
        ++link.registrations;
        d->registrations.insert(uid, {receiver, std::move(callback), !once});
    }
    // Serialized straight into the bytes that travel, not through a string
    // and a copy of it: packets carrying file chunks are large.
    QByteArray bytes(int(packet.ByteSizeLong()), Qt::Uninitialized);
    packet.SerializePartialToArray(bytes.data(), bytes.size());
    emit socketSendBinaryMessage(bytes);
    return uid;
}

void WebSocketClient::dropRegistration(int uid)
{
    const auto it = d->registrations.constFind(uid);
    if (it == d->registrations.constEnd())
        return;
    QObject *receiver = it->receiver;
    d->registrations.erase(it);
    const auto link = d->contexts.find(receiver);
    if (link != d->contexts.end() && --link->registrations == 0) {
        disconnect(link->destroyedConnection);
        d->contexts.erase(link);
    }
}

void WebSocketClient::unsubscribe(QObject *receiver, const int &uid)
{
    Q_UNUSED(receiver)
    const auto it = d->registrations.constFind(uid);
    if (it != d->registrations.constEnd() && it->subscription)
        dropRegistration(uid);
}

void WebSocketClient::onCallbackParentDestroyed(QObject *receiver)
{
    const auto link = d->contexts.find(receiver);
    if (link == d->contexts.end())
        return;
    disconnect(link->destroyedConnection);
    d->contexts.erase(link);
    for (auto it = d->registrations.begin(); it != d->registrations.end();) {
        if (it->receiver == receiver)
            it = d->registrations.erase(it);
        else
            ++it;
    }
}

void WebSocketClient::failPendingRequests(const QString &reason)
{
    if (d->failing)
        return;
    d->failing = true;

    // Callbacks may send, subscribe or destroy context objects while they run,
    // so the work list is a snapshot of the uids and each is looked up again
    // before its callback is called: every one-shot pending at the start runs
    // exactly once, a registration dropped meanwhile does not run, and one made
    // meanwhile survives.
    QList<int> oneShots;
    QList<int> subscriptions;
    for (auto it = d->registrations.cbegin(); it != d->registrations.cend(); ++it)
        (it->subscription ? subscriptions : oneShots).append(it.key());
    for (int uid : qAsConst(subscriptions))
        dropRegistration(uid);

    if (!oneShots.isEmpty()) {
        const PBPacket packet = errorPacket(reason);
        for (int uid : qAsConst(oneShots)) {
            const auto it = d->registrations.constFind(uid);
            if (it == d->registrations.constEnd())
                continue;
            const ReplyCallback callback = it->callback;
            dropRegistration(uid);
            callback(packet);
        }
    }
    d->failing = false;
}

namespace {
// The packet whose callback runs on the client's thread (see deliveredPacket()).
thread_local const std::shared_ptr<const PBPacket> *s_delivered = nullptr;
} // namespace

std::shared_ptr<const PBPacket> WebSocketClient::deliveredPacket(const PBPacket &packet)
{
    if (!s_delivered || s_delivered->get() != &packet)
        return nullptr;
    return *s_delivered;
}

void WebSocketClient::onSocketBinaryData(const QByteArray &ba)
{
    if (const std::shared_ptr<const PBPacket> packet = parsePacket(ba, d->maxPacketSize))
        onSocketPacket(packet);
}

void WebSocketClient::onSocketPacket(const std::shared_ptr<const PBPacket> &shared)
{
    if (!d->active)
        return;
    d->pongTimer.stop();
    d->keepAliveTimer.start();
    const PBPacket &packet = *shared;

    if (packet.has_errorcode() || packet.has_errorstring()) {
        const QString text = QString::fromStdString(packet.errorstring());
        qDebug().noquote() << kTag << "Error packet: Code -" << packet.errorcode() << "Text -" << text;
        // Unlike every other error packet, the login reply's error is kept
        // from packetError on purpose: it is the login's own result (lastError
        // after authChanged), and the operator would otherwise read it twice.
        const bool loginReply = d->loginUid != 0 && packet.uid() == d->loginUid;
        if (!loginReply)
            emit packetError(packet.errorcode(), text);
    }

    const int uid = packet.uid();
    const auto it = d->registrations.constFind(uid);
    if (it != d->registrations.constEnd()) {
        // The copy keeps the callback alive while it may unsubscribe itself.
        const ReplyCallback callback = it->callback;
        if (!it->subscription)
            dropRegistration(uid);
        // A callback that runs an event loop may see another delivery: the
        // one before is told again once it returns.
        const std::shared_ptr<const PBPacket> held = shared;
        const std::shared_ptr<const PBPacket> *outer = std::exchange(s_delivered, &held);
        callback(packet);
        s_delivered = outer;
        return;
    }

    if (packet.has_type() && packet.type() == PTPing)
        requestWithoutPayload(PTPong);
    else
        onReceivedPacket(packet);
}

void WebSocketClient::onReceivedPacket(const PBPacket &packet)
{
    Q_UNUSED(packet)
}
