/*
 * Edits the report options and manages the list of report templates. The options follow the
 * dialog: load() fills the widgets and save() writes them back. The templates bypass that path,
 * since adding and deleting work on the template folders directly and then refill the list.
 * Questions and file choices go through SettingsPrompts, whose answers arrive in callbacks, so
 * these hold a guarded pointer to the page.
 */
#include "settings/reportssettingspage.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonObject>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtDebug>

#include "reports/reportslib.h"
#include "reports/reportsoptions.h"
#include "settings/settingsprompts.h"
#include "settings/templatepackages.h"

using namespace SettingsWidgets;

// The page keeps prompts as a plain pointer and neither owns nor tests it, so it must be valid
// whenever a button is clicked or an unpacking ends. The template list starts empty;
// updateReportsTemplates() has to be called to fill it.
ReportsSettingsPage::ReportsSettingsPage(const SettingsPrompts *prompts, const QString &programFolder, QWidget *parent)
    : SettingsPage(QStringLiteral("tabReports"), parent)
    , m_prompts(prompts)
    , m_programFolder(programFolder)
{
    QGroupBox *reports = group(QStringLiteral("Отчеты"), this);
    auto *reportsLayout = new QVBoxLayout(reports);
    tighten(reportsLayout);
    chBoxDockViewMode = checkBox("chBoxDockViewMode", QStringLiteral("В отдельном окне"), reports);
    chBoxAutoOpen = checkBox("chBoxAutoOpen", QStringLiteral("Открывать отчеты автоматически"), reports);
    reportsLayout->addWidget(chBoxDockViewMode);
    reportsLayout->addWidget(chBoxAutoOpen);
    auto *pathRow = new QHBoxLayout;
    chBoxDefaultPath = checkBox("chBoxDefaultPath", QStringLiteral("Сохранять в папке по умолчанию"), reports);
    btnDefaultPath = button("btnDefaultPath", QStringLiteral(" Обзор.."), reports);
    btnDefaultPath->setIcon(QIcon(QStringLiteral(":/img/folder-16.png")));
    // Matches the check box, which starts unticked. toggled comes only on a change, so the
    // connection below would not set this first state.
    btnDefaultPath->setEnabled(false);
    pathRow->addWidget(chBoxDefaultPath);
    pathRow->addWidget(btnDefaultPath);
    reportsLayout->addLayout(pathRow);
    sections()->addWidget(reports);

    QGroupBox *templates = group(QStringLiteral("Шаблоны отчетов"), this);
    auto *templatesLayout = new QVBoxLayout(templates);
    tighten(templatesLayout);
    listReportsTemplates = new QListWidget(templates);
    listReportsTemplates->setObjectName(QStringLiteral("listReportsTemplates"));
    templatesLayout->addWidget(listReportsTemplates);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnReportsAdd = button("btnReportsAdd", QStringLiteral("Добавить"), templates);
    btnReportsDelete = button("btnReportsDelete", QStringLiteral("Удалить"), templates);
    buttons->addWidget(btnReportsAdd);
    buttons->addWidget(btnReportsDelete);
    templatesLayout->addLayout(buttons);
    // The stretch of 1 gives the spare height of the page to the template list.
    sections()->addWidget(templates, 1);

    connect(chBoxDefaultPath, &QCheckBox::toggled, btnDefaultPath, &QPushButton::setEnabled);
    connect(btnDefaultPath, &QPushButton::clicked, this, &ReportsSettingsPage::chooseDefaultReportsFolder);
    connect(btnReportsAdd, &QPushButton::clicked, this, &ReportsSettingsPage::addTemplatePackagesClicked);
    connect(btnReportsDelete, &QPushButton::clicked, this, &ReportsSettingsPage::deleteTemplate);
}

// Only remembers the folder; the list keeps its old entries until updateReportsTemplates() runs.
void ReportsSettingsPage::setProgramFolder(const QString &folder)
{
    m_programFolder = folder;
}

void ReportsSettingsPage::load(QSettings &s)
{
    using namespace ReportsOptions;
    // Ticking the box here emits toggled, which also enables the folder button.
    chBoxDefaultPath->setChecked(s.value(UseDefaultPathKey, UseDefaultPathDefault).toBool());
    // The chosen folder lives in the button's "path" property: load() sets it,
    // chooseDefaultReportsFolder() replaces it and save() reads it.
    btnDefaultPath->setProperty("path", s.value(DefaultPathKey).toString());
    chBoxAutoOpen->setChecked(s.value(AutoOpenKey, AutoOpenDefault).toBool());
    chBoxDockViewMode->setChecked(s.value(DockViewModeKey, DockViewModeDefault).toBool());
}

