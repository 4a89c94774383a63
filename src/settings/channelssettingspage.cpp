/*
 * Shows the notification channels as a table of tick boxes and stores the ticked ones in the
 * settings. The constructor puts in the fixed common row and asks the server for its channels; the
 * reply merges them with the stored patterns and appends the rows. Only then does save() write
 * anything. The context menu adds further channels by name through a prompt. Each row carries its
 * channel pattern as item data, and saving and the name check both work from that data, not from
 * the visible text.
 */
#include "settings/channelssettingspage.h"

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include "notice.pb.h"
#include "packet.pb.h"
#include "settings/noticechannels.h"
#include "settings/settingsprompts.h"
#include "websocketclient/websocketclient.h"

using namespace SettingsWidgets;

namespace {
// Steel blue marks the common channel and those the server listed; sea green marks the rest,
// including channels typed in by hand.
const QString SteelBlue = QStringLiteral("steelblue");
const QString SeaGreen = QStringLiteral("seagreen");
}

ChannelsSettingsPage::ChannelsSettingsPage(WebSocketClient *client, QSettings *settings, const SettingsPrompts *prompts,
                           QWidget *parent)
    : SettingsPage(QStringLiteral("pageChannels"), parent)
    , m_settings(settings)
    , m_prompts(prompts)
{
    QGroupBox *channels = group(QStringLiteral("Подписки на каналы уведомлений"), this);
    auto *channelsLayout = new QVBoxLayout(channels);
    tighten(channelsLayout);
    tableNoticeChannels = new QTableWidget(channels);
    tableNoticeChannels->setObjectName(QStringLiteral("tableNoticeChannels"));
    // Without this policy the table would not emit customContextMenuRequested, on which the menu
    // for adding a channel depends.
    tableNoticeChannels->setContextMenuPolicy(Qt::CustomContextMenu);
    tableNoticeChannels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    channelsLayout->addWidget(tableNoticeChannels);
    sections()->addWidget(channels, 1);

    m_channelsMenu = new QMenu(this);
    // The client must be valid here, as the request goes out during construction. The table is
    // filled before it is set up because loading calls clear(), which would also wipe the header
    // labels.
    loadNoticeChannels(client);
    initNoticeChannelsTable();
}

void ChannelsSettingsPage::load(QSettings &settings)
{
    // The rows come with the server's answer, which reads the stored list then.
    Q_UNUSED(settings)
}

void ChannelsSettingsPage::save(QSettings &s)
{
    // Before the server's reply the table holds the common channel only:
    // storing it then would drop every subscription.
    if (!m_channelsLoaded) {
        qInfo() << "[Settings] The notice channels were not loaded yet; the stored list stays";
        return;
    }
    // The order of the table is not a change: the channels listened to are.
    QStringList checked = checkedChannelPatterns();
    // A list grown with repeats by earlier versions is stored again, each channel once.
    QStringList stored = NoticeChannels::storedPatterns(s);
    // Both lists are sorted only for the comparison: stored b, a against ticked a, b counts as
    // equal and nothing is written.
    checked.sort();
    stored.sort();
    // The patterns are collected afresh because the local list is now sorted; the settings receive
    // them in table order, with the common channel first.
    if (checked != stored)
        s.setValue(QLatin1String(NoticeChannels::kSettingsKey), checkedChannelPatterns());
}

// Brings the table back to the common row alone and blocks save() until the reply has been
// handled.
void ChannelsSettingsPage::loadNoticeChannels(WebSocketClient *client)
{
    tableNoticeChannels->clear();
    tableNoticeChannels->setColumnCount(2);
    tableNoticeChannels->setRowCount(0);
    m_channelsLoaded = false;

    tableNoticeChannels->setRowCount(1);
    auto *common = new QTableWidgetItem(QStringLiteral("#ovlex"));
    // The pattern kept under Qt::UserRole is what gets saved and compared; the "#" text is for
    // display only.
    common->setData(Qt::UserRole, NoticeChannels::patternOf(QLatin1String(NoticeChannels::kCommonName)));
    common->setForeground(QColor(SteelBlue));
    // Without ItemIsEnabled the box shows its tick but cannot be changed, so the common channel is
    // part of every saved list.
    common->setFlags(Qt::ItemIsUserCheckable);
    common->setCheckState(Qt::Checked);
    tableNoticeChannels->setItem(0, 0, common);
    auto *description = new QTableWidgetItem(QStringLiteral("Общий информационный канал"));
    description->setFlags(Qt::NoItemFlags);
    tableNoticeChannels->setItem(0, 1, description);

    client->requestWithoutPayload(PTGetNoticeChannelList, this,
                                  [this](const PBPacket &reply) { onNoticeChannelsReceived(reply); });
}

