/*
 * Routes named calls to their handlers. The constructor hooks dispatch into the server for
 * PTGetTable packets; dispatch decodes the payload, finds the handler by name, lets a configured
 * error reply take precedence, and otherwise runs the handler. Handlers read their cells with the
 * static argument readers and answer through reply or replyBadArguments.
 */
#include "democalltable.h"

#include "demoserver.h"
#include "demosession.h"
#include "packet.pb.h"
#include "table.pb.h"

DemoCallTable::DemoCallTable(DemoServer &server)
{
    // The lambda keeps this pointer, so the table has to live as long as the server can deliver
    // packets.
    server.registerHandler(PTGetTable, [this](DemoSession &session, const PBPacket &request) { dispatch(session, request); });
}

void DemoCallTable::registerCall(const QString &name, CallHandler handler)
{
    // Registering a name again replaces its earlier handler.
    m_calls.insert(name, std::move(handler));
}

void DemoCallTable::setErrorReply(const QString &name, int errorCode, const QString &text)
{
    m_errorReplies.insert(name, {errorCode, text});
}

void DemoCallTable::dispatch(DemoSession &session, const PBPacket &request)
{
    PBGetTable call;
    if (!call.ParseFromString(request.data())) {
        qWarning("[DemoServer] Malformed named call");
        session.replyError(request, PEOther, QStringLiteral("Неверный формат запроса"));
        return;
    }
    const QString name = QString::fromStdString(call.name());
    const auto it = m_calls.constFind(name);
    if (it == m_calls.constEnd()) {
        // The name comes from the client, so the log takes no more than 100 characters of it.
        qWarning("[DemoServer] Unknown named call %s", qPrintable(name.left(100)));
        session.replyError(request, PEOther, QStringLiteral("Неизвестная функция сервера"));
        return;
    }
    // Looked up after the handler, so an error set for an unregistered name has no effect.
    const auto fault = m_errorReplies.constFind(name);
    if (fault != m_errorReplies.constEnd()) {
        session.replyError(request, fault->code, fault->text);
        return;
    }
    // The copy stays valid even if the handler changes m_calls while it runs.
    const CallHandler handler = *it;
    handler(session, request, call);
}

void DemoCallTable::reply(DemoSession &session, const PBPacket &request, const PBTable &table)
{
    session.reply(request, PTTable, &table);
}

void DemoCallTable::replyBadArguments(DemoSession &session, const PBPacket &request, const PBGetTable &call)
{
    qWarning("[DemoServer] Bad arguments of %s", qPrintable(QString::fromStdString(call.name()).left(100)));
    session.replyError(request, PEOther, QStringLiteral("Неверные аргументы функции сервера"));
}

bool DemoCallTable::intArg(const PBGetTable &call, int index, int *value)
{
    // On false, *value is left untouched.
    if (index >= call.values_size() || call.values(index).Value_case() != PBTableCell::kVInt)
        return false;
    *value = call.values(index).vint();
    return true;
}

bool DemoCallTable::stringArg(const PBGetTable &call, int index, QString *value)
{
    if (index >= call.values_size() || call.values(index).Value_case() != PBTableCell::kVString)
        return false;
    *value = QString::fromStdString(call.values(index).vstring());
    return true;
}

bool DemoCallTable::userArg(const PBGetTable &call, int index)
{
    return index < call.values_size() && call.values(index).Value_case() == PBTableCell::kVDefined
        && call.values(index).vdefined() == DFIdUser;
}
