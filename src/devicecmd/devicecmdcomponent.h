#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "shell/shellcomponent.h"

class DeviceCmdWidget;
class DevicesList;

// The command console as a component of the main window: one console at a
// time, opened by the devices tab (showConsole) in the left dock area,
// closed when the login ends and at teardown.
class DeviceCmdComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void reset() override;
    void teardown() override;

    // The console that is open now, if any.
    DeviceCmdWidget *console() const;

public slots:
    // Opens the console (or raises the open one) for the object tree's list.
    DeviceCmdWidget *showConsole(const QSharedPointer<DevicesList> &devicesList);

private:
    QPointer<DeviceCmdWidget> m_console;
    bool m_tornDown = false;
};