void ChannelsSettingsPage::onNoticeChannelsReceived(const PBPacket &reply)
{
    // An error is only logged. The rows are still built from the stored patterns and whatever the
    // reply parses to, and the page then counts as loaded.
    if (reply.errorcode() != 0)
        qInfo().noquote() << "[Settings] No notice channels from the server:"
                          << QString::fromStdString(reply.errorstring());
    // Without settings no rows are added and the loaded flag stays false, so save() leaves the
    // stored list as it is.
    if (!m_settings)
        return;
    // The stored list is read when the reply arrives, not when the request was sent, so changes
    // made in between are taken into account.
    const QList<NoticeChannels::Row> rows =
        NoticeChannels::rows(NoticeChannels::storedPatterns(*m_settings), NoticeChannels::parseReply(reply));
    for (const NoticeChannels::Row &row : rows) {
        if (row.kind == NoticeChannels::Row::Server)
            appendChannelRow(row.name, SteelBlue, row.checked, &row.description);
        else
            appendChannelRow(row.name, SeaGreen, row.checked, nullptr);
    }
    // Set last, once the table holds the complete list that save() may write.
    m_channelsLoaded = true;
}

// Appends one row at the end; with only the common row present, the new one gets index 1. A null
// description leaves the second cell without an item, so code reading that column must expect
// null.
void ChannelsSettingsPage::appendChannelRow(const QString &name, const QString &colour, bool checked,
                                    const QString *description)
{
    const int row = tableNoticeChannels->rowCount();
    tableNoticeChannels->setRowCount(row + 1);
    auto *channel = new QTableWidgetItem(QStringLiteral("#") + name);
    channel->setData(Qt::UserRole, NoticeChannels::patternOf(name));
    channel->setForeground(QColor(colour));
    // Enabled and checkable, but neither selectable nor editable: the tick is all the user can
    // change.
    channel->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    channel->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    tableNoticeChannels->setItem(row, 0, channel);
    if (description) {
        auto *item = new QTableWidgetItem(*description);
        item->setFlags(Qt::ItemIsEnabled);
        tableNoticeChannels->setItem(row, 1, item);
    }
}

// Follows table order. Repeats are dropped because the same channel may stand in more than one
// row.
QStringList ChannelsSettingsPage::checkedChannelPatterns() const
{
    QStringList patterns;
    for (int row = 0; row < tableNoticeChannels->rowCount(); ++row) {
        const QTableWidgetItem *item = tableNoticeChannels->item(row, 0);
        if (item && item->checkState() == Qt::Checked)
            patterns.append(item->data(Qt::UserRole).toString());
    }
    return NoticeChannels::uniquePatterns(patterns);
}

// Takes unticked rows as well, so a channel that is listed but switched off still counts as
// present when a new name is checked. Names are derived from the patterns, so the displayed "#"
// never gets in.
QStringList ChannelsSettingsPage::channelNames() const
{
    QStringList names;
    for (int row = 0; row < tableNoticeChannels->rowCount(); ++row) {
        if (const QTableWidgetItem *item = tableNoticeChannels->item(row, 0))
            names.append(NoticeChannels::nameOf(item->data(Qt::UserRole).toString()));
    }
    return names;
}

void ChannelsSettingsPage::initNoticeChannelsTable()
{
    QTableWidget *table = tableNoticeChannels;
    table->setColumnCount(2);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setHorizontalHeaderLabels({QStringLiteral("Канал"), QStringLiteral("Описание")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->setDefaultSectionSize(19);
    table->verticalHeader()->hide();

    QAction *add = m_channelsMenu->addAction(QStringLiteral("Добавить канал вручную"));
    connect(add, &QAction::triggered, this, &ChannelsSettingsPage::addNoticeChannel);
    // For a scrolling widget the signal's position is relative to the viewport, so it is mapped
    // from there; mapping from the table itself would shift the menu by the header's height.
    // popup() returns at once instead of waiting for a choice.
    connect(table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_channelsMenu->popup(tableNoticeChannels->viewport()->mapToGlobal(pos)); });
}

// The answer arrives through a callback, by which time the page may have been destroyed. Both
// lambdas therefore hold a QPointer and test it before touching the page.
void ChannelsSettingsPage::addNoticeChannel()
{
    QPointer<ChannelsSettingsPage> self(this);
    // Returns the problem to report, or empty text when the name is acceptable. The listed names
    // are read on each call, so rows the server's reply adds while the prompt is open are
    // considered too.
    const auto check = [self](const QString &name) {
        return self ? NoticeChannels::checkName(name, self->channelNames()) : QString();
    };
    m_prompts->text(window(), QStringLiteral("Каналы уведомлений"), QStringLiteral("Название канала #:"), check,
                    [self](bool accepted, const QString &name) {
                        if (!self || !accepted)
                            return;
                        // The input refuses such names; one that comes anyway is logged, not listed.
                        const QString problem = NoticeChannels::checkName(name, self->channelNames());
                        if (!problem.isEmpty()) {
                            qWarning().noquote() << "[Settings] Notice channel not added:" << problem;
                            return;
                        }
                        // The new channel starts ticked but exists only in the table until save()
                        // stores it.
                        self->appendChannelRow(name, SeaGreen, true, nullptr);
                    });
}
