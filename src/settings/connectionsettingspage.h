#pragma once

#include <QStringList>

#include "settings/settingspage.h"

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
    void save(QSettings &settings) override;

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
};
