#pragma once

#include <QPointer>
#include <QRect>
#include <QSharedPointer>

#include "shell/shellcomponent.h"

class DevicesList;
class InfographicWidget;

// The infographic of duty shifts as a component of the main window: one
// floating dock at a time, opened from the objects page (showInfographic),
// started again after each login, closed when the login ends and at
// teardown, kept at the bottom left of the map area when the window resizes
// and always within the screen.
class InfographicComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void start(const LoginResult &login) override;
    void reset() override;
    void teardown() override;

    InfographicWidget *infographic() const;

    // Where a window whose frame wants the rectangle `wanted` goes on a
    // screen area: no larger than the area, moved inside it.
    static QRect fitted(const QRect &wanted, const QRect &available);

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
