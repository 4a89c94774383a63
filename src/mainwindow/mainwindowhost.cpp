// What the window offers the components (ShellHost): docks, the status bar,
// message boxes, the parent of dialogs and closing.
#include "mainwindow/mainwindow.h"

#include <QDockWidget>
#include <QMenuBar>
#include <QStatusBar>

QWidget *MainWindow::mainWidget() { return this; }
QWidget *MainWindow::centralArea() { return centralWidget(); }

void MainWindow::addDock(Qt::DockWidgetArea area, QDockWidget *dock)
{
    addDockWidget(area, dock);
}

void MainWindow::tabifyDock(QDockWidget *beside, QDockWidget *dock)
{
    const Qt::DockWidgetArea area = beside ? dockWidgetArea(beside) : Qt::NoDockWidgetArea;
    if (area == Qt::NoDockWidgetArea) {
        addDockWidget(Qt::LeftDockWidgetArea, dock);
        return;
    }
    addDockWidget(area, dock);
    tabifyDockWidget(beside, dock);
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
