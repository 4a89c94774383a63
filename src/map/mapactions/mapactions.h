#pragma once

#include <QDateTime>

#include <functional>

#include "shell/shellcomponent.h"

// The plain entries of the "Карта" menu: going to the home view, remembering
// the current map view as the home view, and the screenshot of the map area.
class MapActions : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void addMenuEntries(MenuSection section, QMenu *menu) override;

    // Gives the name of the selected object for the proposed file name.
    void setCurrentObjectName(std::function<QString()> name);
    // Grabs the map area and asks where to save it as PNG.
    void takeScreenshot();

    // The proposed screenshot file for an object name, kept to safe characters.
    static QString screenshotFileName(const QString &folder, const QString &objectName, const QDateTime &time);

signals:
    // "Запомнить текущий вид как домашний": the map saves its current view.
    void homeViewRequested();
    // "Домой": the map goes to the saved home view.
    void homeRequested();

private:
    std::function<QString()> m_currentObjectName;
};
