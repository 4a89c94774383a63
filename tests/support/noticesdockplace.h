#pragma once

#include <QRect>
#include <QString>
#include <QWindow>

#include "notices/noticeswidget.h"
#include "shell/floatingwindows.h"
#include "widgets/hintlayout.h"

// Where the notices dock stands over the map area, as a test reads it off
// the screen (tests linking the application).
namespace NoticesDockPlace {

inline QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The dock's frame at the map area's right edge, within its height; within
// its width too where the area is at least as wide as the dock's cramped
// width; and room left for the toasts over the map: beside it where it
// leaves a least toast's width of the area, else below it (the toasts'
// strip of two toasts, or what the area's height leaves above the dock's
// cramped height). Why not, in *why.
inline bool inPlace(const NoticesWidget *notices, const FloatingWindows *floating, const HintLayout *hints,
                    QString *why)
{
    const QRect dock = notices->frameGeometry();
    const QRect map = floating->mapArea();
    *why = QStringLiteral("dock %1, map area %2, foot strip %3")
               .arg(text(dock), text(map), text(floating->footStrip()));
    const QMargins frame = notices->windowHandle() ? notices->windowHandle()->frameMargins() : QMargins();
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    if (dock.right() != map.right() || dock.top() < map.top() || dock.bottom() > map.bottom())
        return false;
    if (map.width() >= notices->crampedWidth() + frameWidth && dock.left() < map.left())
        return false;
    const int beside = dock.left() - map.left();
    const int below = map.bottom() - dock.bottom();
    const int strip =
        qMax(0, qMin(hints->stripHeight(2), map.height() - frameHeight - NoticesWidget::CrampedMinimumHeight));
    if (beside >= HintLayout::LeastToastWidth)
        return below == 0;
    *why += QStringLiteral(", %1 px below it for a strip of %2").arg(below).arg(strip);
    return below == strip;
}

} // namespace NoticesDockPlace
