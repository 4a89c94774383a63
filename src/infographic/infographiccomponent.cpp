#include "infographic/infographiccomponent.h"

#include <QEvent>
#include <QScreen>

#include "general/utils.h"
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
    delete m_widget.data();
}

bool InfographicComponent::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_widget && m_widget->isVisible())
        place();
    return ShellComponent::eventFilter(watched, event);
}

QRect InfographicComponent::fitted(const QRect &wanted, const QRect &available)
{
    QRect area(wanted.topLeft(), wanted.size().boundedTo(available.size()));
    area.moveLeft(qBound(available.left(), area.left(), available.left() + available.width() - area.width()));
    area.moveTop(qBound(available.top(), area.top(), available.top() + available.height() - area.height()));
    return area;
}

void InfographicComponent::place()
{
    ShellHost *host = services().host;
    if (!host || !host->mainWidget() || !host->centralArea())
        return;
    alignPopup(Qt::AlignLeft | Qt::AlignBottom, host->mainWidget(), host->centralArea(), m_widget);
    // At the map's bottom left the dock of 900 x 600 reaches past a small
    // screen's edge, its right-hand charts and legends cut off.
    QScreen *screen = host->mainWidget()->screen();
    if (!screen)
        return;
    const QRect frame = m_widget->frameGeometry();
    const QRect fit = fitted(frame, screen->availableGeometry());
    if (fit == frame)
        return;
    m_widget->resize(m_widget->size() - (frame.size() - fit.size()));
    m_widget->move(fit.topLeft() + (m_widget->pos() - frame.topLeft()));
}
