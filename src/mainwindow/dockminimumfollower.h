#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

class QDockWidget;
class QMainWindow;

// Hands a docked dock's risen least height to the window's layout as the
// dock's height. The layout keeps each dock's last height as the height it
// wants and trusts it to be no less than the dock's minimum; a minimum that
// rises past it (the object card's gallery tab, the alarm rows) leaves the
// layout placing the dock at its old height while the dock takes its
// minimum, over what stands below it: the dock under it, the important
// notice's band. Told the new height, the layout makes the other docks of
// the column give way instead, as far as their own minimums allow.
class DockMinimumFollower : public QObject
{
    Q_OBJECT

public:
    explicit DockMinimumFollower(QMainWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QDockWidget *dock);
    void handOver();

    QMainWindow *m_window;
    // Docks whose minimum pushed them taller since the last hand-over.
    QVector<QPointer<QDockWidget>> m_pushed;
};
