/*
 * Merges two sources into the rows of the channel table: the patterns kept in the settings and the
 * channels the server offers. storedPatterns() and parseReply() supply the two lists, and rows()
 * joins them by bare name, using nameOf() to strip the patterns. checkName() guards names typed by
 * hand, so that patternOf() makes a pattern nameOf() can read back. The functions share no state.
 */
#include "settings/noticechannels.h"

#include <QSettings>
#include <QtDebug>

#include "notice.pb.h"
#include "packet.pb.h"

namespace NoticeChannels {

const char *const kSettingsKey = "Notices/ListenChannels";
const char *const kCommonName = "ovlex";

QStringList storedPatterns(const QSettings &settings)
{
    return settings
        .value(QLatin1String(kSettingsKey),
               QStringList{QStringLiteral("ovlex.*"), QStringLiteral("geozones.*"), QStringLiteral("offline.*")})
        .toStringList();
}

// "geozones.*" gives "geozones", and so does "geozones.a.b". A pattern that starts with a dot
// gives an empty name, which rows() leaves out.
QString nameOf(const QString &pattern)
{
    const int dot = pattern.indexOf(QLatin1Char('.'));
    return dot < 0 ? pattern : pattern.left(dot);
}

QString patternOf(const QString &name)
{
    return name + QStringLiteral(".*");
}

QStringList uniquePatterns(const QStringList &patterns)
{
    // The first occurrence keeps its place; the comparison is exact, so patterns that differ in
    // case both stay.
    QStringList unique;
    for (const QString &pattern : patterns)
        if (!unique.contains(pattern))
            unique.append(pattern);
    return unique;
}

QString checkName(const QString &name, const QStringList &existing)
{
    if (name.isEmpty())
        return QStringLiteral("Введите название канала");
    if (name.size() > kMaxNameLength)
        return QStringLiteral("Название канала длиннее %1 знаков").arg(kMaxNameLength);
    // Letters of any alphabet pass, Cyrillic included. The test goes by UTF-16 unit, so a letter
    // stored as a surrogate pair is refused.
    for (const QChar c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return QStringLiteral("Название канала может содержать только буквы, цифры, «_» и «-»");
    }
    if (existing.contains(name))
        return QStringLiteral("Канал #%1 уже есть в списке").arg(name);
    return QString();
}

QList<ServerChannel> parseReply(const PBPacket &reply)
{
    QList<ServerChannel> channels;
    PBNoticeChannelList list;
    // A reply without data gives an empty list silently; the warning is kept for bytes that are
    // there but do not parse.
    if (!reply.has_data() || !list.ParseFromString(reply.data())) {
        if (reply.has_data() && !reply.data().empty())
            qWarning() << "[Settings] The notice channel list does not parse";
        return channels;
    }
    for (const PBNoticeChannel &channel : list.channels()) {
        const QString name = QString::fromStdString(channel.name());
        if (name.isEmpty()) {
            qWarning() << "[Settings] A notice channel without a name was skipped";
            continue;
        }
        channels.append({name, QString::fromStdString(channel.description())});
    }
    return channels;
}

QList<Row> rows(const QStringList &storedPatterns, const QList<ServerChannel> &server)
{
    QStringList remaining;
    for (const QString &pattern : storedPatterns) {
        const QString name = nameOf(pattern);
        if (!name.isEmpty() && !remaining.contains(name))
            remaining.append(name);
    }
    // The first row stands for the common channel whether the server offers it or not.
    remaining.removeAll(QLatin1String(kCommonName));

    QList<Row> result;
    QStringList seen;
    // Stored "ovlex.*", "a.*", "b.*" with server channels ovlex, b, c give b ticked, c unticked,
    // then a as a stored row.
    for (const ServerChannel &channel : server) {
        if (channel.name == QLatin1String(kCommonName) || seen.contains(channel.name))
            continue;
        seen.append(channel.name);
        Row row;
        row.kind = Row::Server;
        row.name = channel.name;
        row.description = channel.description;
        // One call both ticks the row and takes the name out of remaining, so the loop below does
        // not list it again.
        row.checked = remaining.removeAll(channel.name) > 0;
        result.append(row);
    }
    for (const QString &name : qAsConst(remaining)) {
        Row row;
        row.kind = Row::Stored;
        row.name = name;
        result.append(row);
    }
    return result;
}

} // namespace NoticeChannels
