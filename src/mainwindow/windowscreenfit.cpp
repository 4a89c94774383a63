#include "mainwindow/windowscreenfit.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QtDebug>

#include "shell/shownparts.h"

WindowScreenFit::WindowScreenFit(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    fit();
}

QSize WindowScreenFit::room() const
{
    const QScreen *screen = m_window->screen();
    if (!screen)
        return QSize();
    // No frame while the window manager has not framed the window yet.
    QMargins frame;
    if (!ShownParts::frameMarginsOf(m_window, frame))
        frame = QMargins();
    return screen->availableGeometry().size()
        - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

void WindowScreenFit::afterEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The docks' minimums changed, and the window's layout has taken them.
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        // The frame is known once the window manager has framed the window.
        fit();
        break;
    case QEvent::ScreenChangeInternal:
        followScreen();
        fit();
        break;
    default:
        break;
    }
}

void WindowScreenFit::followScreen()
{
    QScreen *screen = m_window->screen();
    if (screen == m_screen)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, &WindowScreenFit::fit);
}

void WindowScreenFit::fit()
{
    const QLayout *layout = m_window->layout();
    if (!layout)
        return;
    if (!m_screen)
        followScreen();
    // An explicit minimum (never 0, which means none) keeps the layout from
    // setting the window's minimum itself.
    const QSize asked = layout->totalMinimumSize().expandedTo(QSize(1, 1));
    const QSize room = this->room();
    const QSize minimum = room.isValid() && !room.isEmpty() ? asked.boundedTo(room) : asked;
    const QSize shortfall = (asked - minimum).expandedTo(QSize(0, 0));
    if (shortfall != m_shortfall) {
        m_shortfall = shortfall;
        if (!shortfall.isNull())
            qInfo().noquote() << QStringLiteral("[MainWindow] The docks ask for %1x%2 px more than the screen holds "
                                                "(%3x%4): they give way")
                                     .arg(shortfall.width())
                                     .arg(shortfall.height())
                                     .arg(room.width())
                                     .arg(room.height());
    }
    if (m_window->minimumSize() != minimum)
        m_window->setMinimumSize(minimum);
}
