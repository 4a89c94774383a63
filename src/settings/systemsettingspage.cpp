/*
 * Gives raw access to two files, the settings file and today's debug log, through one text area
 * with a status line under it. The load tools clear the area, read a file, report through say()
 * and then fill the area. The save and clear tools first ask through the prompts object and do
 * their work in its callback, which may run long after the click. The settings object is shared
 * with the dialog, so sync() is called around direct access to its file to keep object and file in
 * step.
 */
#include "settings/systemsettingspage.h"

#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

#include "settings/settingsprompts.h"
#include "settings/settingstools.h"

using namespace SettingsWidgets;

// Neither pointer is owned. The settings are held through a QPointer that turns null when the
// object dies, while the prompts are a plain pointer used at each question, so they must stay
// alive as long as the buttons can be clicked.
SystemSettingsPage::SystemSettingsPage(QSettings *settings, const SettingsPrompts *prompts, const QString &dataFolder,
                       QWidget *parent)
    : SettingsPage(QStringLiteral("tabDevelop"), parent)
    , m_settings(settings)
    , m_prompts(prompts)
    , m_dataFolder(dataFolder)
{
    tEdDebug = new QPlainTextEdit(this);
    tEdDebug->setObjectName(QStringLiteral("tEdDebug"));
    tEdDebug->setTabStopDistance(10);
    // The stretch of 1 gives the text area the spare height; the status line and the buttons are
    // added without one.
    sections()->addWidget(tEdDebug, 1);
    // What the last tool found: an empty text area alone would not tell a
    // missing file from an empty one.
    lbSystemStatus = new QLabel(this);
    lbSystemStatus->setObjectName(QStringLiteral("lbSystemStatus"));
    // Plain text keeps Qt from reading a path or message that looks like markup as rich text.
    lbSystemStatus->setTextFormat(Qt::PlainText);
    lbSystemStatus->setWordWrap(true);
    lbSystemStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sections()->addWidget(lbSystemStatus);

    auto *grid = new QGridLayout;
    tighten(grid);
    btnLoadOptions = button("btnLoadOptions", QStringLiteral("Загрузить"), this);
    btnSaveOptions = button("btnSaveOptions", QStringLiteral("Сохранить"), this);
    btnLoadLog = button("btnLoadLog", QStringLiteral("Загрузить"), this);
    btnClearLog = button("btnClearLog", QStringLiteral("Очистить"), this);
    btnOpenAppData = button("btnOpenAppData", QStringLiteral("Открыть"), this);
    grid->addWidget(new QLabel(QStringLiteral("Файл настроек"), this), 0, 0);
    grid->addWidget(btnLoadOptions, 0, 1);
    grid->addWidget(btnSaveOptions, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Файл лога"), this), 1, 0);
    grid->addWidget(btnLoadLog, 1, 1);
    grid->addWidget(btnClearLog, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Папка данных"), this), 2, 0);
    grid->addWidget(btnOpenAppData, 2, 1);
    sections()->addLayout(grid);

    connect(btnLoadOptions, &QPushButton::clicked, this, &SystemSettingsPage::onBtnLoadOptionsClicked);
    connect(btnSaveOptions, &QPushButton::clicked, this, &SystemSettingsPage::onBtnSaveOptionsClicked);
    connect(btnLoadLog, &QPushButton::clicked, this, &SystemSettingsPage::onBtnLoadLogClicked);
    connect(btnClearLog, &QPushButton::clicked, this, &SystemSettingsPage::onBtnClearLogClicked);
    connect(btnOpenAppData, &QPushButton::clicked, this, &SystemSettingsPage::openDataFolder);
}

// Opening the dialog reads no file into the area; that happens only on a click of a load button.
void SystemSettingsPage::load(QSettings &settings)
{
    Q_UNUSED(settings)
}

void SystemSettingsPage::save(QSettings &settings)
{
    // The text area is a viewer; "Сохранить" of its own writes it.
    Q_UNUSED(settings)
}

void SystemSettingsPage::onBtnLoadOptionsClicked()
{
    tEdDebug->clear();
    if (!m_settings)
        return;
    // Changes set on the object may not have reached the disk yet. sync() writes them first, so
    // that the raw text read below includes them.
    m_settings->sync();
    QFile file(m_settings->fileName());
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("Файл настроек не найден:\n%1").arg(file.fileName()));
        return;
    }
    const QByteArray content = file.readAll();
    say((content.isEmpty() ? QStringLiteral("Файл настроек пуст:\n%1") : QStringLiteral("Файл настроек:\n%1"))
            .arg(file.fileName()));
    tEdDebug->setPlainText(QString::fromUtf8(content));
}

