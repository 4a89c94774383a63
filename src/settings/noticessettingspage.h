#pragma once

#include "settings/settingspage.h"

// The group "Новые уведомления": the sound and the pop-up of new notices
// ("Notices/Sound", "Notices/RiseOnNew").
class NoticesSettingsPage : public SettingsPage
{
    Q_OBJECT

public:
    explicit NoticesSettingsPage(QWidget *parent = nullptr);

    void load(QSettings &settings) override;
    void save(QSettings &settings) override;

private:
    QCheckBox *chBoxNoticesSound = nullptr;
    QCheckBox *chBoxNoticesRiseOnNew = nullptr;
};
