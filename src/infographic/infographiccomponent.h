#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "shell/shellcomponent.h"

class DevicesList;
class InfographicWidget;

// The infographic of duty shifts as a component of the main window: one
// floating dock at a time, opened from the objects page (showInfographic),
// started again after each login, closed when the login ends and at
// teardown, and kept at the bottom left of the map area, above its toasts,
// when the window resizes (ShellHost::placeFloating).
class InfographicComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void start(const LoginResult &login) override;
    void reset() override;
    void teardown() override;

    InfographicWidget *infographic() const;

public slots:
    // Creates the dock once for the object tree's list, then (re)starts it
    // and places it; null when there is no window to show it in.
    InfographicWidget *showInfographic(const QSharedPointer<DevicesList> &devicesList);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<InfographicWidget> m_widget;
    bool m_tornDown = false;
    bool m_watching = false;
};
