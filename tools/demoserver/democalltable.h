#pragma once

#include <QHash>
#include <QString>

#include <functional>

class DemoServer;
class DemoSession;
class PBGetTable;
class PBPacket;
class PBTable;

// Named server calls ("module.function") that arrive as PTGetTable with a
// PBGetTable: one handler per name. Unknown names and failed payloads get an
// error reply; a handler answers with a PBTable through reply().
class DemoCallTable
{
public:
    using CallHandler = std::function<void(DemoSession &session, const PBPacket &request, const PBGetTable &call)>;

    explicit DemoCallTable(DemoServer &server);

    void registerCall(const QString &name, CallHandler handler);
    bool hasCall(const QString &name) const { return m_calls.contains(name); }

    // Faults on demand: the named call answers with this error until cleared.
    void setErrorReply(const QString &name, int errorCode, const QString &text);
    void clearErrorReplies() { m_errorReplies.clear(); }

    static void reply(DemoSession &session, const PBPacket &request, const PBTable &table);
    static void replyBadArguments(DemoSession &session, const PBPacket &request, const PBGetTable &call);

    // Argument readers: true when the cell at index exists and holds that member.
    static bool intArg(const PBGetTable &call, int index, int *value);
    static bool stringArg(const PBGetTable &call, int index, QString *value);
    // True when the cell asks for the logged-in user's identifier (vDefined DFIdUser).
    static bool userArg(const PBGetTable &call, int index);

private:
    struct ErrorReply
    {
        int code = 0;
        QString text;
    };

    void dispatch(DemoSession &session, const PBPacket &request);

    QHash<QString, CallHandler> m_calls;
    QHash<QString, ErrorReply> m_errorReplies;
};
