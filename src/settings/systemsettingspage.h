#pragma once

#include <QPointer>

#include "settings/settingspage.h"

class QPlainTextEdit;
struct SettingsPrompts;

// The hidden page "System" for support work: shows the raw "options.ini" or
// today's debug log in a text area, writes the text back as "options.ini"
// (a readable password in it goes into protected storage at once), deletes
// the log and opens the data folder. Its tools act at once; it stores no
// keys of its own.
class SystemSettingsPage : public SettingsPage
{
    Q_OBJECT

public:
    // settings: the dialog's object on "options.ini"; dataFolder: where the
    // debug logs lie.
    SystemSettingsPage(QSettings *settings, const SettingsPrompts *prompts, const QString &dataFolder,
               QWidget *parent = nullptr);

    void load(QSettings &settings) override;
    void save(QSettings &settings) override;

public slots:
    void onBtnLoadOptionsClicked();
    void onBtnSaveOptionsClicked();
    void onBtnLoadLogClicked();
    void onBtnClearLogClicked();

private:
    void openDataFolder();
    // Under the text area: which file the last tool read or wrote, or why none.
    void say(const QString &text);

    QPointer<QSettings> m_settings;
    const SettingsPrompts *m_prompts = nullptr;
    QString m_dataFolder;

    QPlainTextEdit *tEdDebug = nullptr;
    QLabel *lbSystemStatus = nullptr;
    QPushButton *btnLoadOptions = nullptr;
    QPushButton *btnSaveOptions = nullptr;
    QPushButton *btnLoadLog = nullptr;
    QPushButton *btnClearLog = nullptr;
    QPushButton *btnOpenAppData = nullptr;
};
