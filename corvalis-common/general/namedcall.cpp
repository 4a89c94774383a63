/*
 * Builds a call's argument list piece by piece: each add method appends one cell to the message,
 * sets a single value in it and returns the object, so that calls can be chained in the order of
 * the parameters.
 */
#include "general/namedcall.h"

NamedCall::NamedCall(const QString &name)
{
    m_call.set_name(name.toStdString());
}

NamedCall &NamedCall::addUser()
{
    addCell()->set_vdefined(DFIdUser);
    return *this;
}

NamedCall &NamedCall::addNull()
{
    addCell()->set_vdefined(DFNull);
    return *this;
}

NamedCall &NamedCall::addInt(int value)
{
    addCell()->set_vint(value);
    return *this;
}

NamedCall &NamedCall::addIntOrNull(int value)
{
    return value != 0 ? addInt(value) : addNull();
}

NamedCall &NamedCall::addDouble(double value)
{
    addCell()->set_vdouble(value);
    return *this;
}

NamedCall &NamedCall::addString(const QString &value)
{
    addCell()->set_vstring(value.toStdString());
    return *this;
}

NamedCall &NamedCall::addUnixTime(quint32 seconds)
{
    addCell()->set_vunixtime(seconds);
    return *this;
}
