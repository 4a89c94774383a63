#pragma once

#include <QMap>

#include "settings/settingspage.h"

class QComboBox;

// "Общие": the map's extra layers and its page address (shown only with the
// hidden key combination), guard mode, the cache clean-up at the next start,
// software OpenGL and the time zone. Guard mode, OpenGL, the clean-up and the
// time zone act after a restart.
class MonitoringSettingsPage : public SettingsPage
{
    Q_OBJECT

public:
    // timeZones: UTC offset in seconds -> name; -1 is local time.
    explicit MonitoringSettingsPage(const QMap<int, QString> &timeZones, QWidget *parent = nullptr);

    void load(QSettings &settings) override;
    void save(QSettings &settings) override;
    bool isRestartRequired(const QSettings &settings) const override;
    void showSystemFields() override;

    // Where the update group stands among this page's groups.
    static constexpr int UpdatesSection = 2;

private:
    QCheckBox *chBoxBing = nullptr;
    QCheckBox *chBoxYandex = nullptr;
    QCheckBox *chBox2GIS = nullptr;
    QLineEdit *edMapUrl = nullptr;
    QCheckBox *chBoxGuardAddon = nullptr;
    QCheckBox *chBoxCleanData = nullptr;
    QCheckBox *chBoxSoftOpenGL = nullptr;
    QComboBox *cmBoxTimeZone = nullptr;
    QLabel *lbLocalTimeZone = nullptr;
};
