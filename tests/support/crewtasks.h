#pragma once

#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

// The crews' tasks of the guard console, opened as the operator opens them:
// by their button in the status bar.
namespace CrewTasks {

// The dock once shown; nullptr (and why, in the log) when the guard-crew
// plug-in is not loaded, its button is missing or the dock did not show.
inline QDockWidget *open(QMainWindow *window)
{
    auto *dock = window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    if (!dock) {
        qWarning("the guard-crew plug-in is not loaded");
        return nullptr;
    }
    QPushButton *button = nullptr;
    for (QPushButton *candidate : window->statusBar()->findChildren<QPushButton *>()) {
        if (candidate->toolTip() == QStringLiteral("Задачи экипажей ГБР"))
            button = candidate;
    }
    if (!button) {
        qWarning("the crew tasks' button is not in the status bar");
        return nullptr;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([dock] { return dock->isVisible(); }, 5000)) {
        qWarning("the crew tasks did not show");
        return nullptr;
    }
    return dock;
}

} // namespace CrewTasks
