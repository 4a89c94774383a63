#pragma once

#include <QDockWidget>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

#include <memory>

#include "devicecmd/smsmacros.h"

class CommonData;
class DeviceCmdForm;
class DevicesList;
class MyLineEdit;
class MyTextBrowser;
class PBPacket;
class PBSMS;
class QAction;
class QCompleter;
class QMenu;
class QStandardItemModel;
class SmsLog;
class WebSocketClient;

// The command console "SMS/GPRS команды": sends SMS texts or GPRS commands
// to the current object and logs the SMS and GPRS messages the server pushes
// on its subscription (and, on request, the current object's history). The
// command menu holds the log actions, the SMS macros of "sms.ini" beside the
// program and the GPRS commands of the current object's type. Set up with the services,
// setDevicesList, then init; closing the dock ends the
// subscription and deletes the console. Between two logins the console is
// offline (setOnline): it keeps its log and sends nothing.
class DeviceCmdWidget : public QDockWidget
{
    Q_OBJECT

public:
    // commonData is required; client may be null (nothing is sent).
    DeviceCmdWidget(CommonData *commonData, WebSocketClient *client, QWidget *parent = nullptr);
    ~DeviceCmdWidget() override;

    void setDevicesList(const QSharedPointer<DevicesList> &devicesList);
    void init();
    // False when the login ended: the subscription is dropped and sending
    // stops. True after a new login: subscribes again and re-reads the GPRS
    // commands of the newly opened cache.
    void setOnline(bool online);

    // Tests: the macro file (default "sms.ini" in the program folder, read
    // at construction, so set before init re-reads it), the refusal box, the
    // parts of the form.
    void setMacroFile(const QString &path);
    void setErrorHook(const std::function<void(const QString &title, const QString &text)> &hook);
    MyTextBrowser *log() const;
    MyLineEdit *commandLine() const;
    QMenu *commandMenu() const;
    QStandardItemModel *history() const;
    DeviceCmdForm *form() const;
    int subscriptionUid() const;

public slots:
    void onIdDevChanged();
    void onDevTypeChanged();

private slots:
    void appendToLog(const PBSMS *sms, bool replace = true);
    void subscribe();
    void unsubscribe();
    void editSMSCustomMenu(const QPoint &point);
    void setSMSMacro(QAction *act);
    void setGPRSTemplate(QAction *act);
    void getHistory();
    void sendCommand();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMacroMenus();
    void onGprsToggled(bool checked);
    // The focus to the command line after a macro or a GPRS command.
    void focusCommand();
    void rememberInput(const QString &text);
    // Up and Down in the command line or its history pop-up: older is +1
    // (Up) or -1 (Down). False when the key is left to the line.
    bool stepHistory(int older);
    void showError(const QString &text);
    QString objectHtml(const PBSMS &sms) const;
    void onSmsList(const PBPacket &packet, bool replace);

    DeviceCmdForm *m_form = nullptr;
    MyTextBrowser *m_log = nullptr;
    // Shown in its place: past its opening height.
    bool m_placed = false;
    std::unique_ptr<SmsLog> m_smsLog;
    WebSocketClient *m_client = nullptr;
    CommonData *m_commonData = nullptr;
    QSharedPointer<DevicesList> m_devicesList;
    QMenu *m_menu = nullptr;
    QPointer<QMenu> m_smsMenu;
    QMenu *m_gprsMenu = nullptr;
    QAction *m_gprsAction = nullptr;
    SmsMacros m_macros;
    QString m_macroFile;
    int m_uid = 0;
    bool m_online = true;
    bool m_autoScroll = true;
    MyLineEdit *m_line = nullptr;
    QStandardItemModel *m_history = nullptr;
    QCompleter *m_completer = nullptr;
    // What the line held when the history was entered; Down past the newest
    // command gives it back.
    QString m_typedLine;
    std::function<void(const QString &, const QString &)> m_errorHook;
};
