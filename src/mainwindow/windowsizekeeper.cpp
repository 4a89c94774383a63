/*
 * Tells a resize forced by the window's minimum size from any other resize, and undoes the forced
 * kind. A forced growth stores the earlier size and restarts a timer; a layout request that comes
 * within GrowthUndoneWithinMs then queues one restore. Any other resize drops the stored size.
 */
#include "mainwindow/windowsizekeeper.h"

#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

WindowSizeKeeper::WindowSizeKeeper(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

void WindowSizeKeeper::afterEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        const QSize old = static_cast<QResizeEvent *>(event)->oldSize();
        const bool forced = (m_window->height() > old.height() && m_window->height() == m_window->minimumHeight())
                            || (m_window->width() > old.width() && m_window->width() == m_window->minimumWidth());
        if (old.isValid() && forced) {
            // A run of forced growths keeps its first size: heights 600, 700, 800 still give back
            // 600, though each step restarts the timer.
            if (!m_sizeBeforeGrowth.isValid())
                m_sizeBeforeGrowth = old;
            m_growth.start();
        } else {
            // A size of its own (the operator's, the window manager's, this
            // keeper's giving back): nothing to give back any more.
            m_sizeBeforeGrowth = QSize();
        }
        return;
    }
    // The docks' minimums changed (and are applied by now).
    if (event->type() != QEvent::LayoutRequest || !m_sizeBeforeGrowth.isValid())
        return;
    if (m_growth.hasExpired(GrowthUndoneWithinMs)) {
        m_sizeBeforeGrowth = QSize();
        return;
    }
    // Several layout requests handled before the event loop turns share one restore.
    if (!m_restoreQueued) {
        m_restoreQueued = true;
        QTimer::singleShot(0, this, &WindowSizeKeeper::restoreSizeBeforeGrowth);
    }
}

void WindowSizeKeeper::restoreSizeBeforeGrowth()
{
    m_restoreQueued = false;
    if (!m_sizeBeforeGrowth.isValid())
        return;
    // Never below the current minimum: a stored height of 600 under a minimum of 700 gives 700.
    const QSize target = m_sizeBeforeGrowth.expandedTo(m_window->minimumSize());
    if (target == m_sizeBeforeGrowth)
        m_sizeBeforeGrowth = QSize();
    if (target == m_window->size())
        return;
    qInfo() << "[MainWindow] Size after the docks' minimums:" << m_window->size() << "->" << target;
    m_window->resize(target);
}
