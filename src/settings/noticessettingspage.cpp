/*
 * Shows two check boxes for new notices and carries their state to and from the settings. The
 * constructor builds the boxes, load() sets them and save() stores them through writeChanged().
 */
#include "settings/noticessettingspage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QSettings>
#include <QVBoxLayout>

using namespace SettingsWidgets;

NoticesSettingsPage::NoticesSettingsPage(QWidget *parent)
    : SettingsPage(QStringLiteral("tabNotices"), parent)
{
    QGroupBox *fresh = group(QStringLiteral("Новые уведомления"), this);
    auto *freshLayout = new QVBoxLayout(fresh);
    tighten(freshLayout);
    chBoxNoticesSound = checkBox("chBoxNoticesSound", QStringLiteral("Звуковой сигнал"), fresh);
    chBoxNoticesRiseOnNew = checkBox("chBoxNoticesRiseOnNew", QStringLiteral("Всплывающее окно"), fresh);
    freshLayout->addWidget(chBoxNoticesSound);
    freshLayout->addWidget(chBoxNoticesRiseOnNew);
    sections()->addWidget(fresh);
}

void NoticesSettingsPage::load(QSettings &s)
{
    chBoxNoticesSound->setChecked(s.value(QStringLiteral("Notices/Sound"), false).toBool());
    chBoxNoticesRiseOnNew->setChecked(s.value(QStringLiteral("Notices/RiseOnNew"), false).toBool());
}

void NoticesSettingsPage::save(QSettings &s)
{
    // The defaults here must match those in load(). With false in both, an unticked box leaves an
    // absent key absent; differing defaults would make an untouched box look changed, or hide a
    // change.
    writeChanged(s, QStringLiteral("Notices/Sound"), chBoxNoticesSound->isChecked(), false);
    writeChanged(s, QStringLiteral("Notices/RiseOnNew"), chBoxNoticesRiseOnNew->isChecked(), false);
}
