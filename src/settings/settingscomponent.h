#pragma once

#include <QPointer>

#include "shell/shellcomponent.h"

class DialogSettings;

// The settings dialog as a component of the main window: the entry
// "Настройки" of the menu "Подключение", and openSettings() for other pages
// (the reports page opens it on "Отчеты"). Every opening builds a new
// dialog; when it is saved, settingsApplied() asks the window to apply the
// settings again (the window then calls every component's applySettings()).
class SettingsComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void addMenuEntries(MenuSection section, QMenu *menu) override;
    void teardown() override;

    // The dialog that is open now, if any.
    DialogSettings *dialog() const;

public slots:
    // Opens a new dialog on the page with this title (empty: the first page)
    // and returns it; it deletes itself when it is closed. Null while there
    // is no connection or after teardown.
    DialogSettings *openSettings(const QString &tabTitle = QString());

signals:
    void settingsApplied();

private:
    QPointer<DialogSettings> m_dialog;
    bool m_tornDown = false;
};
