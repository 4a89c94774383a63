#pragma once

#include <QPointer>

#include "shell/shellcomponent.h"

class NoticeMapPopup;
class NoticesInterface;
class NoticesWidget;
class QAction;

// The notices as the main window sees them: the channel list read from
// "Notices/ListenChannels", the notices dock with its status-bar button and
// the "Уведомления" entry of the "Вид" menu, and the notice pop-up on the map.
// The dock starts after every login and stops (its thread joined within a
// bound) at every reset.
//
// Links to other components go through its public side: objectRequested()
// when the operator clicks a notice that names an object, mapPopup() for the
// map's script runner and the geocoder, noticesInterface() for plug-ins.
class NoticesComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;
    ~NoticesComponent() override;

    bool init() override;
    void start(const LoginResult &login) override;
    void reset() override;
    void addMenuEntries(MenuSection section, QMenu *menu) override;
    void teardown() override;

    NoticesWidget *widget() const;
    NoticesInterface *noticesInterface() const { return m_channels; }
    // Opens clicked notices in the map page's pop-up once the map hands it
    // its script runner (and the geocoder for the address).
    NoticeMapPopup *mapPopup() const { return m_mapPopup; }

signals:
    // The operator clicked the title of a notice whose receiver is this object.
    void objectRequested(int idDev);

private:
    QPointer<NoticesWidget> m_widget;
    NoticesInterface *m_channels = nullptr;
    NoticeMapPopup *m_mapPopup = nullptr;
};
