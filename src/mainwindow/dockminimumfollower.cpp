#include "mainwindow/dockminimumfollower.h"

#include <QChildEvent>
#include <QDockWidget>
#include <QMainWindow>
#include <QResizeEvent>
#include <QtDebug>

DockMinimumFollower::DockMinimumFollower(QMainWindow *window)
    : QObject(window)
    , m_window(window)
{
    for (QDockWidget *dock : window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly))
        follow(dock);
    // Docks come later, from the components and the plug-ins alike.
    window->installEventFilter(this);
}

void DockMinimumFollower::follow(QDockWidget *dock)
{
    dock->installEventFilter(this);
}

bool DockMinimumFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        // A dock made with the window as its parent is a dock only once
        // polished; one docked after it was made is one when added.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            if (auto *dock = qobject_cast<QDockWidget *>(static_cast<QChildEvent *>(event)->child()))
                follow(dock);
        }
        return false;
    }
    if (event->type() != QEvent::Resize)
        return false;
    auto *dock = qobject_cast<QDockWidget *>(watched);
    const auto *resize = static_cast<QResizeEvent *>(event);
    // Pushed taller by its minimum (set on it, or by its contents through its
    // layout), not given that height by the window's layout.
    if (!dock || dock->isFloating() || !dock->isVisible() || dock->parentWidget() != m_window
        || resize->size().height() <= resize->oldSize().height() || dock->height() != dock->minimumHeight()
        || m_window->dockWidgetArea(dock) == Qt::NoDockWidgetArea)
        return false;
    if (m_pushed.contains(dock))
        return false;
    m_pushed.append(dock);
    // Once the window's layout has ended what it is doing.
    if (m_pushed.size() == 1)
        QMetaObject::invokeMethod(this, &DockMinimumFollower::handOver, Qt::QueuedConnection);
    return false;
}

void DockMinimumFollower::handOver()
{
    QList<QDockWidget *> docks;
    QList<int> heights;
    for (const QPointer<QDockWidget> &dock : qAsConst(m_pushed)) {
        if (!dock || dock->isFloating() || !dock->isVisible() || m_window->dockWidgetArea(dock) == Qt::NoDockWidgetArea)
            continue;
        docks << dock;
        heights << qMax(dock->height(), dock->minimumHeight());
        qDebug().noquote() << QStringLiteral("[MainWindow] The least height of %1 rose to %2: the docks beside it give way")
                                  .arg(dock->objectName())
                                  .arg(dock->minimumHeight());
    }
    m_pushed.clear();
    if (!docks.isEmpty())
        m_window->resizeDocks(docks, heights, Qt::Vertical);
}
