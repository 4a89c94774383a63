/*
 * Edits two values kept in different places: the automatic download switch in the settings object,
 * and the update address in a file of the program folder, reached through UpdateFiles. load()
 * remembers the address it read, and save() touches that file only when the field differs from it.
 */
#include "settings/updatessettingspage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

#include "updater/updatefiles.h"

using namespace SettingsWidgets;

UpdatesSettingsPage::UpdatesSettingsPage(const QString &programFolder, QWidget *parent)
    : SettingsPage(QStringLiteral("pageUpdates"), parent)
    , m_programFolder(programFolder)
{
    QGroupBox *updates = group(QStringLiteral("Обновления"), this);
    auto *updatesLayout = new QVBoxLayout(updates);
    tighten(updatesLayout);
    chBoxAutoUpdate = checkBox("chBoxAutoUpdate", QStringLiteral("Загружать автоматически"), updates);
    edUpdatesPath = lineEdit("edUpdatesPath", QStringLiteral("Путь к папке с обновлениям"), updates);
    edUpdatesPath->setClearButtonEnabled(true);
    // The hidden field still takes part in load() and save(); it simply keeps the text it was
    // loaded with.
    edUpdatesPath->hide();
    updatesLayout->addWidget(chBoxAutoUpdate);
    updatesLayout->addWidget(edUpdatesPath);
    sections()->addWidget(updates);
}

void UpdatesSettingsPage::showSystemFields()
{
    edUpdatesPath->show();
}

QString UpdatesSettingsPage::readUpdatesPath() const
{
    // No file or no address is no source: nothing is invented in its place.
    const QStringList urls = UpdateFiles::readSources(m_programFolder).urls;
    // constLast() must not be called on an empty list, so that case is answered first.
    return urls.isEmpty() ? QString() : urls.constLast();
}

void UpdatesSettingsPage::load(QSettings &s)
{
    chBoxAutoUpdate->setChecked(s.value(QStringLiteral("AutoInstall"), false).toBool());
    m_loadedUpdatesPath = readUpdatesPath();
    edUpdatesPath->setText(m_loadedUpdatesPath);
}

void UpdatesSettingsPage::save(QSettings &s)
{
    writeChanged(s, QStringLiteral("AutoInstall"), chBoxAutoUpdate->isChecked(), false);
    // Only what the operator entered is written, and only when it changed:
    // an emptied field leaves no update source.
    const QString updatesPath = edUpdatesPath->text().trimmed();
    if (updatesPath == m_loadedUpdatesPath)
        return;
    // The text is already trimmed, so a field holding only spaces clears the source like an empty
    // one.
    if (updatesPath.isEmpty())
        UpdateFiles::clearUpdatesPath(m_programFolder);
    else
        UpdateFiles::setUpdatesPath(updatesPath, m_programFolder);
}
