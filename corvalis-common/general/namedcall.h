#pragma once

#include <QString>

#include "table.pb.h"

// The argument list of a named server call, sent as PTGetTable. Arguments are
// positional, so they are appended in the order of the server function's
// parameters. The user argument is always DFIdUser: the server puts in the
// id of the user logged in on the connection, and the client never sends
// its own user id as a number.
class NamedCall
{
public:
    explicit NamedCall(const QString &name);

    NamedCall &addUser();
    NamedCall &addNull();
    NamedCall &addInt(int value);
    // vInt for a real id, DFNull for 0 ("no value"): the server must see an
    // empty argument, not the id 0.
    NamedCall &addIntOrNull(int value);
    NamedCall &addDouble(double value);
    NamedCall &addString(const QString &value);
    NamedCall &addUnixTime(quint32 seconds);

    const PBGetTable &message() const { return m_call; }

private:
    PBTableCell *addCell() { return m_call.add_values(); }

    PBGetTable m_call;
};
