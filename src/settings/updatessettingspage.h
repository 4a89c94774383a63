#pragma once

#include "settings/settingspage.h"

// The group "Обновления": downloading found updates without asking
// ("AutoInstall") and the update source address of "UpdateSources.xml" in
// the program's folder (shown only with the hidden key combination).
class UpdatesSettingsPage : public SettingsPage
{
    Q_OBJECT

public:
    // programFolder: where "UpdateSources.xml" lies.
    explicit UpdatesSettingsPage(const QString &programFolder, QWidget *parent = nullptr);

    void load(QSettings &settings) override;
    void save(QSettings &settings) override;
    void showSystemFields() override;

    // The last non-empty "Url" of the source list, else empty (no source).
    QString readUpdatesPath() const;

private:
    QString m_programFolder;
    // The source as loaded: the file is rewritten only when the operator changed it.
    QString m_loadedUpdatesPath;

    QCheckBox *chBoxAutoUpdate = nullptr;
    QLineEdit *edUpdatesPath = nullptr;
};
