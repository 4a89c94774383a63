/*
 * Widens a window to fit its title. keep() gives the window a filter object and applies the width
 * at once; afterwards a title change or a show reaches apply() through eventFilter(), which
 * measures with needed() and resizes. The filter stores no width, so each pass measures the
 * current title.
 */
#include "titlewidth.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QWidget>

TitleWidth::TitleWidth(QWidget *window)
    : QObject(window)
{
}

void TitleWidth::keep(QWidget *window)
{
    // A second filter would only repeat the work on each event.
    if (!window || window->findChild<TitleWidth *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    window->installEventFilter(new TitleWidth(window));
    apply(window);
}

int TitleWidth::needed(const QWidget *window)
{
    if (!window)
        return 0;
    // Window managers commonly draw titles bold in the title bar font.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The icon, three buttons and the frame's margins, each about a line high.
    const int frame = 6 * metrics.height();
    return metrics.horizontalAdvance(window->windowTitle()) + frame;
}

void TitleWidth::apply(QWidget *window)
{
    const int width = needed(window);
    if (width <= window->width())
        return;
    // The window's maximum wins over the title: 500 needed with a maximum of 400 gives 400.
    const int room = window->maximumWidth();
    window->resize(qMin(width, room), window->height());
}

bool TitleWidth::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Show) {
        if (auto *window = qobject_cast<QWidget *>(watched))
            apply(window);
    }
    return QObject::eventFilter(watched, event);
}
