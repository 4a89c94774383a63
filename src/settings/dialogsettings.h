#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSettings>

#include "settings/settingsprompts.h"

class ChannelsSettingsPage;
class CommonData;
class ConnectionSettingsPage;
class MonitoringSettingsPage;
class NoticesSettingsPage;
class QPushButton;
class QTabWidget;
class ReportsSettingsPage;
class SettingsPage;
class SystemSettingsPage;
class UpdatesSettingsPage;
class WebSocketClient;

// The settings dialog over "options.ini". It composes its pages into tabs:
// "Общие" (the monitoring page with the update group), "Подключение",
// "Уведомления" (the notices page with the channel table), "Отчеты" and the
// hidden "System". Each opening builds a new dialog (constructor,
// setCurrentTab, init); it deletes itself when it is finished. "Сохранить"
// has every page write its keys, closes the dialog as accepted and emits
// applySettings(); "Отменить" writes nothing. Adding and deleting report
// templates and the file tools of "System" act at once.
class DialogSettings : public QDialog
{
    Q_OBJECT

public:
    // Fills the server choice from the client and asks the server for its
    // notice channels. settings: options.ini; null takes the program's
    // shared object on it.
    DialogSettings(QWidget *parent, CommonData *commonData, WebSocketClient *client, QSettings *settings = nullptr);
    ~DialogSettings() override;

    // Selects the first page with this title; an unknown title changes nothing.
    void setCurrentTab(const QString &title);
    // Wires and fills the dialog, loads the values and shows it.
    void init();

    // The update source address of the program folder's "UpdateSources.xml":
    // the last non-empty "Url", else empty (no source).
    QString readUpdatesPath() const;
    // Rewrites the program folder's "UpdateSources.xml" to name only this address.
    static void setUpdatesPath(const QString &address);

    // Tests answer the dialog's questions and choose its files.
    void setPrompts(const SettingsPrompts &prompts);
    // Where the standard templates lie ("templates" below it); the program's
    // folder by default.
    void setProgramFolder(const QString &folder);
    // Adds the report templates of these packages (what "Добавить" does with
    // the files chosen).
    void addTemplatePackages(const QStringList &packages);
    // Whether the server's channel reply has been handled (the channel list
    // is stored only then).
    bool noticeChannelsLoaded() const;

public slots:
    void saveSettings();
    void updateReportsTemplates();

signals:
    void applySettings();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void writeSettings();
    bool isRestartRequired() const;
    // Selects the tab the page is on.
    void showPage(SettingsPage *page);
    void showSystemPage();

    // Not owned; the window's object may go first when the window closes.
    QPointer<QSettings> m_settings;
    SettingsPrompts m_prompts;
    bool m_saving = false;

    QTabWidget *tabWidget = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    MonitoringSettingsPage *m_monitoring = nullptr;
    UpdatesSettingsPage *m_updates = nullptr;
    ConnectionSettingsPage *m_connection = nullptr;
    NoticesSettingsPage *m_notices = nullptr;
    ChannelsSettingsPage *m_channels = nullptr;
    ReportsSettingsPage *m_reports = nullptr;
    SystemSettingsPage *m_system = nullptr;
    // Every page, in the order they load and save.
    QList<SettingsPage *> m_pages;
};
