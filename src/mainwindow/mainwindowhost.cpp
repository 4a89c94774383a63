// What the window offers the components (ShellHost): docks, the status bar,
// message boxes, the parent of dialogs and closing.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_p.h"

#include <QDockWidget>
#include <QEvent>
#include <QLayoutItem>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include "shell/floatingwindows.h"
#include "shell/footband.h"

namespace {

// Contents that need more height than this (about six lines) scroll when the
// column is short; a small dock (a console's log with its command line)
// keeps its layout, which shrinks the log and keeps the command line.
constexpr int TallContentHeight = 120;

// The scroll area a dock's contents give way in. Its least height is a line
// of text, not the room its scroll bars would take (about 70 pixels, which
// made a column of docks ask the window for more than the screen has). Under
// the map it asks for the size its contents ask for now, not for the one
// they had when it was made: a dock under the map is as tall as its
// contents where there is room (the charts of a loaded day) and scrolls
// where the map needs the room.
class DockScrollArea : public QScrollArea
{
public:
    DockScrollArea(bool followContents, QWidget *parent)
        : QScrollArea(parent)
        , m_followContents(followContents)
    {
    }

    QSize sizeHint() const override
    {
        if (!m_followContents || !widget())
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
    }

    QSize minimumSizeHint() const override
    {
        return QSize(QScrollArea::minimumSizeHint().width(), fontMetrics().height() + 2 * frameWidth());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_followContents && watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    bool m_followContents;
};

// Docks stacked in a side column share its height: the contents of a tall
// dock sit in a scroll area, so that the column, and with it the window,
// still fits the screen with several docks open (they scroll instead of
// pushing the status bar off the screen). A low dock keeps its own layout,
// which shrinks its lists and keeps its input rows in sight. A dock under
// the map always scrolls, whatever it holds when it docks (the charts come
// with the next load): the map keeps its height. The width stays what the
// contents need.
void makeShrinkable(QDockWidget *dock, bool underTheMap)
{
    QWidget *content = dock->widget();
    if (!content || qobject_cast<QScrollArea *>(content))
        return;
    // As the dock's layout takes it: a size policy that does not shrink
    // makes the size hint the minimum.
    const QSize needed = QWidgetItem(content).minimumSize();
    if (!underTheMap && needed.height() <= TallContentHeight)
        return;
    auto *scroll = new DockScrollArea(underTheMap, dock);
    scroll->setObjectName(QStringLiteral("dockScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setMinimumWidth(needed.width() + scroll->verticalScrollBar()->sizeHint().width());
    dock->setWidget(scroll);
}

bool isSideArea(Qt::DockWidgetArea area)
{
    return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
}

} // namespace

QWidget *MainWindow::mainWidget() { return this; }
QWidget *MainWindow::centralArea() { return centralWidget(); }

void MainWindow::addDock(Qt::DockWidgetArea area, QDockWidget *dock)
{
    if (isSideArea(area) || area == Qt::BottomDockWidgetArea)
        makeShrinkable(dock, area == Qt::BottomDockWidgetArea);
    addDockWidget(area, dock);
}

void MainWindow::tabifyDock(QDockWidget *beside, QDockWidget *dock)
{
    const Qt::DockWidgetArea area = beside ? dockWidgetArea(beside) : Qt::NoDockWidgetArea;
    if (area == Qt::NoDockWidgetArea) {
        addDock(Qt::LeftDockWidgetArea, dock);
        return;
    }
    addDock(area, dock);
    tabifyDockWidget(beside, dock);
}

ShellHost::DockHeights MainWindow::dockHeights(Qt::DockWidgetArea area)
{
    DockHeights heights;
    for (QDockWidget *dock : findChildren<QDockWidget *>()) {
        if (dock->isVisible() && !dock->isFloating() && dockWidgetArea(dock) == area)
            heights.append({dock, dock->height()});
    }
    return heights;
}

void MainWindow::restoreDockHeights(const DockHeights &heights)
{
    QList<QDockWidget *> docks;
    QList<int> sizes;
    for (const auto &entry : heights) {
        QDockWidget *dock = entry.first;
        if (dock && dock->isVisible() && !dock->isFloating() && !docks.contains(dock)) {
            docks.append(dock);
            sizes.append(entry.second);
        }
    }
    if (!docks.isEmpty())
        resizeDocks(docks, sizes, Qt::Vertical);
}

void MainWindow::setDockHeight(QDockWidget *dock, int height)
{
    restoreDockHeights({{dock, height}});
}

void MainWindow::placeFloating(QWidget *window, int corner)
{
    if (d->floating)
        d->floating->place(window, corner);
}

FloatingWindows *MainWindow::floatingWindows()
{
    return d->floating;
}

void MainWindow::setFootBand(QWidget *band)
{
    if (d->footBand)
        d->footBand->setBand(band);
}

void MainWindow::addStatusWidget(QWidget *widget)
{
    statusBar()->addPermanentWidget(widget, 0);
}

void MainWindow::removeStatusWidget(QWidget *widget)
{
    statusBar()->removeWidget(widget);
}

void MainWindow::addMenuBarMenu(QMenu *menu)
{
    QAction *before = nullptr;
    const QList<QAction *> entries = menuBar()->actions();
    for (QAction *entry : entries) {
        if (entry->menu() && entry->text() == QStringLiteral("Помощь"))
            before = entry;
    }
    menuBar()->insertMenu(before, menu);
}

QMainWindow *MainWindow::pluginWindow()
{
    return this;
}

QMessageBox *MainWindow::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, title, text, buttons, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

void MainWindow::closeWindow()
{
    close();
}
