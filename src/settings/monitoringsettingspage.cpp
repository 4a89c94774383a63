/*
 * Builds the groups for map layers, program options and time zone, and carries their values
 * between widgets and settings. load(), isRestartRequired() and save() each name the default of an
 * absent key, so a changed default has to be changed in all of them that use it. The map layer
 * keys say that a layer is off, so the boxes hold the opposite of what is stored.
 */
#include "settings/monitoringsettingspage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSslSocket>
#include <QTimeZone>
#include <QVBoxLayout>

#include "settings/settingstools.h"

using namespace SettingsWidgets;

MonitoringSettingsPage::MonitoringSettingsPage(const QMap<int, QString> &timeZones, QWidget *parent)
    : SettingsPage(QStringLiteral("tabCommon"), parent)
{
    QGroupBox *layers = group(QStringLiteral("Дополнительные слои карты"), this);
    auto *layersLayout = new QVBoxLayout(layers);
    tighten(layersLayout);
    auto *row = new QHBoxLayout;
    chBoxBing = checkBox("chBoxBing", QStringLiteral("Bing"), layers);
    chBoxYandex = checkBox("chBoxYandex", QStringLiteral("Yandex"), layers);
    chBox2GIS = checkBox("chBox2GIS", QStringLiteral("2GIS"), layers);
    row->addWidget(chBoxBing);
    row->addWidget(chBoxYandex);
    row->addWidget(chBox2GIS);
    layersLayout->addLayout(row);
    edMapUrl = lineEdit("edMapUrl", QStringLiteral("Url к картам по умолчанию"), layers);
    edMapUrl->setClearButtonEnabled(true);
    // Stays hidden until showSystemFields(), but is loaded and saved all the same.
    edMapUrl->hide();
    layersLayout->addWidget(edMapUrl);
    sections()->addWidget(layers);

    QGroupBox *options = group(QStringLiteral("Настройки"), this);
    auto *optionsLayout = new QVBoxLayout(options);
    tighten(optionsLayout);
    chBoxGuardAddon = checkBox("chBoxGuardAddon", QStringLiteral("Режим \"Пульт охраны\""), options);
    chBoxGuardAddon->setToolTip(QStringLiteral("<html><head/><body><p>Работа в режиме пульта охраны. Реагирование "
                                               "на тревожные сообщений.</p></body></html>"));
    chBoxCleanData = checkBox("chBoxCleanData", QStringLiteral("Очистить БД при следующем запуске программы"), options);
    chBoxCleanData->setToolTip(QStringLiteral("Очистить локальную базу данных после перезагрузки прораммы"));
    // Where software OpenGL is not available the box is only disabled: load() still sets its tick
    // and save() still writes it.
    chBoxSoftOpenGL = checkBox("chBoxSoftOpenGL", QStringLiteral("Программный режим OpenGL"), options);
    if (!SettingsTools::softwareOpenGlAvailable())
        chBoxSoftOpenGL->setEnabled(false);
    optionsLayout->addWidget(chBoxGuardAddon);
    optionsLayout->addWidget(chBoxCleanData);
    optionsLayout->addWidget(chBoxSoftOpenGL);
    sections()->addWidget(options);

    QGroupBox *zone = group(QStringLiteral("Часовой пояс"), this);
    auto *zoneLayout = new QVBoxLayout(zone);
    tighten(zoneLayout);
    // Each entry shows the zone's name and carries its number as data; the number is what
    // "CustomTimeZone" stores.
    cmBoxTimeZone = new QComboBox(zone);
    cmBoxTimeZone->setObjectName(QStringLiteral("cmBoxTimeZone"));
    // QMap keeps its keys in ascending order: local time (-1) comes first.
    for (auto it = timeZones.constBegin(); it != timeZones.constEnd(); ++it)
        cmBoxTimeZone->addItem(it.value(), it.key());
    zoneLayout->addWidget(cmBoxTimeZone);
    auto *localRow = new QHBoxLayout;
    localRow->addWidget(new QLabel(QStringLiteral("Системный часовой пояс:"), zone));
    lbLocalTimeZone = new QLabel(zone);
    lbLocalTimeZone->setObjectName(QStringLiteral("lbLocalTimeZone"));
    lbLocalTimeZone->setText(
        QTimeZone::systemTimeZone().displayName(QTimeZone::GenericTime, QTimeZone::LongName, QLocale()));
    localRow->addWidget(lbLocalTimeZone, 1);
    zoneLayout->addLayout(localRow);
    sections()->addWidget(zone);
    sections()->addStretch();
}

