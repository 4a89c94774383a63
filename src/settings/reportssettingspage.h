#pragma once

#include "settings/settingspage.h"

class QListWidget;
struct SettingsPrompts;

// "Отчеты": how reports open and where they are saved ("Reports/*"), and the
// report templates of this computer: the standard ones beside the program
// and the local ones, listed by name, added from ".qvpkg" packages and
// deleted. Adding and deleting act at once, whatever the dialog's buttons.
class ReportsSettingsPage : public SettingsPage
{
    Q_OBJECT

public:
    // prompts: the dialog's; programFolder: where the standard templates lie
    // ("templates" below it).
    ReportsSettingsPage(const SettingsPrompts *prompts, const QString &programFolder, QWidget *parent = nullptr);

    void load(QSettings &settings) override;
    void save(QSettings &settings) override;

    void setProgramFolder(const QString &folder);
    // Refills the list from both template folders.
    void updateReportsTemplates();
    // Adds the report templates of these packages (what "Добавить" does with
    // the files chosen), unpacking them off the window thread.
    void addTemplatePackages(const QStringList &packages);

private:
    void chooseDefaultReportsFolder();
    void addTemplatePackagesClicked();
    void deleteTemplate();

    const SettingsPrompts *m_prompts = nullptr;
    QString m_programFolder;

    QCheckBox *chBoxDockViewMode = nullptr;
    QCheckBox *chBoxAutoOpen = nullptr;
    QCheckBox *chBoxDefaultPath = nullptr;
    QPushButton *btnDefaultPath = nullptr;
    QListWidget *listReportsTemplates = nullptr;
    QPushButton *btnReportsAdd = nullptr;
    QPushButton *btnReportsDelete = nullptr;
};
