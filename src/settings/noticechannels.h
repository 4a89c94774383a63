#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class PBPacket;
class QSettings;

// The rules of the notice channel table: what "Notices/ListenChannels"
// holds, what the server's channel list gives, and which rows the table
// shows for both. A channel is stored as a pattern, its name followed by
// ".*"; the common channel "ovlex" is always listened to.
namespace NoticeChannels {

extern const char *const kSettingsKey; // "Notices/ListenChannels"
extern const char *const kCommonName;  // "ovlex"

// The stored patterns, or "ovlex.*", "geozones.*", "offline.*" when absent.
QStringList storedPatterns(const QSettings &settings);
// The name of a pattern: its text before the first "." (all of it without one).
QString nameOf(const QString &pattern);
QString patternOf(const QString &name);
// The patterns in order, each once.
QStringList uniquePatterns(const QStringList &patterns);

// Why a name typed for a new channel cannot be listened to, or empty when it
// can. A name is what a pattern holds before ".*" and what the table shows
// after "#": letters, digits, "_" and "-", at most kMaxNameLength of them
// (a dot, a "*" or a comma would change the pattern it makes). One of
// existing (the table's names) is refused as well.
QString checkName(const QString &name, const QStringList &existing);
constexpr int kMaxNameLength = 64;

struct ServerChannel
{
    QString name;
    QString description;
};
// The channels of a PTGetNoticeChannelList reply in the server's order;
// a payload that does not parse, and channels without a name, give none.
QList<ServerChannel> parseReply(const PBPacket &reply);

// One row below the common channel's.
struct Row
{
    enum Kind { Server, Stored };
    Kind kind = Stored;
    QString name;
    // Server rows only.
    QString description;
    bool checked = true;
};

// The rows for the stored patterns and the server's channels: every server
// channel but the common one, ticked when a stored name matches it exactly,
// then every other stored name once, ticked. The common channel never gets a
// row of its own (the table's first row stands for it).
QList<Row> rows(const QStringList &storedPatterns, const QList<ServerChannel> &server);

} // namespace NoticeChannels
