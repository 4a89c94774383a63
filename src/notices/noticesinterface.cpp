/*
 * Holds the listen patterns, announces each assignment and decides whether a channel falls under a
 * pattern.
 */
#include "notices/noticesinterface.h"

#include "stores/noticestore.h"

NoticesInterface::NoticesInterface() = default;

NoticesInterface::~NoticesInterface() = default;

QStringList NoticesInterface::listenChannels() const
{
    return m_listenChannels;
}

void NoticesInterface::setListenChannels(const QStringList &channels)
{
    m_listenChannels = channels;
    // Sent after the list is stored, because NoticesManager reads it back while handling the
    // signal.
    emit listenChannelsChanged();
}

QStringList NoticesInterface::defaultChannels()
{
    return {QStringLiteral("ovlex.*"), QStringLiteral("geozones.*"), QStringLiteral("offline.*")};
}

QString NoticesInterface::prefixOf(const QString &pattern)
{
    return NoticeStore::channelPrefix(pattern);
}

bool NoticesInterface::matches(const QString &pattern, const QString &channel)
{
    const QString prefix = prefixOf(pattern);
    // With the prefix "ovlex.", "ovlex.a" matches and "ovlex" does not.
    return prefix.isEmpty() ? channel == pattern : channel.startsWith(prefix);
}