void SystemSettingsPage::onBtnSaveOptionsClicked()
{
    // question() returns before the operator answers, and the page may be gone by then. The
    // QPointer is null in that case, and the callback stops before it touches a member.
    QPointer<SystemSettingsPage> self(this);
    m_prompts->question(window(), QStringLiteral("Предупреждение"), QStringLiteral("Сохранить?"), [self](bool yes) {
        if (!self || !yes || !self->m_settings)
            return;
        QSettings &s = *self->m_settings;
        // Flushes pending changes before the file is replaced. Left pending, they would be merged
        // over the operator's text by the sync that follows the write.
        s.sync();
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed save leaves the former settings file whole.
        QSaveFile file(s.fileName());
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning().noquote() << "[Settings] Cannot write" << s.fileName();
            self->say(QStringLiteral("Файл настроек не удалось сохранить:\n%1").arg(s.fileName()));
            return;
        }
        file.write(self->tEdDebug->toPlainText().toUtf8());
        // commit() also fails when an earlier write failed, so the result of write() needs no
        // check of its own.
        if (!file.commit()) {
            qWarning().noquote() << "[Settings] Cannot write" << s.fileName();
            self->say(QStringLiteral("Файл настроек не удалось сохранить:\n%1").arg(s.fileName()));
            return;
        }
        self->say(QStringLiteral("Файл настроек сохранён:\n%1").arg(s.fileName()));
        // A password typed into the raw text goes into protected storage at once.
        s.sync();
        // The sync just before makes the object reread the replaced file; without it the pass
        // would look at the old values. Sealed values are again pending changes, hence the second
        // sync.
        if (SettingsTools::sealReadablePasswords(s) > 0)
            s.sync();
    });
}

void SystemSettingsPage::onBtnLoadLogClicked()
{
    tEdDebug->clear();
    // The path is worked out at each click, so a page left open past midnight turns to the new
    // day's file.
    QFile file(SettingsTools::todaysDebugLog(m_dataFolder));
    if (!file.open(QIODevice::ReadOnly)) {
        // An area left empty would look like an empty log: it says why there is none.
        const bool writing = m_settings && m_settings->value(QStringLiteral("LogToFile"), false).toBool();
        say(
            writing ? QStringLiteral("Файл лога за сегодня не найден:\n%1").arg(file.fileName())
                    : QStringLiteral("Лог не записывается в файл (LogToFile выключен), файла за сегодня нет:\n%1")
                          .arg(file.fileName()));
        return;
    }
    const QByteArray content = file.readAll();
    say((content.isEmpty() ? QStringLiteral("Файл лога за сегодня пуст:\n%1") : QStringLiteral("Файл лога:\n%1"))
            .arg(file.fileName()));
    tEdDebug->setPlainText(QString::fromUtf8(content));
    tEdDebug->verticalScrollBar()->setValue(tEdDebug->verticalScrollBar()->maximum());
}

void SystemSettingsPage::onBtnClearLogClicked()
{
    QPointer<SystemSettingsPage> self(this);
    m_prompts->question(window(), QStringLiteral("Предупреждение"), QStringLiteral("Очистить?"), [self](bool yes) {
        if (!self || !yes)
            return;
        const QString log = SettingsTools::todaysDebugLog(self->m_dataFolder);
        const bool removed = QFile::remove(log);
        self->tEdDebug->clear();
        // remove() fails both for a missing file and for one that cannot be deleted; looking for
        // the file afterwards tells the two apart.
        const QString said = removed          ? QStringLiteral("Файл лога удалён:\n%1")
                             : QFile::exists(log) ? QStringLiteral("Файл лога не удалось удалить:\n%1")
                                                  : QStringLiteral("Файл лога за сегодня не найден:\n%1");
        self->say(said.arg(log));
    });
}

void SystemSettingsPage::say(const QString &text)
{
    lbSystemStatus->setText(text);
}

void SystemSettingsPage::openDataFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_dataFolder));
}
