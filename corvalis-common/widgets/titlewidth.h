#pragma once

#include <QObject>

class QWidget;

// Keeps a top-level window at least as wide as its title: the window manager
// cuts a title longer than the frame, and the operator loses what the window
// is about (which object, which step). The width follows title changes and is
// kept when the window is shown; the operator may still narrow it by hand.
class TitleWidth : public QObject
{
    Q_OBJECT
public:
    // Installs the keeper on the window (owned by it) and applies it once.
    static void keep(QWidget *window);
    // The width the frame needs for the window's title: the text in the
    // title bar's bold font and room for the icon and the frame's buttons.
    static int needed(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TitleWidth(QWidget *window);
    static void apply(QWidget *window);
};
