#pragma once

#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

// What the program's windows show, read off their widgets as rectangles on
// the screen: what the operator acts on (working), and the frames windows
// have.
class ShownParts
{
public:
    // The part of the widget that shows on the screen: its rectangle cut by
    // each parent up to its window.
    static QRect shownRect(const QWidget *widget);

    // The part of a list that holds rows now, as far as it shows: an item
    // view's rows in view (not the empty part below the last one); a QML
    // view without the empty part of each of its lists. Any other widget:
    // all of it.
    static QList<QRect> filledParts(const QWidget *list);

    // What the operator acts on in the windows given, outside the area and
    // outside except: in the window that holds the area, its controls
    // (buttons, fields, tab bars, scroll bars, the menu bar) and the rows of
    // its lists in view with their headers; every other window wholly (it
    // was opened to be used).
    static QList<QRect> workingParts(const QList<const QWidget *> &windows, const QWidget *area,
                                     const QWidget *except);

    // What the operator reads or acts on in window outside the area: its
    // working parts (above) and every other widget that draws something of
    // its own (a label's text, a plot, a read-only text) and the title of
    // each dock; not the empty parts of lists, plain backgrounds, nor the
    // toasts over the window.
    static QList<QRect> readParts(const QWidget *window, const QWidget *area);

    // The margins of a window's frame as the window manager drew it; false
    // while they are not known (a window not framed yet reports what is not
    // a frame).
    static bool frameMarginsOf(const QWidget *window, QMargins &margins);

    // A window of the program that shows something of its own (not a menu, a
    // tool tip or a splash).
    static bool isOwnWindow(const QWidget *window);

    // The windows of the main window shown now (floating docks, dialogs, the
    // dashboard and the like), the main window itself not among them.
    static QList<const QWidget *> windowsOf(const QWidget *mainWindow);
};
