/*
 * Turns the JSON text of a granted login into plain values and judges how far two clocks are
 * apart; a missing or mistyped field falls back to its default instead of failing the parse.
 */
#include "session/loginreply.h"

#include <QJsonDocument>

LoginReply LoginReply::parse(const std::string &data)
{
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(data)).object();
    LoginReply reply;
    reply.isAdmin = object.value(QStringLiteral("isAdmin")).toBool(false);
    reply.serverTime = qint64(object.value(QStringLiteral("serverTime")).toDouble(0));
    reply.urls = urlsFrom(object.value(QStringLiteral("urls")).toObject());
    return reply;
}

QMap<QString, QString> LoginReply::urlsFrom(const QJsonObject &urls)
{
    QMap<QString, QString> map;
    for (auto it = urls.constBegin(); it != urls.constEnd(); ++it)
        map.insert(it.key(), it.value().isString() ? it.value().toString() : QString());
    return map;
}

bool LoginReply::clockDiffers(qint64 serverTime, qint64 now)
{
    if (serverTime == 0)
        return false;
    // Both bounds are exclusive: with serverTime 1000, a now of 880 or 1180 still passes, while
    // 879 and 1181 count as different.
    return now + 120 < serverTime || now - serverTime > 180;
}
