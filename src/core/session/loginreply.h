#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <string>

// What the session reads from the JSON text in the data of a granted
// login reply.
struct LoginReply
{
    bool isAdmin = false;
    // Unix seconds of the server clock; 0 when the server sent none.
    qint64 serverTime = 0;
    // Server addresses by key ("maps", "charts", "geocoder", "data").
    QMap<QString, QString> urls;

    // An empty or invalid text gives the defaults.
    static LoginReply parse(const std::string &data);
    // Server addresses from the reply's "urls" object; non-text values
    // become empty texts.
    static QMap<QString, QString> urlsFrom(const QJsonObject &urls);
    // Whether the local clock is too far from the server's (more than 120 s
    // behind or 180 s ahead); serverTime 0 means the server sent none.
    static bool clockDiffers(qint64 serverTime, qint64 now);
};
