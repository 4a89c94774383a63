#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QEvent;
class QScreen;
class QWidget;

// Keeps the window's minimum size within its screen's available area, less
// the window manager's frame. Left to itself the window's layout makes the
// window as large as the docks, bars and map ask for together, past the
// screen's foot (the status bar and the band above it off the screen) when
// they ask for more than the screen has. Here the window's minimum is what
// they ask for, but never more than the screen holds: the window stays on
// the screen and the docks give way (their contents scroll).
class WindowScreenFit : public QObject
{
    Q_OBJECT

public:
    explicit WindowScreenFit(QWidget *window);

    // Every event of the window, once the window has handled it.
    void afterEvent(QEvent *event);

    // The largest size the window can have on its screen: the available
    // area less the frame; invalid before the window has a screen.
    QSize room() const;
    // What the window's layout asks for beyond room(), in pixels (0: it fits).
    QSize shortfall() const { return m_shortfall; }

private:
    void fit();
    void followScreen();

    QWidget *m_window;
    QPointer<QScreen> m_screen;
    QSize m_shortfall;
};
