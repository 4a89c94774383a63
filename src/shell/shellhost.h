#pragma once

#include <QDockWidget>
#include <QMessageBox>
#include <QPair>
#include <QPointer>
#include <QVector>

class FloatingWindows;
class QMainWindow;
class QMenu;
class QWidget;

// What the main window offers its components besides the shared objects:
// a parent for their dialogs, the central map area, places for docks and
// status-bar widgets, non-blocking message boxes and closing the program.
class ShellHost
{
public:
    // Docks of an area with their heights as they stood.
    using DockHeights = QVector<QPair<QPointer<QDockWidget>, int>>;

    virtual ~ShellHost() = default;

    // The top-level window: parent of the components' dialogs and pop-ups.
    virtual QWidget *mainWidget() = 0;
    // The central area (the map) over which toasts and pop-ups are placed.
    virtual QWidget *centralArea() = 0;
    virtual void addDock(Qt::DockWidgetArea area, QDockWidget *dock) = 0;
    // Docks dock as a tab beside another dock, in that one's area; on the
    // left when there is none.
    virtual void tabifyDock(QDockWidget *beside, QDockWidget *dock) { Q_UNUSED(beside) addDock(Qt::LeftDockWidgetArea, dock); }
    // The heights of the docks standing in a side area now, and those heights
    // given back later (to the docks still there), e.g. once a dock that came
    // in between has gone again and left its room to one neighbour.
    virtual DockHeights dockHeights(Qt::DockWidgetArea area) { Q_UNUSED(area) return {}; }
    virtual void restoreDockHeights(const DockHeights &heights) { Q_UNUSED(heights) }
    // Gives a dock standing in the window that height, which it then keeps
    // whatever its contents ask for (the charts under the map); a hidden or
    // floating dock is left as it is.
    virtual void setDockHeight(QDockWidget *dock, int height) { Q_UNUSED(dock) Q_UNUSED(height) }
    // A window that opens by itself over the map (the infographic, the
    // dashboard) is placed at the corner of the map area given
    // (Qt::AlignLeft or Qt::AlignRight with Qt::AlignTop or Qt::AlignBottom),
    // above the toasts and clear of the docks and of the other such windows.
    // A host without a map area leaves it where it is.
    virtual void placeFloating(QWidget *window, int corner) { Q_UNUSED(window) Q_UNUSED(corner) }
    // The one place that decides where floating things stand over the map
    // (FloatingWindows): the room a window over the map may take. Null for
    // a host without a map area: windows stand where they open.
    virtual FloatingWindows *floatingWindows() { return nullptr; }
    // A band across the whole width of the window, directly above the status
    // bar (the important notice's): it shows and hides itself, and while it
    // shows the docks and the map give it room, so that it covers nothing
    // and nothing covers it. A host without one leaves it where it is.
    virtual void setFootBand(QWidget *band) { Q_UNUSED(band) }
    // A permanent widget at the right end of the status bar (stretch 0).
    virtual void addStatusWidget(QWidget *widget) = 0;
    virtual void removeStatusWidget(QWidget *widget) = 0;
    // A menu of a component's own in the menu bar, before "Помощь".
    virtual void addMenuBarMenu(QMenu *menu) = 0;
    // The window as the widget plug-ins receive it: their binary interface
    // hands them a QMainWindow, and their buttons go into its status bar.
    virtual QMainWindow *pluginWindow() = 0;
    // A window-modal box with plain text that deletes itself when closed;
    // its finished() signal carries the button pressed.
    virtual QMessageBox *showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok) = 0;
    // Closes the window, which runs the ordered teardown.
    virtual void closeWindow() = 0;
};
