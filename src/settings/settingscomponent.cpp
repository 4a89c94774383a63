/*
 * Opens the settings dialog from the menu or for a caller and passes its applySettings signal on
 * as settingsApplied. The dialog is held through a QPointer, so dialog() returns null once it has
 * been deleted.
 */
#include "settings/settingscomponent.h"

#include <QMenu>

#include "settings/dialogsettings.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

void SettingsComponent::addMenuEntries(MenuSection section, QMenu *menu)
{
    if (section == MenuSection::ConnectionSettings)
        menu->addAction(QStringLiteral("Настройки"), this, [this] { openSettings(); });
}

DialogSettings *SettingsComponent::dialog() const
{
    return m_dialog;
}

DialogSettings *SettingsComponent::openSettings(const QString &tabTitle)
{
    if (m_tornDown || !services().client)
        return nullptr;
    QWidget *parent = services().host ? services().host->mainWidget() : nullptr;
    auto *dialog = new DialogSettings(parent, services().commonData, services().client, services().settings);
    connect(dialog, &DialogSettings::applySettings, this, &SettingsComponent::settingsApplied);
    if (!tabTitle.isEmpty())
        dialog->setCurrentTab(tabTitle);
    dialog->init();
    m_dialog = dialog;
    return dialog;
}

void SettingsComponent::teardown()
{
    // Set before the dialog goes, so that openSettings() refuses from here on. Deleting is
    // harmless when the pointer is already null.
    m_tornDown = true;
    // The dialog asks the connection for its channels; it must not outlive it.
    delete m_dialog.data();
}
