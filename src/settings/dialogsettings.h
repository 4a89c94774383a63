#pragma once

#include <QDialog>
#include <QPointer>
#include <QSettings>

#include "settings/settingsprompts.h"

class CommonData;
class PBPacket;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QTabWidget;
class QTableWidget;
class WebSocketClient;

// The settings dialog over "options.ini": the pages "Общие", "Подключение",
// "Уведомления" and "Отчеты", and the hidden page "System". Each opening
// builds a new dialog (constructor, setCurrentTab, init); it deletes itself
// when it is finished. "Сохранить" writes the keys, closes the dialog as
// accepted and emits applySettings(); "Отменить" writes nothing. Adding and
// deleting report templates and the file tools of "System" act at once.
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
    void onBtnLoadOptionsClicked();
    void onBtnSaveOptionsClicked();
    void onBtnLoadLogClicked();
    void onBtnClearLogClicked();

signals:
    void applySettings();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWidgets();
    QWidget *buildCommonPage();
    QWidget *buildConnectionPage();
    QWidget *buildNoticesPage();
    QWidget *buildReportsPage();
    QWidget *buildDevelopPage();

    void loadSettings();
    bool isRestartRequired() const;
    void writeSettings();
    void fillServerList(const QStringList &servers);
    void onServerChoiceChanged(int index);
    void setProxyFieldsEnabled(bool enabled);

    void loadNoticeChannels();
    void onNoticeChannelsReceived(const PBPacket &reply);
    void initNoticeChannelsTable();
    void addNoticeChannel();
    void appendChannelRow(const QString &name, const QString &colour, bool checked, const QString *description);
    QStringList checkedChannelPatterns() const;

    void showSystemPage();
    void openDataFolder();
    void chooseDefaultReportsFolder();
    void addTemplatePackagesClicked();
    void deleteTemplate();
    QString localTemplatesFolder() const;

    CommonData *m_commonData = nullptr;
    WebSocketClient *m_client = nullptr;
    // Not owned; the window's object may go first when the window closes.
    QPointer<QSettings> m_settings;
    QMenu *m_channelsMenu = nullptr;
    SettingsPrompts m_prompts;
    QString m_programFolder;
    QString m_dataFolder;
    bool m_channelsLoaded = false;
    bool m_saving = false;
    // The update source as loaded: the file is rewritten only when the
    // operator changed it.
    QString m_loadedUpdatesPath;
    // What follows the address of a manual server ("|unsecure"): not shown in
    // the address box, kept when the address is saved.
    QString m_hostOptions;

    QTabWidget *tabWidget = nullptr;
    QWidget *tabDevelop = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    QCheckBox *chBoxBing = nullptr;
    QCheckBox *chBoxYandex = nullptr;
    QCheckBox *chBox2GIS = nullptr;
    QLineEdit *edMapUrl = nullptr;
    QCheckBox *chBoxGuardAddon = nullptr;
    QCheckBox *chBoxCleanData = nullptr;
    QCheckBox *chBoxSoftOpenGL = nullptr;
    QCheckBox *chBoxAutoUpdate = nullptr;
    QLineEdit *edUpdatesPath = nullptr;
    QComboBox *cmBoxTimeZone = nullptr;
    QLabel *lbLocalTimeZone = nullptr;

    QComboBox *cmBoxHost = nullptr;
    QLabel *lbHost = nullptr;
    QLineEdit *edHost = nullptr;
    QCheckBox *chBoxUseProxy = nullptr;
    QLineEdit *edProxyHostName = nullptr;
    QLineEdit *edProxyPort = nullptr;
    QLineEdit *edProxyLogin = nullptr;
    QLineEdit *edProxyPassword = nullptr;

    QCheckBox *chBoxNoticesSound = nullptr;
    QCheckBox *chBoxNoticesRiseOnNew = nullptr;
    QTableWidget *tableNoticeChannels = nullptr;

    QCheckBox *chBoxDockViewMode = nullptr;
    QCheckBox *chBoxAutoOpen = nullptr;
    QCheckBox *chBoxDefaultPath = nullptr;
    QPushButton *btnDefaultPath = nullptr;
    QListWidget *listReportsTemplates = nullptr;
    QPushButton *btnReportsAdd = nullptr;
    QPushButton *btnReportsDelete = nullptr;

    QPlainTextEdit *tEdDebug = nullptr;
    QPushButton *btnLoadOptions = nullptr;
    QPushButton *btnSaveOptions = nullptr;
    QPushButton *btnLoadLog = nullptr;
    QPushButton *btnClearLog = nullptr;
    QPushButton *btnOpenAppData = nullptr;
};
