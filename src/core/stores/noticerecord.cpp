/*
 * Derives the display and search fields of a notice from its raw texts and writes the notice back
 * out as JSON. The derived fields are a snapshot: after a change to the texts readSenderData()
 * must run again.
 */
#include "stores/noticerecord.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

namespace {

// Matched as plain text, so a nested key counts and a space before the colon prevents a match. The
// cache's query for waiting notices tests the same text; change both together.
const QString ImportantKey = QStringLiteral("\"important\":");

// A text member as the list shows it: numbers in their shortest form, other
// kinds as nothing.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // The default of 6 digits would turn 1234567 into "1.23457e+06".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 16);
    return QString();
}

} // namespace

bool NoticeRecord::isImportant(const QString &senderData)
{
    return senderData.contains(ImportantKey);
}

void NoticeRecord::readSenderData()
{
    senderName.clear();
    idEvent.clear();
    hasPosition = false;
    important = isImportant(senderData);
    if (!senderData.isEmpty()) {
        // Text that does not parse gives an empty object, so both texts stay empty.
        const QJsonObject sender = QJsonDocument::fromJson(senderData.toUtf8()).object();
        senderName = textOf(sender.value(QStringLiteral("name")));
        idEvent = textOf(sender.value(QStringLiteral("idEvent")));
        hasPosition = sender.contains(QStringLiteral("lon"));
    }
    // Needs title, message and channel filled in beforehand.
    searchText = QStringList{senderName, title, message, channel}.join(QLatin1Char('|')).toLower();
}

QJsonObject NoticeRecord::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("idUpdate"), idUpdate},
                     {QStringLiteral("time"), double(time)},
                     {QStringLiteral("channel"), channel},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("message"), message},
                     {QStringLiteral("TTL"), ttl}};
    if (hasChannelTag)
        json.insert(QStringLiteral("channelTag"), channelTag);
    if (!senderData.isEmpty())
        json.insert(QStringLiteral("senderData"), senderData);
    if (!receiverData.isEmpty())
        json.insert(QStringLiteral("receiverData"), receiverData);
    return json;
}
