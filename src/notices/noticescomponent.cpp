/*
 * Builds the notices dock, its channel list and the map pop-up, and ties them to the shell. init()
 * makes the parts and connects them, start() and reset() pass the login cycle on to the dock, and
 * teardown() takes everything apart. Clicks leave the dock as signals: one goes to the map pop-up,
 * another becomes objectRequested when the notice names an object.
 */
#include "notices/noticescomponent.h"

#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QtDebug>

#include "notices/noticemappopup.h"
#include "notices/noticescripts.h"
#include "notices/noticesinterface.h"
#include "notices/importantnoticeband.h"
#include "notices/noticeswidget.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

namespace {
const QString ListenChannelsKey = QStringLiteral("Notices/ListenChannels");
}

NoticesComponent::~NoticesComponent()
{
    teardown();
}

NoticesWidget *NoticesComponent::widget() const
{
    return m_widget;
}

bool NoticesComponent::init()
{
    const ShellServices &s = services();
    m_channels = new NoticesInterface;
    // Filled before the widget is given the object, so the change signal sent here has no listener
    // yet and restarts nothing.
    m_channels->setListenChannels(s.settings ? s.settings->value(ListenChannelsKey, NoticesInterface::defaultChannels())
                                                   .toStringList()
                                             : NoticesInterface::defaultChannels());
    // Made without a runner: until one is set, show() only logs.
    m_mapPopup = new NoticeMapPopup(nullptr, nullptr, this);

    QWidget *window = s.host ? s.host->mainWidget() : nullptr;
    m_widget = new NoticesWidget(s.client, s.account, s.settings, s.commonData, s.hintLayout, window);
    m_widget->setNoticesInterface(m_channels);
    m_widget->setDatabaseName(s.database);
    if (s.host) {
        m_widget->setAnchorWidget(s.host->centralArea());
        s.host->addDock(Qt::RightDockWidgetArea, m_widget);
        // The dock keeps to the room over the map; the important notice
        // takes the window's foot.
        m_widget->setFloatingWindows(s.host->floatingWindows());
        s.host->setFootBand(m_widget->importantBand());
    }
    m_widget->setFloating(true);
    m_widget->hide();
    connect(m_widget, &NoticesWidget::showNoticePopup, m_mapPopup, &NoticeMapPopup::show);
    connect(m_widget, &NoticesWidget::onNoticeClicked, this, [this](const QJsonObject &notice) {
        // Both results of objectId() that name no object, -1 and 0, stop here.
        const int idDev = NoticeScripts::objectId(notice);
        if (idDev > 0)
            emit objectRequested(idDev);
    });
    // On failure the parts made so far stay; teardown(), which the destructor also runs, deletes
    // them.
    if (!m_widget->init())
        return false;
    if (s.host && m_widget->button())
        s.host->addStatusWidget(m_widget->button());
    return true;
}

void NoticesComponent::start(const LoginResult &)
{
    if (m_widget)
        m_widget->start();
}

void NoticesComponent::reset()
{
    // The thread stops between two statements; the join is bounded and logged.
    if (m_widget)
        m_widget->reset();
    // Sent even when there is no widget, so whoever waits for the signal is answered in every
    // case.
    emit resetFinished();
}

void NoticesComponent::addMenuEntries(MenuSection section, QMenu *menu)
{
    if (section != MenuSection::ViewNotices || !m_widget || !m_widget->button())
        return;
    QPushButton *button = m_widget->button();
    QAction *action = menu->addAction(QStringLiteral("Уведомления"));
    action->setObjectName(QStringLiteral("actionNotices"));
    action->setCheckable(true);
    action->setChecked(button->isChecked());
    action->setEnabled(button->isEnabled());
    // The action and the button follow each other. This does not loop, because setChecked() with
    // the state already held emits no toggled().
    connect(action, &QAction::triggered, button, [button](bool checked) {
        if (button->isEnabled())
            button->setChecked(checked);
    });
    connect(button, &QPushButton::toggled, action, &QAction::setChecked);
    // The entry is usable while the button is: between a start and a reset.
    connect(m_widget, &NoticesWidget::buttonEnabledChanged, action, &QAction::setEnabled);
}

void NoticesComponent::teardown()
{
    // The guarded pointer is null once the widget is deleted, here or by its parent window, so a
    // second call, as from the destructor, skips this block.
    if (m_widget) {
        QPushButton *button = m_widget->button();
        if (button && services().host)
            services().host->removeStatusWidget(button);
        // The button goes first, while the widget can still be asked for it.
        delete button;
        // Stops the thread (bounded join) before anything it reports to goes.
        delete m_widget;
    }
    // The channel object outlives the widget that was given it. Nulling both pointers makes a
    // repeated delete harmless.
    delete m_mapPopup;
    m_mapPopup = nullptr;
    delete m_channels;
    m_channels = nullptr;
}