void ReportsSettingsPage::save(QSettings &s)
{
    using namespace ReportsOptions;
    writeChanged(s, UseDefaultPathKey, chBoxDefaultPath->isChecked(), UseDefaultPathDefault);
    const QString defaultPath = btnDefaultPath->property("path").toString();
    // An empty path means that no folder was ever stored or chosen; skipping it leaves the stored
    // key alone.
    if (!defaultPath.isEmpty())
        writeChanged(s, DefaultPathKey, defaultPath, QString());
    writeChanged(s, AutoOpenKey, chBoxAutoOpen->isChecked(), AutoOpenDefault);
    writeChanged(s, DockViewModeKey, chBoxDockViewMode->isChecked(), DockViewModeDefault);
}

void ReportsSettingsPage::chooseDefaultReportsFolder()
{
    // The dialog starts in the folder chosen last, even if it is not saved yet, and otherwise in
    // the user's documents folder.
    QString start = btnDefaultPath->property("path").toString();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The answer may come after the page has been destroyed; the QPointer is null then and the
    // callback does nothing to the page.
    QPointer<ReportsSettingsPage> self(this);
    m_prompts->folder(window(), QStringLiteral("Выберите папку для сохранения отчетов"), start,
                      [self](const QString &folder) {
                          qDebug().noquote() << "Default path" << folder;
                          // An empty folder is a cancelled choice and keeps the previous one. A
                          // new folder reaches the settings only with save().
                          if (self && !folder.isEmpty())
                              self->btnDefaultPath->setProperty("path", folder);
                      });
}

void ReportsSettingsPage::updateReportsTemplates()
{
    // Clearing deletes the items, so no item pointer may be kept across a refill; the selection is
    // lost too.
    listReportsTemplates->clear();
    const QList<QJsonObject> templates = TemplatePackages::listTemplates(
        ReportsLib::standardTemplatesFolder(m_programFolder), ReportsLib::localTemplatesFolder());
    for (const QJsonObject &description : templates) {
        const QString fileName = description.value(QLatin1String("fileName")).toString();
        auto *item = new QListWidgetItem(description.value(QLatin1String("name")).toString(), listReportsTemplates);
        // The visible text is the template's name, while the file name travels in UserRole, where
        // deleteTemplate() picks it up.
        item->setData(Qt::UserRole, fileName);
        // A file name may look like markup; the tool tip shows it as text.
        item->setToolTip(Qt::convertFromPlainText(fileName, Qt::WhiteSpaceNormal));
    }
}

void ReportsSettingsPage::addTemplatePackagesClicked()
{
    QPointer<ReportsSettingsPage> self(this);
    m_prompts->openFiles(window(), QStringLiteral("Добавление шаблонов"), QStringLiteral("*.qvpkg"),
                         [self](const QStringList &files) {
                             // A cancelled dialog gives an empty list, and then no unpacking
                             // starts.
                             if (self && !files.isEmpty())
                                 self->addTemplatePackages(files);
                         });
}

void ReportsSettingsPage::addTemplatePackages(const QStringList &packages)
{
    // Packages unpack on a worker thread; "Добавить" waits for them to end.
    btnReportsAdd->setEnabled(false);
    // The watcher is a child of the page and the page is also the context of the connection, so
    // the handler does not run once the page is gone.
    auto *watcher = new QFutureWatcher<TemplatePackages::Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const TemplatePackages::Outcome outcome = watcher->result();
        // The result is copied out first. The watcher is still emitting its signal here, so it is
        // deleted later by the event loop and not at once.
        watcher->deleteLater();
        btnReportsAdd->setEnabled(true);
        const QString title = QStringLiteral("Шаблоны отчетов");
        const QString text = TemplatePackages::announcement(outcome);
        // A refused package is said as a warning, with what was added beside it.
        if (!outcome.refused.isEmpty())
            m_prompts->warning(window(), title, text, nullptr);
        else if (!text.isEmpty())
            m_prompts->information(window(), title, text, nullptr);
        // Refilled whatever the outcome, because some packages may have been added while others
        // were refused.
        updateReportsTemplates();
    });
    // The future is set after finished is connected, so that even a very quick unpacking is
    // reported.
    watcher->setFuture(TemplatePackages::addPackagesAsync(packages, ReportsLib::localTemplatesFolder()));
}

void ReportsSettingsPage::deleteTemplate()
{
    const QListWidgetItem *item = listReportsTemplates->currentItem();
    if (!item || item->text().isEmpty())
        return;
    // Despite its name this holds the template's file name. It is copied out because the item may
    // be deleted by a refill before the question is answered.
    const QString description = item->data(Qt::UserRole).toString();
    QPointer<ReportsSettingsPage> self(this);
    m_prompts->question(window(), QStringLiteral("Удаление шаблона"),
                        QStringLiteral("Удалить шаблон '%1'?").arg(item->text()), [self, description](bool yes) {
                            if (!self || !yes)
                                return;
                            TemplatePackages::deleteTemplate(description);
                            // The list is read again from both folders instead of dropping one
                            // row, so it shows what is really there after the deletion.
                            self->updateReportsTemplates();
                        });
}
