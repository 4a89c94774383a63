#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSize>

class QEvent;
class QWidget;

// Gives a window back the size a dock's minimum grew it from. A dock that
// opens with a tall minimum (its opening height, lowered a moment later)
// grows the window to its new minimum, past the screen on a small one. The
// size it had comes back when the minimums allow it soon after; a growth
// that lasts stays, and a size of the window's own (the operator's, the
// window manager's) is never touched.
class WindowSizeKeeper : public QObject
{
    Q_OBJECT

public:
    // Longer than the opening heights of the docks last (100 to 500 ms).
    static constexpr qint64 GrowthUndoneWithinMs = 3000;

    explicit WindowSizeKeeper(QWidget *window);

    // Every event of the window, once the window has handled it.
    void afterEvent(QEvent *event);

private:
    void restoreSizeBeforeGrowth();

    QWidget *m_window;
    // The size the window had before the docks' minimums grew it; invalid
    // while it has its own size.
    QSize m_sizeBeforeGrowth;
    // Since the docks' minimums last grew the window.
    QElapsedTimer m_growth;
    bool m_restoreQueued = false;
};
