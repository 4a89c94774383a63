#pragma once

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

// The operator's hand on a real X display (Xvfb, with a window manager):
// the X server moves the pointer and presses its button (xdotool), so the
// program sees what a person's hand gives it: the pointer coming over its
// widgets, leaving them, and the press where the pointer is.
namespace OperatorHand {

inline bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

inline QStringList moveArgs(const QPoint &global)
{
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

// The pointer to a point of the screen.
inline bool moveTo(const QPoint &global)
{
    return xdotool(moveArgs(global));
}

// Off every window of the program: the screen's bottom right corner.
inline bool moveAway()
{
    return moveTo(QGuiApplication::primaryScreen()->geometry().bottomRight());
}

// A click at the point of the widget; then the hand rests at rest (a point
// of the screen) when one is given, at once, before the program has seen
// the click.
inline bool click(QWidget *widget, const QPoint &at, const QPoint &rest = QPoint(-1, -1))
{
    QStringList args = moveArgs(widget->mapToGlobal(at));
    args << QStringLiteral("click") << QStringLiteral("1");
    if (rest != QPoint(-1, -1))
        args << moveArgs(rest);
    return xdotool(args);
}

// The centre of an item of the view, in the view's terms.
inline QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline bool click(QQuickWidget *view, QQuickItem *item, const QPoint &rest = QPoint(-1, -1))
{
    return click(view, centreOf(item), rest);
}

// A button of a window that has just opened: once the window manager has
// put it in its place.
inline bool clickButton(QAbstractButton *button, const QPoint &rest = QPoint(-1, -1))
{
    QWidget *window = button->window();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // Framed by the window manager, the window stands where it will stay.
    if (!QTest::qWaitFor([window] { return window->frameGeometry() != window->geometry(); }, 5000))
        return false;
    return click(button, button->rect().center(), rest);
}

// The window framed by the window manager at that size (it would stand
// maximized on the screen otherwise).
inline bool frame(QWidget *window, const QSize &size)
{
    window->showNormal();
    window->resize(size);
    return QTest::qWaitFor([&] { return window->size() == size; }, 5000)
        && QTest::qWaitFor([&] { return window->frameGeometry().size() != size; }, 5000);
}

} // namespace OperatorHand
