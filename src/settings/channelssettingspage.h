#pragma once

#include <QPointer>

#include "settings/settingspage.h"

class PBPacket;
class QMenu;
class QTableWidget;
class WebSocketClient;
struct SettingsPrompts;

// The group "Подписки на каналы уведомлений": the common channel, the
// channels the server offers (asked for once, when the page is made) and the
// stored or hand-added ones, each ticked or not; the ticked ones are stored
// as "Notices/ListenChannels". The list is stored only once the server's
// answer was handled, so a save before it keeps the stored channels.
class ChannelsSettingsPage : public SettingsPage
{
    Q_OBJECT

public:
    // settings: the stored channels are read when the server answers;
    // prompts: the dialog's, asked for the name of a hand-added channel.
    ChannelsSettingsPage(WebSocketClient *client, QSettings *settings, const SettingsPrompts *prompts,
                 QWidget *parent = nullptr);

    void load(QSettings &settings) override;
    void save(QSettings &settings) override;

    // Whether the server's channel reply has been handled.
    bool noticeChannelsLoaded() const { return m_channelsLoaded; }

private:
    void loadNoticeChannels(WebSocketClient *client);
    void onNoticeChannelsReceived(const PBPacket &reply);
    void initNoticeChannelsTable();
    void addNoticeChannel();
    void appendChannelRow(const QString &name, const QString &colour, bool checked, const QString *description);
    QStringList checkedChannelPatterns() const;
    // The names of every row, the common channel's included.
    QStringList channelNames() const;

    QPointer<QSettings> m_settings;
    const SettingsPrompts *m_prompts = nullptr;
    QMenu *m_channelsMenu = nullptr;
    bool m_channelsLoaded = false;
    QTableWidget *tableNoticeChannels = nullptr;
};
