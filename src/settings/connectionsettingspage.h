#pragma once

#include <QStringList>

#include "settings/settingspage.h"

class InlineError;
class QComboBox;

// "Подключение": the server choice ("Автовыбор", the listed servers,
// "Указать вручную" with its address) and the proxy ("Server", "Proxy/*";
// the proxy password only in protected storage).
class ConnectionSettingsPage : public SettingsPage
{
    Q_OBJECT

public:
    // servers: the connection's list, entries "label=host"; others are not offered.
    explicit ConnectionSettingsPage(const QStringList &servers, QWidget *parent = nullptr);

    void load(QSettings &settings) override;
    // With the proxy on, its address and port must be usable: a proxy that
    // cannot be reached would take the connection with it.
    bool check() override;
    void save(QSettings &settings) override;

    struct ProxyProblem
    {
        enum Field { None, Host, Port };
        Field field = None;
        QString text;
    };
    // A host name or IP address without blanks; a port from 1 to 65535.
    static ProxyProblem checkProxy(const QString &host, const QString &port);

private:
    void fillServerList(const QStringList &servers);
    void onServerChoiceChanged(int index);
    void setProxyFieldsEnabled(bool enabled);

    // What follows the address of a manual server ("|unsecure"): not shown in
    // the address box, kept when the address is saved.
    QString m_hostOptions;

    QComboBox *cmBoxHost = nullptr;
    QLabel *lbHost = nullptr;
    QLineEdit *edHost = nullptr;
    QCheckBox *chBoxUseProxy = nullptr;
    QLineEdit *edProxyHostName = nullptr;
    QLineEdit *edProxyPort = nullptr;
    QLineEdit *edProxyLogin = nullptr;
    QLineEdit *edProxyPassword = nullptr;
    InlineError *m_proxyError = nullptr;
};
