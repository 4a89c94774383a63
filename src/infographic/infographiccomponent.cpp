/*
 * Creates the infographic widget on demand and passes login, reset and teardown on to it. The
 * widget is held by a QPointer, so once it is deleted elsewhere the next showInfographic() builds
 * a new one. teardown() is final: after it showInfographic() returns null.
 */
#include "infographic/infographiccomponent.h"

#include <QEvent>

#include "infographic/infographicwidget.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

InfographicWidget *InfographicComponent::showInfographic(const QSharedPointer<DevicesList> &devicesList)
{
    if (m_tornDown)
        return nullptr;
    if (!m_widget) {
        QWidget *window = services().host ? services().host->mainWidget() : nullptr;
        m_widget = new InfographicWidget(window, services().client, services().commonData, services().settings);
        m_widget->setDevicesList(devicesList);
        // The filter stays on the window when the widget goes, so a later widget does not install
        // it again.
        if (window && !m_watching) {
            window->installEventFilter(this);
            m_watching = true;
        }
    }
    m_widget->start();
    place();
    return m_widget;
}

InfographicWidget *InfographicComponent::infographic() const
{
    return m_widget;
}

void InfographicComponent::start(const LoginResult &)
{
    if (m_widget)
        m_widget->start();
}

void InfographicComponent::reset()
{
    // The report subscription belonged to the login that ended.
    if (m_widget)
        m_widget->reset();
    emit resetFinished();
}

void InfographicComponent::teardown()
{
    m_tornDown = true;
    if (m_watching && services().host && services().host->mainWidget())
        services().host->mainWidget()->removeEventFilter(this);
    // Deleting the widget also clears the QPointer, so later calls find none.
    delete m_widget.data();
}

bool InfographicComponent::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden widget is not moved; showInfographic() places it anyway. The event is passed on, so
    // the window still handles its resize.
    if (event->type() == QEvent::Resize && m_widget && m_widget->isVisible())
        place();
    return ShellComponent::eventFilter(watched, event);
}

void InfographicComponent::place()
{
    if (ShellHost *host = services().host)
        host->placeFloating(m_widget, Qt::AlignLeft | Qt::AlignBottom);
}
