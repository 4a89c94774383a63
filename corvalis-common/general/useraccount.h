#pragma once

#include <QString>

// The account the client is logged in under. The main window holds the one
// record and alone writes it; a refused login or a disconnect leaves the last
// values in place.
struct UserAccount
{
    // Without the database part that the login dialog accepts after "@".
    QString login;
    // As typed; kept in memory because every login hashes it again.
    QString userPassword;
    QString database;
    int idUser = -1;
    int idOrg = 0;
    int idGroup = 0;
    bool isAdmin = false;
};
