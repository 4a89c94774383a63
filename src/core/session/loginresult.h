#pragma once

#include <QMetaType>
#include <QString>

#include "general/useraccount.h"
#include "session/loginreply.h"

// One login result as the session took it from the connection: read and
// parsed once, then handed on by value so that no receiver has to ask the
// connection again.
struct LoginResult
{
    // The server granted the login.
    bool granted = false;
    // The account after this result; a refused login leaves the values of
    // the last granted one.
    UserAccount account;
    // What the data of a granted reply said: rights, server clock, addresses.
    LoginReply reply;
    // The connection's text for a refused or failed login; may be empty.
    QString error;
    // The local clock is too far from the server's (granted logins only).
    bool clockDiffers = false;
    // The demonstration account logged in.
    bool demo = false;
};

Q_DECLARE_METATYPE(LoginResult)
