#pragma once

#include "shell/shellcomponent.h"

// The information pages of the "Помощь" menu: help and licence pages, the
// change list, the what's-new tour, the toolkit's and the program's "about"
// boxes.
class HelpPages : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void addMenuEntries(MenuSection section, QMenu *menu) override;

    // A page below the application folder in a dialog, or "Файл не найден".
    void showHelp(const QString &title, const QString &relativePath);
    // The change list at once (0), else after the delay the change list or,
    // until the tour was seen ("WhatsNewIssue" > 1), the tour.
    void showWhatsNew(int delayMs);
    void aboutApplication();

private:
    void showChangelog();
};
