#pragma once

#include <QDockWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

#include "shell/shellhost.h"

// A main window as the components see it, for tests that link the
// application: docks go into its dock areas, messages and status widgets go
// nowhere.
class HostWindow : public QMainWindow, public ShellHost
{
public:
    QWidget *mainWidget() override { return this; }
    QWidget *centralArea() override { return centralWidget(); }
    void addDock(Qt::DockWidgetArea area, QDockWidget *dock) override { addDockWidget(area, dock); }
    void setDockHeight(QDockWidget *dock, int height) override
    {
        if (dock->isVisible() && !dock->isFloating())
            resizeDocks({dock}, {height}, Qt::Vertical);
    }
    void addStatusWidget(QWidget *) override {}
    void removeStatusWidget(QWidget *) override {}
    void addMenuBarMenu(QMenu *menu) override { menuBar()->addMenu(menu); }
    QMainWindow *pluginWindow() override { return this; }
    QMessageBox *showMessage(QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons) override
    {
        return nullptr;
    }
    void closeWindow() override { close(); }
};
