#include "dialogauth/dialogauth.h"

#include <QDebug>
#include <QSettings>

#include "general/accountsettings.h"
#include "general/protectedstorage.h"
#include "ui_dialogauth.h"

namespace {

// Login and database of the user field: the text before the first "@" and the
// text after it up to a second "@"; "s0" when no database is given.
QPair<QString, QString> splitUser(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('@'));
    return {parts.first(), parts.size() >= 2 ? parts.at(1) : QStringLiteral("s0")};
}

} // namespace

DialogAuth::DialogAuth(QWidget *parent, const double &scaleRatio)
    : QDialog(parent)
    , ui(new Ui::DialogAuth)
{
    ui->setupUi(this);
    setFixedSize(int(298 * scaleRatio), int(231 * scaleRatio));
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    connect(ui->btnOk, &QPushButton::clicked, this, &DialogAuth::logOn);
    setWindowFlags(windowFlags() | Qt::Tool);
}

DialogAuth::~DialogAuth()
{
    qDebug() << "~DialogAuth";
}

void DialogAuth::setSettings(QSettings *settings)
{
    m_settings = settings;
}

void DialogAuth::setLoginData(const QString &login, const QString &password,
                              const QString &database)
{
    ui->editUser->setText(QStringLiteral("%1@%2").arg(login, database.toLower()));
    ui->editPass->setText(password);
}

void DialogAuth::logOn()
{
    ui->btnOk->setText(tr("ВХОД..."));
    ui->btnOk->setEnabled(false);
    const auto user = splitUser(ui->editUser->text());
    emit tryLogin(user.first, ui->editPass->text(), user.second, QString());
}

void DialogAuth::onAuthSuccess()
{
    if (m_settings && ui->chbSave->isChecked()) {
        const auto user = splitUser(ui->editUser->text());
        m_settings->setValue(QLatin1String(AccountSettings::kUser), user.first);
        ProtectedStorage::writePassword(*m_settings, QLatin1String(AccountSettings::kPassword),
                                        ui->editPass->text());
        m_settings->setValue(QLatin1String(AccountSettings::kDatabase), user.second);
        m_settings->remove(QLatin1String(AccountSettings::kIdServer));
    }
    accept();
}

void DialogAuth::onAuthFailed()
{
    ui->btnOk->setText(tr("OK"));
    ui->btnOk->setEnabled(true);
}
