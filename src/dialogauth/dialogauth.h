#pragma once

#include <QDialog>
#include <QPointer>
#include <QScopedPointer>

class QLineEdit;
class QSettings;

namespace Ui {
class DialogAuth;
}

// The login window: the operator types "login@database" and a password. It
// talks to no server itself: it emits tryLogin and learns the outcome through
// onAuthSuccess / onAuthFailed. An empty login or password is not sent: the
// dialog says so under the logo. It deletes itself however it closes.
class DialogAuth : public QDialog
{
    Q_OBJECT

public:
    // settings: where a successful login is remembered when "Запомнить" is
    // ticked; null remembers nothing.
    DialogAuth(QWidget *parent, const double &scaleRatio, QSettings *settings = nullptr);
    ~DialogAuth() override;

    void setLoginData(const QString &login, const QString &password, const QString &database);

signals:
    void tryLogin(const QString &login, const QString &password, const QString &database,
                  const QString &key);

public slots:
    void onAuthSuccess();
    void onAuthFailed();

private slots:
    void logOn();

private:
    // Says in the dialog why nothing was sent (empty: says nothing).
    void showError(QLineEdit *field, const QString &text);

    QScopedPointer<Ui::DialogAuth> ui;
    QPointer<QSettings> m_settings;
};
