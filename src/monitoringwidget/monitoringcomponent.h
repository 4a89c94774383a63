#pragma once

#include <QPointer>

#include "shell/shellcomponent.h"

class DevicesTab;
class MonitoringWidget;

// The monitoring dock as a component of the main window: docked on the left,
// enabled by the login, started and reset with the objects page (and the
// pages that join the dock), the entry "Мониторинг" and the objects page's
// entries of the menu "Вид".
class MonitoringComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    bool init() override;
    void start(const LoginResult &login) override;
    // Finishes once the objects page has emptied its list.
    void reset() override;
    void setEnabled(bool enabled) override;
    void addMenuEntries(MenuSection section, QMenu *menu) override;
    void teardown() override;

    // Shows "Объекты", as the operator would: the page left behind keeps
    // what it keeps on leaving (the events page its charts button). Closing
    // the window does it first, and the teardown before anything is
    // disconnected.
    void showFirstPage();

    // Null before init and after teardown.
    MonitoringWidget *dock() const;
    DevicesTab *devicesTab() const;

private:
    QPointer<MonitoringWidget> m_dock;
};
