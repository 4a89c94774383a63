#pragma once

#include <QString>

// The account the client is logged in under. The main window holds the one
// record and hands out a pointer; only the main window writes it, and nothing
// clears it: a refused login or a disconnect leaves the last values.
struct UserAccount
{
    QString login;
    QString userPassword;
    QString database;
    int idUser = -1;
    int idOrg = 0;
    int idGroup = 0;
    bool isAdmin = false;
};