void MonitoringSettingsPage::showSystemFields()
{
    edMapUrl->show();
}

void MonitoringSettingsPage::load(QSettings &s)
{
    chBoxGuardAddon->setChecked(s.value(QStringLiteral("GuardMode"), false).toBool());
    chBoxSoftOpenGL->setChecked(s.value(QStringLiteral("SoftOpenGL"), false).toBool());
    // A clean-up asked for and not yet carried out (the next login does it
    // and clears the key) shows as asked for; clearing the box calls it off.
    chBoxCleanData->setChecked(s.value(QStringLiteral("CleanData"), false).toBool());

    // An absent key reads as -1, local time. A number that is not in the list leaves the selection
    // alone, which in a new dialog is the first entry.
    const int zoneIndex = cmBoxTimeZone->findData(s.value(QStringLiteral("CustomTimeZone"), -1).toInt());
    if (zoneIndex >= 0)
        cmBoxTimeZone->setCurrentIndex(zoneIndex);

    edMapUrl->setText(s.value(QStringLiteral("Map/Url")).toString());
    // Without SSL the Yandex box is locked and unticked whatever is stored, and save() then treats
    // the layer as off.
    if (QSslSocket::supportsSsl()) {
        chBoxYandex->setChecked(!s.value(QStringLiteral("Map/NoYandex"), true).toBool());
    } else {
        chBoxYandex->setEnabled(false);
        chBoxYandex->setChecked(false);
    }
    // The defaults differ: with no keys stored, "No2Gis" reads as true and leaves its box
    // unticked, while "NoBing" reads as false and ticks Bing.
    chBox2GIS->setChecked(!s.value(QStringLiteral("Map/No2Gis"), true).toBool());
    chBoxBing->setChecked(!s.value(QStringLiteral("Map/NoBing"), false).toBool());
}

// Compares the fields with what is stored, so it has to run before save(). The clean-up counts in
// one direction only: a new tick asks for a restart, while a tick already stored or one taken away
// does not. Map layers and the map address are not looked at.
bool MonitoringSettingsPage::isRestartRequired(const QSettings &s) const
{
    return chBoxGuardAddon->isChecked() != s.value(QStringLiteral("GuardMode"), false).toBool()
        || (chBoxCleanData->isChecked() && !s.value(QStringLiteral("CleanData"), false).toBool())
        || chBoxSoftOpenGL->isChecked() != s.value(QStringLiteral("SoftOpenGL"), false).toBool()
        || cmBoxTimeZone->currentData().toInt() != s.value(QStringLiteral("CustomTimeZone"), -1).toInt();
}

void MonitoringSettingsPage::save(QSettings &s)
{
    // A box without entries has no current data, which reads as 0; the key is removed then instead
    // of storing 0.
    const int zone = cmBoxTimeZone->currentData().toInt();
    if (zone != 0)
        writeChanged(s, QStringLiteral("CustomTimeZone"), zone, -1);
    else
        removeKey(s, QStringLiteral("CustomTimeZone"));
    // The last argument is the default that load() assumes for the same key.
    writeChanged(s, QStringLiteral("GuardMode"), chBoxGuardAddon->isChecked(), false);
    writeChanged(s, QStringLiteral("SoftOpenGL"), chBoxSoftOpenGL->isChecked(), false);
    writeChanged(s, QStringLiteral("CleanData"), chBoxCleanData->isChecked(), false);

    // An empty address is stored as an absent key, which load() shows as an empty field again.
    if (!edMapUrl->text().isEmpty())
        writeChanged(s, QStringLiteral("Map/Url"), edMapUrl->text(), QString());
    else
        removeKey(s, QStringLiteral("Map/Url"));
    // Turned round again for storing: a ticked Yandex box gives "NoYandex" false, which differs
    // from the default true; an unticked Bing box gives "NoBing" true, which differs from the
    // default false.
    writeChanged(s, QStringLiteral("Map/NoYandex"), !chBoxYandex->isChecked(), true);
    writeChanged(s, QStringLiteral("Map/No2Gis"), !chBox2GIS->isChecked(), true);
    writeChanged(s, QStringLiteral("Map/NoBing"), !chBoxBing->isChecked(), false);
}
